// Scenarios of the module in the apache program: start-up failures, the
// once-per-server step under concurrent clients, tracing, configuration
// errors, and the real engine's start-up over a key database.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ssltestutil.h"

using httpcoretest::Server;
using ssltest::Engine;
using ssltest::Install;

namespace {

void append_conf(Server& s, const std::string& more) {
    pyxtest::write_file(s.conf_path(), pyxtest::read_file(s.conf_path()) + more + "\n");
}

bool served(const std::string& reply) {
    return reply.find("200 OK") != std::string::npos &&
           reply.find("\r\n\r\nhello\n") != std::string::npos;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct ServerTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

TEST_F(ServerTest, UninitialisedServersDropTheirConnections) {
    struct Case {
        const char* name;
        std::string main;   // directives of the main server; KEYS is the key file
        std::string vhost;  // of the SSL host on 127.0.0.2
        const char* log;
    } cases[] = {
        {"no key file", "", "",
         "[crit] mod_orvo_ssl: PYX could not initialize, no keyfile specified."},
        {"own key file under a main server without one", "", "Keyfile KEYS\n",
         "[crit] mod_orvo_ssl: PYX could not initialize, no keyfile specified."},
        {"missing key file", "Keyfile /nonexistent/dir/keys.kdb\n", "",
         "[error] mod_orvo_ssl: Keyfile does not exist: \\nonexistent\\dir\\keys.kdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install in(Engine::kStub);
        Server s;
        s.put("keys.kdb", "x");
        s.put("htdocs/a.txt", "hello\n");
        auto keys = [&](std::string text) {
            size_t at = text.find("KEYS");
            if (at != std::string::npos)
                text.replace(at, 4, s.file("keys.kdb"));
            return text;
        };
        append_conf(s, in.load() + keys(c.main) +
                           "Listen 127.0.0.2:0\n<VirtualHost 127.0.0.2>\nServerName ssl.test\n"
                           "SSLEnable\n" +
                           keys(c.vhost) + "</VirtualHost>\n");
        ASSERT_TRUE(s.start()) << s.error_log();
        EXPECT_TRUE(has(s.error_log(), c.log)) << s.error_log();
        int port = ssltest::port_of(s.error_log(), "127.0.0.2");
        EXPECT_EQ("", ssltest::http_get(port, "127.0.0.2", "/a.txt"));
        EXPECT_TRUE(ssltest::log_has(
            s, "[warn] mod_orvo_ssl: SSL Connection attempted when SSL did not initialize."))
            << s.error_log();
        int rc = 0;
        httpcoretest::curl("http://127.0.0.2:" + std::to_string(port) + "/a.txt", &rc);
        EXPECT_EQ(52, rc);  // curl: empty reply from server
        EXPECT_TRUE(served(ssltest::http_get(s.port(), "127.0.0.1", "/a.txt")));
        EXPECT_FALSE(has(in.calls(), "pyx_secure_soc_open")) << in.calls();
    }
}

TEST_F(ServerTest, ServerVariablesOncePerServerUnderConcurrentClients) {
    Install in(Engine::kStub);
    // Handshakes that overlap: each waits before it completes.
    in.script("init_delay_ms 200\nelem701 610 Server\n");
    Server s("", 24);
    s.put("keys.kdb", "x");
    s.put("htdocs/a.txt", "hello\n");
    append_conf(s, in.load() + "Keyfile " + s.file("keys.kdb") +
                       "\nListen 127.0.0.2:0\nListen 127.0.0.3:0\n"
                       "<VirtualHost 127.0.0.2>\nServerName two.test\nSSLEnable\n</VirtualHost>\n"
                       "<VirtualHost 127.0.0.3>\nServerName three.test\nSSLEnable\n"
                       "</VirtualHost>\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    int two = ssltest::port_of(s.error_log(), "127.0.0.2");
    int three = ssltest::port_of(s.error_log(), "127.0.0.3");
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            bool odd = i % 2;
            if (served(ssltest::http_get(odd ? three : two, odd ? "127.0.0.3" : "127.0.0.2",
                                         "/a.txt")))
                ++ok;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(16, ok.load());
    std::string calls = in.calls();
    EXPECT_EQ(16u, ssltest::count(calls, "pyx_secure_soc_init "));
    EXPECT_EQ(2u, ssltest::count(calls, " 701\n")) << calls;
}

TEST_F(ServerTest, TraceLines) {
    Install in(Engine::kStub);
    Server s;
    s.put("keys.kdb", "x");
    s.put("htdocs/a.txt", "hello\n");
    append_conf(s, in.load() + "LogLevel debug\nSSLTrace\nKeyfile " + s.file("keys.kdb") +
                       "\nListen 127.0.0.2:0\n<VirtualHost 127.0.0.2>\nServerName ssl.test\n"
                       "SSLEnable\n</VirtualHost>\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    int port = ssltest::port_of(s.error_log(), "127.0.0.2");
    EXPECT_TRUE(served(ssltest::http_get(port, "127.0.0.2", "/a.txt")));
    in.script("pyx_secure_soc_read 9\n");
    EXPECT_EQ("", ssltest::http_get(port, "127.0.0.2", "/a.txt"));
    in.script("pyx_secure_soc_write 4\n");
    EXPECT_EQ("", ssltest::http_get(port, "127.0.0.2", "/a.txt"));
    in.script("pyx_secure_soc_read 502\n");
    EXPECT_EQ("", ssltest::http_get(port, "127.0.0.2", "/a.txt"));
    const std::string p = std::to_string(port);
    for (const std::string& line : std::vector<std::string>{
             "[debug] SSL initialization for server: localhost, port: ",
             "[debug] SSL initialization for server: ssl.test, port: ",
             "[debug] Validating ciphers for server: ssl.test, port: ",
             " -> ssl.test " + p + ", SSL handle 1000\n",
             "[debug] mod_orvo_ssl: Read complete, RC [",
             "], SSL Connection [1000]\n",
             "[debug] mod_orvo_ssl: Write complete, RC [",
             "[error] mod_orvo_ssl: Read failed, cryptography error.\n",
             "[debug] mod_orvo_ssl: Read complete, RC [-1], SSL Connection [1001]\n",
             "[error] mod_orvo_ssl: write failed, insufficient storage.\n",
             "[debug] mod_orvo_ssl: Write complete, RC [-1], SSL Connection [1002]\n",
             "[debug] mod_orvo_ssl: Read complete, RC [-1], SSL Connection [1003]\n",
         })
        EXPECT_TRUE(ssltest::log_has(s, line)) << line << "\n" << s.error_log();
    EXPECT_TRUE(has(s.error_log(), "[debug] SSL handshake complete: 127.0.0.")) << s.error_log();
    // Would-block has no message of its own.
    EXPECT_FALSE(has(s.error_log(), "RC [502]")) << s.error_log();
}

TEST_F(ServerTest, ConfigurationErrorsStopTheStart) {
    struct Case {
        const char* name;
        const char* directives;
        int exit;
        const char* output;
    } cases[] = {
        {"bad SSLVersion", "<Directory htdocs>\nSSLVersion TLSV1\n</Directory>\n", 1,
         "Invalid value for SSLVersion directive, Valid values: ALL|SSLV2|SSLV3\n"},
        {"empty SSLServerCert", "SSLServerCert\n", 1, "No value specified for SSLServerCert\n"},
        {"short SSLClientAuthGroup", "SSLClientAuthGroup admins\n", 1,
         "Syntax: SSLClientAuthGroup <group name> <logic string>\n"},
        {"other problems only logged",
         "SSLCipherSpec 3a\nSSLV2Timeout abc\nSSLClientAuth yes\nSSLCipherSpec nonsense\n", 0,
         "Syntax OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install in(Engine::kNone);
        Server s;
        append_conf(s, in.load() + c.directives);
        std::string out;
        int rc = pyxtest::run("timeout 30 " + httpcoretest::apache_binary() + " -t -d " + s.root() +
                                  " -f " + s.conf_path() + " 2>&1",
                              &out);
        EXPECT_EQ(c.exit, rc != 0 ? 1 : 0) << out;
        EXPECT_TRUE(has(out, c.output)) << out;
    }
}

// The real engine over a key database kdbmake wrote.
struct RealEngineTest : ServerTest {
    void SetUp() override {
        std::string d = keys.path();
        auto sh = [&](const std::string& c) {
            ASSERT_EQ(0, pyxtest::run("cd " + d + " && (" + c + ") >/dev/null 2>&1")) << c;
        };
        sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout srv.key -out srv.pem -days 30 "
           "-subj '/CN=localhost/O=ORVO Test'");
        std::string kdbmake = pyxtest::bin_dir() + "/kdbmake";
        sh(kdbmake + " keys.kdb pw1234 server:srv.pem:srv.key:d");
        sh(kdbmake + " --stash keys.sth pw1234");
        sh("cp keys.kdb wrong.kdb && " + kdbmake + " --stash wrong.sth nope");
    }
    pyxtest::TempDir keys;
};

TEST_F(RealEngineTest, StartUpOverAKeyDatabase) {
    struct Case {
        const char* name;
        const char* keyfile;
        std::vector<const char*> lines;
        bool initialised;
    } cases[] = {
        {"stash file",
         "keys.kdb",
         {"[info] mod_orvo_ssl: Support provided for Version 3 Cipher: "
          "SSL_RSA_WITH_RC4_128_SHA(305)",
          "[info] mod_orvo_ssl: Support provided for Version 2 Cipher: "
          "SSL_DES_192_EDE3_CBC_WITH_MD5(27)",
          "[info] mod_orvo_ssl: Support provided for Version 3 Cipher: (362)",
          "[info] mod_orvo_ssl: Using Version 3 Cipher: SSL_RSA_WITH_NULL_SHA(32)"},
         true},
        {"wrong stash file",
         "wrong.kdb",
         {"[crit] mod_orvo_ssl: PYX could not initialize, Invalid password for keyfile."},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install in(Engine::kReal);
        Server s;
        s.put("htdocs/a.txt", "hello\n");
        append_conf(s, in.load() + "Keyfile " + keys.file(c.keyfile) +
                           "\nListen 127.0.0.2:0\n<VirtualHost 127.0.0.2>\nServerName ssl.test\n"
                           "SSLEnable\nSSLCipherSpec 32\n</VirtualHost>\n");
        ASSERT_TRUE(s.start()) << s.error_log();
        std::string log = s.error_log();
        for (const char* line : c.lines) EXPECT_TRUE(has(log, line)) << line << "\n" << log;
        int port = ssltest::port_of(log, "127.0.0.2");
        if (!c.initialised) {
            EXPECT_EQ("", ssltest::http_get(port, "127.0.0.2", "/a.txt"));
            EXPECT_TRUE(ssltest::log_has(
                s, "[warn] mod_orvo_ssl: SSL Connection attempted when SSL did not initialize."))
                << s.error_log();
        }
        EXPECT_TRUE(served(ssltest::http_get(s.port(), "127.0.0.1", "/a.txt")));
    }
}

}  // namespace
