// Init and free functions of the items: nothing leaks, byte buffers go back
// to the heap as zeros.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "heapwatch.h"
#include "kmitems.h"
#include "pyxkeyadmin.h"

namespace {

char* text(const char* s) {
    return PYXKM_Strdup(s);
}

// A buffer of the library heap holding a marker that must not survive.
unsigned char* secret(const std::string& marker, unsigned int* length) {
    auto* p = static_cast<unsigned char*>(PYXKM_Malloc(static_cast<unsigned>(marker.size())));
    std::memcpy(p, marker.data(), marker.size());
    *length = static_cast<unsigned>(marker.size());
    return p;
}

template <class T>
T* item() {
    return static_cast<T*>(PYXKM_Calloc(1, sizeof(T)));
}

PYXKM_DNItem* dn(const std::string& tag) {
    auto* d = item<PYXKM_DNItem>();
    d->cn = text("cn");
    d->c = text("c");
    d->optional[0] = text("mail");
    d->optional[3] = text("four");
    d->der = secret(tag + "-NAME-DER", &d->derLen);
    return d;
}

PYXKM_EPKIItem* epki(const std::string& tag) {
    auto* e = item<PYXKM_EPKIItem>();
    e->der = secret(tag + "-EPKI-DER", &e->derLen);
    e->alg = secret(tag + "-EPKI-ALG", &e->algLen);
    e->data = secret(tag + "-EPKI-DATA", &e->dataLen);
    e->algOID = text("1.2.840.113549.1.5.1");
    e->algName = text("pbeWithMD2AndDES-CBC");
    return e;
}

PYXKM_CertItem* cert(const std::string& tag) {
    auto* c = item<PYXKM_CertItem>();
    c->der = secret(tag + "-CERT-DER", &c->derLen);
    c->serial = text("0a");
    c->issuer = dn(tag + "-ISSUER");
    c->subject = dn(tag + "-SUBJECT");
    c->sig = secret(tag + "-CERT-SIG", &c->sigLen);
    c->sigAlg = secret(tag + "-CERT-SIGALG", &c->sigAlgLen);
    c->sigAlgOID = text("1.2.840.113549.1.1.4");
    c->sigAlgName = text("md5WithRSAEncryption");
    c->spki = secret(tag + "-CERT-SPKI", &c->spkiLen);
    c->hasExtensions = 1;
    auto* x = item<PYXKM_CertExtensionsItem>();
    x->der = secret(tag + "-EXTS-DER", &x->derLen);
    for (int i = 0; i < 2; ++i) {
        auto* e = item<PYXKM_CertExtItem>();
        e->der = secret(tag + "-EXT-DER" + std::to_string(i), &e->derLen);
        e->value = secret(tag + "-EXT-VALUE" + std::to_string(i), &e->valueLen);
        e->extnOID = text("2.5.29.15");
        e->extnName = text("keyUsage");
        auto* node = item<PYXKM_CertExtItemList>();
        node->item = e;
        node->next = x->extList;
        x->extList = node;
        ++x->count;
    }
    c->extensions = x;
    return c;
}

PYXKM_CertReqItem* request(const std::string& tag) {
    auto* r = item<PYXKM_CertReqItem>();
    r->der = secret(tag + "-REQ-DER", &r->derLen);
    r->sig = secret(tag + "-REQ-SIG", &r->sigLen);
    r->sigAlg = secret(tag + "-REQ-SIGALG", &r->sigAlgLen);
    r->sigAlgOID = text("1.2.840.113549.1.1.4");
    r->sigAlgName = text("md5WithRSAEncryption");
    auto* info = item<PYXKM_CertReqInfoItem>();
    info->der = secret(tag + "-INFO-DER", &info->derLen);
    info->subject = dn(tag + "-INFO-SUBJECT");
    info->spki = secret(tag + "-INFO-SPKI", &info->spkiLen);
    info->attributes = secret(tag + "-INFO-ATTRS", &info->attributesLen);
    r->certReqInfoItem = info;
    return r;
}

PYXKM_KeyItem* key(const std::string& tag) {
    auto* k = item<PYXKM_KeyItem>();
    k->label = text("label");
    k->epkiPresent = 1;
    k->epki = epki(tag);
    k->extraPresent = 1;
    k->extra = secret(tag + "-KEY-EXTRA", &k->extraLen);
    k->certPresent = 1;
    auto* first = item<PYXKM_CertItemList>();
    first->item = cert(tag + "-OWN");
    first->next = item<PYXKM_CertItemList>();
    first->next->item = cert(tag + "-ISSUER");
    k->certList = first;
    return k;
}

PYXKM_ReqKeyItem* reqKey(const std::string& tag) {
    auto* r = item<PYXKM_ReqKeyItem>();
    r->label = text("pending");
    r->certReq = request(tag);
    r->epki = epki(tag);
    r->extra = secret(tag + "-REQKEY-EXTRA", &r->extraLen);
    return r;
}

// No freed block may still hold a marker of the items.
void expectWiped(const tokentest::HeapWatch& watch, const std::string& tag) {
    int blocks = 0;
    for (const std::string& block : watch.freed()) {
        EXPECT_EQ(block.find(tag), std::string::npos) << "a freed block holds " << block;
        ++blocks;
    }
    EXPECT_GT(blocks, 0);
}

TEST(KMItems, FreeFunctionsAcceptNull) {
    PYXKM_FreeLabelList(nullptr);
    PYXKM_FreeDNItem(nullptr);
    PYXKM_FreeCertItem(nullptr);
    PYXKM_FreeKeyItem(nullptr);
    PYXKM_FreeReqKeyItem(nullptr);
    PYXKM_FreeCertItemList(nullptr);
    PYXKM_FreeKeyItemList(nullptr);
    PYXKM_FreeReqKeyItemList(nullptr);
    PYXKM_FreeCertReqInfoItem(nullptr);
    PYXKM_FreeCertReqItem(nullptr);
    PYXKM_FreeEPKIItem(nullptr);
    PYXKM_FreePrivKeyInfoItem(nullptr);
}

TEST(KMItems, InitZeroesWithoutFreeing) {
    PYXKM_KeyItem* k = key("INIT");
    PYXKM_KeyItem before = *k;
    PYXKM_InitKeyItem(&k);
    EXPECT_EQ(k->label, nullptr);
    EXPECT_EQ(k->epki, nullptr);
    EXPECT_EQ(k->certList, nullptr);
    EXPECT_EQ(k->certPresent, 0u);
    // What the fields held is still the caller's to free.
    EXPECT_STREQ(before.label, "label");
    *k = before;
    PYXKM_FreeKeyItem(k);

    PYXKM_InitKeyItem(nullptr);
    PYXKM_KeyItem* none = nullptr;
    PYXKM_InitKeyItem(&none);
    PYXKM_InitDNItem(nullptr);
    PYXKM_InitCertItem(nullptr);
    PYXKM_InitReqKeyItem(nullptr);
    PYXKM_InitEPKIItem(nullptr);

    struct Zeroed {
        const char* name;
        std::function<bool()> check;
    };
    PYXKM_DNItem d;
    std::memset(&d, 0xAB, sizeof d);
    PYXKM_DNItem* pd = &d;
    PYXKM_InitDNItem(&pd);
    PYXKM_CertReqItem r;
    std::memset(&r, 0xAB, sizeof r);
    PYXKM_CertReqItem* pr = &r;
    KMCMS_InitCertReqItem(&pr);
    PYXKM_PrivKeyInfoItem p;
    std::memset(&p, 0xAB, sizeof p);
    PYXKM_PrivKeyInfoItem* pp = &p;
    KMCMS_InitPrivKeyInfoItem(&pp);
    PYXKM_CertExtensionsItem x;
    std::memset(&x, 0xAB, sizeof x);
    PYXKM_CertExtensionsItem* px = &x;
    KMCMS_InitCertExtensionsItem(&px);
    const unsigned char zeros[sizeof(PYXKM_CertExtensionsItem) + sizeof(PYXKM_PrivKeyInfoItem)] = {};
    const Zeroed items[] = {
        {"name", [&] { return std::memcmp(&d, zeros, sizeof d) == 0; }},
        {"request", [&] { return std::memcmp(&r, zeros, sizeof r) == 0; }},
        {"private key info", [&] { return std::memcmp(&p, zeros, sizeof p) == 0; }},
        {"extensions", [&] { return std::memcmp(&x, zeros, sizeof x) == 0; }},
    };
    for (const Zeroed& z : items)
        EXPECT_TRUE(z.check()) << z.name;
}

TEST(KMItems, EPKIKeyBytesGoBackAsZeros) {
    tokentest::HeapWatch watch;
    PYXKM_EPKIItem* e = epki("EPKISECRET");
    unsigned dataLength = e->dataLen;
    PYXKM_FreeEPKIItem(e);
    bool sawZeroBlock = false;
    for (const std::string& block : watch.freed()) {
        EXPECT_EQ(block.find("EPKISECRET"), std::string::npos);
        sawZeroBlock |= block.size() == dataLength && block == std::string(dataLength, '\0');
    }
    EXPECT_TRUE(sawZeroBlock) << "the block of the encrypted key";
}

struct FreeCase {
    const char* name;
    std::function<void()> run;
};

TEST(KMItems, EveryBufferOfEveryItemIsWiped) {
    const FreeCase cases[] = {
        {"name", [] { PYXKM_FreeDNItem(dn("WIPE")); }},
        {"certificate", [] { PYXKM_FreeCertItem(cert("WIPE")); }},
        {"request", [] { PYXKM_FreeCertReqItem(request("WIPE")); }},
        {"request info",
         [] {
             PYXKM_CertReqItem* r = request("WIPE");
             PYXKM_CertReqInfoItem* info = r->certReqInfoItem;
             r->certReqInfoItem = nullptr;
             PYXKM_FreeCertReqItem(r);
             PYXKM_FreeCertReqInfoItem(info);
         }},
        {"private key info",
         [] {
             auto* p = item<PYXKM_PrivKeyInfoItem>();
             p->der = secret("WIPE-PKI-DER", &p->derLen);
             p->alg = secret("WIPE-PKI-ALG", &p->algLen);
             p->privateKey = secret("WIPE-PKI-KEY", &p->privateKeyLen);
             p->extra = secret("WIPE-PKI-EXTRA", &p->extraLen);
             p->algOID = text("1.2.840.113549.1.1.1");
             p->algName = text("rsaEncryption");
             PYXKM_FreePrivKeyInfoItem(p);
         }},
        {"key", [] { PYXKM_FreeKeyItem(key("WIPE")); }},
        {"request key", [] { PYXKM_FreeReqKeyItem(reqKey("WIPE")); }},
        {"certificate list",
         [] {
             auto* list = item<PYXKM_CertItemList>();
             list->item = cert("WIPE");
             list->next = item<PYXKM_CertItemList>();
             PYXKM_FreeCertItemList(list);
         }},
        {"key list",
         [] {
             auto* list = item<PYXKM_KeyItemList>();
             list->item = key("WIPE");
             list->next = item<PYXKM_KeyItemList>();
             list->next->item = key("WIPE2");
             PYXKM_FreeKeyItemList(list);
         }},
        {"request key list",
         [] {
             auto* list = item<PYXKM_ReqKeyItemList>();
             list->item = reqKey("WIPE");
             PYXKM_FreeReqKeyItemList(list);
         }},
    };
    for (const FreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        tokentest::HeapWatch watch;
        c.run();
        expectWiped(watch, "WIPE");
    }
}

// Freed whole: the address sanitizer reports whatever is left.
TEST(KMItems, LabelListWithAHole) {
    tokentest::HeapWatch watch;
    auto* third = item<PYXKM_LabelList>();
    third->label = text("third");
    auto* second = item<PYXKM_LabelList>();
    second->next = third;
    auto* first = item<PYXKM_LabelList>();
    first->label = text("first");
    first->next = second;
    PYXKM_FreeLabelList(first);
    EXPECT_EQ(watch.freed().size(), 5u) << "three nodes and two labels";
}

}  // namespace
