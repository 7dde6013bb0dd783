// The provider's Base64 encoder and decoder.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kit.h"
#include "kittestutil.h"
#include "providertestutil.h"
#include "testsupport.h"

using namespace providertest;

TEST(SoftwareKRYBase64, TheRoomOfAnUpdate) {
    struct Case {
        unsigned int n;
        unsigned int room;
    } cases[] = {{0, 20}, {1, 20}, {2, 20}, {3, 24}, {5, 24}, {6, 28}, {3000, 4020}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.room, getEncodedMaxOutputSize(0, c.n)) << c.n;
        EXPECT_EQ(c.room, getDecodedMaxOutputSize(0, c.n)) << c.n;
    }
}

// Random inputs of 0 to 5 000 bytes: the one-call text equals `base64 -w0`,
// update pieces and the final join to it, each update stays within its room,
// and the text decodes back.
TEST(SoftwareKRYBase64, RandomInputsAgreeWithTheBase64Command) {
    pyxtest::TempDir dir;
    std::mt19937 rng(2045);
    std::vector<unsigned int> sizes = {0, 1, 2, 3, 4, 5000};
    for (int i = 0; i < 40; ++i) {
        sizes.push_back(rng() % 5001);
    }
    auto enc = encoder();
    auto dec = decoder();
    for (unsigned int size : sizes) {
        std::string data = kittest::random_bytes(rng, size);
        pyxtest::write_file(dir.file("in.bin"), data);
        std::string expected;
        ASSERT_EQ(0, pyxtest::run("base64 -w0 " + dir.file("in.bin"), &expected));
        std::string text = str(enc->encodeData(view(data)));
        ASSERT_EQ(expected, text) << size;

        enc->encodeDataInit();
        std::string joined;
        for (size_t at = 0; at < data.size();) {
            size_t n = std::min<size_t>(data.size() - at, rng() % 700);
            PYXBuffer out = enc->encodeDataUpdate(view(data.substr(at, n)));
            EXPECT_LE(out.getLength(), getEncodedMaxOutputSize(0, static_cast<unsigned>(n)));
            joined += str(out);
            at += n;
        }
        PYXBuffer last = enc->encodeDataFinal();
        EXPECT_LE(last.getLength(), 20u);
        joined += str(last);
        ASSERT_EQ(expected, joined) << size;

        EXPECT_EQ(data, str(dec->decodeData(view(text)))) << size;
    }
}

TEST(SoftwareKRYBase64, RefusalsRaiseTheFamilyCodes) {
    struct Case {
        const char* name;
        bool encode;
        std::string input;
        bool init;
        int code;
        std::string message;
    } cases[] = {
        {"encode update before init", true, "abc", false, 572018,
         "B_EncodeUpdate() returned error " + std::to_string(KIT_ERR_NOT_INITIALISED)},
        {"decode update before init", false, "YWJj", false, 572019,
         "B_DecodeUpdate() returned error " + std::to_string(KIT_ERR_NOT_INITIALISED)},
        {"invalid character", false, "YW*j", true, 572019,
         "B_DecodeUpdate() returned error " + std::to_string(KIT_ERR_DATA)},
        {"incomplete group", false, "YWJjZ", true, 572019,
         "B_DecodeFinal() returned error " + std::to_string(KIT_ERR_DATA)},
    };
    for (const Case& c : cases) {
        try {
            if (c.encode) {
                auto e = encoder();
                if (c.init) {
                    e->encodeDataInit();
                }
                e->encodeDataUpdate(view(c.input));
                e->encodeDataFinal();
            } else {
                auto d = decoder();
                if (c.init) {
                    d->decodeDataInit();
                }
                d->decodeDataUpdate(view(c.input));
                d->decodeDataFinal();
            }
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(c.code, e.getError()) << c.name;
            EXPECT_EQ(c.message, message(e)) << c.name;
        }
    }
    auto d = decoder();
    EXPECT_EQ("", str(d->decodeData(view(""))));
    EXPECT_EQ("abc", str(d->decodeData(view("YWJj\r\n"))));
}

TEST(SoftwareKRYBase64, Names) {
    auto e = encoder();
    auto d = decoder();
    EXPECT_TRUE(e->isKindOf("SoftwareKRYEncodeAlgorithm"));
    EXPECT_TRUE(e->isKindOf("PYXKRYEncodeAlgorithm"));
    EXPECT_TRUE(e->isKindOf("PYXKRYAlgorithm"));
    EXPECT_FALSE(e->isKindOf("PYXKRYDecodeAlgorithm"));
    EXPECT_EQ(PYXString("SoftwareKRYEncodeAlgorithm"), e->getInstanceName());
    EXPECT_TRUE(d->isKindOf("SoftwareKRYDecodeAlgorithm"));
    EXPECT_TRUE(d->isKindOf("PYXKRYDecodeAlgorithm"));
    EXPECT_FALSE(d->isKindOf("SoftwareKRYEncodeAlgorithm"));
    EXPECT_EQ(PYXString("SoftwareKRYDecodeAlgorithm"), d->getInstanceName());
}
