// The file store's manager through connectDB: construction, copies, tables,
// database-wide settings and the record gates, over database files in a
// directory of each test's own.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "filedbiterator.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxtrace.h"
#include "pyxdbmanager.h"
#include "pyxkryutility.h"
#include "testsupport.h"
#include "tracefile.h"

namespace {

typedef PYXDBConnectInfo CI;

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

std::string str(const PYXString& s) {
    return s.c_str();
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

class KeyDB {
public:
    KeyDB() : base_(dir_.file("x")) {}
    CI::FILE info(CI::ConnectType type, CI::AccessMode mode, const std::string& pw = "pw") const {
        return CI::FILE(base_.c_str(), view(pw), type, mode, nullptr, ".kdb", ".rdb", ".crl");
    }
    PYXDBManager* connect(CI::ConnectType type, CI::AccessMode mode,
                          const std::string& pw = "pw") const {
        return PYXDBManager::connectDB(info(type, mode, pw));
    }
    PYXDBManager* create() const { return connect(CI::CONNECT_CREATE, CI::ACCESS_READWRITE); }
    PYXDBManager* open(CI::AccessMode mode = CI::ACCESS_READWRITE,
                       const std::string& pw = "pw") const {
        return connect(CI::CONNECT_OPEN, mode, pw);
    }
    std::string file(const char* ext) const { return base_ + ext; }
    // Which of the three files exist, as "kdb rdb crl" with "-" for a missing one.
    std::string present() const {
        std::string out;
        for (const char* ext : {".kdb", ".rdb", ".crl"})
            out += std::string(out.empty() ? "" : " ") + (exists(file(ext)) ? ext + 1 : "-");
        return out;
    }
    void remove(const char* ext) const { ASSERT_EQ(0, std::remove(file(ext).c_str())); }
    std::string bytes(const char* ext) const { return pyxtest::read_file(file(ext)); }
    const pyxtest::TempDir& dir() const { return dir_; }

private:
    pyxtest::TempDir dir_;
    std::string base_;
};

// Runs f and answers "code message", or "ok".
template <class F>
std::string outcome(F f) {
    try {
        f();
        return "ok";
    } catch (const PYXException& e) {
        return std::to_string(e.getError()) + " " + str(e.getMessage());
    }
}

std::string s_rootDer;

const std::string& certificate_der() {
    if (s_rootDer.empty())
        s_rootDer =
            pyxtest::read_file(pyxtest::source_dir() + "/../dadavo/test/data/builtin-ca-01.der");
    return s_rootDer;
}

std::string other_certificate_der(int n) {
    static const char* names[] = {"builtin-ca-07.der", "builtin-ca-09.der", "builtin-ca-12.der"};
    return pyxtest::read_file(pyxtest::source_dir() + "/../dadavo/test/data/" + names[n]);
}

void fill_key(PYXASNKeyRecord& record, const std::string& der, const std::string& label) {
    ASSERT_EQ(0, record.entry.select(1));
    PYXASNUtility::setDEREncoding(view(der), record.entry.certificate.inner);
    ASSERT_EQ(0, record.label.select(0));
    ASSERT_EQ(0, record.label.printableString.set_value_C(label.c_str()));
    ASSERT_EQ(0, record.flags.set_value(PYXASNKeyRecordFlags::TRUSTED));
}

void fill_crl(PYXASNCRLRecord& record, const std::string& label) {
    // The record's CRL need not be signed for the store: an empty list of one issuer.
    PYXASNx509Certificate cert;
    PYXASNUtility::setDEREncoding(view(certificate_der()), cert);
    PYXBuffer issuer = PYXASNUtility::getDEREncoding(cert.tbsCertificate.subject);
    PYXASNUtility::setDEREncoding(issuer.get(), record.crl.tbsCertList.issuer);
    ASSERT_EQ(0, record.label.select(0));
    ASSERT_EQ(0, record.label.printableString.set_value_C(label.c_str()));
}

}  // namespace

TEST(FileDBManager, NewFilesAsOutsideToolsSeeThem) {
    KeyDB db;
    { std::unique_ptr<PYXDBManager> m(db.create()); }
    for (const char* ext : {".kdb", ".rdb", ".crl"}) {
        struct stat st;
        ASSERT_EQ(0, ::stat(db.file(ext).c_str(), &st)) << ext;
        EXPECT_EQ(80, st.st_size) << ext;
        EXPECT_EQ(0600u, st.st_mode & 0777) << ext;
    }
    std::string out;
    ASSERT_EQ(0, pyxtest::run("(head -c 48 '" + db.file(".rdb") + "'; printf pw) | openssl md5 -r",
                              &out));
    std::string stored;
    for (unsigned char ch : db.bytes(".rdb").substr(48, 16)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", ch);
        stored += two;
    }
    EXPECT_EQ(stored, out.substr(0, 32));
    EXPECT_EQ("ok", outcome([&] { std::unique_ptr<PYXDBManager> m(db.open()); }));
    EXPECT_EQ("574016 ", outcome([&] {
                  std::unique_ptr<PYXDBManager> m(db.open(CI::ACCESS_READWRITE, "px"));
              }));
}

TEST(FileDBManager, OpeningWithSomeFilesMissing) {
    struct Case {
        const char* name;
        std::vector<const char*> removed;
        std::string expected;           // outcome of the open
        std::string key, keyPair, crl;  // outcome of a count on each table
    };
    const Case cases[] = {
        {"all three", {}, "ok", "ok", "ok", "ok"},
        {"only the key-pair file", {".kdb", ".crl"}, "ok", "574026 ", "ok", "574028 "},
        {"only the CRL file", {".kdb", ".rdb"}, "ok", "574026 ", "574027 ", "ok"},
        {"none", {".kdb", ".rdb", ".crl"}, "574006 ", "", "", ""},
    };
    for (const Case& c : cases) {
        KeyDB db;
        { std::unique_ptr<PYXDBManager> m(db.create()); }
        for (const char* ext : c.removed) db.remove(ext);
        std::string before = db.present();
        std::unique_ptr<PYXDBManager> m;
        EXPECT_EQ(c.expected, outcome([&] { m.reset(db.open(CI::ACCESS_READONLY)); })) << c.name;
        EXPECT_EQ(before, db.present()) << c.name << ": nothing is created";
        if (!m)
            continue;
        PYXASNx500Name name;
        PYXASNInteger id;
        ASSERT_EQ(0, id.set_value(1));
        EXPECT_EQ(c.key, outcome([&] {
                      m->getKeyCountByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_NAME, name);
                  }))
            << c.name;
        EXPECT_EQ(c.keyPair, outcome([&] {
                      m->getKeyPairCountByIndex(PYXDBManager::KeyPairUniqueIndex::RECORD_ID, id);
                  }))
            << c.name;
        EXPECT_EQ(c.crl, outcome([&] {
                      m->getCRLCountByIndex(PYXDBManager::CRLMultiIndex::ISSUER_NAME, name);
                  }))
            << c.name;
    }
}

TEST(FileDBManager, CreatingOverExistingFiles) {
    const std::string kExists = "574004 pyx_openExclusive() returned error 17";
    struct Case {
        const char* name;
        const char* existing;
        std::string expected, present;
    };
    const Case cases[] = {
        {"an existing key file", ".kdb", kExists, "kdb - -"},
        {"an existing key-pair file", ".rdb", kExists, "kdb rdb -"},
        {"an existing CRL file", ".crl", kExists, "kdb rdb crl"},
    };
    for (const Case& c : cases) {
        KeyDB db;
        pyxtest::write_file(db.file(c.existing), "x");
        EXPECT_EQ(c.expected, outcome([&] { std::unique_ptr<PYXDBManager> m(db.create()); }))
            << c.name;
        EXPECT_EQ(c.present, db.present()) << c.name;
        EXPECT_EQ("x", db.bytes(c.existing)) << c.name;
    }
}

TEST(FileDBManager, AFailedOpenReleasesWhatItConnected) {
    struct Case {
        const char* name;
        std::vector<const char*> removed;
        const char* damaged;  // a file given one byte more
        std::string password, expected;
    };
    const Case cases[] = {
        {"wrong password, the other files missing", {".rdb", ".crl"}, nullptr, "px", "574016 "},
        {"wrong password on all three", {}, nullptr, "px", "574016 "},
        {"a damaged CRL file after two good ones", {}, ".crl", "pw", "574018 "},
        {"a damaged key-pair file", {}, ".rdb", "pw", "574018 "},
    };
    for (const Case& c : cases) {
        KeyDB db;
        { std::unique_ptr<PYXDBManager> m(db.create()); }
        for (const char* ext : c.removed) db.remove(ext);
        if (c.damaged)
            pyxtest::write_file(db.file(c.damaged), db.bytes(c.damaged) + "!");
        std::string kdb = exists(db.file(".kdb")) ? db.bytes(".kdb") : "";
        int fds = open_descriptors();
        EXPECT_EQ(c.expected, outcome([&] {
                      std::unique_ptr<PYXDBManager> m(db.open(CI::ACCESS_READWRITE, c.password));
                  }))
            << c.name;
        EXPECT_EQ(fds, open_descriptors()) << c.name;
        if (!kdb.empty()) {
            EXPECT_EQ(kdb, db.bytes(".kdb")) << c.name;
        }
        // Nothing of the failed open is left: a good open succeeds and is exclusive again.
        if (c.password == "pw")
            continue;
        EXPECT_EQ("ok", outcome([&] { std::unique_ptr<PYXDBManager> m(db.open()); })) << c.name;
    }
}

TEST(FileDBManager, TheEntryRefusesWhatIsNotAFileConnectInfo) {
    PYXLibraryEntry entry = PYXLibraryManager::loadLibrary("pyxdbfile", "pyxkeyfile.dll");
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ("571002 args cannot be NULL", outcome([&] { entry(nullptr); }));
    // A connect information of another store.
    struct OtherInfo : CI::OBJECT {
        OtherInfo()
            : CI::OBJECT("x", PYXASNCBuffer(), CI::CONNECT_OPEN, CI::ACCESS_READONLY, nullptr) {}
        CI::OBJECT* duplicate() const override { return new OtherInfo(); }
    };
    OtherInfo other;
    EXPECT_EQ("571002 args is invalid", outcome([&] { entry(static_cast<CI::OBJECT*>(&other)); }));
    KeyDB db;
    CI::FILE info = db.info(CI::CONNECT_CREATE, CI::ACCESS_READWRITE);
    std::unique_ptr<PYXDBManager> m(
        static_cast<PYXDBManager*>(entry(static_cast<CI::OBJECT*>(&info))));
    EXPECT_TRUE(m->isKindOf("FileDBManager"));
    EXPECT_TRUE(m->isKindOf("PYXDBManager"));
    EXPECT_EQ("FileDBManager", str(m->getInstanceName()));
}

TEST(FileDBManager, CopiesShareStoragesAndTheLastRemovesTheFiles) {
    KeyDB db;
    std::unique_ptr<PYXDBManager> first(db.create());
    std::unique_ptr<PYXDBManager> second(first->duplicate());
    std::unique_ptr<PYXDBManager> third(db.open());  // the same storages, found by name
    PYXASNKeyRecord record;
    fill_key(record, certificate_der(), "shared");
    first->insertKey(record);
    PYXASNx509Certificate cert;
    PYXASNUtility::setDEREncoding(view(certificate_der()), cert);
    const PYXASNx500Name& subject = cert.tbsCertificate.subject;
    EXPECT_EQ(1u, second->getKeyCountByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_NAME, subject));
    EXPECT_EQ(1u, third->getKeyCountByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_NAME, subject));
    first->deleteDBOnDisconnect();
    std::unique_ptr<PYXDBManager> inherits(first->duplicate());
    first.reset();
    EXPECT_EQ("kdb rdb crl", db.present());
    second.reset();
    third.reset();
    EXPECT_EQ("kdb rdb crl", db.present());
    inherits.reset();
    EXPECT_EQ("- - -", db.present());
}

TEST(FileDBManager, DeleteOnDisconnectNeedsReadWrite) {
    KeyDB db;
    { std::unique_ptr<PYXDBManager> m(db.create()); }
    std::unique_ptr<PYXDBManager> m(db.open(CI::ACCESS_READONLY));
    EXPECT_EQ("571004 ", outcome([&] { m->deleteDBOnDisconnect(); }));
    m.reset();
    EXPECT_EQ("kdb rdb crl", db.present());
}

TEST(FileDBManager, EnablingCreatesAMissingFileOnce) {
    KeyDB db;
    { std::unique_ptr<PYXDBManager> m(db.create()); }
    db.remove(".crl");
    for (CI::AccessMode mode : {CI::ACCESS_READONLY, CI::ACCESS_READWRITE}) {
        std::unique_ptr<PYXDBManager> m(db.open(mode));
        if (mode == CI::ACCESS_READONLY) {
            EXPECT_FALSE(m->isCRLEnabled());
            m->enableCRL();  // also on a read-only database
            EXPECT_TRUE(m->isCRLEnabled());
            EXPECT_EQ("kdb rdb crl", db.present());
        }
        std::string crl = db.bytes(".crl");
        m->enableCRL();
        EXPECT_TRUE(m->isCRLEnabled());
        EXPECT_EQ(crl, db.bytes(".crl"));
        EXPECT_EQ(80u, crl.size());
    }
}

TEST(FileDBManager, DatabaseWideValues) {
    KeyDB db;
    {
        std::unique_ptr<PYXDBManager> m(db.create());
        m->setDBLabel("my keys");
        m->setDBPasswordExpirationTime(1);
        EXPECT_EQ("my keys", str(m->getDBLabel()));
        EXPECT_TRUE(m->hasDBPasswordExpired());
        EXPECT_EQ(std::time_t(1), m->getDBPasswordExpirationTime());
        m->setDBPasswordExpirationTime(0);
        EXPECT_FALSE(m->hasDBPasswordExpired());
    }
    db.remove(".kdb");
    std::unique_ptr<PYXDBManager> m(db.open(CI::ACCESS_READONLY));
    EXPECT_EQ("my keys", str(m->getDBLabel())) << "from the key-pair file";
    EXPECT_NE(0u, m->getDBVersion());
    std::string rdb = db.bytes(".rdb");
    EXPECT_EQ("571004 ", outcome([&] { m->setDBLabel("other"); }));
    EXPECT_EQ("571004 ", outcome([&] { m->setDBPasswordExpirationTime(5); }));
    EXPECT_EQ("571004 ", outcome([&] { m->setDBPassword(view("pw"), view("new"), 0); }));
    EXPECT_EQ(rdb, db.bytes(".rdb"));
    EXPECT_EQ("my keys", str(m->getDBLabel()));
}

TEST(FileDBManager, GatesTestTheAccessModeFirstThenTheTable) {
    KeyDB db;
    { std::unique_ptr<PYXDBManager> m(db.create()); }
    db.remove(".kdb");
    db.remove(".crl");
    std::unique_ptr<PYXDBManager> ro(db.open(CI::ACCESS_READONLY));
    PYXASNKeyRecord key;
    fill_key(key, certificate_der(), "k");
    PYXASNCRLRecord crl;
    fill_crl(crl, "c");
    PYXASNx500Name name;
    PYXASNInteger id;
    struct Case {
        const char* name;
        std::function<void()> op;
        std::string expected;
    };
    const Case cases[] = {
        {"insertKey, read-only and disabled", [&] { ro->insertKey(key); }, "571004 "},
        {"insertCRL, read-only and disabled", [&] { ro->insertCRL(crl); }, "571004 "},
        {"deleteKeyByIndex",
         [&] { ro->deleteKeyByIndex(PYXDBManager::KeyUniqueIndex::RECORD_ID, id); }, "571004 "},
        {"updateCRLByIndex",
         [&] { ro->updateCRLByIndex(PYXDBManager::CRLUniqueIndex::RECORD_ID, crl); }, "571004 "},
        {"getKeyIterator", [&] { delete ro->getKeyIterator(); }, "574026 "},
        {"getCRLIterator", [&] { delete ro->getCRLIterator(); }, "574028 "},
        {"getKeyByIndex",
         [&] { delete ro->getKeyByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_NAME, name); },
         "574026 "},
        {"getCRLCountByIndex",
         [&] { ro->getCRLCountByIndex(PYXDBManager::CRLMultiIndex::ISSUER_NAME, name); },
         "574028 "},
        {"getKeyPairByIndex with a multi index",
         [&] {
             delete ro->getKeyPairByIndex(static_cast<PYXDBManager::KeyPairMultiIndex>(0), name);
         },
         "571002 asnObj is invalid - wrong type"},
        {"insertKeyPair, read-only",
         [&] {
             PYXASNKeyPairRecord r;
             ro->insertKeyPair(r);
         },
         "571004 "},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, outcome(c.op)) << c.name;
}

TEST(FileDBManager, IteratorsWalkLiveRecordsInSlotOrder) {
    KeyDB db;
    std::unique_ptr<PYXDBManager> m(db.create());
    std::unique_ptr<PYXDBIterator> fresh(m->getKeyIterator());
    EXPECT_EQ(nullptr, m->getKeyNextRecord(*fresh));
    EXPECT_EQ(0u, dynamic_cast<FileDBIterator&>(*fresh).getIndex());

    const char* labels[] = {"a", "b", "c", "d"};
    std::vector<std::string> certs;
    for (int i = 0; i < 4; ++i) {
        PYXASNKeyRecord r;
        certs.push_back(i == 0 ? certificate_der() : other_certificate_der(i - 1));
        fill_key(r, certs.back(), labels[i]);
        m->insertKey(r);
    }
    auto remove_label = [&](const char* label) {
        PYXASNLabelString l;
        ASSERT_EQ(0, l.select(0));
        ASSERT_EQ(0, l.printableString.set_value_C(label));
        EXPECT_EQ(1u, m->deleteKeyByIndex(PYXDBManager::KeyUniqueIndex::LABEL, l));
    };
    remove_label("b");
    remove_label("d");  // a trailing deleted slot
    std::unique_ptr<PYXDBIterator> it(m->getKeyIterator());
    std::vector<std::string> seen;
    while (PYXASNKeyRecord* r = m->getKeyNextRecord(*it)) {
        std::unique_ptr<PYXASNKeyRecord> owned(r);
        PYXBuffer der = PYXASNUtility::getDEREncoding(owned->getCertificate());
        seen.push_back(std::string(reinterpret_cast<const char*>(der.getValue()), der.getLength()));
    }
    EXPECT_TRUE((std::vector<std::string>{certs[0], certs[2]}) == seen) << "a and c only";
    FileDBIterator& mine = dynamic_cast<FileDBIterator&>(*it);
    EXPECT_EQ(4u, mine.getIndex()) << "past the trailing deleted slot";
    EXPECT_EQ(nullptr, m->getKeyNextRecord(*it));
    EXPECT_EQ(4u, mine.getIndex()) << "unchanged at the end";

    EXPECT_EQ("571002 iter is invalid - wrong table",
              outcome([&] { delete m->getCRLNextRecord(*it); }));
    EXPECT_EQ("571002 iter is invalid - wrong table",
              outcome([&] { delete m->getKeyPairNextRecord(*it); }));
    struct Foreign : PYXDBIterator {};
    Foreign foreign;
    EXPECT_EQ("571002 iter is invalid - wrong type",
              outcome([&] { delete m->getKeyNextRecord(foreign); }));
    EXPECT_FALSE(mine.isKindOf("PYXDBIterator")) << "its own name only";
    EXPECT_TRUE(mine.isKindOf("FileDBIterator"));
}

TEST(FileDBManager, PasswordChangesReachEveryFileAndLaterEnabling) {
    KeyDB db;
    { std::unique_ptr<PYXDBManager> m(db.create()); }
    db.remove(".crl");
    {
        std::unique_ptr<PYXDBManager> m(db.open());
        std::string kdb = db.bytes(".kdb");
        EXPECT_EQ("574016 ", outcome([&] { m->setDBPassword(view("pw"), view("pw"), 0); }));
        EXPECT_EQ("574016 ", outcome([&] { m->setDBPassword(view("px"), view("new"), 0); }));
        EXPECT_EQ(kdb, db.bytes(".kdb"));
        m->setDBPassword(view("pw"), view("new"), 0);
        m->enableCRL();
    }
    EXPECT_EQ("kdb rdb crl", db.present());
    EXPECT_EQ("574016 ", outcome([&] {
                  std::unique_ptr<PYXDBManager> m(db.open(CI::ACCESS_READWRITE, "pw"));
              }));
    std::unique_ptr<PYXDBManager> m(db.open(CI::ACCESS_READWRITE, "new"));
    EXPECT_TRUE(m->isKeyEnabled());
    EXPECT_TRUE(m->isKeyPairEnabled());
    EXPECT_TRUE(m->isCRLEnabled());
}

TEST(FileDBManager, AFailedPasswordChangeSetsTheChangedTablesBack) {
    struct Case {
        const char* name;
        const char* failing;  // the table whose journal cannot be made
    };
    const Case cases[] = {
        {"the key-pair file fails", ".rdb"},
        {"the CRL file fails", ".crl"},
        {"the first file fails", ".kdb"},
    };
    for (const Case& c : cases) {
        KeyDB db;
        { std::unique_ptr<PYXDBManager> m(db.create()); }
        // A directory where the change's journal would go: writing that table fails.
        std::string blocker = db.file(c.failing) + ".jnl";
        ASSERT_EQ(0, ::mkdir(blocker.c_str(), 0700));
        {
            std::unique_ptr<PYXDBManager> m(db.open());
            EXPECT_NE("ok", outcome([&] { m->setDBPassword(view("pw"), view("new"), 0); }))
                << c.name;
        }
        ASSERT_EQ(0, ::rmdir(blocker.c_str()));
        for (const char* ext : {".kdb", ".rdb", ".crl"}) {
            // Each file alone, so that each one's own password is seen.
            KeyDB single;
            pyxtest::write_file(single.file(ext), db.bytes(ext));
            EXPECT_EQ("ok", outcome([&] { std::unique_ptr<PYXDBManager> m(single.open()); }))
                << c.name << " " << ext;
        }
    }
}

TEST(FileDBManager, ThreadsUseTheirOwnManagersOverTheSameFiles) {
    KeyDB db;
    std::unique_ptr<PYXDBManager> writer(db.create());
    std::vector<std::string> certs = {certificate_der()};
    for (int i = 0; i < 3; ++i) certs.push_back(other_certificate_der(i));
    for (std::size_t i = 0; i < certs.size(); ++i) {
        PYXASNKeyRecord r;
        fill_key(r, certs[i], "r" + std::to_string(i));
        writer->insertKey(r);
    }
    PYXASNx509Certificate first;
    PYXASNUtility::setDEREncoding(view(certs[0]), first);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        std::shared_ptr<PYXDBManager> mine(writer->duplicate());
        readers.emplace_back([mine, &stop, &failures, &first] {
            try {
                while (!stop) {
                    std::unique_ptr<PYXDBIterator> it(mine->getKeyIterator());
                    while (PYXASNKeyRecord* r = mine->getKeyNextRecord(*it)) delete r;
                    std::uint32_t n = mine->getKeyCountByIndex(
                        PYXDBManager::KeyMultiIndex::SUBJECT_NAME, first.tbsCertificate.subject);
                    if (n > 1)
                        ++failures;
                }
            } catch (const PYXException&) {
                ++failures;
            }
        });
    }
    PYXASNLabelString label;
    ASSERT_EQ(0, label.select(0));
    ASSERT_EQ(0, label.printableString.set_value_C("r0"));
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(1u, writer->deleteKeyByIndex(PYXDBManager::KeyUniqueIndex::LABEL, label));
        PYXASNKeyRecord r;
        fill_key(r, certs[0], "r0");
        writer->insertKey(r);
    }
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(1u, writer->getKeyCountByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_NAME,
                                             first.tbsCertificate.subject));
}

TEST(FileDBManager, AMissingTableIsTracedUnderTheStoreComponent) {
    KeyDB db;
    { std::unique_ptr<PYXDBManager> m(db.create()); }
    db.remove(".kdb");
    std::string path = db.dir().file("open.trc");
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, PYXTRACE_DB, ~0ul, path.c_str(), 1 << 20, 1);
        PYXTrace* saved = PYXTrace::s_defaultTracePtr;
        PYXTrace::s_defaultTracePtr = &trace;
        std::unique_ptr<PYXDBManager> m(db.open(CI::ACCESS_READONLY));
        m.reset();
        PYXTrace::s_defaultTracePtr = saved;
    }
    int exceptions = 0;
    std::vector<std::string> entries;
    for (const coretest::TraceRecord& r : coretest::read_trace(path).records) {
        if (r.event == PYXTRACE_EXCEPTION)
            ++exceptions;
        if (r.event == PYXTRACE_ENTRY &&
            (r.text == "libraryFunction" || r.text.rfind("FileDBManager::", 0) == 0))
            entries.push_back(r.text);
    }
    EXPECT_EQ(1, exceptions) << "the key file that could not be opened";
    EXPECT_EQ(
        (std::vector<std::string>{"libraryFunction", "FileDBManager::ctor", "FileDBManager::dtor"}),
        entries);
}
