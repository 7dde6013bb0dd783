// Password detection and companion file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "kmglobal.h"
#include "kmnames.h"
#include "kmtestutil.h"

namespace {

const char kConnectText[] = "KMCMS_ConnectKeyDb(const char*, const char*, PYXDBManager**)";

std::string letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>((i % 2 ? 'A' : 'a') + i % 26);
    return s;
}

struct DetectCase {
    const char* name;
    std::string dbPassword;  // empty: no database
    std::string given;
    unsigned outSize;
    int expected;
    std::string found;
    int attempts;
};

TEST(KMDetect, Attempts) {
    ASSERT_EQ(PYXKM_Init(), 0);
    const DetectCase cases[] = {
        {"8 of 12 on the second attempt", letters(8), letters(12), 129, 0, letters(8), 2},
        {"12 of 12 on the first", letters(12), letters(12), 129, 0, letters(12), 1},
        {"32 of 40 on the third", letters(32), letters(40), 129, 0, letters(32), 3},
        {"200 tried first as 128", letters(128), letters(200), 129, 0, letters(128), 1},
        {"exactly 8, wrong: once", "other", letters(8), 129, 19, "", 1},
        {"exactly 32, wrong: twice", "other", letters(32), 129, 19, "", 2},
        {"long and wrong: three times", "other", letters(50), 129, 19, "", 3},
        {"short buffer: only the cut text", letters(4), letters(12), 5, 0, letters(4), 1},
        {"missing database: once", "", letters(12), 129, 93, "", 1},
    };
    for (const DetectCase& c : cases) {
        kmtest::KeyFiles files(false);
        std::string db = files.path("keys.kdb");
        if (!c.dbPassword.empty())
            files.make("keys.kdb", c.dbPassword, "");
        char out[129];
        std::memset(out, 'x', sizeof out);
        kmtest::TraceCapture trace;
        EXPECT_EQ(KMCMS_DetectRealPassword(db.c_str(), c.given.c_str(), out, c.outSize),
                  c.expected)
            << c.name;
        EXPECT_EQ(std::string(out), c.found) << c.name;
        std::vector<std::string> texts = trace.texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), kConnectText), 2 * c.attempts) << c.name;
    }
}

TEST(KMDetect, Arguments) {
    char out[16];
    EXPECT_EQ(KMCMS_DetectRealPassword("k.kdb", "pw", nullptr, 16), 58);
    EXPECT_EQ(KMCMS_DetectRealPassword("k.kdb", nullptr, out, 16), 58);
    EXPECT_EQ(KMCMS_DetectRealPassword(nullptr, "a long password", out, 16), 58);
}

// The exports use the detection for long passwords of existing databases.
TEST(KMDetect, ThroughTheExports) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files(false);
    files.make("keys.kdb", letters(8), "");
    std::string db = files.path("keys.kdb");
    EXPECT_EQ(PYXKM_StashKeyDbPwd(db.c_str(), letters(20).c_str()), 0)
        << "found, then the engine";
    EXPECT_EQ(PYXKM_StashKeyDbPwd(db.c_str(), "wrong password"), 19);
    long expiry = 0;
    EXPECT_EQ(PYXKM_GetKeyDbPwdExpireTime(db.c_str(), "wrong password", &expiry), 19);
    EXPECT_EQ(PYXKM_ChangeKeyDbPwd(db.c_str(), "wrong password", "new", 0), 19);
    EXPECT_EQ(PYXKM_Kdb2Kyr(db.c_str(), "wrong password", "r.kyr", "pw"), 19);
}

struct NameCase {
    const char* name;
    const char* fileName;
    const char* extension;
    int expected;
    const char* out;
};

const NameCase kNameCases[] = {
    {"replaced", "keys.kdb", ".rdb", 0, "keys.rdb"},
    {"appended", "keys", ".rdb", 0, "keys.rdb"},
    {"same extension again", "keys.rdb", ".rdb", 0, "keys.rdb.rdb"},
    {"case counts", "keys.KDB", ".kdb", 0, "keys.kdb"},
    {"only a dot name", ".kdb", ".rdb", 106, ""},
    {"only a dot name in a folder", "/x/.kdb", ".rdb", 106, ""},
    {"hidden name with extension", "/x/.keys.kdb", ".crl", 0, "/x/.keys.crl"},
    {"empty", "", ".rdb", 106, ""},
    {"none", nullptr, ".rdb", 106, ""},
    {"dot in a folder", "/srv/db.d/keys", ".rdb", 0, "/srv/db.d/keys.rdb"},
    {"dot in a windows folder", "C:\\db.d\\keys", ".rdb", 0, "C:\\db.d\\keys.rdb"},
    {"both dots", "/srv/db.d/keys.kdb", ".sth", 0, "/srv/db.d/keys.sth"},
    {"two extensions", "keys.old.kdb", ".crl", 0, "keys.old.crl"},
};

TEST(KMNames, ChangeFileExtension) {
    for (const NameCase& c : kNameCases) {
        char out[128];
        std::strcpy(out, "stale");
        EXPECT_EQ(KMCMS_ChangeFileExtension(out, c.fileName, c.extension), c.expected) << c.name;
        EXPECT_STREQ(out, c.out) << c.name;
    }
}

TEST(KMNames, FileNameExports) {
    struct Case {
        const char* name;
        int (*get)(const char*, char*);
        const char* fileName;
        int expected;
        const char* out;
    };
    const Case cases[] = {
        {"stash", PYXKM_GetKeyDbPwdStashFileName, "/k/keys.kdb", 0, "/k/keys.sth"},
        {"request", PYXKM_GetReqDbFileName, "/k/keys.kdb", 0, "/k/keys.rdb"},
        {"crl", PYXKM_GetCrlDbFileName, "/k/keys.kdb", 0, "/k/keys.crl"},
        {"request of a dotted folder", PYXKM_GetReqDbFileName, "/k.d/keys", 0, "/k.d/keys.rdb"},
        {"crl of a dot name", PYXKM_GetCrlDbFileName, "/k/.kdb", 106, ""},
        {"stash of nothing", PYXKM_GetKeyDbPwdStashFileName, "", 106, ""},
    };
    for (const Case& c : cases) {
        char out[260];
        std::strcpy(out, "stale");
        EXPECT_EQ(c.get(c.fileName, out), c.expected) << c.name;
        EXPECT_STREQ(out, c.out) << c.name;
    }
}

std::string g_opened;

TEST(KMNames, OpenReqKeyDbOpensTheKeyFile) {
    kmtest::EngineScript script;
    script.table().openKeyDb = [](const char* name, const char*, PYXKM_DB_HANDLE*) -> int {
        g_opened = name;
        return 0;
    };
    PYXKM_DB_HANDLE h;
    EXPECT_EQ(PYXKM_OpenReqKeyDb("/k/keys.rdb", "pw", &h), 0);
    EXPECT_EQ(g_opened, "/k/keys.kdb");
    EXPECT_EQ(PYXKM_OpenReqKeyDb("/k/keys", "pw", &h), 0);
    EXPECT_EQ(g_opened, "/k/keys.kdb");
}

bool exists(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

TEST(KMRemove, RemovesWhatIsThere) {
    pyxtest::TempDir dir;
    for (const char* f : {"keys.kdb", "keys.rdb"})
        pyxtest::write_file(dir.file(f), "x");
    pyxtest::write_file(dir.file("keys.sth"), "x");
    EXPECT_EQ(PYXKM_RemoveKeyDb(dir.file("keys.kdb").c_str()), 0) << "no .crl";
    EXPECT_FALSE(exists(dir.file("keys.kdb")));
    EXPECT_FALSE(exists(dir.file("keys.rdb")));
    EXPECT_TRUE(exists(dir.file("keys.sth"))) << "the stash file is not the database's";
    EXPECT_EQ(PYXKM_RemoveKeyDb(dir.file("keys.kdb").c_str()), 0) << "nothing left";
}

TEST(KMRemove, FolderDotsNameNoOtherFile) {
    pyxtest::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("db.d").c_str(), 0700), 0);
    for (const char* f : {"db.d/keys", "db.d/keys.rdb", "db.d/keys.crl", "db.rdb", "db.crl"})
        pyxtest::write_file(dir.file(f), "x");
    EXPECT_EQ(PYXKM_RemoveKeyDb(dir.file("db.d/keys").c_str()), 0);
    EXPECT_FALSE(exists(dir.file("db.d/keys")));
    EXPECT_FALSE(exists(dir.file("db.d/keys.rdb")));
    EXPECT_FALSE(exists(dir.file("db.d/keys.crl")));
    EXPECT_TRUE(exists(dir.file("db.rdb")));
    EXPECT_TRUE(exists(dir.file("db.crl")));
}

TEST(KMRemove, CompanionNamesAreRefused) {
    pyxtest::TempDir dir;
    for (const char* f : {"keys.rdb", "keys.crl", "keys.rdb.rdb", "keys.rdb.crl"})
        pyxtest::write_file(dir.file(f), "x");
    EXPECT_EQ(PYXKM_RemoveKeyDb(dir.file("keys.rdb").c_str()), 106);
    EXPECT_EQ(PYXKM_RemoveKeyDb(dir.file("keys.crl").c_str()), 106);
    for (const char* f : {"keys.rdb", "keys.crl", "keys.rdb.rdb", "keys.rdb.crl"})
        EXPECT_TRUE(exists(dir.file(f))) << f;
    EXPECT_EQ(PYXKM_RemoveKeyDb(dir.file(".kdb").c_str()), 106);
    EXPECT_EQ(PYXKM_RemoveKeyDb(std::string(300, 'x').c_str()), 57);
}

}  // namespace
