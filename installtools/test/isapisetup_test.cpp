// isapisetup driven by a script, against the stand-in of isapisetuplib.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installtest.h"
#include "platregistry.h"
#include "testsupport.h"

namespace reg = pyxplat::reg;

namespace {

const char* const kProduct35 = "Software\\ORVO\\Halvane Application Server\\3.5";

using installtest::set_value;

// The extension location where the IIS plug-in looks for it: "SOFTWARE" as
// the plug-in spells the key.
std::string extension_location() {
    reg::Key key = nullptr;
    if (reg::open_key(reg::local_machine(), "SOFTWARE\\ORVO\\Halvane Application Server\\3.5",
                      &key) != 0)
        return "(no key)";
    char buffer[2048];
    std::uint32_t type = 0, size = sizeof buffer;
    long rc = reg::query_value(key, "iisextensionloc", &type, buffer, &size);
    reg::close_key(key);
    return rc == 0 && type == reg::kTypeString ? std::string(buffer) : "(none)";
}

class IsapiSetup : public ::testing::Test {
protected:
    pyxtest::PlatformSandbox sandbox;
    int scripts = 0;

    std::string at(const std::string& name) const { return sandbox.root() + "/" + name; }

    void run(const std::string& lines, const std::string& env = "") {
        const std::string path = at("script" + std::to_string(++scripts));
        pyxtest::write_file(path, lines);
        sandbox.set("PYX_PLATFORM_UI_SCRIPT", path);
        unlink(at("run/ui.log").c_str());
        unlink(at("run/setupkit.log").c_str());
        std::string out;
        EXPECT_EQ(
            pyxtest::run(env + " '" + pyxtest::bin_dir() + "/isapisetup' </dev/null 2>&1", &out), 0)
            << out;
        EXPECT_EQ(out, "");
    }

    std::vector<std::string> records() {
        std::istringstream in(pyxtest::read_file(at("run/ui.log")));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // The message boxes shown, as "<text> <icon>".
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const std::string& r : records()) {
            if (r.rfind("message \"isapisetup\" \"", 0) != 0)
                continue;
            const size_t start = std::string("message \"isapisetup\" \"").size();
            const size_t icon = r.find(" icon ") + 6;
            out.push_back(r.substr(start, r.find("\" buttons") - start) + " " +
                          r.substr(icon, r.find(' ', icon) - icon));
        }
        return out;
    }

    std::string calls() { return pyxtest::read_file(at("run/setupkit.log")); }
};

const std::string kDone = "Operation Completed Successfully! none";

TEST_F(IsapiSetup, OperationsAndTheirCalls) {
    set_value(kProduct35, "RIDAVIDUR_ROOT", "/opt/halvane 3.5/");
    set_value("Software\\ORVO\\Halvane Application Server\\2.0", "RIDAVIDUR_ROOT",
              "D:\\Old Root\\");
    pyxtest::run("mkdir -p '" + at("x/isapiplug.dll.d") + "'");
    pyxtest::write_file(at("x/isapiplug.dll.d/isapiplug.dll"), "lib");
    const std::string tail = "|ORVO Halvane IIS 4.0 Support|0\n";
    struct Case {
        const char* name;
        std::string script;
        std::string env;
        std::string calls;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"install with the defaults",
         "CLICK 1\n",
         "",
         "isapisetuplib installIIS 35|isapiplug.dll|zarnPlugins|/opt/halvane 3.5/" + tail,
         {kDone}},
        {"a failure shows it",
         "CLICK 1\n",
         "PYX_SETUPKIT_RESULT=-1",
         "isapisetuplib installIIS 35|isapiplug.dll|zarnPlugins|/opt/halvane 3.5/" + tail,
         {"Operation Failed none"}},
        {"uninstall calls only uninstallIIS",
         "CHECK 1001\nCLICK 1\n",
         "",
         "isapisetuplib uninstallIIS 35|zarnPlugins|0\n",
         {kDone}},
        {"a version without its key",
         "SELECT 1007 1.0\nCLICK 1\n",
         "",
         "isapisetuplib installIIS 10|isapiplug.dll|zarnPlugins|C:\\Halvane\\RidAvidur\\" + tail,
         {kDone}},
        {"a version with its key",
         "SELECT 1007 2.0\nCLICK 1\n",
         "",
         "isapisetuplib installIIS 20|isapiplug.dll|zarnPlugins|D:\\Old Root\\" + tail,
         {kDone}},
        {"a new version fills the fields again",
         "FIELD 1002 other.dll\nSELECT 1007 3.0\nCLICK 1\n",
         "",
         "isapisetuplib installIIS 30|isapiplug.dll|zarnPlugins|C:\\Halvane\\RidAvidur\\" + tail,
         {kDone}},
        {"typed texts are passed",
         "FIELD 1003 /my root/\nFIELD 1005 Mine\nSELECT 1007 1.1\nCLICK 1\n",
         "",
         "isapisetuplib installIIS 11|isapiplug.dll|zarnPlugins|C:\\Halvane\\RidAvidur\\|Mine|0\n",
         {kDone}},
        {"browse cuts after the last separator",
         "CLICK 1006\nFILE " + at("x/isapiplug.dll.d/isapiplug.dll") + "\nCLICK 1\n",
         "",
         "isapisetuplib installIIS 35|isapiplug.dll|zarnPlugins|" + at("x/isapiplug.dll.d/") + tail,
         {kDone}},
        {"a cancelled browse empties both",
         "CLICK 1006\nCANCEL\nCLICK 1\n",
         "",
         "isapisetuplib installIIS 35||zarnPlugins|" + tail,
         {kDone}},
        {"cancel calls nothing", "CLICK 2\n", "", "", {}},
        {"no operation keeps the dialog",
         "UNCHECK 1000\nCLICK 1\nOK\nCHECK 1001\nCLICK 1\n",
         "",
         "isapisetuplib uninstallIIS 35|zarnPlugins|0\n",
         {"Please select an operation. error", kDone}},
        {"no operation and no more answers",
         "UNCHECK 1000\nCLICK 1\n",
         "",
         "",
         {"Please select an operation. error"}},
        {"the URL path cannot be typed", "FIELD 1004 elsewhere\nCLICK 1\n", "", "", {}},
    };
    for (const Case& c : cases) {
        run(c.script, c.env);
        EXPECT_EQ(calls(), c.calls) << c.name;
        EXPECT_EQ(messages(), c.messages) << c.name;
    }
}

TEST_F(IsapiSetup, InitialStateAndAbout) {
    run("SYSMENU 101\nCLICK 1\nCLICK 2\n");
    const auto r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0],
              "dialog 102 \"Halvane Application Server IIS 4.0 Installer\" menu 101 \"&About "
              "isapisetup...\" controls "
              "-1 static \"Operation\"; 1000 radio \"Install\" checked; 1001 radio \"Uninstall\" "
              "unchecked; "
              "1002 edit \"Filter DLL Name\" = \"isapiplug.dll\"; 1006 button \"Browse...\"; "
              "1004 edit \"URL Path\" = \"zarnPlugins\" read-only; "
              "1003 edit \"Installation Root\" = \"C:\\Halvane\\RidAvidur\\\"; "
              "1005 edit \"Description\" = \"ORVO Halvane IIS 4.0 Support\"; "
              "1007 drop-down \"Halvane Version\" items \"1.0\" \"1.1\" \"2.0\" \"3.0\" \"3.5\" = "
              "\"3.5\"; "
              "-1 static \"Operating System\"; 1008 radio \"Windows NT\" checked; "
              "1009 radio \"Windows 95/98\" unchecked; 1 button \"OK\"; 2 button \"Cancel\" -> "
              "SYSMENU 101 [script]");
    EXPECT_EQ(r[1],
              "dialog 131 \"Halvane Application Server IIS 4.0 Installer\" controls -1 static "
              "\"(program icon)\"; "
              "-1 static \"ORVO Halvane Application Server IIS 4.0 Installer\"; 1 button \"OK\" -> "
              "CLICK 1 [script]");
    EXPECT_EQ(r[2].rfind("dialog 102 ", 0), 0u);
    EXPECT_EQ(calls(), "");
}

TEST_F(IsapiSetup, TheExtensionLocationIsWhereThePluginReadsIt) {
    run("CLICK 1\n");
    EXPECT_EQ(extension_location(), "/zarnPlugins/isapiplug.dll");
    run("CHECK 1001\nCLICK 1\n", "PYX_SETUPKIT_RESULT=-3");
    EXPECT_EQ(extension_location(), "/zarnPlugins/isapiplug.dll") << "a failed removal keeps it";
    run("CHECK 1001\nCLICK 1\n");
    EXPECT_EQ(extension_location(), "(none)");
    run("CLICK 1\n", "PYX_SETUPKIT_RESULT=-1");
    EXPECT_EQ(extension_location(), "(none)") << "a failed install records nothing";
}

}  // namespace
