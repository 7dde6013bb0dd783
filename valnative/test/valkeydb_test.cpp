// The validator over a real key database: trust points and CRLs from the
// file store through PYXDBTrustPoints and PYXDBDataSource.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <sstream>

#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxerrcodes.h"
#include "pyxkryutility.h"
#include "scriptedfactory.h"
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

// The shipped libraries, loaded by a program linked only to libpyxcore.so:
// both validators over a key database, in a manager, beside openssl verify
// given the database's root as trusted and the rest as untrusted.
TEST(KeyDatabaseSources, EndToEndBesideOpensslVerify) {
    Pki pki;
    const char kSki[] =
        "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
        "subjectKeyIdentifier = 01:02:03:04";
    const char kExpired[] = "20250101000000Z";
    const char kLeaf[] = "basicConstraints = CA:FALSE\nauthorityKeyIdentifier = keyid";
    pki.issue({"root", "/CN=E Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"ca", "/CN=E CA", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"revoked", "/CN=E Revoked", "ca", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.revoke("ca", "revoked");
    pki.gencrl("ca", "ca-list", 24 * 365 * 10);
    std::time_t revokedAt = std::time(nullptr);
    pki.issue({"leaf", "/CN=E Leaf", "ca", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.issue({"ca-expired", "/CN=E CA", "root", 1024, kStart, kExpired, kCA, "sha1", "ca"});
    pki.issue({"ca-wrongski", "/CN=E CA", "root", 1024, kStart, kEnd, kSki, "sha1", "ca"});
    pki.issue({"ca2", "/CN=E CA2", "root", 1024, kStart, kExpired, kCA, "sha1", ""});
    pki.issue({"leaf2", "/CN=E Leaf2", "ca2", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.issue({"ca3", "/CN=E CA3", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"ca3-wrongski", "/CN=E CA3", "root", 1024, kStart, kEnd, kSki, "sha1", "ca3"});
    pki.issue({"leaf3", "/CN=E Leaf3", "ca3", 1024, kStart, kEnd, kLeaf, "sha1", ""});

    std::string password = "pw";
    {
        PYXDBConnectInfo::FILE info(
            pki.path("keys").c_str(), bytesOf(password).get(), PYXDBConnectInfo::CONNECT_CREATE,
            PYXDBConnectInfo::ACCESS_READWRITE, nullptr, ".kdb", ".rdb", ".crl");
        std::unique_ptr<PYXDBManager> db(PYXDBManager::connectDB(info));
        ASSERT_NE(nullptr, db);
        insertCertificate(*db, pki.der("root"), true);
        insertCertificate(*db, pki.der("ca"), true);
        insertCRL(*db, pki.der("ca-list"));
    }

    struct Case {
        const char* name;
        const char* leaf;
        std::vector<std::string> extra;  // given to the validators
        std::vector<std::string> pool;   // openssl's untrusted certificates
        bool crlCheck;
        int expected;
        const char* openssl;
        const char* path;  // handed back by the manager, root first
    };
    const Case cases[] = {
        {"a leaf of the database's CA",
         "leaf",
         {},
         {"ca"},
         false,
         0,
         "OK",
         "CN=E Root|CN=E CA|CN=E Leaf"},
        {"an expired issuer of the same name first",
         "leaf",
         {"ca-expired"},
         {"ca-expired", "ca"},
         false,
         0,
         "OK",
         "CN=E Root|CN=E CA|CN=E Leaf"},
        {"only an expired issuer",
         "leaf2",
         {"ca2"},
         {"ca2"},
         false,
         PYXVAL_ERR_CERT_EXPIRED,
         "error 10",
         "none"},
        {"an issuer of the wrong key identifier first",
         "leaf",
         {"ca-wrongski"},
         {"ca-wrongski", "ca"},
         false,
         0,
         "OK",
         "CN=E Root|CN=E CA|CN=E Leaf"},
        {"only an issuer of the wrong key identifier",
         "leaf3",
         {"ca3-wrongski"},
         {"ca3-wrongski"},
         false,
         PYXVAL_ERR_NO_CHAIN_BUILT,
         "error 20",
         "none"},
        {"a leaf the database's list revokes",
         "revoked",
         {},
         {"ca"},
         true,
         PYXVAL_ERR_REVOKED_CERT,
         "error 23",
         "none"},
    };
    std::string command = "printf '%s\\n' " + password + " | " + pyxtest::bin_dir() +
                          "/valnativeprobe search " + pki.path("keys");
    for (const Case& c : cases) {
        std::string arg = pki.path(std::string(c.leaf) + ".der");
        for (const std::string& e : c.extra) arg += "," + pki.path(e + ".der");
        command += " " + arg;
    }
    // A revocation counts from the second after its date.
    while (std::time(nullptr) <= revokedAt) usleep(50000);
    std::string out;
    ASSERT_EQ(0, pyxtest::run(command + " 2>&1", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("validators PYXNativeValidator PYXPKIXValidator\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("caller's source after the validators: 1\n")) << out;

    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
        std::string pool = std::string(c.leaf) + "-pool-" + std::to_string(&c - cases);
        std::string cat = "cat";
        for (const std::string& p : c.pool) cat += " " + pki.path(p + ".pem");
        sh(cat + " > " + pki.path(pool + ".pem"));
        std::string verdict =
            pki.verify("root", pool, c.leaf, c.crlCheck ? "ca-list" : "", std::time(nullptr));
        EXPECT_EQ(c.openssl, verdict.substr(0, std::string(c.openssl).size())) << verdict;
        std::string want = " x509 " + std::to_string(c.expected) + " pkix " +
                           std::to_string(c.expected) + " manager " + std::to_string(c.expected) +
                           " path " + c.path + "\n";
        EXPECT_NE(std::string::npos, (line + "\n").find(want)) << line;
    }
}

// A trusted record's self-signature is verified once while its bytes stay
// the same; a record replaced by other bytes is verified again.
TEST(KeyDatabaseSources, TrustPointSelfSignatureVerifiedOncePerRecordBytes) {
    Pki pki;
    pki.issue({"root", "/CN=DB Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    // The same name and key under another serial number.
    alterCert(pki, "root", "again", "root",
              [](PYXASNx509Certificate& c) { c.tbsCertificate.serialNumber.set_value(77); });
    std::string password = "pw";
    PYXDBConnectInfo::FILE info(
        pki.path("keys").c_str(), bytesOf(password).get(), PYXDBConnectInfo::CONNECT_CREATE,
        PYXDBConnectInfo::ACCESS_READWRITE, nullptr, ".kdb", ".rdb", ".crl");
    std::unique_ptr<PYXDBManager> db(PYXDBManager::connectDB(info));
    ASSERT_NE(nullptr, db);
    insertCertificate(*db, pki.der("root"), true);

    std::shared_ptr<coretest::FactoryScript> script = std::make_shared<coretest::FactoryScript>();
    const char kVerify[] = "make_SHA1WithRSA_VerificationAlgorithm";
    // The script holds the answer: a raw pointer keeps them from holding each other.
    coretest::FactoryScript* raw = script.get();
    script->answers[kVerify] = [raw] {
        return PYXKRYUtility::getDefaultAlgorithmFactory().make_SHA1WithRSA_VerificationAlgorithm(
            raw->lastKey);
    };
    coretest::ScriptedFactory counting(script);
    PYXDBTrustPoints trust(*db, &counting);
    std::unique_ptr<PYXASNx509Certificate> root = pki.cert("root");
    const PYXASNx500Name& name = root->tbsCertificate.subject;
    auto answered = [&] {
        std::unique_ptr<PYXASNCertificateContainer> found(trust.getCACertificates(name));
        return found->size();
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        unsigned int answers;
        int verifications;  // in all, so far
    };
    const Step steps[] = {
        {"first question", [] {}, 1, 1},
        {"asked again", [] {}, 1, 1},
        {"a second trusted record of that name",
         [&] { insertCertificate(*db, pki.der("again"), true); }, 2, 2},
        {"both asked again", [] {}, 2, 2},
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(s.answers, answered()) << s.name;
        EXPECT_EQ(s.verifications, script->count(kVerify)) << s.name;
    }
    // A duplicate keeps answering alike.
    std::unique_ptr<PYXDataSource> copy(trust.duplicate());
    std::unique_ptr<PYXASNCertificateContainer> found(copy->getCACertificates(name));
    EXPECT_EQ(2u, found->size());
}
