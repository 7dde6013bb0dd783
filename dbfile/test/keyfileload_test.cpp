// The shipped file store as a library: its exports, and its entry going
// with its unloading and coming back with the next load.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

TEST(KeyfileLibrary, ExportsOnlyItsVersionData) {
    std::string out;
    ASSERT_EQ(
        0, pyxtest::run("nm -D --defined-only " + pyxtest::bin_dir() + "/libpyxkeyfile.so", &out))
        << out;
    std::istringstream in(out);
    std::string address, type, name;
    std::vector<std::string> ours;
    while (in >> address >> type >> name) {
        // Weak ones are the compiler's, as are the sanitizers' "__" names.
        if (type != "W" && type != "V" && name.rfind("__", 0) != 0)
            ours.push_back(name);
    }
    EXPECT_EQ((std::vector<std::string>{"pyxdbfl_Copyright", "pyxdbfl_SCCSInfo"}), ours) << out;
}

TEST(KeyfileLibrary, UnloadingRemovesTheEntryAndLoadingRegistersItAgain) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run(pyxtest::bin_dir() + "/keyfileprobe entry", &out)) << out;
    EXPECT_EQ(
        "load: 0\nfirst entry: found\nfirst answer: 571002 args cannot be NULL\nfree: 0\n"
        "mapped after free: no\nsecond entry: found\n"
        "second answer: 571002 args cannot be NULL\n",
        out);
}
