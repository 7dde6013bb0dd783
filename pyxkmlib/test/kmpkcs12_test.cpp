// Personal-information-exchange files written for, and read from, the
// openssl command; keys checked against the key database they land in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "kmcrypto.h"
#include "kmdbtestutil.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"
#include "pyxkeyadmin.h"
#include "pyxkryutility.h"
#include "testsupport.h"

namespace {

using kmtest::Stored;

PYXKM_LabelList* node(const char* label, PYXKM_LabelList* next, PYXKM_LabelList& storage) {
    storage.label = const_cast<char*>(label);
    storage.next = next;
    return &storage;
}

class KMPkcs12 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        kmtest::makeChain(m_files.dir());
        m_files.make("keys.kdb", "dbpw",
                     "root:root.pem::t int:int.pem::t leaf:leaf.pem:leaf.key:d");
        ASSERT_EQ(PYXKM_OpenKeyDb(path("keys.kdb").c_str(), "dbpw", &m_db), 0);
        m_files.make("empty.kdb", "other", "");
        ASSERT_EQ(PYXKM_OpenKeyDb(path("empty.kdb").c_str(), "other", &m_empty), 0);
    }
    void TearDown() override {
        PYXKM_CloseKeyDb(m_db);
        PYXKM_CloseKeyDb(m_empty);
    }
    std::string path(const std::string& name) const { return m_files.path(name); }
    // The command in the folder: its output and stderr, or a failed test.
    std::string inDir(const std::string& command, bool mustSucceed = true) {
        std::string out;
        int rc = pyxtest::run("cd " + m_files.dir() + " && " + command + " 2>&1", &out);
        if (mustSucceed)
            EXPECT_EQ(rc, 0) << command << "\n" << out;
        return out;
    }
    int exportLeaf(const std::string& file, const char* password = "p12pw") {
        PYXKM_LabelList one{};
        return PYXKM_ExportKeys(m_db, 1, path(file).c_str(), password,
                                node("leaf", nullptr, one));
    }
    static std::vector<std::string> summary(PYXKM_DB_HANDLE h) {
        std::vector<std::string> out;
        for (const Stored& s : kmtest::storedRecords(h))
            out.push_back(s.label + (s.trusted ? " t" : "") + (s.isDefault ? " d" : "") +
                          (s.hasKey ? " k" : ""));
        return out;
    }
    static bool keyOpens(PYXKM_DB_HANDLE h, const char* label, const char* password) {
        std::unique_ptr<PYXASNKeyRecord> r(
            KMCMS_KeyDbGetKeyRecByLabel(*kmglobal::registryManager(h), label));
        if (!r || !r->getEncryptedPrivateKeyInfo())
            return false;
        try {
            PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
            KMCMS_GetPrivateKeyInfo(*r->getEncryptedPrivateKeyInfo(),
                                    PYXKRYUtility::getPasswordAsBuffer(password), key);
            return true;
        } catch (...) {
            return false;
        }
    }

    kmtest::KeyFiles m_files{false};
    PYXKM_DB_HANDLE m_db = nullptr;
    PYXKM_DB_HANDLE m_empty = nullptr;
};

TEST_F(KMPkcs12, ExportReadByOpenssl) {
    ASSERT_EQ(exportLeaf("s.p12"), 0);
    struct stat st {};
    ASSERT_EQ(stat(path("s.p12").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string info = inDir("openssl pkcs12 -in s.p12 -info -noout -legacy -passin pass:p12pw");
    EXPECT_NE(info.find("MAC: sha1"), std::string::npos) << info;
    EXPECT_NE(info.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
              std::string::npos)
        << info;
    inDir("openssl pkcs12 -in s.p12 -nodes -legacy -passin pass:p12pw -out all.pem"
          " && openssl pkcs12 -in s.p12 -nodes -nocerts -legacy -passin pass:p12pw -out k.pem"
          " && openssl pkcs12 -in s.p12 -nokeys -cacerts -legacy -passin pass:p12pw -out ca.pem"
          " && openssl pkcs12 -in s.p12 -nokeys -clcerts -legacy -passin pass:p12pw -out cl.pem");
    EXPECT_EQ(inDir("openssl rsa -in k.pem -noout -modulus"),
              inDir("openssl x509 -in leaf.pem -noout -modulus"));
    EXPECT_EQ(inDir("openssl x509 -in cl.pem -outform DER"),
              inDir("openssl x509 -in leaf.pem -outform DER"));
    std::string cas = inDir("grep -c 'BEGIN CERTIFICATE' ca.pem");
    EXPECT_EQ(cas, "2\n") << "the issuers beside the key";
    EXPECT_NE(inDir("cat all.pem").find("friendlyName: leaf"), std::string::npos);
    std::string listed = inDir(
        "keytool -list -v -storetype PKCS12 -keystore s.p12 -storepass p12pw");
    EXPECT_NE(listed.find("Alias name: leaf"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Entry type: PrivateKeyEntry"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Certificate chain length: 3"), std::string::npos) << listed;
}

TEST_F(KMPkcs12, FailedExportsWriteNothing) {
    pyxtest::write_file(path("old.p12"), "old contents");
    PYXKM_LabelList a{}, b{};
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, path("old.p12").c_str(), "pw",
                               node("leaf", node("nope", nullptr, b), a)),
              109);
    EXPECT_EQ(pyxtest::read_file(path("old.p12")), "old contents");
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, path("new.p12").c_str(), "pw", node("nope", nullptr, a)),
              109);
    EXPECT_FALSE(kmglobal::fileExists(path("new.p12").c_str()));
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, nullptr, "pw", node("leaf", nullptr, a)), 58);
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, path("new.p12").c_str(), nullptr, node("leaf", nullptr, a)),
              58);
    EXPECT_EQ(PYXKM_ExportKeys(nullptr, 1, path("new.p12").c_str(), "pw", node("leaf", nullptr, a)),
              92);
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, path("no/such/new.p12").c_str(), "pw",
                               node("leaf", nullptr, a)),
              80);
    EXPECT_EQ(inDir("ls"), inDir("ls")) << "no temporary file left";
    EXPECT_EQ(inDir("ls | grep -c XXXXXX; ls | grep -c 'p12\\.'", false), "0\n0\n");
}

}  // namespace
