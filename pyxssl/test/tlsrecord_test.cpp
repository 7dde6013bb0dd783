// The padding and MAC check of a decrypted CBC fragment: every padding
// length under both versions' rules, and the faults each rule must catch.
#include "tlsrecord.h"

#include <gtest/gtest.h>

#include <string>

#include <memory>

#include "pyxkryalgorithmfactory.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "tlsvalidation.h"

namespace {

constexpr std::size_t kBlock = 8;
constexpr std::uint64_t kSequence = 7;
constexpr std::uint8_t kType = tlsrecord::kApplicationData;

class TLSRecordCBC : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        validation = new TLSValidation;
        ASSERT_EQ(validation->attachFactory(), 0);
    }
    static void TearDownTestSuite() { delete validation; }

    static const PYXKRYAlgorithmFactory& factory() { return *validation->factory(); }

    // Data, its MAC, pad bytes of the given value, the length byte; the data
    // as long as it takes to fill whole blocks.
    static TLSBytes fragment(const TLSRecordMac& mac, std::size_t pad, unsigned char padValue,
                             std::size_t& dataLength) {
        std::size_t rest = mac.length() + pad + 1;
        dataLength = kBlock + (kBlock - rest % kBlock) % kBlock;
        TLSBytes data(dataLength);
        for (std::size_t i = 0; i < dataLength; ++i)
            data[i] = static_cast<unsigned char>(i * 31 + 5);
        TLSBytes out = data;
        TLSBytes m = mac.compute(kSequence, kType, data.data(), data.size());
        out.insert(out.end(), m.begin(), m.end());
        out.insert(out.end(), pad, padValue);
        out.push_back(static_cast<unsigned char>(pad));
        return out;
    }

    static bool open(const TLSRecordMac& mac, std::uint16_t version, const TLSBytes& f,
                     std::size_t& dataLength) {
        return tlsrecord::openCBC(mac, version, kSequence, kType, f.data(), f.size(),
                                  kBlock, dataLength);
    }

    static TLSValidation* validation;
};

TLSValidation* TLSRecordCBC::validation = nullptr;

struct Rule {
    const char* name;
    std::uint16_t version;
    // Whether a padding of that length, every byte its value, is taken.
    bool (*takes)(std::size_t pad);
};

const Rule kRules[] = {
    {"SSL 3.0", kSSL3Version, [](std::size_t pad) { return pad < kBlock; }},
    {"TLS 1.0", kTLS1Version, [](std::size_t) { return true; }},
};

TEST_F(TLSRecordCBC, EveryPaddingLengthUnderEachRule) {
    const TLSBytes secret(20, 0x5a);
    for (const Rule& rule : kRules) {
        TLSRecordMac mac(factory(), rule.version, TLSHash::SHA1, secret);
        for (std::size_t pad = 0; pad <= 255; ++pad) {
            SCOPED_TRACE(std::string(rule.name) + " padding " + std::to_string(pad));
            std::size_t expected = 0;
            TLSBytes f = fragment(mac, pad, static_cast<unsigned char>(pad), expected);
            std::size_t got = 0;
            EXPECT_EQ(open(mac, rule.version, f, got), rule.takes(pad));
            if (rule.takes(pad)) {
                EXPECT_EQ(got, expected);
            }
        }
    }
}

struct Fault {
    const char* name;
    std::uint16_t version;
    std::size_t pad;
    unsigned char padValue;  // of the pad bytes before the length byte
    std::size_t flip;        // byte flipped, counted from the end; 0: none
    bool taken;
};

const Fault kFaults[] = {
    {"SSL 3.0 takes pad bytes of any value", kSSL3Version, 7, 0x00, 0, true},
    {"TLS 1.0 refuses pad bytes unlike the length", kTLS1Version, 7, 0x00, 0, false},
    {"TLS 1.0 refuses one wrong pad byte at the front", kTLS1Version, 200, 200, 201, false},
    {"TLS 1.0 refuses one wrong pad byte next to the length", kTLS1Version, 9, 9, 2, false},
    {"SSL 3.0 refuses a flipped MAC byte", kSSL3Version, 3, 3, 5, false},
    {"TLS 1.0 refuses a flipped MAC byte", kTLS1Version, 3, 3, 5, false},
    {"TLS 1.0 refuses a flipped data byte", kTLS1Version, 40, 40, 62, false},
    {"SSL 3.0 refuses a flipped data byte", kSSL3Version, 0, 0, 22, false},
};

TEST_F(TLSRecordCBC, FaultsEachRuleCatches) {
    const TLSBytes secret(20, 0x33);
    for (const Fault& c : kFaults) {
        SCOPED_TRACE(c.name);
        TLSRecordMac mac(factory(), c.version, TLSHash::SHA1, secret);
        std::size_t expected = 0;
        TLSBytes f = fragment(mac, c.pad, c.padValue, expected);
        if (c.flip)
            f[f.size() - c.flip] ^= 0x01;
        std::size_t got = 0;
        EXPECT_EQ(open(mac, c.version, f, got), c.taken);
    }
}

TEST_F(TLSRecordCBC, PaddingLongerThanTheFragmentRefused) {
    const TLSBytes secret(20, 0x44);
    for (const Rule& rule : kRules) {
        SCOPED_TRACE(rule.name);
        TLSRecordMac mac(factory(), rule.version, TLSHash::SHA1, secret);
        // 24 bytes: a MAC and padding only; a length byte of 200 reaches past the start.
        TLSBytes f(24, 200);
        std::size_t got = 0;
        EXPECT_FALSE(open(mac, rule.version, f, got));
    }
}

// The record MAC of every version and hash beside the same MAC put together
// from the provider's own digest and keyed digest.
struct MacCase {
    const char* name;
    std::uint16_t version;
    TLSHash hash;
    std::size_t secretLength;
    std::size_t dataLength;
    std::uint64_t sequence;
};

const MacCase kMacCases[] = {
    {"TLS 1.0 SHA-1, empty record", kTLS1Version, TLSHash::SHA1, 20, 0, 0},
    {"TLS 1.0 SHA-1, full record", kTLS1Version, TLSHash::SHA1, 20, 16384, 1},
    {"TLS 1.0 SHA-1, inner hash ends on a block", kTLS1Version, TLSHash::SHA1, 20, 42, 9},
    {"TLS 1.0 MD5, one byte", kTLS1Version, TLSHash::MD5, 16, 1, 0x0102030405060708ull},
    {"TLS 1.0 MD5, header and data past a block", kTLS1Version, TLSHash::MD5, 16, 60, 3},
    {"SSL 3.0 SHA-1, empty record", kSSL3Version, TLSHash::SHA1, 20, 0, 0},
    {"SSL 3.0 SHA-1, full record", kSSL3Version, TLSHash::SHA1, 20, 16384, 77},
    {"SSL 3.0 MD5, prefix ends on a block", kSSL3Version, TLSHash::MD5, 16, 5, 1ull << 40},
    {"SSL 3.0 MD5, export-sized secret", kSSL3Version, TLSHash::MD5, 16, 300, 2},
};

class TLSRecordMacCases : public TLSRecordCBC {
protected:
    static TLSBytes digestOf(TLSHash hash, const TLSBytes& input) {
        std::unique_ptr<PYXKRYDigestAlgorithm> d(hash == TLSHash::MD5
                                                     ? factory().make_MD5_DigestAlgorithm()
                                                     : factory().make_SHA1_DigestAlgorithm());
        PYXBuffer r = d->digestData(
            PYXASNCBuffer(const_cast<unsigned char*>(input.data()),
                          static_cast<std::uint32_t>(input.size())));
        return TLSBytes(r.getValue(), r.getValue() + r.getLength());
    }
    static TLSBytes keyedDigestOf(TLSHash hash, const TLSBytes& key, const TLSBytes& input) {
        PYXASNCBuffer k(const_cast<unsigned char*>(key.data()),
                        static_cast<std::uint32_t>(key.size()));
        std::unique_ptr<PYXKRYDigestAlgorithm> d(hash == TLSHash::MD5
                                                     ? factory().make_MD5_KeyedDigestAlgorithm(k)
                                                     : factory().make_SHA1_KeyedDigestAlgorithm(k));
        PYXBuffer r = d->digestData(
            PYXASNCBuffer(const_cast<unsigned char*>(input.data()),
                          static_cast<std::uint32_t>(input.size())));
        return TLSBytes(r.getValue(), r.getValue() + r.getLength());
    }
    static TLSBytes expected(const MacCase& c, const TLSBytes& secret, const TLSBytes& data) {
        TLSBytes header;
        for (int shift = 56; shift >= 0; shift -= 8)
            header.push_back(static_cast<unsigned char>(c.sequence >> shift));
        header.push_back(kType);
        if (c.version != kSSL3Version) {
            header.push_back(static_cast<unsigned char>(c.version >> 8));
            header.push_back(static_cast<unsigned char>(c.version));
        }
        header.push_back(static_cast<unsigned char>(data.size() >> 8));
        header.push_back(static_cast<unsigned char>(data.size()));
        if (c.version != kSSL3Version) {
            TLSBytes input = header;
            input.insert(input.end(), data.begin(), data.end());
            return keyedDigestOf(c.hash, secret, input);
        }
        const std::size_t padLength = c.hash == TLSHash::MD5 ? 48 : 40;
        TLSBytes inner = secret;
        inner.insert(inner.end(), padLength, 0x36);
        inner.insert(inner.end(), header.begin(), header.end());
        inner.insert(inner.end(), data.begin(), data.end());
        TLSBytes outer = secret;
        outer.insert(outer.end(), padLength, 0x5c);
        TLSBytes innerHash = digestOf(c.hash, inner);
        outer.insert(outer.end(), innerHash.begin(), innerHash.end());
        return digestOf(c.hash, outer);
    }
};

TEST_F(TLSRecordMacCases, EveryVersionAndHashMatchesTheProvidersConstruction) {
    for (const MacCase& c : kMacCases) {
        SCOPED_TRACE(c.name);
        TLSBytes secret(c.secretLength), data(c.dataLength);
        for (std::size_t i = 0; i < secret.size(); ++i)
            secret[i] = static_cast<unsigned char>(0xA0 + i);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i * 7 + 1);
        TLSRecordMac mac(factory(), c.version, c.hash, secret);
        TLSBytes want = expected(c, secret, data);
        ASSERT_EQ(want.size(), mac.length());
        EXPECT_EQ(mac.compute(c.sequence, kType, data.data(), data.size()), want);
        // The kept prefixes serve every record alike: a second one gives the same.
        EXPECT_EQ(mac.compute(c.sequence, kType, data.data(), data.size()), want);
    }
}

}  // namespace
