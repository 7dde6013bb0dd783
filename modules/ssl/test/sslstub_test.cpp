// The module in the apache program over the scripted stand-in engine: the
// binding, the start-up, the handshake's calls and the two message tables.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platregistry.h"
#include "ssltestutil.h"

using httpcoretest::Server;
using ssltest::Engine;
using ssltest::Install;

namespace {

const char kSslIp[] = "127.0.0.2";

void append_conf(Server& s, const std::string& more) {
    pyxtest::write_file(s.conf_path(), pyxtest::read_file(s.conf_path()) + more + "\n");
}

// A plain main server and the SSL virtual host ssl.test on 127.0.0.2, the
// key file server-wide.
void ssl_conf(Server& s, const Install& in, const std::string& main_extra = "",
              const std::string& vhost_extra = "") {
    s.put("keys.kdb", "not read by the stand-in");
    s.put("htdocs/a.txt", "hello\n");
    append_conf(s, in.load() + "Keyfile " + s.file("keys.kdb") + "\n" + main_extra +
                       "Listen 127.0.0.2:0\n<VirtualHost 127.0.0.2>\nServerName ssl.test\n"
                       "SSLEnable\n" +
                       vhost_extra + "</VirtualHost>\n");
}

struct StubTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

bool served(const std::string& reply) {
    return reply.find("200 OK") != std::string::npos &&
           reply.find("\r\n\r\nhello\n") != std::string::npos;
}

TEST_F(StubTest, BindingByCase) {
    struct Case {
        const char* name;
        Engine engine;
        const char* log;     // expected in the error log
        bool engine_called;  // the SSL port's connection went through the engine
    } cases[] = {
        {"no engine", Engine::kNone,
         "[error] mod_orvo_ssl: Failure attempting to load PYX library.", false},
        {"engine without pyx_strerror", Engine::kStubWithoutStrerror,
         "[error] mod_orvo_ssl: PYX function address undefined.", false},
        {"engine", Engine::kStub,
         "[info] mod_orvo_ssl: Support provided for Version 3 Cipher: "
         "SSL_RSA_WITH_RC4_128_SHA(305)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install in(c.engine);
        Server s;
        ssl_conf(s, in);
        ASSERT_TRUE(s.start()) << s.error_log();
        int port = ssltest::port_of(s.error_log(), kSslIp);
        ASSERT_NE(0, port) << s.error_log();
        EXPECT_TRUE(served(ssltest::http_get(port, kSslIp, "/a.txt")));
        EXPECT_NE(std::string::npos, s.error_log().find(c.log)) << s.error_log();
        EXPECT_EQ(c.engine_called, in.calls().find("pyx_secure_soc_init") != std::string::npos)
            << in.calls();
        if (c.engine == Engine::kStub) {
            std::string log = s.error_log();
            for (const char* line : {"mod_orvo_ssl: Support provided for Version 2 Cipher: "
                                     "SSL_DES_192_EDE3_CBC_WITH_MD5(27)",
                                     "mod_orvo_ssl: Support provided for Version 3 Cipher: (362)",
                                     "mod_orvo_ssl: Support provided for Version 3 Cipher: "
                                     "SSL_RSA_WITH_3DES_EDE_CBC_SHA(30A)"})
                EXPECT_NE(std::string::npos, log.find(line)) << line;
            // The supplier went to the instance that is bound: its first call names it.
            std::string calls = in.calls();
            EXPECT_EQ(0u, calls.find("vrel_get_cipher_info 2 supplier")) << calls;
        }
    }
}

TEST_F(StubTest, LibPathJoinsPathOnce) {
    const std::string lib = sandbox.root() + "/pyx lib";
    struct Case {
        const char* name;
        const char* lib_path;  // null: no value
        std::string path;      // apache's PATH
        std::string expected;
    } cases[] = {
        {"added with a colon", lib.c_str(), "/usr/bin:/bin", "/usr/bin:/bin:" + lib},
        {"already there", lib.c_str(), "/usr/bin:" + lib + "/x:/bin",
         "/usr/bin:" + lib + "/x:/bin"},
        {"no value", nullptr, "/usr/bin:/bin", "/usr/bin:/bin"},
    };
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxplat::reg::Key key = nullptr;
        ASSERT_EQ(0, pyxplat::reg::create_key(pyxplat::reg::local_machine(),
                                              "SOFTWARE\\ORVO\\PYX4\\CurrentVersion", &key));
        if (c.lib_path)
            pyxplat::reg::set_value(key, "LibPath", pyxplat::reg::kTypeString, c.lib_path,
                                    static_cast<std::uint32_t>(std::strlen(c.lib_path) + 1));
        else
            pyxplat::reg::delete_value(key, "LibPath");
        pyxplat::reg::close_key(key);
        Install in(Engine::kStub);
        Server s;
        ssl_conf(s, in);
        setenv("PATH", c.path.c_str(), 1);
        bool started = s.start();
        setenv("PATH", saved.c_str(), 1);
        ASSERT_TRUE(started) << s.error_log();
        std::string calls = in.calls();
        EXPECT_NE(std::string::npos,
                  calls.find("vrel_get_cipher_info 2 supplier PATH=" + c.expected + "\n"))
            << calls;
    }
}

// The calls on the first socket handle, the descriptor shown as FD.
std::vector<std::string> socket_calls(const std::string& calls,
                                      const std::string& handle = "1000") {
    std::vector<std::string> out;
    std::istringstream in(calls);
    std::string line;
    const std::string fd = "pyx_attribute_set_numeric_value " + handle + " 300 ";
    while (std::getline(in, line)) {
        if (line.find(" " + handle) == std::string::npos)
            continue;
        if (line.compare(0, fd.size(), fd) == 0)
            line = fd + "FD";
        out.push_back(line);
    }
    return out;
}

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST_F(StubTest, HandshakeCallsByCase) {
    struct Case {
        const char* name;
        std::string vhost;   // directives of the SSL host
        std::string script;  // of the stand-in
        int served;          // 1 the file came, 0 dropped, -1 either (the access rules decide)
        std::string calls;   // on socket handle 1000
        std::string log;     // expected in the error log, or empty
    } cases[] = {
        {"engine's lists", "", "", true,
         "pyx_secure_soc_open 1\n"
         "pyx_attribute_set_numeric_value 1000 300 FD\n"
         "pyx_attribute_set_enum 1000 402 508\n"
         "pyx_secure_soc_init 1000\n"
         "pyx_attribute_get_cert_info 1000 701\n"
         "pyx_attribute_get_buffer 1000 208\n"
         "pyx_attribute_get_buffer 1000 207\n"
         "pyx_attribute_get_buffer 1000 207\n"  // the request's own read of the cipher
         "pyx_secure_soc_close 1000\n",
         ""},
        {"v3 only: empty v2 list", "SSLCipherSpec 32\n", "", true,
         "pyx_secure_soc_open 1\n"
         "pyx_attribute_set_numeric_value 1000 300 FD\n"
         "pyx_attribute_set_enum 1000 402 508\n"
         "pyx_attribute_set_buffer 1000 206 \"02\" 0\n"
         "pyx_attribute_set_buffer 1000 205 null 0\n"
         "pyx_secure_soc_init 1000\n"
         "pyx_attribute_get_cert_info 1000 701\n"
         "pyx_attribute_get_buffer 1000 208\n"
         "pyx_attribute_get_buffer 1000 207\n"
         "pyx_attribute_get_buffer 1000 207\n"  // the request's own read of the cipher
         "pyx_secure_soc_close 1000\n",
         "[info] mod_orvo_ssl: Using Version 3 Cipher: SSL_RSA_WITH_NULL_SHA(32)"},
        {"v2 only: empty v3 list; client certificates asked",
         "SSLCipherSpec 27\nSSLCipherSpec 26\nSSLClientAuth optional\n", "", true,
         "pyx_secure_soc_open 1\n"
         "pyx_attribute_set_numeric_value 1000 300 FD\n"
         "pyx_attribute_set_enum 1000 402 509\n"
         "pyx_attribute_set_buffer 1000 205 \"76\" 0\n"
         "pyx_attribute_set_buffer 1000 206 null 0\n"
         "pyx_secure_soc_init 1000\n"
         "pyx_attribute_get_cert_info 1000 701\n"
         "pyx_attribute_get_cert_info 1000 700\n"
         "pyx_attribute_get_buffer 1000 208\n"
         "pyx_attribute_get_buffer 1000 207\n"
         "pyx_attribute_get_buffer 1000 207\n"  // the request's own read of the cipher
         "pyx_secure_soc_close 1000\n",
         ""},
        {"both lists", "SSLCipherSpec 27\nSSLCipherSpec 3A\nSSLClientAuth 2\n", "", -1,
         "pyx_secure_soc_open 1\n"
         "pyx_attribute_set_numeric_value 1000 300 FD\n"
         "pyx_attribute_set_enum 1000 402 509\n"
         "pyx_attribute_set_buffer 1000 205 \"7\" 0\n"
         "pyx_attribute_set_buffer 1000 206 \"0A\" 0\n"
         "pyx_secure_soc_init 1000\n"
         "pyx_attribute_get_cert_info 1000 701\n"
         "pyx_attribute_get_cert_info 1000 700\n"
         "pyx_attribute_get_buffer 1000 208\n"
         "pyx_attribute_get_buffer 1000 207\n"
         "pyx_attribute_get_buffer 1000 207\n"  // the request's own read of the cipher
         "pyx_secure_soc_close 1000\n",
         "[warn] mod_orvo_ssl: Client did not supply a certificate."},
        {"a failing item still makes the others", "SSLCipherSpec 32\n",
         "pyx_attribute_set_numeric_value:300 705\n", false,
         "pyx_secure_soc_open 1\n"
         "pyx_attribute_set_numeric_value 1000 300 FD\n"
         "pyx_attribute_set_enum 1000 402 508\n"
         "pyx_attribute_set_buffer 1000 206 \"02\" 0\n"
         "pyx_secure_soc_close 1000\n",
         "[error] mod_orvo_ssl: SSL Handshake Failed, The attribute has an invalid numeric value: "
         "attrib_set_numeric_value(soc_handle, PYX_FD, "},
        {"the empty list failing ends at once", "SSLCipherSpec 32\n",
         "pyx_attribute_set_buffer:205 702\n", false,
         "pyx_secure_soc_open 1\n"
         "pyx_attribute_set_numeric_value 1000 300 FD\n"
         "pyx_attribute_set_enum 1000 402 508\n"
         "pyx_attribute_set_buffer 1000 206 \"02\" 0\n"
         "pyx_attribute_set_buffer 1000 205 null 0\n"
         "pyx_secure_soc_close 1000\n",
         "[error] mod_orvo_ssl: SSL Handshake Failed, Internal error - The attribute has a "
         "negative length in: attrib_set_buffer(soc_handle, PYX_V2_CIPHER_SPECS, NULL, 0)"},
        {"handshake failure", "", "pyx_secure_soc_init 410\n", false,
         "pyx_secure_soc_open 1\n"
         "pyx_attribute_set_numeric_value 1000 300 FD\n"
         "pyx_attribute_set_enum 1000 402 508\n"
         "pyx_secure_soc_init 1000\n"
         "pyx_secure_soc_close 1000\n",
         "[info] mod_orvo_ssl: SSL Handshake Failed, An incorrectly formatted SSL message was "
         "received."},
        {"peer certificate failure drops", "SSLClientAuth 1\n",
         "pyx_attribute_get_cert_info:700 5\n", false,
         "pyx_secure_soc_open 1\n"
         "pyx_attribute_set_numeric_value 1000 300 FD\n"
         "pyx_attribute_set_enum 1000 402 509\n"
         "pyx_secure_soc_init 1000\n"
         "pyx_attribute_get_cert_info 1000 701\n"
         "pyx_attribute_get_cert_info 1000 700\n"
         "pyx_secure_soc_close 1000\n",
         "[error] mod_orvo_ssl: SSL Handshake Failed, PYX handle is in an invalid state for "
         "operation."},
        {"own certificate failure is logged only", "SSLServerCert my label\n",
         "pyx_attribute_get_cert_info:701 7\ntext208 TLSV1\n", true,
         "pyx_secure_soc_open 1\n"
         "pyx_attribute_set_numeric_value 1000 300 FD\n"
         "pyx_attribute_set_enum 1000 402 508\n"
         "pyx_secure_soc_init 1000\n"
         "pyx_attribute_get_cert_info 1000 701\n"
         "pyx_attribute_get_buffer 1000 208\n"
         "pyx_attribute_get_buffer 1000 207\n"
         "pyx_attribute_get_buffer 1000 207\n"  // the request's own read of the cipher
         "pyx_secure_soc_close 1000\n",
         "[error] mod_orvo_ssl: SSL Handshake Failed, Certificate is not available.\n"},
        {"open failure", "", "pyx_secure_soc_open 4\n", false, "pyx_secure_soc_open 1\n",
         "[crit] mod_orvo_ssl: SSL Handshake Failed, Internal memory allocation failure."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install in(Engine::kStub);
        in.script(c.script);
        Server s;
        ssl_conf(s, in, "", c.vhost);
        ASSERT_TRUE(s.start()) << s.error_log();
        int port = ssltest::port_of(s.error_log(), kSslIp);
        bool got = served(ssltest::http_get(port, kSslIp, "/a.txt"));
        if (c.served >= 0) {
            EXPECT_EQ(c.served == 1, got) << s.error_log();
        }
        // The core closes the handle after the reply; wait for it.
        for (int i = 0; i < 500 && in.calls().find("pyx_secure_soc_close") == std::string::npos &&
                        c.calls.find("close") != std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string calls = in.calls();
        std::vector<std::string> lines = socket_calls(calls);
        // The open names the environment, not the socket.
        lines.insert(lines.begin(), "pyx_secure_soc_open 1");
        EXPECT_EQ(c.calls, join(lines)) << calls;
        if (!c.log.empty()) {
            EXPECT_NE(std::string::npos, s.error_log().find(c.log)) << s.error_log();
        }
        if (std::string(c.name) == "own certificate failure is logged only") {
            EXPECT_NE(std::string::npos,
                      s.error_log().find(
                          "[error] mod_orvo_ssl: Failure obtaining Cert data for label my label"))
                << s.error_log();
        }
    }
}

}  // namespace
