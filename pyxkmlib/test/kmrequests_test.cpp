// Certificate requests, received and stored certificates, and self-signed
// keys, checked against openssl, keytool and certtool.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kmcerttestutil.h"

namespace {

using kmtest::bytes;
using kmtest::contains;
using kmtest::listed;
using kmtest::trimmed;
using kmtest::n;
using kmtest::Subject;
using kmtest::u;

class KMRequests : public kmtest::CertDb {
protected:
    void makeCA() {
        inDir("openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -days 30"
              " -subj /CN=Loop-CA -sha1 -addext basicConstraints=critical,CA:true"
              " -addext keyUsage=keyCertSign,cRLSign");
    }
    std::vector<std::string> pending() {
        PYXKM_LabelList* list = nullptr;
        EXPECT_EQ(PYXKM_GetReqKeyDbLabelList(m_db, &list), 0);
        return listed(list);
    }
};

TEST_F(KMRequests, TheCertificationAuthorityLoopWithOpenssl) {
    makeCA();
    Subject s("Server", "Org", "US");
    unsigned char* data = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(PYXKM_CreateNewCertReq(m_db, "server", 1024, s.get(), path("r.arm").c_str(), &data,
                                     &length),
              0);
    std::string requestDER = bytes(data, length);
    PYXKM_Free(data);
    EXPECT_TRUE(contains(file("r.arm"), "-----BEGIN NEW CERTIFICATE REQUEST-----\n"));

    inDir("openssl req -in r.arm -verify -noout");
    std::string text = inDir("openssl req -in r.arm -noout -text");
    for (const char* part : {"Version: 1 (0x0)", "Signature Algorithm: md5WithRSAEncryption",
                             "Exponent: 65537", "Subject: C = US, O = Org, CN = Server",
                             "Public-Key: (1024 bit)"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    EXPECT_TRUE(contains(text, "Attributes:\n            (none)") ||
                contains(text, "Attributes:\n            a0:00"))
        << text;
    std::string parsed = inDir("openssl asn1parse -in r.arm");
    size_t md5 = parsed.find(":md5WithRSAEncryption");
    ASSERT_NE(md5, std::string::npos) << parsed;
    EXPECT_TRUE(contains(parsed.substr(md5, 80), "NULL")) << parsed;
    EXPECT_EQ(der("r.arm", "req"), requestDER) << "the data output is the file's request";
    EXPECT_TRUE(contains(inDir("keytool -printcertreq -file r.arm"), "Server"));
    EXPECT_TRUE(contains(inDir("certtool --crq-info --infile r.arm"), "CN=Server"));
    EXPECT_EQ(pending(), std::vector<std::string>{"server"});

    inDir("openssl x509 -req -in r.arm -CA ca.pem -CAkey ca.key -sha1 -set_serial 7 -days 10"
          " -out s.pem");
    std::string certificate = der("s.pem");
    EXPECT_NE(PYXKM_ReceiveCert(m_db, u(certificate), n(certificate), 1), 0)
        << "the issuer is not stored yet";
    EXPECT_EQ(pending(), std::vector<std::string>{"server"}) << "still pending";
    EXPECT_TRUE(labels().empty());

    std::string ca = der("ca.pem");
    ASSERT_EQ(PYXKM_StoreCACert(m_db, u(ca), n(ca), "ca"), 0);
    ASSERT_EQ(selfSigned("old default", 1), 0);
    ASSERT_EQ(PYXKM_ReceiveCert(m_db, u(certificate), n(certificate), 1), 0);
    EXPECT_EQ(defaults(), std::vector<std::string>{"server"}) << "the only default";
    EXPECT_TRUE(pending().empty()) << "the pending record goes";
    EXPECT_EQ(PYXKM_ReceiveCert(m_db, u(certificate), n(certificate), 1),
              PYXKM_ERR_REQKEY_FOR_CERT_NULL);

    PYXKM_KeyItem* key = nullptr;
    ASSERT_EQ(PYXKM_GetDefaultKeyItem(m_db, &key), 0);
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key->label, "server");
    EXPECT_EQ(key->isTrusted, 1u);
    EXPECT_EQ(key->epkiPresent, 1u);
    // The key of the request is the key of the stored certificate.
    std::string requestKey = inDirQuiet("openssl req -in r.arm -pubkey -noout | openssl pkey"
                                        " -pubin -outform DER");
    EXPECT_EQ(bytes(key->certList->item->spki, key->certList->item->spkiLen), requestKey);
    PYXKM_FreeKeyItem(key);

    PYXKM_KeyItemList* chain = nullptr;
    ASSERT_EQ(PYXKM_GetKeyItemListByLabel(m_db, "server", &chain), 0);
    std::vector<std::string> order;
    for (PYXKM_KeyItemList* p = chain; p; p = p->next) order.push_back(p->item->label);
    PYXKM_FreeKeyItemList(chain);
    EXPECT_EQ(order, (std::vector<std::string>{"server", "ca"}));

    ASSERT_EQ(PYXKM_ReCreateCertReq(m_db, "server", path("again.arm").c_str(), nullptr, nullptr),
              0);
    inDir("openssl req -in again.arm -verify -noout");
    EXPECT_EQ(inDirQuiet("openssl req -in again.arm -noout -subject"),
              inDirQuiet("openssl req -in r.arm -noout -subject"));

    std::string waiting = request("waiting");
    ASSERT_FALSE(waiting.empty());
    data = nullptr;
    ASSERT_EQ(PYXKM_ReCreateCertReq(m_db, "waiting", nullptr, &data, &length), 0);
    EXPECT_EQ(bytes(data, length), waiting) << "a pending request gives its stored bytes";
    PYXKM_Free(data);
}

TEST_F(KMRequests, ReceivingKeepsTheDefaultWhenNotAsked) {
    makeCA();
    std::string ca = der("ca.pem");
    ASSERT_EQ(PYXKM_StoreCACert(m_db, u(ca), n(ca), "ca"), 0);
    ASSERT_EQ(selfSigned("old default", 1), 0);
    std::string req = request("server");
    put("r.der", req);
    inDir("openssl x509 -req -inform DER -in r.der -CA ca.pem -CAkey ca.key -sha1 -set_serial 9"
          " -days 10 -out s.pem");
    std::string certificate = der("s.pem");
    ASSERT_EQ(PYXKM_ReceiveCert(m_db, u(certificate), n(certificate), 0), 0);
    EXPECT_EQ(defaults(), std::vector<std::string>{"old default"});
    bool found = false;
    for (const kmtest::Stored& s : kmtest::storedRecords(m_db))
        if (s.label == "server") {
            found = true;
            EXPECT_TRUE(s.trusted && s.hasKey && !s.isDefault);
        }
    EXPECT_TRUE(found);
}

TEST_F(KMRequests, RequestArgumentsAndLabels) {
    ASSERT_EQ(selfSigned("taken"), 0);
    ASSERT_FALSE(request("pending").empty());
    Subject good("CN", "O", "US");
    Subject noCN(nullptr, "O", "US");
    Subject noC("CN", "O", nullptr);
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    unsigned int length = 5;
    struct Case {
        const char* name;
        const char* label;
        unsigned keySize;
        const PYXKM_DNItem* subject;
        bool file;
        bool withData;
        bool withLength;
        int expected;
    };
    const Case cases[] = {
        {"no label", nullptr, 1024, good.get(), true, true, true, PYXKM_ERR_NULL_PARAMETER},
        {"key size 0", "new", 0, good.get(), true, true, true, PYXKM_ERR_NULL_PARAMETER},
        {"no subject", "new", 1024, nullptr, true, true, true, PYXKM_ERR_NULL_PARAMETER},
        {"neither file nor data", "new", 1024, good.get(), false, false, false,
         PYXKM_ERR_NULL_PARAMETER},
        {"data without length", "new", 1024, good.get(), false, true, false,
         PYXKM_ERR_NULL_PARAMETER},
        {"a label of the key file", "taken", 1024, good.get(), true, true, true,
         PYXKM_ERR_DATABASE_DUPLICATE_KEY},
        {"a label of a pending request", "pending", 1024, good.get(), true, true, true,
         PYXKM_ERR_DATABASE_DUPLICATE_KEY},
        {"no common name", "new", 1024, noCN.get(), true, true, true, PYXKM_ERR_DN_CN_NULL},
        {"no country", "new", 1024, noC.get(), true, true, true, PYXKM_ERR_DN_C_NULL},
    };
    for (const Case& c : cases) {
        kmtest::TraceCapture trace;
        data = reinterpret_cast<unsigned char*>(1);
        length = 5;
        std::string out = path("c.arm");
        int rc = PYXKM_CreateNewCertReq(m_db, c.label, c.keySize, c.subject,
                                        c.file ? out.c_str() : nullptr,
                                        c.withData ? &data : nullptr,
                                        c.withLength ? &length : nullptr);
        EXPECT_EQ(rc, c.expected) << c.name;
        EXPECT_FALSE(kmglobal::fileExists(out.c_str())) << c.name;
        std::vector<std::string> texts = trace.ours();
        bool generated = false;
        for (const std::string& t : texts) generated |= t == "KMCMS_RSA_GenerateKeyPair()";
        bool nameFailure = c.expected == PYXKM_ERR_DN_CN_NULL || c.expected == PYXKM_ERR_DN_C_NULL;
        EXPECT_EQ(generated, nameFailure) << c.name << ": the name comes after the key";
    }
    EXPECT_EQ(pending(), std::vector<std::string>{"pending"}) << "nothing stored";
    EXPECT_EQ(labels(), std::vector<std::string>{"taken"});
}

TEST_F(KMRequests, RequestOutputs) {
    ::mkdir(path("ro").c_str(), 0500);
    struct Case {
        const char* name;
        std::string file;  // empty: none
        bool withData;
        int expected;
        bool stored;
    };
    const Case cases[] = {
        {"only the file", path("only.arm"), false, 0, true},
        {"only the data", "", true, 0, true},
        {"a file in a missing folder", path("missing/r.arm"), true, PYXKM_ERR_FILE_OPEN_TO_WRITE,
         false},
        {"a file in a folder without write access", path("ro/r.arm"), true,
         PYXKM_ERR_FILE_OPEN_TO_WRITE, false},
    };
    int made = 0;
    for (const Case& c : cases) {
        std::string label = std::string("r") + std::to_string(made++);
        Subject s("CN", "O", "US");
        unsigned char* data = nullptr;
        unsigned int length = 0;
        int rc = PYXKM_CreateNewCertReq(m_db, label.c_str(), 1024, s.get(),
                                        c.file.empty() ? nullptr : c.file.c_str(),
                                        c.withData ? &data : nullptr, c.withData ? &length : nullptr);
        if (geteuid() == 0 && c.file.find("/ro/") != std::string::npos) {
            PYXKM_Free(data);
            continue;  // root writes anywhere
        }
        EXPECT_EQ(rc, c.expected) << c.name;
        EXPECT_EQ(data != nullptr, c.withData && c.expected == 0) << c.name;
        PYXKM_Free(data);
        std::vector<std::string> p = pending();
        bool stored = !p.empty() && p.front() == label;
        EXPECT_EQ(stored, c.stored) << c.name;
        if (!c.file.empty() && c.expected == 0) {
            EXPECT_TRUE(contains(file("only.arm"), "NEW CERTIFICATE REQUEST")) << c.name;
        }
    }
    // Re-created requests follow the same rule.
    EXPECT_EQ(PYXKM_ReCreateCertReq(m_db, "r0", path("missing/x.arm").c_str(), nullptr, nullptr),
              PYXKM_ERR_FILE_OPEN_TO_WRITE);
    EXPECT_EQ(PYXKM_ReCreateCertReq(m_db, "nobody", path("x.arm").c_str(), nullptr, nullptr),
              PYXKM_ERR_KEY_GET_BY_LABEL);
    EXPECT_FALSE(kmglobal::fileExists(path("x.arm").c_str()));
}

TEST_F(KMRequests, ReCreatingPrefersTheKeyAndNeedsItsPrivateKey) {
    makeCA();
    std::string ca = der("ca.pem");
    ASSERT_EQ(PYXKM_StoreCACert(m_db, u(ca), n(ca), "ca"), 0);
    unsigned char* data = nullptr;
    unsigned int length = 0;
    EXPECT_EQ(PYXKM_ReCreateCertReq(m_db, "ca", nullptr, &data, &length),
              PYXKM_ERR_KEYDB_PRIVATE_KEY_NULL);
    EXPECT_EQ(data, nullptr);
    // "both" names a key and, in the request-key file, a pending request.
    ASSERT_EQ(selfSigned("both", 0, 0, "KeyOfBoth"), 0);
    std::string req = request("other", "Pending");
    std::string epki;
    {
        PYXKM_ReqKeyItem* item = nullptr;
        ASSERT_EQ(PYXKM_GetReqKeyItemByLabel(m_db, "other", &item), 0);
        epki = bytes(item->epki->der, item->epki->derLen);
        PYXKM_FreeReqKeyItem(item);
    }
    ASSERT_EQ(PYXKM_DeleteRequestKeyPair(m_db, "other"), 0);
    ASSERT_EQ(PYXKM_InsertReqKey(m_db, "both", n(req), u(req), n(epki), u(epki)), 0);
    ASSERT_EQ(PYXKM_ReCreateCertReq(m_db, "both", nullptr, &data, &length), 0);
    put("both.der", bytes(data, length));
    PYXKM_Free(data);
    EXPECT_TRUE(contains(inDir("openssl req -inform DER -in both.der -noout -subject"),
                         "CN = KeyOfBoth"));
}

TEST_F(KMRequests, StoringSignerCertificates) {
    kmtest::makeChain(dir());
    ASSERT_FALSE(request("pending").empty());
    const std::string root = der("root.pem");
    const std::string intermediate = der("int.pem");
    const std::string cut = root.substr(0, root.size() / 2);
    struct Case {
        const char* name;
        const std::string* certificate;
        const char* label;
        int expected;  // -1: any failure
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"an intermediate before its issuer", &intermediate, "int", -1, {}},
        {"a malformed certificate", &cut, "root", -1, {}},
        {"no label", &root, nullptr, PYXKM_ERR_NULL_PARAMETER, {}},
        {"the root under a pending request's label", &root, "pending", 0, {"pending"}},
        {"the intermediate after its issuer", &intermediate, "int", 0, {"pending", "int"}},
        {"the same certificate under another label", &root, "root", PYXKM_ERR_DATABASE_DUPLICATE_KEY,
         {"pending", "int"}},
        {"a label in use", &intermediate, "pending", PYXKM_ERR_DATABASE_DUPLICATE_KEY,
         {"pending", "int"}},
    };
    for (const Case& c : cases) {
        int rc = PYXKM_StoreCACert(m_db, u(*c.certificate), n(*c.certificate), c.label);
        if (c.expected < 0) {
            EXPECT_NE(rc, 0) << c.name;
        } else {
            EXPECT_EQ(rc, c.expected) << c.name;
        }
        EXPECT_EQ(labels(), c.labels) << c.name;
    }
    for (const kmtest::Stored& s : kmtest::storedRecords(m_db))
        EXPECT_TRUE(s.trusted && !s.isDefault && !s.hasKey) << s.label;
    // Receiving under a label the key file took meanwhile: 21, still pending.
    PYXKM_ReqKeyItem* item = nullptr;
    ASSERT_EQ(PYXKM_GetReqKeyItemByLabel(m_db, "pending", &item), 0);
    put("pending.der", bytes(item->certReq->der, item->certReq->derLen));
    PYXKM_FreeReqKeyItem(item);
    inDir("openssl x509 -req -inform DER -in pending.der -CA root.pem -CAkey root.key -sha1"
          " -set_serial 77 -days 5 -out p.pem");
    std::string certificate = der("p.pem");
    EXPECT_EQ(PYXKM_ReceiveCert(m_db, u(certificate), n(certificate), 0),
              PYXKM_ERR_DATABASE_DUPLICATE_KEY);
    EXPECT_EQ(pending(), std::vector<std::string>{"pending"});
    std::string other = der("leaf.pem");
    EXPECT_EQ(PYXKM_ReceiveCert(m_db, u(other), n(other), 0), PYXKM_ERR_REQKEY_FOR_CERT_NULL)
        << "no request is pending for that key";
}

// ---- Self-signed keys ----

class KMSelfSigned : public kmtest::CertDb {};

TEST_F(KMSelfSigned, VersionsWithOpensslKeytoolAndCerttool) {
    const int versions[] = {0, 1, 2};
    for (int v : versions) {
        std::string label = "v" + std::to_string(v);
        long before = static_cast<long>(std::time(nullptr));
        ASSERT_EQ(selfSigned(label.c_str(), 0, v, label.c_str(), 30, path("s.pem").c_str(), 1), 0)
            << label;
        long after = static_cast<long>(std::time(nullptr));
        std::string text = inDir("openssl x509 -in s.pem -noout -text");
        std::string version =
            "Version: " + std::to_string(v + 1) + " (0x" + std::to_string(v) + ")";
        EXPECT_TRUE(contains(text, version)) << version << "\n" << text;
        EXPECT_FALSE(contains(text, "X509v3 extensions")) << label;
        EXPECT_TRUE(contains(text, "Signature Algorithm: md5WithRSAEncryption")) << label;
        EXPECT_TRUE(succeeds("openssl verify -CAfile s.pem s.pem")) << label;
        std::string serial = inDirQuiet("openssl x509 -in s.pem -noout -serial");
        long value = std::strtol(serial.substr(serial.find('=') + 1).c_str(), nullptr, 16);
        EXPECT_GE(value, before - 2) << serial;
        EXPECT_LE(value, after + 2) << serial;

        PYXKM_KeyItem* key = nullptr;
        ASSERT_EQ(PYXKM_GetKeyItemByLabel(m_db, label.c_str(), &key), 0);
        const PYXKM_CertItem* c = key->certList->item;
        // The serial and the validity read the clock one after the other.
        EXPECT_GE(static_cast<long>(c->notBefore), value - 86400) << label;
        EXPECT_LE(static_cast<long>(c->notBefore), value - 86400 + 1) << label;
        EXPECT_EQ(static_cast<long>(c->notAfter) - c->notBefore, 31 * 86400L) << label;
        EXPECT_EQ(c->hasExtensions, 0u);
        EXPECT_EQ(key->isTrusted, 1u);
        EXPECT_EQ(key->keySize, 1024u);
        PYXKM_FreeKeyItem(key);
    }
    EXPECT_TRUE(contains(inDir("keytool -printcert -file s.pem"), "CN=v2"));
    EXPECT_TRUE(contains(inDir("certtool --certificate-info --infile s.pem"), "CN=v2"));
}

TEST_F(KMSelfSigned, DERFileAndArguments) {
    ASSERT_EQ(selfSigned("der", 0, 2, "Der", 30, path("s.der").c_str(), 0), 0);
    EXPECT_TRUE(succeeds("openssl x509 -inform DER -in s.der -noout"));
    ASSERT_FALSE(request("pending").empty());
    Subject good("CN", "O", "US");
    Subject noCN(nullptr, "O", "US");
    Subject noC("CN", "O", nullptr);
    struct Case {
        const char* name;
        const char* label;
        int version;
        unsigned keySize;
        const PYXKM_DNItem* subject;
        unsigned days;
        std::string file;
        int expected;
        bool generates;  // a key pair is made before the failure
    };
    const Case cases[] = {
        {"7300 days", "long", 0, 1024, good.get(), 7300, "", 0, true},
        {"7301 days", "longer", 0, 1024, good.get(), 7301, "", PYXKM_ERR_EXPIRE_DAYS_TOO_LARGE,
         false},
        {"0 days", "zero", 0, 1024, good.get(), 0, "", PYXKM_ERR_NULL_PARAMETER, false},
        {"key size 0", "size", 0, 0, good.get(), 30, "", PYXKM_ERR_NULL_PARAMETER, false},
        {"no label", nullptr, 0, 1024, good.get(), 30, "", PYXKM_ERR_NULL_PARAMETER, false},
        {"version selector 3", "v3", 3, 1024, good.get(), 30, path("v3.pem"),
         PYXKM_ERR_VALIDATION_KEY_WRONG_VERSION, true},
        {"no common name", "nocn", 0, 1024, noCN.get(), 30, "", PYXKM_ERR_DN_CN_NULL, false},
        {"no country", "noc", 0, 1024, noC.get(), 30, "", PYXKM_ERR_DN_C_NULL, false},
        {"a label of the key file", "der", 0, 1024, good.get(), 30, "",
         PYXKM_ERR_DATABASE_DUPLICATE_KEY, false},
        {"a label of a pending request", "pending", 0, 1024, good.get(), 30, "",
         PYXKM_ERR_DATABASE_DUPLICATE_KEY, false},
        {"a file in a missing folder", "nofile", 0, 1024, good.get(), 30,
         path("missing/s.pem"), PYXKM_ERR_FILE_OPEN_TO_WRITE, true},
    };
    for (const Case& c : cases) {
        kmtest::TraceCapture trace;
        std::vector<std::string> before = labels();
        int rc = PYXKM_CreateSelfSignedCert(m_db, c.label, 0, c.version, c.keySize, c.subject,
                                            c.days, c.file.empty() ? nullptr : c.file.c_str(), 1);
        EXPECT_EQ(rc, c.expected) << c.name;
        bool generated = false;
        for (const std::string& t : trace.ours()) generated |= t == "KMCMS_RSA_GenerateKeyPair()";
        EXPECT_EQ(generated, c.generates) << c.name;
        if (rc != 0) {
            EXPECT_EQ(labels(), before) << c.name << ": nothing stored";
            if (!c.file.empty()) {
                EXPECT_FALSE(kmglobal::fileExists(c.file.c_str())) << c.name;
            }
        }
    }
}

TEST_F(KMSelfSigned, TheDefaultMovesOnlyWhenAsked) {
    struct Step {
        const char* label;
        PYXKM_BOOL setAsDefault;
        std::vector<std::string> defaults;
    };
    const Step steps[] = {
        {"first", 1, {"first"}},
        {"second", 0, {"first"}},
        {"third", 1, {"third"}},
    };
    for (const Step& s : steps) {
        // One name each: two certificates of one name in one second share a serial.
        ASSERT_EQ(selfSigned(s.label, s.setAsDefault, 0, s.label), 0) << s.label;
        EXPECT_EQ(defaults(), s.defaults) << s.label;
    }
}

// A file that cannot be written whole gives 83, removes what was written and
// stores nothing.
TEST_F(KMSelfSigned, AShortWriteStoresNothing) {
    ASSERT_FALSE(request("before").empty());
    struct Case {
        const char* name;
        bool request;
        PYXKM_BOOL base64;
    };
    const Case cases[] = {
        {"a request's armour file", true, 1},
        {"a certificate's armour file", false, 1},
        {"a certificate's DER file", false, 0},
    };
    for (const Case& c : cases) {
        std::string out = path("short.out");
        int rc;
        {
            kmtest::FileSizeLimit limit(200);
            if (c.request) {
                Subject s("Short", "O", "US");
                rc = PYXKM_CreateNewCertReq(m_db, "short", 1024, s.get(), out.c_str(), nullptr,
                                            nullptr);
            } else {
                rc = selfSigned("short", 0, 0, "Short", 30, out.c_str(), c.base64);
            }
        }
        EXPECT_EQ(rc, PYXKM_ERR_FILE_WRITE) << c.name;
        EXPECT_FALSE(kmglobal::fileExists(out.c_str())) << c.name;
        EXPECT_TRUE(labels().empty()) << c.name;
        PYXKM_LabelList* list = nullptr;
        ASSERT_EQ(PYXKM_GetReqKeyDbLabelList(m_db, &list), 0);
        std::vector<std::string> pending = listed(list);
        EXPECT_EQ(pending, std::vector<std::string>{"before"}) << c.name;
    }
}

// A certificate file this call made goes when the store then refuses the
// key; one that was there before stays, overwritten.
TEST_F(KMSelfSigned, AFileMadeForAKeyTheStoreRefusesIsRemoved) {
    // A key file larger than any certificate file.
    struct stat st;
    for (int i = 0; stat(path("keys.kdb").c_str(), &st) == 0 && st.st_size < 4096; ++i) {
        std::string label = "pad" + std::to_string(i);
        ASSERT_EQ(selfSigned(label.c_str(), 0, 0, label.c_str()), 0);
    }
    const std::vector<std::string> padding = labels();
    struct Case {
        const char* name;
        bool existed;
    };
    const Case cases[] = {{"a new file", false}, {"a file that was there", true}};
    for (const Case& c : cases) {
        std::string out = path("refused.pem");
        std::remove(out.c_str());
        if (c.existed)
            put("refused.pem", "old");
        ASSERT_EQ(stat(path("keys.kdb").c_str(), &st), 0);
        int rc;
        {
            // The certificate file fits; the key file cannot grow.
            kmtest::FileSizeLimit limit(static_cast<rlim_t>(st.st_size));
            rc = selfSigned("refused", 0, 0, "Refused", 30, out.c_str(), 1);
        }
        EXPECT_NE(rc, 0) << c.name;
        EXPECT_NE(rc, PYXKM_ERR_FILE_WRITE) << c.name;
        EXPECT_EQ(kmglobal::fileExists(out.c_str()), c.existed) << c.name;
        if (c.existed) {
            EXPECT_TRUE(contains(file("refused.pem"), "BEGIN CERTIFICATE")) << c.name;
        }
        EXPECT_EQ(labels(), padding) << c.name;
    }
    ASSERT_EQ(selfSigned("afterwards", 0, 0, "Afterwards"), 0) << "the database still works";
}

}  // namespace
