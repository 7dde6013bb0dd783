// The GUI launcher over a stand-in installation: the runtime is the JDK's
// java, the GUI a class that prints what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platregistry.h"
#include "settings.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace reg = pyxplat::reg;

const char* const kKey = "SOFTWARE\\ORVO\\PYX4\\CurrentVersion";

void setInstallPath(const std::string& value) {
    reg::Key key = nullptr;
    ASSERT_EQ(reg::create_key(reg::local_machine(), kKey, &key), 0);
    ASSERT_EQ(reg::set_value(key, "InstallPath", reg::kTypeString, value.c_str(),
                             static_cast<std::uint32_t>(value.size() + 1)),
              0);
    reg::close_key(key);
}

// A stand-in installation at dir (which ends without a separator).
void makeInstallation(const std::string& dir) {
    fs::create_directories(dir + "/jre/bin");
    fs::create_directories(dir + "/classes");
    fs::create_directories(dir + "/bin");
    fs::create_symlink(KMTOOLS_TEST_JAVA, dir + "/jre/bin/jrew");
    fs::create_symlink(KMTOOLS_TEST_JAVA, dir + "/jre/bin/jre");
    fs::copy_file(KMTOOLS_TEST_UIFRAME, dir + "/classes/uiframe.zip");
}

std::string quoteShell(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Outcome {
    int status;
    std::string out;
};

Outcome launch(const std::vector<std::string>& words, const std::string& env,
           const std::string& cwd = "") {
    std::string cmd = (cwd.empty() ? "" : "cd " + quoteShell(cwd) + " && ") + env + " " +
                      quoteShell(pyxtest::bin_dir() + "/pyxcertdesk");
    for (const auto& w : words)
        cmd += " " + quoteShell(w);
    Outcome r;
    r.status = pyxtest::run(cmd + " 2>&1", &r.out);
    return r;
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

std::vector<std::string> linesWith(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return lines;
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override { pyx_platform_reload_settings(); }
    pyxtest::PlatformSandbox sandbox_;
    pyxtest::TempDir dir_;
};

TEST_F(Launcher, CommandLineOptionsAndProperties) {
    const std::string plain = dir_.file("inst");
    makeInstallation(plain);
    // A directory whose name with its separator is 260 characters.
    std::string longDir = dir_.path() + "/";
    longDir += std::string(259 - longDir.size(), 'L');
    makeInstallation(longDir);

    struct Case {
        const char* name;
        std::string installPath;  // as stored
        std::string ip;           // with its separator
        std::vector<std::string> words;
        std::string env;
        std::string options;      // the option text of the printed line
        std::vector<std::string> runtimeOptions;  // the words the runtime got
        bool debug;
        std::string classPathTail;
    };
    const Case cases[] = {
        {"no words", plain, plain + "/", {}, "", " ", {}, false, ""},
        {"a property", plain, plain + "/", {"-Dfoo=bar"}, "", "-Dfoo=bar ", {"-Dfoo=bar"}, false,
         ""},
        {"a quoted blank stays one option", plain, plain + "/", {"-Dsp=a b"}, "", "-Dsp=a b ",
         {"-Dsp=a b"}, false, ""},
        {"debug true", plain + "/", plain + "/", {}, "CERTDOCK_DEBUG=true", " ", {}, true, ""},
        {"debug TRUE is not true", plain, plain + "/", {}, "CERTDOCK_DEBUG=TRUE", " ", {}, false,
         ""},
        {"a class path ending in a separator", plain, plain + "/", {}, "CLASSPATH=/d/lib/", " ",
         {}, false, "/d/lib/:"},
        {"259 characters", longDir, longDir + "/", {}, "", " ", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInstallPath(c.installPath);
        Outcome r = launch(c.words, "env -u CLASSPATH -u CERTDOCK_DEBUG " + c.env);
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string& ip = c.ip;
        std::string cp = ip + "jre/lib/rt.jar:" + ip + "jre/lib/i18n.jar:" + ip +
                         "classes/pyxguiclasses.jar:" + ip + "classes:" + ip +
                         "classes/swingall.jar:" + c.classPathTail;
        std::string expected = "\"" + ip + "jre/bin/jrew\" -cp \"" + cp + "\" " + c.options +
                               " -cp \"" + ip + "classes/uiframe.zip\"  -Dcertdock.verbose=true " +
                               (c.debug ? " -Dcertdock.debug=true" : "") +
                               " -D\"certdock.docpath=file:" + ip +
                               "docs/api\"  com.orvo.pyx.certdesk.Certdesk ";
        EXPECT_EQ(firstLine(r.out), expected);
        std::vector<std::string> options = c.runtimeOptions;
        options.push_back("-Dcertdock.verbose=true");
        if (c.debug)
            options.push_back("-Dcertdock.debug=true");
        options.push_back("-Dcertdock.docpath=file:" + ip + "docs/api");
        EXPECT_EQ(linesWith(r.out, "OPT "), options);
        std::vector<std::string> props;
        if (c.debug)
            props.push_back("certdock.debug=true");
        props.push_back("certdock.docpath=file:" + ip + "docs/api");
        props.push_back("certdock.verbose=true");
        EXPECT_EQ(linesWith(r.out, "PROP "), props);
        EXPECT_EQ(linesWith(r.out, "ARG "), std::vector<std::string>{});
        EXPECT_EQ(linesWith(r.out, "CP "), std::vector<std::string>{ip + "classes/uiframe.zip"});
        std::vector<std::string> path = linesWith(r.out, "PATH ");
        ASSERT_EQ(path.size(), 1u);
        EXPECT_EQ(path[0].rfind(ip + "bin:" + ip + "lib:" + ip + "jre/bin:", 0), 0u) << path[0];
    }
}

TEST_F(Launcher, UnknownUpperCaseHIsHandedOn) {
    const std::string ip = dir_.file("inst") + "/";
    makeInstallation(dir_.file("inst"));
    setInstallPath(ip);
    Outcome r = launch({"-H"}, "env -u CLASSPATH -u CERTDOCK_DEBUG");
    EXPECT_EQ(r.status, 0) << r.out;  // the runtime's own refusal is its business
    EXPECT_NE(firstLine(r.out).find("\" -H  -cp \""), std::string::npos) << firstLine(r.out);
}

TEST_F(Launcher, PathUnsetGivesTheThreeDirectoriesAlone) {
    const std::string ip = dir_.file("inst") + "/";
    makeInstallation(dir_.file("inst"));
    setInstallPath(ip);
    Outcome r = launch({}, "env -u PATH -u CLASSPATH -u CERTDOCK_DEBUG");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(linesWith(r.out, "PATH "),
              std::vector<std::string>{ip + "bin:" + ip + "lib:" + ip + "jre/bin"});
}

TEST_F(Launcher, HelpWordsPrintUsageAndTheRuntimeOptions) {
    const std::string inst = dir_.file("inst");
    makeInstallation(inst);
    setInstallPath(inst);
    std::string javaHelp;
    ASSERT_EQ(pyxtest::run(std::string(KMTOOLS_TEST_JAVA) + " -h 2>&1", &javaHelp), 0);
    std::string tail;
    bool copying = false;
    for (const std::string& line : linesWith(javaHelp, "")) {
        copying = copying || line.find("-?") != std::string::npos;
        if (copying && line.find("-v, ") == std::string::npos)
            tail += line + "\n";
    }
    ASSERT_NE(tail.find("-? -h -help"), std::string::npos) << javaHelp;
    const std::string usage =
        "Usage: cdxgui.exe [-options]\nOptions:\n    -h      print out this message\n"
        "    -Dcertdock.workdir=<dirname> \n            specify working directory\n\n"
        "or any of the following options specified for command jre.exe.\n\n";
    const std::vector<std::vector<std::string>> wordLists = {
        {"-h"}, {"-?"}, {"-Dfoo=bar", "-help"}, {"-H", "-?", "-Dnever=seen"}};
    const std::string tmp = dir_.file("tmp");
    fs::create_directories(tmp);
    for (const auto& words : wordLists) {
        SCOPED_TRACE(words.back());
        Outcome r = launch(words, "TMPDIR=" + quoteShell(tmp), inst + "/bin");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, usage + tail);
        EXPECT_TRUE(fs::is_empty(tmp)) << "the runtime's help file is removed";
    }
}

TEST_F(Launcher, RegistryFailures) {
    const std::string error =
        "Error: Registry key SOFTWARE\\ORVO\\PYX4\\CurrentVersion\\InstallPath for Pyxit is not "
        "found in registry.\n";
    Outcome noKey = launch({}, "");
    EXPECT_EQ(noKey.status, 1);
    EXPECT_EQ(noKey.out, error);
    reg::Key key = nullptr;
    ASSERT_EQ(reg::create_key(reg::local_machine(), kKey, &key), 0);
    reg::close_key(key);
    Outcome noValue = launch({}, "");
    EXPECT_EQ(noValue.status, 1);
    EXPECT_EQ(noValue.out, error);
    setInstallPath(std::string(260, 'x'));
    Outcome tooLong = launch({}, "");
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.out, error);
}

TEST_F(Launcher, MissingRuntimeIsReported) {
    const std::string ip = dir_.file("empty") + "/";
    fs::create_directories(ip);
    setInstallPath(ip);
    Outcome r = launch({}, "");
    EXPECT_EQ(r.status, 1);
    std::string second = r.out.substr(r.out.find('\n') + 1);
    EXPECT_EQ(second, "Error: cannot start " + ip + "jre/bin/jrew: No such file or directory\n");
}

}  // namespace
