#include "platlibrary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platerror.h"
#include "testsupport.h"

using namespace pyxplat;

TEST(Library, WindowsNamesMapToNativeFiles) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"pyxsoftcrypt.dll", "libpyxsoftcrypt.so"},
        {"ROUTERCORE.DLL", "libROUTERCORE.so"},
        {"pyxkeyfile", "libpyxkeyfile.so"},
        {"C:\\orvo\\bin\\linkclient.dll", "C:/orvo/bin/liblinkclient.so"},
        {"/opt/x/libfoo.so", "/opt/x/libfoo.so"},
        {"libfoo.so.1", "libfoo.so.1"},
        {"data.bin", "data.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, native_library_path(c.in)) << c.in;
    EXPECT_EQ("bin/apache", native_program_path("bin\\apache.exe"));
    EXPECT_EQ("childlauncher", native_program_path("childlauncher"));
}

TEST(Library, BareNameLoadsFromTheAskingModulesDirectory) {
    void* h = nullptr;
    ASSERT_EQ(0, load_library("platformtestlib.dll", &h)) << last_library_error();
    ASSERT_NE(nullptr, h);
    void* f = nullptr;
    ASSERT_EQ(0, get_proc_address(h, "platform_testlib_answer", &f));
    EXPECT_EQ(42, reinterpret_cast<int (*)()>(f)());
    ASSERT_EQ(0, get_proc_address(h, "ordinal_1", &f));
    EXPECT_EQ(41, reinterpret_cast<int (*)()>(f)());
    EXPECT_EQ(kErrorProcNotFound, get_proc_address(h, "no_such_export", &f));
    EXPECT_EQ(kErrorProcNotFound, last_error());
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(0, free_library(h));
    EXPECT_EQ(kErrorInvalidHandle, free_library(h)) << "freed twice";
}

TEST(Library, FailuresAnswerWin32NumbersWithoutACrash) {
    void* h = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(kErrorModNotFound, load_library("no_such_library.dll", &h));
    EXPECT_EQ(kErrorModNotFound, last_error());
    EXPECT_EQ(nullptr, h);
    int local = 0;
    EXPECT_EQ(kErrorInvalidHandle, free_library(&local));
    EXPECT_EQ(kErrorInvalidHandle, free_library(nullptr));
}

TEST(Library, TheCurrentDirectoryIsNeverSearched) {
    pyxtest::TempDir dir;
    ASSERT_EQ(0, pyxtest::run("cp '" + pyxtest::bin_dir() + "/libplatformtestlib.so' '" +
                              dir.file("libcwdonly.so") + "'"));
    char old[4096];
    ASSERT_NE(nullptr, getcwd(old, sizeof old));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    void* h = nullptr;
    int rc = load_library("cwdonly.dll", &h);
    ASSERT_EQ(0, chdir(old));
    EXPECT_EQ(kErrorModNotFound, rc);
    // With a path, the very file is loaded.
    ASSERT_EQ(0, load_library(dir.file("cwdonly.dll").c_str(), &h)) << last_library_error();
    EXPECT_EQ(0, free_library(h));
}

// A child process per shape of LD_LIBRARY_PATH, started in a directory that
// holds planted copies of a library the loader knows and of one it does not.
TEST(Library, NoShapeOfTheSearchPathReachesThePlantedLibraries) {
    pyxtest::TempDir cwd, other;
    std::string planted = pyxtest::bin_dir() + "/libplatformplanted.so";
    for (const pyxtest::TempDir* d : {&cwd, &other}) {
        for (const char* name : {"libplatformtestlib.so", "libcwdonly.so"}) {
            ASSERT_EQ(0, pyxtest::run("cp '" + planted + "' '" + d->file(name) + "'"));
        }
    }
    struct Case {
        const char* name;
        std::string environment;
    } cases[] = {
        {"unset", "-u LD_LIBRARY_PATH"},
        {"empty", "LD_LIBRARY_PATH="},
        {"one empty element", "LD_LIBRARY_PATH=:"},
        {"a trailing empty element", "LD_LIBRARY_PATH=x:"},
        {"a directory holding planted libraries", "LD_LIBRARY_PATH='" + other.path() + "'"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(0, pyxtest::run("cd '" + cwd.path() + "' && env " + c.environment + " '" +
                                      pyxtest::bin_dir() +
                                      "/platlibprobe' platformtestlib.dll cwdonly.dll",
                                  &out))
            << c.name;
        EXPECT_EQ("platformtestlib.dll: 0 42\ncwdonly.dll: 126 -1\n", out) << c.name;
    }
}
