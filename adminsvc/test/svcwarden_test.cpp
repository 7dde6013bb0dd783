// svcwarden under the service stand-in with a Java administration server.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

const std::string kName = "ORVO HV AdminServer";

std::string tool(const std::string& name) {
    return "'" + pyxtest::bin_dir() + "/" + name + "'";
}

std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    int rc = pyxtest::run(command, &out);
    if (status)
        *status = rc;
    return out;
}

class Warden : public ::testing::Test {
protected:
    pyxtest::PlatformSandbox sandbox;
    pyxtest::TempDir dir;

    std::string boot(const std::string& script, const std::string& extra = "") {
        const char* javaHome = std::getenv("PYX_TEST_JAVA_HOME");
        std::string text = "com.orvo.hv.jdk.path=" + std::string(javaHome ? javaHome : "") + "\n" +
                           "com.orvo.vko.sm.adminserver.classpath=" + std::getenv("PYX_TEST_JAVA_CLASSES") +
                           "\n" +
                           "com.orvo.vko.sm.util.process.Nanny.adminServerJvmArgs=-Dadmintest.script=" + script +
                           " -Dadmintest.dir=" + dir.path() + "\n" +
                           "com.orvo.vko.sm.adminServer.traceFile=" + dir.file("out.log") + "\n" +
                           "com.orvo.vko.sm.util.process.Nanny.errtraceFile=" + dir.file("err.log") + "\n" + extra;
        pyxtest::write_file(dir.file("boot.properties"), text);
        return dir.file("boot.properties");
    }

    void install(const std::string& program, const std::string& bootFile) {
        int rc = -1;
        std::string out = run(tool(program) + " INSTALL '" + bootFile + "' 2>&1", &rc);
        ASSERT_EQ(rc, 0) << out;
        ASSERT_NE(out.find("CreateService SUCCESS"), std::string::npos) << out;
        run(tool("evtview") + " --add-source Halvane svcwardenmsg.dll");
    }

    std::string query() { return run(tool("scctl") + " query '" + kName + "'"); }

    std::string wait_state(const std::string& word) {
        std::string q;
        for (int i = 0; i < 6000; ++i, usleep(20000)) {
            q = query();
            if (q.find(word) != std::string::npos)
                break;
        }
        return q;
    }

    std::string events() { return run(tool("evtview") + " -s Halvane | cut -d' ' -f4-"); }

    // Waits until the log shows the text (the service writes it from its own process).
    std::string wait_event(const std::string& text) {
        std::string e;
        for (int i = 0; i < 6000; ++i, usleep(20000)) {
            e = events();
            if (e.find(text) != std::string::npos)
                break;
        }
        return e;
    }

    // What the server received, once it wrote it (it may end after the service).
    std::string received() {
        std::string r;
        for (int i = 0; i < 3000 && r.empty(); ++i, usleep(10000))
            r = pyxtest::read_file(dir.file("received.log"));
        return r;
    }

    void stop_and_wait() {
        run(tool("scctl") + " stop '" + kName + "'");
        wait_state("STATE: 1 STOPPED");
    }
};

TEST_F(Warden, ConsoleCommandsAndTheirTexts) {
    const std::string bootFile = boot("serve");
    const std::string exe = pyxtest::bin_dir() + "/svcwarden";
    struct Case {
        const char* name;
        std::string args;
        std::string output;
    };
    const std::string usage =
        "usage: " + exe + " install <full path to the boot properties file> <service user name> <pass word>\n"
        "           to install the service, or:\n"
        "       " + exe + " remove\n"
        "           to remove the service\n"
        "       " + exe + " stop\n"
        "           to stop the service\n";
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\ORVO HV AdminServer\\Parameters";
    const Case cases[] = {
        {"install in capitals", "INSTALL '" + bootFile + "'",
         "Installing executable " + exe + " as ORVO HV AdminServer service\n"
         "failure: OpenService (0x424)\nCreateService SUCCESS\nBoot file " + bootFile + " was added into " + key +
             "\n"},
        {"install again replaces", "install '" + bootFile + "'",
         "Installing executable " + exe + " as ORVO HV AdminServer service\n"
         "DeleteService SUCCESS\nCreateService SUCCESS\nBoot file " + bootFile + " was added into " + key + "\n"},
        {"not a file", "install /nonexistent/x", "Error /nonexistent/x is not a file\n" + usage},
        {"not a file with account", "install /nonexistent/x user pw", ""},
        {"wrong count", "install a b", usage},
        {"unknown", "bogus", usage},
        {"remove", "Remove", "DeleteService SUCCESS\n"},
        {"remove again", "remove", "failure: OpenService (0x424)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("'" + exe + "' " + c.args + " 2>&1"), c.output) << c.name;
}

TEST_F(Warden, InstallShowsThePathAndKeepsNoPassword) {
    const std::string bootFile = boot("serve");
    run(tool("svcwarden") + " install '" + bootFile + "' " + "someone Pw-Never-Kept 2>&1");
    std::string qc = run(tool("scctl") + " qc '" + kName + "'");
    EXPECT_NE(qc.find("BINARY_PATH_NAME: " + pyxtest::bin_dir() + "/svcwarden\n"), std::string::npos) << qc;
    EXPECT_NE(qc.find("DEPENDENCIES: Browser\n"), std::string::npos) << qc;
    EXPECT_NE(qc.find("SERVICE_START_NAME: someone\n"), std::string::npos) << qc;
    EXPECT_EQ(run("grep -rl Pw-Never-Kept '" + sandbox.root() + "'"), "");
    EXPECT_EQ(run(tool("scctl") + " start '" + kName + "'"), "error 1069\n");
}

TEST_F(Warden, StartsReportsAndStops) {
    install("svcwarden", boot("serve"));
    int rc = -1;
    std::string started = run(tool("scctl") + " start '" + kName + "'", &rc);
    ASSERT_EQ(rc, 0) << started;
    std::string e = wait_event("0x40020006");
    EXPECT_NE(e.find("information 0x40020005 ORVO HV AdminServer AdminServer started with command line : "),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("-DDER_DRIVER_PATH=%DER_DRIVER_PATH% -classpath "), std::string::npos) << e;
    EXPECT_NE(e.find("com.orvo.vko.sm.server.AdminServer  -bootFile " + dir.file("boot.properties") +
                     "  -nodeRestart \n"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("information 0x40020006 ORVO HV AdminServer Halvane Administration Server started on port "),
              std::string::npos)
        << e;
    EXPECT_NE(wait_state("STATE: 4 RUNNING").find("STATE: 4 RUNNING"), std::string::npos);
    std::string runs = pyxtest::read_file(dir.file("runs.log"));
    EXPECT_NE(runs.find("-bootFile " + dir.file("boot.properties") + " -nodeRestart DER=%DER_DRIVER_PATH%"),
              std::string::npos)
        << runs;
    stop_and_wait();
    EXPECT_EQ(received(), "[stop]\n");
    e = wait_event("0x40020010");
    size_t a = e.find("0x40020002"), b = e.find("0x4002000f"), c = e.find("0x40020010");
    EXPECT_TRUE(a != std::string::npos && a < b && b != std::string::npos && b < c && c != std::string::npos) << e;
    EXPECT_NE(e.find("svcwarden stop recieved"), std::string::npos);
}

TEST_F(Warden, RestartsOn87WithNodeRestartAndStopsFromTheConsole) {
    install("svcwarden", boot("exit:87,serve"));
    run(tool("scctl") + " start '" + kName + "'");
    std::string e = wait_event("0x40020006");
    EXPECT_NE(e.find("information 0x40020008 ORVO HV AdminServer Halvane Administration Server restarting "
                     "immediately"),
              std::string::npos)
        << e;
    std::string runs = pyxtest::read_file(dir.file("runs.log"));
    size_t second = runs.find('\n');
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(runs.find(" -nodeRestart", second), std::string::npos) << runs;
    run(tool("svcwarden") + " stop");
    EXPECT_NE(wait_state("STATE: 1 STOPPED").find("WIN32_EXIT_CODE: 0\n"), std::string::npos);
    EXPECT_EQ(received(), "[stop]\n");
}

TEST_F(Warden, EndsWithAServiceSpecificCode) {
    struct Case {
        const char* name;
        const char* script;
        const char* codes;
        const char* event;
    };
    const Case cases[] = {
        {"three 87s while starting", "exit:87", "WIN32_EXIT_CODE: 1066\nSERVICE_EXIT_CODE: 10\n",
         "error 0xc002000a ORVO HV AdminServer Unable to start Halvane Administration Server in 3 tries, "
         "service exiting"},
        {"174 while running", "serve-exit:174", "WIN32_EXIT_CODE: 1066\nSERVICE_EXIT_CODE: 174\n",
         "error 0xc002000c ORVO HV AdminServer Halvane Administration Server has detected an inconsistent "
         "configuration service exiting"},
    };
    for (const Case& c : cases) {
        run("rm -f '" + dir.file("count") + "' '" + sandbox.root() + "/run/eventlog/Application.log'");
        install("svcwarden", boot(c.script));
        run(tool("scctl") + " start '" + kName + "'");
        std::string q = wait_state("STATE: 1 STOPPED");
        EXPECT_NE(q.find(c.codes), std::string::npos) << c.name << "\n" << q;
        std::string e = wait_event(c.event);
        EXPECT_NE(e.find(c.event), std::string::npos) << c.name << "\n" << e;
    }
}

TEST_F(Warden, ThePortReportIsReadByItsFirstEightBytes) {
    struct Case {
        const char* name;
        const char* script;
        const char* event;
    };
    const Case cases[] = {
        {"eleven digits", "report:12345678901", "Halvane Administration Server started on port 12345678 \n"},
        {"no digits", "report:abc", "Halvane Administration Server started on port 0 \n"},
    };
    for (const Case& c : cases) {
        run("rm -f '" + dir.file("count") + "' '" + sandbox.root() + "/run/eventlog/Application.log'");
        install("svcwarden", boot(c.script));
        run(tool("scctl") + " start '" + kName + "'");
        std::string e = wait_event("0x4002000b");
        EXPECT_NE(e.find(c.event), std::string::npos) << c.name << "\n" << e;
        EXPECT_NE(e.find("Halvane Administration Server stopped cleanly"), std::string::npos) << c.name;
        wait_state("STATE: 1 STOPPED");
    }
}

TEST_F(Warden, OtherExitWhileRunningRestartsWithoutNodeRestart) {
    install("svcwarden", boot("serve-exit:5,serve,serve"));
    run(tool("scctl") + " start '" + kName + "'");
    std::string e = wait_event("exitcode 5 restarting");
    EXPECT_NE(e.find("error 0xc0020009 ORVO HV AdminServer Halvane Administration Server exited with exitcode 5 "
                     "restarting"),
              std::string::npos)
        << e;
    for (int i = 0; i < 3000 && std::count(e.begin(), e.end(), '\n') < 5; ++i, usleep(20000))
        e = events();
    std::string runs;
    for (int i = 0; i < 3000; ++i, usleep(20000)) {
        runs = pyxtest::read_file(dir.file("runs.log"));
        if (std::count(runs.begin(), runs.end(), '\n') >= 2)
            break;
    }
    size_t second = runs.find('\n') + 1;
    EXPECT_EQ(runs.find("-nodeRestart", second), std::string::npos) << runs;
    wait_event("0x40020006 ORVO HV AdminServer Halvane Administration Server started on port");
    stop_and_wait();
}

TEST_F(Warden, NoBootFile) {
    install("svcwarden", boot("serve"));
    run("rm -rf '" + sandbox.root() + "/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services/ORVO HV "
        "AdminServer/Parameters'");
    run(tool("scctl") + " start '" + kName + "'");
    wait_state("STATE: 1 STOPPED");
    std::string e = wait_event("0xc0020001");
    EXPECT_NE(e.find("error 0xc0020001 ORVO HV AdminServer Failed to open/validate the properties file NULL "
                     "Error: The system cannot find the file specified.  (0X2) "),
              std::string::npos)
        << e;
}

TEST_F(Warden, AServiceArgumentBeatsBootFile) {
    install("svcwarden", boot("serve"));
    const std::string other = dir.file("other.properties");
    run("cp '" + dir.file("boot.properties") + "' '" + other + "'");
    pyxtest::write_file(dir.file("boot.properties"), "nothing\n");
    run(tool("scctl") + " start '" + kName + "' '" + other + "'");
    wait_event("0x40020006");
    EXPECT_NE(pyxtest::read_file(dir.file("runs.log")).find("-bootFile " + other), std::string::npos);
    stop_and_wait();
}

TEST_F(Warden, GivingUpEndsTheChildAndListensOnLoopbackOnly) {
    setenv("SVCWARDEN_TEST_LIMITS", "60000,400,400,1000,300", 1);
    install("svcwardentimed", boot("hang"));
    run(tool("scctl") + " start '" + kName + "'");
    std::string runs;
    for (int i = 0; i < 3000 && runs.empty(); ++i, usleep(10000))
        runs = pyxtest::read_file(dir.file("runs.log"));
    size_t at = runs.find("nanny=");
    ASSERT_NE(at, std::string::npos) << runs;
    const std::string port = std::to_string(std::atoi(runs.c_str() + at + 6));
    std::string listening = run("ss -Hltn 'sport = :" + port + "'");
    std::string q = wait_state("STATE: 1 STOPPED");
    unsetenv("SVCWARDEN_TEST_LIMITS");
    EXPECT_NE(listening.find("127.0.0.1:" + port), std::string::npos) << listening;
    EXPECT_EQ(listening.find("0.0.0.0:" + port), std::string::npos) << listening;
    EXPECT_NE(q.find("WIN32_EXIT_CODE: 1066\nSERVICE_EXIT_CODE: 10\n"), std::string::npos) << q;
    EXPECT_NE(wait_event("0xc0020007").find("error 0xc0020007"), std::string::npos);
    const std::string pid = runs.substr(0, runs.find(' '));
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i, usleep(10000))
        gone = access(("/proc/" + pid).c_str(), F_OK) != 0;
    EXPECT_TRUE(gone) << "the server " << pid << " still runs";
}

TEST_F(Warden, ForcedStopAfterTheWaitForStop) {
    setenv("SVCWARDEN_TEST_LIMITS", "60000,115000,480000,200,10000", 1);
    install("svcwardentimed",
            boot("deaf", "com.orvo.vko.sm.adminServer.waitForStop=False\ncom.orvo.vko.sm.adminServer.maxWaitTime=2\n"));
    run(tool("scctl") + " start '" + kName + "'");
    wait_event("0x40020006");
    stop_and_wait();
    unsetenv("SVCWARDEN_TEST_LIMITS");
    std::string e = wait_event("0x40020012");
    EXPECT_NE(e.find("information 0x40020012 Halvane Administration Server is force stopped due to timeout."),
              std::string::npos)
        << e;
    EXPECT_EQ(received(), "[stop]\n");
}

}  // namespace
