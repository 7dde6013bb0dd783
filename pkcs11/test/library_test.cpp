// The provider library as a whole: what it exports, and its entry coming
// and going with the library.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

TEST(TokenLibrary, ExportsOnlyItsVersionData) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run("nm -D --defined-only " + pyxtest::bin_dir() + "/libpyxtoken.so",
                              &out))
        << out;
    std::istringstream in(out);
    std::string address, type, name;
    std::vector<std::string> ours;
    while (in >> address >> type >> name) {
        // Weak ones are the compiler's, as are the sanitizers' "__" names.
        if (type != "W" && type != "V" && name.rfind("__", 0) != 0)
            ours.push_back(name);
    }
    EXPECT_EQ((std::vector<std::string>{"pyxp11_Copyright", "pyxp11_SCCSInfo"}), ours) << out;
}

TEST(TokenLibrary, FreeingTheLibraryRemovesTheEntryAndLoadingRegistersItAgain) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run(pyxtest::bin_dir() + "/tokenprobe entry", &out)) << out;
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::string::size_type colon = line.find(": ");
        if (colon != std::string::npos)
            m[line.substr(0, colon)] = line.substr(colon + 2);
    }
    EXPECT_EQ("0", m["load"]) << out;
    EXPECT_EQ("yes", m["registered after load"]) << out;
    EXPECT_EQ("0", m["free"]) << out;
    EXPECT_EQ("no", m["mapped after free"]) << out;
    EXPECT_EQ("no", m["registered after free"]) << out;
    EXPECT_EQ("found", m["entry after reload"]) << out;
    EXPECT_EQ("yes", m["registered after reload"]) << out;
}
