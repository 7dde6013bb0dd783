// The validator over a real key database: trust points and CRLs from the
// file store through PYXDBTrustPoints and PYXDBDataSource.
#include <gtest/gtest.h>

#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxerrcodes.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

const char kCA[] = "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign";
const char kStart[] = "20200101000000Z";
const char kEnd[] = "20400101000000Z";

int s_label = 0;

void insertCertificate(PYXDBManager& db, const std::string& der, bool trusted) {
    PYXASNKeyRecord record;
    ASSERT_EQ(0, record.entry.select(1));
    PYXASNUtility::setDEREncoding(bytesOf(der).get(), record.entry.certificate.inner);
    ASSERT_EQ(0, record.label.select(0));
    ASSERT_EQ(
        0, record.label.printableString.set_value_C(("cert " + std::to_string(++s_label)).c_str()));
    ASSERT_EQ(0, record.flags.set_value(trusted ? PYXASNKeyRecordFlags::TRUSTED : 0));
    db.insertKey(record);
}

void insertCRL(PYXDBManager& db, const std::string& der) {
    PYXASNCRLRecord record;
    PYXASNUtility::setDEREncoding(bytesOf(der).get(), record.crl);
    ASSERT_EQ(0, record.label.select(0));
    ASSERT_EQ(
        0, record.label.printableString.set_value_C(("crl " + std::to_string(++s_label)).c_str()));
    db.insertCRL(record);
}

}  // namespace

TEST(KeyDatabaseSources, TrustPointsAndRevocation) {
    Pki pki;
    pki.issue({"root", "/CN=DB Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"other", "/CN=DB Other", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"int", "/CN=DB Int", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=DB Leaf", "int", 1024, kStart, kEnd, "", "sha1", ""});
    pki.issue({"other-leaf", "/CN=DB Leaf", "other", 1024, kStart, kEnd, "", "sha1", "leaf"});
    pki.revoke("int", "leaf");
    pki.gencrl("int", "revoked", 24 * 365 * 10);

    std::string password = "pw";
    PYXDBConnectInfo::FILE info(
        pki.path("keys").c_str(), bytesOf(password).get(), PYXDBConnectInfo::CONNECT_CREATE,
        PYXDBConnectInfo::ACCESS_READWRITE, nullptr, ".kdb", ".rdb", ".crl");
    std::unique_ptr<PYXDBManager> db(PYXDBManager::connectDB(info));
    ASSERT_NE(nullptr, db);
    insertCertificate(*db, pki.der("root"), true);
    insertCertificate(*db, pki.der("other"), false);
    insertCertificate(*db, pki.der("int"), false);

    FixedTime now;
    PYXDBTrustPoints trust(*db, nullptr);
    PYXDBDataSource store(*db);
    PYXDataSourceSet t, l;
    t.insert(&trust);
    l.insert(&store);
    PYXVALMethod::X509 method(&t, nullptr, &l, nullptr);
    PYXNativeValidator v(method);

    struct Case {
        const char* name;
        std::vector<std::string> chain;
        bool withCRL;
        int expected;
    };
    const Case cases[] = {
        {"trusted root, no list in the database", {"root", "int", "leaf"}, false, 0},
        {"root stored but not trusted",
         {"other", "other-leaf"},
         false,
         PYXVAL_ERR_ROOT_NOT_TRUSTED},
        {"the database's list names the leaf",
         {"root", "int", "leaf"},
         true,
         PYXVAL_ERR_REVOKED_CERT},
    };
    for (const Case& c : cases) {
        if (c.withCRL)
            insertCRL(*db, pki.der("revoked"));
        EXPECT_EQ(c.expected, v.validateCertificateChain(*chainOf(pki, c.chain))) << c.name;
    }
}
