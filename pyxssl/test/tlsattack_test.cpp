// The engine server (and client) against a test peer that writes raw
// records: the RSA key-exchange, CBC-record, bounds, deadline, decoding,
// fallback and renegotiation cases each end with one alert and one code
// whatever the cause.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "pyxkrycompositealgorithmfactory.h"
#include "pyxtlsapi.h"
#include "tlsalerts.h"
#include "tlsapi.h"
#include "tlsenvironment.h"
#include "tlsio.h"
#include "tlshandshake.h"
#include "tlskeys.h"
#include "tlspeers.h"
#include "tlsrawclient.h"
#include "tlsrecord.h"
#include "tlstestutil.h"
#include "tlsvalidation.h"

namespace {

using tlsraw::EngineSocket;
using tlsraw::RawClient;

// A ServerHello of that minor version for suite 04, no session id.
TLSBytes serverHello(std::uint8_t minor) {
    TLSBytes m{tlshs::kServerHello, 0, 0, 38, 3, minor};
    m.insert(m.end(), 32, 0x21);
    for (unsigned char x : {0, 0, 0x04, 0})
        m.push_back(x);
    return m;
}

class TLSAttack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki = new tlspeers::PKI;
        tlsEnv = open(true);
        ssl3Env = open(false);
        clientEnv = open(true, "client.kdb", PYX_SESSION_TYPE_CLIENT, "0403");
        ssl3ClientEnv = open(false, "client.kdb", PYX_SESSION_TYPE_CLIENT, "0403");
    }
    static void TearDownTestSuite() {
        pyx_environment_close(&tlsEnv);
        pyx_environment_close(&ssl3Env);
        pyx_environment_close(&clientEnv);
        pyx_environment_close(&ssl3ClientEnv);
        delete pki;
    }
    static pyx_env_handle open(bool tls, const char* kdb = "server.kdb",
                               int type = PYX_SESSION_TYPE_SERVER, const char* specs = "0A0902") {
        clearTLSVariables();
        if (tls)
            setenv("PYX_CIPHER_TLSV1", "514", 1);
        pyx_env_handle env = 0;
        pyx_environment_open(&env);
        unsetenv("PYX_CIPHER_TLSV1");
        pyx_attribute_set_buffer(env, PYX_KEYRING_FILE, pki->file(kdb).c_str(), 0);
        pyx_attribute_set_buffer(env, PYX_KEYRING_PW, "pw", 0);
        pyx_attribute_set_buffer(env, PYX_V3_CIPHER_SPECS, specs, 0);
        pyx_attribute_set_enum(env, PYX_SESSION_TYPE, type);
        EXPECT_EQ(pyx_environment_init(env), 0);
        return env;
    }
    static const PYXKRYAlgorithmFactory& factory(pyx_env_handle env) {
        auto object = std::static_pointer_cast<TLSEnvironment>(
            tlsapi::handles().find(env, TLSHandleObject::Kind::Environment));
        return *object->validation()->factory();
    }
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    void TearDown() override {
        close(fds[0]);
        close(fds[1]);
    }
    // A raw RSA operation on a block the test made: the server's key, no padding.
    std::string encryptRaw(const std::string& certificate, const std::string& block) {
        std::string dir = pki->path();
        pyxtest::write_file(dir + "/cert.der", certificate);
        pyxtest::write_file(dir + "/block.bin", block);
        std::string out;
        EXPECT_EQ(pyxtest::run("cd " + dir + " && openssl x509 -inform DER -in cert.der -pubkey "
                               "-noout > pub.pem && openssl pkeyutl -encrypt -pubin -inkey pub.pem "
                               "-pkeyopt rsa_padding_mode:none -in block.bin -out enc.bin"),
                  0);
        return pyxtest::read_file(dir + "/enc.bin");
    }

    int fds[2];
    static tlspeers::PKI* pki;
    static pyx_env_handle tlsEnv;
    static pyx_env_handle ssl3Env;
    static pyx_env_handle clientEnv;
    static pyx_env_handle ssl3ClientEnv;
};
tlspeers::PKI* TLSAttack::pki = nullptr;
pyx_env_handle TLSAttack::tlsEnv = 0;
pyx_env_handle TLSAttack::ssl3Env = 0;
pyx_env_handle TLSAttack::clientEnv = 0;
pyx_env_handle TLSAttack::ssl3ClientEnv = 0;

TEST_F(TLSAttack, KeyExchangeBlocksAllEndAtFinished) {
    struct Case {
        const char* name;
        std::function<void(std::string& block)> make;
        bool good;
    } cases[] = {
        {"good block", [](std::string&) {}, true},
        {"wrong type byte", [](std::string& b) { b[1] = 1; }, false},
        {"no separator", [](std::string& b) { b[b.size() - 49] = 0x11; }, false},
        {"zero among the first 8 padding bytes", [](std::string& b) { b[5] = 0; }, false},
        {"47 bytes of premaster",
         [](std::string& b) {
             b[b.size() - 49] = 0x11;
             b[b.size() - 48] = 0;
         },
         false},
        {"49 bytes of premaster",
         [](std::string& b) {
             b[b.size() - 50] = 0;
             b[b.size() - 49] = 0x03;
         },
         false},
        {"wrong version bytes", [](std::string& b) { b[b.size() - 47] = 0x02; }, false},
    };
    for (bool tls : {true, false}) {
        for (const Case& c : cases) {
            std::string name = std::string(c.name) + (tls ? " (TLS)" : " (SSL 3.0)");
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            pyx_env_handle env = tls ? tlsEnv : ssl3Env;
            EngineSocket server(env, pair[1], false);
            RawClient client(factory(env), pair[0]);
            client.hello(tls ? kTLS1Version : kSSL3Version, {0x0A});
            ASSERT_TRUE(client.serverFlight()) << name;
            std::uint16_t version = tls ? kTLS1Version : kSSL3Version;
            TLSBytes premaster(48, 0x5a);
            premaster[0] = static_cast<unsigned char>(version >> 8);
            premaster[1] = static_cast<unsigned char>(version);
            // 00 02, nonzero padding, 00, premaster: as long as the modulus.
            std::string block(256, '\x77');
            block[0] = 0;
            block[1] = 2;
            block[256 - 49] = 0;
            std::memcpy(&block[256 - 48], premaster.data(), 48);
            c.make(block);
            client.keyExchange(encryptRaw(client.serverCertificate(), block), premaster);
            client.finished(nullptr);
            int answer = client.answer();
            server.join();
            close(pair[0]);
            close(pair[1]);
            if (c.good) {
                EXPECT_EQ(server.rc, 0) << name;
                EXPECT_EQ(answer, 0) << name;
            } else {
                EXPECT_EQ(server.rc, PYX_ERROR_BAD_MAC) << name;
                // The keys of a random premaster: the Finished record's MAC fails.
                EXPECT_EQ(answer, tlsalert::kFatal << 8 | tlsalert::kBadRecordMac) << name;
            }
        }
    }
}

TEST_F(TLSAttack, CBCRecordsAllGiveBadRecordMac) {
    struct Case {
        const char* name;
        std::function<void(TLSBytes& plain, std::size_t macAt)> tamper;
        bool tlsOnly;
    } cases[] = {
        {"bad padding byte",
         [](TLSBytes& p, std::size_t) {
             // Eight bytes of padding that end in 7, one of them wrong.
             p.insert(p.end() - 1, 8, p.back());
             for (std::size_t i = p.size() - 9; i < p.size(); ++i)
                 p[i] = static_cast<unsigned char>(p.back() + 8);
             p[p.size() - 3] ^= 1;
         },
         true},
        {"padding longer than the record", [](TLSBytes& p, std::size_t) { p.back() = 0xff; },
         false},
        {"padding of a whole block in SSL 3.0 or more",
         [](TLSBytes& p, std::size_t) {
             p.insert(p.end() - 1, 8, 0);
             p.back() = static_cast<unsigned char>(p.back() + 8);
         },
         false},
        {"bad MAC", [](TLSBytes& p, std::size_t macAt) { p[macAt + 3] ^= 0x40; }, false},
        {"truncated", [](TLSBytes& p, std::size_t) { p.resize(p.size() - 8); }, false},
        {"not whole blocks", [](TLSBytes& p, std::size_t) { p.resize(p.size() - 3); }, false},
    };
    for (bool tls : {true, false}) {
        for (const Case& c : cases) {
            if (c.tlsOnly && !tls)
                continue;
            std::string name = std::string(c.name) + (tls ? " (TLS)" : " (SSL 3.0)");
            if (tls && std::string(c.name).find("SSL 3.0") != std::string::npos)
                continue;
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            pyx_env_handle env = tls ? tlsEnv : ssl3Env;
            EngineSocket server(env, pair[1], false);
            RawClient client(factory(env), pair[0]);
            client.hello(tls ? kTLS1Version : kSSL3Version, {0x0A});
            ASSERT_TRUE(client.serverFlight()) << name;
            ASSERT_TRUE(client.keyExchange(0x33));
            client.finished(c.tamper);
            int answer = client.answer();
            server.join();
            close(pair[0]);
            close(pair[1]);
            EXPECT_EQ(server.rc, PYX_ERROR_BAD_MAC) << name;
            EXPECT_EQ(answer, tlsalert::kFatal << 8 | tlsalert::kBadRecordMac) << name;
        }
    }
}

// Only a handshake that ended well is cached: the id of one whose Finished
// drew an alert starts a full handshake, that of a good one is resumed.
TEST_F(TLSAttack, AHandshakeEndedByAnAlertIsNotResumed) {
    for (bool good : {true, false}) {
        const char* name = good ? "good Finished" : "Finished with a bad MAC";
        TLSBytes id;
        {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            EngineSocket server(tlsEnv, pair[1], false);
            RawClient client(factory(tlsEnv), pair[0]);
            client.hello(kTLS1Version, {0x0A});
            ASSERT_TRUE(client.serverFlight()) << name;
            id = client.sessionId();
            ASSERT_TRUE(client.keyExchange(0x44));
            if (good)
                client.finished(nullptr);
            else
                client.finished([](TLSBytes& p, std::size_t macAt) { p[macAt] ^= 1; });
            client.answer();
            server.join();
            close(pair[0]);
            close(pair[1]);
            EXPECT_EQ(server.rc, good ? 0 : PYX_ERROR_BAD_MAC) << name;
        }
        ASSERT_EQ(id.size(), 32u) << name;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        EngineSocket server(tlsEnv, pair[1], false);
        RawClient client(factory(tlsEnv), pair[0]);
        client.hello(kTLS1Version, {0x0A}, id);
        // A resumed session has no ServerHelloDone: the flight stops at the
        // server's ChangeCipherSpec.
        bool full = client.serverFlight();
        shutdown(pair[0], SHUT_RDWR);
        server.join();
        close(pair[0]);
        close(pair[1]);
        EXPECT_EQ(full, !good) << name;
        EXPECT_EQ(client.sessionId() == id, good) << name;
    }
}

TEST_F(TLSAttack, BoundsAreRefusedFromTheHeader) {
    struct Case {
        const char* name;
        std::function<void(RawClient& c)> send;
        int alert;
    } cases[] = {
        // Only the header goes: the server answers without waiting for the body.
        {"record of 2^14 + 2049 bytes",
         [](RawClient& c) {
             (void)c;
         },
         tlsalert::kRecordOverflow},
        {"handshake header of 70 000 bytes",
         [](RawClient& c) { c.raw(tlsrecord::kHandshake, TLSBytes{1, 0x01, 0x11, 0x70}); },
         tlsalert::kUnexpectedMessage},
        {"33 empty records",
         [](RawClient& c) {
             for (int i = 0; i < 33; ++i)
                 c.raw(tlsrecord::kHandshake, TLSBytes());
         },
         tlsalert::kUnexpectedMessage},
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        EngineSocket server(tlsEnv, pair[1], false);
        RawClient client(factory(tlsEnv), pair[0]);
        if (std::string(c.name).find("2049") != std::string::npos) {
            const std::size_t n = 16384 + 2049;
            unsigned char header[5] = {22, 3, 1, static_cast<unsigned char>(n >> 8),
                                       static_cast<unsigned char>(n)};
            ::send(pair[0], header, 5, MSG_NOSIGNAL);
        }
        c.send(client);
        int alert = client.nextAlert();
        server.join();
        close(pair[0]);
        close(pair[1]);
        EXPECT_EQ(server.rc, PYX_ERROR_BAD_MESSAGE) << c.name;
        // Before a version is agreed the SSL 3.0 descriptions apply.
        EXPECT_TRUE(alert == (tlsalert::kFatal << 8 | c.alert) ||
                    alert == (tlsalert::kFatal << 8 | tlsalert::kUnexpectedMessage))
            << c.name << " alert " << alert;
    }
}

// Warning alerts, empty records and refused renegotiations share one bound
// of 32 in a row, in the handshake and after it; handshake bytes and data
// start the count anew.
TEST_F(TLSAttack, RecordsWithoutProgressShareOneBound) {
    const TLSBytes warning{tlsalert::kWarning, 90};  // user_canceled
    TLSBytes renegotiation{1, 0, 0, 41, 3, 1};
    renegotiation.insert(renegotiation.end(), 32, 9);
    for (unsigned char b : {0, 0, 2, 0, 0x0A, 1, 0})
        renegotiation.push_back(b);
    struct Case {
        const char* name;
        bool afterHandshake;
        // Records of (type, body) the client sends at that point.
        std::vector<std::pair<std::uint8_t, TLSBytes>> records;
        bool refused;
        const char* data;  // what the server reads after the handshake
    };
    auto times = [](int n, std::uint8_t type, const TLSBytes& body) {
        return std::vector<std::pair<std::uint8_t, TLSBytes>>(n, {type, body});
    };
    auto join = [](std::vector<std::pair<std::uint8_t, TLSBytes>> a,
                   const std::vector<std::pair<std::uint8_t, TLSBytes>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::uint8_t alert = tlsrecord::kAlert;
    const std::uint8_t data = tlsrecord::kApplicationData;
    const std::uint8_t handshake = tlsrecord::kHandshake;
    Case cases[] = {
        {"32 warning alerts in the handshake", false, times(32, alert, warning), false, ""},
        {"33 warning alerts in the handshake", false, times(33, alert, warning), true, ""},
        {"16 empty records and 17 warnings in the handshake", false,
         join(times(16, handshake, TLSBytes()), times(17, alert, warning)), true, ""},
        {"32 warning alerts after the handshake", true, times(32, alert, warning), false,
         "after"},
        {"33 warning alerts after the handshake", true, times(33, alert, warning), true, ""},
        {"33 empty data records and warnings after the handshake", true,
         join(times(20, data, TLSBytes()), times(13, alert, warning)), true, ""},
        {"33 refused renegotiations", true, times(33, handshake, renegotiation), true, ""},
        {"data between two runs of 32", true,
         join(join(times(32, alert, warning), times(1, data, TLSBytes{'x'})),
              times(32, alert, warning)),
         false, "x"},
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        EngineSocket server(tlsEnv, pair[1], true);
        RawClient client(factory(tlsEnv), pair[0]);
        client.hello(kTLS1Version, {0x0A});
        ASSERT_TRUE(client.serverFlight()) << c.name;
        auto sendAll = [&] {
            for (const auto& r : c.records)
                client.records().writeRecord(r.first, r.second.data(), r.second.size(), true);
        };
        int fatal = -1;
        if (!c.afterHandshake) {
            // Plain records before the key exchange.
            for (const auto& r : c.records)
                client.raw(r.first, r.second);
            if (c.refused)
                fatal = client.nextAlert();
        }
        if (fatal == -1) {
            ASSERT_TRUE(client.keyExchange(0x44)) << c.name;
            client.finished(nullptr);
            ASSERT_EQ(client.answer(), 0) << c.name;
        }
        if (c.afterHandshake) {
            sendAll();
            const char text[] = "after";
            client.records().writeRecord(tlsrecord::kApplicationData,
                                         reinterpret_cast<const unsigned char*>(text), 5, true);
        }
        if (c.refused && c.afterHandshake) {
            for (int a; (a = client.nextAlert()) != -1;)
                if (a >> 8 == tlsalert::kFatal) {
                    fatal = a;
                    break;
                }
        }
        shutdown(pair[0], SHUT_RDWR);
        server.join();
        close(pair[0]);
        close(pair[1]);
        EXPECT_EQ(fatal, c.refused ? tlsalert::kFatal << 8 | tlsalert::kUnexpectedMessage : -1)
            << c.name;
        if (!c.afterHandshake) {
            EXPECT_EQ(server.rc, c.refused ? PYX_ERROR_BAD_MESSAGE : 0) << c.name;
        } else {
            EXPECT_EQ(server.rc, 0) << c.name;
            EXPECT_EQ(server.readRc, c.refused ? PYX_ERROR_IO : 0) << c.name;
            EXPECT_EQ(server.data, c.data) << c.name;
        }
    }
}

// One deadline from the handshake's first byte, the larger of 30 s and the
// socket's receive timeout, for both sides and every protocol. The clock is
// moved ahead instead of waited for.
TEST_F(TLSAttack, OneDeadlinePerHandshake) {
    enum Side { TLS1Server, SSL3Server, SSL2Server, TLS1Client, SSL3Client };
    struct Case {
        const char* name;
        Side side;
        int receiveTimeout;  // seconds, 0 for none
        int ahead;           // seconds the clock moves after the first bytes
        bool expired;
    };
    std::vector<Case> cases;
    const std::pair<Side, const char*> sides[] = {{TLS1Server, "TLS 1.0 server"},
                                                  {SSL3Server, "SSL 3.0 server"},
                                                  {SSL2Server, "SSL 2.0 server"},
                                                  {TLS1Client, "TLS 1.0 client"},
                                                  {SSL3Client, "SSL 3.0 client"}};
    std::vector<std::string> names;
    names.reserve(32);
    for (const auto& s : sides) {
        names.push_back(std::string(s.second) + ", no receive timeout, 31 s on");
        cases.push_back({names.back().c_str(), s.first, 0, 31, true});
        names.push_back(std::string(s.second) + ", 2 s receive timeout, 31 s on");
        cases.push_back({names.back().c_str(), s.first, 2, 31, true});
        names.push_back(std::string(s.second) + ", 40 s receive timeout, 31 s on");
        cases.push_back({names.back().c_str(), s.first, 40, 31, false});
        names.push_back(std::string(s.second) + ", 40 s receive timeout, 41 s on");
        cases.push_back({names.back().c_str(), s.first, 40, 41, true});
    }
    // Waits until the engine's side has started its deadline.
    auto started = [](unsigned before) {
        for (int i = 0; i < 20000 && tlsio::deadlinesStartedForTests() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return tlsio::deadlinesStartedForTests() != before;
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        if (c.receiveTimeout) {
            timeval tv{c.receiveTimeout, 0};
            ASSERT_EQ(setsockopt(pair[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv), 0);
        }
        const unsigned before = tlsio::deadlinesStartedForTests();
        const bool client = c.side == TLS1Client || c.side == SSL3Client;
        pyx_env_handle env = c.side == TLS1Client   ? clientEnv
                             : c.side == SSL3Client ? ssl3ClientEnv
                             : c.side == SSL3Server ? ssl3Env
                                                    : tlsEnv;
        EngineSocket engine(env, pair[1], false);
        // The first bytes of the peer's first message, then the rest after the clock moved.
        TLSBytes first;
        if (client) {
            TLSRecordLayer records(factory(clientEnv), pair[0], false);
            std::uint8_t type = 0;
            TLSBytes body, raw;
            ASSERT_EQ(records.readHandshake(type, body, raw), 0) << c.name;
            const std::uint8_t v = c.side == TLS1Client ? 1 : 0;
            first = {22, 3, v, 0, 42};
            TLSBytes hello = serverHello(v);
            first.insert(first.end(), hello.begin(), hello.end());
        } else {
            if (c.side == SSL2Server) {
                first = {0x80, 28, 1, 0, 2, 0, 3, 0, 0, 0, 16, 0x06, 0x00, 0x40};
                first.insert(first.end(), 16, 0x33);
            } else {
                RawClient raw(factory(tlsEnv), pair[0]);
                raw.hold();
                raw.hello(c.side == TLS1Server ? kTLS1Version : kSSL3Version, {0x0A});
                first = raw.takeHeld();
            }
        }
        ASSERT_EQ(::send(pair[0], first.data(), 3, MSG_NOSIGNAL), 3) << c.name;
        ASSERT_TRUE(started(before)) << c.name;
        tlsio::advanceClockForTests(std::chrono::seconds(c.ahead));
        ::send(pair[0], first.data() + 3, first.size() - 3, MSG_NOSIGNAL);
        // An answer (the server's hello) shows the handshake went on.
        bool answered = false;
        if (!client) {
            unsigned char byte = 0;
            answered = ::recv(pair[0], &byte, 1, 0) == 1;
        }
        shutdown(pair[0], SHUT_RDWR);
        engine.join();
        close(pair[0]);
        close(pair[1]);
        const int rc = engine.rc;
        if (c.expired) {
            EXPECT_EQ(rc, PYX_ERROR_IO) << c.name;
            EXPECT_FALSE(answered) << c.name;
        } else {
            EXPECT_EQ(rc, PYX_ERROR_SOCKET_CLOSED) << c.name;
            EXPECT_EQ(answered, !client) << c.name;
        }
    }
}

// Handshake messages whose inner lengths do not add up: decode_error in
// TLS 1.0, illegal_parameter in SSL 3.0; the code stays 410.
TEST_F(TLSAttack, DecodingFailuresGetTheProtocolsAlert) {
    // A ClientHello body of this version, then cut or changed.
    auto hello = [](std::uint8_t minor) {
        TLSBytes b{3, minor};
        b.insert(b.end(), 32, 7);
        for (unsigned char x : {0, 0, 2, 0, 0x0A, 1, 0})
            b.push_back(x);
        return b;
    };
    struct Case {
        const char* name;
        bool tlsServer;  // else a server without TLS 1.0
        std::function<TLSBytes()> body;
        std::uint8_t alert;
    };
    const std::uint8_t decode = tlsalert::kDecodeError;
    const std::uint8_t illegal = tlsalert::kIllegalParameter;
    auto cut = [&](std::uint8_t minor, std::size_t n) {
        TLSBytes b = hello(minor);
        b.resize(n);
        return b;
    };
    auto append = [&](std::uint8_t minor, TLSBytes tail) {
        TLSBytes b = hello(minor);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // A session id length of 40, past the end of the hello.
    auto longSessionId = [&](std::uint8_t minor) {
        TLSBytes b = hello(minor);
        b[34] = 40;
        return b;
    };
    Case cases[] = {
        {"TLS 1.0 hello cut in its random", true, [&] { return cut(1, 20); }, decode},
        {"TLS 1.0 hello, session id past the end", true, [&] { return longSessionId(1); },
         decode},
        {"TLS 1.0 hello, odd suite length", true,
         [&] {
             TLSBytes b = hello(1);
             b[36] = 3;
             b.insert(b.begin() + 39, 1);
             return b;
         },
         decode},
        {"TLS 1.0 hello, extensions longer than the rest", true,
         [&] { return append(1, {0, 9, 0xff, 1, 0, 1, 0}); }, decode},
        {"TLS 1.0 hello, a byte after the extensions", true, [&] { return append(1, {0, 0, 1}); },
         decode},
        {"SSL 3.0 hello cut in its random", true, [&] { return cut(0, 20); }, illegal},
        {"TLS 1.0 hello to a server without TLS 1.0", false, [&] { return longSessionId(1); },
         illegal},
        {"SSL 3.0 hello to a server without TLS 1.0", false,
         [&] { return cut(0, hello(0).size() - 1); }, illegal},
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        pyx_env_handle env = c.tlsServer ? tlsEnv : ssl3Env;
        EngineSocket server(env, pair[1], false);
        RawClient client(factory(env), pair[0]);
        TLSBytes body = c.body();
        TLSBytes message{tlshs::kClientHello, 0, static_cast<unsigned char>(body.size() >> 8),
                         static_cast<unsigned char>(body.size())};
        message.insert(message.end(), body.begin(), body.end());
        client.raw(tlsrecord::kHandshake, message);
        int alert = client.nextAlert();
        server.join();
        close(pair[0]);
        close(pair[1]);
        EXPECT_EQ(server.rc, PYX_ERROR_BAD_MESSAGE) << c.name;
        EXPECT_EQ(alert, tlsalert::kFatal << 8 | c.alert) << c.name;
    }
    // A TLS 1.0 ClientKeyExchange whose vector is one byte short.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EngineSocket server(tlsEnv, pair[1], false);
    RawClient client(factory(tlsEnv), pair[0]);
    client.hello(kTLS1Version, {0x0A});
    ASSERT_TRUE(client.serverFlight());
    TLSBytes exchange{tlshs::kClientKeyExchange, 0, 1, 2, 1, 1};
    exchange.insert(exchange.end(), 256, 0x55);
    client.raw(tlsrecord::kHandshake, exchange);
    int alert = client.nextAlert();
    server.join();
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(server.rc, PYX_ERROR_BAD_MESSAGE);
    EXPECT_EQ(alert, tlsalert::kFatal << 8 | tlsalert::kDecodeError);
}

// The engine client: a ServerHello or ServerHelloDone that does not add up.
TEST_F(TLSAttack, ClientDecodingFailuresGetTheProtocolsAlert) {
    struct Case {
        const char* name;
        bool tls;
        TLSBytes message;  // after a good ServerHello, or the ServerHello itself
        bool afterHello;
        std::uint8_t alert;
    };
    TLSBytes cutTLS = serverHello(1);
    cutTLS.resize(30);
    cutTLS[3] = 26;
    TLSBytes cutSSL3 = serverHello(0);
    cutSSL3.resize(30);
    cutSSL3[3] = 26;
    Case cases[] = {
        {"TLS 1.0 ServerHello cut in its random", true, cutTLS, false, tlsalert::kDecodeError},
        {"SSL 3.0 ServerHello cut in its random", false, cutSSL3, false,
         tlsalert::kIllegalParameter},
        {"TLS 1.0 certificate list longer than the message", true,
         TLSBytes{tlshs::kCertificate, 0, 0, 6, 0, 0, 9, 0, 0, 6}, true, tlsalert::kDecodeError},
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        EngineSocket engine(c.tls ? clientEnv : ssl3ClientEnv, pair[1], false);
        TLSRecordLayer records(factory(clientEnv), pair[0], false);
        std::uint8_t type = 0;
        TLSBytes body, raw;
        ASSERT_EQ(records.readHandshake(type, body, raw), 0) << c.name;
        const std::uint16_t version = c.tls ? kTLS1Version : kSSL3Version;
        records.setVersion(version, false);
        TLSBytes flight = c.afterHello ? serverHello(c.tls ? 1 : 0) : TLSBytes();
        flight.insert(flight.end(), c.message.begin(), c.message.end());
        records.writeRecord(tlsrecord::kHandshake, flight.data(), flight.size(), true);
        int alert = -1;
        for (;;) {
            TLSBytes record;
            if (records.readRecord(type, record, true) != 0)
                break;
            if (type == tlsrecord::kAlert && record.size() == 2) {
                alert = record[0] << 8 | record[1];
                break;
            }
        }
        engine.join();
        close(pair[0]);
        close(pair[1]);
        EXPECT_EQ(engine.rc, PYX_ERROR_BAD_MESSAGE) << c.name;
        EXPECT_EQ(alert, tlsalert::kFatal << 8 | c.alert) << c.name;
    }
}

TEST_F(TLSAttack, FallbackBelowTheHighestVersion) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EngineSocket server(tlsEnv, pair[1], false);
    RawClient client(factory(tlsEnv), pair[0]);
    client.hello(kSSL3Version, {0x0A, tlshs::kFallbackSCSV});
    int alert = client.nextAlert();
    server.join();
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(alert, tlsalert::kFatal << 8 | tlsalert::kInappropriateFallback);
    EXPECT_NE(server.rc, 0);
}

TEST_F(TLSAttack, RenegotiationIsRefused) {
    for (bool tls : {true, false}) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        pyx_env_handle env = tls ? tlsEnv : ssl3Env;
        EngineSocket server(env, pair[1], true);
        RawClient client(factory(env), pair[0]);
        client.hello(tls ? kTLS1Version : kSSL3Version, {0x0A});
        ASSERT_TRUE(client.serverFlight());
        ASSERT_TRUE(client.keyExchange(0x44));
        client.finished(nullptr);
        ASSERT_EQ(client.answer(), 0);
        // A second ClientHello, then data.
        TLSBytes hello{1, 0, 0, 41, 3, static_cast<unsigned char>(tls ? 1 : 0)};
        hello.insert(hello.end(), 32, 9);
        TLSBytes rest{0, 0, 2, 0, 0x0A, 1, 0};
        hello.insert(hello.end(), rest.begin(), rest.end());
        client.records().writeRecord(tlsrecord::kHandshake, hello.data(), hello.size(), true);
        const char data[] = "after";
        client.records().writeRecord(tlsrecord::kApplicationData,
                                     reinterpret_cast<const unsigned char*>(data), 5, true);
        int alert = client.nextAlert();
        server.join();
        close(pair[0]);
        close(pair[1]);
        if (tls) {
            EXPECT_EQ(alert, tlsalert::kWarning << 8 | tlsalert::kNoRenegotiation);
            EXPECT_EQ(server.readRc, 0);
            EXPECT_EQ(server.data, "after");
        } else {
            EXPECT_EQ(alert, tlsalert::kFatal << 8 | tlsalert::kHandshakeFailure);
            EXPECT_EQ(server.readRc, PYX_ERROR_IO);
        }
    }
}

TEST_F(TLSAttack, ServerKeyExchangeOnlyForExportWithinTheLimit) {
    struct Case {
        const char* name;
        std::uint8_t suite;
        unsigned tempBits;
    } cases[] = {
        {"key exchange for 04", 0x04, 512},
        {"1024-bit key for 03", 0x03, 1024},
    };
    std::string certificate;
    ASSERT_EQ(pyxtest::run("openssl x509 -in " + pki->file("server.pem") + " -outform DER",
                           &certificate),
              0);
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        int clientRc = -1;
        std::thread client([&] {
            pyx_soc_handle soc = 0;
            pyx_secure_soc_open(clientEnv, &soc);
            pyx_attribute_set_numeric_value(soc, PYX_FD, pair[1]);
            clientRc = pyx_secure_soc_init(soc);
            pyx_secure_soc_close(&soc);
            shutdown(pair[1], SHUT_RDWR);
        });
        const PYXKRYAlgorithmFactory& f = factory(clientEnv);
        TLSRecordLayer records(f, pair[0], false);
        std::uint8_t type = 0;
        TLSBytes body, raw;
        ASSERT_EQ(records.readHandshake(type, body, raw), 0);
        records.setVersion(kTLS1Version, false);
        auto send = [&](std::uint8_t t, TLSWriter& w) {
            TLSBytes m{t, static_cast<unsigned char>(w.data().size() >> 16),
                       static_cast<unsigned char>(w.data().size() >> 8),
                       static_cast<unsigned char>(w.data().size())};
            m.insert(m.end(), w.data().begin(), w.data().end());
            records.writeRecord(tlsrecord::kHandshake, m.data(), m.size(), true);
        };
        TLSWriter hello;
        hello.u16(kTLS1Version);
        hello.bytes(std::string(32, 'r').data(), 32);
        hello.vector(1, [&] { hello.bytes(std::string(32, 's').data(), 32); });
        hello.u16(c.suite);
        hello.u8(0);
        send(tlshs::kServerHello, hello);
        TLSWriter cert;
        cert.vector(3, [&] { cert.vector(3, [&] { cert.bytes(certificate.data(), certificate.size()); }); });
        send(tlshs::kCertificate, cert);
        std::string publicKey, privateKey, modulus, exponent;
        ASSERT_TRUE(tlscrypto::rsaKeyGenerate(f, c.tempBits, publicKey, privateKey));
        ASSERT_TRUE(tlscrypto::rsaPublicParts(publicKey, modulus, exponent));
        TLSWriter exchange;
        exchange.vector(2, [&] { exchange.bytes(modulus.data(), modulus.size()); });
        exchange.vector(2, [&] { exchange.bytes(exponent.data(), exponent.size()); });
        exchange.vector(2, [&] { exchange.bytes(std::string(256, 'x').data(), 256); });
        send(tlshs::kServerKeyExchange, exchange);
        TLSWriter done;
        send(tlshs::kServerHelloDone, done);
        client.join();
        close(pair[0]);
        close(pair[1]);
        EXPECT_EQ(clientRc, PYX_ERROR_BAD_KEY_LEN_FOR_EXPORT) << c.name;
    }
}

}  // namespace
