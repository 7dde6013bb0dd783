// Engine client and engine server in one process over socket pairs: many
// handshakes at once on one environment, the non-blocking mode, and the
// codes of read, write and close.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pyxtlsapi.h"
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
    static pyx_env_handle open(const char* kdb, int type, bool nonBlocking) {
        clearTLSVariables();
        setenv("PYX_CIPHER_TLSV1", "514", 1);
        if (nonBlocking)
            setenv("VREL_USING_NON_BLOCKING_SOCKET", "1", 1);
        pyx_env_handle env = 0;
        pyx_environment_open(&env);
        clearTLSVariables();
        pyx_attribute_set_buffer(env, PYX_KEYRING_FILE, pki->file(kdb).c_str(), 0);
        pyx_attribute_set_buffer(env, PYX_KEYRING_PW, "pw", 0);
        pyx_attribute_set_buffer(env, PYX_V3_CIPHER_SPECS, "0A05", 0);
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
    // The tail of the last record.
    for (int i = 0; i < 5000; ++i) {
        int w = 0;
        if (pyx_secure_soc_write(soc, "", 0, &w) != PYX_WOULD_BLOCK)
            break;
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

}  // namespace
