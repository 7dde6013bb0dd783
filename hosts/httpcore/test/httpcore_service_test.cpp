// The service commands and SIGHUP: the lines the administration pages look
// for, and what stays across a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <thread>

#include "ap_registry.h"
#include "httpcore_harness.h"
#include "platservice.h"

using namespace httpcoretest;

namespace {

struct ServiceTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;

    static std::string run(const std::string& args, int* rc = nullptr) {
        std::string out;
        int code = pyxtest::run(apache_binary() + " " + args + " 2>&1", &out);
        if (rc)
            *rc = code;
        return out;
    }

    // The port of the error log's last "listening on" line, 0 for none.
    static int last_port(const std::string& log) {
        size_t at = log.rfind("listening on 127.0.0.1 port ");
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 28);
    }

    static bool answers(int port) {
        int rc = 0;
        curl("-s -o /dev/null -w %{http_code} http://127.0.0.1:" + std::to_string(port) + "/", &rc);
        return rc == 0;
    }

    static void install(const std::string& name, const std::string& conf) {
        pyxplat::ServiceManager* m = nullptr;
        ASSERT_EQ(0, pyxplat::service_manager_open(&m));
        pyxplat::ServiceConfig c;
        c.binaryPathName = "\"" + apache_binary() + "\"";
        c.displayName = name;
        pyxplat::Service* s = nullptr;
        ASSERT_EQ(0, pyxplat::service_create(m, name.c_str(), c, nullptr, &s));
        pyxplat::service_close(s);
        pyxplat::service_manager_close(m);
        ASSERT_EQ(0, ap_registry_set_service_conf(conf.c_str(), name.c_str()));
    }

    static pyxplat::ServiceStatus status(const std::string& name) {
        pyxplat::ServiceStatus st;
        pyxplat::ServiceManager* m = nullptr;
        pyxplat::Service* s = nullptr;
        pyxplat::service_manager_open(&m);
        if (pyxplat::service_open(m, name.c_str(), &s) == 0) {
            pyxplat::service_query_status(s, &st);
            pyxplat::service_close(s);
        }
        pyxplat::service_manager_close(m);
        return st;
    }
};

}  // namespace

TEST_F(ServiceTest, CommandLinesOfTheServiceAndItsRestart) {
    Server s;
    const std::string name = "TgtSvc";
    install(name, s.conf_path());
    const std::string start = "-n " + name + " -k start";
    const std::string stop = "-n " + name + " -k shutdown";
    const std::string restart = "-f " + s.conf_path() + " -k restart";
    const std::string pid_file = s.file("logs/httpd.pid");
    struct Step {
        const char* name;
        std::string args;
        int rc;
        std::string line;
        std::uint32_t state;
    } steps[] = {
        {"start", start, 0, "The TgtSvc service has started.\n", pyxplat::kServiceRunning},
        {"start again", start, 1, "The TgtSvc service has already been started.\n",
         pyxplat::kServiceRunning},
        {"restart", restart, 0, "The Apache service has restarted.\n", pyxplat::kServiceRunning},
        {"stop", stop, 0, "The TgtSvc service has stopped.\n", pyxplat::kServiceStopped},
        {"stop again", stop, 1, "The TgtSvc service is not started.\n", pyxplat::kServiceStopped},
        {"restart while stopped", restart, 1, "Cannot read apache PID file " + pid_file + "\n",
         pyxplat::kServiceStopped},
    };
    std::string pid_before;
    for (const Step& st : steps) {
        int rc = -1;
        std::string out = run(st.args, &rc);
        EXPECT_EQ(st.line, out) << st.name;
        EXPECT_EQ(st.rc, rc) << st.name;
        pyxplat::ServiceStatus now = status(name);
        EXPECT_EQ(st.state, now.currentState) << st.name;
        if (st.state != pyxplat::kServiceRunning)
            continue;
        EXPECT_TRUE(answers(last_port(s.error_log()))) << st.name << ": " << s.error_log();
        std::string pid = pyxtest::read_file(pid_file);
        EXPECT_EQ(std::to_string(now.processId) + "\n", pid) << st.name;
        // A restart keeps the process and therefore its id in the PidFile.
        if (!pid_before.empty()) {
            EXPECT_EQ(pid_before, pid) << st.name;
        }
        pid_before = pid;
    }
}

TEST_F(ServiceTest, FailuresGiveOneLineAndStatusOne) {
    Server s;
    struct Case {
        const char* name;
        std::string args;
        std::string begins;
    } cases[] = {
        {"no such service", "-n NoSuch -k start", "Cannot open the NoSuch service: "},
        {"stop of no such service", "-n NoSuch -k shutdown", "Cannot open the NoSuch service: "},
        {"no PidFile", "-f " + s.conf_path() + " -k restart",
         "Cannot read apache PID file " + s.file("logs/httpd.pid") + "\n"},
    };
    for (const Case& c : cases) {
        int rc = 0;
        std::string out = run(c.args, &rc);
        EXPECT_EQ(1, rc) << c.name;
        EXPECT_EQ(0u, out.find(c.begins)) << c.name << ": " << out;
        EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << c.name << ": " << out;
    }
}

TEST_F(ServiceTest, RestartOfAGoneProcessCannotReadThePidFile) {
    Server s;
    // A process id that is certainly free: a child that has ended.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    pyxtest::write_file(s.file("logs/httpd.pid"), std::to_string(gone) + "\n");
    int rc = 0;
    EXPECT_EQ("Cannot read apache PID file " + s.file("logs/httpd.pid") + "\n",
              run("-f " + s.conf_path() + " -k restart", &rc));
    EXPECT_EQ(1, rc);
}

TEST_F(ServiceTest, SighupReadsTheConfigurationAnewInTheSameProcess) {
    Server s;
    ASSERT_TRUE(s.start()) << s.error_log();
    int first = s.port();
    ASSERT_TRUE(answers(first));
    // The new configuration takes a new port: the old listener is closed.
    std::string conf = pyxtest::read_file(s.conf_path());
    conf += "Alias /moved " + s.root() + "/htdocs\n";
    pyxtest::write_file(s.conf_path(), conf);
    int rc = 0;
    EXPECT_EQ("The Apache service has restarted.\n",
              run("-f " + s.conf_path() + " -k restart", &rc));
    EXPECT_EQ(0, rc);
    EXPECT_EQ(std::to_string(s.pid()) + "\n", pyxtest::read_file(s.file("logs/httpd.pid")));
    EXPECT_EQ(0, kill(s.pid(), 0));
    int second = last_port(s.error_log());
    EXPECT_TRUE(answers(second)) << s.error_log();
    EXPECT_NE(std::string::npos, s.error_log().find("SIGHUP received.  Attempting to restart"));
    EXPECT_EQ(0, s.stop(SIGTERM));
}

// A handler that never ends holds the restart up no longer than the Timeout.
TEST_F(ServiceTest, SighupDoesNotWaitBeyondTheTimeout) {
    Server s("Timeout 1\nScriptAlias /cgi-bin/ cgi/\n");
    s.put("cgi/hang.cgi", "#!/bin/sh\necho $$ > " + s.file("hang.pid") + "\nexec sleep 1000\n",
          true);
    ASSERT_TRUE(s.start()) << s.error_log();
    std::thread client([&] { curl("-s -m 600 " + s.url("/cgi-bin/hang.cgi") + " >/dev/null"); });
    for (int i = 0; i < 1000 && pyxtest::read_file(s.file("hang.pid")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int rc = 0;
    EXPECT_EQ("The Apache service has restarted.\n",
              run("-f " + s.conf_path() + " -k restart", &rc));
    EXPECT_EQ(0, rc);
    EXPECT_EQ(std::to_string(s.pid()) + "\n", pyxtest::read_file(s.file("logs/httpd.pid")));
    EXPECT_TRUE(answers(last_port(s.error_log()))) << s.error_log();
    kill(std::atoi(pyxtest::read_file(s.file("hang.pid")).c_str()), SIGKILL);
    client.join();
    EXPECT_EQ(0, s.stop(SIGTERM));
}
