// The library as a whole: loading and unloading it as the core's library
// manager does, the order its process-wide objects start in, and a kit whose
// legacy provider is missing. Each runs where the library's copy is the only one.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "softcrypttesthooks.h"
#include "testsupport.h"

namespace {

std::map<std::string, std::string> lines(const std::string& out) {
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::string::size_type colon = line.find(": ");
        if (colon != std::string::npos) {
            m[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return m;
}

}  // namespace

TEST(SoftcryptLibrary, LoadsWithItsVersionDataAndUnloads) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run(pyxtest::bin_dir() + "/softcryptprobe load", &out)) << out;
    std::map<std::string, std::string> m = lines(out);
    for (const char* round : {"round 0", "round 1"}) {
        std::string r = round;
        EXPECT_EQ("0", m[r + " load"]) << out;
        EXPECT_EQ("0", m[r + " info"]) << out;
        EXPECT_EQ("0", m[r + " copyright"]) << out;
        EXPECT_EQ("yes", m[r + " file name"]) << out;
        EXPECT_EQ("yes", m[r + " copyright text"]) << out;
        EXPECT_EQ("absent", m[r + " hidden kit call"]) << out;
        EXPECT_EQ("0", m[r + " free"]) << out;
    }
}

TEST(SoftcryptLibrary, UnloadingRemovesTheEntryAndLoadingRegistersItAgain) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run(pyxtest::bin_dir() + "/softcryptprobe entry", &out)) << out;
    std::map<std::string, std::string> m = lines(out);
    EXPECT_EQ("0", m["load"]) << out;
    EXPECT_EQ("found", m["first entry"]) << out;
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", m["first digest"]) << out;
    EXPECT_EQ("0", m["free"]) << out;
    EXPECT_EQ("no", m["mapped after free"]) << out;
    EXPECT_EQ("found", m["second entry"]) << out;
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", m["second digest"]) << out;
}

TEST(SoftcryptLibrary, ExportsOnlyItsVersionData) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run("nm -D --defined-only " + pyxtest::bin_dir() +
                                  "/libpyxsoftcrypt.so",
                              &out))
        << out;
    std::istringstream in(out);
    std::string address, type, name;
    std::vector<std::string> ours;
    while (in >> address >> type >> name) {
        // Weak ones are the compiler's (type information of the exceptions,
        // template code), as are the sanitizers' "__" names.
        if (type != "W" && type != "V" && name.rfind("__", 0) != 0) {
            ours.push_back(name);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"pyxkrsw_Copyright", "pyxkrsw_SCCSInfo"}), ours) << out;
}

TEST(SoftcryptLibrary, TheCoreReferenceStartsFirst) {
    EXPECT_STREQ("core, kit library, random mutex, random source, global", softcrypt_startup_steps());
}

TEST(SoftcryptLibrary, AMissingLegacyProviderFailsOnlyDesRc2AndRc4) {
    pyxtest::TempDir modules;
    std::string probe = pyxtest::bin_dir() + "/kitrowsprobe";
    std::string with, without;
    ASSERT_EQ(0, pyxtest::run(probe, &with)) << with;
    ASSERT_EQ(0, pyxtest::run("OPENSSL_MODULES=" + modules.path() + " " + probe, &without))
        << without;
    std::map<std::string, std::string> a = lines(with), b = lines(without);
    ASSERT_EQ(23u, a.size()) << with;
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", a["md5 abc"]);
    const std::map<int, const char*> legacyRows = {
        {9, "DES-CBC pad"}, {10, "DES-CBC"}, {13, "RC2-CBC pad"}, {14, "RC2-CBC"}, {15, "RC4"}};
    for (const auto& [key, status] : a) {
        int row = key.rfind("row ", 0) == 0 ? std::stoi(key.substr(4)) : -1;
        if (legacyRows.count(row)) {
            EXPECT_NE("0", b[key]) << legacyRows.at(row);
        } else {
            EXPECT_EQ(status, b[key]) << key;
        }
    }
    for (int row : {0, 1, 2, 16, 20}) {
        EXPECT_EQ("0", b["row " + std::to_string(row)]) << row;
    }
}

TEST(SoftcryptLibrary, TheShippedLibraryCarriesNoTestHook) {
    std::string lib = pyxtest::bin_dir() + "/libpyxsoftcrypt.so";
    for (const char* listing : {"nm --defined-only ", "nm -D --defined-only "}) {
        std::string symbols;
        ASSERT_EQ(0, pyxtest::run(listing + lib, &symbols)) << listing;
        for (const char* hook : {"kit_fail_after", "kit_injected_status", "softcrypt_note_startup",
                                 "softcrypt_startup_steps", "setSecretKeyRandomSource"}) {
            EXPECT_EQ(std::string::npos, symbols.find(hook)) << listing << hook;
        }
    }
}
