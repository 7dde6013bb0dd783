#include "platregistry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platerror.h"
#include "testsupport.h"

using namespace pyxplat;
using namespace pyxplat::reg;

namespace {

struct RegistryFixture : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    Key key = nullptr;
    void SetUp() override {
        ASSERT_EQ(0, create_key(local_machine(), "SOFTWARE\\ORVO\\Test", &key));
    }
    void TearDown() override {
        if (key)
            close_key(key);
    }
    std::string on_disk(const std::string& rel) {
        return sandbox.root() + "/registry/HKEY_LOCAL_MACHINE/" + rel;
    }
};

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

}  // namespace

TEST_F(RegistryFixture, ValuesOfEveryTypeRoundTrip) {
    const std::uint32_t dword = 0x01020304;
    const char multi[] = "one\0two\0";  // with the closing empty string
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string bytes;     // as written
        std::string readBack;  // as read
        const char* file;      // its file below the key
        std::string fileBytes;
    } cases[] = {
        {"Path", kTypeString, std::string("C:\\x\0", 5), std::string("C:\\x\0", 5), "Path.string",
         "C:\\x"},
        {"List", kTypeMultiString, std::string(multi, sizeof multi),
         std::string(multi, sizeof multi), "List.multi-string", "one\ntwo\n"},
        {"Count", kTypeDword, std::string(reinterpret_cast<const char*>(&dword), 4),
         std::string(reinterpret_cast<const char*>(&dword), 4), "Count.dword", "16909060\n"},
        {"Blob", kTypeBinary, std::string("\x00\xff\x10", 3), std::string("\x00\xff\x10", 3),
         "Blob.binary", std::string("\x00\xff\x10", 3)},
        {"a/b.c", kTypeString, "x", std::string("x\0", 2), "a%2Fb.c.string", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, set_value(key, c.name, c.type, c.bytes.data(),
                               static_cast<std::uint32_t>(c.bytes.size())));
        std::uint32_t type = 0, size = 0;
        ASSERT_EQ(0, query_value(key, c.name, &type, nullptr, &size));
        EXPECT_EQ(c.type, type);
        ASSERT_EQ(c.readBack.size(), size);
        std::string buf(size, '?');
        ASSERT_EQ(0, query_value(key, c.name, &type, &buf[0], &size));
        EXPECT_EQ(pyxtest::hex(c.readBack), pyxtest::hex(buf));
        EXPECT_EQ(
            pyxtest::hex(c.fileBytes),
            pyxtest::hex(pyxtest::read_file(on_disk(std::string("SOFTWARE/ORVO/Test/") + c.file))));
    }
}

TEST_F(RegistryFixture, NamesCompareWithoutCase) {
    ASSERT_EQ(0, set_value(key, "ProductType", kTypeString, "WINNT", 6));
    Key again = nullptr;
    ASSERT_EQ(0, open_key(local_machine(), "Software\\orvo\\TEST", &again));
    char buf[16];
    std::uint32_t size = sizeof buf;
    EXPECT_EQ(0, query_value(again, "PRODUCTTYPE", nullptr, buf, &size));
    EXPECT_STREQ("WINNT", buf);
    // Rewriting under another case and type replaces the one value.
    std::uint32_t one = 1;
    ASSERT_EQ(0, set_value(again, "producttype", kTypeDword, &one, 4));
    EXPECT_FALSE(exists(on_disk("SOFTWARE/ORVO/Test/ProductType.string")));
    EXPECT_TRUE(exists(on_disk("SOFTWARE/ORVO/Test/producttype.dword")));
    close_key(again);
}

TEST_F(RegistryFixture, ErrorsAreWin32Numbers) {
    char small[2];
    std::uint32_t size = sizeof small;
    ASSERT_EQ(0, set_value(key, "Long", kTypeString, "abcdef", 7));
    EXPECT_EQ(kErrorMoreData, query_value(key, "Long", nullptr, small, &size));
    EXPECT_EQ(7u, size);
    EXPECT_EQ(kErrorFileNotFound, query_value(key, "Missing", nullptr, nullptr, &size));
    Key k = nullptr;
    EXPECT_EQ(kErrorFileNotFound, open_key(local_machine(), "SOFTWARE\\Nowhere", &k));
    EXPECT_EQ(kErrorInvalidHandle, close_key(reinterpret_cast<Key>(&size)));
    EXPECT_EQ(kErrorInvalidHandle,
              query_value(reinterpret_cast<Key>(&size), "x", nullptr, nullptr, &size));
    EXPECT_EQ(kErrorInvalidParameter, set_value(key, "Bad", 99, "x", 1));
}

TEST_F(RegistryFixture, EnumerationAndDeletion) {
    Key sub = nullptr;
    bool created = false;
    ASSERT_EQ(0, create_key(key, "Beta", &sub, &created));
    EXPECT_TRUE(created);
    close_key(sub);
    ASSERT_EQ(0, create_key(key, "Alpha\\Deep", &sub, &created));
    close_key(sub);
    ASSERT_EQ(0, create_key(key, "alpha", &sub, &created));
    EXPECT_FALSE(created) << "a key differing only in case is the same key";
    close_key(sub);
    ASSERT_EQ(0, set_value(key, "v1", kTypeString, "a", 2));

    char name[32];
    std::uint32_t n = sizeof name;
    ASSERT_EQ(0, enum_key(key, 0, name, &n));
    EXPECT_STREQ("Alpha", name);
    EXPECT_EQ(5u, n);
    n = sizeof name;
    ASSERT_EQ(0, enum_key(key, 1, name, &n));
    EXPECT_STREQ("Beta", name);
    n = sizeof name;
    EXPECT_EQ(kErrorNoMoreItems, enum_key(key, 2, name, &n));

    std::uint32_t type = 0;
    n = sizeof name;
    ASSERT_EQ(0, enum_value(key, 0, name, &n, &type, nullptr, nullptr));
    EXPECT_STREQ("v1", name);
    EXPECT_EQ(kTypeString, type);
    n = sizeof name;
    EXPECT_EQ(kErrorNoMoreItems, enum_value(key, 1, name, &n, nullptr, nullptr, nullptr));

    EXPECT_EQ(kErrorAccessDenied, delete_key(key, "Alpha")) << "a key with subkeys";
    EXPECT_EQ(0, delete_key(key, "Alpha\\Deep"));
    EXPECT_EQ(0, delete_key(key, "ALPHA"));
    EXPECT_EQ(0, delete_value(key, "V1"));
    EXPECT_EQ(kErrorFileNotFound, delete_value(key, "v1"));
    EXPECT_EQ(0, delete_tree(local_machine(), "SOFTWARE\\ORVO"));
    EXPECT_FALSE(exists(on_disk("SOFTWARE/ORVO")));
}
