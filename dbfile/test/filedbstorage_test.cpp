// The stored bytes of new files, the open checks, the table of open files,
// expiration, password change, resize and purge.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbfiletestutil.h"
#include "filedbcrlstorage.h"
#include "filedbkeypairstorage.h"
#include "filedbkeystorage.h"
#include "filedbtesthooks.h"
#include "pyxasnutility.h"

using dbtest::code_of;
using dbtest::sh;

namespace {

const std::string kPassword = "pw";

struct StorageFixture : ::testing::Test {
    pyxtest::TempDir dir;
    PYXDBConnectInfo::FILE rw = dbtest::info(kPassword);
    PYXDBConnectInfo::FILE ro = dbtest::info(kPassword, PYXDBConnectInfo::ACCESS_READONLY);

    std::string path(const std::string& name) const { return dir.file(name); }
    PYXConstString name(const std::string& n) const { return PYXConstString(dir.file(n).c_str()); }
    std::string bytes(const std::string& n) const { return pyxtest::read_file(dir.file(n)); }
    void patch(const std::string& n, std::size_t at, const std::string& with) {
        std::string b = bytes(n);
        b.replace(at, with.size(), with);
        pyxtest::write_file(dir.file(n), b);
    }
    // Recomputes both hashes of a file for the password, as a writer would.
    void rehash(const std::string& n, const std::string& password = kPassword) {
        PYXDBConnectInfo::FILE i = dbtest::info(password);
        FileDBBinaryFile f(name(n), PYXDBConnectInfo::ACCESS_READWRITE);
        FileDBHeader h(i.getKRYAlgorithmFactory(), f);
        h.setPasswordHeaderHash(dbtest::view(password));
        h.setPasswordDatabaseHash(FileDBStorage::computePasswordDatabaseHash(
            f, dbtest::view(password), i.getKRYAlgorithmFactory(), h));
        h.write(f);
    }
    std::string md5(const std::string& n, int headBytes, const std::string& password) {
        std::string out = sh(dir.path(), "(head -c " + std::to_string(headBytes) + " " + n +
                                             "; printf " + password + ") | openssl md5 -r");
        return out.substr(0, 32);
    }
    std::string xxd(const std::string& n, int offset, int length) {
        std::string out = sh(dir.path(), "xxd -p -s " + std::to_string(offset) + " -l " +
                                             std::to_string(length) + " " + n);
        out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
        return out;
    }
};

using FileDBStorageTest = StorageFixture;

TEST_F(FileDBStorageTest, NewFilesCarryTheirHeaderAndBothHashes) {
    struct Case {
        const char* file;
        std::function<void(const PYXDBConnectInfo::FILE&, const PYXConstString&)> create;
        const char* head;  // bytes 0 to 15
    };
    const Case cases[] = {
        {"f.kdb", FileDBKeyStorage::newFile, "3748030200000000583530394b455900"},
        {"f.rdb", FileDBKeyPairStorage::newFile, "3748030100000000583530394b595000"},
        {"f.crl", FileDBCRLStorage::newFile, "3748030100000000583530394352 4c00"},
    };
    for (const Case& c : cases) {
        c.create(rw, name(c.file));
        std::string head = c.head;
        head.erase(std::remove(head.begin(), head.end(), ' '), head.end());
        EXPECT_EQ("80\n", sh(dir.path(), std::string("stat -c %s ") + c.file)) << c.file;
        EXPECT_EQ("600\n", sh(dir.path(), std::string("stat -c %a ") + c.file)) << c.file;
        EXPECT_EQ(head, xxd(c.file, 0, 16)) << c.file;
        EXPECT_EQ("0000138800000000", xxd(c.file, 16, 8)) << c.file;
        EXPECT_EQ(std::string(48, '0'), xxd(c.file, 24, 24)) << c.file;
        EXPECT_EQ(md5(c.file, 48, kPassword), xxd(c.file, 48, 16)) << c.file;
        EXPECT_EQ(md5(c.file, 64, kPassword), xxd(c.file, 64, 16)) << c.file;
    }
    EXPECT_EQ(PYXDB_ERR_DB_CREATE_FAILED,
              code_of([&] { FileDBKeyStorage::newFile(rw, name("f.kdb")); }));
}

TEST_F(FileDBStorageTest, OpenChecksRunInTheirOrder) {
    struct Case {
        const char* name;
        std::function<void(StorageFixture&)> damage;
        std::string password;
        int expected;
    };
    const Case cases[] = {
        {"intact", [](StorageFixture&) {}, kPassword, 0},
        {"wrong password", [](StorageFixture&) {}, "other", PYXDB_ERR_INVALID_DB_PASSWORD},
        {"wrong password and broken magic", [](StorageFixture& f) { f.patch("f.kdb", 0, "\x11"); },
         "other", PYXDB_ERR_INVALID_DB_PASSWORD},
        {"byte of a present slot", [](StorageFixture& f) { f.patch("f.kdb", 200, "\x01"); },
         kPassword, PYXDB_ERR_INVALID_DB_PASSWORD},
        {"byte of a slot tail", [](StorageFixture& f) { f.patch("f.kdb", 80 + 4999, "\x01"); },
         kPassword, PYXDB_ERR_INVALID_DB_PASSWORD},
        {"one byte appended",
         [](StorageFixture& f) { pyxtest::write_file(f.path("f.kdb"), f.bytes("f.kdb") + "x"); },
         kPassword, PYXDB_ERR_DB_CORRUPTION},
        {"file cut short",
         [](StorageFixture& f) {
             pyxtest::write_file(f.path("f.kdb"), f.bytes("f.kdb").substr(0, 2000));
         },
         kPassword, PYXDB_ERR_INVALID_DB_PASSWORD},
        {"magic rehashed",
         [](StorageFixture& f) {
             f.patch("f.kdb", 0, "\x11");
             f.rehash("f.kdb");
         },
         kPassword, PYXDB_ERR_INVALID_DB_HEADER},
        {"major 4 rehashed",
         [](StorageFixture& f) {
             f.patch("f.kdb", 2, "\x04");
             f.rehash("f.kdb");
         },
         kPassword, PYXDB_ERR_INVALID_DB_HEADER},
        {"minor 0 rehashed",
         [](StorageFixture& f) {
             f.patch("f.kdb", 3, std::string(1, '\0'));
             f.rehash("f.kdb");
         },
         kPassword, PYXDB_ERR_INVALID_DB_HEADER},
        {"minor 3 rehashed",
         [](StorageFixture& f) {
             f.patch("f.kdb", 3, "\x03");
             f.rehash("f.kdb");
         },
         kPassword, PYXDB_ERR_INVALID_DB_HEADER},
        {"file type rehashed",
         [](StorageFixture& f) {
             f.patch("f.kdb", 8, "X509CRL");
             f.rehash("f.kdb");
         },
         kPassword, PYXDB_ERR_INVALID_DB_HEADER},
    };
    std::string cert = dbtest::make_certificate(dir.path(), "c", "/CN=open checks");
    FileDBKeyStorage::newFile(rw, name("f.kdb"));
    {
        FileDBKeyStorage* s = FileDBKeyStorage::connectFile(rw, name("f.kdb"));
        auto r = dbtest::key_record(cert, "a");
        s->insertRecord(*r);
        FileDBKeyStorage::disconnect(s, false);
    }
    const std::string good = bytes("f.kdb");
    for (const Case& c : cases) {
        pyxtest::write_file(path("f.kdb"), good);
        c.damage(*this);
        const std::string before = bytes("f.kdb");
        PYXDBConnectInfo::FILE i = dbtest::info(c.password, PYXDBConnectInfo::ACCESS_READONLY);
        FileDBKeyStorage* s = nullptr;
        EXPECT_EQ(c.expected, code_of([&] { s = FileDBKeyStorage::connectFile(i, name("f.kdb")); }))
            << c.name;
        FileDBKeyStorage::disconnect(s, false);
        EXPECT_EQ(before, bytes("f.kdb")) << c.name << ": a check changed the file";
    }
}

TEST_F(FileDBStorageTest, OlderMinorVersionsOfEachKind) {
    struct Case {
        const char* file;
        std::function<void(const PYXDBConnectInfo::FILE&, const PYXConstString&)> create;
        std::function<int(StorageFixture&, const char*)> open;
        unsigned char minor;
        int expected;
    };
    auto openKP = [](StorageFixture& f, const char* n) {
        return code_of([&] {
            auto* s = FileDBKeyPairStorage::connectFile(f.ro, f.name(n));
            FileDBKeyPairStorage::disconnect(s, false);
        });
    };
    auto openCRL = [](StorageFixture& f, const char* n) {
        return code_of([&] {
            auto* s = FileDBCRLStorage::connectFile(f.ro, f.name(n));
            FileDBCRLStorage::disconnect(s, false);
        });
    };
    const Case cases[] = {
        {"a.rdb", FileDBKeyPairStorage::newFile, openKP, 0, 0},
        {"b.rdb", FileDBKeyPairStorage::newFile, openKP, 2, PYXDB_ERR_INVALID_DB_HEADER},
        {"a.crl", FileDBCRLStorage::newFile, openCRL, 0, 0},
        {"b.crl", FileDBCRLStorage::newFile, openCRL, 2, PYXDB_ERR_INVALID_DB_HEADER},
    };
    for (const Case& c : cases) {
        c.create(rw, name(c.file));
        patch(c.file, 3, std::string(1, static_cast<char>(c.minor)));
        rehash(c.file);
        EXPECT_EQ(c.expected, c.open(*this, c.file)) << c.file;
    }
}

TEST_F(FileDBStorageTest, OpenFileTableSharesAndRefuses) {
    FileDBKeyStorage::newFile(rw, name("f.kdb"));
    FileDBKeyStorage* a = FileDBKeyStorage::connectFile(ro, name("f.kdb"));
    FileDBKeyStorage* b = FileDBKeyStorage::connectFile(ro, name("f.kdb"));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->isKindOf("FileDBKeyStorage"));
    EXPECT_FALSE(a->isKindOf("FileDBStorage"));
    EXPECT_EQ(PYXDB_ERR_DB_LOCK_FAILED,
              code_of([&] { FileDBKeyStorage::connectFile(rw, name("f.kdb")); }));
    PYXDBConnectInfo::FILE other = dbtest::info("other", PYXDBConnectInfo::ACCESS_READONLY);
    EXPECT_EQ(PYXDB_ERR_INVALID_DB_PASSWORD,
              code_of([&] { FileDBKeyStorage::connectFile(other, name("f.kdb")); }));
    EXPECT_EQ(PYXDB_ERR_DB_OPEN_FAILED,
              code_of([&] { FileDBCRLStorage::connectFile(ro, name("f.kdb")); }));
    FileDBKeyStorage::disconnect(a, false);
    EXPECT_EQ(b, FileDBStorage::findFileMap(name("f.kdb")));
    FileDBKeyStorage::disconnect(b, false);
    EXPECT_EQ(nullptr, FileDBStorage::findFileMap(name("f.kdb")));
    // A read-only caller shares a read-write storage.
    FileDBKeyStorage* w = FileDBKeyStorage::connectFile(rw, name("f.kdb"));
    FileDBKeyStorage* r = FileDBKeyStorage::connectFile(ro, name("f.kdb"));
    EXPECT_EQ(w, r);
    FileDBKeyStorage::disconnect(r, false);
    FileDBKeyStorage::disconnect(w, true);
    EXPECT_FALSE(FileDBBinaryFile::exists(name("f.kdb")));
}

// The child answers 0 when its open succeeded.
int open_in_child(const PYXDBConnectInfo::FILE& i, const PYXConstString& n) {
    pid_t pid = fork();
    if (pid == 0) {
        int rc = code_of([&] { FileDBBinaryFile f(n, i.getAccessMode()); });
        _exit(rc == 0 ? 0 : rc == PYXDB_ERR_DB_OPEN_FAILED ? 6 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileDBStorageTest, LocksBetweenProcesses) {
    FileDBKeyStorage::newFile(rw, name("f.kdb"));
    {
        FileDBKeyStorage* s = FileDBKeyStorage::connectFile(rw, name("f.kdb"));
        EXPECT_EQ(6, open_in_child(rw, name("f.kdb")));
        EXPECT_EQ(6, open_in_child(ro, name("f.kdb")));
        FileDBKeyStorage::disconnect(s, false);
    }
    FileDBKeyStorage* s = FileDBKeyStorage::connectFile(ro, name("f.kdb"));
    EXPECT_EQ(0, open_in_child(ro, name("f.kdb")));
    EXPECT_EQ(6, open_in_child(rw, name("f.kdb")));
    FileDBKeyStorage::disconnect(s, false);
}

TEST_F(FileDBStorageTest, ExpirationAgainstTheClock) {
    FileDBKeyStorage::newFile(rw, name("f.kdb"));
    FileDBKeyStorage* s = FileDBKeyStorage::connectFile(rw, name("f.kdb"));
    struct Case {
        const char* name;
        std::time_t now;
        std::time_t stored;
        bool expired;
    };
    const Case cases[] = {
        {"never", 1000000, 0, false},
        {"equal to now", 1000000, 1000000, true},
        {"later than now", 1000000, 1000001, false},
        {"after 2038, the latest time", std::time_t{0x80000000LL} + 5, 0x7FFFFFFF, true},
        {"after 2038, never", std::time_t{0x80000000LL} + 5, 0, false},
    };
    for (const Case& c : cases) {
        filedbtest::setNow(c.now);
        s->setPasswordExpirationTime(c.stored);
        EXPECT_EQ(c.expired, s->hasPasswordExpired()) << c.name;
    }
    filedbtest::setNow(0);
    const std::string before = bytes("f.kdb");
    for (std::time_t t : {std::time_t{-1}, std::time_t{0x80000000LL}, std::time_t{0x100000000LL}})
        EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, code_of([&] { s->setPasswordExpirationTime(t); })) << t;
    EXPECT_EQ(before, bytes("f.kdb"));
    FileDBKeyStorage::disconnect(s, false);
}

TEST_F(FileDBStorageTest, HeaderChangesKeepBothHashesValid) {
    FileDBKeyStorage::newFile(rw, name("f.kdb"));
    FileDBKeyStorage* s = FileDBKeyStorage::connectFile(rw, name("f.kdb"));
    s->setLabel("a label longer than twenty-three");
    EXPECT_EQ("a label longer than twe", std::string(s->getLabel().c_str()));
    s->setPasswordExpirationTime(12345);
    FileDBKeyStorage::disconnect(s, false);
    EXPECT_EQ(md5("f.kdb", 48, kPassword), xxd("f.kdb", 48, 16));
    EXPECT_EQ(md5("f.kdb", 64, kPassword), xxd("f.kdb", 64, 16));
    EXPECT_EQ("00", xxd("f.kdb", 47, 1));
    s = FileDBKeyStorage::connectFile(ro, name("f.kdb"));
    EXPECT_EQ(12345u, s->getPasswordExpirationTime());
    FileDBKeyStorage::disconnect(s, false);
}

TEST_F(FileDBStorageTest, SetPasswordOpensOnlyWithTheNewOne) {
    std::string cert = dbtest::make_certificate(dir.path(), "c", "/CN=password");
    FileDBKeyStorage::newFile(rw, name("f.kdb"));
    FileDBKeyStorage* s = FileDBKeyStorage::connectFile(rw, name("f.kdb"));
    auto r = dbtest::key_record(cert, "a");
    s->insertRecord(*r);
    const std::string before = bytes("f.kdb");
    EXPECT_EQ(PYXDB_ERR_INVALID_DB_PASSWORD, code_of([&] {
                  s->setPassword(dbtest::view(kPassword), dbtest::view(kPassword), 0);
              }));
    EXPECT_EQ(PYXDB_ERR_INVALID_DB_PASSWORD,
              code_of([&] { s->setPassword(dbtest::view("wrong"), dbtest::view("new"), 0); }));
    EXPECT_EQ(before, bytes("f.kdb"));
    s->setPassword(dbtest::view(kPassword), dbtest::view("new"), 0);
    FileDBKeyStorage::disconnect(s, false);
    EXPECT_EQ(PYXDB_ERR_INVALID_DB_PASSWORD, code_of([&] {
                  auto* t = FileDBKeyStorage::connectFile(ro, name("f.kdb"));
                  FileDBKeyStorage::disconnect(t, false);
              }));
    PYXDBConnectInfo::FILE n = dbtest::info("new", PYXDBConnectInfo::ACCESS_READONLY);
    s = FileDBKeyStorage::connectFile(n, name("f.kdb"));
    EXPECT_EQ(1u, s->getMasterIndex().recordIDs.size());
    FileDBKeyStorage::disconnect(s, false);
}

}  // namespace

namespace {

TEST_F(FileDBStorageTest, ALeftoverJournalIsRolledBackByTheFirstOpenOfEitherMode) {
    std::string cert = dbtest::make_certificate(dir.path(), "c", "/CN=journal");
    FileDBKeyStorage::newFile(rw, name("f.kdb"));
    const std::string empty = bytes("f.kdb");
    struct Case {
        const char* name;
        const PYXDBConnectInfo::FILE* info;
    };
    const Case cases[] = {{"a reader", &ro}, {"a writer", &rw}};
    for (const Case& c : cases) {
        // A writer that died after appending a slot: its journal holds the length.
        pyxtest::write_file(path("f.kdb.jnl"), std::string("PYXJ\0\0\0\x50", 8));
        pyxtest::write_file(path("f.kdb"), empty + std::string(5000, '\x01'));
        FileDBKeyStorage* s = nullptr;
        EXPECT_EQ(0, code_of([&] { s = FileDBKeyStorage::connectFile(*c.info, name("f.kdb")); }))
            << c.name;
        EXPECT_EQ(empty, bytes("f.kdb")) << c.name;
        EXPECT_FALSE(FileDBBinaryFile::exists(name("f.kdb.jnl"))) << c.name;
        FileDBKeyStorage::disconnect(s, false);
    }
    FileDBKeyStorage* s = FileDBKeyStorage::connectFile(rw, name("f.kdb"));
    s->insertRecord(*dbtest::key_record(cert, "a"));
    EXPECT_FALSE(FileDBBinaryFile::exists(name("f.kdb.jnl")));
    FileDBKeyStorage::disconnect(s, false);
    // Without a journal one byte too long is still corruption.
    pyxtest::write_file(path("f.kdb"), bytes("f.kdb") + "x");
    EXPECT_EQ(PYXDB_ERR_DB_CORRUPTION,
              code_of([&] { s = FileDBKeyStorage::connectFile(ro, name("f.kdb")); }));
}

// Root may write whatever the modes say; the reader runs as nobody.
TEST_F(FileDBStorageTest, AReaderThatMayNotWriteTheFileLeavesTheJournalAndAnswersCorruption) {
    FileDBKeyStorage::newFile(rw, name("f.kdb"));
    const std::string torn = bytes("f.kdb") + std::string(5000, '\x01');
    pyxtest::write_file(path("f.kdb"), torn);
    pyxtest::write_file(path("f.kdb.jnl"), std::string("PYXJ\0\0\0\x50", 8));
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    ASSERT_EQ(0, ::chmod(path("f.kdb").c_str(), 0644));
    ASSERT_EQ(0, ::chmod(path("f.kdb.jnl").c_str(), 0644));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(90);
        if (::access(path("f.kdb").c_str(), W_OK) == 0)
            _exit(91);
        int code = code_of([&] {
            FileDBKeyStorage* s = FileDBKeyStorage::connectFile(ro, name("f.kdb"));
            FileDBKeyStorage::disconnect(s, false);
        });
        _exit(code == PYXDB_ERR_DB_CORRUPTION ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90 || WEXITSTATUS(status) == 91)
        GTEST_SKIP() << "no user here that may not write the file";
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(torn, bytes("f.kdb"));
    EXPECT_TRUE(FileDBBinaryFile::exists(name("f.kdb.jnl")));
    // A writer then puts it right.
    FileDBKeyStorage* s = nullptr;
    EXPECT_EQ(0, code_of([&] { s = FileDBKeyStorage::connectFile(rw, name("f.kdb")); }));
    FileDBKeyStorage::disconnect(s, false);
    EXPECT_FALSE(FileDBBinaryFile::exists(name("f.kdb.jnl")));
}

}  // namespace
