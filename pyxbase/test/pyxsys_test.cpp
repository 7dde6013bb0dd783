#include "pyxsys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "pyxerrcodes.h"
#include "testsupport.h"

using namespace pyxbase;

TEST(PyxBase, StrdupCopiesWithTerminator) {
    EXPECT_EQ(nullptr, pyx_strdup(nullptr, nullptr));
    char* empty = pyx_strdup("", nullptr);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ('\0', empty[0]);
    pyx_free(empty, nullptr);
    char* text = pyx_strdup("key.kdb", nullptr);
    EXPECT_STREQ("key.kdb", text);
    pyx_free(text, nullptr);
    pyx_free(nullptr, nullptr);
}

TEST(PyxBase, HeapFunctions) {
    unsigned char* z = static_cast<unsigned char*>(pyx_calloc(16, 4, nullptr));
    ASSERT_NE(nullptr, z);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0, z[i]);
    z = static_cast<unsigned char*>(pyx_realloc(z, 4096, nullptr));
    ASSERT_NE(nullptr, z);
    EXPECT_EQ(0, z[63]);
    pyx_free(z, nullptr);
}

TEST(PyxBase, LockIsRecursiveAndPassesOnFromAnEndedHolder) {
    void* lock = nullptr;
    ASSERT_EQ(0, pyx_src_create(&lock, nullptr));
    ASSERT_EQ(0, pyx_src_lock(lock, nullptr));
    ASSERT_EQ(0, pyx_src_lock(lock, nullptr));
    std::atomic<bool> got{false};
    std::thread other([&] {
        EXPECT_EQ(0, pyx_src_lock(lock, nullptr));
        got = true;
        // Ends holding the lock.
    });
    ASSERT_EQ(0, pyx_src_unlock(lock, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    ASSERT_EQ(0, pyx_src_unlock(lock, nullptr));
    other.join();
    ASSERT_TRUE(got);
    // Its holder has ended: the next take answers 0 and holds it.
    EXPECT_EQ(0, pyx_src_lock(lock, nullptr));
    EXPECT_EQ(0, pyx_src_unlock(lock, nullptr));
    EXPECT_EQ(0, pyx_src_destroy(lock, nullptr));
}

TEST(PyxBase, UnlockByANonOwnerFailsAndTheLockStaysHeld) {
    void* lock = nullptr;
    ASSERT_EQ(0, pyx_src_create(&lock, nullptr));
    ASSERT_EQ(0, pyx_src_lock(lock, nullptr));
    int rc = 0;
    std::thread([&] { rc = pyx_src_unlock(lock, nullptr); }).join();
    EXPECT_NE(0, rc);
    // A failed destroy leaves the lock usable and allocated.
    EXPECT_NE(0, pyx_src_destroy(lock, nullptr));
    EXPECT_EQ(0, pyx_src_unlock(lock, nullptr));
    EXPECT_EQ(0, pyx_src_destroy(lock, nullptr));
}

TEST(PyxBase, VersionText) {
    const char* v = pyx_version(nullptr);
    EXPECT_STREQ("0101", v);
    EXPECT_EQ(v, pyx_version(reinterpret_cast<void*>(1)));
}

TEST(PyxBase, VersionLinesHaveTheirValueAtCharacter23) {
    std::istringstream in(pyxsys_SCCSInfo);
    std::string line;
    int lines = 0;
    const char* fields[] = {"CompanyName",    "LegalTrademarks", "FileDescription",  "FileVersion",
                            "InternalName",   "LegalCopyright",  "OriginalFilename", "ProductName",
                            "ProductVersion", "ProductInfo",     "SourceLevels"};
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        ASSERT_LT(lines, 11);
        std::string head = std::string("@(#)") + fields[lines] + ":";
        EXPECT_EQ(head, line.substr(0, head.size()));
        ASSERT_GT(line.size(), 22u);
        EXPECT_EQ(std::string(22 - head.size(), ' '), line.substr(head.size(), 22 - head.size()));
        EXPECT_NE(' ', line[22]);
        ++lines;
    }
    EXPECT_EQ(11, lines);
    EXPECT_EQ('\n', pyxsys_SCCSInfo[std::strlen(pyxsys_SCCSInfo) - 1]);
    EXPECT_NE(nullptr, std::strstr(pyxsys_SCCSInfo, "@(#)CompanyName:      ORVO\n"));
    EXPECT_GT(std::strlen(pyxsys_Copyright), 0u);
}

TEST(PyxBase, ExportsExactlyTheTenFunctionsAndTwoDataBlocks) {
    std::string out;
    ASSERT_EQ(
        0, pyxtest::run("nm -D --defined-only '" + pyxtest::bin_dir() + "/libpyxbase.so'", &out));
    std::set<std::string> names;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::string name = line.substr(line.rfind(' ') + 1);
        if (name.rfind("__odr_asan", 0) == 0)
            continue;  // the sanitizer's own
        names.insert(name);
    }
    std::set<std::string> expected = {"pyx_malloc",   "pyx_calloc",      "pyx_realloc",
                                      "pyx_free",     "pyx_strdup",      "pyx_src_create",
                                      "pyx_src_lock", "pyx_src_unlock",  "pyx_src_destroy",
                                      "pyx_version",  "pyxsys_SCCSInfo", "pyxsys_Copyright"};
    EXPECT_EQ(expected, names) << out;
}
