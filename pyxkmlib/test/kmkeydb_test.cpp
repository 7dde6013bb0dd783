// Key databases through the exports: creation, opening, closing, expiry,
// passwords, the password change and the stash file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "asnkeyrecord.h"
#include "asnpkcs10.h"
#include "asnpkcs8.h"
#include "heapwatch.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "kmdbtestutil.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxkryutility.h"
#include "pyxstashfile.h"

namespace {

using kmtest::sh;

std::string modeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "missing";
    char text[8];
    snprintf(text, sizeof text, "%o", st.st_mode & 0777);
    return text;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

long sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

int openClose(const std::string& file, const char* password) {
    PYXKM_DB_HANDLE h = nullptr;
    int rc = PYXKM_OpenKeyDb(file.c_str(), password, &h);
    if (rc == 0)
        PYXKM_CloseKeyDb(h);
    return rc;
}

int create(const std::string& file, const char* password, long expiry = 0) {
    PYXKM_DB_HANDLE h = nullptr;
    int rc = PYXKM_CreateNewKeyDb(file.c_str(), password, expiry, &h);
    if (rc == 0)
        PYXKM_CloseKeyDb(h);
    return rc;
}

// Every private key of the database opens with the password.
bool everyKeyOpens(const std::string& file, const char* databasePassword, const char* password,
                   int* keys = nullptr) {
    std::unique_ptr<PYXDBManager> m(KMCMS_ConnectKeyDb(file.c_str(), databasePassword, 0));
    PYXBuffer secret = PYXKRYUtility::getPasswordAsBuffer(password);
    int n = 0;
    try {
        std::unique_ptr<PYXDBIterator> it(m->getKeyIterator());
        while (std::unique_ptr<PYXASNKeyRecord> r{m->getKeyNextRecord(*it)}) {
            if (!r->getEncryptedPrivateKeyInfo())
                continue;
            PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
            KMCMS_GetPrivateKeyInfo(*r->getEncryptedPrivateKeyInfo(), secret, key);
            ++n;
        }
        if (m->isKeyPairEnabled()) {
            std::unique_ptr<PYXDBIterator> pit(m->getKeyPairIterator());
            while (std::unique_ptr<PYXASNKeyPairRecord> r{m->getKeyPairNextRecord(*pit)}) {
                PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
                KMCMS_GetPrivateKeyInfo(r->getKeyPair().encryptedPrivateKeyInfo, secret, key);
                ++n;
            }
        }
    } catch (const PYXException&) {
        return false;
    }
    if (keys)
        *keys = n;
    return true;
}

void cutTail(const std::string& file, std::size_t n) {
    std::string bytes = pyxtest::read_file(file);
    pyxtest::write_file(file, bytes.substr(0, bytes.size() - n));
}

class KMKeyDb : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PYXKM_Init(), 0); }
    std::string path(const std::string& name) const { return m_files.path(name); }
    kmtest::KeyFiles m_files{false};
};

TEST_F(KMKeyDb, CreateMakesThreeOwnerOnlyFilesAndAnEntryOfAbsoluteNames) {
    struct Case {
        const char* name;
        const char* keyFile;
        const char* rdb;
        const char* crl;
    };
    const Case cases[] = {
        {"kdb", "keys.kdb", "keys.rdb", "keys.crl"},
        {"db", "keys.db", "keys.rdb", "keys.crl"},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(m_files.dir().c_str()), 0);
    for (const Case& c : cases) {
        PYXKM_DB_HANDLE h = nullptr;
        ASSERT_EQ(PYXKM_CreateNewKeyDb(c.keyFile, "pw", 0, &h), 0) << c.name;
        const kmglobal::DbEntry* entry = kmglobal::registryFind(h);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(std::string(entry->keyFileName), path(c.keyFile)) << c.name;
        EXPECT_EQ(std::string(entry->reqFileName), path(c.rdb)) << c.name;
        EXPECT_EQ(std::string(entry->crlFileName), path(c.crl)) << c.name;
        EXPECT_EQ(PYXKM_CloseKeyDb(h), 0);
        for (const char* f : {c.keyFile, c.rdb, c.crl})
            EXPECT_EQ(modeOf(path(f)), "600") << c.name << " " << f;
        // Every built-in certificate has expired by now: an empty key file.
        EXPECT_EQ(sizeOf(path(c.keyFile)), 80) << c.name;
        PYXKM_RemoveKeyDb(path(c.keyFile).c_str());
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(KMKeyDb, CreateRefusals) {
    std::string keys = path("keys.kdb");
    struct Case {
        const char* name;
        std::function<void()> before;
        const char* keyFile;
        long expiry;
        int expected;
        std::vector<const char*> leftAlone;  // present before, unchanged after
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"second create", [&] { ASSERT_EQ(create(keys, "pw"), 0); }, "keys.kdb", 0, 9,
         {"keys.kdb", "keys.rdb", "keys.crl"}, {}},
        {"only the crl file", [&] { pyxtest::write_file(path("keys.crl"), "crl bytes"); },
         "keys.kdb", 0, 9, {"keys.crl"}, {"keys.kdb", "keys.rdb"}},
        {"only the rdb file", [&] { pyxtest::write_file(path("keys.rdb"), "rdb bytes"); },
         "keys.kdb", 0, 9, {"keys.rdb"}, {"keys.kdb", "keys.crl"}},
        {"a request-key file name", [] {}, "keys.rdb", 0, 106, {}, {"keys.rdb", "keys.crl", "keys.kdb"}},
        {"a CRL file name", [] {}, "keys.crl", 0, 106, {}, {"keys.rdb", "keys.crl", "keys.kdb"}},
        {"expiry past 32 bits", [] {}, "keys.kdb", 1L << 40, 57, {},
         {"keys.kdb", "keys.rdb", "keys.crl"}},
        {"expiry below 32 bits", [] {}, "keys.kdb", -(1L << 40), 57, {},
         {"keys.kdb", "keys.rdb", "keys.crl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"keys.kdb", "keys.rdb", "keys.crl"}) unlink(path(f).c_str());
        c.before();
        std::vector<std::string> saved;
        for (const char* f : c.leftAlone) saved.push_back(pyxtest::read_file(path(f)));
        PYXKM_DB_HANDLE h = reinterpret_cast<PYXKM_DB_HANDLE>(1);
        EXPECT_EQ(PYXKM_CreateNewKeyDb(path(c.keyFile).c_str(), "pw", c.expiry, &h), c.expected);
        EXPECT_EQ(h, nullptr);
        for (std::size_t i = 0; i < c.leftAlone.size(); ++i)
            EXPECT_EQ(pyxtest::read_file(path(c.leftAlone[i])), saved[i]) << c.leftAlone[i];
        for (const char* f : c.absent) EXPECT_FALSE(exists(path(f))) << f;
    }
}

int failingSeed(PYXDBManager& manager) {
    // The same certificate twice: the store refuses the second.
    const KMBuiltinCA& ca = kmBuiltinCAs[0];
    PYXASNx509Certificate certificate;
    PYXASNUtility::setDEREncoding(
        PYXASNCBuffer(const_cast<unsigned char*>(ca.der), ca.length), certificate);
    PYXASNLabelString label;
    KMCMS_SetLabel("seed", label);
    PYXASNKeyRecord record;
    KMCMS_MakeCertKeyRecord(certificate, label, record, 1, 0);
    KMCMS_InsertKeyRec(manager, record, 0);
    KMCMS_InsertKeyRec(manager, record, 0);
    return 0;
}

TEST_F(KMKeyDb, ASeedingThatFailsLeavesNoFile) {
    auto saved = kmSeedNewKeyDb;
    kmSeedNewKeyDb = &failingSeed;
    PYXKM_DB_HANDLE h = nullptr;
    int rc = PYXKM_CreateNewKeyDb(path("keys.kdb").c_str(), "pw", 0, &h);
    kmSeedNewKeyDb = saved;
    EXPECT_EQ(rc, PYXKM_ERR_DATABASE_DUPLICATE_KEY);
    EXPECT_EQ(h, nullptr);
    for (const char* f : {"keys.kdb", "keys.rdb", "keys.crl"}) EXPECT_FALSE(exists(path(f))) << f;
}

TEST_F(KMKeyDb, OpenOutcomes) {
    std::string keys = path("keys.kdb");
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* password;
        int expected;
    };
    const Case cases[] = {
        {"right password", [] {}, "pw", 0},
        {"wrong password", [] {}, "px", 16},
        {"a flipped header byte",
         [&] {
             std::string bytes = pyxtest::read_file(keys);
             bytes[20] ^= 0x40;
             pyxtest::write_file(keys, bytes);
         },
         "pw", 16},
        {"cut in the header",
         [&] { pyxtest::write_file(keys, pyxtest::read_file(keys).substr(0, 30)); }, "pw", 12},
        {"cut by one byte", [&] { cutTail(keys, 1); }, "pw", 12},
        {"bytes past the records",
         [&] { pyxtest::write_file(keys, pyxtest::read_file(keys) + std::string(100, 'x')); },
         "pw", 18},
        {"no key file", [&] { unlink(keys.c_str()); }, "pw", 93},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PYXKM_RemoveKeyDb(keys.c_str());
        ASSERT_EQ(create(keys, "pw"), 0);
        c.spoil();
        std::string before = exists(keys) ? pyxtest::read_file(keys) : "";
        PYXKM_DB_HANDLE h = reinterpret_cast<PYXKM_DB_HANDLE>(1);
        int rc = PYXKM_OpenKeyDb(keys.c_str(), c.password, &h);
        EXPECT_EQ(rc, c.expected);
        if (rc == 0) {
            EXPECT_NE(kmglobal::registryFind(h), nullptr);
            PYXKM_CloseKeyDb(h);
        } else {
            EXPECT_EQ(h, nullptr);
            if (exists(keys)) {
                EXPECT_EQ(pyxtest::read_file(keys), before) << "nothing written";
            }
        }
    }
}

TEST_F(KMKeyDb, ExpiryAndClosing) {
    std::string never = path("never.kdb");
    std::string past = path("past.kdb");
    ASSERT_EQ(create(never, "pw", 0), 0);
    ASSERT_EQ(create(past, "pw", 1), 0);
    EXPECT_EQ(openClose(never, "pw"), 0);
    EXPECT_EQ(openClose(past, "pw"), PYXKM_ERR_PASSWORD_EXPIRATION_TIME);
    long expiry = -5;
    EXPECT_EQ(PYXKM_GetKeyDbPwdExpireTime(past.c_str(), "pw", &expiry), 0);
    EXPECT_EQ(expiry, 1);
    EXPECT_EQ(PYXKM_GetKeyDbPwdExpireTime(never.c_str(), "pw", &expiry), 0);
    EXPECT_EQ(expiry, 0);
    EXPECT_EQ(PYXKM_GetKeyDbPwdExpireTime(never.c_str(), "px", &expiry), 16);
    EXPECT_EQ(PYXKM_GetKeyDbPwdExpireTime(path("none.kdb").c_str(), "pw", &expiry), 93);

    PYXKM_DB_HANDLE h = nullptr;
    ASSERT_EQ(PYXKM_OpenKeyDb(never.c_str(), "pw", &h), 0);
    EXPECT_EQ(PYXKM_CloseKeyDb(h), 0);
    EXPECT_EQ(PYXKM_CloseKeyDb(h), 0) << "a handle closed before";
    EXPECT_EQ(PYXKM_CloseKeyDb(nullptr), PYXKM_ERR_INVALID_DB_HANDLE);
    EXPECT_EQ(PYXKM_OpenKeyDb(path("never.rdb").c_str(), "pw", &h), 106);
    EXPECT_EQ(PYXKM_GetKeyDbPwdExpireTime(path("never.crl").c_str(), "pw", &expiry), 106)
        << "the connection by name refuses a companion too";
    EXPECT_EQ(PYXKM_ChangeKeyDbPwd(path("never.rdb").c_str(), "pw", "new", 0), 106);
    EXPECT_EQ(openClose(never, "pw"), 0) << "its password unchanged";
    EXPECT_EQ(PYXKM_OpenReqKeyDb(path("never.rdb").c_str(), "pw", &h), 0)
        << "the key file of a request-key file";
    PYXKM_CloseKeyDb(h);
}

std::string letters(std::size_t n, char first = 'a') {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
    return s;
}

TEST_F(KMKeyDb, PasswordsThroughTheExports) {
    std::string eight = path("eight.kdb");
    ASSERT_EQ(create(eight, letters(8).c_str()), 0);
    std::string twelve = letters(8) + "WXYZ";
    EXPECT_EQ(openClose(eight, twelve.c_str()), 0) << "its first 8 characters open it";
    long expiry = -1;
    EXPECT_EQ(PYXKM_GetKeyDbPwdExpireTime(eight.c_str(), twelve.c_str(), &expiry), 0);
    EXPECT_EQ(expiry, 0);
    ASSERT_EQ(PYXKM_StashKeyDbPwd(eight.c_str(), twelve.c_str()), 0);
    char stashed[pyxstash::kFileSize];
    EXPECT_EQ(pyxstash::readPassword(path("eight.sth").c_str(), stashed), 8);
    EXPECT_EQ(std::string(stashed), letters(8)) << "the working form is stashed";

    std::string longer = path("long.kdb");
    std::string text200 = letters(200);
    ASSERT_EQ(create(longer, text200.c_str()), 0);
    EXPECT_EQ(openClose(longer, text200.c_str()), 0);
    EXPECT_EQ(openClose(longer, text200.substr(0, 128).c_str()), 0);

    EXPECT_EQ(openClose(eight, letters(8, 'b').c_str()), 16);
    EXPECT_EQ(openClose(eight, letters(12, 'b').c_str()), 19);
}

// A pending request with its key under the password, stored through the builders.
void addRequest(const kmtest::KeyFiles& files, const std::string& keyFile, const char* password) {
    sh("cd " + files.dir() +
       " && openssl req -new -key a.key -subj /CN=req -outform DER -out req.der"
       " && openssl pkcs8 -topk8 -nocrypt -in a.key -outform DER -out a.p8");
    std::unique_ptr<PYXDBManager> m(KMCMS_ConnectKeyDb(keyFile.c_str(), password, 0));
    if (!m->isKeyPairEnabled())
        m->enableKeyPair();
    std::string reqDer = pyxtest::read_file(files.path("req.der"));
    std::string p8 = pyxtest::read_file(files.path("a.p8"));
    PYXASNCertificationRequest request;
    PYXASNUtility::setDEREncoding(
        PYXASNCBuffer(reinterpret_cast<unsigned char*>(&reqDer[0]), reqDer.size()), request);
    PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
    PYXASNUtility::setDEREncoding(
        PYXASNCBuffer(reinterpret_cast<unsigned char*>(&p8[0]), p8.size()), key);
    PYXASNEncryptedPrivateKeyInfo epki;
    KMCMS_GetEncryptedPrivateKeyInfo(key, PYXKRYUtility::getPasswordAsBuffer(password), epki);
    PYXASNLabelString label;
    KMCMS_SetLabel("request", label);
    PYXASNKeyPairRecord record;
    KMCMS_MakeKeyPairRecord(request, epki, label, record);
    KMCMS_InsertKeyPairRec(*m, record, 1);
}

TEST(KMPasswordChange, ReEncryptsKeysAndRequestsAndOnlyTheNewPasswordOpens) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files;
    struct Case {
        const char* name;
        bool request;
        int keys;  // private keys that must open with the new password
    };
    const Case cases[] = {
        {"with a pending request", true, 3},
        {"without a request-key file", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string keys = files.path(c.request ? "r.kdb" : "n.kdb");
        files.make(c.request ? "r.kdb" : "n.kdb", "old",
                   "a:a.pem:a.key:t b:b.pem:b.key:d ca:ca.pem::t");
        if (c.request)
            addRequest(files, keys, "old");
        else
            unlink(files.path("n.rdb").c_str());
        ASSERT_EQ(PYXKM_ChangeKeyDbPwd(keys.c_str(), "old", "new", 0), 0);
        EXPECT_EQ(openClose(keys, "old"), 16);
        EXPECT_EQ(openClose(keys, "new"), 0);
        int n = 0;
        EXPECT_TRUE(everyKeyOpens(keys, "new", "new", &n));
        EXPECT_EQ(n, c.keys);
        // Counting the records that a second change re-encrypts.
        std::unique_ptr<PYXDBManager> m(KMCMS_ConnectKeyDb(keys.c_str(), "new", 0));
        int count = 0;
        EXPECT_EQ(KMCMS_KeyDbUpdateEPKIWithNewPwd(*m, "new", "third", 0, &count), 0);
        EXPECT_EQ(count, 2) << "the certificate-only record is left alone";
        if (c.request) {
            EXPECT_EQ(KMCMS_ReqKeyDbUpdateEPKIWithNewPwd(*m, "new", "third", 0, &count), 0);
            EXPECT_EQ(count, 1);
        } else {
            EXPECT_FALSE(m->isKeyPairEnabled());
        }
    }
}

TEST(KMPasswordChange, AKeyOpeningWithNeitherRestoresEveryOldKey) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files;
    files.make("keys.kdb", "old", "a:a.pem:a.key:t");
    std::string keys = files.path("keys.kdb");
    // The second record's key is under a third password.
    files.make("other.kdb", "third", "b:b.pem:b.key:d");
    {
        std::unique_ptr<PYXDBManager> from(KMCMS_ConnectKeyDb(files.path("other.kdb").c_str(), "third", 0));
        std::unique_ptr<PYXASNKeyRecord> b(KMCMS_KeyDbGetKeyRecByLabel(*from, "b"));
        std::unique_ptr<PYXDBManager> to(KMCMS_ConnectKeyDb(keys.c_str(), "old", 0));
        b->recordID.set_value(0);
        to->insertKey(*b);
    }
    int rc = PYXKM_ChangeKeyDbPwd(keys.c_str(), "old", "new", 0);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, PYXKM_ERR_DATABASE_PASSWORD_CORRUPTION);
    EXPECT_EQ(openClose(keys, "old"), 0);
    EXPECT_EQ(openClose(keys, "new"), 16);
    std::unique_ptr<PYXDBManager> m(KMCMS_ConnectKeyDb(keys.c_str(), "old", 0));
    std::unique_ptr<PYXASNKeyRecord> a(KMCMS_KeyDbGetKeyRecByLabel(*m, "a"));
    PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
    EXPECT_NO_THROW(KMCMS_GetPrivateKeyInfo(*a->getEncryptedPrivateKeyInfo(),
                                            PYXKRYUtility::getPasswordAsBuffer("old"), key))
        << "the first key is back under the old password";
}

TEST(KMPasswordChange, AMissingKeyFileTouchesNothing) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files(false);
    for (const char* f : {"keys.sth", "keys.rdb", "keys.crl"}) pyxtest::write_file(files.path(f), f);
    EXPECT_EQ(PYXKM_ChangeKeyDbPwd(files.path("keys.kdb").c_str(), "old", "new", 0), 93);
    for (const char* f : {"keys.sth", "keys.rdb", "keys.crl"})
        EXPECT_EQ(pyxtest::read_file(files.path(f)), f);
}

// A kill at any moment of a change leaves a database that the same change,
// run again, finishes.
TEST(KMPasswordChange, SurvivesAKillAtAnyMoment) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files;
    std::string entries;
    std::string make = "cd " + files.dir();
    for (int i = 1; i <= 20; ++i) {
        std::string n = std::to_string(i);
        make += " && openssl req -x509 -key a.key -subj /CN=k" + n + " -set_serial " + n +
                " -days 30 -out k" + n + ".pem";
        entries += " k" + n + ":k" + n + ".pem:a.key:-";
    }
    sh(make);
    files.make("pristine.kdb", "old", entries);
    std::string keys = files.path("keys.kdb");
    auto restore = [&] {
        for (const char* ext : {".kdb", ".rdb", ".crl"})
            pyxtest::write_file(files.path(std::string("keys") + ext),
                                pyxtest::read_file(files.path(std::string("pristine") + ext)));
        sh("cd " + files.dir() + " && rm -f keys.kdb.* keys.*.journal keys*.jnl");
    };
    auto change = [&] { return PYXKM_ChangeKeyDbPwd(keys.c_str(), "old", "new", 0); };
    // How long a whole change takes here, to spread the kills over it.
    restore();
    auto start = pyxtest::Clock::now();
    ASSERT_EQ(change(), 0);
    long span = pyxtest::elapsed_ms(start) + 1;
    std::mt19937 random(43);
    int beforeChange = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        restore();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(change() == 0 ? 0 : 1);
        usleep(static_cast<useconds_t>(random() % (span * 1000)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        bool oldOpens = openClose(keys, "old") == 0;
        bool newOpens = openClose(keys, "new") == 0;
        EXPECT_NE(oldOpens, newOpens) << "exactly one password opens the files";
        if (oldOpens) {
            ++beforeChange;
            EXPECT_EQ(change(), 0) << "the same change finishes it";
        }
        EXPECT_EQ(openClose(keys, "new"), 0);
        int n = 0;
        EXPECT_TRUE(everyKeyOpens(keys, "new", "new", &n));
        EXPECT_EQ(n, 20);
        EXPECT_EQ(openClose(keys, "old"), 16);
    }
    RecordProperty("killed before the files' password changed", beforeChange);
}

TEST(KMStash, TheFileAndItsRights) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files(false);
    ASSERT_EQ(create(files.path("keys.kdb"), "secret"), 0);
    std::string stash = files.path("keys.sth");
    mode_t savedMask = umask(022);
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"new file", [&] { unlink(stash.c_str()); }},
        {"over an older 0644 file", [&] {
             pyxtest::write_file(stash, "older");
             chmod(stash.c_str(), 0644);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        ASSERT_EQ(PYXKM_StashKeyDbPwd(files.path("keys.kdb").c_str(), "secret"), 0);
        EXPECT_EQ(modeOf(stash), "600");
        std::string bytes = pyxtest::read_file(stash);
        ASSERT_EQ(bytes.size(), 129u);
        std::string plain;
        for (char b : bytes) plain += static_cast<char>(b ^ 0xF5);
        EXPECT_EQ(plain.substr(0, 7), std::string("secret", 7));
        for (std::size_t i = 7; i < 129; ++i)
            EXPECT_EQ(static_cast<unsigned char>(plain[i]), i) << "filler at " << i;
    }
    umask(savedMask);
}

TEST(KMStash, NamesAndRefusals) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files(false);
    std::string keys = files.path("keys.kdb");
    ASSERT_EQ(create(keys, letters(8).c_str()), 0);
    sh("mkdir " + files.path("bare"));
    ASSERT_EQ(create(files.path("bare/keys"), "pw"), 0);
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string keyFile;
        std::string password;
        int expected;
        std::string stashed;  // empty: no stash file
    };
    const Case cases[] = {
        {"a wrong password of 8 is stashed as given", [] {}, keys, letters(8, 'c'), 0,
         letters(8, 'c')},
        {"a wrong longer password", [] {}, keys, letters(12, 'c'), 19, ""},
        {"a name without extension", [] {}, files.path("bare/keys"), "pw", 0, "pw"},
        {"no key file", [] {}, files.path("none.kdb"), "pw", 93, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"keys.sth", "none.sth", "bare/keys.sth"}) unlink(files.path(f).c_str());
        EXPECT_EQ(PYXKM_StashKeyDbPwd(c.keyFile.c_str(), c.password.c_str()), c.expected);
        char out[pyxstash::kFileSize];
        std::string sth = c.keyFile.substr(0, c.keyFile.rfind("keys") + 4) + ".sth";
        if (c.keyFile.find("none") != std::string::npos)
            sth = files.path("none.sth");
        if (c.stashed.empty()) {
            EXPECT_FALSE(exists(sth));
        } else {
            ASSERT_GE(pyxstash::readPassword(sth.c_str(), out), 0);
            EXPECT_EQ(std::string(out), c.stashed);
        }
    }
    // A link at the stash name is not followed.
    std::string target = files.path("target");
    pyxtest::write_file(target, "untouched");
    unlink(files.path("keys.sth").c_str());
    ASSERT_EQ(symlink(target.c_str(), files.path("keys.sth").c_str()), 0);
    EXPECT_EQ(PYXKM_StashKeyDbPwd(keys.c_str(), letters(8).c_str()), PYXKM_ERR_FILE_OPEN_TO_WRITE);
    EXPECT_EQ(pyxtest::read_file(target), "untouched");
}

TEST(KMStash, TheSSLEngineOpensTheDatabaseThroughIt) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files;
    files.make("keys.kdb", "engine-pass", "a:a.pem:a.key:d");
    ASSERT_EQ(PYXKM_StashKeyDbPwd(files.path("keys.kdb").c_str(), "engine-pass"), 0);
    std::string out;
    EXPECT_EQ(pyxtest::run(pyxtest::bin_dir() + "/tlsdemo " + files.path("keys.kdb") + " " +
                               files.path("keys.sth") + " 2>&1",
                           &out),
              0)
        << out;
    EXPECT_NE(out.find("environment initialised"), std::string::npos) << out;
    EXPECT_NE(out.find("CN=a"), std::string::npos) << out;
}

TEST(KMStash, NoFreedToolkitBlockHoldsThePassword) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files(false);
    std::string keys = files.path("keys.kdb");
    const std::string password = "Qz7#stash-marker-longer";
    ASSERT_EQ(create(keys, password.c_str()), 0);
    tokentest::HeapWatch watch;
    ASSERT_EQ(PYXKM_StashKeyDbPwd(keys.c_str(), password.c_str()), 0);
    PYXKM_DB_HANDLE h = nullptr;
    ASSERT_EQ(PYXKM_OpenKeyDb(keys.c_str(), password.c_str(), &h), 0);
    PYXKM_CloseKeyDb(h);
    for (const std::string& block : watch.freed())
        EXPECT_EQ(block.find(password.substr(0, 8)), std::string::npos);
}

TEST(KMKeyDbThreads, EightThreadsWithTheirOwnDatabases) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::KeyFiles files(false);
    // The file store is loaded before the threads start,
    // as a server's start-up does; its first load is not what this tests.
    ASSERT_EQ(create(files.path("first.kdb"), "pw"), 0);
    std::vector<int> results(8, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::string keys = files.path("t" + std::to_string(t) + ".kdb");
            PYXKM_DB_HANDLE h = nullptr;
            int rc = PYXKM_CreateNewKeyDb(keys.c_str(), "pw", 0, &h);
            if (rc == 0)
                rc = PYXKM_CloseKeyDb(h);
            for (int i = 0; rc == 0 && i < 5; ++i) {
                rc = PYXKM_OpenKeyDb(keys.c_str(), "pw", &h);
                if (rc != 0)
                    break;
                long expiry = 0;
                if (!kmglobal::registryFind(h))
                    rc = 92;
                if (rc == 0)
                    rc = PYXKM_CloseKeyDb(h);
                if (rc == 0)
                    rc = PYXKM_GetKeyDbPwdExpireTime(keys.c_str(), "pw", &expiry);
            }
            results[t] = rc;
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(results[t], 0) << t;
}

}  // namespace
