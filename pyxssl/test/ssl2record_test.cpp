// SSL 2.0 records with fixed keys over an in-memory pipe, the message
// decoders and the master-key recovery.
#include "ssl2record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>

#include "pyxkrycompositealgorithmfactory.h"
#include "pyxtlsapi.h"
#include "ssl2server.h"
#include "tlsvalidation.h"

namespace {

using ssl2::Bytes;
using ssl2::SecretBytes;

// One direction of bytes; reading past the end is the peer's close.
class MemoryTransport : public ssl2::Transport {
public:
    explicit MemoryTransport(std::deque<std::uint8_t>& in, std::deque<std::uint8_t>& out)
        : m_in(in), m_out(out) {}
    int readFully(std::uint8_t* p, std::size_t n) override {
        if (m_in.size() < n)
            return PYX_ERROR_SOCKET_CLOSED;
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = m_in.front();
            m_in.pop_front();
        }
        return 0;
    }
    int writeFully(const std::uint8_t* p, std::size_t n) override {
        m_out.insert(m_out.end(), p, p + n);
        return 0;
    }

private:
    std::deque<std::uint8_t>& m_in;
    std::deque<std::uint8_t>& m_out;
};

class SSL2Record : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        validation = new TLSValidation;
        ASSERT_EQ(validation->attachFactory(), 0);
        crypto = new ssl2::Crypto(*validation->factory());
    }
    static void TearDownTestSuite() {
        delete crypto;
        delete validation;
    }

    // A server and a client layer over one pipe, both keyed for the kind.
    struct Pair {
        std::deque<std::uint8_t> toClient, toServer;
        MemoryTransport serverEnd{toServer, toClient};
        MemoryTransport clientEnd{toClient, toServer};
        ssl2::RecordLayer server{serverEnd, *crypto};
        ssl2::RecordLayer client{clientEnd, *crypto};
    };
    static void key(Pair& p, const ssl2::Kind& kind) {
        SecretBytes serverWrite(kind.keyBytes), clientWrite(kind.keyBytes);
        for (unsigned i = 0; i < kind.keyBytes; ++i) {
            serverWrite[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
            clientWrite[i] = static_cast<std::uint8_t>(0xA5 ^ i);
        }
        Bytes iv(kind.keyArg, 0x5A);
        ASSERT_TRUE(p.server.startCipher(kind, clientWrite, serverWrite, iv));
        ASSERT_TRUE(p.client.startCipher(kind, serverWrite, clientWrite, iv));
    }

    static TLSValidation* validation;
    static ssl2::Crypto* crypto;
};
TLSValidation* SSL2Record::validation = nullptr;
ssl2::Crypto* SSL2Record::crypto = nullptr;

const int kAllKinds[] = {1, 2, 3, 4, 6, 7};

TEST_F(SSL2Record, KindsAndListCharacters) {
    for (int code : kAllKinds) {
        const ssl2::Kind* k = ssl2::kindByCode(code);
        ASSERT_NE(k, nullptr) << code;
        EXPECT_EQ(ssl2::kindByBytes(k->bytes), k);
        EXPECT_EQ(ssl2::kindOfListChar(static_cast<char>('0' + code)), code);
    }
    for (char c : {'0', '5', '8', '9', 'A', ' '}) EXPECT_EQ(ssl2::kindOfListChar(c), 0) << c;
    const std::uint8_t idea[3] = {0x05, 0x00, 0x80};
    EXPECT_EQ(ssl2::kindByBytes(idea), nullptr);
}

TEST_F(SSL2Record, DataOfEverySizeEachWayForEveryKind) {
    for (int code : kAllKinds) {
        const ssl2::Kind& kind = *ssl2::kindByCode(code);
        Pair p;
        // The clear hellos count in the sequence numbers.
        const std::uint8_t hello[] = {1, 0, 2};
        ASSERT_EQ(p.client.write(hello, sizeof hello), 0);
        Bytes got;
        ASSERT_EQ(p.server.read(got), 0);
        key(p, kind);
        Bytes data(70000);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{15},
                              p.server.maxData(), data.size()}) {
            ASSERT_EQ(p.server.writeAll(data.data(), n), 0) << code << " " << n;
            Bytes all;
            while (all.size() < n) {
                ASSERT_EQ(p.client.read(got), 0) << "kind " << code << " size " << n;
                all.insert(all.end(), got.begin(), got.end());
            }
            EXPECT_EQ(all, Bytes(data.begin(), data.begin() + n)) << code << " " << n;
            ASSERT_EQ(p.client.writeAll(data.data(), n), 0);
            all.clear();
            while (all.size() < n) {
                ASSERT_EQ(p.server.read(got), 0) << "kind " << code << " size " << n;
                all.insert(all.end(), got.begin(), got.end());
            }
            EXPECT_EQ(all, Bytes(data.begin(), data.begin() + n)) << code << " " << n;
        }
        EXPECT_TRUE(p.toClient.empty() && p.toServer.empty());
    }
}

// A protected record as the client wrote it, changed on its way.
TEST_F(SSL2Record, DamagedRecordsAllGiveBadMac) {
    struct Case {
        const char* name;
        int kind;
        void (*damage)(std::deque<std::uint8_t>& record);
        int expected;
    } cases[] = {
        {"flipped MAC byte, RC4", 1, [](std::deque<std::uint8_t>& r) { r[2] ^= 1; }, 411},
        {"flipped MAC byte, 3DES", 7, [](std::deque<std::uint8_t>& r) { r[3] ^= 1; }, 411},
        {"flipped last data byte, DES", 6, [](std::deque<std::uint8_t>& r) { r.back() ^= 0x80; },
         411},
        {"padding count past the block size", 7, [](std::deque<std::uint8_t>& r) { r[2] = 9; },
         411},
        {"padding count 1 on RC4", 1,
         [](std::deque<std::uint8_t>& r) {
             // As a three-byte header with one byte of padding.
             std::size_t n = ((r[0] & 0x7F) << 8) | r[1];
             r[0] = static_cast<std::uint8_t>(n >> 8);
             r[1] = static_cast<std::uint8_t>(n);
             r.insert(r.begin() + 2, 1);
         },
         411},
        {"length not whole blocks", 3,
         [](std::deque<std::uint8_t>& r) {
             r[1] = static_cast<std::uint8_t>(r[1] - 1);
             r.pop_back();
         },
         411},
        {"shorter than a MAC", 1,
         [](std::deque<std::uint8_t>& r) {
             r.resize(2 + 15);
             r[0] = 0x80;
             r[1] = 15;
         },
         411},
        {"truncated", 7, [](std::deque<std::uint8_t>& r) { r.pop_back(); }, 420},
        {"replayed as the next record", 1,
         [](std::deque<std::uint8_t>& r) {
             std::deque<std::uint8_t> copy = r;
             r.insert(r.end(), copy.begin(), copy.end());
         },
         -1},
    };
    for (const Case& c : cases) {
        Pair p;
        key(p, *ssl2::kindByCode(c.kind));
        const std::uint8_t data[] = "seventeen bytes!!";
        ASSERT_EQ(p.client.write(data, 17), 0);
        c.damage(p.toServer);
        Bytes got;
        if (c.expected == -1) {
            EXPECT_EQ(p.server.read(got), 0) << c.name;
            EXPECT_EQ(p.server.read(got), 411) << c.name;
        } else {
            EXPECT_EQ(p.server.read(got), c.expected) << c.name;
        }
    }
}

TEST_F(SSL2Record, ClearRecords) {
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
        Bytes data;
    } cases[] = {
        {"two-byte header", {0x80, 0x03, 1, 2, 3}, 0, {1, 2, 3}},
        {"three-byte header without padding", {0x00, 0x02, 0x00, 9, 9}, 0, {9, 9}},
        {"three-byte header with padding", {0x00, 0x02, 0x01, 9, 9}, 410, {}},
        {"empty record", {0x80, 0x00}, 410, {}},
        {"short", {0x80, 0x05, 1, 2}, 420, {}},
    };
    for (const Case& c : cases) {
        std::deque<std::uint8_t> in(c.bytes.begin(), c.bytes.end()), out;
        MemoryTransport t(in, out);
        ssl2::RecordLayer layer(t, *crypto);
        Bytes got;
        EXPECT_EQ(layer.read(got), c.expected) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(got, c.data) << c.name;
        }
    }
}

TEST_F(SSL2Record, FirstBytesReadElsewhere) {
    std::deque<std::uint8_t> in{0x02, 4, 5}, out;
    MemoryTransport t(in, out);
    ssl2::RecordLayer layer(t, *crypto);
    const std::uint8_t first[] = {0x80};
    layer.pushBack(first, 1);
    Bytes got;
    ASSERT_EQ(layer.read(got), 0);
    EXPECT_EQ(got, (Bytes{4, 5}));
}

TEST_F(SSL2Record, KeyMaterialLengths) {
    SecretBytes master(16);
    Bytes challenge(16, 1), id(16, 2);
    for (int code : kAllKinds) {
        const ssl2::Kind& k = *ssl2::kindByCode(code);
        SecretBytes m = ssl2::keyMaterial(*crypto, master, challenge, id, k.keyBytes);
        EXPECT_EQ(m.size(), 2u * k.keyBytes) << code;
    }
    // The DES kind uses the two halves of KEY-MATERIAL-0; 3DES three blocks.
    SecretBytes des = ssl2::keyMaterial(*crypto, master, challenge, id, 8);
    SecretBytes rc4 = ssl2::keyMaterial(*crypto, master, challenge, id, 16);
    SecretBytes ede = ssl2::keyMaterial(*crypto, master, challenge, id, 24);
    EXPECT_EQ(0, std::memcmp(des.data(), rc4.data(), 16));
    EXPECT_EQ(0, std::memcmp(ede.data(), rc4.data(), 32));
}

// Blocks as a raw RSA decryption leaves them: 00 02 padding 00 secret.
SecretBytes block(std::size_t k, std::size_t secretLength, int variant) {
    SecretBytes b(k);
    for (std::size_t i = 0; i < k; ++i) b[i] = static_cast<std::uint8_t>(0x40 + i % 50);
    b[0] = 0;
    b[1] = 2;
    std::size_t separator = k - secretLength - 1;
    b[separator] = 0;
    switch (variant) {
        case 1:  // wrong type byte
            b[1] = 1;
            break;
        case 2:  // no separator
            b[separator] = 0x77;
            break;
        case 3:  // a zero among the first eight padding bytes
            b[5] = 0;
            break;
        case 4:  // rollback padding
            for (std::size_t i = separator - 8; i < separator; ++i) b[i] = 3;
            break;
        case 5:  // leading byte not zero
            b[0] = 1;
            break;
    }
    return b;
}

TEST_F(SSL2Record, RecoverSecret) {
    struct Case {
        const char* name;
        std::size_t blockSecret;  // the secret length the block holds
        int variant;
        bool rollbackCheck;
        bool decoded;  // else the fallback
    } cases[] = {
        {"good block", 16, 0, true, true},
        {"wrong type byte", 16, 1, false, false},
        {"no separator", 16, 2, false, false},
        {"zero in the first padding bytes", 16, 3, false, false},
        {"leading byte", 16, 5, false, false},
        {"secret one byte short", 15, 0, false, false},
        {"secret one byte long", 17, 0, false, false},
        {"rollback padding, SSL 3.0 allowed", 16, 4, true, false},
        {"rollback padding, SSL 2.0 only", 16, 4, false, true},
    };
    const std::size_t k = 128;
    SecretBytes fallback(16);
    for (std::size_t i = 0; i < 16; ++i) fallback[i] = static_cast<std::uint8_t>(0xF0 + i);
    for (const Case& c : cases) {
        SecretBytes b = block(k, c.blockSecret, c.variant);
        SecretBytes out = ssl2::recoverSecret(b, 16, c.rollbackCheck, fallback);
        ASSERT_EQ(out.size(), 16u) << c.name;
        const std::uint8_t* expected = c.decoded ? b.data() + k - 16 : fallback.data();
        EXPECT_EQ(0, std::memcmp(out.data(), expected, 16)) << c.name;
    }
    SecretBytes empty;
    EXPECT_EQ(0, std::memcmp(ssl2::recoverSecret(empty, 16, false, fallback).data(),
                             fallback.data(), 16));
}

Bytes hello(std::size_t specs, std::size_t sid, std::size_t challenge, int extra = 0) {
    Bytes m{1, 0, 2};
    m.push_back(static_cast<std::uint8_t>(specs >> 8));
    m.push_back(static_cast<std::uint8_t>(specs));
    m.push_back(0);
    m.push_back(static_cast<std::uint8_t>(sid));
    m.push_back(0);
    m.push_back(static_cast<std::uint8_t>(challenge));
    for (std::size_t i = 0; i < specs; ++i) m.push_back(i % 3 == 0 ? 7 : i % 3 == 1 ? 0 : 0xC0);
    m.insert(m.end(), sid + challenge + extra, 0x33);
    return m;
}

TEST_F(SSL2Record, ParseClientHello) {
    struct Case {
        const char* name;
        Bytes message;
        int expected;
    } cases[] = {
        {"plain", hello(3, 0, 16), 0},
        {"with session id, challenge 32", hello(6, 16, 32), 0},
        {"challenge 15", hello(3, 0, 15), 410},
        {"challenge 33", hello(3, 0, 33), 410},
        {"specs not whole codes", hello(4, 0, 16), 410},
        {"no specs", hello(0, 0, 16), 410},
        {"session id 8", hello(3, 8, 16), 410},
        {"a byte too many", hello(3, 0, 16, 1), 410},
        {"a byte short", hello(3, 0, 16, -1), 410},
        {"header only", Bytes{1, 0, 2, 0, 3}, 410},
        {"other message", Bytes{2, 0, 2, 0, 3, 0, 0, 0, 16}, 410},
    };
    for (const Case& c : cases) {
        ssl2::ClientHello h;
        EXPECT_EQ(ssl2::parseClientHello(c.message, h), c.expected) << c.name;
    }
    ssl2::ClientHello h;
    ASSERT_EQ(ssl2::parseClientHello(hello(6, 16, 32), h), 0);
    EXPECT_EQ(h.version, 2);
    EXPECT_EQ(h.specs.size(), 6u);
    EXPECT_EQ(h.sessionId.size(), 16u);
    EXPECT_EQ(h.challenge.size(), 32u);
}

Bytes masterKey(int kind, std::size_t clear, std::size_t encrypted, std::size_t keyArg) {
    const ssl2::Kind* k = ssl2::kindByCode(kind);
    Bytes m{2, k->bytes[0], k->bytes[1], k->bytes[2]};
    for (std::size_t v : {clear, encrypted, keyArg}) {
        m.push_back(static_cast<std::uint8_t>(v >> 8));
        m.push_back(static_cast<std::uint8_t>(v));
    }
    m.insert(m.end(), clear + encrypted + keyArg, 0x44);
    return m;
}

TEST_F(SSL2Record, ParseClientMasterKey) {
    struct Case {
        const char* name;
        const char* offered;
        Bytes message;
        int expected;
    } cases[] = {
        {"kind 7", "7", masterKey(7, 0, 128, 8), 0},
        {"kind 2 with its clear bytes", "27", masterKey(2, 11, 128, 0), 0},
        {"kind 4", "4", masterKey(4, 11, 128, 8), 0},
        {"kind not offered", "7", masterKey(2, 11, 128, 0), 410},
        {"clear bytes on kind 7", "7", masterKey(7, 11, 128, 8), 410},
        {"no clear bytes on kind 2", "2", masterKey(2, 0, 128, 0), 410},
        {"key argument of 7", "7", masterKey(7, 0, 128, 7), 410},
        {"key argument on RC4", "1", masterKey(1, 0, 128, 8), 410},
        {"encrypted key short of the modulus", "7", masterKey(7, 0, 127, 8), 410},
        {"trailing byte", "7",
         [] {
             Bytes m = masterKey(7, 0, 128, 8);
             m.push_back(0);
             return m;
         }(),
         410},
        {"IDEA", "7", Bytes{2, 5, 0, 0x80, 0, 0, 0, 128, 0, 8}, 410},
    };
    for (const Case& c : cases) {
        ssl2::ClientMasterKey cmk;
        EXPECT_EQ(ssl2::parseClientMasterKey(c.message, c.offered, 128, cmk), c.expected) << c.name;
    }
}

}  // namespace
