#include "pyxsystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platerror.h"
#include "platregistry.h"
#include "testsupport.h"

namespace {

std::string call(char* (*fn)(char*, const char*), const char* path) {
    char out[PYX_MAX_PATH + 1];
    char* r = fn(out, path);
    return r ? std::string(r) : std::string("(null)");
}

}  // namespace

TEST(PathFunctions, SplitOnTheLaterOfBothSeparators) {
    struct Case {
        const char* path;
        const char* filename;
        const char* dirname;
        const char* basename;
        const char* extnname;
    } cases[] = {
        {"c:/db/key.kdb", "key.kdb", "c:/db/", "c:/db/key", ".kdb"},
        {"c:/db.d/key", "key", "c:/db.d/", "c:/db.d/key", ""},
        {"key.kdb", "key.kdb", "./", "key", ".kdb"},
        {"c:\\a\\b/c.sth", "c.sth", "c:\\a\\b/", "c:\\a\\b/c", ".sth"},
        {"c:/a/b\\c.tar.gz", "c.tar.gz", "c:/a/b\\", "c:/a/b\\c.tar", ".gz"},
        {"dir/", "", "dir/", "dir/", ""},
        {"", "", "./", "", ""},
        {"/x/.profile", ".profile", "/x/", "/x/", ".profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.filename, call(pyx_filename, c.path));
        EXPECT_EQ(c.dirname, call(pyx_dirname, c.path));
        EXPECT_EQ(c.basename, call(pyx_basename, c.path));
        EXPECT_EQ(c.extnname, call(pyx_extnname, c.path));
    }
    char out[8];
    EXPECT_EQ(nullptr, pyx_filename(out, nullptr));
    EXPECT_EQ(nullptr, pyx_dirname(nullptr, "x"));
}

TEST(PathFunctions, DirnameAndBasenameMayWriteOverTheirInput) {
    char buf[PYX_MAX_PATH + 1] = "c:/db/key.kdb";
    EXPECT_STREQ("c:/db/key", pyx_basename(buf, buf));
    EXPECT_STREQ("c:/db/", pyx_dirname(buf, buf));
}

TEST(PathFunctions, ResultsLongerThanTheBufferAreRefused) {
    std::string longName(PYX_MAX_PATH + 5, 'a');
    EXPECT_EQ("(null)", call(pyx_filename, longName.c_str()));
    std::string fits(PYX_MAX_PATH, 'a');
    EXPECT_EQ(fits, call(pyx_filename, fits.c_str()));
}

TEST(PathFunctions, FullPathIsBuiltLexically) {
    char cwd[PYX_MAX_PATH + 1];
    ASSERT_NE(nullptr, pyx_getcwd(cwd));
    std::string here = cwd;
    ASSERT_EQ('/', here.back()) << "the current directory always ends in a separator";
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"/a/b/../c/./d", "/a/c/d"},
        {"\\a\\b\\", "/a/b/"},
        {"/..", "/"},
        {"/a//b", "/a/b"},
        {"missing/file.kdb", here + "missing/file.kdb"},
        {"./x/../y", here + "y"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, call(pyx_fullpath, c.in)) << c.in;
    EXPECT_EQ("(null)", call(pyx_fullpath, nullptr));
}

TEST(PathFunctions, TemporaryDirectoryEndsInASeparator) {
    pyxtest::PlatformSandbox sandbox;
    char buf[PYX_MAX_PATH + 1];
    sandbox.set("TMPDIR", "/var/tmp");
    EXPECT_STREQ("/var/tmp/", pyx_tmpdir(buf));
    unsetenv("TMPDIR");
    EXPECT_STREQ("/tmp/", pyx_tmpdir(buf));
    std::string tooLong = "/" + std::string(PYX_MAX_PATH, 'x');
    sandbox.set("TMPDIR", tooLong);
    EXPECT_STREQ("./", pyx_tmpdir(buf));
}

TEST(ByteOrder, ConversionsSwapAndStoreExactlyTheirWidth) {
    EXPECT_EQ(0x0201, pyx_hton(static_cast<unsigned short>(0x0102)));
    EXPECT_EQ(0x04030201u, pyx_hton(static_cast<std::uint32_t>(0x01020304)));
    // An unsigned long is the system's 4-byte long: only the low 32 bits count.
    EXPECT_EQ(0x04030201ul, pyx_hton(0x01020304ul));
    EXPECT_EQ(0x04030201ul, pyx_ntoh(0xFF01020304ul));
    unsigned char buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(buf, pyx_hton(buf, 0x01020304ul));
    EXPECT_EQ("01 02 03 04 EE EE EE EE", pyxtest::hex(buf, 8));
    EXPECT_EQ(buf, pyx_hton(buf + 0, static_cast<unsigned short>(0xA1B2)));
    EXPECT_EQ("A1 B2 03 04", pyxtest::hex(buf, 4));
    EXPECT_EQ(nullptr, pyx_hton(nullptr, 5ul));

    unsigned char a[6] = {1, 2, 3, 4, 5, 6};
    pyx_hton16(a, a, 0);
    EXPECT_EQ("01 02 03 04 05 06", pyxtest::hex(a, 6));
    pyx_hton16(a, a, 3);
    EXPECT_EQ("02 01 04 03 06 05", pyxtest::hex(a, 6));
    unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    pyx_ntoh32(b, b, 2);
    EXPECT_EQ("04 03 02 01 08 07 06 05", pyxtest::hex(b, 8));
    EXPECT_EQ(nullptr, pyx_htoncpy(nullptr, b, 1));
}

TEST(Files, SecondExclusiveOpenFailsWithoutLeakingADescriptor) {
    pyxtest::TempDir dir;
    std::string f = dir.file("key.kdb");
    int fd1 = -1, fd2 = 7;
    ASSERT_EQ(0, pyx_openExclusive(fd1, f.c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_GE(fd1, 0);
    int before = pyxtest::open_descriptor_count();
    EXPECT_EQ(EAGAIN, pyx_openExclusive(fd2, f.c_str(), O_RDWR, 0600));
    EXPECT_EQ(-1, fd2);
    EXPECT_EQ(before, pyxtest::open_descriptor_count());
    // A shared reader is kept out too, and gets in once the writer is gone.
    int reader = 9;
    EXPECT_EQ(EAGAIN, pyx_openSharedRead(reader, f.c_str(), O_RDWR | O_CREAT | O_TRUNC));
    EXPECT_EQ(-1, reader);
    pyx_close(fd1);
    ASSERT_EQ(0, pyx_openSharedRead(reader, f.c_str(), O_RDWR));
    int reader2 = -1;
    EXPECT_EQ(0, pyx_openSharedRead(reader2, f.c_str(), O_RDONLY));
    EXPECT_EQ(O_RDONLY, fcntl(reader, F_GETFL) & O_ACCMODE) << "write bits are cleared";
    pyx_close(reader);
    pyx_close(reader2);
    int missing = 5;
    EXPECT_EQ(ENOENT, pyx_openExclusive(missing, dir.file("none").c_str(), O_RDWR, 0600));
}

TEST(Files, LockFileFollowsTheWindowsFamily) {
    pyxtest::TempDir dir;
    int fd = pyx_open(dir.file("f").c_str(), O_RDWR | O_CREAT, 0600);
    int other = pyx_open(dir.file("f").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct Case {
        const char* os;
        int flags;
        int expected;
    } cases[] = {
        {"NT,5,0,2195,", PYX_LOCK_EXCLUSIVE | PYX_LOCK_FAIL_IMMEDIATELY, 0},
        {"NT,4,0,1381,", 0, 0},
        {"WINDOWS,4,10,1,", 0, pyxplat::kErrorCallNotImplemented},
        {"WINDOWS,4,0,1,", PYX_LOCK_EXCLUSIVE, 0},
        {"WIN32S,3,1,0,", PYX_LOCK_EXCLUSIVE, pyxplat::kErrorCallNotImplemented},
        {"NT,6,0,6000,", PYX_LOCK_EXCLUSIVE, pyxplat::kErrorCallNotImplemented},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        pyxtest::PlatformSandbox sandbox;
        sandbox.set("PYX_PLATFORM_OS_VERSION", c.os);
        EXPECT_EQ(c.expected, pyx_lockfile(fd, 0, 4, c.flags));
        if (c.expected == 0) {
            // Held: the other descriptor cannot take it at once.
            EXPECT_EQ(EAGAIN,
                      pyx_lockfile(other, 0, 4, PYX_LOCK_EXCLUSIVE | PYX_LOCK_FAIL_IMMEDIATELY));
            EXPECT_EQ(0, pyx_unlockfile(fd, 0, 4));
        } else {
            // Nothing was locked.
            pyxtest::PlatformSandbox nt;
            EXPECT_EQ(0, pyx_lockfile(other, 0, 4, PYX_LOCK_EXCLUSIVE | PYX_LOCK_FAIL_IMMEDIATELY));
            EXPECT_EQ(0, pyx_unlockfile(other, 0, 4));
        }
    }
    pyx_close(fd);
    pyx_close(other);
}

TEST(Files, RenameReplacesTheTargetAlsoAcrossFileSystems) {
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("new"), "new contents");
    pyxtest::write_file(dir.file("old"), "old");
    EXPECT_EQ(0, pyx_rename(dir.file("new").c_str(), dir.file("old").c_str()));
    EXPECT_EQ("new contents", pyxtest::read_file(dir.file("old")));
    EXPECT_NE(0, pyx_access(dir.file("new").c_str(), F_OK));
    EXPECT_EQ(1, pyx_rename(dir.file("missing").c_str(), dir.file("old").c_str()));

    // /dev/shm is a tmpfs of its own where the temporary directory is not.
    struct statfs a, b;
    ASSERT_EQ(0, statfs(dir.path().c_str(), &a));
    ASSERT_EQ(0, statfs("/dev/shm", &b));
    struct stat sa, sb;
    stat(dir.path().c_str(), &sa);
    stat("/dev/shm", &sb);
    if (sa.st_dev == sb.st_dev)
        GTEST_SKIP() << "no second file system here";
    std::string far = "/dev/shm/pyxrename-" + std::to_string(getpid());
    pyxtest::write_file(far, "across");
    chmod(far.c_str(), 0640);
    EXPECT_EQ(0, pyx_rename(far.c_str(), dir.file("old").c_str()));
    EXPECT_EQ("across", pyxtest::read_file(dir.file("old")));
    EXPECT_NE(0, pyx_access(far.c_str(), F_OK));
    struct stat st;
    ASSERT_EQ(0, stat(dir.file("old").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST(Files, DescriptorWrappers) {
    pyxtest::TempDir dir;
    int fd = pyx_open(dir.file("d").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(5, pyx_write(fd, "hello", 5));
    EXPECT_EQ(5, pyx_filesize(fd));
    EXPECT_EQ(0, pyx_chsize(fd, 80));
    EXPECT_EQ(80, pyx_filesize(fd));
    EXPECT_EQ(0, pyx_lseek(fd, 0, SEEK_SET));
    char buf[5];
    EXPECT_EQ(5, pyx_read(fd, buf, 5));
    EXPECT_EQ(0, std::memcmp(buf, "hello", 5));
    EXPECT_EQ(-1, pyx_access(nullptr, F_OK));
    EXPECT_EQ(0, pyx_close(fd));
    EXPECT_EQ(-1, pyx_filesize(fd));
}

TEST(Time, CopiesOfTheCLibraryTexts) {
    char buf[26];
    tm t{};
    ASSERT_NE(nullptr, pyx_gmtime(0, &t));
    EXPECT_EQ(70, t.tm_year);
    EXPECT_STREQ("Thu Jan  1 00:00:00 1970\n", pyx_asctime(&t, buf));
    // Dates after 2038 need the 64-bit time.
    ASSERT_NE(nullptr, pyx_gmtime(4102444800, &t));  // 2100-01-01
    EXPECT_EQ(200, t.tm_year);
    ASSERT_NE(nullptr, pyx_ctime(4102444800, buf));
    EXPECT_EQ(25u, std::strlen(buf));
    EXPECT_EQ('\n', buf[24]);
    EXPECT_EQ(nullptr, pyx_ctime(253402300800 * 10, buf)) << "a year past 9999 does not fit";
}

TEST(Libraries, FailuresAnswerErrorNumbers) {
    void* module = reinterpret_cast<void*>(1);
    EXPECT_EQ(126, pyx_load_library("pyxnosuchlib.dll", &module));
    EXPECT_EQ(nullptr, module);
    int bogus = 0;
    EXPECT_NE(0, pyx_free_library(&bogus));
    ASSERT_EQ(0, pyx_load_library("platformtestlib.dll", &module))
        << "the test library beside the test program";
    void* f = nullptr;
    EXPECT_EQ(127, pyx_get_func_address(module, "missing_function", &f));
    EXPECT_EQ(0, pyx_get_func_address(module, "platform_testlib_answer", &f));
    EXPECT_NE(nullptr, f);
    EXPECT_EQ(0, pyx_free_library(module));
}

TEST(Threads, WaitForExitReturnsTheCodeAndAtomicSwapCountsExactly) {
    static long counter = 0;
    static long priors[16][1000];
    std::vector<void*> holders(16);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(0, pyx_thread_create(
                         &holders[i],
                         [](void* arg) -> unsigned long {
                             long* mine = static_cast<long*>(arg);
                             for (int k = 0; k < 100000; ++k) {
                                 long prior = pyx_atomic_swap(&counter, 1);
                                 if (k < 1000)
                                     mine[k] = prior;
                             }
                             return 259;  // "still active" is a real exit code too
                         },
                         priors[i]));
        ASSERT_NE(nullptr, holders[i]);
    }
    for (void* h : holders) {
        unsigned long code = 0;
        ASSERT_EQ(0, pyx_thread_waitforexit(h, &code));
        EXPECT_EQ(259ul, code);
        EXPECT_EQ(0, pyx_thread_destroy(h));
    }
    EXPECT_EQ(1600000, counter);
    std::set<long> distinct;
    for (auto& row : priors)
        for (long p : row) distinct.insert(p);
    EXPECT_EQ(16000u, distinct.size()) << "every caller saw its own prior value";

    void* holder = reinterpret_cast<void*>(1);
    EXPECT_NE(0, pyx_thread_create(&holder, nullptr, nullptr));
    EXPECT_EQ(nullptr, holder);
}

TEST(MemoryAndLocks, WrappersReachTheSystemLibrary) {
    EXPECT_STREQ("0101", pyx_version());
    char* s = pyx_strdup("text");
    EXPECT_STREQ("text", s);
    pyx_free(s);
    void* lock = nullptr;
    ASSERT_EQ(0, pyx_src_create(&lock));
    EXPECT_EQ(0, pyx_src_lock(lock));
    EXPECT_EQ(0, pyx_src_unlock(lock));
    EXPECT_EQ(0, pyx_src_destroy(lock));
}

TEST(WindowsVersion, ClassificationAndText) {
    struct Case {
        const char* os;
        const char* productType;  // null: no registry value
        WinOSVersion family;
        const char* text;  // null: the query fails
    } cases[] = {
        {"NT,5,0,2195,", nullptr, WinOS2000, "Microsoft Windows 2000 version 5.0  (Build 2195)\n"},
        {"NT,5,0,2195,", "winnt", WinOS2000,
         "Microsoft Windows 2000 Workstation version 5.0  (Build 2195)\n"},
        {"NT,4,0,1381,Service Pack 6", "SERVERNT", WinOSNT,
         "Microsoft Windows NT Server version 4.0 Service Pack 6 (Build 1381)\n"},
        {"NT,5,1,2600,", "LanmanNT", WinOS2000,
         "Microsoft Windows 2000 version 5.1  (Build 2600)\n"},
        {"NT,6,0,6000,", nullptr, WinOSUnknown, " version 6.0  (Build 6000)\n"},
        {"NT,5,0,73728,", nullptr, WinOS2000, "Microsoft Windows 2000 version 5.0  (Build 8192)\n"},
        {"WINDOWS,4,0,950,", nullptr, WinOS95, "Microsoft Windows 95\n"},
        {"WINDOWS,3,95,1,", nullptr, WinOS95, "Microsoft Windows 95\n"},
        {"WINDOWS,4,10,1998,", nullptr, WinOS98, "Microsoft Windows 98\n"},
        {"WINDOWS,5,0,1,", nullptr, WinOS98, "Microsoft Windows 98\n"},
        {"WIN32S,3,1,0,", nullptr, WinOSWin32s, "Microsoft Win32s\n"},
        {"3,1,0,0,", nullptr, WinOSUnknown, "\n"},
        {"FAIL", nullptr, WinOSUnknown, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " / " + (c.productType ? c.productType : "-"));
        pyxtest::PlatformSandbox sandbox;
        sandbox.set("PYX_PLATFORM_OS_VERSION", c.os);
        if (c.productType) {
            pyxplat::reg::Key key = nullptr;
            ASSERT_EQ(0, pyxplat::reg::create_key(
                             pyxplat::reg::local_machine(),
                             "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", &key));
            ASSERT_EQ(0, pyxplat::reg::set_value(
                             key, "ProductType", pyxplat::reg::kTypeString, c.productType,
                             static_cast<std::uint32_t>(std::strlen(c.productType) + 1)));
            pyxplat::reg::close_key(key);
        }
        EXPECT_EQ(c.family, getWindowsOSVersion());
        std::ostringstream out;
        EXPECT_EQ(c.text != nullptr, getWindowsOSVersionString(out));
        EXPECT_EQ(c.text ? c.text : "", out.str());
    }
}
