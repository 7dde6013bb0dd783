// Certificate and request items, certificate lists of signed data, the
// self-signed test, unsigned certificates and private-key items, against
// openssl, python3-cryptography and nettle as peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnpkcs10.h"
#include "asnpkcs8.h"
#include "asnx509certificate.h"
#include "heapwatch.h"
#include "kmcerts.h"
#include "kmconvert.h"
#include "kmengines.h"
#include "kmrecords.h"
#include "kmtestutil.h"
#include "pyxasnutility.h"
#include "testsupport.h"

namespace {

PYXASNCBuffer view(std::string& bytes) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(&bytes[0]),
                         static_cast<std::uint32_t>(bytes.size()));
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string str(const char* text) {
    return text ? text : "(null)";
}

class KMCertFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PYXKM_Init(), 0); }

    std::string run(const std::string& command) {
        std::string out;
        EXPECT_EQ(pyxtest::run("cd " + m_dir.path() + " && (" + command + ") 2>&1", &out), 0)
            << command << "\n"
            << out;
        return out;
    }
    std::string read(const std::string& name) { return pyxtest::read_file(m_dir.file(name)); }
    // A self-signed RSA certificate NAME.pem / NAME.der with key NAME.key.
    void selfSigned(const std::string& name, const std::string& options) {
        run("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + name + ".key -out " + name +
            ".pem -days 30 " + options + " && openssl x509 -in " + name + ".pem -outform DER -out " +
            name + ".der");
    }
    // NAME issued by the certificate ISSUER with the options of openssl x509 -req.
    void issued(const std::string& name, const std::string& subject, const std::string& issuer,
                const std::string& options) {
        run("openssl req -newkey rsa:1024 -nodes -keyout " + name + ".key -out " + name +
            ".csr -subj " + subject + " && openssl x509 -req -in " + name + ".csr -CA " + issuer +
            ".pem -CAkey " + issuer + ".key -days 30 -out " + name + ".pem " + options +
            " && openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der");
    }
    PYXKM_CertItem* item(const std::string& name) {
        std::string der = read(name + ".der");
        PYXASNx509Certificate certificate;
        PYXASNUtility::setDEREncoding(view(der), certificate);
        return KMCMS_GetCertItemFromAsnCert(certificate);
    }
    long epochOf(const std::string& name, const char* which) {
        std::string line = run("openssl x509 -in " + name + ".pem -noout -" + which);
        std::string date = line.substr(line.find('=') + 1);
        date.erase(date.find_last_not_of("\n") + 1);
        return std::stol(run("date -u -d '" + date + "' +%s"));
    }
    pyxtest::TempDir m_dir;
};

TEST_F(KMCertFiles, CertificateItemsMatchOpenssl) {
    selfSigned("ca", "-subj /CN=ca/O=Org/C=US -sha1");
    struct Case {
        const char* name;
        const char* options;
        const char* serial;
        unsigned version;
    };
    const Case cases[] = {
        {"version 1, serial 0a01", "-set_serial 0x0A01", "0a01", 1},
        {"serial with its leading zero byte", "-set_serial 0x80", "0080", 1},
        {"serial 0", "-set_serial 0", "00", 1},
        {"version 3", "-set_serial 7 -extfile ext.cnf", "07", 3},
    };
    pyxtest::write_file(m_dir.file("ext.cnf"), "subjectKeyIdentifier=hash\n");
    for (const Case& c : cases) {
        issued("leaf", "/CN=leaf/OU=Unit/L=Town/ST=State", "ca", c.options);
        PYXKM_CertItem* i = item("leaf");
        ASSERT_NE(i, nullptr) << c.name;
        EXPECT_EQ(str(i->serial), c.serial) << c.name;
        EXPECT_EQ(i->version, c.version) << c.name;
        EXPECT_EQ(i->keySize, 1024u) << c.name;
        EXPECT_EQ(i->notBefore, epochOf("leaf", "startdate")) << c.name;
        EXPECT_EQ(i->notAfter, epochOf("leaf", "enddate")) << c.name;
        EXPECT_EQ(str(i->subject->cn), "leaf") << c.name;
        EXPECT_EQ(str(i->subject->ou), "Unit") << c.name;
        EXPECT_EQ(str(i->subject->l), "Town") << c.name;
        EXPECT_EQ(str(i->subject->st), "State") << c.name;
        EXPECT_EQ(str(i->issuer->cn), "ca") << c.name;
        EXPECT_EQ(str(i->issuer->c), "US") << c.name;
        EXPECT_EQ(str(i->sigAlgOID), "1.2.840.113549.1.1.11") << c.name;
        EXPECT_EQ(i->sigLen, 128u) << c.name;
        EXPECT_EQ(i->derLen, read("leaf.der").size()) << c.name;
        EXPECT_EQ(i->hasIssuerUID, 0u) << c.name;
        EXPECT_EQ(i->hasExtensions, c.version == 3 ? 1u : 0u) << c.name;
        EXPECT_EQ(i->extensions != nullptr, c.version == 3) << c.name;
        PYXKM_FreeCertItem(i);
    }
}

TEST_F(KMCertFiles, TimesBeyond2038StopAtTheLargestWord) {
    selfSigned("long", "-subj /CN=long -days 9000");
    PYXKM_CertItem* i = item("long");
    ASSERT_NE(i, nullptr);
    EXPECT_GT(epochOf("long", "enddate"), 0x7FFFFFFFL);
    EXPECT_EQ(i->notAfter, 0x7FFFFFFF);
    EXPECT_EQ(i->notBefore, epochOf("long", "startdate"));
    EXPECT_EQ(i->keySize, 1024u);
    PYXKM_FreeCertItem(i);
}

// Validity outside the signed 32-bit range at both ends, as GeneralizedTime.
TEST_F(KMCertFiles, TimesOutsideTheWordStopAtItsEnds) {
    selfSigned("t", "-subj /CN=t");
    std::string der = read("t.der");
    PYXASNx509Certificate certificate;
    PYXASNUtility::setDEREncoding(view(der), certificate);
    std::string validity = std::string("\x30\x22\x18\x0f", 4) + "18500101000000Z" +
                           std::string("\x18\x0f", 2) + "21000101000000Z";
    PYXASNUtility::setDEREncoding(view(validity), certificate.tbsCertificate.validity);
    PYXKM_CertItem* i = KMCMS_GetCertItemFromAsnCert(certificate);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->notBefore, static_cast<int>(0x80000000u));
    EXPECT_EQ(i->notAfter, 0x7FFFFFFF);
    PYXKM_FreeCertItem(i);
}

TEST_F(KMCertFiles, SignatureOfOddBitCountAsWholeBytes) {
    selfSigned("s", "-subj /CN=s");
    std::string der = read("s.der");
    PYXASNx509Certificate certificate;
    PYXASNUtility::setDEREncoding(view(der), certificate);
    unsigned char bits[128];
    memset(bits, 0x5a, sizeof bits);
    ASSERT_EQ(certificate.signatureValue.set_value(bits, 1023), 0);
    PYXKM_CertItem* i = KMCMS_GetCertItemFromAsnCert(certificate);
    EXPECT_EQ(i->sigLen, 127u);
    PYXKM_FreeCertItem(i);
}

TEST_F(KMCertFiles, ExtensionItems) {
    selfSigned("ca", "-subj /CN=ca");
    struct Case {
        const char* name;
        const char* config;
        std::vector<std::string> oids;
        std::vector<int> present;  // positions whose presence flag is set
        std::vector<int> critical;
    };
    const Case cases[] = {
        {"four extensions",
         "basicConstraints=critical,CA:TRUE\nkeyUsage=digitalSignature\n"
         "subjectAltName=DNS:x.example\n1.2.3.4=ASN1:UTF8String:hi\n"
         "subjectKeyIdentifier=none\nauthorityKeyIdentifier=none\n",
         {"2.5.29.19", "2.5.29.15", "2.5.29.17", "1.2.3.4"},
         {1, 5, 7},
         {1}},
        {"a subject key identifier alone",
         "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=none\n", {"2.5.29.14"}, {}, {}},
    };
    for (const Case& c : cases) {
        pyxtest::write_file(m_dir.file("ext.cnf"), c.config);
        issued("e", "/CN=e", "ca", "-set_serial 5 -extfile ext.cnf");
        PYXKM_CertItem* i = item("e");
        ASSERT_NE(i, nullptr) << c.name;
        ASSERT_EQ(i->hasExtensions, 1u) << c.name;
        ASSERT_NE(i->extensions, nullptr) << c.name;
        const PYXKM_CertExtensionsItem& x = *i->extensions;
        EXPECT_EQ(x.count, c.oids.size()) << c.name;
        for (int p = 0; p < 20; ++p) {
            bool present = std::find(c.present.begin(), c.present.end(), p) != c.present.end();
            bool critical = std::find(c.critical.begin(), c.critical.end(), p) != c.critical.end();
            EXPECT_EQ(x.present[p], present ? 1 : 0) << c.name << " position " << p;
            EXPECT_EQ(x.critical[p], critical ? 1 : 0) << c.name << " position " << p;
        }
        std::vector<std::string> listed;
        for (const PYXKM_CertExtItemList* n = x.extList; n; n = n->next) {
            listed.push_back(str(n->item->extnOID));
            EXPECT_EQ(n->item->critical, listed.back() == "2.5.29.19" ? 1u : 0u) << c.name;
            EXPECT_GT(n->item->valueLen, 0u) << c.name;
            EXPECT_GT(n->item->derLen, n->item->valueLen) << c.name;
        }
        EXPECT_EQ(listed, c.oids) << c.name;
        PYXKM_FreeCertItem(i);
    }
}

TEST_F(KMCertFiles, RequestItem) {
    run("openssl req -newkey rsa:2048 -nodes -keyout r.key -subj /CN=req/O=Org/C=DE"
        " -outform DER -out r.der");
    std::string der = read("r.der");
    PYXASNCertificationRequest request;
    PYXASNUtility::setDEREncoding(view(der), request);
    PYXKM_CertReqItem* i = KMCMS_GetCertReqItemFromAsnCertReq(request);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->derLen, der.size());
    EXPECT_EQ(str(i->sigAlgOID), "1.2.840.113549.1.1.11");
    EXPECT_EQ(i->sigLen, 256u);
    ASSERT_NE(i->certReqInfoItem, nullptr);
    EXPECT_EQ(i->certReqInfoItem->keySize, 2048u);
    EXPECT_EQ(str(i->certReqInfoItem->subject->cn), "req");
    EXPECT_EQ(str(i->certReqInfoItem->subject->o), "Org");
    EXPECT_EQ(str(i->certReqInfoItem->subject->c), "DE");
    EXPECT_EQ(i->certReqInfoItem->attributes, nullptr);
    EXPECT_GT(i->certReqInfoItem->spkiLen, 256u);
    PYXKM_FreeCertReqItem(i);
}

// The common names of a list, in list order; rc first.
std::vector<std::string> listOf(std::string der, int* rc) {
    PYXKM_CertItemList* list = reinterpret_cast<PYXKM_CertItemList*>(1);
    *rc = PYXKM_ExtractCertListFromPKCS7Data(bytesOf(der), static_cast<unsigned>(der.size()),
                                             &list);
    std::vector<std::string> names;
    for (PYXKM_CertItemList* n = list; n && n != reinterpret_cast<PYXKM_CertItemList*>(1);
         n = n->next)
        names.push_back(str(n->item->subject->cn));
    if (*rc != 0 || names.empty()) {
        EXPECT_EQ(list, nullptr);
    }
    PYXKM_FreeCertItemList(list);
    return names;
}

TEST_F(KMCertFiles, CertificateListsOfSignedData) {
    selfSigned("root", "-subj /CN=root");
    pyxtest::write_file(m_dir.file("ca.cnf"), "basicConstraints=CA:TRUE\n");
    issued("int", "/CN=int", "root", "-set_serial 2 -extfile ca.cnf");
    issued("leaf", "/CN=leaf", "int", "-set_serial 3");
    selfSigned("a", "-subj /CN=a");
    selfSigned("b", "-subj /CN=b");
    // Two certificates that name each other as issuer, neither self-issued.
    selfSigned("x0", "-subj /CN=x");
    selfSigned("y0", "-subj /CN=y");
    run("openssl x509 -in x0.pem -x509toreq -signkey x0.key -out x.csr"
        " && openssl x509 -req -in x.csr -CA y0.pem -CAkey y0.key -set_serial 9 -out x1.pem"
        " && openssl x509 -in y0.pem -x509toreq -signkey y0.key -out y.csr"
        " && openssl x509 -req -in y.csr -CA x0.pem -CAkey x0.key -set_serial 9 -out y1.pem");
    auto p7 = [&](const std::string& files) {
        run("openssl crl2pkcs7 -nocrl " + files + " -outform DER -out p.der");
        return read("p.der");
    };
    struct Case {
        const char* name;
        std::string der;
        int rc;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"chain sent leaf, root, intermediate",
         p7("-certfile leaf.pem -certfile root.pem -certfile int.pem"), 0,
         {"root", "int", "leaf"}},
        {"one certificate", p7("-certfile leaf.pem"), 0, {"leaf"}},
        {"no certificate", p7(""), 0, {}},
        {"self-issued ones at positions 1 and 2 keep their order",
         p7("-certfile leaf.pem -certfile a.pem -certfile b.pem"), 0, {"a", "b", "leaf"}},
        {"issuer links forming a cycle", p7("-certfile x1.pem -certfile y1.pem"), 0, {"y", "x"}},
    };
    for (const Case& c : cases) {
        int rc = -1;
        EXPECT_EQ(listOf(c.der, &rc), c.names) << c.name;
        EXPECT_EQ(rc, c.rc) << c.name;
    }
}

TEST_F(KMCertFiles, DataThatIsNotSignedDataIsRefused) {
    selfSigned("root", "-subj /CN=root");
    run("openssl crl2pkcs7 -nocrl -certfile root.pem -outform DER -out p.der"
        " && echo hello > m.txt && openssl cms -data_create -in m.txt -outform DER -out d.der");
    std::string signedData = read("p.der");
    struct Case {
        const char* name;
        std::string der;
    };
    const Case cases[] = {
        {"pkcs7-data", read("d.der")},
        {"truncated", signedData.substr(0, signedData.size() - 10)},
        {"a certificate", read("root.der")},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        int rc = 0;
        EXPECT_TRUE(listOf(c.der, &rc).empty()) << c.name;
        EXPECT_NE(rc, 0) << c.name;
    }
    EXPECT_EQ(PYXKM_ExtractCertListFromPKCS7Data(bytesOf(signedData), 4, nullptr), 58);
    PYXKM_CertItemList* list = nullptr;
    EXPECT_EQ(PYXKM_ExtractCertListFromPKCS7Data(nullptr, 4, &list), 58);
}

TEST_F(KMCertFiles, SelfSignedTest) {
    selfSigned("root", "-subj /CN=root -sha1");
    issued("leaf", "/CN=leaf", "root", "-set_serial 2 -sha1");
    selfSigned("md5", "-subj /CN=md5 -md5");
    selfSigned("sha256", "-subj /CN=sha256 -sha256");
    std::string builtin =
        pyxtest::read_file(pyxtest::source_dir() + "/../dadavo/test/data/builtin-ca-01.der");
    std::string root = read("root.der");
    struct Case {
        const char* name;
        std::string der;
        int rc;
        PYXKM_BOOL selfSigned;
    };
    const Case cases[] = {
        {"sha1 self-signed", root, 0, 1},
        {"md5 self-signed", read("md5.der"), 0, 1},
        {"issued by another key", read("leaf.der"), 0, 0},
        {"MD2-signed built-in root", builtin, 0, 1},
        {"truncated", root.substr(0, root.size() / 2), 2, 0},
        {"signature algorithm the toolkit lacks", read("sha256.der"), 26, 0},
    };
    for (const Case& c : cases) {
        PYXKM_BOOL result = 7;
        EXPECT_EQ(PYXKM_IsSelfSignedCert(bytesOf(c.der), static_cast<unsigned>(c.der.size()),
                                         &result),
                  c.rc)
            << c.name;
        EXPECT_EQ(result, c.selfSigned) << c.name;
    }
    PYXKM_BOOL result = 0;
    EXPECT_EQ(PYXKM_IsSelfSignedCert(bytesOf(root), 0, &result), 58);
    EXPECT_EQ(PYXKM_IsSelfSignedCert(nullptr, 4, &result), 58);
    EXPECT_EQ(PYXKM_IsSelfSignedCert(bytesOf(root), 4, nullptr), 58);
}

TEST_F(KMCertFiles, CertificateFileWriters) {
    selfSigned("c", "-subj /CN=files");
    std::string der = read("c.der");
    PYXASNx509Certificate certificate;
    PYXASNUtility::setDEREncoding(view(der), certificate);
    EXPECT_EQ(KMCMS_WriteCertToBase64ArmorFile(m_dir.file("c.arm").c_str(), certificate), 0);
    EXPECT_EQ(run("openssl x509 -in c.arm -noout -fingerprint"),
              run("openssl x509 -in c.pem -noout -fingerprint"));
    PYXBuffer bytes(static_cast<unsigned>(der.size()), bytesOf(der));
    EXPECT_EQ(KMCMS_WriteCertToDERFile(m_dir.file("c2.der").c_str(), bytes), 0);
    EXPECT_TRUE(read("c2.der") == der);
    EXPECT_EQ(KMCMS_WriteCertToBase64ArmorFile(m_dir.file("no/dir/c.arm").c_str(), certificate),
              80);
    EXPECT_EQ(KMCMS_WriteCertToDERFile(m_dir.file("no/dir/c.der").c_str(), bytes), 80);
    {
        kmtest::FileSizeLimit limit(100);
        EXPECT_EQ(KMCMS_WriteCertToDERFile(m_dir.file("short.der").c_str(), bytes), 83);
    }
    EXPECT_NE(access(m_dir.file("short.der").c_str(), F_OK), 0);
}

TEST_F(KMCertFiles, UnsignedCertificateEqualsPeerTBS) {
    selfSigned("c", "-subj /CN=tbs/O=Org");
    pyxtest::write_file(m_dir.file("tbs.py"),
                        "from cryptography import x509\n"
                        "c = x509.load_der_x509_certificate(open('c.der','rb').read())\n"
                        "open('tbs.der','wb').write(c.tbs_certificate_bytes)\n");
    run("python3 tbs.py");
    std::string der = read("c.der");
    unsigned char* tbs = reinterpret_cast<unsigned char*>(1);
    unsigned int length = 9;
    ASSERT_EQ(PYXKM_GetUnsignedCertFromCert(bytesOf(der), static_cast<unsigned>(der.size()), &tbs,
                                            &length),
              0);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(tbs), length) == read("tbs.der"));
    PYXKM_Free(tbs);
    std::string junk = "not a certificate";
    tbs = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(PYXKM_GetUnsignedCertFromCert(bytesOf(junk), static_cast<unsigned>(junk.size()),
                                            &tbs, &length),
              2);
    EXPECT_EQ(tbs, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(PYXKM_GetUnsignedCertFromCert(nullptr, 4, &tbs, &length), 58);
    EXPECT_EQ(PYXKM_GetUnsignedCertFromCert(bytesOf(der), 4, nullptr, &length), 58);
    EXPECT_EQ(PYXKM_GetUnsignedCertFromCert(bytesOf(der), 4, &tbs, nullptr), 58);
}

class KMPrivateKeyItems : public KMCertFiles {
protected:
    void SetUp() override {
        KMCertFiles::SetUp();
        run("openssl genrsa -out k.pem 1024 && openssl pkcs8 -topk8 -nocrypt -in k.pem"
            " -outform DER -out k.p8");
        m_pkcs8 = read("k.p8");
    }
    PYXKM_EPKIItem* encrypt(const char* password) {
        PYXKM_EPKIItem* epki = nullptr;
        EXPECT_EQ(PYXKM_GetEPKIItemFromPrivateKey(bytesOf(m_pkcs8),
                                                  static_cast<unsigned>(m_pkcs8.size()), password,
                                                  &epki),
                  0);
        return epki;
    }
    std::string m_pkcs8;
};

TEST_F(KMPrivateKeyItems, RoundTripGivesTheSameKey) {
    PYXKM_EPKIItem* first = encrypt("pass1234");
    PYXKM_EPKIItem* second = encrypt("pass1234");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(str(first->algOID), "1.2.840.113549.1.5.1");
    EXPECT_FALSE(std::string(reinterpret_cast<char*>(first->der), first->derLen) ==
                 std::string(reinterpret_cast<char*>(second->der), second->derLen));
    PYXKM_PrivKeyInfoItem* back = nullptr;
    ASSERT_EQ(PYXKM_GetPrivKeyInfoItemFromEPKIItem(first, "pass1234", &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(back->der), back->derLen) == m_pkcs8);
    EXPECT_EQ(back->keyType, 1u);
    EXPECT_EQ(back->version, 0u);
    EXPECT_EQ(back->keySize, 1024u);
    EXPECT_EQ(str(back->algOID), "1.2.840.113549.1.1.1");
    EXPECT_GT(back->privateKeyLen, 600u);
    PYXKM_FreePrivKeyInfoItem(back);
    PYXKM_FreeEPKIItem(first);
    PYXKM_FreeEPKIItem(second);
}

TEST_F(KMPrivateKeyItems, EncryptionDecryptsOutsideTheToolkit) {
    PYXKM_EPKIItem* epki = encrypt("outside");
    ASSERT_NE(epki, nullptr);
    std::string der(reinterpret_cast<char*>(epki->der), epki->derLen);
    PYXASNEncryptedPrivateKeyInfo parsed;
    PYXASNUtility::setDEREncoding(view(der), parsed);
    unsigned char* data = nullptr;
    std::uint32_t dataLength = 0;
    ASSERT_EQ(parsed.encryptedData.get_value(data, dataLength), 0);
    pyxtest::write_file(m_dir.file("data.bin"),
                        std::string(reinterpret_cast<char*>(data), dataLength));
    // The parameters end in OCTET STRING (8) salt, INTEGER 5.
    std::string alg(reinterpret_cast<char*>(epki->alg), epki->algLen);
    ASSERT_EQ(alg.substr(alg.size() - 13, 2), std::string("\x04\x08", 2));
    ASSERT_EQ(alg.substr(alg.size() - 3), std::string("\x02\x01\x05", 3));
    pyxtest::write_file(m_dir.file("d0"), "outside" + alg.substr(alg.size() - 11, 8));
    run("for i in 1 2 3 4 5; do nettle-hash -a md2 --raw < d$((i-1)) > d$i; done");
    std::string digest = kmtest::hex(read("d5"));
    run("openssl enc -d -des-cbc -provider legacy -provider default -K " + digest.substr(0, 16) +
        " -iv " + digest.substr(16, 16) + " -in data.bin -out plain.der");
    EXPECT_TRUE(read("plain.der") == m_pkcs8);
    PYXKM_FreeEPKIItem(epki);
}

// An openssl PBE-MD5-DES key kept as a file: its padding under a wrong
// password is known to fail, where a fresh salt could let one pass.
TEST_F(KMPrivateKeyItems, OpensslKeyWithRightAndWrongPassword) {
    std::string data = pyxtest::source_dir() + "/test/data/";
    std::string der = pyxtest::read_file(data + "pbe-md5-des.epki");
    ASSERT_FALSE(der.empty());
    PYXKM_EPKIItem epki{};
    epki.der = reinterpret_cast<unsigned char*>(&der[0]);
    epki.derLen = static_cast<unsigned>(der.size());
    struct Case {
        const char* name;
        const char* password;
        int rc;
    };
    const Case cases[] = {
        {"right password", "fuzz-password", 0},
        {"wrong password", "wrong", PYXKM_ERR_CRYPTO},
    };
    for (const Case& c : cases) {
        PYXKM_PrivKeyInfoItem* back = reinterpret_cast<PYXKM_PrivKeyInfoItem*>(1);
        EXPECT_EQ(PYXKM_GetPrivKeyInfoItemFromEPKIItem(&epki, c.password, &back), c.rc) << c.name;
        if (c.rc == 0) {
            ASSERT_NE(back, nullptr) << c.name;
            EXPECT_TRUE(std::string(reinterpret_cast<char*>(back->der), back->derLen) ==
                        pyxtest::read_file(data + "pbe-md5-des.p8"))
                << c.name;
        } else {
            EXPECT_EQ(back, nullptr) << c.name;
        }
        PYXKM_FreePrivKeyInfoItem(back == reinterpret_cast<PYXKM_PrivKeyInfoItem*>(1) ? nullptr
                                                                                       : back);
    }
}

TEST_F(KMPrivateKeyItems, RefusalsLeaveNoItem) {
    PYXKM_EPKIItem* epki = encrypt("right");
    ASSERT_NE(epki, nullptr);
    PYXKM_PrivKeyInfoItem* back = nullptr;
    PYXKM_EPKIItem* out = reinterpret_cast<PYXKM_EPKIItem*>(1);
    EXPECT_EQ(PYXKM_GetEPKIItemFromPrivateKey(bytesOf(m_pkcs8), 0, "pw", &out), 58);
    EXPECT_EQ(PYXKM_GetEPKIItemFromPrivateKey(nullptr, 4, "pw", &out), 58);
    EXPECT_EQ(PYXKM_GetEPKIItemFromPrivateKey(bytesOf(m_pkcs8), 4, nullptr, &out), 58);
    EXPECT_EQ(PYXKM_GetEPKIItemFromPrivateKey(bytesOf(m_pkcs8), 4, "pw", nullptr), 58);
    std::string junk = "junk junk junk";
    out = reinterpret_cast<PYXKM_EPKIItem*>(1);
    EXPECT_EQ(PYXKM_GetEPKIItemFromPrivateKey(bytesOf(junk), static_cast<unsigned>(junk.size()),
                                              "pw", &out),
              2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(PYXKM_GetPrivKeyInfoItemFromEPKIItem(nullptr, "pw", &back), 58);
    EXPECT_EQ(PYXKM_GetPrivKeyInfoItemFromEPKIItem(epki, nullptr, &back), 58);
    EXPECT_EQ(PYXKM_GetPrivKeyInfoItemFromEPKIItem(epki, "pw", nullptr), 58);
    PYXKM_EPKIItem damaged = *epki;
    damaged.derLen = 10;
    back = reinterpret_cast<PYXKM_PrivKeyInfoItem*>(1);
    EXPECT_EQ(PYXKM_GetPrivKeyInfoItemFromEPKIItem(&damaged, "right", &back), 2);
    EXPECT_EQ(back, nullptr);
    PYXKM_FreeEPKIItem(epki);
}

TEST_F(KMPrivateKeyItems, FreedBlocksHoldNoKey) {
    PYXKM_EPKIItem* epki = encrypt("watch");
    ASSERT_NE(epki, nullptr);
    // A piece from the middle of the key: its private exponent and primes.
    std::string secret = m_pkcs8.substr(m_pkcs8.size() / 2, 24);
    {
        tokentest::HeapWatch watch;
        PYXKM_PrivKeyInfoItem* back = nullptr;
        ASSERT_EQ(PYXKM_GetPrivKeyInfoItemFromEPKIItem(epki, "watch", &back), 0);
        PYXKM_FreePrivKeyInfoItem(back);
        int blocks = 0;
        for (const std::string& block : watch.freed()) {
            EXPECT_EQ(block.find(secret), std::string::npos) << kmtest::hex(block);
            ++blocks;
        }
        EXPECT_GT(blocks, 0);
    }
    PYXKM_FreeEPKIItem(epki);
}

}  // namespace

namespace {

TEST_F(KMCertFiles, KeyRecordItems) {
    selfSigned("c", "-subj /CN=rec");
    std::string der = read("c.der");
    PYXASNx509Certificate certificate;
    PYXASNUtility::setDEREncoding(view(der), certificate);
    run("openssl pkcs8 -topk8 -nocrypt -in c.key -outform DER -out c.p8");
    std::string pkcs8 = read("c.p8");
    PYXKM_EPKIItem* epki = nullptr;
    ASSERT_EQ(PYXKM_GetEPKIItemFromPrivateKey(bytesOf(pkcs8), static_cast<unsigned>(pkcs8.size()),
                                              "pw", &epki),
              0);
    std::string epkiDer(reinterpret_cast<char*>(epki->der), epki->derLen);
    PYXKM_FreeEPKIItem(epki);
    struct Case {
        const char* name;
        bool withKey;
        std::int32_t flags;
    };
    const Case cases[] = {
        {"certificate only, trusted", false, 1},
        {"with its private key, default", true, 2},
    };
    for (const Case& c : cases) {
        PYXASNKeyRecord record;
        ASSERT_EQ(record.recordID.set_value(17), 0);
        KMCMS_SetLabel("the label", record.label);
        ASSERT_EQ(record.flags.set_value(c.flags), 0);
        if (c.withKey) {
            ASSERT_EQ(record.entry.select(2), 0);
            KMCMS_CopyAsnObject(certificate, record.entry.certificateWithPrivateKey.inner.certificate);
            PYXASNUtility::setDEREncoding(
                view(epkiDer), record.entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo);
        } else {
            ASSERT_EQ(record.entry.select(1), 0);
            KMCMS_CopyAsnObject(certificate, record.entry.certificate.inner);
        }
        PYXKM_KeyItem* i = KMCMS_GetKeyItemFromKeyRec(record, "unused");
        ASSERT_NE(i, nullptr) << c.name;
        EXPECT_EQ(i->recordID, 17u) << c.name;
        EXPECT_EQ(str(i->label), "the label") << c.name;
        EXPECT_EQ(i->keySize, 1024u) << c.name;
        EXPECT_EQ(i->epkiPresent, c.withKey ? 1u : 0u) << c.name;
        EXPECT_EQ(i->epki != nullptr, c.withKey) << c.name;
        EXPECT_EQ(i->certPresent, 1u) << c.name;
        EXPECT_EQ(i->isTrusted, c.flags == 1 ? 1u : 0u) << c.name;
        EXPECT_EQ(i->isDefault, c.flags == 2 ? 1u : 0u) << c.name;
        ASSERT_NE(i->certList, nullptr) << c.name;
        EXPECT_EQ(i->certList->next, nullptr) << c.name;
        EXPECT_EQ(str(i->certList->item->subject->cn), "rec") << c.name;
        if (c.withKey) {
            EXPECT_TRUE(std::string(reinterpret_cast<char*>(i->epki->der), i->epki->derLen) ==
                        epkiDer)
                << c.name;
        }
        PYXKM_FreeKeyItem(i);
    }
}

TEST_F(KMCertFiles, KeyPairRecordItem) {
    run("openssl req -newkey rsa:2048 -nodes -keyout r.key -subj /CN=pending -outform DER"
        " -out r.der && openssl pkcs8 -topk8 -nocrypt -in r.key -outform DER -out r.p8");
    std::string request = read("r.der");
    std::string pkcs8 = read("r.p8");
    PYXKM_EPKIItem* epki = nullptr;
    ASSERT_EQ(PYXKM_GetEPKIItemFromPrivateKey(bytesOf(pkcs8), static_cast<unsigned>(pkcs8.size()),
                                              "pw", &epki),
              0);
    std::string epkiDer(reinterpret_cast<char*>(epki->der), epki->derLen);
    PYXKM_FreeEPKIItem(epki);
    PYXASNKeyPairRecord record;
    ASSERT_EQ(record.recordID.set_value(3), 0);
    KMCMS_SetLabel("pending key", record.label);
    ASSERT_EQ(record.entry.select(0), 0);
    PYXASNUtility::setDEREncoding(view(request), record.entry.keyPair.inner.certificationRequest);
    PYXASNUtility::setDEREncoding(view(epkiDer), record.entry.keyPair.inner.encryptedPrivateKeyInfo);
    PYXKM_ReqKeyItem* i = KMCMS_GetReqKeyItemFromKeyPairRec(record, "unused");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->recordID, 3u);
    EXPECT_EQ(str(i->label), "pending key");
    EXPECT_EQ(i->keySize, 2048u);
    EXPECT_EQ(i->extraPresent, 0u);
    ASSERT_NE(i->certReq, nullptr);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(i->certReq->der), i->certReq->derLen) ==
                request);
    EXPECT_EQ(str(i->certReq->certReqInfoItem->subject->cn), "pending");
    ASSERT_NE(i->epki, nullptr);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(i->epki->der), i->epki->derLen) == epkiDer);
    PYXKM_FreeReqKeyItem(i);
}

// A key the toolkit cannot size stops the list part-way; nothing is left.
TEST_F(KMCertFiles, ListFailingPartWayIsFreed) {
    selfSigned("root", "-subj /CN=root");
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key"
        " -out ec.pem -days 30 -subj /CN=ec"
        " && openssl crl2pkcs7 -nocrl -certfile root.pem -certfile ec.pem -outform DER -out p.der");
    int rc = 0;
    EXPECT_TRUE(listOf(read("p.der"), &rc).empty());
    EXPECT_EQ(rc, 57);
}

}  // namespace

namespace {

TEST(KMCertTrace, EnginesTraceTheirNames) {
    ASSERT_EQ(PYXKM_Init(), 0);
    kmtest::TraceCapture trace;
    std::string junk = "junk";
    PYXKM_CertItemList* list = nullptr;
    EXPECT_NE(PYXKM_ExtractCertListFromPKCS7Data(bytesOf(junk), 4, &list), 0);
    unsigned char* out = nullptr;
    unsigned int length = 0;
    EXPECT_EQ(PYXKM_Base64EncodeBufToBuf(bytesOf(junk), 4, &out, &length), 0);
    PYXKM_Free(out);
    std::vector<std::string> texts = trace.ours();
    for (const char* name : {"KMCMS_ExtractCertListFromPKCS7Data()", "KMCMS_Base64EncodeBufToBuf()"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), name), texts.end()) << name;
}

}  // namespace
