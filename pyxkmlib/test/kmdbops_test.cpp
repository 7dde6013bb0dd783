// Trust and default flags, chain validation and record insertion on open
// databases.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asncrl.h"
#include "asnkeyrecord.h"
#include "asnpkcs10.h"
#include "kmdb.h"
#include "kmdbtestutil.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"

namespace {

using kmtest::sh;
using kmtest::Stored;

struct Opened {
    PYXKM_DB_HANDLE handle = nullptr;
    explicit Opened(const std::string& file, const char* password = "pw") {
        EXPECT_EQ(PYXKM_OpenKeyDb(file.c_str(), password, &handle), 0) << file;
    }
    ~Opened() { PYXKM_CloseKeyDb(handle); }
    PYXDBManager& manager() const { return *kmglobal::registryManager(handle); }
};

std::string defaults(PYXKM_DB_HANDLE h) {
    std::string out;
    for (const Stored& s : kmtest::storedRecords(h))
        if (s.isDefault)
            out += s.label + (s.hasKey ? "" : "(no key)") + " ";
    return out;
}

std::string defaultLabel(PYXDBManager& m) {
    std::unique_ptr<PYXASNKeyRecord> r(KMCMS_KeyDbGetDefaultKeyRec(m));
    if (!r)
        return "none";
    char* text = KMCMS_GetLabelText(r->label);
    std::string s = text;
    PYXKM_Free(text);
    return s;
}

class KMFlags : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        // a and b both carry the default bit; ca carries it without a key.
        m_files.make("keys.kdb", "pw", "a:a.pem:a.key:d b:b.pem:b.key:d ca:ca.pem::d c:c.pem::-");
        m_files.make("empty.kdb", "pw", "");
    }
    kmtest::KeyFiles m_files;
};

TEST_F(KMFlags, TrustStatus) {
    Opened db(m_files.path("keys.kdb"));
    struct Case {
        const char* name;
        std::vector<PYXKM_BOOL> settings;
        bool trusted;
    };
    const Case cases[] = {
        {"false on an untrusted record", {0}, false},
        {"true twice", {1, 1}, true},
        {"any nonzero value is true", {7}, true},
        {"true then false", {1, 0}, false},
    };
    for (const Case& c : cases) {
        for (PYXKM_BOOL v : c.settings) EXPECT_EQ(PYXKM_SetTrustStatus(db.handle, "c", v), 0);
        for (const Stored& s : kmtest::storedRecords(db.handle))
            if (s.label == "c") {
                EXPECT_EQ(s.trusted, c.trusted) << c.name;
            }
        PYXKM_SetTrustStatus(db.handle, "c", 0);
    }
    EXPECT_EQ(PYXKM_SetTrustStatus(db.handle, "nobody", 1), PYXKM_ERR_KEY_GET_BY_LABEL);
    EXPECT_EQ(PYXKM_SetTrustStatus(db.handle, nullptr, 1), PYXKM_ERR_NULL_PARAMETER);
    EXPECT_EQ(PYXKM_SetTrustStatus(nullptr, "c", 1), PYXKM_ERR_INVALID_DB_HANDLE);
}

TEST_F(KMFlags, DefaultKey) {
    Opened db(m_files.path("keys.kdb"));
    EXPECT_EQ(defaultLabel(db.manager()), "a") << "the first in store order";
    struct Case {
        const char* name;
        const char* label;
        int expected;
        std::string defaults;  // records carrying the bit afterwards
    };
    const Case cases[] = {
        {"the second of two", "b", 0, "b ca(no key) "},
        {"a certificate-only record", "c", PYXKM_ERR_KEYREC_PRIVATE_KEY_NULL, "b ca(no key) "},
        {"the current default", "b", 0, "b ca(no key) "},
        {"a label nobody carries", "nobody", PYXKM_ERR_KEY_GET_BY_LABEL, "b ca(no key) "},
        {"back to the first", "a", 0, "a ca(no key) "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PYXKM_SetDefaultKeyByLabel(db.handle, c.label), c.expected) << c.name;
        EXPECT_EQ(defaults(db.handle), c.defaults) << c.name;
    }
    EXPECT_EQ(defaultLabel(db.manager()), "a");
    EXPECT_EQ(PYXKM_SetDefaultKeyByLabel(nullptr, "a"), PYXKM_ERR_INVALID_DB_HANDLE);
    EXPECT_EQ(PYXKM_SetDefaultKeyByLabel(db.handle, nullptr), PYXKM_ERR_NULL_PARAMETER);
}

TEST_F(KMFlags, TurningOffTouchesOnlyDefaultKeys) {
    std::string keys = m_files.path("keys.kdb");
    {
        Opened db(keys);
        KMCMS_KeyDbTurnOffDefault(db.manager());
        EXPECT_EQ(defaults(db.handle), "ca(no key) ") << "a certificate alone is no default";
        EXPECT_EQ(defaultLabel(db.manager()), "none");
    }
    std::string empty = m_files.path("empty.kdb");
    std::string before = pyxtest::read_file(empty);
    {
        Opened db(empty);
        EXPECT_EQ(defaultLabel(db.manager()), "none");
        KMCMS_KeyDbTurnOffDefault(db.manager());
    }
    EXPECT_EQ(pyxtest::read_file(empty), before) << "nothing written";
}

// ---- Validation ----

class KMValidation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        kmtest::makeChain(m_files.dir());
        m_files.make("trusted.kdb", "pw", "root:root.pem::t");
        m_files.make("untrusted.kdb", "pw", "root:root.pem::-");
        m_files.make("both.kdb", "pw", "root:root.pem::t int:int.pem::t leaf:leaf.pem:leaf.key:-");
    }
    std::string der(const char* name) { return kmtest::certificateDER(m_files.path(name)); }
    // openssl's verdict on the leaf with the root as the only anchor.
    bool opensslSays(const std::string& anchor, const char* leaf, bool withInt) {
        std::string cmd = "cd " + m_files.dir() + " && openssl verify -CAfile " + anchor +
                          (withInt ? " -untrusted int.pem " : " ") + leaf + " >/dev/null 2>&1";
        return pyxtest::run(cmd) == 0;
    }
    kmtest::KeyFiles m_files;
};

int validate(PYXKM_DB_HANDLE h, std::string chain, PYXKM_BOOL* verdict) {
    return PYXKM_ValidateCertChain(h, reinterpret_cast<unsigned char*>(&chain[0]),
                                   static_cast<unsigned>(chain.size()), verdict);
}

TEST_F(KMValidation, VerdictsAgreeWithOpenssl) {
    struct Case {
        const char* name;
        const char* db;
        const char* anchor;  // openssl's -CAfile
        const char* leaf;
        bool withInt;
    };
    const Case cases[] = {
        {"leaf and its intermediate", "trusted.kdb", "root.pem", "leaf.pem", true},
        {"leaf without its intermediate", "trusted.kdb", "root.pem", "leaf.pem", false},
        {"an expired leaf", "trusted.kdb", "root.pem", "old.pem", true},
        {"a leaf of another key", "trusted.kdb", "root.pem", "forged.pem", true},
        {"an untrusted root", "untrusted.kdb", "fake.pem", "leaf.pem", true},
    };
    for (const Case& c : cases) {
        Opened db(m_files.path(c.db));
        std::vector<std::string> ders = {der(c.leaf)};
        if (c.withInt)
            ders.push_back(der("int.pem"));
        PYXKM_BOOL verdict = 7;
        int rc = validate(db.handle, kmtest::chainBuffer(ders), &verdict);
        bool expected = opensslSays(c.anchor, c.leaf, c.withInt);
        EXPECT_EQ(rc == 0, expected) << c.name << " rc " << rc;
        EXPECT_EQ(verdict, rc == 0 ? 1 : 0) << c.name;
    }
}

TEST_F(KMValidation, SelfSignedCertificatesAndBadBuffers) {
    Opened trusted(m_files.path("trusted.kdb"));
    Opened untrusted(m_files.path("untrusted.kdb"));
    std::string root = der("root.pem");
    std::string one = kmtest::chainBuffer({root});
    struct Case {
        const char* name;
        PYXKM_DB_HANDLE handle;
        std::string chain;
        int expected;  // -1: any failure
    };
    const Case cases[] = {
        {"a trusted root alone", trusted.handle, one, 0},
        {"the root with its trust cleared", untrusted.handle, one, -1},
        {"a self-signed certificate not held", trusted.handle,
         kmtest::chainBuffer({der("fake.pem")}), -1},
        {"an entry running past the end", trusted.handle, one.substr(0, one.size() - 1),
         PYXKM_ERR_PARAMETER},
        {"two bytes left for a length", trusted.handle, one + std::string(2, '\0'),
         PYXKM_ERR_PARAMETER},
        {"a second entry past the end", trusted.handle,
         one + kmtest::chainBuffer({root}).substr(0, 10), PYXKM_ERR_PARAMETER},
        {"a first entry that is no certificate", trusted.handle,
         kmtest::chainBuffer({std::string("\x04\x03" "abc", 5)}), -1},
        {"a handle never issued", reinterpret_cast<PYXKM_DB_HANDLE>(0x7fff0000), one,
         PYXKM_ERR_INVALID_DB_HANDLE},
    };
    for (const Case& c : cases) {
        PYXKM_BOOL verdict = 7;
        int rc = validate(c.handle, c.chain, &verdict);
        if (c.expected >= 0)
            EXPECT_EQ(rc, c.expected) << c.name;
        else
            EXPECT_NE(rc, 0) << c.name;
        EXPECT_EQ(verdict, rc == 0 ? 1 : 0) << c.name;
    }
    // The mapped code of the certificate decoder, not a parameter error.
    PYXKM_BOOL verdict = 7;
    EXPECT_NE(validate(trusted.handle, kmtest::chainBuffer({std::string("\x04\x03" "abc", 5)}),
                       &verdict),
              PYXKM_ERR_PARAMETER);
    unsigned char byte = 0;
    EXPECT_EQ(PYXKM_ValidateCertChain(trusted.handle, &byte, 1, nullptr), PYXKM_ERR_NULL_PARAMETER);
    EXPECT_EQ(PYXKM_ValidateCertChain(nullptr, &byte, 1, &verdict), PYXKM_ERR_INVALID_DB_HANDLE);
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(PYXKM_ValidateCertChain(trusted.handle, &byte, 0, &verdict), PYXKM_ERR_NULL_PARAMETER);
    EXPECT_EQ(PYXKM_ValidateCertChain(trusted.handle, nullptr, 5, &verdict),
              PYXKM_ERR_NULL_PARAMETER);
}

// One handle validates again and again; each answer follows the database as
// it stands at that call.
TEST_F(KMValidation, EachCallSeesTheDatabaseAsItIsThen) {
    Opened db(m_files.path("trusted.kdb"));
    const std::string chain = kmtest::chainBuffer({der("leaf.pem"), der("int.pem")});
    struct Step {
        const char* name;
        std::function<int()> change;  // null: none
        bool valid;
    };
    const Step steps[] = {
        {"first validation", nullptr, true},
        {"the same again", nullptr, true},
        {"the root's trust cleared", [&] { return PYXKM_SetTrustStatus(db.handle, "root", 0); },
         false},
        {"the root trusted again", [&] { return PYXKM_SetTrustStatus(db.handle, "root", 1); },
         true},
        {"the root deleted", [&] { return PYXKM_DeleteKey(db.handle, "root"); }, false},
    };
    for (const Step& s : steps) {
        if (s.change) {
            ASSERT_EQ(s.change(), 0) << s.name;
        }
        PYXKM_BOOL verdict = 7;
        int rc = validate(db.handle, chain, &verdict);
        EXPECT_EQ(rc == 0, s.valid) << s.name << " rc " << rc;
        EXPECT_EQ(verdict, s.valid ? 1 : 0) << s.name;
    }
}

// Calls on one handle from several threads at once each get their answer.
TEST_F(KMValidation, OneHandleFromManyThreads) {
    Opened db(m_files.path("trusted.kdb"));
    const std::string good = kmtest::chainBuffer({der("leaf.pem"), der("int.pem")});
    const std::string forged = kmtest::chainBuffer({der("forged.pem"), der("int.pem")});
    constexpr int kThreads = 6;
    constexpr int kCalls = 8;
    int wrong[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const bool expectValid = (t + i) % 2 == 0;
                PYXKM_BOOL verdict = 7;
                int rc = validate(db.handle, expectValid ? good : forged, &verdict);
                if ((rc == 0) != expectValid || verdict != (expectValid ? 1 : 0))
                    ++wrong[t];
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST_F(KMValidation, IssuerRecordsAndValidityWithin) {
    Opened db(m_files.path("both.kdb"));
    struct Case {
        const char* name;
        const char* label;
        std::vector<std::string> issuers;  // null: no container
        bool none;
    };
    const Case cases[] = {
        {"the anchor is self-issued", "root", {}, true},
        {"the intermediate", "int", {"root"}, false},
        {"the leaf", "leaf", {"root", "int"}, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<PYXASNKeyRecord> record(KMCMS_KeyDbGetKeyRecByLabel(db.manager(), c.label));
        ASSERT_NE(record, nullptr) << c.name;
        std::unique_ptr<PYXASNKeyRecordContainer> issuers(
            KMCMS_FindIssuerKeyRecs(db.manager(), *record, nullptr));
        EXPECT_EQ(issuers == nullptr, c.none) << c.name;
        std::vector<std::string> got;
        for (unsigned i = 0; issuers && i < issuers->size(); ++i) {
            char* text = KMCMS_GetLabelText((*issuers)[i]->label);
            got.push_back(text);
            PYXKM_Free(text);
        }
        EXPECT_EQ(got, c.issuers) << c.name;
    }
    std::unique_ptr<PYXASNKeyRecord> leaf(KMCMS_KeyDbGetKeyRecByLabel(db.manager(), "leaf"));
    std::unique_ptr<PYXASNKeyRecord> root(KMCMS_KeyDbGetKeyRecByLabel(db.manager(), "root"));
    const PYXASNValidity& l = leaf->getCertificate().tbsCertificate.validity;
    const PYXASNValidity& r = root->getCertificate().tbsCertificate.validity;
    EXPECT_TRUE(KMCMS_IsValidityWithin(l, l)) << "equal periods";
    EXPECT_TRUE(KMCMS_IsValidityCurrent(l));
    PYXASNValidity later;
    KMCMS_CopyAsnObject(r, later);
    later.notAfter.add_hours(1);
    EXPECT_TRUE(KMCMS_IsValidityWithin(r, later));
    EXPECT_FALSE(KMCMS_IsValidityWithin(later, r));
}

// ---- Insertion ----

// Records of a database, copied into an owning container in store order.
std::unique_ptr<PYXASNKeyRecordContainer> recordsOf(PYXDBManager& m) {
    std::unique_ptr<PYXASNKeyRecordContainer> out(new PYXASNKeyRecordContainer(1));
    std::unique_ptr<PYXDBIterator> it(m.getKeyIterator());
    while (PYXASNKeyRecord* r = m.getKeyNextRecord(*it)) out->push_back(r);
    return out;
}

class KMInsertion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        kmtest::makeChain(m_files.dir());
        m_files.make("source.kdb", "pw", "x:a.pem:a.key:- y:b.pem:b.key:- z:ca.pem::t");
        m_files.make("chain.kdb", "pw", "int:int.pem::t leaf:leaf.pem:leaf.key:-");
        m_files.make("bad.kdb", "pw", "old:old.pem::t");
    }
    std::unique_ptr<PYXASNKeyRecordContainer> from(const char* db) {
        Opened source(m_files.path(db));
        return recordsOf(source.manager());
    }
    kmtest::KeyFiles m_files;
};

TEST_F(KMInsertion, NewLabelsAgainAndTheOrder) {
    auto incoming = from("source.kdb");
    m_files.make("dest.kdb", "pw", "");
    Opened dest(m_files.path("dest.kdb"));
    EXPECT_EQ(KMCMS_InsertKeyRecords(dest.handle, *incoming, 0, 1, 1), 0);
    EXPECT_EQ(kmtest::labels(kmtest::storedRecords(dest.handle)),
              (std::vector<std::string>{"z", "y", "x"}))
        << "stored in the reverse of the container's order";
    EXPECT_EQ(KMCMS_InsertKeyRecords(dest.handle, *incoming, 0, 1, 1), 0) << "all duplicates";
    EXPECT_EQ(kmtest::storedRecords(dest.handle).size(), 3u);
    EXPECT_EQ(KMCMS_InsertKeyRecords(dest.handle, *incoming, 0, 0, 1),
              PYXKM_ERR_DATABASE_DUPLICATE_KEY)
        << "duplicates not skipped";
    PYXASNKeyRecordContainer none(1);
    EXPECT_EQ(KMCMS_InsertKeyRecords(dest.handle, none, 0, 1, 1), 0);
}

TEST_F(KMInsertion, Defaults) {
    struct Case {
        const char* name;
        const char* destEntries;
        const char* sourceEntries;
        std::string defaults;
    };
    const Case cases[] = {
        {"one incoming default, none stored", "", "x:a.pem:a.key:d y:b.pem:b.key:-", "x "},
        {"an incoming default over a stored one", "s:c.pem:c.key:d",
         "x:a.pem:a.key:d y:b.pem:b.key:-", "x "},
        {"two incoming defaults: the first wins", "", "x:a.pem:a.key:d y:b.pem:b.key:d", "x "},
        {"no incoming default", "s:c.pem:c.key:d", "x:a.pem:a.key:- y:b.pem:b.key:-", "s "},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string src = "src" + std::to_string(n) + ".kdb";
        std::string dst = "dst" + std::to_string(n++) + ".kdb";
        m_files.make(src, "pw", c.sourceEntries);
        m_files.make(dst, "pw", c.destEntries);
        auto incoming = from(src.c_str());
        Opened dest(m_files.path(dst));
        EXPECT_EQ(KMCMS_InsertKeyRecords(dest.handle, *incoming, 0, 1, 1), 0) << c.name;
        EXPECT_EQ(defaults(dest.handle), c.defaults) << c.name;
    }
}

TEST_F(KMInsertion, AForeignRecordIdRewritesNoUnrelatedRecord) {
    // The incoming default carries record ID 1, which names "s" here; the
    // stored copy of "x" is found by its label instead.
    m_files.make("src.kdb", "pw", "x:a.pem:a.key:d");
    m_files.make("dst.kdb", "pw", "s:c.pem:c.key:d t:b.pem::t");
    auto incoming = from("src.kdb");
    Opened dest(m_files.path("dst.kdb"));
    std::vector<Stored> before = kmtest::storedRecords(dest.handle);
    EXPECT_EQ(KMCMS_InsertKeyRecords(dest.handle, *incoming, 0, 1, 1), 0);
    std::vector<Stored> after = kmtest::storedRecords(dest.handle);
    ASSERT_EQ(kmtest::labels(after), (std::vector<std::string>{"s", "t", "x"}));
    EXPECT_EQ(defaults(dest.handle), "x ");
    EXPECT_TRUE(after[1].trusted && !after[1].hasKey) << "t kept as it was";
}

TEST_F(KMInsertion, ANewLabelWithAStoredCertificateIsSkippedAlone) {
    // "w" holds the certificate of the stored "s" under a new label: the
    // store refuses it, and the records behind it still go in.
    m_files.make("dst.kdb", "pw", "s:c.pem:c.key:-");
    m_files.make("src.kdb", "pw", "x:a.pem:a.key:- w:c.pem:c.key:- y:b.pem:b.key:-");
    auto incoming = from("src.kdb");
    Opened dest(m_files.path("dst.kdb"));
    EXPECT_EQ(KMCMS_InsertKeyRecords(dest.handle, *incoming, 0, 1, 1), 0);
    EXPECT_EQ(kmtest::labels(kmtest::storedRecords(dest.handle)),
              (std::vector<std::string>{"s", "y", "x"}));
}

TEST_F(KMInsertion, ValidatingBringsTheIssuerAndStopsAtAnInvalidCertificate) {
    m_files.make("dst.kdb", "pw", "root:root.pem::t");
    auto incoming = from("chain.kdb");
    {
        Opened dest(m_files.path("dst.kdb"));
        // The leaf goes first (the walk is reversed); its issuer, held only
        // among the incoming records, is stored before it.
        EXPECT_EQ(KMCMS_InsertKeyRecords(dest.handle, *incoming, 1, 1, 1), 0);
        EXPECT_EQ(kmtest::labels(kmtest::storedRecords(dest.handle)),
                  (std::vector<std::string>{"root", "int", "leaf"}));
    }
    auto bad = from("bad.kdb");
    Opened dest(m_files.path("dst.kdb"));
    int rc = KMCMS_InsertKeyRecords(dest.handle, *bad, 1, 1, 1);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, PYXKM_ERR_DATABASE_DUPLICATE_KEY);
    EXPECT_EQ(kmtest::storedRecords(dest.handle).size(), 3u);
}

TEST_F(KMInsertion, KeyPairAndCRLContainers) {
    m_files.make("dst.kdb", "pw", "");
    Opened dest(m_files.path("dst.kdb"));
    PYXASNKeyPairRecordContainer pairs(1);
    // Three request records, the second with the first's label.
    sh("cd " + m_files.dir() + " && openssl req -new -key a.key -subj /CN=r1 -outform DER -out r1.der"
       " && openssl req -new -key b.key -subj /CN=r2 -outform DER -out r2.der"
       " && openssl req -new -key c.key -subj /CN=r3 -outform DER -out r3.der");
    const char* labels[] = {"p", "p", "q"};
    for (int i = 0; i < 3; ++i) {
        std::string d = pyxtest::read_file(m_files.path("r" + std::to_string(i + 1) + ".der"));
        PYXASNCertificationRequest request;
        PYXASNUtility::setDEREncoding(
            PYXASNCBuffer(reinterpret_cast<unsigned char*>(&d[0]), d.size()), request);
        PYXASNLabelString label;
        KMCMS_SetLabel(labels[i], label);
        PYXASNKeyPairRecord* record = new PYXASNKeyPairRecord;
        // Any EPKI bytes do for the store.
        std::unique_ptr<PYXDBManager> src(KMCMS_ConnectKeyDb(m_files.path("source.kdb").c_str(), "pw", 0));
        std::unique_ptr<PYXASNKeyRecord> x(KMCMS_KeyDbGetKeyRecByLabel(*src, "x"));
        KMCMS_MakeKeyPairRecord(request, *x->getEncryptedPrivateKeyInfo(), label, *record);
        pairs.push_back(record);
    }
    EXPECT_EQ(KMCMS_InsertKeyPairRecords(dest.handle, pairs), PYXKM_ERR_UNKNOWN);
    std::unique_ptr<PYXDBIterator> it(dest.manager().getKeyPairIterator());
    int stored = 0;
    while (std::unique_ptr<PYXASNKeyPairRecord> r{dest.manager().getKeyPairNextRecord(*it)})
        ++stored;
    EXPECT_EQ(stored, 1) << "the first stored, the third not attempted";

    PYXKM_DB_HANDLE closed = nullptr;
    ASSERT_EQ(PYXKM_OpenKeyDb(m_files.path("source.kdb").c_str(), "pw", &closed), 0);
    PYXKM_CloseKeyDb(closed);
    PYXASNKeyRecordContainer records(1);
    PYXASNCRLRecordContainer crls(1);
    EXPECT_EQ(KMCMS_InsertKeyRecords(closed, records, 0, 1, 1), PYXKM_ERR_INVALID_DB_HANDLE);
    EXPECT_EQ(KMCMS_InsertKeyPairRecords(closed, pairs), PYXKM_ERR_INVALID_DB_HANDLE);
    EXPECT_EQ(KMCMS_InsertCRLRecords(closed, crls), PYXKM_ERR_INVALID_DB_HANDLE);
}

}  // namespace
