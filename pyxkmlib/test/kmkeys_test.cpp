// Keys and requests brought as DER, deletion by label, and the key queries,
// on databases filled with openssl certificates and PKCS #8 keys.
#include <gtest/gtest.h>

#include <cstdio>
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

class KMKeys : public kmtest::CertDb {
protected:
    void SetUp() override {
        kmtest::CertDb::SetUp();
        kmtest::makeChain(dir());
        // The leaf's key under the database password and under another one.
        inDir("openssl pkcs8 -topk8 -v1 PBE-MD5-DES -provider legacy -provider default"
              " -in leaf.key -passout pass:pw -outform DER -out leaf.p8"
              " && openssl pkcs8 -topk8 -v1 PBE-MD5-DES -provider legacy -provider default"
              " -in leaf.key -passout pass:other -outform DER -out leaf-other.p8"
              " && openssl pkcs8 -topk8 -v1 PBE-MD5-DES -provider legacy -provider default"
              " -in root.key -passout pass:pw -outform DER -out root.p8"
              " && openssl x509 -req -in leaf.csr -CA int.pem -CAkey int.key -set_serial 21"
              " -days 30 -sha1 -out leaf2.pem");
        m_root = der("root.pem");
        m_int = der("int.pem");
        m_leaf = der("leaf.pem");
        m_leaf2 = der("leaf2.pem");
        m_epki = file("leaf.p8");
        m_otherEpki = file("leaf-other.p8");
        m_rootEpki = file("root.p8");
    }
    int insert(const char* label, const std::string& certificate, const std::string& epki,
               PYXKM_BOOL trusted = 1, PYXKM_BOOL isDefault = 0) {
        return PYXKM_InsertKey(m_db, label, n(certificate), u(certificate), n(epki),
                               epki.empty() ? nullptr : u(epki), trusted, isDefault);
    }
    PYXKM_BOOL privateKey(const char* label) {
        PYXKM_BOOL present = 7;
        EXPECT_EQ(PYXKM_IsPrivateKeyPresent(m_db, label, &present), 0) << label;
        return present;
    }
    std::string m_root, m_int, m_leaf, m_leaf2, m_epki, m_otherEpki, m_rootEpki;
};

TEST_F(KMKeys, InsertingKeys) {
    struct Case {
        const char* name;
        const char* label;
        const std::string* certificate;
        const std::string* epki;
        PYXKM_BOOL isDefault;
        int expected;  // -1: any failure
        std::vector<std::string> labels;  // stored afterwards
    };
    const std::string none;
    const std::string cut = m_leaf.substr(0, 60);
    const Case cases[] = {
        {"an issuer not in the database", "leaf", &m_leaf, &m_epki, 0, -1, {}},
        {"a self-signed root alone", "root", &m_root, &m_rootEpki, 1, 0, {"root"}},
        {"the intermediate without a key", "int", &m_int, &none, 0, 0, {"root", "int"}},
        {"a key under another password", "leaf", &m_leaf, &m_otherEpki, 0, -1, {"root", "int"}},
        {"a malformed certificate", "leaf", &cut, &m_epki, 0, -1, {"root", "int"}},
        {"the leaf with its key", "leaf", &m_leaf, &m_epki, 1, 0, {"root", "int", "leaf"}},
        {"a label in use", "leaf", &m_leaf2, &m_epki, 0, PYXKM_ERR_DATABASE_DUPLICATE_KEY,
         {"root", "int", "leaf"}},
        {"a certificate in use", "again", &m_leaf, &m_epki, 0, PYXKM_ERR_DATABASE_DUPLICATE_KEY,
         {"root", "int", "leaf"}},
        {"no label", nullptr, &m_leaf2, &m_epki, 0, PYXKM_ERR_NULL_PARAMETER,
         {"root", "int", "leaf"}},
        {"no certificate", "leaf2", &none, &m_epki, 0, PYXKM_ERR_NULL_PARAMETER,
         {"root", "int", "leaf"}},
    };
    for (const Case& c : cases) {
        int rc = PYXKM_InsertKey(m_db, c.label, n(*c.certificate),
                                 c.certificate->empty() ? nullptr : u(*c.certificate),
                                 n(*c.epki), c.epki->empty() ? nullptr : u(*c.epki), 1,
                                 c.isDefault);
        if (c.expected < 0)
            EXPECT_NE(rc, 0) << c.name;
        else
            EXPECT_EQ(rc, c.expected) << c.name;
        EXPECT_EQ(labels(), c.labels) << c.name;
    }
    EXPECT_EQ(PYXKM_InsertKey(m_db, "x", n(m_leaf2), u(m_leaf2), 5, nullptr, 1, 0),
              PYXKM_ERR_NULL_PARAMETER)
        << "a length without bytes";
    EXPECT_EQ(privateKey("int"), 0);
    EXPECT_EQ(privateKey("leaf"), 1);
    EXPECT_EQ(defaults(), (std::vector<std::string>{"root", "leaf"}))
        << "the default flag is stored as given";
    // The stored key is the caller's: it opens with the database password.
    PYXKM_KeyItem* item = nullptr;
    ASSERT_EQ(PYXKM_GetKeyItemByLabel(m_db, "leaf", &item), 0);
    EXPECT_EQ(bytes(item->epki->der, item->epki->derLen), m_epki);
    PYXKM_FreeKeyItem(item);
}

TEST_F(KMKeys, DeletingByLabel) {
    ASSERT_EQ(insert("root", m_root, m_rootEpki, 1, 1), 0);
    ASSERT_EQ(insert("int", m_int, ""), 0);
    ASSERT_FALSE(request("pending").empty());
    struct Case {
        const char* name;
        bool request;
        const char* label;
        int expected;
        std::vector<std::string> keys;
        std::vector<std::string> pending;
    };
    const Case cases[] = {
        {"a label nobody carries", false, "nobody", 0, {"root", "int"}, {"pending"}},
        {"a pending label from the key file", false, "pending", 0, {"root", "int"}, {"pending"}},
        {"a signer certificate", false, "int", 0, {"root"}, {"pending"}},
        {"the same label again", false, "int", 0, {"root"}, {"pending"}},
        {"the default key", false, "root", 0, {}, {"pending"}},
        {"a key label from the request file", true, "root", 0, {}, {"pending"}},
        {"the pending request", true, "pending", 0, {}, {}},
        {"the pending request again", true, "pending", 0, {}, {}},
        {"no label", false, nullptr, PYXKM_ERR_NULL_PARAMETER, {}, {}},
        {"no label for a request", true, nullptr, PYXKM_ERR_NULL_PARAMETER, {}, {}},
    };
    for (const Case& c : cases) {
        int rc = c.request ? PYXKM_DeleteRequestKeyPair(m_db, c.label)
                           : PYXKM_DeleteKey(m_db, c.label);
        EXPECT_EQ(rc, c.expected) << c.name;
        EXPECT_EQ(labels(), c.keys) << c.name;
        PYXKM_LabelList* list = nullptr;
        EXPECT_EQ(PYXKM_GetReqKeyDbLabelList(m_db, &list), 0);
        EXPECT_EQ(listed(list), c.pending) << c.name;
    }
    PYXKM_KeyItem* item = reinterpret_cast<PYXKM_KeyItem*>(1);
    EXPECT_EQ(PYXKM_GetDefaultKeyItem(m_db, &item), 0);
    EXPECT_EQ(item, nullptr) << "no default is left";
}

TEST_F(KMKeys, RequestKeys) {
    std::string req = request("made");
    PYXKM_ReqKeyItem* item = nullptr;
    ASSERT_EQ(PYXKM_GetReqKeyItemByLabel(m_db, "made", &item), 0);
    std::string epki = bytes(item->epki->der, item->epki->derLen);
    EXPECT_EQ(bytes(item->certReq->der, item->certReq->derLen), req);
    EXPECT_EQ(item->keySize, 1024u);
    PYXKM_FreeReqKeyItem(item);
    ASSERT_EQ(PYXKM_DeleteRequestKeyPair(m_db, "made"), 0);
    const std::string cut = req.substr(0, 30);
    struct Case {
        const char* name;
        const char* label;
        const std::string* request;
        const std::string* epki;
        int expected;  // -1: any failure
    };
    const std::string none;
    const Case cases[] = {
        {"a request and its key", "again", &req, &epki, 0},
        {"a label already pending", "again", &req, &epki, PYXKM_ERR_DATABASE_DUPLICATE_KEY},
        {"a key already pending", "third", &req, &epki, PYXKM_ERR_DATABASE_DUPLICATE_KEY},
        {"no key", "fourth", &req, &none, PYXKM_ERR_NULL_PARAMETER},
        {"no request", "fourth", &none, &epki, PYXKM_ERR_NULL_PARAMETER},
        {"no label", nullptr, &req, &epki, PYXKM_ERR_NULL_PARAMETER},
        {"a malformed request", "fourth", &cut, &epki, -1},
    };
    for (const Case& c : cases) {
        int rc = PYXKM_InsertReqKey(m_db, c.label, n(*c.request),
                                    c.request->empty() ? nullptr : u(*c.request), n(*c.epki),
                                    c.epki->empty() ? nullptr : u(*c.epki));
        if (c.expected < 0)
            EXPECT_NE(rc, 0) << c.name;
        else
            EXPECT_EQ(rc, c.expected) << c.name;
    }
    PYXKM_LabelList* list = nullptr;
    ASSERT_EQ(PYXKM_GetReqKeyDbLabelList(m_db, &list), 0);
    EXPECT_EQ(listed(list), std::vector<std::string>{"again"});

    // Without a request-key file nothing enables one.
    PYXKM_CloseKeyDb(m_db);
    m_db = nullptr;
    ASSERT_EQ(std::remove(path("keys.rdb").c_str()), 0);
    ASSERT_EQ(PYXKM_OpenKeyDb(path("keys.kdb").c_str(), "pw", &m_db), 0);
    EXPECT_EQ(PYXKM_InsertReqKey(m_db, "x", n(req), u(req), n(epki), u(epki)),
              PYXKM_ERR_DB_TABLE_CORRUPTED);
    EXPECT_FALSE(kmglobal::fileExists(path("keys.rdb").c_str()));
    EXPECT_EQ(PYXKM_DeleteRequestKeyPair(m_db, "x"), PYXKM_ERR_DB_TABLE_CORRUPTED);
    list = reinterpret_cast<PYXKM_LabelList*>(1);
    EXPECT_EQ(PYXKM_GetReqKeyDbLabelList(m_db, &list), 0);
    EXPECT_EQ(list, nullptr);
    // A new request makes the file, and its label is listed at once.
    ASSERT_FALSE(request("first").empty());
    ASSERT_EQ(PYXKM_GetReqKeyDbLabelList(m_db, &list), 0);
    EXPECT_EQ(listed(list), std::vector<std::string>{"first"});
}

// ---- Queries ----

TEST_F(KMKeys, AnEmptyDatabase) {
    PYXKM_LabelList* labelsOut = reinterpret_cast<PYXKM_LabelList*>(1);
    EXPECT_EQ(PYXKM_GetKeyDbLabelList(m_db, &labelsOut), 0);
    EXPECT_EQ(labelsOut, nullptr);
    PYXKM_KeyItem* item = reinterpret_cast<PYXKM_KeyItem*>(1);
    EXPECT_EQ(PYXKM_GetDefaultKeyItem(m_db, &item), 0);
    EXPECT_EQ(item, nullptr);
    std::string key = inDirQuiet("openssl pkey -in root.key -pubout -outform DER");
    PYXKM_KeyItemList* list = reinterpret_cast<PYXKM_KeyItemList*>(1);
    EXPECT_EQ(PYXKM_GetKeyItemsByPublicKey(m_db, n(key), u(key), &list), 0);
    EXPECT_EQ(list, nullptr);
    unsigned int size = 9;
    PYXKM_BOOL flag = 9;
    PYXKM_ReqKeyItem* req = reinterpret_cast<PYXKM_ReqKeyItem*>(1);
    struct Case {
        const char* name;
        int rc;
    };
    const Case cases[] = {
        {"item", PYXKM_GetKeyItemByLabel(m_db, "x", &item)},
        {"request item", PYXKM_GetReqKeyItemByLabel(m_db, "x", &req)},
        {"item list", PYXKM_GetKeyItemListByLabel(m_db, "x", &list)},
        {"key size", PYXKM_GetKeySize(m_db, "x", &size)},
        {"trusted", PYXKM_IsTrusted(m_db, "x", &flag)},
        {"private key", PYXKM_IsPrivateKeyPresent(m_db, "x", &flag)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rc, PYXKM_ERR_KEY_GET_BY_LABEL) << c.name;
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(req, nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(flag, 0);
}

TEST_F(KMKeys, ArgumentOrders) {
    PYXKM_DB_HANDLE unregistered = reinterpret_cast<PYXKM_DB_HANDLE>(&m_root);
    PYXKM_KeyItem* item = nullptr;
    PYXKM_KeyItemList* keys = nullptr;
    unsigned int size = 0;
    std::string key = "\x30\x03\x02\x01\x01";
    struct Case {
        const char* name;
        int rc;
        int expected;
    };
    const Case cases[] = {
        {"a null label and output", PYXKM_GetKeyItemByLabel(m_db, nullptr, nullptr),
         PYXKM_ERR_NULL_PARAMETER},
        {"a null label", PYXKM_GetKeyItemByLabel(m_db, nullptr, &item), PYXKM_ERR_NULL_PARAMETER},
        {"an unregistered handle", PYXKM_GetKeyItemByLabel(unregistered, "x", &item),
         PYXKM_ERR_INVALID_DB_HANDLE},
        {"handle 0 before the rest", PYXKM_GetKeySize(nullptr, nullptr, nullptr),
         PYXKM_ERR_INVALID_DB_HANDLE},
        {"a null output before the handle's entry", PYXKM_GetKeySize(unregistered, "x", nullptr),
         PYXKM_ERR_NULL_PARAMETER},
        {"labels of an unregistered handle", PYXKM_GetKeyDbLabelList(unregistered, nullptr),
         PYXKM_ERR_NULL_PARAMETER},
        {"no public key", PYXKM_GetKeyItemsByPublicKey(m_db, 3, nullptr, nullptr),
         PYXKM_ERR_NULL_PARAMETER},
        {"a size on an unregistered handle", PYXKM_GetKeySize(unregistered, "x", &size),
         PYXKM_ERR_INVALID_DB_HANDLE},
        {"a malformed public key", PYXKM_GetKeyItemsByPublicKey(m_db, n(key), u(key), &keys) != 0,
         1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
}

TEST_F(KMKeys, LabelsDefaultsAndFlags) {
    const char* names[] = {"A", "B", "C"};
    for (const char* label : names) {
        inDir(std::string("openssl req -x509 -newkey rsa:1024 -nodes -keyout ") + label +
              ".key -out " + label + ".pem -days 30 -sha1 -subj /CN=" + label);
        std::string certificate = der(std::string(label) + ".pem");
        ASSERT_EQ(PYXKM_StoreCACert(m_db, u(certificate), n(certificate), label), 0);
    }
    PYXKM_LabelList* list = nullptr;
    ASSERT_EQ(PYXKM_GetKeyDbLabelList(m_db, &list), 0);
    EXPECT_EQ(listed(list), (std::vector<std::string>{"C", "B", "A"}));
    PYXKM_KeyItem* item = reinterpret_cast<PYXKM_KeyItem*>(1);
    EXPECT_EQ(PYXKM_GetDefaultKeyItem(m_db, &item), 0);
    EXPECT_EQ(item, nullptr) << "signer certificates are no default";
    ASSERT_EQ(insert("root", m_root, m_rootEpki, 0, 1), 0);
    ASSERT_EQ(PYXKM_GetDefaultKeyItem(m_db, &item), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->label, "root");
    PYXKM_FreeKeyItem(item);

    struct Case {
        const char* label;
        unsigned size;
        PYXKM_BOOL trusted;
        PYXKM_BOOL key;
    };
    const Case cases[] = {{"A", 1024, 1, 0}, {"root", 1024, 0, 1}};
    for (const Case& c : cases) {
        unsigned size = 0;
        PYXKM_BOOL trusted = 7;
        EXPECT_EQ(PYXKM_GetKeySize(m_db, c.label, &size), 0);
        EXPECT_EQ(size, c.size) << c.label;
        EXPECT_EQ(PYXKM_IsTrusted(m_db, c.label, &trusted), 0);
        EXPECT_EQ(trusted, c.trusted) << c.label;
        EXPECT_EQ(privateKey(c.label), c.key) << c.label;
    }
    ASSERT_EQ(selfSigned("big", 0, 0, "Big"), 0);
    EXPECT_EQ(privateKey("big"), 1);
}

TEST_F(KMKeys, ChainsAndPublicKeys) {
    ASSERT_EQ(PYXKM_StoreCACert(m_db, u(m_root), n(m_root), "root"), 0);
    ASSERT_EQ(PYXKM_StoreCACert(m_db, u(m_int), n(m_int), "int"), 0);
    ASSERT_EQ(insert("leaf", m_leaf, m_epki), 0);
    ASSERT_EQ(insert("leaf2", m_leaf2, ""), 0);
    struct Case {
        const char* name;
        const char* label;
        int expected;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"a self-signed CA", "root", 0, {"root"}},
        {"a key, then anchor to direct issuer", "leaf", 0, {"leaf", "root", "int"}},
        {"an intermediate", "int", 0, {"int", "root"}},
        {"a label nobody carries", "nobody", PYXKM_ERR_KEY_GET_BY_LABEL, {}},
    };
    for (const Case& c : cases) {
        PYXKM_KeyItemList* list = reinterpret_cast<PYXKM_KeyItemList*>(1);
        EXPECT_EQ(PYXKM_GetKeyItemListByLabel(m_db, c.label, &list), c.expected) << c.name;
        if (c.expected != 0) {
            EXPECT_EQ(list, nullptr) << c.name;
        } else {
            EXPECT_EQ(listed(list), c.labels) << c.name;
        }
    }
    std::string key = inDirQuiet("openssl pkey -in leaf.key -pubout -outform DER");
    PYXKM_KeyItemList* list = nullptr;
    ASSERT_EQ(PYXKM_GetKeyItemsByPublicKey(m_db, n(key), u(key), &list), 0);
    EXPECT_EQ(listed(list), (std::vector<std::string>{"leaf", "leaf2"}))
        << "both certificates of the key, in store order";

    // Chains are built from trusted certificates only.
    ASSERT_EQ(PYXKM_SetTrustStatus(m_db, "root", 0), 0);
    list = reinterpret_cast<PYXKM_KeyItemList*>(1);
    int rc = PYXKM_GetKeyItemListByLabel(m_db, "leaf", &list);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, PYXKM_ERR_FIND_ISSUER_CHAIN);
    EXPECT_GE(rc, PYXKM_ERR_VALIDATION) << "a validation code";
    EXPECT_LE(rc, PYXKM_ERR_VALIDATION_CRL) << "a validation code";
    EXPECT_EQ(list, nullptr);
}

}  // namespace
