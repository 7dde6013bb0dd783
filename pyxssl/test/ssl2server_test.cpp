// The engine as SSL 2.0 server: pyxtlspeer on port 0 against the Python
// SSL 2.0 client of the tests, and the settings that decide the protocol.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pyxtlsapi.h"
#include "testsupport.h"
#include "tlstestutil.h"

namespace {

using Lines = std::map<std::string, std::string>;

// key=value lines of the client.
Lines parseClient(const std::string& text) {
    Lines out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// pyxtlspeer's lines, one block per connection from its HANDSHAKE line on.
std::vector<Lines> parseServer(const std::string& text) {
    std::vector<Lines> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto sp = line.find(' ');
        std::string key = line.substr(0, sp);
        std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "HANDSHAKE")
            out.emplace_back();
        if (!out.empty() && !out.back().count(key))
            out.back()[key] = value;
    }
    return out;
}

// pyxtlspeer serving a number of connections with the given variables.
class PeerServer {
public:
    PeerServer(const std::string& kdb, const std::string& variables, int connections,
               const std::string& options = "") {
        std::string cmd = "env " + variables + " " + pyxtest::bin_dir() + "/pyxtlspeer server -k " +
                          kdb + " -p pw1234 -n " + std::to_string(connections) + " " + options +
                          " 2>&1";
        m_pipe = popen(cmd.c_str(), "r");
        char line[256];
        while (m_pipe && std::fgets(line, sizeof line, m_pipe)) {
            m_output += line;
            if (std::sscanf(line, "PORT %d", &m_port) == 1)
                break;
        }
    }
    ~PeerServer() { finish(); }
    int port() const { return m_port; }
    // Waits for the server to end; its blocks, one per connection.
    std::vector<Lines> finish() {
        if (m_pipe) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, m_pipe)) > 0)
                m_output.append(buffer, n);
            pclose(m_pipe);
            m_pipe = nullptr;
            // Under the sanitizers the server's own reports end up here.
            EXPECT_EQ(m_output.find("Sanitizer"), std::string::npos) << m_output;
            EXPECT_EQ(m_output.find("runtime error:"), std::string::npos) << m_output;
        }
        return parseServer(m_output);
    }
    const std::string& output() const { return m_output; }

private:
    FILE* m_pipe = nullptr;
    int m_port = 0;
    std::string m_output;
};

class SSL2Server : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new pyxtest::TempDir;
        std::string d = dir->path();
        auto sh = [&](const std::string& c) {
            ASSERT_EQ(pyxtest::run("cd " + d + " && (" + c + ") >/dev/null 2>&1"), 0) << c;
        };
        sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout server.key -out server.pem "
           "-days 30 -subj '/CN=SSL2 Server'");
        sh("openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -days 30 "
           "-subj '/CN=SSL2 Root'");
        sh("openssl req -newkey rsa:1024 -nodes -keyout client.key -out client.csr "
           "-subj '/CN=SSL2 Client/O=Tests' && openssl x509 -req -sha1 -in client.csr -CA ca.pem "
           "-CAkey ca.key -CAcreateserial -days 30 -out client.pem");
        sh("openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout stranger-ca.key "
           "-out stranger-ca.pem -days 30 -subj '/CN=Stranger Root' && "
           "openssl req -newkey rsa:1024 -nodes -keyout stranger.key -out stranger.csr "
           "-subj '/CN=Stranger' && openssl x509 -req -sha1 -in stranger.csr -CA stranger-ca.pem "
           "-CAkey stranger-ca.key -CAcreateserial -days 30 -out stranger.pem");
        sh(pyxtest::bin_dir() +
           "/kdbmake keys.kdb pw1234 server:server.pem:server.key:d "
           "root:ca.pem::t");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { clearTLSVariables(); }
    static std::string path(const char* name) { return dir->file(name); }
    static std::string kdb() { return path("keys.kdb"); }

    struct Client {
        int status;
        Lines lines;
        std::string output;
    };
    static Client client(int port, const std::string& arguments) {
        Client c;
        c.status = pyxtest::run("/usr/bin/python3 " + pyxtest::source_dir() +
                                    "/test/ssl2client.py --port " + std::to_string(port) + " " +
                                    arguments + " 2>&1",
                                &c.output);
        c.lines = parseClient(c.output);
        return c;
    }
    static std::string resumeArguments(const Lines& first) {
        return " --session-id " + first.at("session-id") + " --kind " + first.at("kind") +
               " --master-key " + first.at("master-key") + " --key-arg '" + first.at("key-arg") +
               "'";
    }

    static pyxtest::TempDir* dir;
};
pyxtest::TempDir* SSL2Server::dir = nullptr;

TEST_F(SSL2Server, EveryKindHandshakesEchoesAndResumes) {
    for (int kind : {1, 2, 3, 4, 6, 7}) {
        const std::string k = std::to_string(kind);
        SCOPED_TRACE("kind " + k);
        PeerServer server(kdb(), "PYX_V2_CIPHER_SPECS=713642", 2);
        ASSERT_NE(server.port(), 0) << server.output();
        Client first = client(server.port(), "--kinds " + k + " --data 65536");
        EXPECT_EQ(first.status, 0) << first.output;
        EXPECT_EQ(first.lines["verify"], "ok") << first.output;
        EXPECT_EQ(first.lines["echo"], "ok") << first.output;
        Client again =
            client(server.port(), "--kinds " + k + " --data 1000" + resumeArguments(first.lines));
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(again.lines["hit"], "1");
        EXPECT_EQ(again.lines["verify"], "ok");
        std::vector<Lines> s = server.finish();
        ASSERT_EQ(s.size(), 2u) << server.output();
        EXPECT_EQ(s[0]["HANDSHAKE"], "0");
        EXPECT_EQ(s[0]["PROTOCOL"], "SSLV2");
        EXPECT_EQ(s[0]["CIPHER"], k);
        EXPECT_EQ(s[0]["SESSION"], first.lines["session-id-base64"]);
        EXPECT_EQ(s[0]["NEW"], "516");
        EXPECT_EQ(s[0]["ECHOED"], "65536");
        EXPECT_EQ(s[1]["HANDSHAKE"], "0");
        EXPECT_EQ(s[1]["SESSION"], first.lines["session-id-base64"]);
        EXPECT_EQ(s[1]["NEW"], "517");
        EXPECT_EQ(s[1]["ECHOED"], "1000");
    }
}

// Data of whole blocks padded with a whole block more: the MAC covers the
// padding, so the count may be the block size.
TEST_F(SSL2Server, FullBlockOfPaddingIsTaken) {
    for (int kind : {3, 4, 6}) {
        const std::string k = std::to_string(kind);
        SCOPED_TRACE("kind " + k);
        PeerServer server(kdb(), "PYX_V2_CIPHER_SPECS=" + k, 1);
        ASSERT_NE(server.port(), 0) << server.output();
        // 16 bytes of MAC and 16 of data: whole blocks.
        Client c = client(server.port(), "--kinds " + k + " --data 16 --full-block-padding");
        EXPECT_EQ(c.status, 0) << c.output;
        EXPECT_EQ(c.lines["echo"], "ok") << c.output;
        std::vector<Lines> s = server.finish();
        ASSERT_EQ(s.size(), 1u) << server.output();
        EXPECT_EQ(s[0]["HANDSHAKE"], "0");
        EXPECT_EQ(s[0]["ECHOED"], "16");
    }
}

TEST_F(SSL2Server, ExpiredSessionIsNotResumed) {
    PeerServer server(kdb(), "PYX_V2_CIPHER_SPECS=7 PYX_V2_SESSION_TIMEOUT=1", 2);
    Client first = client(server.port(), "--kinds 7");
    ASSERT_EQ(first.status, 0) << first.output;
    sleep(2);
    Client again = client(server.port(), "--kinds 7" + resumeArguments(first.lines));
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(again.lines["hit"], "0");
    std::vector<Lines> s = server.finish();
    ASSERT_EQ(s.size(), 2u) << server.output();
    EXPECT_EQ(s[1]["NEW"], "516");
    EXPECT_NE(s[1]["SESSION"], s[0]["SESSION"]);
}

TEST_F(SSL2Server, ServerOffersItsListInItsOrder) {
    PeerServer server(kdb(), "PYX_V2_CIPHER_SPECS=3721", 1);
    Client c = client(server.port(), "--kinds 1234 --data 10");
    EXPECT_EQ(c.lines["server-kinds"], "321") << c.output;
    std::vector<Lines> s = server.finish();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["CIPHER"], "3");
}

TEST_F(SSL2Server, ClientCertificates) {
    struct Case {
        const char* name;
        std::string arguments;
        const char* handshake;
        const char* elements;
    } cases[] = {
        {"trusted issuer", "--cert " + path("client.pem") + " --key " + path("client.key"), "0",
         nullptr},
        {"no certificate", "", "0", "0"},
        {"untrusted issuer", "--cert " + path("stranger.pem") + " --key " + path("stranger.key"),
         "414", nullptr},
        {"signed with another key",
         "--cert " + path("client.pem") + " --key " + path("stranger.key"), "413", nullptr},
        {"certificate type 2",
         "--cert-type 2 --cert " + path("client.pem") + " --key " + path("client.key"), "405",
         nullptr},
    };
    for (const Case& c : cases) {
        PeerServer server(kdb(), "PYX_V2_CIPHER_SPECS=7", 1, "-a");
        Client cl = client(server.port(), "--kinds 7 --data 10 " + c.arguments);
        EXPECT_EQ(cl.status == 0, std::string(c.handshake) == "0") << c.name << cl.output;
        std::vector<Lines> s = server.finish();
        ASSERT_EQ(s.size(), 1u) << c.name << server.output();
        EXPECT_EQ(s[0]["HANDSHAKE"], c.handshake) << c.name << server.output();
        // The ERROR message before the close: BAD-CERTIFICATE, UNSUPPORTED-CERTIFICATE-TYPE.
        const std::map<std::string, std::string> errors = {
            {"413", "4"}, {"414", "4"}, {"405", "6"}};
        auto error = errors.find(c.handshake);
        if (error != errors.end()) {
            EXPECT_EQ(cl.lines["error"], error->second) << c.name << cl.output;
        }
        if (c.elements) {
            EXPECT_EQ(s[0]["ELEMENTS"], c.elements) << c.name;
        } else if (std::string(c.handshake) == "0") {
            EXPECT_NE(s[0]["ELEMENTS"], "0") << c.name;
            EXPECT_NE(server.output().find("ELEMENT 610 SSL2 Client"), std::string::npos)
                << server.output();
        }
    }
}

TEST_F(SSL2Server, ClientMisbehaviour) {
    const std::string v2Only = "PYX_V2_CIPHER_SPECS=7 PYX_V3_CIPHER_SPECS=";
    const std::string withV3 = "PYX_V2_CIPHER_SPECS=7";
    struct Case {
        const char* name;
        std::string variables;
        const char* arguments;
        const char* handshake;
        const char* error;  // the ERROR message the client got, if any
    } cases[] = {
        {"kind not offered", withV3, "--kinds 27 --pick 2", "410", "1"},
        {"clear bytes with kind 7", withV3, "--clear-bytes 11", "410", "1"},
        {"key argument of 7 bytes", withV3, "--key-arg-length 7", "410", "1"},
        {"broken padding type", withV3, "--rsa-block type", "411", nullptr},
        {"no separator", withV3, "--rsa-block no-separator", "411", nullptr},
        {"zero in the padding", withV3, "--rsa-block zero-padding", "411", nullptr},
        {"secret one byte short", withV3, "--rsa-block short", "411", nullptr},
        {"secret one byte long", withV3, "--rsa-block long", "411", nullptr},
        {"rollback padding, SSL 3.0 allowed", withV3, "--rsa-block rollback", "411", nullptr},
        {"rollback padding, SSL 2.0 only", v2Only, "--rsa-block rollback", "0", nullptr},
        {"flipped MAC byte", withV3, "--flip-mac", "411", nullptr},
        {"padding count 8", withV3, "--padding-count 8", "411", nullptr},
        {"challenge of 15", withV3, "--challenge-length 15", "410", nullptr},
        {"challenge of 33", withV3, "--challenge-length 33", "410", nullptr},
        {"no kind in common", withV3, "--kinds 12", "402", "1"},
    };
    for (const Case& c : cases) {
        PeerServer server(kdb(), c.variables, 1);
        Client cl = client(server.port(), std::string("--kinds 7 ") + c.arguments + " --data 10");
        std::vector<Lines> s = server.finish();
        ASSERT_EQ(s.size(), 1u) << c.name << server.output();
        EXPECT_EQ(s[0]["HANDSHAKE"], c.handshake) << c.name << "\n" << cl.output;
        EXPECT_EQ(cl.status == 0, std::string(c.handshake) == "0") << c.name << cl.output;
        if (c.error) {
            EXPECT_EQ(cl.lines["error"], c.error) << c.name << cl.output;
        }
    }
}

TEST_F(SSL2Server, Lists) {
    struct Case {
        const char* name;
        std::string variables;
        const char* handshake;
    } cases[] = {
        {"IDEA in the list", "PYX_V2_CIPHER_SPECS=5", "421"},
        {"unknown kind", "PYX_V2_CIPHER_SPECS=78", "421"},
        {"empty list: SSL 2.0 off", "PYX_V2_CIPHER_SPECS=", "402"},
        {"SSL 2.0 switched off", "PYX_V2_CIPHER_SPECS=7 PYX_CIPHER_V2=511", "402"},
        {"built-in list", "", "0"},
    };
    for (const Case& c : cases) {
        PeerServer server(kdb(), c.variables, 1);
        Client cl = client(server.port(), "--kinds 4");
        std::vector<Lines> s = server.finish();
        ASSERT_EQ(s.size(), 1u) << c.name << server.output();
        EXPECT_EQ(s[0]["HANDSHAKE"], c.handshake) << c.name << "\n" << cl.output;
    }
}

}  // namespace

namespace {

// Java's SSLv2Hello: an SSL 2.0-format hello that opens SSL 3.0 or TLS 1.0.
class SSL2CompatibleHello : public SSL2Server {
protected:
    static void SetUpTestSuite() {
        SSL2Server::SetUpTestSuite();
        ASSERT_EQ(pyxtest::run("javac -d " + dir->path() + " " + pyxtest::source_dir() +
                               "/test/data/SSLv2HelloClient.java >/dev/null 2>&1"),
                  0);
    }
    static Client java(int port, const std::string& protocol, const std::string& suite) {
        Client c;
        c.status =
            pyxtest::run("java -cp " + dir->path() + " SSLv2HelloClient " + std::to_string(port) +
                             " " + protocol + " " + suite + " 100000 2>&1",
                         &c.output);
        c.lines = parseClient(c.output);
        return c;
    }
};

TEST_F(SSL2CompatibleHello, JavaReachesSSL3AndTLS1) {
    struct Case {
        const char* suite;
        const char* code;
    } suites[] = {
        {"SSL_RSA_WITH_RC4_128_MD5", "04"},
        {"SSL_RSA_WITH_RC4_128_SHA", "05"},
        {"SSL_RSA_WITH_3DES_EDE_CBC_SHA", "0A"},
    };
    for (const Case& c : suites) {
        for (bool tls : {false, true}) {
            SCOPED_TRACE(std::string(c.suite) + (tls ? " TLSv1" : " SSLv3"));
            PeerServer server(kdb(), "", 1, std::string("-s ") + c.code + (tls ? " -t" : ""));
            Client j = java(server.port(), tls ? "TLSv1" : "SSLv3", c.suite);
            std::vector<Lines> s = server.finish();
            ASSERT_EQ(s.size(), 1u) << server.output();
            EXPECT_EQ(s[0]["HANDSHAKE"], "0") << j.output;
            EXPECT_EQ(j.status, 0) << j.output;
            EXPECT_EQ(j.lines["protocol"], tls ? "TLSv1" : "SSLv3");
            EXPECT_EQ(s[0]["PROTOCOL"], tls ? "TLSV1" : "SSLV3");
            EXPECT_EQ(s[0]["CIPHER"], c.code);
            EXPECT_EQ(j.lines["suite"], c.suite);
            EXPECT_EQ(j.lines["session"], s[0]["SESSIONHEX"]);
            EXPECT_EQ(j.lines["echo"], "ok") << j.output;
        }
    }
}

TEST_F(SSL2CompatibleHello, EmptyV3ListRefusesJava) {
    PeerServer server(kdb(), "PYX_V3_CIPHER_SPECS=", 1);
    Client j = java(server.port(), "TLSv1", "SSL_RSA_WITH_3DES_EDE_CBC_SHA");
    EXPECT_NE(j.status, 0) << j.output;
    std::vector<Lines> s = server.finish();
    ASSERT_EQ(s.size(), 1u) << server.output();
    EXPECT_EQ(s[0]["HANDSHAKE"], "402");
}

}  // namespace

namespace {

TEST_F(SSL2Server, ResumedSessionKeepsTheClientCertificate) {
    PeerServer server(kdb(), "PYX_V2_CIPHER_SPECS=7", 2, "-a");
    Client first = client(server.port(), "--kinds 7 --data 10 --cert " + path("client.pem") +
                                             " --key " + path("client.key"));
    ASSERT_EQ(first.status, 0) << first.output;
    Client again = client(server.port(), "--kinds 7 --data 10" + resumeArguments(first.lines));
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(again.lines["hit"], "1");
    std::vector<Lines> s = server.finish();
    ASSERT_EQ(s.size(), 2u) << server.output();
    EXPECT_EQ(s[1]["NEW"], "517");
    EXPECT_EQ(s[1]["ELEMENTS"], s[0]["ELEMENTS"]);
    EXPECT_NE(s[1]["ELEMENTS"], "0");
}

}  // namespace

namespace {

// The test client's TLS 1.0 after an SSL 2.0-format hello: any challenge
// length must give the same client random on both sides, or Finished fails.
TEST_F(SSL2Server, CompatibleHelloOpensTLS1) {
    struct Case {
        const char* name;
        const char* variables;
        const char* options;
        int challenge;
        const char* handshake;
        const char* protocol;
    } cases[] = {
        {"challenge of 16", "", "-t -s 04", 16, "0", "TLSV1"},
        {"challenge of 20", "", "-t -s 04", 20, "0", "TLSV1"},
        {"challenge of 32", "", "-t -s 04", 32, "0", "TLSV1"},
        // No v3 suite in common: the SSL 2.0 kind the hello offers as well.
        {"no v3 suite in common", "PYX_V2_CIPHER_SPECS=1", "-t -s 0A", 16, nullptr, nullptr},
        {"no v3 suite, no SSL 2.0", "PYX_V2_CIPHER_SPECS=", "-t -s 0A", 16, "402", nullptr},
    };
    for (const Case& c : cases) {
        PeerServer server(kdb(), c.variables, 1, c.options);
        Client cl = client(server.port(),
                           "--tls1 --data 5000 --challenge-length " + std::to_string(c.challenge));
        std::vector<Lines> s = server.finish();
        ASSERT_EQ(s.size(), 1u) << c.name << server.output();
        if (c.handshake) {
            EXPECT_EQ(s[0]["HANDSHAKE"], c.handshake) << c.name << "\n" << cl.output;
        }
        if (c.protocol) {
            EXPECT_EQ(cl.status, 0) << c.name << cl.output;
            EXPECT_EQ(cl.lines["finished"], "ok") << c.name << cl.output;
            EXPECT_EQ(cl.lines["echo"], "ok") << c.name << cl.output;
            EXPECT_EQ(s[0]["PROTOCOL"], c.protocol) << c.name;
            EXPECT_EQ(s[0]["CIPHER"], "04") << c.name;
        } else if (!c.handshake) {
            EXPECT_EQ(cl.lines["answer"], "ssl2") << c.name << cl.output;
        }
    }
}

}  // namespace

namespace {

// With VREL_USING_NON_BLOCKING_SOCKET a read that finds no whole record
// answers 502 at once, and the record still arrives whole afterwards.
TEST_F(SSL2Server, NonBlockingReadWouldBlock) {
    setenv("VREL_USING_NON_BLOCKING_SOCKET", "1", 1);
    pyx_env_handle env = 0;
    ASSERT_EQ(pyx_environment_open(&env), 0);
    unsetenv("VREL_USING_NON_BLOCKING_SOCKET");
    ASSERT_EQ(pyx_attribute_set_buffer(env, PYX_KEYRING_FILE, kdb().c_str(), 0), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(env, PYX_KEYRING_PW, "pw1234", 0), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(env, PYX_V2_CIPHER_SPECS, "7", 0), 0);
    ASSERT_EQ(pyx_attribute_set_enum(env, PYX_SESSION_TYPE, PYX_SESSION_TYPE_SERVER), 0);
    ASSERT_EQ(pyx_environment_init(env), 0);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    int handshake = -1, firstRead = -1, laterRead = -1;
    std::string got;
    std::thread server([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        pyx_soc_handle soc = 0;
        pyx_secure_soc_open(env, &soc);
        pyx_attribute_set_numeric_value(soc, PYX_FD, fd);
        handshake = pyx_secure_soc_init(soc);
        char buffer[64];
        int n = 0;
        if (handshake == 0)
            firstRead = pyx_secure_soc_read(soc, buffer, sizeof buffer, &n);
        for (int i = 0; i < 600 && handshake == 0; ++i) {
            laterRead = pyx_secure_soc_read(soc, buffer, sizeof buffer, &n);
            if (laterRead != PYX_WOULD_BLOCK)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        got.assign(buffer, laterRead == 0 ? n : 0);
        int written = 0;
        if (laterRead == 0)
            pyx_secure_soc_write(soc, buffer, n, &written);
        pyx_secure_soc_close(&soc);
        ::close(fd);
    });
    Client c = client(ntohs(a.sin_port), "--kinds 7 --data 20 --pause 1");
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    ::close(listener);
    pyx_environment_close(&env);
    EXPECT_EQ(handshake, 0) << c.output;
    EXPECT_EQ(firstRead, PYX_WOULD_BLOCK);
    EXPECT_EQ(laterRead, 0);
    EXPECT_EQ(got.size(), 20u);
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_EQ(c.lines["echo"], "ok") << c.output;
}

}  // namespace
