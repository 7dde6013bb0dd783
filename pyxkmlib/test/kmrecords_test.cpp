// Record access on databases that kdbmake writes as this library does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "asnkeyrecord.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "kmtestutil.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxkryutility.h"
#include "pyxsystem.h"

namespace {

// The code a connect failure carries, or 0.
int connectCode(const std::string& file, const char* password, PYXKM_BOOL checkExpiry) {
    try {
        delete KMCMS_ConnectKeyDb(file.c_str(), password, checkExpiry);
        return 0;
    } catch (const PYXASNException& e) {
        return e.getError();
    } catch (int code) {
        return -code;  // thrown as a plain integer
    }
}

std::string labelOf(const PYXASNKeyRecord& r) {
    char* text = KMCMS_GetLabelText(r.label);
    std::string s = text ? text : "";
    PYXKM_Free(text);
    return s;
}

class KMRecords : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PYXKM_Init(), 0); }
    kmtest::KeyFiles m_files;
};

TEST_F(KMRecords, CompanionsFollowTheKeyFile) {
    struct Case {
        const char* name;
        const char* keyFile;
        const char* rdb;
        const char* crl;
    };
    const Case cases[] = {
        {"kdb", "keys.kdb", "keys.rdb", "keys.crl"},
        {"db", "other.db", "other.rdb", "other.crl"},
    };
    for (const Case& c : cases) {
        m_files.make(c.keyFile, "pw", "");
        EXPECT_TRUE(kmglobal::fileExists(m_files.path(c.rdb).c_str())) << c.name;
        EXPECT_TRUE(kmglobal::fileExists(m_files.path(c.crl).c_str())) << c.name;
        std::unique_ptr<PYXDBManager> m(
            KMCMS_ConnectKeyDb(m_files.path(c.keyFile).c_str(), "pw", 1));
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_TRUE(m->isKeyEnabled()) << c.name;
        EXPECT_TRUE(m->isKeyPairEnabled()) << c.name;
        EXPECT_TRUE(m->isCRLEnabled()) << c.name;
    }
}

TEST_F(KMRecords, ConnectFailures) {
    m_files.make("keys.kdb", "pw", "");
    std::string keys = m_files.path("keys.kdb");
    EXPECT_EQ(connectCode(m_files.path("missing.kdb"), "pw", 0), -93);
    EXPECT_EQ(connectCode(keys, nullptr, 0), -58);
    EXPECT_EQ(connectCode(keys, "wrong", 0), 16) << "the mapped store code, wrapped";
    std::string tooLong(300, 'x');
    try {
        delete KMCMS_ConnectKeyDb(tooLong.c_str(), "pw", 0);
        ADD_FAILURE() << "a path past 260 characters";
    } catch (unsigned code) {
        EXPECT_EQ(code, static_cast<unsigned>(PYX_ERR_INVALID_ARGUMENT));
    }
    // Callers that map the wrapped exception get 1.
    EXPECT_EQ(kmGuard([&] {
                  delete KMCMS_ConnectKeyDb(keys.c_str(), "wrong", 0);
                  return 0;
              }),
              1);
}

TEST_F(KMRecords, ExpiredPassword) {
    m_files.make("keys.kdb", "pw", "");
    std::string keys = m_files.path("keys.kdb");
    {
        std::unique_ptr<PYXDBManager> m(KMCMS_ConnectKeyDb(keys.c_str(), "pw", 0));
        m->setDBPasswordExpirationTime(1000);
    }
    EXPECT_EQ(connectCode(keys, "pw", 0), 0) << "without the check";
    EXPECT_EQ(connectCode(keys, "pw", 1), 62) << "with the check";
    {
        std::unique_ptr<PYXDBManager> m(KMCMS_ConnectKeyDb(keys.c_str(), "pw", 0));
        m->setDBPasswordExpirationTime(0);
    }
    EXPECT_EQ(connectCode(keys, "pw", 1), 0) << "no expiry";
}

TEST_F(KMRecords, FirstKeyRecordIsTheLastWithAKey) {
    m_files.make("keys.kdb", "pw",
                 "first:a.pem:a.key:- ca:ca.pem::t middle:b.pem:b.key:d last:c.pem:c.key:-");
    std::unique_ptr<PYXDBManager> m(
        KMCMS_ConnectKeyDb(m_files.path("keys.kdb").c_str(), "pw", 0));
    std::unique_ptr<PYXASNKeyRecord> r(KMCMS_KeyDbGetFirstKeyRec(*m));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(labelOf(*r), "last");
    EXPECT_TRUE(KMCMS_KeyRecHasPrivateKey(*r));

    m_files.make("certs.kdb", "pw", "ca:ca.pem::t");
    std::unique_ptr<PYXDBManager> certs(
        KMCMS_ConnectKeyDb(m_files.path("certs.kdb").c_str(), "pw", 0));
    EXPECT_EQ(KMCMS_KeyDbGetFirstKeyRec(*certs), nullptr);
}

TEST_F(KMRecords, LookupsAndFlags) {
    m_files.make("keys.kdb", "pw", "server:a.pem:a.key:d ca:ca.pem::t");
    std::unique_ptr<PYXDBManager> m(
        KMCMS_ConnectKeyDb(m_files.path("keys.kdb").c_str(), "pw", 0));
    std::unique_ptr<PYXASNKeyRecord> server(KMCMS_KeyDbGetKeyRecByLabel(*m, "server"));
    std::unique_ptr<PYXASNKeyRecord> ca(KMCMS_KeyDbGetKeyRecByLabel(*m, "ca"));
    ASSERT_NE(server, nullptr);
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(KMCMS_KeyDbGetKeyRecByLabel(*m, "nobody"), nullptr);
    EXPECT_EQ(KMCMS_KeyDbGetKeyPairRecByLabel(*m, "nobody"), nullptr);
    EXPECT_THROW(KMCMS_KeyDbGetKeyRecByLabel(*m, nullptr), int);
    EXPECT_THROW(KMCMS_KeyDbGetKeyPairRecByLabel(*m, nullptr), int);

    std::unique_ptr<PYXASNKeyRecord> byCert(KMCMS_KeyDbGetKeyRecByCert(*m, ca->getCertificate()));
    ASSERT_NE(byCert, nullptr);
    EXPECT_EQ(labelOf(*byCert), "ca");

    EXPECT_TRUE(KMCMS_KeyRecIsDefault(*server));
    EXPECT_FALSE(KMCMS_KeyRecIsTrusted(*server));
    EXPECT_TRUE(KMCMS_KeyRecIsTrusted(*ca));
    EXPECT_FALSE(KMCMS_KeyRecHasPrivateKey(*ca));

    struct FlagCase {
        const char* name;
        int (*change)(PYXASNKeyRecord&, bool);
        bool on;
        std::int32_t before;
        std::int32_t after;
    };
    const FlagCase cases[] = {
        {"trusted off when clear", KMCMS_KeyRecSetTrusted, false, 2, 2},
        {"trusted on keeps default", KMCMS_KeyRecSetTrusted, true, 2, 3},
        {"default on keeps trusted", KMCMS_KeyRecSetDefault, true, 1, 3},
        {"default off keeps trusted", KMCMS_KeyRecSetDefault, false, 3, 1},
        {"trusted off keeps default", KMCMS_KeyRecSetTrusted, false, 3, 2},
    };
    for (const FlagCase& c : cases) {
        ASSERT_EQ(server->flags.set_value(c.before), 0);
        EXPECT_EQ(c.change(*server, c.on), 0) << c.name;
        std::int32_t flags = -1;
        ASSERT_EQ(server->flags.get_value(flags), 0);
        EXPECT_EQ(flags, c.after) << c.name;
    }
    // A record without a private key is never the default.
    ASSERT_EQ(ca->flags.set_value(3), 0);
    EXPECT_FALSE(KMCMS_KeyRecIsDefault(*ca));
}

TEST_F(KMRecords, LabelsAreVisibleStrings) {
    PYXASNLabelString label;
    KMCMS_SetLabel("my key", label);
    EXPECT_EQ(label.selected(), 1);
    char* text = KMCMS_GetLabelText(label);
    EXPECT_STREQ(text, "my key");
    PYXKM_Free(text);

    PYXASNLabelString printable;
    printable.select(0);
    printable.printableString.set_value_C("printed");
    text = KMCMS_GetLabelText(printable);
    EXPECT_STREQ(text, "printed");
    PYXKM_Free(text);

    // Whatever the string type refuses, the label refuses with the same code.
    for (const char* t : {"caf\xe9", "tab\there", "\x7f"}) {
        PYXASNVisibleString probe;
        int expected = probe.set_value_visible(t);
        int got = 0;
        try {
            PYXASNLabelString bad;
            KMCMS_SetLabel(t, bad);
        } catch (const PYXASNException& e) {
            got = e.getError();
        }
        EXPECT_EQ(got, expected) << t;
    }
}

TEST_F(KMRecords, CertificatesOfRecords) {
    m_files.make("keys.kdb", "pw", "server:a.pem:a.key:d ca:ca.pem::t b:b.pem::-");
    std::unique_ptr<PYXDBManager> m(
        KMCMS_ConnectKeyDb(m_files.path("keys.kdb").c_str(), "pw", 0));
    PYXASNKeyRecordContainer records;
    for (const char* label : {"server", "ca", "b"})
        records.push_back(KMCMS_KeyDbGetKeyRecByLabel(*m, label));
    records.push_back(nullptr);

    PYXASNCertificateContainer certs;
    KMCMS_CollectCertificates(records, certs);
    ASSERT_EQ(certs.size(), 3u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(PYXASNObject::compare(*certs[i], records[i]->getCertificate()), 0) << i;

    std::unique_ptr<PYXASNKeyRecord> found(KMCMS_FindKeyRecByCert(records, *certs[1]));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(labelOf(*found), "ca");
    EXPECT_NE(found.get(), records[1]) << "a copy";
    PYXASNx509Certificate other;
    KMCMS_CopyAsnObject(records[0]->getCertificate(), other);
    EXPECT_EQ(PYXASNObject::compare(other, *certs[0]), 0);
    PYXASNKeyRecordContainer none;
    EXPECT_EQ(KMCMS_FindKeyRecByCert(none, other), nullptr);
}

TEST(KMPaths, Helpers) {
    char out[PYX_MAX_PATH + 1];
    EXPECT_EQ(KMCMS_GetFullPath(out, "/srv/keys.kdb"), 0);
    EXPECT_STREQ(out, "/srv/keys.kdb");
    EXPECT_EQ(KMCMS_GetBaseName(out, "/srv/db.d/keys.kdb"), 0);
    EXPECT_STREQ(out, "/srv/db.d/keys");
    EXPECT_EQ(KMCMS_GetExtName(out, "/srv/db.d/keys.kdb"), 0);
    EXPECT_STREQ(out, ".kdb");
    EXPECT_EQ(KMCMS_GetExtName(out, "/srv/db.d/keys"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(KMCMS_GetFullPath(nullptr, "x"), 58);
    EXPECT_EQ(KMCMS_GetBaseName(out, nullptr), 58);
    EXPECT_EQ(KMCMS_GetExtName(nullptr, nullptr), 58);
    EXPECT_EQ(KMCMS_GetFullPath(out, std::string(300, 'x').c_str()), PYX_ERR_INVALID_ARGUMENT);
}

}  // namespace
