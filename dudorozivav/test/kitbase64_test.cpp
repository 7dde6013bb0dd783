// The kit's Base64 coder.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kittestutil.h"
#include "testsupport.h"

using namespace kittest;

namespace {

// The provider's room for one update of n input bytes.
unsigned int bound(unsigned int n) {
    return 4 * (n / 3) + 20;
}

struct Coded {
    int status = KIT_OK;
    std::string out;
    std::vector<unsigned int> updateSizes;
};

// Runs init, one update per piece (each given exactly the provider's room,
// with guard bytes behind it) and final.
Coded code(bool encode, const std::vector<std::string>& pieces) {
    Coded r;
    Alg a(KIT_AI_BASE64);
    r.status = encode ? kit_EncodeInit(a.get()) : kit_DecodeInit(a.get());
    for (const std::string& piece : pieces) {
        if (r.status != KIT_OK) {
            return r;
        }
        unsigned int room = bound(len(piece));
        std::vector<unsigned char> area(room + 8, 0xEE);
        unsigned int n = 0;
        r.status = encode
                       ? kit_EncodeUpdate(a.get(), area.data(), &n, room, bytes(piece), len(piece))
                       : kit_DecodeUpdate(a.get(), area.data(), &n, room, bytes(piece), len(piece));
        for (unsigned int i = room; i < area.size(); ++i) {
            EXPECT_EQ(0xEE, area[i]) << "update wrote past its room";
        }
        r.out.append(reinterpret_cast<char*>(area.data()), n);
        r.updateSizes.push_back(n);
    }
    if (r.status != KIT_OK) {
        return r;
    }
    unsigned char last[20];
    unsigned int n = 0;
    r.status = encode ? kit_EncodeFinal(a.get(), last, &n, sizeof last)
                      : kit_DecodeFinal(a.get(), last, &n, sizeof last);
    r.out.append(reinterpret_cast<char*>(last), n);
    return r;
}

std::vector<std::string> split(const std::string& s, std::mt19937& rng) {
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < s.size()) {
        size_t n = std::min<size_t>(s.size() - at, rng() % 9);
        pieces.push_back(s.substr(at, n));
        at += n;
    }
    return pieces;
}

std::string evp_encode(const std::string& s) {
    std::vector<unsigned char> out(4 * ((s.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(out.data(), bytes(s), static_cast<int>(s.size()));
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

}  // namespace

TEST(KitBase64, PublishedVectorsBothWays) {
    struct Case {
        std::string data;
        std::string text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
    };
    for (const Case& c : cases) {
        Coded e = code(true, {c.data});
        EXPECT_EQ(KIT_OK, e.status) << c.text;
        EXPECT_EQ(c.text, e.out) << pyxtest::hex(c.data);
        Coded d = code(false, {c.text});
        EXPECT_EQ(KIT_OK, d.status) << c.text;
        EXPECT_EQ(c.data, d.out) << c.text;
    }
}

// Random inputs of every length up to 5 000 bytes: the one-call form equals
// OpenSSL's block encoder, pieces give the same text as one update, each
// update stays within its room and hands out whole groups only, and the text
// decodes back.
TEST(KitBase64, RandomInputsInPiecesMatchTheOneCallResult) {
    std::mt19937 rng(4648);
    for (unsigned int size = 0; size <= 5000; size += size < 300 ? 1 : 37) {
        std::string data = random_bytes(rng, size);
        Coded whole = code(true, {data});
        ASSERT_EQ(KIT_OK, whole.status) << size;
        ASSERT_EQ(evp_encode(data), whole.out) << size;
        std::vector<std::string> pieces = split(data, rng);
        Coded parts = code(true, pieces);
        ASSERT_EQ(KIT_OK, parts.status) << size;
        ASSERT_EQ(whole.out, parts.out) << size;
        for (unsigned int n : parts.updateSizes) {
            ASSERT_EQ(0u, n % 4) << size;
        }
        Coded back = code(false, split(whole.out, rng));
        ASSERT_EQ(KIT_OK, back.status) << size;
        ASSERT_EQ(data, back.out) << size;
    }
}

TEST(KitBase64, EqualsTheBase64Command) {
    pyxtest::TempDir dir;
    std::mt19937 rng(2045);
    for (unsigned int size : {0u, 1u, 2u, 3u, 57u, 58u, 76u, 77u, 1000u, 4999u, 5000u}) {
        std::string data = random_bytes(rng, size);
        pyxtest::write_file(dir.file("in.bin"), data);
        std::string expected;
        ASSERT_EQ(0, pyxtest::run("base64 -w0 " + dir.file("in.bin"), &expected));
        EXPECT_EQ(expected, code(true, split(data, rng)).out) << size;
    }
}

TEST(KitBase64, DecoderSkipsLineBreaksAndRefusesMalformedText) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        int status;
        std::string out;
    } cases[] = {
        {"line breaks and blanks", {"Zm9v\r\nYm", "Fy \t\n"}, KIT_OK, "foobar"},
        {"padding split over updates", {"Zm9vYg", "=", "=\n"}, KIT_OK, "foob"},
        {"invalid character", {"Zm9v", "*mFy"}, KIT_ERR_DATA, "foo"},
        {"URL-safe alphabet", {"AP_-"}, KIT_ERR_DATA, ""},
        {"incomplete group", {"Zm9vYmF"}, KIT_ERR_DATA, "foo"},
        {"single character", {"Z"}, KIT_ERR_DATA, ""},
        {"padding too early", {"Z==="}, KIT_ERR_DATA, ""},
        {"data inside padding", {"Zg=a"}, KIT_ERR_DATA, ""},
        {"data after padding", {"Zg==", "Zm9v"}, KIT_ERR_DATA, "f"},
        {"padding alone", {"===="}, KIT_ERR_DATA, ""},
        {"NUL byte", {"Zm9v", std::string("\0", 1)}, KIT_ERR_DATA, "foo"},
    };
    for (const Case& c : cases) {
        Coded r = code(false, c.pieces);
        EXPECT_EQ(c.status, r.status) << c.name;
        EXPECT_EQ(c.out, r.out) << c.name;
    }
}

TEST(KitBase64, NoCallWritesPastItsMaximum) {
    unsigned char area[16];
    unsigned int n = 77;
    {
        Alg a(KIT_AI_BASE64);
        ASSERT_EQ(KIT_OK, kit_EncodeInit(a.get()));
        std::memset(area, 0xEE, sizeof area);
        EXPECT_EQ(KIT_ERR_OUTPUT_LENGTH,
                  kit_EncodeUpdate(a.get(), area, &n, 7, bytes("foobar"), 6));
        EXPECT_EQ(0xEE, area[0]);
        ASSERT_EQ(KIT_OK, kit_EncodeInit(a.get()));
        ASSERT_EQ(KIT_OK, kit_EncodeUpdate(a.get(), area, &n, 0, bytes("fo"), 2));
        EXPECT_EQ(0u, n);
        EXPECT_EQ(KIT_ERR_OUTPUT_LENGTH, kit_EncodeFinal(a.get(), area, &n, 3));
        EXPECT_EQ(0xEE, area[0]);
    }
    {
        Alg a(KIT_AI_BASE64);
        ASSERT_EQ(KIT_OK, kit_DecodeInit(a.get()));
        std::memset(area, 0xEE, sizeof area);
        EXPECT_EQ(KIT_ERR_OUTPUT_LENGTH,
                  kit_DecodeUpdate(a.get(), area, &n, 5, bytes("Zm9vYmFy"), 8));
        EXPECT_EQ(0xEE, area[3]);
        ASSERT_EQ(KIT_OK, kit_DecodeInit(a.get()));
        std::memset(area, 0xEE, sizeof area);
        EXPECT_EQ(KIT_OK, kit_DecodeUpdate(a.get(), area, &n, 4, bytes("Zm8="), 4));
        EXPECT_EQ(2u, n);
        EXPECT_EQ(0xEE, area[2]);
    }
}
