// The key-database data sources over real database files made through
// connectDB, with certificates and CRLs made by the openssl command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"
#include "pyxkryutility.h"
#include "testsupport.h"

namespace {

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

std::string der_of(const PYXASNObject& o) {
    PYXBuffer b = PYXASNUtility::getDEREncoding(o);
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

void openssl(const pyxtest::TempDir& dir, const std::string& args) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run("cd '" + dir.path() + "' && openssl " + args + " 2>&1", &out))
        << args << "\n"
        << out;
}

// A key database of its own, in a directory of its own.
class KeyDB {
public:
    KeyDB() : base_(dir_.file("x")) {}
    PYXDBManager* connect(PYXDBConnectInfo::ConnectType type, PYXDBConnectInfo::AccessMode mode,
                          const std::string& password = "pw") const {
        PYXDBConnectInfo::FILE info(base_.c_str(), view(password), type, mode, nullptr, ".kdb",
                                    ".rdb", ".crl");
        return PYXDBManager::connectDB(info);
    }
    const pyxtest::TempDir& dir() const { return dir_; }
    std::string file(const char* ext) const { return base_ + ext; }

private:
    pyxtest::TempDir dir_;
    std::string base_;
};

int s_label = 0;

void insert_certificate(PYXDBManager& db, const std::string& der, bool trusted) {
    PYXASNKeyRecord record;
    ASSERT_EQ(0, record.entry.select(1));
    PYXASNUtility::setDEREncoding(view(der), record.entry.certificate.inner);
    ASSERT_EQ(0, record.label.select(0));
    ASSERT_EQ(
        0, record.label.printableString.set_value_C(("cert " + std::to_string(++s_label)).c_str()));
    ASSERT_EQ(0, record.flags.set_value(trusted ? PYXASNKeyRecordFlags::TRUSTED : 0));
    db.insertKey(record);
}

void insert_crl(PYXDBManager& db, const std::string& der) {
    PYXASNCRLRecord record;
    PYXASNUtility::setDEREncoding(view(der), record.crl);
    ASSERT_EQ(0, record.label.select(0));
    ASSERT_EQ(
        0, record.label.printableString.set_value_C(("crl " + std::to_string(++s_label)).c_str()));
    db.insertCRL(record);
}

std::vector<std::string> ders(PYXASNCertificateContainer* c) {
    std::unique_ptr<PYXASNCertificateContainer> owned(c);
    std::vector<std::string> out;
    for (unsigned i = 0; i < owned->size(); ++i) out.push_back(der_of(*(*owned)[i]));
    return out;
}

std::vector<std::string> ders(PYXASNCRLContainer* c) {
    std::unique_ptr<PYXASNCRLContainer> owned(c);
    std::vector<std::string> out;
    for (unsigned i = 0; i < owned->size(); ++i) out.push_back(der_of(*(*owned)[i]));
    return out;
}

PYXASNx509Certificate* decode(const std::string& der) {
    PYXASNx509Certificate* c = new PYXASNx509Certificate();
    PYXASNUtility::setDEREncoding(view(der), *c);
    return c;
}

// Certificates and CRLs made once for all cases.
struct Material {
    pyxtest::TempDir dir;
    std::string twinTrusted, twinUntrusted, root, leaf, sha256Root, crl1, crl2;
    Material() {
        openssl(dir,
                "req -x509 -newkey rsa:1024 -nodes -keyout t.pem -subj /CN=twin -sha1 "
                "-days 9 -outform DER -out twin1.der");
        openssl(dir,
                "req -x509 -key t.pem -subj /CN=twin -sha1 -days 10 -outform DER "
                "-out twin2.der");
        openssl(dir,
                "req -x509 -newkey rsa:1024 -nodes -keyout r.pem -subj /CN=root -sha1 "
                "-days 9 -out root.pem");
        openssl(dir, "x509 -in root.pem -outform DER -out root.der");
        openssl(dir, "req -new -newkey rsa:1024 -nodes -keyout l.pem -subj /CN=root -out l.csr");
        openssl(dir,
                "x509 -req -in l.csr -CA root.pem -CAkey r.pem -set_serial 7 -sha1 -days 9 "
                "-outform DER -out leaf.der");
        openssl(dir,
                "req -x509 -newkey rsa:1024 -nodes -keyout s.pem -subj /CN=modern "
                "-sha256 -days 9 -outform DER -out sha256.der");
        pyxtest::write_file(dir.file("ca.cnf"),
                            "[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\n"
                            "crlnumber = crlnumber\ndefault_md = sha1\ndefault_crl_days = 30\n");
        pyxtest::write_file(dir.file("index.txt"), "");
        pyxtest::write_file(dir.file("crlnumber"), "01\n");
        for (const char* n : {"1", "2"}) {
            openssl(dir, std::string("ca -gencrl -config ca.cnf -keyfile r.pem -cert root.pem "
                                     "-out crl") +
                             n + ".pem");
            openssl(dir,
                    std::string("crl -in crl") + n + ".pem -outform DER -out crl" + n + ".der");
        }
        twinTrusted = pyxtest::read_file(dir.file("twin1.der"));
        twinUntrusted = pyxtest::read_file(dir.file("twin2.der"));
        root = pyxtest::read_file(dir.file("root.der"));
        leaf = pyxtest::read_file(dir.file("leaf.der"));
        sha256Root = pyxtest::read_file(dir.file("sha256.der"));
        crl1 = pyxtest::read_file(dir.file("crl1.der"));
        crl2 = pyxtest::read_file(dir.file("crl2.der"));
    }
};

const Material& material() {
    static Material m;
    return m;
}

}  // namespace

TEST(PYXDBDataSource, TrustedRecordsOnlyAndCRLsInStoreOrder) {
    const Material& m = material();
    KeyDB db;
    std::unique_ptr<PYXDBManager> mgr(
        db.connect(PYXDBConnectInfo::CONNECT_CREATE, PYXDBConnectInfo::ACCESS_READWRITE));
    insert_certificate(*mgr, m.twinUntrusted, false);
    insert_certificate(*mgr, m.twinTrusted, true);
    insert_certificate(*mgr, m.root, true);
    insert_certificate(*mgr, m.leaf, true);
    insert_crl(*mgr, m.crl1);
    insert_crl(*mgr, m.crl2);
    std::unique_ptr<PYXASNx509Certificate> twin(decode(m.twinTrusted));
    std::unique_ptr<PYXASNx509Certificate> root(decode(m.root));

    PYXDBDataSource source(*mgr);
    PYXDBTrustPoints trust(*mgr, nullptr);
    struct Case {
        const char* name;
        const PYXASNx500Name& subject;
        std::vector<std::string> certs, trustPoints, crls;
    };
    const Case cases[] = {
        {"trusted and untrusted twins",
         twin->tbsCertificate.subject,
         {m.twinTrusted},
         {m.twinTrusted},
         {}},
        {"a root and its leaf of one name",
         root->tbsCertificate.subject,
         {m.root, m.leaf},
         {m.root},
         {m.crl1, m.crl2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.certs, ders(source.getCACertificates(c.subject))) << c.name;
        EXPECT_EQ(c.certs, ders(source.getUserCertificates(c.subject))) << c.name;
        EXPECT_EQ(c.crls, ders(source.getCRLs(c.subject))) << c.name;
        EXPECT_EQ(c.crls, ders(source.getARLs(c.subject))) << c.name;
        EXPECT_EQ(c.trustPoints, ders(trust.getCACertificates(c.subject))) << c.name;
        EXPECT_TRUE(ders(trust.getUserCertificates(c.subject)).empty()) << c.name;
        EXPECT_TRUE(ders(trust.getCRLs(c.subject)).empty()) << c.name;
        EXPECT_TRUE(ders(trust.getARLs(c.subject)).empty()) << c.name;
    }
}

TEST(PYXDBDataSource, AnswersAreFreshAndDuplicatesLiveOn) {
    const Material& m = material();
    KeyDB db;
    std::unique_ptr<PYXDBManager> mgr(
        db.connect(PYXDBConnectInfo::CONNECT_CREATE, PYXDBConnectInfo::ACCESS_READWRITE));
    insert_certificate(*mgr, m.root, true);
    std::unique_ptr<PYXASNx509Certificate> root(decode(m.root));
    const PYXASNx500Name& subject = root->tbsCertificate.subject;
    std::unique_ptr<PYXDataSource> sourceCopy, trustCopy;
    {
        PYXDBDataSource source(*mgr);
        PYXDBTrustPoints trust(*mgr, nullptr);
        std::unique_ptr<PYXASNCertificateContainer> first(source.getCACertificates(subject));
        ASSERT_EQ(1u, first->size());
        ASSERT_EQ(0, (*first)[0]->tbsCertificate.serialNumber.set_value(99));
        EXPECT_EQ(std::vector<std::string>{m.root}, ders(source.getCACertificates(subject)));
        sourceCopy.reset(source.duplicate());
        trustCopy.reset(trust.duplicate());
    }
    mgr.reset();
    EXPECT_EQ(std::vector<std::string>{m.root}, ders(sourceCopy->getCACertificates(subject)));
    EXPECT_EQ(std::vector<std::string>{m.root}, ders(trustCopy->getCACertificates(subject)));
    EXPECT_TRUE(sourceCopy->isKindOf("PYXDBDataSource"));
    EXPECT_TRUE(trustCopy->isKindOf("PYXDBTrustPoints"));
    EXPECT_TRUE(trustCopy->isKindOf("PYXDataSource"));
    EXPECT_FALSE(trustCopy->isKindOf("PYXDBDataSource"));
}

TEST(PYXDBDataSource, DisabledTablesAnswerEmpty) {
    const Material& m = material();
    KeyDB db;
    {
        std::unique_ptr<PYXDBManager> mgr(
            db.connect(PYXDBConnectInfo::CONNECT_CREATE, PYXDBConnectInfo::ACCESS_READWRITE));
        insert_certificate(*mgr, m.root, true);
        insert_crl(*mgr, m.crl1);
    }
    std::unique_ptr<PYXASNx509Certificate> root(decode(m.root));
    const PYXASNx500Name& subject = root->tbsCertificate.subject;
    ASSERT_EQ(0, std::remove(db.file(".kdb").c_str()));
    ASSERT_EQ(0, std::remove(db.file(".crl").c_str()));
    std::unique_ptr<PYXDBManager> mgr(
        db.connect(PYXDBConnectInfo::CONNECT_OPEN, PYXDBConnectInfo::ACCESS_READONLY));
    ASSERT_FALSE(mgr->isKeyEnabled());
    PYXDBDataSource source(*mgr);
    PYXDBTrustPoints trust(*mgr, nullptr);
    EXPECT_TRUE(ders(source.getCACertificates(subject)).empty());
    EXPECT_TRUE(ders(source.getCRLs(subject)).empty());
    EXPECT_TRUE(ders(trust.getCACertificates(subject)).empty());
}

TEST(PYXDBTrustPoints, BuiltinRootsAreTrustPointsAndAnUnknownSignatureRaises) {
    const Material& m = material();
    KeyDB db;
    std::unique_ptr<PYXDBManager> mgr(
        db.connect(PYXDBConnectInfo::CONNECT_CREATE, PYXDBConnectInfo::ACCESS_READWRITE));
    const std::string dir = pyxtest::data_dir() + "/builtin-ca/";
    std::vector<std::string> roots;
    for (const char* n : {"01", "02", "03", "07", "09", "10", "11", "12", "13"}) {
        roots.push_back(pyxtest::read_file(dir + "ca-" + n + ".der"));
        insert_certificate(*mgr, roots.back(), true);
    }
    insert_certificate(*mgr, m.sha256Root, true);
    PYXDBTrustPoints trust(*mgr, nullptr);
    for (const std::string& der : roots) {
        std::unique_ptr<PYXASNx509Certificate> cert(decode(der));
        EXPECT_EQ(std::vector<std::string>{der},
                  ders(trust.getCACertificates(cert->tbsCertificate.subject)))
            << pyxtest::hex(der.substr(0, 16));
    }
    std::unique_ptr<PYXASNx509Certificate> modern(decode(m.sha256Root));
    try {
        delete trust.getCACertificates(modern->tbsCertificate.subject);
        ADD_FAILURE() << "a sha256WithRSA signature is checked";
    } catch (const PYXException& e) {
        EXPECT_EQ(572004, e.getError());
    }
}
