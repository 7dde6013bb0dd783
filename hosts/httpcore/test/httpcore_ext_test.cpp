// The extended core through test modules: SSL callbacks, byte counters,
// scoreboard, SNMP callbacks, the shared directory of instances.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ap_ext.h"
#include "httpcore_harness.h"
#include "platsettings.h"
#include "platshm.h"

using namespace httpcoretest;

namespace {

struct ExtTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

const std::string kExt = load("ext_module", "testmod_ext");

std::string body_of(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

}  // namespace

TEST_F(ExtTest, SslCallbacksCarryEveryByte) {
    Server s(kExt + "TestXor On\n" + load("peek_module", "testmod_peek"));
    s.put("htdocs/index.html", "secret page\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    for (int i = 0; i < 3; ++i) {
        std::string out = exchange(s.port(), "GET /index.html HTTP/1.0\r\n\r\n", true);
        EXPECT_EQ(0u, out.find("HTTP/1.1 200 OK")) << out;
        EXPECT_EQ("secret page\n", body_of(out));
    }
    // A later module sees the handle in both directions and the connection record.
    EXPECT_EQ("in=8 out=8 info=xor-conn-info\n",
              body_of(exchange(s.port(), "GET /peek HTTP/1.0\r\n\r\n", true)));
    // Four connections ended, each closed once; the fifth is this one.
    EXPECT_EQ("handshakes=5 closes=4\n",
              body_of(exchange(s.port(), "GET /x/closes HTTP/1.0\r\n\r\n", true)));
    // Plain bytes are not understood.
    EXPECT_EQ(std::string::npos,
              exchange(s.port(), "GET /index.html HTTP/1.0\r\n\r\n").find("secret page"));
}

TEST_F(ExtTest, AFailedHandshakeDropsTheConnection) {
    Server s(kExt + "TestXor On\nTestXorDrop On\n");
    s.put("htdocs/index.html", "page\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    int rc = 0;
    curl(s.url("/index.html"), &rc);
    EXPECT_EQ(52, rc) << "empty reply";
}

TEST_F(ExtTest, ByteCountersMatchWhatTheClientCounted) {
    Server s(kExt);
    s.put("htdocs/page.html", std::string(3000, 'p'));
    ASSERT_TRUE(s.start()) << s.error_log();
    for (const char* path : {"/page.html", "/missing.html"}) {
        std::string sizes = curl(
            "-o /dev/null -H 'X-Pad: abc' -w '%{size_request} %{size_header} "
            "%{size_download}' " +
            s.url(path));
        unsigned req = 0, head = 0, body = 0;
        ASSERT_EQ(3, std::sscanf(sizes.c_str(), "%u %u %u", &req, &head, &body)) << sizes;
        std::string counters = curl(s.url("/x/counters"));
        EXPECT_EQ(0u, counters.find("req=" + std::to_string(req) +
                                    " resp=" + std::to_string(head + body) + " "))
            << path << ": " << counters << " / " << sizes;
    }
}

TEST_F(ExtTest, ScoreboardShowsTheBusyThreadAndItsServer) {
    Server s(kExt + "<VirtualHost *>\nServerName slow.test\n</VirtualHost>\n", 4);
    ASSERT_TRUE(s.start()) << s.error_log();
    std::thread slow([&] { curl("-H 'Host: slow.test' " + s.url("/x/slow")); });
    std::string report;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        report = curl("-H 'Host: localhost' " + s.url("/x/sb"));
        if (report.find("GET /x/slow HTTP/1.1 @slow.test") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    curl(s.url("/x/release"));
    slow.join();
    EXPECT_NE(std::string::npos, report.find("busy 3 GET /x/slow HTTP/1.1 @slow.test\n")) << report;
    EXPECT_NE(std::string::npos, report.find("busy 3 GET /x/sb HTTP/1.1 @localhost\n")) << report;
    EXPECT_NE(std::string::npos, report.find("host0=2\n")) << report;
    EXPECT_EQ(0u, report.find("exports ok\n")) << report;
}

TEST_F(ExtTest, StartAgentRunsOnceWithEveryServer) {
    Server s(kExt +
             "TestSnmp On\n"
             "<VirtualHost *>\nServerName a.test\n</VirtualHost>\n"
             "<VirtualHost *>\nServerName b.test\n</VirtualHost>\n"
             "<VirtualHost *>\nServerName c.test\n</VirtualHost>\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    curl(s.url("/"));
    EXPECT_EQ("init=1 start=1 reset=1 servers=localhost,a.test,b.test,c.test\n",
              curl(s.url("/x/snmp")));
}

namespace {

// The counter mapping of the instance with the given process id, through the
// shared directory; -1 when it has no entry.
int find_entry(pid_t pid, std::string* mapping) {
    pyxplat::SharedMemory* dir = nullptr;
    if (pyxplat::shm_open(APACHE_SM_NAME, &dir) != 0)
        return -1;
    EXPECT_EQ(sizeof(apache_sm_entry) * APACHE_SM_ENTRIES, pyxplat::shm_size(dir));
    pyxplat::NamedMutex* lock = nullptr;
    EXPECT_EQ(0, pyxplat::named_mutex_open(APACHE_RG_NAME, &lock));
    pyxplat::named_mutex_lock(lock);
    auto* e = static_cast<apache_sm_entry*>(pyxplat::shm_address(dir));
    std::string want = "APACHEPC_" + std::to_string(pid);
    int found = -1;
    for (int i = 0; i < APACHE_SM_ENTRIES; ++i)
        if (e[i].instance_name[0] && want == e[i].mapping_name)
            found = i;
    pyxplat::named_mutex_unlock(lock);
    pyxplat::named_mutex_close(lock);
    pyxplat::shm_close(dir);
    if (mapping)
        *mapping = want;
    return found;
}

uint32_t requests_of(const std::string& mapping) {
    pyxplat::SharedMemory* m = nullptr;
    if (pyxplat::shm_open(mapping.c_str(), &m) != 0)
        return 0xFFFFFFFF;
    uint32_t v;
    std::memcpy(&v, pyxplat::shm_address(m), 4);
    pyxplat::shm_close(m);
    return v;
}

}  // namespace

TEST_F(ExtTest, RunningInstancesAreListedWithTheirCounters) {
    Server a, b;
    // Held open throughout, as the performance library holds it.
    pyxplat::SharedMemory* reader = nullptr;
    a.put("htdocs/a.html", "a");
    b.put("htdocs/b.html", "b");
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_EQ(0, pyxplat::shm_open(APACHE_SM_NAME, &reader));
    pyxplat::NamedMutex* reader_lock = nullptr;
    ASSERT_EQ(0, pyxplat::named_mutex_open(APACHE_RG_NAME, &reader_lock));
    std::string ma, mb;
    int ea = find_entry(a.pid(), &ma), eb = find_entry(b.pid(), &mb);
    ASSERT_GE(ea, 0);
    ASSERT_GE(eb, 0);
    EXPECT_NE(ea, eb);
    uint32_t before = requests_of(ma);
    curl(a.url("/a.html"));
    EXPECT_EQ(before + 1, requests_of(ma));
    curl(a.url("/a.html"));
    EXPECT_EQ(before + 2, requests_of(ma));
    EXPECT_EQ(0u, requests_of(mb));

    EXPECT_EQ(0, a.stop(SIGTERM));
    EXPECT_EQ(-1, find_entry(a.pid() > 0 ? a.pid() : 0, nullptr));
    pid_t bpid = b.pid();
    b.stop(SIGKILL);
    EXPECT_EQ(eb, find_entry(bpid, nullptr)) << "a killed instance leaves its entry";
    pyxplat::named_mutex_close(reader_lock);
    pyxplat::shm_close(reader);
}

TEST_F(ExtTest, AStartSweepsWhatEndedInstancesLeft) {
    struct Case {
        const char* name;
        bool reader;  // a reader keeps the directory alive through the kill
    } cases[] = {
        {"an entry kept by a reader", true},
        {"a mapping whose directory died with it", false},
    };
    for (const Case& c : cases) {
        pyxplat::SharedMemory* reader = nullptr;
        Server killed, next;
        ASSERT_TRUE(killed.start()) << c.name;
        if (c.reader) {
            ASSERT_EQ(0, pyxplat::shm_open(APACHE_SM_NAME, &reader)) << c.name;
        }
        std::string mapping;
        ASSERT_GE(find_entry(killed.pid(), &mapping), 0) << c.name;
        pid_t pid = killed.pid();
        killed.stop(SIGKILL);
        std::string file = "/dev/shm/" + pyxplat::settings().shmPrefix + mapping;
        EXPECT_EQ(0, access(file.c_str(), F_OK)) << c.name << ": left behind";
        ASSERT_TRUE(next.start()) << c.name;
        EXPECT_EQ(-1, find_entry(pid, nullptr)) << c.name;
        EXPECT_NE(0, access(file.c_str(), F_OK)) << c.name << ": swept";
        EXPECT_GE(find_entry(next.pid(), nullptr), 0) << c.name;
        if (reader)
            pyxplat::shm_close(reader);
    }
}
