// The kit's MD2, MD5 and SHA-1 digests.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "kitinternal.h"
#include "kittestutil.h"
#include "testsupport.h"

namespace kittest {

std::string kit_digest(const KitAlgorithmInfoType& type, const std::string& data, size_t pieces) {
    Alg a(type);
    if (a.status() != KIT_OK ||
        kit_DigestInit(a.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr) != KIT_OK) {
        return "";
    }
    size_t step = pieces > 1 ? data.size() / pieces + 1 : data.size();
    for (size_t at = 0; at < data.size(); at += step) {
        std::string piece = data.substr(at, step);
        if (kit_DigestUpdate(a.get(), bytes(piece), len(piece), nullptr) != KIT_OK) {
            return "";
        }
    }
    unsigned char out[20];
    unsigned int n = 0;
    if (kit_DigestFinal(a.get(), out, &n, sizeof out, nullptr) != KIT_OK) {
        return "";
    }
    return std::string(reinterpret_cast<char*>(out), n);
}

}  // namespace kittest

using namespace kittest;

namespace {

const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

struct Vector {
    const char* name;
    const KitAlgorithmInfoType* type;
    std::string input;
    const char* digest;
};

}  // namespace

TEST(KitDigest, PublishedVectors) {
    const Vector cases[] = {
        {"MD2 empty", &KIT_AI_MD2, "", "8350e5a3e24c153df2275c9f80692773"},
        {"MD2 a", &KIT_AI_MD2, "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"MD2 abc", &KIT_AI_MD2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"MD2 message digest", &KIT_AI_MD2, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {"MD2 alphabet", &KIT_AI_MD2, "abcdefghijklmnopqrstuvwxyz",
         "4e8ddff3650292ab5a4108c3aa47940b"},
        {"MD2 alnum", &KIT_AI_MD2, kAlnum, "da33def2a42df13975352846c30338cd"},
        {"MD2 digits", &KIT_AI_MD2, kDigits80, "d5976f79d83d3a0dc9806c3c66f3efd8"},
        {"MD5 empty", &KIT_AI_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5 a", &KIT_AI_MD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"MD5 abc", &KIT_AI_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5 message digest", &KIT_AI_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"MD5 alphabet", &KIT_AI_MD5, "abcdefghijklmnopqrstuvwxyz",
         "c3fcd3d76192e4007dfb496cca67e13b"},
        {"MD5 alnum", &KIT_AI_MD5, kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"MD5 digits", &KIT_AI_MD5, kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
        {"SHA-1 empty", &KIT_AI_SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"SHA-1 abc", &KIT_AI_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA-1 two blocks", &KIT_AI_SHA1,
         "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"SHA-1 million a", &KIT_AI_SHA1, std::string(1000000, 'a'),
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Vector& c : cases) {
        EXPECT_EQ(c.digest, to_hex(kit_digest(*c.type, c.input))) << c.name;
        EXPECT_EQ(c.digest, to_hex(kit_digest(*c.type, c.input, 7))) << c.name << " in pieces";
    }
}

TEST(KitDigest, EqualsTheOpensslCommandOnRandomInputs) {
    pyxtest::TempDir dir;
    std::mt19937 rng(1319);
    const struct {
        const char* command;
        const KitAlgorithmInfoType* type;
    } tools[] = {{"md5", &KIT_AI_MD5}, {"sha1", &KIT_AI_SHA1}};
    for (size_t size : {1u, 55u, 56u, 63u, 64u, 65u, 1000u, 4096u, 100000u}) {
        std::string data = random_bytes(rng, size);
        std::string file = dir.file("in.bin");
        pyxtest::write_file(file, data);
        for (const auto& t : tools) {
            std::string out;
            ASSERT_EQ(0, pyxtest::run(std::string("openssl ") + t.command + " -r " + file, &out));
            EXPECT_EQ(out.substr(0, out.find(' ')), to_hex(kit_digest(*t.type, data, 3)))
                << t.command << " of " << size << " bytes";
        }
    }
}

TEST(KitDigest, EachInitOrFinalStartsANewCycle) {
    for (const KitAlgorithmInfoType* type : {&KIT_AI_MD2, &KIT_AI_MD5, &KIT_AI_SHA1}) {
        SCOPED_TRACE(type->name);
        Alg a(*type);
        unsigned char out[20];
        unsigned int n = 0;
        const std::string abc = "abc";
        ASSERT_EQ(KIT_OK, kit_DigestInit(a.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestUpdate(a.get(), bytes("junk"), 4, nullptr));
        // A second init drops what the first cycle took.
        ASSERT_EQ(KIT_OK, kit_DigestInit(a.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestUpdate(a.get(), bytes(abc), 3, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestFinal(a.get(), out, &n, sizeof out, nullptr));
        EXPECT_EQ(kit_digest(*type, abc), std::string(reinterpret_cast<char*>(out), n));
        // After a final the object digests a new message.
        ASSERT_EQ(KIT_OK, kit_DigestFinal(a.get(), out, &n, sizeof out, nullptr));
        EXPECT_EQ(kit_digest(*type, ""), std::string(reinterpret_cast<char*>(out), n));
        ASSERT_EQ(KIT_OK, kit_DigestUpdate(a.get(), bytes(abc), 3, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestFinal(a.get(), out, &n, sizeof out, nullptr));
        EXPECT_EQ(kit_digest(*type, abc), std::string(reinterpret_cast<char*>(out), n));
    }
}

TEST(KitDigest, FinalNeverWritesPastItsMaximum) {
    for (const KitAlgorithmInfoType* type : {&KIT_AI_MD2, &KIT_AI_MD5, &KIT_AI_SHA1}) {
        SCOPED_TRACE(type->name);
        unsigned int length = type == &KIT_AI_SHA1 ? 20 : 16;
        Alg a(*type);
        unsigned char out[32];
        std::memset(out, 0xEE, sizeof out);
        unsigned int n = 99;
        ASSERT_EQ(KIT_OK, kit_DigestInit(a.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr));
        EXPECT_EQ(KIT_ERR_OUTPUT_LENGTH, kit_DigestFinal(a.get(), out, &n, length - 1, nullptr));
        EXPECT_EQ(99u, n);
        for (unsigned char c : out) {
            ASSERT_EQ(0xEE, c);
        }
        ASSERT_EQ(KIT_OK, kit_DigestInit(a.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestFinal(a.get(), out, &n, length, nullptr));
        EXPECT_EQ(length, n);
        EXPECT_EQ(0xEE, out[length]);
    }
}

TEST(KitDigest, ASavedStateServesAsThePrefixOfLaterDigests) {
    for (const KitAlgorithmInfoType* type : {&KIT_AI_MD2, &KIT_AI_MD5, &KIT_AI_SHA1}) {
        SCOPED_TRACE(type->name);
        Alg a(*type);
        unsigned char out[20];
        unsigned int n = 0;
        auto text = [&] { return std::string(reinterpret_cast<char*>(out), n); };
        auto from = [&](unsigned int slot, const std::string& data) {
            EXPECT_EQ(KIT_OK, kit_DigestFromState(a.get(), slot, bytes(data), len(data), out, &n,
                                                  sizeof out));
            return text();
        };
        ASSERT_EQ(KIT_OK, kit_DigestInit(a.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr));
        // Nothing saved yet.
        EXPECT_EQ(KIT_ERR_NOT_INITIALISED,
                  kit_DigestFromState(a.get(), 0, nullptr, 0, out, &n, sizeof out));
        ASSERT_EQ(KIT_OK, kit_DigestInit(a.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestUpdate(a.get(), bytes(kAlnum), len(kAlnum), nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestSaveState(a.get(), 0));
        // The running state goes on from where it was saved.
        ASSERT_EQ(KIT_OK, kit_DigestUpdate(a.get(), bytes("one"), 3, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestFinal(a.get(), out, &n, sizeof out, nullptr));
        EXPECT_EQ(kit_digest(*type, kAlnum + "one"), text());
        // A save after a final keeps the empty prefix.
        ASSERT_EQ(KIT_OK, kit_DigestSaveState(a.get(), 1));

        const struct {
            const char* name;
            unsigned int slot;
            std::string data;
            std::string expected;
        } cases[] = {
            {"the prefix and more", 0, "two", kAlnum + "two"},
            {"the prefix again, unchanged by the last digest", 0, "three", kAlnum + "three"},
            {"the prefix alone", 0, "", kAlnum},
            {"the empty prefix", 1, kDigits80, kDigits80},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(kit_digest(*type, c.expected), from(c.slot, c.data));
        }
        // It ends its cycle as a final does: an update starts a new message.
        ASSERT_EQ(KIT_OK, kit_DigestUpdate(a.get(), bytes("x"), 1, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestFinal(a.get(), out, &n, sizeof out, nullptr));
        EXPECT_EQ(kit_digest(*type, "x"), text());

        EXPECT_EQ(KIT_ERR_ARGUMENT, kit_DigestSaveState(a.get(), 2));
        EXPECT_EQ(KIT_ERR_ARGUMENT, kit_DigestFromState(a.get(), 2, nullptr, 0, out, &n, 20));
        EXPECT_EQ(KIT_ERR_ARGUMENT, kit_DigestFromState(a.get(), 0, nullptr, 1, out, &n, 20));
        EXPECT_EQ(KIT_ERR_OUTPUT_LENGTH, kit_DigestFromState(a.get(), 0, nullptr, 0, out, &n, 15));
    }
    // Only a started digest has a state to save.
    Alg fresh(KIT_AI_SHA1);
    EXPECT_EQ(KIT_ERR_NOT_INITIALISED, kit_DigestSaveState(fresh.get(), 0));
    Alg random(KIT_AI_RANDOM);
    unsigned char out[20];
    unsigned int n = 0;
    EXPECT_EQ(KIT_ERR_WRONG_ALGORITHM,
              kit_DigestFromState(random.get(), 0, nullptr, 0, out, &n, 20));
}

TEST(KitDigest, IteratingFromAStateDigestsEachRoundsDigest) {
    for (const KitAlgorithmInfoType* type : {&KIT_AI_MD2, &KIT_AI_MD5, &KIT_AI_SHA1}) {
        SCOPED_TRACE(type->name);
        Alg a(*type);
        ASSERT_EQ(KIT_OK, kit_DigestInit(a.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestUpdate(a.get(), bytes("salt"), 4, nullptr));
        ASSERT_EQ(KIT_OK, kit_DigestSaveState(a.get(), 1));
        for (unsigned int count : {1u, 2u, 3u, 1000u}) {
            SCOPED_TRACE(count);
            std::string expected = kit_digest(*type, "salt" + kDigits80);
            for (unsigned int i = 1; i < count; ++i) {
                expected = kit_digest(*type, "salt" + expected);
            }
            unsigned char out[20];
            unsigned int n = 0;
            ASSERT_EQ(KIT_OK,
                      kit_DigestIterateFromState(a.get(), 1, bytes(kDigits80), len(kDigits80),
                                                 count, out, &n, sizeof out));
            EXPECT_EQ(to_hex(expected), to_hex(std::string(reinterpret_cast<char*>(out), n)));
        }
        unsigned char out[20];
        unsigned int n = 0;
        EXPECT_EQ(KIT_ERR_ARGUMENT,
                  kit_DigestIterateFromState(a.get(), 1, nullptr, 0, 0, out, &n, sizeof out));
        EXPECT_EQ(KIT_ERR_NOT_INITIALISED,
                  kit_DigestIterateFromState(a.get(), 0, nullptr, 0, 1, out, &n, sizeof out));
    }
}
