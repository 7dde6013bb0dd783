// plugremove on a fake installation in a sandbox of its own: registry values
// in the platform store, a folder tree with the administration service
// installed from it, and an uninstall job that writes a marker.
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

const char* const kProduct = "Software\\ORVO\\Halvane Application Server\\3.5";
const char* const kComponents = "Software\\ORVO\\Halvane Application Server\\3.5\\Components";
const std::string kService = "ORVO HV AdminServer";

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

using installtest::set_value;

// A path in single quotes for the test's own shell commands.
std::string sh(const std::string& path) {
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The files of the installation's folders; servlets/ also holds an empty
// folder, which a backup leaves out.
void make_tree(const std::string& root, bool withEmpty) {
    for (const char* d : {"bin", "logs", "properties", "hosts", "servlets/lib/deep"})
        ASSERT_EQ(pyxtest::run("mkdir -p " + sh(root + "/" + d)), 0);
    pyxtest::write_file(root + "/logs/admin.log", "log line\n");
    pyxtest::write_file(root + "/properties/boot.properties", "a=b\n");
    pyxtest::write_file(root + "/hosts/default.host", "host\n");
    pyxtest::write_file(root + "/servlets/Hello.class", "CAFE");
    pyxtest::write_file(root + "/servlets/lib/deep/x.jar", "jar");
    ASSERT_EQ(symlink("admin.log", (root + "/logs/current").c_str()), 0);
    if (withEmpty) {
        ASSERT_EQ(pyxtest::run("mkdir -p " + sh(root + "/servlets/empty")), 0);
    }
}

class PlugRemove : public ::testing::Test {
protected:
    pyxtest::PlatformSandbox sandbox;
    std::string root;  // the installation root, also its program folder
    int scripts = 0;

    void SetUp() override { root = sandbox.root() + "/Halvane"; }

    std::string at(const std::string& name) const { return sandbox.root() + "/" + name; }

    // The installation: folders, the service installed from its bin/, and
    // the registry values of the product.
    void install(const std::string& programFolder) {
        make_tree(root, true);
        ASSERT_EQ(pyxtest::run("cp " + sh(pyxtest::bin_dir() + "/svcwarden") + " " +
                               sh(root + "/bin/svcwarden")),
                  0);
        std::string out;
        ASSERT_EQ(pyxtest::run(sh(root + "/bin/svcwarden") + " install " +
                                   sh(root + "/properties/boot.properties") + " 2>&1",
                               &out),
                  0)
            << out;
        ASSERT_EQ(query().rfind("STATE: 1 STOPPED", 0), 0u) << query();
        set_value(kProduct, "RIDAVIDUR_ROOT", root);
        set_value(kProduct, "Program Folder", programFolder);
        set_value(kProduct, "Uninstall Zarn",
                  "/bin/sh -c \"sleep 0.2; echo done > " + at("marker") + "\"");
    }

    void components() {
        const struct {
            const char* name;
            const char* value;
        } values[] = {
            {"Apache Plugin", "/etc/apache/httpd.conf"},
            {"ORVO HTTP Plugin", "C:\\ORVO\\http conf"},
            {"TBX Plugin", "tbx.cfg"},
            {"Tessaro Plugin", "tessaro.cfg"},
            {"NS V3.51 ENT", "obj351.conf,https-351,unused"},
            {"NS V3.6 ENT", "obj36.conf"},
            {"NS V4.0 ENT", "obj40.conf,https-40"},
            {"IIS3 Plugin", "yes"},
            {"IIS4 Plugin", "yes"},
        };
        for (const auto& v : values) set_value(kComponents, v.name, v.value);
    }

    std::string query() {
        std::string out;
        pyxtest::run(sh(pyxtest::bin_dir() + "/scctl") + " query " + sh(kService), &out);
        return out;
    }

    // No lines: no script at all.
    void script(const std::string& lines) {
        if (lines.empty()) {
            sandbox.set("PYX_PLATFORM_UI_SCRIPT", "");
            return;
        }
        const std::string path = at("script" + std::to_string(++scripts));
        pyxtest::write_file(path, lines);
        sandbox.set("PYX_PLATFORM_UI_SCRIPT", path);
    }

    // Runs plugremove from the sandbox, with no terminal; answers its status.
    int plugremove(const std::string& args, const std::string& env = "") {
        std::string out;
        int rc = pyxtest::run("cd " + sh(sandbox.root()) + " && " + env + " " +
                                  sh(pyxtest::bin_dir() + "/plugremove") + " " + args +
                                  " </dev/null 2>&1",
                              &out);
        EXPECT_EQ(out, "") << args;
        return rc;
    }

    std::string ui_log() { return pyxtest::read_file(at("run/ui.log")); }
    std::string calls() { return pyxtest::read_file(at("run/setupkit.log")); }

    // Each box as "<text> -> <answer>", "folder -> <answer>" for the chooser.
    std::vector<std::string> boxes() {
        std::istringstream in(ui_log());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            size_t arrow = line.find(" -> ");
            const std::string answer = line.substr(arrow + 4, line.rfind(" [") - arrow - 4);
            if (line.rfind("message \"ORVO Halvane Application Server Uninstall\" \"", 0) == 0) {
                const size_t start =
                    std::string("message \"ORVO Halvane Application Server Uninstall\" \"").size();
                out.push_back(line.substr(start, line.find("\" buttons") - start) + " -> " +
                              answer);
            } else {
                out.push_back(line.substr(0, line.find(' ')) + " -> " + answer);
            }
        }
        return out;
    }
};

const std::string kAsk = "Are you sure you want to uninstall\\n this product?";
const std::string kCancelAsk = "Are you sure you want to cancel uninstall?";
const std::string kReboot = "Please reboot your system in order to remove temporary files.";

std::string offer(const std::string& root) {
    return "Uninstall will delete all files in the directory\\n  " + root +
           " \\n Do you want to back up the configuration, logs, and user files before you "
           "uninstall?";
}

TEST_F(PlugRemove, SilentRemovesEverythingWithoutABox) {
    install(root);
    components();
    EXPECT_EQ(plugremove("-s -r"), 0);
    EXPECT_EQ(ui_log(), "");
    EXPECT_EQ(calls(),
              "setupkit ordinal_13 /etc/apache/httpd.conf|\n"
              "setupkit ordinal_9 DEDOVEZORuruzu\n"
              "setupkit ordinal_13 C:\\ORVO\\http conf|(null)\n"
              "setupkit ordinal_9 MerrowTessaroBrantWebserver\n"
              "setupkit ordinal_2 tbx.cfg\n"
              "setupkit ordinal_2 tessaro.cfg\n"
              "setupkit ordinal_9 Admin35-serv\n"
              "setupkit ordinal_9 https-351\n"
              "setupkit ordinal_7 obj351.conf\n"
              "setupkit ordinal_9 Admin36-serv\n"
              "setupkit ordinal_9 \n"
              "setupkit ordinal_7 obj36.conf\n"
              "setupkit ordinal_9 Admin40-serv\n"
              "setupkit ordinal_9 https-40\n"
              "setupkit ordinal_7 obj40.conf\n"
              "setupkit ordinal_9 W3SVC\n"
              "setupkit ordinal_5 (null)|(null)|(null)\n"
              "setupkit ordinal_10 W3SVC\n"
              "isapisetuplib uninstallIIS 3|zarnPlugins|0\n"
              "setupkit ordinal_9 IISADMIN\n"
              "setupkit ordinal_5 (null)|(null)|(null)\n");
    EXPECT_EQ(query(), "error 1060\n");
    EXPECT_EQ(pyxtest::read_file(at("marker")), "done\n") << "the uninstall job was waited for";
    EXPECT_FALSE(exists(root));
}

TEST_F(PlugRemove, SilentWithoutAnInstallationDoesNothing) {
    EXPECT_EQ(plugremove("-s"), 0);
    EXPECT_FALSE(exists(at("run/ui.log")));
    EXPECT_FALSE(exists(at("run/setupkit.log")));
}

// The installer's libraries are bound at start: without them nothing runs.
TEST_F(PlugRemove, WithoutTheInstallersLibrariesNothingStarts) {
    install(root);
    ASSERT_EQ(
        pyxtest::run("mkdir " + sh(at("alone")) + " && cp " +
                     sh(pyxtest::bin_dir() + "/plugremove") + " " + sh(at("alone/plugremove"))),
        0);
    std::string out;
    EXPECT_EQ(pyxtest::run(sh(at("alone/plugremove")) + " -s -r </dev/null 2>&1", &out), 1);
    EXPECT_EQ(out.rfind("plugremove: cannot load setupkit.dll: ", 0), 0u) << out;
    EXPECT_TRUE(exists(root + "/servlets/Hello.class"));
    EXPECT_EQ(query().rfind("STATE: 1 STOPPED", 0), 0u);
}

TEST_F(PlugRemove, ValuesThatCountAsAbsent) {
    struct Case {
        const char* name;
        std::string root;
        bool found;
    };
    const Case cases[] = {
        {"fits the buffer", "/" + std::string(2046, 'r'), true},
        {"one byte too long", "/" + std::string(2047, 'r'), false},
        {"empty", "", true},
    };
    for (const Case& c : cases) {
        set_value(kProduct, "RIDAVIDUR_ROOT", c.root);
        script("YES\nCANCEL\nYES\n");
        unlink(at("run/ui.log").c_str());
        plugremove("");
        std::vector<std::string> expected = {kAsk + " -> YES"};
        if (c.found) {
            expected.push_back(offer(c.root) + " -> CANCEL");
            expected.push_back(kCancelAsk + " -> YES");
        } else {
            expected.push_back(
                "Could not find previous installation of Halvane Application Server V3.5 \\n "
                "Exiting Install -> OK");
        }
        EXPECT_EQ(boxes(), expected) << c.name;
    }
    reg::Key key = nullptr;
    ASSERT_EQ(reg::open_key(reg::local_machine(), kProduct, &key), 0);
    reg::set_value(key, "RIDAVIDUR_ROOT", reg::kTypeBinary, "", 0);
    reg::close_key(key);
    script("YES\n");
    unlink(at("run/ui.log").c_str());
    plugremove("");
    EXPECT_EQ(boxes().size(), 2u) << "a value of size 0 is absent: " << ui_log();
    EXPECT_FALSE(exists(at("run/setupkit.log")));
}

TEST_F(PlugRemove, ScriptedAnswers) {
    struct Case {
        const char* name;
        std::string args;
        std::string script;
        std::vector<std::string> boxes;
        bool removed;
    };
    const std::string o = offer(root);
    const Case cases[] = {
        {"no to the first question ends everything", "", "NO\n", {kAsk + " -> NO"}, false},
        {"without a script nothing is removed", "", "", {kAsk + " -> NO"}, false},
        {"cancel, then no, shows the offer again",
         "",
         "YES\nCANCEL\nNO\nNO\nOK\n",
         {kAsk + " -> YES", o + " -> CANCEL", kCancelAsk + " -> NO", o + " -> NO",
          kReboot + " -> OK"},
         true},
        {"cancel, then yes, ends",
         "",
         "YES\nCANCEL\nYES\n",
         {kAsk + " -> YES", o + " -> CANCEL", kCancelAsk + " -> YES"},
         false},
        {"a script that ends at the offer removes nothing",
         "",
         "YES\n",
         {kAsk + " -> YES", o + " -> CANCEL", kCancelAsk + " -> YES"},
         false},
        {"cancel in the chooser asks again",
         "",
         "YES\nYES\nCANCEL\nNO\nOK\n",
         {kAsk + " -> YES", o + " -> YES", "folder -> CANCEL", o + " -> NO", kReboot + " -> OK"},
         true},
        {"no reboot box with -r", "-r", "YES\nNO\n", {kAsk + " -> YES", o + " -> NO"}, true},
        {"-s alone shows no box", "-s", "", {}, true},
        {"options anywhere in the text",
         "x-rx",
         "YES\nNO\n",
         {kAsk + " -> YES", o + " -> NO"},
         true},
    };
    for (const Case& c : cases) {
        install(root);
        script(c.script);
        unlink(at("run/ui.log").c_str());
        plugremove(c.args);
        EXPECT_EQ(boxes(), c.boxes) << c.name;
        EXPECT_EQ(!exists(root), c.removed) << c.name;
        if (!c.removed) {
            EXPECT_FALSE(exists(at("run/setupkit.log"))) << c.name;
            EXPECT_EQ(query().rfind("STATE: 1 STOPPED", 0), 0u) << c.name;
            pyxtest::run("rm -rf " + sh(root));
            pyxtest::run(sh(pyxtest::bin_dir() + "/scctl") + " delete " + sh(kService));
        }
        unlink(at("marker").c_str());
        unlink(at("run/setupkit.log").c_str());
    }
}

TEST_F(PlugRemove, BackupCopiesTheFourFoldersBeforeRemoving) {
    install(root);
    components();
    make_tree(at("reference"), false);
    const std::string target = at("back up");
    script("YES\nYES\nPATH " + target + "\nOK\n");
    plugremove("");
    EXPECT_EQ(boxes(), (std::vector<std::string>{kAsk + " -> YES", offer(root) + " -> YES",
                                                 "folder -> PATH " + target, kReboot + " -> OK"}));
    for (const char* folder : {"logs", "properties", "hosts", "servlets"}) {
        std::string out;
        EXPECT_EQ(pyxtest::run("diff -r " + sh(at("reference/") + folder) + " " +
                                   sh(target + "/" + folder) + " 2>&1",
                               &out),
                  0)
            << folder << ": " << out;
    }
    char link[64] = {};
    EXPECT_GT(readlink((target + "/logs/current").c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "admin.log");
    EXPECT_FALSE(exists(target + "/bin"));
    EXPECT_FALSE(exists(root));
    EXPECT_EQ(query(), "error 1060\n");
}

TEST_F(PlugRemove, UnsafePathsAreRefusedOrTakenAsThemselves) {
    const std::string odd = "in st 'q\" ;& $(touch CANARY) `touch CANARY`";
    struct Case {
        const char* name;
        std::string root;  // relative to the sandbox
        std::string
            programFolder;   // "" means the root; relative to the sandbox unless it starts with "!"
        std::string script;  // the answers; "@" stands for the sandbox
        bool rootGone;
        std::string refusal;  // the reason the box gives, or ""
    };
    const Case cases[] = {
        {"odd characters in root and program folder", odd, "",
         "YES\nYES\nPATH @/" + odd + " backup\nOK\n", true, ""},
        {"program folder is the home directory", "inst", "home", "YES\nNO\nOK\nOK\n", false,
         "the home directory or a folder above it"},
        {"program folder above the home directory", "inst", "!" + std::string("."),
         "YES\nNO\nOK\nOK\n", false, "the home directory or a folder above it"},
        {"relative program folder", "inst", "!inst", "YES\nNO\nOK\nOK\n", false, "not a full path"},
    };
    for (const Case& c : cases) {
        pyxtest::run("mkdir -p " + sh(at("home")));
        pyxtest::write_file(at("home/.profile"), "keep");
        root = at(c.root);
        std::string folder =
            c.programFolder.empty() ? root
            : c.programFolder[0] == '!'
                ? (c.programFolder == "!." ? sandbox.root() : c.programFolder.substr(1))
                : at(c.programFolder);
        install(folder);
        std::string answers = c.script;
        for (size_t p; (p = answers.find('@')) != std::string::npos;)
            answers.replace(p, 1, sandbox.root());
        script(answers);
        unlink(at("run/ui.log").c_str());
        plugremove("", "HOME=" + sh(at("home")));
        EXPECT_EQ(!exists(root), c.rootGone) << c.name;
        EXPECT_EQ(pyxtest::read_file(at("home/.profile")), "keep") << c.name;
        EXPECT_EQ(query(), "error 1060\n") << c.name;
        std::string canary;
        pyxtest::run("find " + sh(sandbox.root()) + " -name CANARY", &canary);
        EXPECT_EQ(canary, "") << c.name;
        const std::string log = ui_log();
        if (c.refusal.empty()) {
            EXPECT_EQ(log.find("was not removed"), std::string::npos) << c.name << log;
        } else {
            EXPECT_NE(log.find("The program folder\\n  " + folder + " \\n was not removed: it is " +
                               c.refusal + "."),
                      std::string::npos)
                << c.name << log;
        }
        pyxtest::run("rm -rf " + sh(root));
        unlink(at("marker").c_str());
    }
    EXPECT_EQ(pyxtest::read_file(at(odd + " backup/logs/admin.log")), "log line\n");
}

TEST_F(PlugRemove, RemovalStaysInsideTheProgramFolder) {
    install(root);
    pyxtest::run("mkdir -p " + sh(at("outside/inner")) + " " + sh(root + "-old"));
    pyxtest::write_file(at("outside/inner/data"), "d");
    pyxtest::write_file(root + "-old/keep", "k");
    ASSERT_EQ(symlink(at("outside").c_str(), (root + "/servlets/shared").c_str()), 0);
    plugremove("-s -r");
    EXPECT_FALSE(exists(root));
    EXPECT_EQ(pyxtest::read_file(at("outside/inner/data")), "d");
    EXPECT_EQ(pyxtest::read_file(root + "-old/keep"), "k");
}

TEST_F(PlugRemove, AFailedBackupRemovesNothing) {
    install(root);
    components();
    pyxtest::write_file(at("blocker"), "in the way");
    script("YES\nYES\nPATH " + at("blocker") + "\nOK\n");
    plugremove("");
    const auto b = boxes();
    ASSERT_EQ(b.size(), 4u) << ui_log();
    EXPECT_EQ(b[3], "Could not back up " + root + "/logs to " + at("blocker") +
                        "/logs: " + at("blocker") +
                        "/logs could not be written.\\n Nothing has been removed. -> OK");
    EXPECT_FALSE(exists(at("run/setupkit.log")));
    EXPECT_EQ(query().rfind("STATE: 1 STOPPED", 0), 0u);
    EXPECT_FALSE(exists(at("marker")));
    EXPECT_EQ(pyxtest::read_file(root + "/servlets/lib/deep/x.jar"), "jar");
}

}  // namespace
