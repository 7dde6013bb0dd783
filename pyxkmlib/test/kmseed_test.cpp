// The built-in CA certificates: their bytes, and the seeding of a new
// database under a faked clock.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kmdb.h"
#include "kmtestutil.h"

namespace {

std::string sha1(const unsigned char* bytes, std::size_t n) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(bytes, n, digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

TEST(KMBuiltinCAs, EachArrayIsItsFile) {
    const std::vector<int> available = {1, 2, 3, 7, 9, 10, 11, 12, 13};
    for (int row = 1; row <= 13; ++row) {
        const KMBuiltinCA& ca = kmBuiltinCAs[row - 1];
        bool present = false;
        for (int r : available) present = present || r == row;
        if (!present) {
            EXPECT_EQ(ca.der, nullptr) << row;
            continue;
        }
        char name[32];
        snprintf(name, sizeof name, "/builtin-ca/ca-%02d.der", row);
        std::string file = pyxtest::read_file(pyxtest::data_dir() + name);
        ASSERT_FALSE(file.empty()) << row;
        ASSERT_NE(ca.der, nullptr) << row;
        EXPECT_EQ(ca.length, file.size()) << row;
        EXPECT_EQ(kmtest::hex(sha1(ca.der, ca.length)),
                  kmtest::hex(sha1(reinterpret_cast<const unsigned char*>(file.data()),
                                   file.size())))
            << row;
    }
    EXPECT_STREQ(kmBuiltinCAs[3].label,
                 "VeriSign Class 3 CA Individual Subscriber-Persona Not Validated ");
    EXPECT_STREQ(kmBuiltinCAs[4].label,
                 "VeriSign Class 2 CA Individual Subscriber-Persona Not Validated ");
}

// The probe under faketime; the sanitizer's runtime goes first when the
// probe was built with it.
std::string underClock(const std::string& clock, const std::string& arguments) {
    std::string preload;
    if (const char* asan = std::getenv("PYX_TEST_ASAN_RUNTIME"))
        if (*asan)
            preload = std::string("LD_PRELOAD=") + asan + " ";
    std::string out;
    int rc = pyxtest::run("echo pw | env FAKETIME_DONT_FAKE_MONOTONIC=1 " + preload +
                              "faketime -f '" + clock + "' " + pyxtest::bin_dir() +
                              "/kmseedprobe " + arguments + " 2>&1",
                          &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

std::string rows(const std::vector<int>& numbers) {
    std::string out;
    for (int n : numbers) out += std::string(kmBuiltinCAs[n - 1].label) + "|1|0|0\n";
    return out;
}

TEST(KMBuiltinCAs, SeedingUnderAFakedClock) {
    struct Case {
        const char* name;
        const char* clock;
        std::vector<int> stored;
    };
    const Case cases[] = {
        {"1999", "@1999-06-01 12:00:00", {1, 2, 3, 7, 9, 10, 11, 12, 13}},
        {"2010", "@2010-01-01 00:00:00", {3, 7, 9, 10, 11, 12, 13}},
        {"after 2020", "@2021-06-01 00:00:00", {}},
    };
    for (const Case& c : cases) {
        pyxtest::TempDir dir;
        std::string out = underClock(c.clock, "seed " + dir.path());
        std::string expected = rows(c.stored);
        EXPECT_EQ(out.substr(0, out.rfind("size ")), expected) << c.name;
        if (c.stored.empty()) {
            EXPECT_NE(out.find("size 80\n"), std::string::npos) << c.name << "\n" << out;
        }
    }
}

TEST(KMValidity, BothEndsCountUnderAFrozenClock) {
    EXPECT_EQ(underClock("2005-03-01 10:00:00", "validity"),
              "first second 1\nlast second 1\nnot yet 0\nover 0\n");
}

}  // namespace
