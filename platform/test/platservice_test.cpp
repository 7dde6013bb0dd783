#include "platservice.h"

#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace pyxplat;

namespace {

std::string scctl(const std::string& args, int* status = nullptr) {
    std::string out;
    int rc = pyxtest::run(pyxtest::bin_dir() + "/scctl " + args, &out);
    if (status)
        *status = rc;
    return out;
}

std::string probe(const std::string& mode, const std::string& name) {
    return "\"" + pyxtest::bin_dir() + "/platsvcprobe\" " + mode + " \"" + name + "\"";
}

// Asks until the state word shows (the service reports it from its own process).
std::string query_until(const std::string& name, const std::string& word) {
    std::string q;
    for (int i = 0; i < 3000; ++i) {
        q = scctl("query '" + name + "'");
        if (q.find(word) != std::string::npos)
            break;
        usleep(10000);
    }
    return q;
}

unsigned long pid_of(const std::string& query) {
    size_t at = query.find("PID: ");
    return at == std::string::npos ? 0 : std::stoul(query.substr(at + 5));
}

class ServiceStandIn : public ::testing::Test {
protected:
    pyxtest::PlatformSandbox sandbox;
    void create(const std::string& name, const std::string& mode) {
        int rc = -1;
        std::string out = scctl("create '" + name + "' '" + probe(mode, name) + "'", &rc);
        ASSERT_EQ(rc, 0) << out;
    }
};

TEST_F(ServiceStandIn, ErrorsOfTheTool) {
    create("Probe One", "run");
    struct Case {
        const char* name;
        std::string args;
        std::string output;
    };
    const Case cases[] = {
        {"create twice", "create 'Probe One' x", "error 1073\n"},
        {"query missing", "query Nothing", "error 1060\n"},
        {"stop stopped", "stop 'Probe One'", "error 1062\n"},
        {"start missing", "start Nothing", "error 1060\n"},
        {"delete missing", "delete Nothing", "error 1060\n"},
    };
    for (const Case& c : cases) {
        int rc = 0;
        EXPECT_EQ(scctl(c.args, &rc), c.output) << c.name;
        EXPECT_EQ(rc, 1) << c.name;
    }
}

TEST_F(ServiceStandIn, ConfigurationShowsAndKeepsNoPassword) {
    ServiceManager* m = nullptr;
    ASSERT_EQ(service_manager_open(&m), 0);
    ServiceConfig c;
    c.binaryPathName = "/opt/x/svc";
    c.dependencies = {"Browser"};
    c.serviceStartName = ".\\someone";
    Service* s = nullptr;
    ASSERT_EQ(service_create(m, "Configured", c, "Pa55-in-clear", &s), 0);
    service_close(s);
    service_manager_close(m);
    EXPECT_EQ(scctl("qc configured"),
              "BINARY_PATH_NAME: /opt/x/svc\nSTART_TYPE: 3 DEMAND_START\nDEPENDENCIES: Browser\n"
              "SERVICE_START_NAME: .\\someone\n");
    std::string found;
    pyxtest::run("grep -rl Pa55-in-clear '" + sandbox.root() + "'", &found);
    EXPECT_EQ(found, "");
    EXPECT_EQ(scctl("start Configured"), "error 1069\n") << "a foreign account cannot log on";
    EXPECT_EQ(scctl("list"), "Configured\n");
}

TEST_F(ServiceStandIn, StartQueryStop) {
    create("Probe Run", "run");
    int rc = -1;
    std::string started = scctl("start 'probe run' a1 'a 2'", &rc);
    ASSERT_EQ(rc, 0) << started;
    std::string q = scctl("query 'Probe Run'");
    EXPECT_NE(q.find("STATE: 4 RUNNING\n"), std::string::npos) << q;
    EXPECT_NE(pid_of(q), 0u);
    EXPECT_EQ(scctl("start 'Probe Run'"), "error 1056\n");
    rc = -1;
    std::string stopped = scctl("stop 'Probe Run'", &rc);
    EXPECT_EQ(rc, 0) << stopped;
    q = query_until("Probe Run", "STOPPED");
    EXPECT_EQ(q, "STATE: 1 STOPPED\nWIN32_EXIT_CODE: 0\nSERVICE_EXIT_CODE: 0\nCHECKPOINT: 0\n"
                 "WAIT_HINT: 0\nPID: 0\n");
    std::string out = pyxtest::read_file(sandbox.root() + "/run/services/probe run/output");
    EXPECT_NE(out.find("arg Probe Run\narg a1\narg a 2\n"), std::string::npos) << out;
    ASSERT_EQ(scctl("start 'Probe Run'", &rc).find("RUNNING"), 9u);
    scctl("stop 'Probe Run'");
    query_until("Probe Run", "STOPPED");
}

TEST_F(ServiceStandIn, AProgramNotStartedHereCannotDispatch) {
    std::string out;
    int rc = pyxtest::run(probe("run", "Probe Run"), &out);
    EXPECT_EQ(out, "error 1063\n");
    EXPECT_NE(rc, 0);
}

TEST_F(ServiceStandIn, AnEndWithoutStoppedReads1067) {
    create("Probe Die", "die");
    int rc = -1;
    scctl("start 'Probe Die'", &rc);
    EXPECT_EQ(rc, 0);
    std::string q = query_until("Probe Die", "STOPPED");
    EXPECT_NE(q.find("STATE: 1 STOPPED\nWIN32_EXIT_CODE: 1067\n"), std::string::npos) << q;
}

TEST_F(ServiceStandIn, ControlNotAcceptedAndKilledService) {
    create("Probe Pending", "pending");
    int rc = -1;
    std::string q = scctl("start 'Probe Pending'", &rc);
    ASSERT_EQ(rc, 0) << q;
    EXPECT_NE(q.find("STATE: 2 START_PENDING"), std::string::npos) << q;
    EXPECT_EQ(scctl("stop 'Probe Pending'"), "error 1052\n");
    unsigned long pid = pid_of(q);
    ASSERT_NE(pid, 0u);
    kill(static_cast<pid_t>(pid), SIGKILL);
    q = query_until("Probe Pending", "STOPPED");
    EXPECT_NE(q.find("WIN32_EXIT_CODE: 1067"), std::string::npos) << q;
}

TEST_F(ServiceStandIn, DeleteWhileRunningTakesEffectAtTheStop) {
    create("Probe Gone", "run");
    int rc = -1;
    scctl("start 'Probe Gone'", &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(scctl("delete 'Probe Gone'", &rc), "");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(scctl("query 'Probe Gone'").find("RUNNING"), std::string::npos);
    EXPECT_EQ(scctl("delete 'Probe Gone'"), "error 1072\n");
    scctl("stop 'Probe Gone'");
    std::string q;
    for (int i = 0; i < 3000 && q != "error 1060\n"; ++i, usleep(10000))
        q = scctl("query 'Probe Gone'");
    EXPECT_EQ(q, "error 1060\n");
    EXPECT_EQ(scctl("list"), "");
}

}  // namespace
