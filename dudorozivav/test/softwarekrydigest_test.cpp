// The provider's digests and keyed digests.
#include <gtest/gtest.h>
#include <nettle/md2.h>

#include <random>
#include <string>

#include "kit.h"
#include "kittestutil.h"
#include "providertestutil.h"
#include "testsupport.h"

using namespace providertest;
using kittest::from_hex;
using kittest::to_hex;

namespace {

std::string md2(const std::string& data) {
    md2_ctx ctx;
    md2_init(&ctx);
    md2_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    unsigned char out[MD2_DIGEST_SIZE];
    md2_digest(&ctx, sizeof out, out);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// HMAC over Nettle's MD2, with 64-byte pads, written out from its definition.
std::string reference_hmac_md2(std::string key, const std::string& data) {
    if (key.size() > 64) {
        key = md2(key);
    }
    key.resize(64, '\0');
    std::string inner = key, outer = key;
    for (size_t i = 0; i < 64; ++i) {
        inner[i] ^= 0x36;
        outer[i] ^= 0x5C;
    }
    return md2(outer + md2(inner + data));
}

// A digest of another provider: the keyed digest cannot keep its states.
class ForeignDigest : public PYXKRYDigestAlgorithm {
public:
    explicit ForeignDigest(int row) : m_inner(digest(row)) {}
    PYXBuffer digestData(const PYXASNCBuffer& data) override { return m_inner->digestData(data); }
    void digestDataInit() override { m_inner->digestDataInit(); }
    void digestDataUpdate(const PYXASNCBuffer& data) override { m_inner->digestDataUpdate(data); }
    PYXBuffer digestDataFinal() override { return m_inner->digestDataFinal(); }

private:
    std::unique_ptr<PYXKRYDigestAlgorithm> m_inner;
};

}  // namespace

TEST(SoftwareKRYDigestAlgorithm, DigestsAndNames) {
    struct Case {
        int row;
        std::string data;
        const char* digest;
    } cases[] = {
        {BSAFE_ROW_MD2, "", "8350e5a3e24c153df2275c9f80692773"},
        {BSAFE_ROW_MD2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {BSAFE_ROW_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {BSAFE_ROW_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {BSAFE_ROW_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {BSAFE_ROW_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    };
    for (const Case& c : cases) {
        auto d = digest(c.row);
        EXPECT_EQ(c.digest, to_hex(str(d->digestData(view(c.data))))) << c.row << " " << c.data;
        // The view is read from its current position on.
        std::string padded = "xyz" + c.data;
        PYXASNCBuffer v = view(padded);
        v.current += 3;
        v.remaining -= 3;
        EXPECT_EQ(c.digest, to_hex(str(d->digestData(v)))) << c.row << " " << c.data;
        d->digestDataInit();
        for (char ch : c.data) {
            d->digestDataUpdate(view(std::string(1, ch)));
        }
        EXPECT_EQ(c.digest, to_hex(str(d->digestDataFinal()))) << c.row << " " << c.data;
    }
    auto d = digest(BSAFE_ROW_MD5);
    EXPECT_TRUE(d->isKindOf("SoftwareKRYDigestAlgorithm"));
    EXPECT_TRUE(d->isKindOf("PYXKRYDigestAlgorithm"));
    EXPECT_TRUE(d->isKindOf("PYXKRYAlgorithm"));
    EXPECT_FALSE(d->isKindOf("SoftwareKRYKeyedDigestAlgorithm"));
    EXPECT_EQ(PYXString("SoftwareKRYDigestAlgorithm"), d->getInstanceName());
}

TEST(SoftwareKRYDigestAlgorithm, AnUpdateBeforeInitRaises572012) {
    for (int row : {BSAFE_ROW_MD2, BSAFE_ROW_MD5, BSAFE_ROW_SHA1}) {
        auto d = digest(row);
        try {
            d->digestDataUpdate(view("data"));
            ADD_FAILURE() << "row " << row << ": no exception";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(572012, e.getError()) << row;
            EXPECT_EQ("B_DigestUpdate() returned error " + std::to_string(KIT_ERR_NOT_INITIALISED),
                      message(e))
                << row;
        }
        auto f = digest(row);
        EXPECT_THROW(f->digestDataFinal(), PYXKRYException) << row;
    }
}

TEST(SoftwareKRYKeyedDigestAlgorithm, PublishedHMACVectors) {
    const std::string aa80(80, '\xaa');
    const std::string large = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string larger =
        "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
    const std::string key4 = from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    struct Case {
        const char* name;
        int row;
        std::string key;
        std::string data;
        const char* mac;
    } cases[] = {
        {"MD5 1", BSAFE_ROW_MD5, std::string(16, '\x0b'), "Hi There",
         "9294727a3638bb1c13f48ef8158bfc9d"},
        {"MD5 2", BSAFE_ROW_MD5, "Jefe", "what do ya want for nothing?",
         "750c783e6ab0b503eaa86e310a5db738"},
        {"MD5 3", BSAFE_ROW_MD5, std::string(16, '\xaa'), std::string(50, '\xdd'),
         "56be34521d144c88dbb8c733f0e8b3f6"},
        {"MD5 4", BSAFE_ROW_MD5, key4, std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {"MD5 5", BSAFE_ROW_MD5, std::string(16, '\x0c'), "Test With Truncation",
         "56461ef2342edc00f9bab995690efd4c"},
        {"MD5 6", BSAFE_ROW_MD5, aa80, large, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"MD5 7", BSAFE_ROW_MD5, aa80, larger, "6f630fad67cda0ee1fb1f562db3aa53e"},
        {"SHA-1 1", BSAFE_ROW_SHA1, std::string(20, '\x0b'), "Hi There",
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"SHA-1 2", BSAFE_ROW_SHA1, "Jefe", "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"SHA-1 3", BSAFE_ROW_SHA1, std::string(20, '\xaa'), std::string(50, '\xdd'),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"SHA-1 4", BSAFE_ROW_SHA1, key4, std::string(50, '\xcd'),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"SHA-1 5", BSAFE_ROW_SHA1, std::string(20, '\x0c'), "Test With Truncation",
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {"SHA-1 6", BSAFE_ROW_SHA1, aa80, large, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"SHA-1 7", BSAFE_ROW_SHA1, aa80, larger, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases) {
        auto h = keyed(c.row, c.key);
        EXPECT_EQ(c.mac, to_hex(str(h->digestData(view(c.data))))) << c.name;
    }
}

// HMAC-MD2 against a reference over Nettle's MD2, around the key lengths
// where the block matters.
TEST(SoftwareKRYKeyedDigestAlgorithm, HMACMD2UsesSixtyFourBytePads) {
    std::mt19937 rng(1319);
    for (size_t keyLength : {1u, 16u, 63u, 64u, 65u, 80u, 200u}) {
        for (size_t dataLength : {0u, 1u, 64u, 1000u}) {
            std::string key = kittest::random_bytes(rng, keyLength);
            std::string data = kittest::random_bytes(rng, dataLength);
            auto h = keyed(BSAFE_ROW_MD2, key);
            EXPECT_EQ(to_hex(reference_hmac_md2(key, data)), to_hex(str(h->digestData(view(data)))))
                << "key " << keyLength << ", data " << dataLength;
        }
    }
}

TEST(SoftwareKRYKeyedDigestAlgorithm, KeysOfABlockAreUsedAsTheyAre) {
    // A 64-byte key and the same key with its digest as the key differ; a
    // 65-byte key acts as its 16-byte digest.
    std::string key64(64, 'k');
    std::string key65(65, 'k');
    auto h64 = keyed(BSAFE_ROW_MD5, key64);
    auto h65 = keyed(BSAFE_ROW_MD5, key65);
    auto viaDigest = keyed(BSAFE_ROW_MD5, str(digest(BSAFE_ROW_MD5)->digestData(view(key65))));
    std::string m64 = str(h64->digestData(view("message")));
    std::string m65 = str(h65->digestData(view("message")));
    EXPECT_EQ(str(viaDigest->digestData(view("message"))), m65);
    EXPECT_NE(m64, m65);
    auto same64 = keyed(BSAFE_ROW_MD5, str(digest(BSAFE_ROW_MD5)->digestData(view(key64))));
    EXPECT_NE(str(same64->digestData(view("message"))), m64);
}

TEST(SoftwareKRYKeyedDigestAlgorithm, FinalLeavesTheMessageInPlace) {
    auto h = keyed(BSAFE_ROW_SHA1, "key");
    std::string empty = str(h->digestDataFinal());  // the MAC of the empty message
    EXPECT_EQ(str(keyed(BSAFE_ROW_SHA1, "key")->digestData(view(""))), empty);
    h->digestDataInit();
    h->digestDataUpdate(view("A part"));
    std::string a = str(h->digestDataFinal());
    EXPECT_EQ(a, str(h->digestDataFinal()));
    h->digestDataUpdate(view(", B part"));
    EXPECT_EQ(str(keyed(BSAFE_ROW_SHA1, "key")->digestData(view("A part, B part"))),
              str(h->digestDataFinal()));
    h->digestDataInit();
    EXPECT_EQ(empty, str(h->digestDataFinal()));

    EXPECT_TRUE(h->isKindOf("SoftwareKRYKeyedDigestAlgorithm"));
    EXPECT_TRUE(h->isKindOf("PYXKRYDigestAlgorithm"));
    EXPECT_FALSE(h->isKindOf("SoftwareKRYDigestAlgorithm"));
    EXPECT_EQ(PYXString("SoftwareKRYKeyedDigestAlgorithm"), h->getInstanceName());
}

TEST(SoftwareKRYKeyedDigestAlgorithm, AnotherProvidersDigestGivesTheSameValues) {
    std::mt19937 rng(2202);
    for (int row : {BSAFE_ROW_MD2, BSAFE_ROW_MD5, BSAFE_ROW_SHA1}) {
        for (size_t keyLength : {1u, 64u, 65u}) {
            std::string key = kittest::random_bytes(rng, keyLength);
            SoftwareKRYKeyedDigestAlgorithm foreign(new ForeignDigest(row), view(key));
            auto own = keyed(row, key);
            for (size_t dataLength : {0u, 20u, 64u, 300u}) {
                std::string data = kittest::random_bytes(rng, dataLength);
                EXPECT_EQ(to_hex(str(own->digestData(view(data)))),
                          to_hex(str(foreign.digestData(view(data)))))
                    << "row " << row << ", key " << keyLength << ", data " << dataLength;
            }
        }
    }
}
