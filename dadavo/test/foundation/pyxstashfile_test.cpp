// The stash-file format: what a writer puts down, a reader takes back.
#include "pyxstashfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

#include "testsupport.h"

namespace {

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string stash(const std::string& password) {
    unsigned char bytes[pyxstash::kFileSize];
    pyxstash::scramble(password.data(), password.size(), bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

TEST(PYXStashFile, WriterLayout) {
    std::string bytes = stash("abc");
    ASSERT_EQ(bytes.size(), 129u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 'a' ^ 0xF5);
    EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0xF5);  // the zero byte
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 4 ^ 0xF5);
    EXPECT_EQ(static_cast<unsigned char>(bytes[128]), 128 ^ 0xF5);
}

TEST(PYXStashFile, ReadByCase) {
    pyxtest::TempDir dir;
    std::string good = stash("secret");
    std::string full = stash(std::string(200, 'p'));  // cut to 128: no zero byte left
    std::string noZero(129, static_cast<char>('x' ^ 0xF5));
    struct Case {
        const char* name;
        std::string content;  // "" with dir true: a directory
        bool directory;
        int expected;
        const char* password;
    } cases[] = {
        {"good", good, false, 6, "secret"},
        {"empty password", stash(""), false, 0, ""},
        {"128 characters", full, false, 128, nullptr},
        {"128 bytes", good.substr(0, 128), false, -1, nullptr},
        {"130 bytes", good + "x", false, -1, nullptr},
        {"no zero byte", noZero, false, -1, nullptr},
        {"directory", "", true, -1, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = dir.file("s" + std::to_string(n++));
        if (c.directory)
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        else
            writeBytes(path, c.content);
        char out[pyxstash::kFileSize];
        EXPECT_EQ(pyxstash::readPassword(path.c_str(), out), c.expected) << c.name;
        if (c.password) {
            EXPECT_STREQ(out, c.password) << c.name;
        }
        if (c.expected < 0) {
            EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0')) << c.name;
        }
    }
    char out[pyxstash::kFileSize];
    EXPECT_EQ(pyxstash::readPassword(dir.file("missing").c_str(), out), -1);
    EXPECT_EQ(pyxstash::readPassword(nullptr, out), -1);
    EXPECT_EQ(pyxstash::readPassword("/dev/null", out), -1);
}

}  // namespace
