// The engine's handshakes against itself and against openssl and GnuTLS,
// through pyxtlspeer: every suite, 1 MiB each way, agreed version, suite and
// session id, resumption, client certificates.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <thread>

#include "testsupport.h"
#include "tlspeers.h"

using tlspeers::Background;
using tlspeers::field;
using tlspeers::peer;

namespace {

class TLSInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki = new tlspeers::PKI; }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }
    static std::string file(const std::string& name) { return pki->file(name); }
    // An engine server on a database, its options and port.
    struct Server {
        Background process;
        int port;
        Server(const std::string& options, const std::string& output)
            : process(peer() + " server -k " + file("server.kdb") + " -p pw " + options, output),
              port(process.port()) {}
    };
    std::string out(const std::string& name) {
        return file(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    "." + name);
    }
    static tlspeers::PKI* pki;
};
tlspeers::PKI* TLSInterop::pki = nullptr;

TEST_F(TLSInterop, EngineWithEngineEverySuite) {
    for (const char* version : {"", "-t -3"}) {
        for (const char* code : {"01", "02", "03", "04", "05", "06", "09", "0A", "62", "64"}) {
            std::string name = std::string(code) + (*version ? " TLS" : " SSL3");
            std::string options = std::string("-s ") + code + " " + version;
            Server server(options + " -b 1048576", out("server"));
            ASSERT_GT(server.port, 0) << name;
            std::string client;
            pyxtest::run(peer() + " client -k " + file("client.kdb") + " -p pw " + options +
                             " -c 127.0.0.1:" + std::to_string(server.port) + " -b 1048576",
                         &client);
            EXPECT_EQ(server.process.wait(), 0) << name << server.process.output();
            std::string s = server.process.output();
            EXPECT_EQ(field(client, "HANDSHAKE"), "0") << name << client;
            EXPECT_EQ(field(client, "ECHO"), "OK 1048576") << name << client;
            EXPECT_EQ(field(s, "ECHOED"), "1048576") << name;
            const char* protocol = *version ? "TLSV1" : "SSLV3";
            EXPECT_EQ(field(client, "PROTOCOL"), protocol) << name;
            EXPECT_EQ(field(s, "PROTOCOL"), protocol) << name;
            EXPECT_EQ(field(client, "CIPHER"), code) << name;
            EXPECT_EQ(field(s, "CIPHER"), code) << name;
            EXPECT_EQ(field(client, "SESSION"), field(s, "SESSION")) << name;
            EXPECT_EQ(field(s, "SESSION").size(), 44u) << name;  // 32 bytes
            EXPECT_EQ(field(client, "ELEMENT 610"), "localhost") << name;
        }
    }
}

TEST_F(TLSInterop, EngineServerWithPeerClients) {
    struct Case {
        const char* peer;
        const char* code;
    } cases[] = {
        {"openssl", "01"}, {"openssl", "02"}, {"gnutls", "01"}, {"gnutls", "02"},
        {"gnutls", "04"},  {"gnutls", "05"},  {"gnutls", "0A"},
    };
    for (const Case& c : cases) {
        std::string name = std::string(c.peer) + " " + c.code;
        Server server(std::string("-t -s ") + c.code + " -b 1048576", out("server"));
        ASSERT_GT(server.port, 0) << name;
        std::string port = std::to_string(server.port);
        std::string peerOut = out("peer"), received = out("received");
        std::string command =
            std::string(c.peer) == "openssl"
                ? "openssl s_client -connect 127.0.0.1:" + port + " -tls1 -cipher '" +
                      tlspeers::opensslCipher(c.code) + "' -ign_eof -quiet < " + file("mib") +
                      " > " + received + " 2>" + peerOut
                : "gnutls-cli --insecure --priority " + tlspeers::gnutlsPriority(c.code) +
                      " -p " + port + " 127.0.0.1 < <(cat " + file("mib") + "; sleep 10) > " + peerOut +
                      " 2>&1; grep -aE '^[a-z]{1023}$' " + peerOut + " > " + received;
        // gnutls-cli stops at the end of its input: the input stays open
        // until the server has echoed everything and closed.
        pyxtest::run("timeout 60 bash -c \"" +
                     std::regex_replace(command, std::regex("\""), "\\\"") + "\"");
        EXPECT_EQ(server.process.wait(), 0) << name << server.process.output();
        std::string s = server.process.output();
        EXPECT_EQ(field(s, "HANDSHAKE"), "0") << name;
        EXPECT_EQ(field(s, "PROTOCOL"), "TLSV1") << name;
        EXPECT_EQ(field(s, "CIPHER"), c.code) << name;
        EXPECT_EQ(field(s, "ECHOED"), "1048576") << name;
        EXPECT_TRUE(pyxtest::read_file(received) == pyxtest::read_file(file("mib")))
            << name << ": the echo differs";
        if (std::string(c.peer) == "gnutls") {
            std::smatch m;
            std::string p = pyxtest::read_file(peerOut);
            ASSERT_TRUE(std::regex_search(p, m, std::regex("Session ID: ([0-9A-F:]+)"))) << name;
            EXPECT_EQ(tlspeers::plainHex(m[1]), field(s, "SESSIONHEX")) << name;
        }
    }
}

// No copy of a session's master secret (nor of either half, the PRF's
// secrets) stays in the server's memory once the session has expired and a
// second passed: the secret gnutls-cli logged is searched in a core of
// pyxtlspeer. A live session shows that the search finds it.
TEST_F(TLSInterop, NoMasterSecretLeftInACoreAfterExpiry) {
    struct Case {
        const char* name;
        const char* timeout;  // PYX_V3_SESSION_TIMEOUT
        int waitSeconds;      // after the session ended
        bool found;
    } cases[] = {
        {"live session", "86400", 0, true},
        {"expired session", "1", 3, false},
    };
    for (const Case& c : cases) {
        pyxtest::TempDir dir;
        // The core goes to the server's directory; the sanitizers' own
        // switches for core files are turned on as well.
        Background server("sh -c 'ulimit -c unlimited && cd " + dir.path() +
                              " && ASAN_OPTIONS=disable_coredump=0 TSAN_OPTIONS=disable_coredump=0" +
                              " PYX_V3_SESSION_TIMEOUT=" +
                              c.timeout + " exec " + peer() + " server -k " + file("server.kdb") +
                              " -p pw -t -s 05 -n 2'",
                          dir.file("server.out"));
        int port = server.port();
        ASSERT_GT(port, 0) << c.name << server.output();
        pyxtest::run("echo hello | SSLKEYLOGFILE=" + dir.file("keys") +
                     " timeout 30 gnutls-cli --insecure --priority " +
                     tlspeers::gnutlsPriority("05") + " -p " + std::to_string(port) +
                     " 127.0.0.1 >/dev/null 2>&1");
        for (int i = 0; i < 1000 && field(server.output(), "ECHOED").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(field(server.output(), "HANDSHAKE"), "0") << c.name << server.output();
        std::smatch m;
        std::string keys = pyxtest::read_file(dir.file("keys"));
        const std::regex logged("CLIENT_RANDOM [0-9a-fA-F]{64} ([0-9a-fA-F]{96})");
        ASSERT_TRUE(std::regex_search(keys, m, logged)) << c.name << keys;
        std::string master;
        for (std::size_t i = 0; i < 96; i += 2)
            master.push_back(static_cast<char>(std::stoi(m[1].str().substr(i, 2), nullptr, 16)));
        std::this_thread::sleep_for(std::chrono::seconds(c.waitSeconds));
        kill(server.pid(), SIGABRT);
        server.wait();
        std::string core = pyxtest::read_file(dir.file("core"));
        ASSERT_GT(core.size(), 0u) << c.name << ": no core file";
        const struct {
            const char* what;
            std::string bytes;
        } needles[] = {{"master secret", master},
                       {"its first half", master.substr(0, 24)},
                       {"its second half", master.substr(24)}};
        for (const auto& n : needles) {
            const bool found = core.find(n.bytes) != std::string::npos;
            // A live session is in the cache whole; its halves may be anywhere.
            if (c.found && n.bytes.size() != 48)
                continue;
            EXPECT_EQ(found, c.found) << c.name << ": " << n.what;
        }
    }
}

TEST_F(TLSInterop, OpensslSessionIdAndResumption) {
    for (const char* code : {"01", "02"}) {
        Server server(std::string("-t -n 4 -s ") + code, out("server"));
        ASSERT_GT(server.port, 0);
        std::string port = std::to_string(server.port);
        std::string sess = out("sess");
        std::string base = "echo | openssl s_client -connect 127.0.0.1:" + port +
                           " -tls1 -cipher '" + tlspeers::opensslCipher(code) + "' ";
        std::string first, second, third;
        pyxtest::run(base + "-sess_out " + sess + " 2>&1", &first);
        pyxtest::run(base + "-sess_in " + sess + " 2>&1", &second);
        // A second resumption of the same session works as well.
        pyxtest::run(base + "-sess_in " + sess + " 2>&1", &third);
        pyxtest::run(base + "-no_ticket 2>&1 > /dev/null");
        EXPECT_EQ(server.process.wait(), 0);
        std::string s = server.process.output();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(first, m, std::regex("Session-ID: ([0-9A-F]+)"))) << first;
        std::string id = m[1];
        EXPECT_NE(second.find("Reused, "), std::string::npos) << second;
        ASSERT_TRUE(std::regex_search(second, m, std::regex("Session-ID: ([0-9A-F]+)")));
        EXPECT_EQ(m[1], id);
        // Server lines: the first connection new, the next two resumed, the last new.
        std::regex line("SESSIONHEX ([0-9A-F]+)\nNEW ([0-9]+)");
        std::vector<std::pair<std::string, std::string>> seen;
        for (auto it = std::sregex_iterator(s.begin(), s.end(), line); it != std::sregex_iterator(); ++it)
            seen.emplace_back((*it)[1], (*it)[2]);
        ASSERT_EQ(seen.size(), 4u) << s;
        EXPECT_EQ(seen[0], std::make_pair(id, std::string("516")));
        EXPECT_EQ(seen[1], std::make_pair(id, std::string("517")));
        EXPECT_EQ(seen[2], std::make_pair(id, std::string("517")));
        EXPECT_NE(seen[3].first, id);
        EXPECT_EQ(seen[3].second, "516");
    }
}

TEST_F(TLSInterop, GnutlsResumption) {
    Server server("-t -n 2 -s 0A", out("server"));
    ASSERT_GT(server.port, 0);
    std::string peerOut;
    pyxtest::run("echo | timeout 30 gnutls-cli --insecure -r --priority " +
                     tlspeers::gnutlsPriority("0A") + " -p " + std::to_string(server.port) +
                     " 127.0.0.1 2>&1",
                 &peerOut);
    EXPECT_EQ(server.process.wait(), 0);
    std::string s = server.process.output();
    EXPECT_NE(peerOut.find("This is a resumed session"), std::string::npos) << peerOut;
    EXPECT_NE(s.find("NEW 516"), std::string::npos);
    EXPECT_NE(s.find("NEW 517"), std::string::npos) << s;
}

TEST_F(TLSInterop, ExpiredCacheIsNotResumed) {
    setenv("PYX_V3_SESSION_TIMEOUT", "1", 1);
    Server server("-t -n 2 -s 02", out("server"));
    unsetenv("PYX_V3_SESSION_TIMEOUT");
    ASSERT_GT(server.port, 0);
    std::string port = std::to_string(server.port);
    std::string sess = out("sess");
    std::string base = "echo | openssl s_client -connect 127.0.0.1:" + port +
                       " -tls1 -cipher 'NULL-SHA:@SECLEVEL=0' ";
    std::string second;
    pyxtest::run(base + "-sess_out " + sess + " >/dev/null 2>&1");
    sleep(2);
    pyxtest::run(base + "-sess_in " + sess + " 2>&1", &second);
    EXPECT_EQ(server.process.wait(), 0);
    std::string s = server.process.output();
    EXPECT_EQ(s.find("NEW 517"), std::string::npos) << s;
    EXPECT_NE(second.find("New, "), std::string::npos) << second;
}

TEST_F(TLSInterop, EngineClientWithPeerServers) {
    for (const char* code : {"01", "02", "04", "05", "0A"}) {
        Background gnutls("gnutls-serv -p 0 --echo --priority " + tlspeers::gnutlsPriority(code) +
                              " --x509certfile " + file("server.pem") + " --x509keyfile " +
                              file("server.key"),
                          out("gnutls"));
        int port = gnutls.port();
        ASSERT_GT(port, 0);
        std::string client;
        pyxtest::run("timeout 60 " + peer() + " client -t -k " + file("client.kdb") + " -p pw -s " +
                         code + " -c 127.0.0.1:" + std::to_string(port) + " -b 1048576",
                     &client);
        gnutls.stop();
        EXPECT_EQ(field(client, "HANDSHAKE"), "0") << code << client;
        EXPECT_EQ(field(client, "PROTOCOL"), "TLSV1") << code;
        EXPECT_EQ(field(client, "CIPHER"), code) << code;
        EXPECT_EQ(field(client, "ECHO"), "OK 1048576") << code << client;
        std::smatch m;
        std::string g = gnutls.output();
        ASSERT_TRUE(std::regex_search(g, m, std::regex("Session ID: ([0-9A-F:]+)"))) << g;
        EXPECT_EQ(tlspeers::plainHex(m[1]), field(client, "SESSIONHEX")) << code;
    }
    for (const char* code : {"01", "02"}) {
        // s_server ends at the end of its input: it stays open.
        Background openssl("sh -c \"sleep 60 | openssl s_server -accept 0 -tls1 -cipher '" +
                               tlspeers::opensslCipher(code) + "' -cert " + file("server.pem") +
                               " -key " + file("server.key") + " -naccept 1\"",
                           out("openssl"));
        int port = openssl.port();
        ASSERT_GT(port, 0);
        std::string client;
        pyxtest::run("timeout 60 " + peer() + " client -t -k " + file("client.kdb") + " -p pw -s " +
                         code + " -c 127.0.0.1:" + std::to_string(port) + " -b 1048576 -x",
                     &client);
        EXPECT_EQ(field(client, "HANDSHAKE"), "0") << code << client;
        EXPECT_EQ(field(client, "CIPHER"), code);
        EXPECT_EQ(field(client, "SENT"), "1048576");
        for (int i = 0; i < 500 && openssl.output().find("CONNECTION CLOSED") == std::string::npos; ++i)
            usleep(10000);
        EXPECT_NE(openssl.output().find(tlspeers::pattern(1 << 20)), std::string::npos)
            << code << ": openssl did not receive the data";
    }
}

TEST_F(TLSInterop, ClientCertificates) {
    struct Case {
        const char* name;
        const char* client;  // %P is the port
        const char* handshake;
        const char* commonName;  // of the 700 elements; empty: none
    } cases[] = {
        {"openssl with certificate",
         "openssl s_client -connect 127.0.0.1:%P -tls1 -cipher 'NULL-SHA:@SECLEVEL=0' "
         "-cert %D/client.pem -key %D/client.key",
         "0", "Client One"},
        {"openssl without certificate",
         "openssl s_client -connect 127.0.0.1:%P -tls1 -cipher 'NULL-SHA:@SECLEVEL=0'", "0", ""},
        {"openssl untrusted issuer",
         "openssl s_client -connect 127.0.0.1:%P -tls1 -cipher 'NULL-SHA:@SECLEVEL=0' "
         "-cert %D/stranger.pem -key %D/stranger.key",
         "414", ""},
        {"openssl expired",
         "openssl s_client -connect 127.0.0.1:%P -tls1 -cipher 'NULL-SHA:@SECLEVEL=0' "
         "-cert %D/expired.pem -key %D/expired.key",
         "401", ""},
        {"gnutls with certificate",
         "gnutls-cli --insecure --priority NONE:+VERS-TLS1.0:+RSA:+3DES-CBC:+SHA1:+COMP-NULL:"
         "+SIGN-ALL --x509certfile %D/client.pem --x509keyfile %D/client.key -p %P 127.0.0.1",
         "0", "Client One"},
        {"engine SSL 3.0 with certificate",
         "%B/pyxtlspeer client -k %D/client.kdb -p pw -s 02 -c 127.0.0.1:%P -b 10", "0",
         "Client One"},
        {"engine TLS with certificate",
         "%B/pyxtlspeer client -t -k %D/client.kdb -p pw -s 0A -c 127.0.0.1:%P -b 10", "0",
         "Client One"},
        {"engine SSL 3.0 untrusted",
         "%B/pyxtlspeer client -k %D/stranger.kdb -p pw -s 02 -c 127.0.0.1:%P -b 10", "414", ""},
    };
    for (const Case& c : cases) {
        Server server("-t -a -s 0A02 -n 1", out("server"));
        ASSERT_GT(server.port, 0);
        std::string command = c.client;
        command = std::regex_replace(command, std::regex("%P"), std::to_string(server.port));
        command = std::regex_replace(command, std::regex("%D"), pki->path());
        command = std::regex_replace(command, std::regex("%B"), tlspeers::binDir());
        std::string peerOut;
        pyxtest::run("echo hello | timeout 30 " + command + " 2>&1", &peerOut);
        server.process.wait();
        std::string s = server.process.output();
        EXPECT_EQ(field(s, "HANDSHAKE"), c.handshake) << c.name << "\n" << s << peerOut;
        EXPECT_EQ(field(s, "ELEMENT 610"), c.commonName) << c.name;
        if (std::string(c.handshake) == "0" && !*c.commonName) {
            EXPECT_EQ(field(s, "ELEMENTS"), "0") << c.name;
        }
        if (std::string(c.name) == "openssl with certificate") {
            EXPECT_NE(peerOut.find("Acceptable client certificate CA names\nCN = Test Root, O = Pyx Test"),
                      std::string::npos)
                << peerOut;
        }
    }
}

// A resumed session keeps the client certificate of its full handshake.
TEST_F(TLSInterop, ClientCertificateElementsAfterResumption) {
    Server server("-t -a -s 02 -n 2", out("server"));
    ASSERT_GT(server.port, 0);
    std::string sess = out("sess");
    std::string base = "echo | timeout 30 openssl s_client -connect 127.0.0.1:" +
                       std::to_string(server.port) +
                       " -tls1 -cipher 'NULL-SHA:@SECLEVEL=0' -cert " + file("client.pem") +
                       " -key " + file("client.key") + " ";
    std::string first, second;
    pyxtest::run(base + "-sess_out " + sess + " 2>&1", &first);
    pyxtest::run(base + "-sess_in " + sess + " 2>&1", &second);
    EXPECT_EQ(server.process.wait(), 0);
    EXPECT_NE(second.find("Reused, "), std::string::npos) << second;
    std::string s = server.process.output();
    std::regex line("NEW ([0-9]+)\n(?:[^\n]*\n)*?ELEMENT 610 ([^\n]*)");
    std::vector<std::pair<std::string, std::string>> seen;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), line); it != std::sregex_iterator(); ++it)
        seen.emplace_back((*it)[1], (*it)[2]);
    ASSERT_EQ(seen.size(), 2u) << s;
    EXPECT_EQ(seen[0], std::make_pair(std::string("516"), std::string("Client One")));
    EXPECT_EQ(seen[1], std::make_pair(std::string("517"), std::string("Client One")));
}

TEST_F(TLSInterop, EngineClientPresentsAndChecks) {
    Background gnutls("gnutls-serv -p 0 --echo --require-client-cert --x509cafile " + file("ca.pem") +
                          " --priority " + tlspeers::gnutlsPriority("0A") + " --x509certfile " +
                          file("server.pem") + " --x509keyfile " + file("server.key"),
                      out("gnutls"));
    int port = gnutls.port();
    ASSERT_GT(port, 0);
    std::string client;
    pyxtest::run("timeout 30 " + peer() + " client -t -k " + file("client.kdb") + " -p pw -s 0A -c 127.0.0.1:" +
                     std::to_string(port) + " -b 2048",
                 &client);
    gnutls.stop();
    EXPECT_EQ(field(client, "HANDSHAKE"), "0") << client;
    EXPECT_EQ(field(client, "ECHO"), "OK 2048") << client;
    EXPECT_NE(gnutls.output().find("Client One"), std::string::npos) << gnutls.output();

    // A server certificate whose issuer the client does not trust.
    Server server("-t -s 0A", out("server"));
    pyxtest::run("timeout 30 " + peer() + " client -t -k " + file("other.kdb") + " -p pw -s 0A -c 127.0.0.1:" +
                     std::to_string(server.port),
                 &client);
    server.process.wait();
    EXPECT_EQ(field(client, "HANDSHAKE"), "415") << client;
    EXPECT_EQ(field(server.process.output(), "HANDSHAKE"), "420");
}

TEST_F(TLSInterop, RenegotiationFromPeersIsRefused) {
    struct Case {
        const char* name;
        const char* code;
        const char* client;  // %P is the port
        const char* expected;  // in the peer's output
    } cases[] = {
        {"openssl R line", "02",
         // R alone on stdin: a slow handshake must not let s_client read it with other data.
         "(echo R; sleep 3) | openssl s_client -connect 127.0.0.1:%P "
         "-tls1 -cipher 'NULL-SHA:@SECLEVEL=0'",
         "no renegotiation"},
        {"gnutls-cli -e", "0A",
         "(echo hello; sleep 1) | gnutls-cli --insecure -e --priority "
         "NONE:+VERS-TLS1.0:+RSA:+3DES-CBC:+SHA1:+COMP-NULL:+SIGN-ALL -p %P 127.0.0.1",
         "warning alert"},
    };
    for (const Case& c : cases) {
        Server server(std::string("-t -s ") + c.code, out("server"));
        ASSERT_GT(server.port, 0);
        std::string command =
            std::regex_replace(c.client, std::regex("%P"), std::to_string(server.port));
        std::string peerOut;
        pyxtest::run("timeout 30 sh -c \"" + command + "\" 2>&1", &peerOut);
        // The engine stays up and ends normally, not by a signal.
        int rc = server.process.wait();
        EXPECT_TRUE(rc == 0 || rc == 1) << c.name << " exit " << rc;
        EXPECT_EQ(field(server.process.output(), "HANDSHAKE"), "0") << c.name;
        EXPECT_NE(peerOut.find(c.expected), std::string::npos) << c.name << "\n" << peerOut;
    }
}

}  // namespace
