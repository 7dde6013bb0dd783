// Engine client and engine server in one process over socket pairs: many
// handshakes at once on one environment, the non-blocking mode, and the
// codes of read, write and close; what the toolkit heap keeps of a
// connection's secrets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "heapwatch.h"
#include "pyxbuffer.h"
#include "pyxtlsapi.h"
#include "testsupport.h"
#include "tlsapi.h"
#include "tlsconnection.h"
#include "tlssocket.h"
#include "tlspeers.h"
#include "tlstestutil.h"

namespace {

class TLSConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki = new tlspeers::PKI;
        serverEnv = open("server.kdb", PYX_SESSION_TYPE_SERVER_CLIENT_AUTH, false);
        clientEnv = open("client.kdb", PYX_SESSION_TYPE_CLIENT, false);
        nonBlockingEnv = open("client.kdb", PYX_SESSION_TYPE_CLIENT, true);
    }
    static void TearDownTestSuite() {
        pyx_environment_close(&serverEnv);
        pyx_environment_close(&clientEnv);
        pyx_environment_close(&nonBlockingEnv);
        delete pki;
    }
    static pyx_env_handle open(const char* kdb, int type, bool nonBlocking, bool tls = true) {
        clearTLSVariables();
        if (tls)
            setenv("PYX_CIPHER_TLSV1", "514", 1);
        if (nonBlocking)
            setenv("VREL_USING_NON_BLOCKING_SOCKET", "1", 1);
        pyx_env_handle env = 0;
        pyx_environment_open(&env);
        clearTLSVariables();
        pyx_attribute_set_buffer(env, PYX_KEYRING_FILE, pki->file(kdb).c_str(), 0);
        pyx_attribute_set_buffer(env, PYX_KEYRING_PW, "pw", 0);
        pyx_attribute_set_buffer(env, PYX_V3_CIPHER_SPECS, "0A05066264", 0);
        pyx_attribute_set_enum(env, PYX_SESSION_TYPE, type);
        EXPECT_EQ(pyx_environment_init(env), 0);
        return env;
    }
    static pyx_soc_handle socket(pyx_env_handle env, int fd) {
        pyx_soc_handle soc = 0;
        EXPECT_EQ(pyx_secure_soc_open(env, &soc), 0);
        EXPECT_EQ(pyx_attribute_set_numeric_value(soc, PYX_FD, fd), 0);
        return soc;
    }
    static tlspeers::PKI* pki;
    static pyx_env_handle serverEnv, clientEnv, nonBlockingEnv;
};
tlspeers::PKI* TLSConnectionTest::pki = nullptr;
pyx_env_handle TLSConnectionTest::serverEnv = 0;
pyx_env_handle TLSConnectionTest::clientEnv = 0;
pyx_env_handle TLSConnectionTest::nonBlockingEnv = 0;

TEST_F(TLSConnectionTest, ThirtyTwoHandshakesAtOnce) {
    constexpr int kPairs = 32;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    std::vector<int> fds(2 * kPairs);
    for (int i = 0; i < kPairs; ++i)
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, &fds[2 * i]), 0);
    for (int i = 0; i < kPairs; ++i) {
        threads.emplace_back([&, i] {
            pyx_soc_handle soc = socket(serverEnv, fds[2 * i]);
            if (pyx_secure_soc_init(soc) == 0) {
                char buffer[64];
                int n = 0, w = 0, total = 0;
                // Echo until the client closes.
                while (pyx_secure_soc_read(soc, buffer, sizeof buffer, &n) == 0 &&
                       pyx_secure_soc_write(soc, buffer, n, &w) == 0)
                    total += w;
                if (total > 0)
                    ++good;
            }
            pyx_secure_soc_close(&soc);
        });
        threads.emplace_back([&, i] {
            pyx_soc_handle soc = socket(clientEnv, fds[2 * i + 1]);
            if (pyx_secure_soc_init(soc) == 0) {
                const std::string text = "connection " + std::to_string(i);
                char buffer[64];
                int n = 0, w = 0, got = 0;
                pyx_secure_soc_write(soc, text.data(), static_cast<int>(text.size()), &w);
                // The 1 and n-1 split of CBC data may come back in two reads.
                while (got < static_cast<int>(text.size()) &&
                       pyx_secure_soc_read(soc, buffer + got, sizeof buffer - got, &n) == 0)
                    got += n;
                if (std::string(buffer, got) == text)
                    ++good;
            }
            pyx_secure_soc_close(&soc);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int fd : fds)
        close(fd);
    EXPECT_EQ(good.load(), 2 * kPairs);
}

TEST_F(TLSConnectionTest, NonBlockingModeKeepsEveryByte) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fcntl(pair[1], F_SETFL, fcntl(pair[1], F_GETFL) | O_NONBLOCK);
    const std::string data = tlspeers::pattern(4 << 20);
    std::string received;
    std::atomic<bool> done{false};
    std::thread server([&] {
        pyx_soc_handle soc = socket(serverEnv, pair[0]);
        ASSERT_EQ(pyx_secure_soc_init(soc), 0);
        // Nothing read until the client has met a full socket.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<char> buffer(16384);
        while (received.size() < data.size()) {
            int n = 0;
            if (pyx_secure_soc_read(soc, buffer.data(), 16384, &n) != 0)
                break;
            received.append(buffer.data(), n);
        }
        done = true;
        pyx_secure_soc_close(&soc);
    });
    // The handshake runs whole even on a non-blocking descriptor.
    pyx_soc_handle soc = socket(nonBlockingEnv, pair[1]);
    ASSERT_EQ(pyx_secure_soc_init(soc), 0);
    char byte;
    int n = -1;
    EXPECT_EQ(pyx_secure_soc_read(soc, &byte, 1, &n), PYX_WOULD_BLOCK);
    EXPECT_EQ(n, 0);
    std::size_t sent = 0;
    int blocked = 0;
    while (sent < data.size()) {
        int w = 0;
        int chunk = static_cast<int>(std::min<std::size_t>(65536, data.size() - sent));
        int rc = pyx_secure_soc_write(soc, data.data() + sent, chunk, &w);
        if (rc == PYX_WOULD_BLOCK) {
            EXPECT_EQ(w, 0);
            ++blocked;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ASSERT_EQ(rc, 0);
        sent += static_cast<std::size_t>(w);
    }
    // The tail of the last record goes with the next call, a read too.
    for (int i = 0; i < 10000 && !done; ++i) {
        int r = 0;
        EXPECT_EQ(pyx_secure_soc_read(soc, &byte, 1, &r), PYX_WOULD_BLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.join();
    EXPECT_GT(blocked, 0);
    EXPECT_TRUE(received == data) << received.size() << " of " << data.size();
    pyx_secure_soc_close(&soc);
    close(pair[0]);
    close(pair[1]);
}

TEST_F(TLSConnectionTest, ReadWriteAndCloseCodes) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int serverRead = -1, afterClose = -1;
    std::thread server([&] {
        pyx_soc_handle soc = socket(serverEnv, pair[0]);
        ASSERT_EQ(pyx_secure_soc_init(soc), 0);
        char buffer[16];
        int n = 0;
        serverRead = pyx_secure_soc_read(soc, buffer, sizeof buffer, &n);
        // close_notify from the client: 406 and an out length of 0.
        afterClose = pyx_secure_soc_read(soc, buffer, sizeof buffer, &n);
        EXPECT_EQ(n, 0);
        pyx_secure_soc_close(&soc);
    });
    pyx_soc_handle soc = socket(clientEnv, pair[1]);
    ASSERT_EQ(pyx_secure_soc_init(soc), 0);
    char buffer[4];
    int n = 7;
    EXPECT_EQ(pyx_secure_soc_read(soc, buffer, 0, &n), PYX_INVALID_BUFFER_SIZE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pyx_secure_soc_write(soc, "x", -1, &n), PYX_INVALID_BUFFER_SIZE);
    EXPECT_EQ(pyx_secure_soc_write(soc, "x", 1, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(pyx_secure_soc_init(soc), PYX_INVALID_STATE);
    EXPECT_EQ(pyx_secure_soc_close(&soc), 0);
    EXPECT_EQ(soc, 0u);
    server.join();
    EXPECT_EQ(serverRead, 0);
    EXPECT_EQ(afterClose, PYX_ERROR_IO);
    // The descriptor stays open for its owner.
    EXPECT_EQ(fcntl(pair[1], F_GETFD), 0);
    close(pair[0]);
    close(pair[1]);
}

// The elements of a socket after its handshake: its own certificate as its
// environment has it, the partner's as the partner's environment has its own.
std::vector<std::string> elementsOf(std::uint32_t handle, int id) {
    pyx_cert_info_element* elements = nullptr;
    int count = -1;
    std::vector<std::string> out;
    if (pyx_attribute_get_cert_info(handle, id, &elements, &count) != 0)
        return {"error"};
    for (int i = 0; i < count; ++i)
        out.push_back(std::to_string(elements[i].id) + "=" +
                      std::string(elements[i].value, elements[i].length));
    return out;
}

TEST_F(TLSConnectionTest, SocketElementsAfterTheHandshake) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::vector<std::string> serverOwn, serverPartner;
    std::thread server([&] {
        pyx_soc_handle soc = socket(serverEnv, pair[0]);
        EXPECT_EQ(elementsOf(soc, PYX_PARTNER_CERT_INFO), std::vector<std::string>{"error"});
        ASSERT_EQ(pyx_secure_soc_init(soc), 0);
        serverOwn = elementsOf(soc, PYX_LOCAL_CERT_INFO);
        serverPartner = elementsOf(soc, PYX_PARTNER_CERT_INFO);
        pyx_secure_soc_close(&soc);
    });
    pyx_soc_handle soc = socket(clientEnv, pair[1]);
    ASSERT_EQ(pyx_secure_soc_init(soc), 0);
    std::vector<std::string> clientOwn = elementsOf(soc, PYX_LOCAL_CERT_INFO);
    std::vector<std::string> clientPartner = elementsOf(soc, PYX_PARTNER_CERT_INFO);
    pyx_secure_soc_close(&soc);
    server.join();
    close(pair[0]);
    close(pair[1]);
    ASSERT_GT(clientOwn.size(), 2u);
    ASSERT_GT(serverOwn.size(), 2u);
    EXPECT_NE(clientOwn, serverOwn);
    EXPECT_EQ(clientOwn, elementsOf(clientEnv, PYX_LOCAL_CERT_INFO));
    EXPECT_EQ(serverOwn, elementsOf(serverEnv, PYX_LOCAL_CERT_INFO));
    EXPECT_EQ(clientPartner, serverOwn);
    EXPECT_EQ(serverPartner, clientOwn);
}

// Copies bytes both ways and keeps what the client sent.
class Tap {
public:
    Tap(int client, int server) : m_client(client), m_server(server) {
        m_thread = std::thread([this] { run(); });
    }
    ~Tap() {
        m_thread.join();
        lastCapture = fromClient;
    }
    std::string fromClient;
    static std::string lastCapture;

private:
    void run() {
        pollfd p[2] = {{m_client, POLLIN, 0}, {m_server, POLLIN, 0}};
        char buffer[65536];
        for (;;) {
            if (poll(p, 2, 5000) <= 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP)))
                    continue;
                ssize_t n = read(p[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                if (i == 0)
                    fromClient.append(buffer, static_cast<std::size_t>(n));
                // The other side may be gone already: no SIGPIPE.
                (void)!send(i == 0 ? m_server : m_client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
        }
    }
    int m_client, m_server;
    std::thread m_thread;
};

std::string Tap::lastCapture;

std::string hexOf(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

TEST_F(TLSConnectionTest, ExportRecordsDecryptWithTheRFCKeys) {
    struct Case {
        const char* code;
        const char* cipher;  // openssl enc
        std::size_t mac, key, expanded, iv;
    } cases[] = {
        {"06", "rc2-cbc", 16, 5, 16, 8},
        {"62", "des-cbc", 20, 8, 8, 8},
        {"64", "rc4", 20, 7, 16, 0},
    };
    const std::string text = "hello export";
    for (const Case& c : cases) {
        int a[2], b[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
        std::string got;
        std::unique_ptr<Tap> tap(new Tap(a[1], b[0]));
        std::thread server([&] {
            pyx_soc_handle soc = socket(serverEnv, b[1]);
            pyx_attribute_set_buffer(soc, PYX_V3_CIPHER_SPECS, c.code, 0);
            pyx_attribute_set_enum(soc, PYX_SESSION_TYPE, PYX_SESSION_TYPE_SERVER);
            ASSERT_EQ(pyx_secure_soc_init(soc), 0);
            char buffer[64];
            int n = 0;
            while (got.size() < text.size() &&
                   pyx_secure_soc_read(soc, buffer, sizeof buffer, &n) == 0)
                got.append(buffer, n);
            pyx_secure_soc_close(&soc);
            shutdown(b[1], SHUT_RDWR);
        });
        pyx_soc_handle soc = socket(clientEnv, a[0]);
        pyx_attribute_set_buffer(soc, PYX_V3_CIPHER_SPECS, c.code, 0);
        ASSERT_EQ(pyx_secure_soc_init(soc), 0) << c.code;
        int w = 0;
        ASSERT_EQ(pyx_secure_soc_write(soc, text.data(), static_cast<int>(text.size()), &w), 0);
        server.join();
        auto object = std::static_pointer_cast<TLSSocket>(
            tlsapi::handles().find(soc, TLSHandleObject::Kind::Socket));
        const TLSConnection* connection = object->connection();
        std::string master = hexOf(connection->masterSecret().data(), 48);
        std::string cr = hexOf(connection->clientRandom(), 32);
        std::string sr = hexOf(connection->serverRandom(), 32);
        pyx_secure_soc_close(&soc);
        shutdown(a[0], SHUT_RDWR);
        shutdown(b[1], SHUT_RDWR);
        tap.reset();
        const std::string wire = Tap::lastCapture;
        for (int fd : {a[0], a[1], b[0], b[1]})
            close(fd);
        EXPECT_EQ(got, text) << c.code;
        std::string keys;
        ASSERT_EQ(pyxtest::run("/usr/bin/python3 " + pyxtest::source_dir() +
                                   "/test/data/tlskeys.py tls-master " + master + " " + cr + " " +
                                   sr + " " + std::to_string(c.mac) + " " + std::to_string(c.key) +
                                   " " + std::to_string(c.expanded) + " " + std::to_string(c.iv) +
                                   " 1",
                               &keys),
                  0);
        std::vector<std::string> lines;
        for (std::size_t at = 0, e; (e = keys.find('\n', at)) != std::string::npos; at = e + 1)
            lines.push_back(keys.substr(at, e - at));
        ASSERT_EQ(lines.size(), 7u) << keys;
        // The client's records after its ChangeCipherSpec: Finished, then data;
        // the cipher runs on from one to the other.
        std::string finished, data;
        bool afterCCS = false;
        for (std::size_t at = 0; at + 5 <= wire.size();) {
            unsigned char type = static_cast<unsigned char>(wire[at]);
            std::size_t n = static_cast<unsigned char>(wire[at + 3]) << 8 |
                            static_cast<unsigned char>(wire[at + 4]);
            std::string body = wire.substr(at + 5, n);
            if (type == 20)
                afterCCS = true;
            else if (afterCCS && type == 22 && finished.empty())
                finished = body;
            else if (afterCCS && type == 23 && data.empty())
                data = body;
            at += 5 + n;
        }
        ASSERT_FALSE(finished.empty()) << c.code;
        ASSERT_FALSE(data.empty()) << c.code;
        std::string dir = pki->path();
        pyxtest::write_file(dir + "/records.bin", finished + data);
        std::string command = "openssl enc -d -provider legacy -provider default -" +
                              std::string(c.cipher) + " -nopad -K " + lines[3] +
                              (c.iv ? " -iv " + lines[5] : std::string()) + " -in " + dir +
                              "/records.bin -out " + dir + "/plain.bin";
        ASSERT_EQ(pyxtest::run(command + " 2>&1"), 0) << command;
        std::string plain = pyxtest::read_file(dir + "/plain.bin");
        ASSERT_EQ(plain.size(), finished.size() + data.size()) << c.code;
        EXPECT_EQ(plain.substr(0, 4), std::string("\x14\x00\x00\x0c", 4)) << c.code;
        std::string first = plain.substr(finished.size());
        // CBC data goes 1 and n-1: the first record holds one byte.
        if (c.iv)
            EXPECT_EQ(first.substr(0, 1), "h") << c.code;
        else
            EXPECT_EQ(first.substr(0, text.size()), text) << c.code;
    }
}

// Bytes from lowercase hex.
std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// How many of the freed toolkit heap blocks still hold the bytes.
int freedHolding(const std::vector<std::string>& freed, const std::string& bytes) {
    int n = 0;
    for (const std::string& block : freed)
        n += block.find(bytes) != std::string::npos;
    return n;
}

// The body of the first handshake message of the type among the client's
// records before its ChangeCipherSpec.
std::string clientMessage(const std::string& wire, unsigned char wanted) {
    std::string handshake;
    for (std::size_t at = 0; at + 5 <= wire.size();) {
        unsigned char type = static_cast<unsigned char>(wire[at]);
        std::size_t n = static_cast<unsigned char>(wire[at + 3]) << 8 |
                        static_cast<unsigned char>(wire[at + 4]);
        if (type == 20)
            break;
        if (type == 22)
            handshake += wire.substr(at + 5, n);
        at += 5 + n;
    }
    for (std::size_t at = 0; at + 4 <= handshake.size();) {
        std::size_t n = static_cast<unsigned char>(handshake[at + 1]) << 16 |
                        static_cast<unsigned char>(handshake[at + 2]) << 8 |
                        static_cast<unsigned char>(handshake[at + 3]);
        if (static_cast<unsigned char>(handshake[at]) == wanted)
            return handshake.substr(at + 4, n);
        at += 4 + n;
    }
    return "";
}

TEST_F(TLSConnectionTest, FreedHeapBlocksHoldNoSecretOfAHandshake) {
    {
        // The watch sees a copy left in clear, so the checks below can fail.
        tokentest::HeapWatch watch;
        {
            PYXBuffer clear;
            clear.assign(12, reinterpret_cast<const unsigned char*>("left unwiped"));
        }
        ASSERT_EQ(freedHolding(watch.freed(), "left unwiped"), 1);
    }
    // SSL 3.0: a client environment without TLS 1.0.
    pyx_env_handle ssl3Env = open("client.kdb", PYX_SESSION_TYPE_CLIENT, false, false);
    struct Case {
        const char* code;
        bool tls;
        std::size_t mac, key, iv;
    } cases[] = {
        {"0A", true, 20, 24, 8},
        {"05", true, 20, 16, 0},
        {"0A", false, 20, 24, 8},
        {"04", false, 16, 16, 0},
    };
    const std::string text = "secrets stay wiped";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.tls ? " TLS 1.0" : " SSL 3.0"));
        int a[2], b[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
        std::unique_ptr<Tap> tap(new Tap(a[1], b[0]));
        std::string got, master, cr, sr, protocol;
        std::vector<std::string> freed;
        {
            tokentest::HeapWatch watch;
            std::thread server([&] {
                pyx_soc_handle soc = socket(serverEnv, b[1]);
                pyx_attribute_set_buffer(soc, PYX_V3_CIPHER_SPECS, c.code, 0);
                if (pyx_secure_soc_init(soc) == 0) {
                    char buffer[64];
                    int n = 0;
                    while (got.size() < text.size() &&
                           pyx_secure_soc_read(soc, buffer, sizeof buffer, &n) == 0)
                        got.append(buffer, n);
                }
                pyx_secure_soc_close(&soc);
                shutdown(b[1], SHUT_RDWR);
            });
            pyx_soc_handle soc = socket(c.tls ? clientEnv : ssl3Env, a[0]);
            pyx_attribute_set_buffer(soc, PYX_V3_CIPHER_SPECS, c.code, 0);
            int rc = pyx_secure_soc_init(soc);
            int w = 0;
            if (rc == 0)
                pyx_secure_soc_write(soc, text.data(), static_cast<int>(text.size()), &w);
            server.join();
            auto object = std::static_pointer_cast<TLSSocket>(
                tlsapi::handles().find(soc, TLSHandleObject::Kind::Socket));
            const TLSConnection* connection = object->connection();
            ASSERT_EQ(rc, 0);
            master = hexOf(connection->masterSecret().data(), 48);
            cr = hexOf(connection->clientRandom(), 32);
            sr = hexOf(connection->serverRandom(), 32);
            protocol = connection->result().version == 0x0301 ? "TLSV1" : "SSLV3";
            object.reset();
            pyx_secure_soc_close(&soc);
            freed = watch.freed();
        }
        shutdown(a[0], SHUT_RDWR);
        tap.reset();
        const std::string wire = Tap::lastCapture;
        for (int fd : {a[0], a[1], b[0], b[1]})
            close(fd);
        EXPECT_EQ(got, text);
        EXPECT_EQ(protocol, c.tls ? "TLSV1" : "SSLV3");
        EXPECT_FALSE(freed.empty()) << "the handshake freed no toolkit heap block";

        // The premaster: the captured ClientKeyExchange decrypted with the server's key.
        std::string exchange = clientMessage(wire, 16);
        ASSERT_GT(exchange.size(), 2u);
        if (c.tls)
            exchange = exchange.substr(2);
        std::string dir = pki->path();
        pyxtest::write_file(dir + "/exchange.bin", exchange);
        std::string premaster;
        ASSERT_EQ(pyxtest::run("openssl pkeyutl -decrypt -inkey " + pki->file("server.key") +
                                   " -in " + dir + "/exchange.bin | od -An -tx1 -v | tr -d ' \\n'",
                               &premaster),
                  0);
        ASSERT_EQ(premaster.size(), 96u) << premaster;
        std::string keys;
        ASSERT_EQ(pyxtest::run("/usr/bin/python3 " + pyxtest::source_dir() + "/test/data/tlskeys.py " +
                                   (c.tls ? "tls " : "ssl3 ") + premaster + " " + cr + " " + sr +
                                   " " + std::to_string(c.mac) + " " + std::to_string(c.key) +
                                   " 0 " + std::to_string(c.iv) + " 0",
                               &keys),
                  0);
        std::vector<std::string> lines;
        for (std::size_t at = 0, e; (e = keys.find('\n', at)) != std::string::npos; at = e + 1)
            lines.push_back(keys.substr(at, e - at));
        ASSERT_EQ(lines.size(), 7u) << keys;
        ASSERT_EQ(lines[0], master) << "the premaster recomputed is not the handshake's";
        std::string block;
        for (std::size_t i = 1; i < lines.size(); ++i) block += lines[i];
        struct Secret {
            const char* name;
            std::string hex;
        } secrets[] = {
            {"premaster", premaster},
            {"premaster, first half", premaster.substr(0, 48)},
            {"premaster, second half", premaster.substr(48)},
            {"master secret", master},
            {"master secret, first half", master.substr(0, 48)},
            {"master secret, second half", master.substr(48)},
            {"key block", block},
            {"client MAC secret", lines[1]},
            {"server MAC secret", lines[2]},
            {"client write key", lines[3]},
            {"server write key", lines[4]},
            {"client IV", lines[5]},
            {"server IV", lines[6]},
        };
        for (const Secret& secret : secrets) {
            if (secret.hex.empty())
                continue;
            EXPECT_EQ(freedHolding(freed, unhex(secret.hex)), 0) << secret.name;
        }
    }
    pyx_environment_close(&ssl3Env);
}

TEST_F(TLSConnectionTest, FreedHeapBlocksHoldNoSecretOfAnSsl2Connection) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    for (const char* kind : {"1", "2", "3", "4", "6", "7"}) {
        SCOPED_TRACE(std::string("kind ") + kind);
        std::vector<std::string> freed;
        std::string output, protocol;
        int echoed = 0;
        {
            tokentest::HeapWatch watch;
            std::thread server([&] {
                int fd = accept(listener, nullptr, nullptr);
                pyx_soc_handle soc = socket(serverEnv, fd);
                pyx_attribute_set_buffer(soc, PYX_V2_CIPHER_SPECS, kind, 0);
                if (pyx_secure_soc_init(soc) == 0) {
                    const char* text = nullptr;
                    int n = 0, w = 0;
                    if (pyx_attribute_get_buffer(soc, PYX_CONNECTION_PROTOCOL, &text, &n) == 0)
                        protocol.assign(text, n);
                    char buffer[4096];
                    while (pyx_secure_soc_read(soc, buffer, sizeof buffer, &n) == 0 &&
                           pyx_secure_soc_write(soc, buffer, n, &w) == 0)
                        echoed += w;
                }
                pyx_secure_soc_close(&soc);
                close(fd);
            });
            pyxtest::run("timeout 60 /usr/bin/python3 " + pyxtest::source_dir() +
                             "/test/ssl2client.py --port " + std::to_string(port) + " --kinds " +
                             kind + " --data 1000 2>&1",
                         &output);
            server.join();
            freed = watch.freed();
        }
        EXPECT_EQ(protocol, "SSLV2") << output;
        EXPECT_EQ(echoed, 1000) << output;
        EXPECT_FALSE(freed.empty());
        auto field = [&](const std::string& name) {
            std::size_t at = output.find(name + "=");
            return at == std::string::npos
                       ? std::string()
                       : output.substr(at + name.size() + 1,
                                       output.find('\n', at) - at - name.size() - 1);
        };
        std::string masterKey = field("master-key"), material = field("key-material");
        ASSERT_FALSE(masterKey.empty()) << output;
        ASSERT_FALSE(material.empty()) << output;
        const std::size_t half = material.size() / 2;
        struct Secret {
            const char* name;
            std::string hex;
        } secrets[] = {
            {"master key", masterKey},
            {"key material", material},
            {"server write key", material.substr(0, half)},
            {"client write key", material.substr(half)},
        };
        for (const Secret& secret : secrets)
            EXPECT_EQ(freedHolding(freed, unhex(secret.hex)), 0) << secret.name;
    }
    close(listener);
}

}  // namespace
