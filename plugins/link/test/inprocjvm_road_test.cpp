// The road end to end: curl asks the apache program, whose servlet-engine
// module hands each request through the test router to a JNI queue, that is
// to the test engine in a JVM inside the apache process itself.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "httpcore_harness.h"
#include "inprocjvm_testutil.h"
#include "testsupport.h"

using namespace httpcoretest;
using namespace inproctest;

namespace {

const std::string kHello = engine_bytes(40000, 7);

struct RoadTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    Server server;

    RoadTest() {
        server.put("eng/lib/.keep", "");
        server.put("eng/logs/.keep", "");
        server.put("eng/tmp/rules.properties", "jvm=/jvm/\n");
        Pairs keys = jni_queue("jvm", server.file("eng"));
        keys.insert(keys.end(), {{"qvl.commonserv.lib", "routercore.dll"},
                                 {"qvl.library.out", "linkclient.dll"},
                                 {"qvl.tmp.dir", server.file("eng/tmp")},
                                 {"qvl.logs.dir", server.file("eng/logs")},
                                 {"qvl.adminqueue", "jvm"},
                                 {"qvl.native.log.level", "ERROR|INFORM|WARNING|TRACE"}});
        std::string boot;
        for (const auto& k : keys) boot += k.first + "=" + k.second + "\n";
        server.put("eng/boot.properties", boot);
        pyxtest::write_file(server.conf_path(),
                            pyxtest::read_file(server.conf_path()) +
                                load("orvo_app_server_module", "mod_orvo_enginelink") +
                                "PdwRidAvidurConfig BootFile " +
                                server.file("eng/boot.properties") + "\n");
        pyxtest::write_file(server.file("post.bin"), engine_bytes(100000, 3));
        pyxtest::write_file(server.file("latin1.hdr"), "X-Three: 3\n");
    }
};

std::string header(const std::string& head, const std::string& name) {
    std::string want = name + ": ";
    size_t at = head.find("\r\n" + want);
    if (at == std::string::npos)
        return "";
    at += 2 + want.size();
    return head.substr(at, head.find("\r\n", at) - at);
}

TEST_F(RoadTest, TheServletAnswersFromInsideTheServer) {
    ASSERT_TRUE(server.start()) << server.error_log();
    std::string head_file = server.file("head.txt");
    std::string body = curl("-D " + head_file + " -b 'other=1; sessid=abc123' -H 'X-One: 1' " +
                            "-H 'X-Two: 2' -H @" + server.file("latin1.hdr") + " '" +
                            server.url("/jvm/hello?x=1&y=2") + "'");
    std::string head = pyxtest::read_file(head_file);
    EXPECT_EQ(0u, head.find("HTTP/1.1 201 Made\r\n")) << head;
    EXPECT_TRUE(has(head, "\r\nSet-Cookie: a=1; Path=/\r\n")) << head;
    EXPECT_TRUE(has(head, "\r\nSet-Cookie: b=2; Path=/\r\n")) << head;
    EXPECT_EQ("GET x=1&y=2 abc123 1 2 3", header(head, "X-Seen")) << head;
    EXPECT_TRUE(body == kHello) << body.size() << " bytes";

    std::string echoed =
        curl("--data-binary @" + server.file("post.bin") +
             " -H 'Content-Type: application/octet-stream' " + server.url("/jvm/echo"));
    EXPECT_TRUE(echoed == pyxtest::read_file(server.file("post.bin"))) << echoed.size() << " bytes";
    EXPECT_EQ("404", curl("-o /dev/null -w '%{http_code}' " + server.url("/jvm/nothing")));

    EXPECT_EQ(0, server.stop()) << server.error_log();
}

TEST_F(RoadTest, SixteenClientsAtOnceAndSigtermStopsTheServer) {
    ASSERT_TRUE(server.start()) << server.error_log();
    constexpr int kClients = 16;
    std::vector<std::string> bodies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            bodies[static_cast<size_t>(i)] =
                i % 2 ? curl(server.url("/jvm/hello"))
                      : curl("--data-binary @" + server.file("post.bin") + " " +
                             server.url("/jvm/echo"));
        });
    for (auto& c : clients) c.join();
    std::string post = pyxtest::read_file(server.file("post.bin"));
    for (int i = 0; i < kClients; ++i)
        EXPECT_TRUE(bodies[static_cast<size_t>(i)] == (i % 2 ? kHello : post))
            << i << ": " << bodies[static_cast<size_t>(i)].size() << " bytes";
    EXPECT_EQ(0, server.stop(15)) << server.error_log();
    EXPECT_TRUE(has(server.error_log(), "caught SIGTERM, shutting down")) << server.error_log();
    // One JVM served every thread; the module never destroys its router, so
    // the JVM ends with the process.
    std::string trace;
    pyxtest::run("cat " + server.file("eng/logs") + "/trace.log.*", &trace);
    EXPECT_EQ(1, count_of(trace, "Created Java VM.\n")) << trace;
    EXPECT_FALSE(has(trace, "Could not attach thread to jvm")) << trace;
}

}  // namespace
