// The SSL 2.0 server handshake against the Python SSL 2.0 client of the
// tests, over loopback TCP on port 0.
#include "ssl2server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "pyxkrycompositealgorithmfactory.h"
#include "pyxtlsapi.h"
#include "sessioncache.h"
#include "testsupport.h"
#include "tlsapi.h"
#include "tlsenvironment.h"
#include "tlskeystore.h"
#include "tlstestutil.h"
#include "tlsvalidation.h"

namespace {

using ssl2::Bytes;

class FdTransport : public ssl2::Transport {
public:
    explicit FdTransport(int fd) : m_fd(fd) {}
    int readFully(std::uint8_t* p, std::size_t n) override {
        while (n > 0) {
            ssize_t got = ::read(m_fd, p, n);
            if (got == 0)
                return PYX_ERROR_SOCKET_CLOSED;
            if (got < 0)
                return PYX_ERROR_IO;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return 0;
    }
    int writeFully(const std::uint8_t* p, std::size_t n) override {
        while (n > 0) {
            ssize_t put = ::send(m_fd, p, n, MSG_NOSIGNAL);
            if (put <= 0)
                return PYX_ERROR_IO;
            p += put;
            n -= static_cast<std::size_t>(put);
        }
        return 0;
    }

private:
    int m_fd;
};

std::map<std::string, std::string> parseLines(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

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
        sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -days 30 "
           "-subj '/CN=SSL2 Root'");
        sh("openssl req -newkey rsa:1024 -nodes -keyout client.key -out client.csr "
           "-subj '/CN=SSL2 Client/O=Tests' && openssl x509 -req -in client.csr -CA ca.pem "
           "-CAkey ca.key -CAcreateserial -days 30 -out client.pem");
        sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout stranger.key -out stranger.pem "
           "-days 30 -subj '/CN=Stranger'");
        sh(pyxtest::bin_dir() + "/kdbmake keys.kdb pw1234 server:server.pem:server.key:d "
                                "root:ca.pem::t");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        clearTLSVariables();
        ASSERT_EQ(pyx_environment_open(&env), 0);
        ASSERT_EQ(pyx_attribute_set_buffer(env, PYX_KEYRING_FILE, path("keys.kdb").c_str(), 0),
                  0);
        ASSERT_EQ(pyx_attribute_set_buffer(env, 202, "pw1234", 0), 0);
        ASSERT_EQ(pyx_environment_init(env), 0);
        environment = std::static_pointer_cast<TLSEnvironment>(
            tlsapi::handles().find(env, TLSHandleObject::Kind::Environment));
        crypto = std::make_unique<ssl2::Crypto>(*environment->validation()->factory());
        const TLSKeyStore::Key& own = environment->keyStore()->ownKey();
        config.crypto = crypto.get();
        config.kinds = "713642";
        config.certificate.assign(own.certificate.getValue(),
                                  own.certificate.getValue() + own.certificate.getLength());
        config.modulusBytes = own.modulusBits / 8;
        config.rsaDecrypt =
            ssl2::rawRSADecrypt(own.privateKey.getValue(), own.privateKey.getLength());
        config.cache = environment->sessionCache(true);
    }
    void TearDown() override {
        environment.reset();
        pyx_environment_close(&env);
    }
    static std::string path(const char* name) { return dir->file(name); }

    struct Outcome {
        int server = -1;
        int client = -1;
        ssl2::ServerResult result;
        std::map<std::string, std::string> lines;
        std::string output;
    };

    // One connection: the client with the arguments, the server with the
    // config; the server echoes data until the client closes.
    Outcome connect(const std::string& arguments) {
        Outcome o;
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
        const int port = ntohs(a.sin_port);
        std::thread server([&] {
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            FdTransport t(fd);
            ssl2::RecordLayer records(t, *crypto);
            Bytes first;
            ssl2::ClientHello hello;
            o.server = records.read(first);
            if (o.server == 0)
                o.server = ssl2::parseClientHello(first, hello);
            if (o.server == 0)
                o.server = ssl2::serverHandshake(records, hello, config, o.result);
            if (o.server == 0) {
                Bytes data;
                while (records.read(data) == 0)
                    records.writeAll(data.data(), data.size());
            }
            ::close(fd);
        });
        o.client = pyxtest::run("/usr/bin/python3 " + pyxtest::source_dir() +
                                    "/test/ssl2client.py --port " + std::to_string(port) +
                                    " " + arguments + " 2>&1",
                                &o.output);
        // A client that never connected must not leave the server in accept.
        ::shutdown(listener, SHUT_RDWR);
        server.join();
        ::close(listener);
        o.lines = parseLines(o.output);
        return o;
    }

    static std::string base64(const Bytes& b) {
        static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < b.size(); i += 3) {
            unsigned v = b[i] << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) |
                         (i + 2 < b.size() ? b[i + 2] : 0);
            out += t[v >> 18];
            out += t[(v >> 12) & 63];
            out += i + 1 < b.size() ? t[(v >> 6) & 63] : '=';
            out += i + 2 < b.size() ? t[v & 63] : '=';
        }
        return out;
    }

    static pyxtest::TempDir* dir;
    pyx_env_handle env = 0;
    std::shared_ptr<TLSEnvironment> environment;
    std::unique_ptr<ssl2::Crypto> crypto;
    ssl2::ServerConfig config;
};
pyxtest::TempDir* SSL2Server::dir = nullptr;

TEST_F(SSL2Server, EveryKindHandshakesEchoesAndResumes) {
    for (int kind : {1, 2, 3, 4, 6, 7}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        Outcome o = connect("--kinds " + std::to_string(kind) + " --data 65536");
        ASSERT_EQ(o.server, 0) << o.output;
        ASSERT_EQ(o.client, 0) << o.output;
        EXPECT_EQ(o.lines["verify"], "ok");
        EXPECT_EQ(o.lines["echo"], "ok");
        EXPECT_EQ(o.result.kind, kind);
        EXPECT_FALSE(o.result.resumed);
        EXPECT_EQ(o.lines["session-id-base64"], base64(o.result.sessionId));

        Outcome again = connect("--kinds " + std::to_string(kind) + " --data 100 --session-id " +
                                o.lines["session-id"] + " --kind " + std::to_string(kind) +
                                " --master-key " + o.lines["master-key"] + " --key-arg '" +
                                o.lines["key-arg"] + "'");
        ASSERT_EQ(again.server, 0) << again.output;
        ASSERT_EQ(again.client, 0) << again.output;
        EXPECT_EQ(again.lines["hit"], "1");
        EXPECT_TRUE(again.result.resumed);
        EXPECT_EQ(again.result.sessionId, o.result.sessionId);
        EXPECT_EQ(again.lines["echo"], "ok");
    }
}

TEST_F(SSL2Server, ServerOffersItsListInItsOrder) {
    config.kinds = "3721";
    Outcome o = connect("--kinds 1234 --data 10");
    ASSERT_EQ(o.server, 0) << o.output;
    EXPECT_EQ(o.lines["server-kinds"], "321");
    EXPECT_EQ(o.result.kind, 3);
}

TEST_F(SSL2Server, ClientMisbehaviour) {
    struct Case {
        const char* name;
        const char* serverKinds;
        bool rollbackCheck;
        const char* arguments;
        int expected;
    } cases[] = {
        {"kind not offered", "7", false, "--kinds 27 --pick 2", 410},
        {"clear bytes with kind 7", "7", false, "--kinds 7 --clear-bytes 11", 410},
        {"key argument of 7 bytes", "7", false, "--kinds 7 --key-arg-length 7", 410},
        {"broken padding type", "7", true, "--kinds 7 --rsa-block type", 411},
        {"no separator", "7", true, "--kinds 7 --rsa-block no-separator", 411},
        {"zero in the padding", "7", true, "--kinds 7 --rsa-block zero-padding", 411},
        {"secret one byte short", "7", true, "--kinds 7 --rsa-block short", 411},
        {"secret one byte long", "7", true, "--kinds 7 --rsa-block long", 411},
        {"rollback padding, SSL 3.0 allowed", "7", true, "--kinds 7 --rsa-block rollback", 411},
        {"rollback padding, SSL 2.0 only", "7", false, "--kinds 7 --rsa-block rollback", 0},
        {"flipped MAC byte", "7", false, "--kinds 7 --flip-mac", 411},
        {"padding count 8", "7", false, "--kinds 7 --padding-count 8", 411},
        {"challenge of 15", "7", false, "--kinds 7 --challenge-length 15", 410},
        {"challenge of 33", "7", false, "--kinds 7 --challenge-length 33", 410},
        {"no kind in common", "7", false, "--kinds 12", 402},
    };
    for (const Case& c : cases) {
        config.kinds = c.serverKinds;
        config.rollbackCheck = c.rollbackCheck;
        Outcome o = connect(std::string(c.arguments) + " --data 10");
        EXPECT_EQ(o.server, c.expected) << c.name << "\n" << o.output;
        EXPECT_EQ(o.client == 0, c.expected == 0) << c.name << "\n" << o.output;
    }
}

}  // namespace
