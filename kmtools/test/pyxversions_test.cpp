// The version lister: ten sections from the libraries' own blocks, and no
// start at all without the outside directory provider.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

struct Library {
    const char* heading;
    const char* file;
    const char* block;
};

const Library kLibraries[] = {
    {"PYXBASE", "libpyxbase.so", "pyxsys_SCCSInfo"},
    {"PYXCORE", "libpyxcore.so", "dadavo_SCCSInfo"},
    {"PYXSOFTCRYPT", "libpyxsoftcrypt.so", "pyxkrsw_SCCSInfo"},
    {"PYXKEYFILE", "libpyxkeyfile.so", "pyxdbfl_SCCSInfo"},
    {"PYXPATHCHECK", "libpyxpathcheck.so", "pyxvaln_SCCSInfo"},
    {"PYXLDAPDIR", "libpyxldapdir.so", "pyxdrld_SCCSInfo"},
    {"PYXTOKEN", "libpyxtoken.so", "pyxp11_SCCSInfo"},
    {"PYXTLS", "libpyxtls.so", "pyxssl_SCCSInfo"},
    {"PYXKEYADMIN", "libpyxkeyadmin.so", "pyxkm_SCCSInfo"},
    {"PYXKEYJNI", "libpyxkeyjni.so", "pyxkjni_SCCSInfo"},
};

TEST(Versions, TenSectionsFromTheLibrariesBlocks) {
    std::string expected;
    for (const Library& lib : kLibraries) {
        void* h = dlopen((pyxtest::bin_dir() + "/" + lib.file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto* block = static_cast<const char*>(dlsym(h, lib.block));
        ASSERT_NE(block, nullptr) << lib.block;
        EXPECT_EQ(std::string(block).rfind("@(#)CompanyName:      ORVO\n", 0), 0u) << lib.file;
        expected += std::string(lib.heading) + "\n============\n" + block + "\n\n";
    }
    std::string out;
    EXPECT_EQ(pyxtest::run(pyxtest::bin_dir() + "/pyxversions", &out), 0);
    EXPECT_EQ(out, expected);
}

TEST(Versions, OwnBlockIsExportedNotPrinted) {
    std::string symbols;
    ASSERT_EQ(pyxtest::run("nm -D --defined-only " + pyxtest::bin_dir() + "/pyxversions", &symbols),
              0);
    EXPECT_NE(symbols.find(" ver_SCCSInfo\n"), std::string::npos) << symbols;
    std::string out;
    pyxtest::run(pyxtest::bin_dir() + "/pyxversions", &out);
    EXPECT_EQ(out.find("pyxversions"), std::string::npos);
}

TEST(Versions, DoesNotStartWithoutTheDirectoryProvider) {
    pyxtest::TempDir dir;
    fs::copy_file(pyxtest::bin_dir() + "/pyxversions", dir.file("pyxversions"));
    for (const Library& lib : kLibraries)
        if (std::string(lib.file) != "libpyxldapdir.so")
            fs::copy_file(pyxtest::bin_dir() + "/" + lib.file, dir.file(lib.file));
    std::string out;
    int status = pyxtest::run("env -u LD_LIBRARY_PATH " + dir.file("pyxversions") + " 2>/dev/null",
                              &out);
    EXPECT_NE(status, 0);
    EXPECT_EQ(out, "");
    fs::copy_file(pyxtest::bin_dir() + "/libpyxldapdir.so", dir.file("libpyxldapdir.so"));
    EXPECT_EQ(pyxtest::run("env -u LD_LIBRARY_PATH " + dir.file("pyxversions"), &out), 0);
}

}  // namespace
