// Key objects of the kit and their key-info forms.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kittestutil.h"
#include "testsupport.h"

using namespace kittest;

namespace {

std::string item_bytes(const void* info) {
    const KitItem* item = static_cast<const KitItem*>(info);
    return std::string(reinterpret_cast<const char*>(item->data), item->len);
}

struct Pair {
    std::string publicDer;
    std::string privateDer;
    std::string writtenPublicDer;  // as the kit writes them
    std::string writtenPrivateDer;
    std::string primary;  // RSA modulus or DSA public value
    std::string prime;    // DSA p
};

std::string bn_param(EVP_PKEY* pkey, const char* name) {
    BIGNUM* bn = nullptr;
    EXPECT_EQ(1, EVP_PKEY_get_bn_param(pkey, name, &bn));
    std::string out(BN_num_bytes(bn), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(&out[0]));
    BN_free(bn);
    return out;
}

// OpenSSL's DSA encoding under 1.3.14.3.2.12, the identifier the kit writes:
// the identifier is two bytes shorter, and so are the two lengths around it
// (both in the two-byte long form for these keys).
std::string with_old_dsa_identifier(std::string der, size_t algorithmAt) {
    const std::string standard = from_hex("06072a8648ce380401");
    const std::string old = from_hex("06052b0e03020c");
    size_t at = der.find(standard);
    EXPECT_EQ(algorithmAt + 4, at);
    der.replace(at, standard.size(), old);
    for (size_t lengthAt : {size_t(2), algorithmAt + 2}) {
        EXPECT_EQ('\x82', der[lengthAt - 1]);
        unsigned n = (static_cast<unsigned char>(der[lengthAt]) << 8 |
                      static_cast<unsigned char>(der[lengthAt + 1])) -
                     2;
        der[lengthAt] = static_cast<char>(n >> 8);
        der[lengthAt + 1] = static_cast<char>(n);
    }
    return der;
}

Pair der_pair(EVP_PKEY* pkey, bool rsa) {
    Pair p;
    unsigned char* der = nullptr;
    int n = i2d_PUBKEY(pkey, &der);
    p.publicDer.assign(reinterpret_cast<char*>(der), n);
    OPENSSL_free(der);
    der = nullptr;
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(pkey);
    n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    p.privateDer.assign(reinterpret_cast<char*>(der), n);
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    p.primary = bn_param(pkey, rsa ? OSSL_PKEY_PARAM_RSA_N : OSSL_PKEY_PARAM_PUB_KEY);
    p.writtenPublicDer = p.publicDer;
    p.writtenPrivateDer = p.privateDer;
    if (!rsa) {
        p.prime = bn_param(pkey, OSSL_PKEY_PARAM_FFC_P);
        p.writtenPublicDer = with_old_dsa_identifier(p.publicDer, 4);
        p.writtenPrivateDer = with_old_dsa_identifier(p.privateDer, 7);
    }
    EVP_PKEY_free(pkey);
    return p;
}

const Pair& rsa_pair() {
    static const Pair p = der_pair(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}), true);
    return p;
}

// A new DSA key on the parameters of params, which it takes.
EVP_PKEY* dsa_key_on(EVP_PKEY* params) {
    EVP_PKEY_CTX* kc = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(kc);
    EVP_PKEY_keygen(kc, &key);
    EVP_PKEY_CTX_free(kc);
    EVP_PKEY_free(params);
    return key;
}

const Pair& dsa_pair() {
    static const Pair p = [] {
        EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        EVP_PKEY* params = nullptr;
        EVP_PKEY_paramgen_init(pc);
        EVP_PKEY_CTX_set_dsa_paramgen_bits(pc, 1024);
        EVP_PKEY_paramgen(pc, &params);
        EVP_PKEY_CTX_free(pc);
        return der_pair(dsa_key_on(params), false);
    }();
    return p;
}

int set(Key& k, const KitKeyInfoType& type, const std::string& data) {
    KitItem item{const_cast<unsigned char*>(bytes(data)), len(data)};
    bool isItem =
        &type != &KIT_KI_DES8 && &type != &KIT_KI_DES8_STRONG && &type != &KIT_KI_DES24_STRONG;
    return kit_SetKeyInfo(k.get(), &type, isItem ? static_cast<const void*>(&item) : bytes(data));
}

}  // namespace

TEST(KitKey, ByteStringKeysAreCopiedAndSetOnce) {
    Key k;
    ASSERT_EQ(KIT_OK, k.status());
    void* info = nullptr;
    EXPECT_EQ(KIT_ERR_NO_KEY, kit_GetKeyInfo(&info, k.get(), &KIT_KI_BYTES));
    std::string secret = "sixteen byte key";
    ASSERT_EQ(KIT_OK, set(k, KIT_KI_BYTES, secret));
    secret[0] = 'X';  // the kit holds its own copy
    ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, k.get(), &KIT_KI_BYTES));
    EXPECT_EQ("sixteen byte key", item_bytes(info));
    EXPECT_EQ(KIT_ERR_KEY_SET, set(k, KIT_KI_BYTES, secret));
    EXPECT_EQ(KIT_ERR_KEY_INFO, kit_GetKeyInfo(&info, k.get(), &KIT_KI_RSA_PUBLIC_DER));
    EXPECT_EQ(KIT_ERR_KEY_INFO, kit_GetKeyInfo(&info, k.get(), &KIT_KI_DES8));

    Key empty;
    EXPECT_EQ(KIT_ERR_KEY_INFO, set(empty, KIT_KI_BYTES, ""));
    EXPECT_EQ(KIT_ERR_ARGUMENT, kit_SetKeyInfo(empty.get(), &KIT_KI_BYTES, nullptr));
}

TEST(KitKey, DESKeysGetOddParityAndStrongFormsRefuseWeakKeys) {
    Key k;
    ASSERT_EQ(KIT_OK, set(k, KIT_KI_DES8, from_hex("0001020304050607")));
    void* info = nullptr;
    ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, k.get(), &KIT_KI_DES8));
    EXPECT_EQ("0101020204040707", to_hex(std::string(static_cast<char*>(info), 8)));

    // Every weak and semi-weak key, given with and without its parity bits.
    const char* weak[] = {
        "0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
        "011f011f010e010e", "1f011f010e010e01", "01e001e001f101f1", "e001e001f101f101",
        "01fe01fe01fe01fe", "fe01fe01fe01fe01", "1fe01fe00ef10ef1", "e01fe01ff10ef10e",
        "1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e", "e0fee0fef1fef1fe", "fee0fee0fef1fef1",
        "0000000000000000", "1e1e1e1e0f0f0f0f",
    };
    for (const char* w : weak) {
        Key s;
        EXPECT_EQ(KIT_ERR_WEAK_KEY, set(s, KIT_KI_DES8_STRONG, from_hex(w))) << w;
        Key t;
        std::string triple =
            from_hex("0123456789abcdef") + from_hex(w) + from_hex("fedcba9876543210");
        EXPECT_EQ(KIT_ERR_WEAK_KEY, set(t, KIT_KI_DES24_STRONG, triple)) << w;
        Key plain;
        EXPECT_EQ(KIT_OK, set(plain, KIT_KI_DES8, from_hex(w))) << w;
    }
    Key strong;
    ASSERT_EQ(KIT_OK, set(strong, KIT_KI_DES24_STRONG,
                          from_hex("0123456789abcdeffedcba98765432100123456789abcdef")));
    ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, strong.get(), &KIT_KI_DES24_STRONG));

    // A byte string without odd parity read back as a DES key.
    Key raw;
    ASSERT_EQ(KIT_OK, set(raw, KIT_KI_BYTES, from_hex("0001020304050607")));
    EXPECT_EQ(KIT_ERR_KEY_PARITY, kit_GetKeyInfo(&info, raw.get(), &KIT_KI_DES8));
}

TEST(KitKey, RSAAndDSAKeysFromDERReadBackInEveryForm) {
    struct Case {
        const char* name;
        const Pair& pair;
        const KitKeyInfoType* publicType;
        const KitKeyInfoType* privateType;
        const KitKeyInfoType* publicComponents;
        const KitKeyInfoType* privateComponents;
    } cases[] = {
        {"RSA", rsa_pair(), &KIT_KI_RSA_PUBLIC_DER, &KIT_KI_RSA_PRIVATE_DER,
         &KIT_KI_RSA_PUBLIC_COMPONENTS, &KIT_KI_RSA_PRIVATE_COMPONENTS},
        {"DSA", dsa_pair(), &KIT_KI_DSA_PUBLIC_DER, &KIT_KI_DSA_PRIVATE_DER,
         &KIT_KI_DSA_PUBLIC_COMPONENTS, &KIT_KI_DSA_PRIVATE_COMPONENTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool rsa = c.publicType == &KIT_KI_RSA_PUBLIC_DER;
        Key pub;
        ASSERT_EQ(KIT_OK, set(pub, *c.publicType, c.pair.publicDer));
        void* info = nullptr;
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, pub.get(), c.publicType));
        EXPECT_EQ(c.pair.writtenPublicDer, item_bytes(info));
        Key reread;  // what the kit writes, it reads
        EXPECT_EQ(KIT_OK, set(reread, *c.publicType, item_bytes(info)));
        void* again = nullptr;
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&again, pub.get(), c.publicType));
        EXPECT_EQ(info, again);  // one storage for the key's life
        EXPECT_EQ(KIT_ERR_KEY_INFO, kit_GetKeyInfo(&info, pub.get(), c.privateType));
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, pub.get(), c.publicComponents));
        if (rsa) {
            const auto* comp = static_cast<const KitRSAPublicComponents*>(info);
            EXPECT_EQ(c.pair.primary, item_bytes(&comp->modulus));
            EXPECT_EQ("010001", to_hex(item_bytes(&comp->exponent)));
        } else {
            const auto* comp = static_cast<const KitDSAComponents*>(info);
            EXPECT_EQ(c.pair.primary, item_bytes(&comp->value));
            EXPECT_EQ(c.pair.prime, item_bytes(&comp->prime));
        }

        Key priv;
        ASSERT_EQ(KIT_OK, set(priv, *c.privateType, c.pair.privateDer));
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, priv.get(), c.privateType));
        EXPECT_EQ(c.pair.writtenPrivateDer, item_bytes(info));
        Key rereadPrivate;
        EXPECT_EQ(KIT_OK, set(rereadPrivate, *c.privateType, item_bytes(info)));
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, priv.get(), c.publicType));
        EXPECT_EQ(c.pair.writtenPublicDer, item_bytes(info));
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, priv.get(), c.privateComponents));
        if (rsa) {
            EXPECT_EQ(c.pair.primary,
                      item_bytes(&static_cast<const KitRSAPrivateComponents*>(info)->modulus));
        } else {
            EXPECT_EQ(c.pair.prime, item_bytes(&static_cast<const KitDSAComponents*>(info)->prime));
        }
    }
}

// Every number of the component forms, against the key's own numbers.
TEST(KitKey, ComponentFormsHoldEveryNumberOfTheKey) {
    const Pair& rsa = rsa_pair();
    const Pair& dsa = dsa_pair();
    auto evp = [](const std::string& der) {
        const unsigned char* p = bytes(der);
        return d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    };
    EVP_PKEY* rsaKey = evp(rsa.privateDer);
    EVP_PKEY* dsaKey = evp(dsa.privateDer);
    ASSERT_TRUE(rsaKey && dsaKey);
    struct Number {
        const char* name;
        const Pair& pair;
        bool privateKey;
        const KitKeyInfoType* type;
        EVP_PKEY* peer;
        const char* param;
        std::function<const KitItem*(void*)> item;
    };
    using RPub = KitRSAPublicComponents;
    using RPriv = KitRSAPrivateComponents;
    using D = KitDSAComponents;
    const Number numbers[] = {
        {"RSA public modulus", rsa, false, &KIT_KI_RSA_PUBLIC_COMPONENTS, rsaKey,
         OSSL_PKEY_PARAM_RSA_N, [](void* i) { return &static_cast<RPub*>(i)->modulus; }},
        {"RSA public exponent", rsa, false, &KIT_KI_RSA_PUBLIC_COMPONENTS, rsaKey,
         OSSL_PKEY_PARAM_RSA_E, [](void* i) { return &static_cast<RPub*>(i)->exponent; }},
        {"RSA private modulus", rsa, true, &KIT_KI_RSA_PRIVATE_COMPONENTS, rsaKey,
         OSSL_PKEY_PARAM_RSA_N, [](void* i) { return &static_cast<RPriv*>(i)->modulus; }},
        {"RSA private's public exponent", rsa, true, &KIT_KI_RSA_PRIVATE_COMPONENTS, rsaKey,
         OSSL_PKEY_PARAM_RSA_E, [](void* i) { return &static_cast<RPriv*>(i)->publicExponent; }},
        {"RSA private exponent", rsa, true, &KIT_KI_RSA_PRIVATE_COMPONENTS, rsaKey,
         OSSL_PKEY_PARAM_RSA_D, [](void* i) { return &static_cast<RPriv*>(i)->privateExponent; }},
        {"DSA public value", dsa, false, &KIT_KI_DSA_PUBLIC_COMPONENTS, dsaKey,
         OSSL_PKEY_PARAM_PUB_KEY, [](void* i) { return &static_cast<D*>(i)->value; }},
        {"DSA private value", dsa, true, &KIT_KI_DSA_PRIVATE_COMPONENTS, dsaKey,
         OSSL_PKEY_PARAM_PRIV_KEY, [](void* i) { return &static_cast<D*>(i)->value; }},
        {"DSA prime", dsa, true, &KIT_KI_DSA_PRIVATE_COMPONENTS, dsaKey, OSSL_PKEY_PARAM_FFC_P,
         [](void* i) { return &static_cast<D*>(i)->prime; }},
        {"DSA subprime", dsa, false, &KIT_KI_DSA_PUBLIC_COMPONENTS, dsaKey,
         OSSL_PKEY_PARAM_FFC_Q, [](void* i) { return &static_cast<D*>(i)->subPrime; }},
        {"DSA base", dsa, true, &KIT_KI_DSA_PRIVATE_COMPONENTS, dsaKey, OSSL_PKEY_PARAM_FFC_G,
         [](void* i) { return &static_cast<D*>(i)->base; }},
    };
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.name);
        Key key;
        const bool rsaCase = n.peer == rsaKey;
        const KitKeyInfoType* der =
            rsaCase ? (n.privateKey ? &KIT_KI_RSA_PRIVATE_DER : &KIT_KI_RSA_PUBLIC_DER)
                    : (n.privateKey ? &KIT_KI_DSA_PRIVATE_DER : &KIT_KI_DSA_PUBLIC_DER);
        ASSERT_EQ(KIT_OK, set(key, *der, n.privateKey ? n.pair.privateDer : n.pair.publicDer));
        void* info = nullptr;
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, key.get(), n.type));
        EXPECT_EQ(to_hex(bn_param(n.peer, n.param)), to_hex(item_bytes(n.item(info))));
    }
    EVP_PKEY_free(rsaKey);
    EVP_PKEY_free(dsaKey);
}

TEST(KitKey, MalformedOrMismatchedDERIsRefused) {
    const Pair& rsa = rsa_pair();
    const Pair& dsa = dsa_pair();
    // The decoder reads a DSA key under dsaWithSHA1 but cannot give its
    // private value back.
    std::string underSignatureIdentifier = dsa.privateDer;
    const std::string keyIdentifier = from_hex("06072a8648ce380401");
    underSignatureIdentifier.replace(underSignatureIdentifier.find(keyIdentifier),
                                     keyIdentifier.size(), from_hex("06072a8648ce380403"));
    struct Case {
        const char* name;
        const KitKeyInfoType* type;
        std::string der;
    } cases[] = {
        {"DSA private key under a signature identifier", &KIT_KI_DSA_PRIVATE_DER,
         underSignatureIdentifier},
        {"DSA key as RSA", &KIT_KI_RSA_PUBLIC_DER, dsa.publicDer},
        {"RSA key as DSA", &KIT_KI_DSA_PRIVATE_DER, rsa.privateDer},
        {"private key as public", &KIT_KI_RSA_PUBLIC_DER, rsa.privateDer},
        {"public key as private", &KIT_KI_RSA_PRIVATE_DER, rsa.publicDer},
        {"trailing byte", &KIT_KI_RSA_PUBLIC_DER, rsa.publicDer + "x"},
        {"cut short", &KIT_KI_RSA_PUBLIC_DER, rsa.publicDer.substr(0, 40)},
        {"garbage", &KIT_KI_DSA_PUBLIC_DER, "\x30\x03\x02\x01\x05"},
        {"empty", &KIT_KI_RSA_PRIVATE_DER, ""},
        {"component form", &KIT_KI_RSA_PUBLIC_COMPONENTS, rsa.publicDer},
    };
    for (const Case& c : cases) {
        Key k;
        EXPECT_EQ(KIT_ERR_KEY_INFO, set(k, *c.type, c.der)) << c.name;
    }
}

namespace {

std::string tlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string length;
        for (; n; n >>= 8) length.insert(length.begin(), static_cast<char>(n & 0xFF));
        out += static_cast<char>(0x80 | length.size());
        out += length;
    }
    return out + content;
}

std::string integer(const std::string& magnitude) {
    bool lead = magnitude.empty() || (static_cast<unsigned char>(magnitude[0]) & 0x80);
    return tlv(0x02, (lead ? std::string(1, '\0') : std::string()) + magnitude);
}

std::string spki(const std::string& algorithm, const std::string& bits) {
    return tlv(0x30, tlv(0x30, algorithm) + tlv(0x03, bits));
}

struct Numbers {
    std::string n, e;        // RSA
    std::string p, q, g, y;  // DSA
};

const Numbers& numbers() {
    static const Numbers k = [] {
        Numbers k;
        for (const std::string* der : {&rsa_pair().publicDer, &dsa_pair().publicDer}) {
            const unsigned char* at = bytes(*der);
            EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &at, static_cast<long>(der->size()));
            if (EVP_PKEY_is_a(pkey, "RSA")) {
                k.n = bn_param(pkey, OSSL_PKEY_PARAM_RSA_N);
                k.e = bn_param(pkey, OSSL_PKEY_PARAM_RSA_E);
            } else {
                k.p = bn_param(pkey, OSSL_PKEY_PARAM_FFC_P);
                k.q = bn_param(pkey, OSSL_PKEY_PARAM_FFC_Q);
                k.g = bn_param(pkey, OSSL_PKEY_PARAM_FFC_G);
                k.y = bn_param(pkey, OSSL_PKEY_PARAM_PUB_KEY);
            }
            EVP_PKEY_free(pkey);
        }
        return k;
    }();
    return k;
}

// What OpenSSL's own decoder makes of the input: the key's first public
// number (RSA n, DSA y), or empty where it refuses the input as this type or
// gives a DSA key without p, q, g and a non-negative y.
std::string decoder_reading(const std::string& der, bool rsa) {
    const unsigned char* at = bytes(der);
    EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &at, static_cast<long>(der.size()));
    std::string out;
    if (pkey && at == bytes(der) + der.size() && EVP_PKEY_is_a(pkey, rsa ? "RSA" : "DSA")) {
        const char* names[] = {rsa ? OSSL_PKEY_PARAM_RSA_N : OSSL_PKEY_PARAM_PUB_KEY,
                               OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G};
        bool complete = true;
        for (size_t i = 0; i < (rsa ? 1 : 4); ++i) {
            BIGNUM* bn = nullptr;
            complete = complete && EVP_PKEY_get_bn_param(pkey, names[i], &bn) == 1;
            if (complete && i == 0) {
                out.assign(BN_num_bytes(bn), '\0');
                BN_bn2bin(bn, reinterpret_cast<unsigned char*>(&out[0]));
            }
            BN_free(bn);
        }
        if (!complete) {
            out.clear();
        }
    }
    EVP_PKEY_free(pkey);
    return out;
}

}  // namespace

// Public keys in each form the kit reads directly, and near misses of them,
// each read the way OpenSSL's decoder reads it.
TEST(KitKey, PublicKeyFormsReadAsTheDecoderReadsThem) {
    const Numbers& k = numbers();
    const std::string rsaId = from_hex("06092a864886f70d010101");
    const std::string dsaId = from_hex("06072a8648ce380401");
    const std::string oldDsaId = from_hex("06052b0e03020c");
    const std::string null = from_hex("0500");
    const std::string zero(1, '\0');
    const std::string rsaKey = tlv(0x30, integer(k.n) + integer(k.e));
    const std::string dsaParams = tlv(0x30, integer(k.p) + integer(k.q) + integer(k.g));
    const std::string rsa = spki(rsaId + null, zero + rsaKey);
    const std::string dsa = spki(dsaId + dsaParams, zero + integer(k.y));
    std::string longLength = rsa;  // the outer length one byte longer than needed
    longLength.insert(2, 1, '\0');
    longLength[1] = static_cast<char>(longLength[1] + 1);
    struct Case {
        const char* name;
        bool rsa;
        std::string der;
        int status;  // -1: as OpenSSL's decoder decides
    } cases[] = {
        {"RSA", true, rsa, KIT_OK},
        {"RSA as OpenSSL writes it", true, rsa_pair().publicDer, KIT_OK},
        {"DSA", false, dsa, KIT_OK},
        {"DSA under 1.3.14.3.2.12", false, spki(oldDsaId + dsaParams, zero + integer(k.y)), KIT_OK},
        {"DSA as OpenSSL writes it", false, dsa_pair().publicDer, KIT_OK},
        {"RSA as DSA", false, rsa, KIT_ERR_KEY_INFO},
        {"DSA as RSA", true, dsa, KIT_ERR_KEY_INFO},
        {"RSA, trailing byte", true, rsa + "x", KIT_ERR_KEY_INFO},
        {"DSA, trailing byte", false, dsa + "x", KIT_ERR_KEY_INFO},
        {"RSA, byte after the bit string", true,
         tlv(0x30, tlv(0x30, rsaId + null) + tlv(0x03, zero + rsaKey) + "x"), KIT_ERR_KEY_INFO},
        {"RSA under the DSA identifier", true, spki(dsaId + null, zero + rsaKey), KIT_ERR_KEY_INFO},
        {"RSA, outer length not minimal", true, longLength, -1},
        {"RSA without parameters", true, spki(rsaId, zero + rsaKey), -1},
        {"RSA, parameters not NULL", true, spki(rsaId + tlv(0x04, ""), zero + rsaKey), -1},
        {"RSA, unused bits", true, spki(rsaId + null, std::string(1, '\x01') + rsaKey), -1},
        {"RSA, byte after the key", true, spki(rsaId + null, zero + rsaKey + "x"), -1},
        {"RSA, a third number", true,
         spki(rsaId + null, zero + tlv(0x30, integer(k.n) + integer(k.e) + integer(k.e))), -1},
        {"RSA, modulus with a spare zero", true,
         spki(rsaId + null, zero + tlv(0x30, tlv(0x02, zero + zero + k.n) + integer(k.e))), -1},
        {"RSA, negative exponent", true,
         spki(rsaId + null, zero + tlv(0x30, integer(k.n) + from_hex("0201ff"))), -1},
        {"RSA, zero exponent", true,
         spki(rsaId + null, zero + tlv(0x30, integer(k.n) + from_hex("020100"))), -1},
        {"DSA without parameters", false, spki(dsaId, zero + integer(k.y)), KIT_ERR_KEY_INFO},
        {"DSA, negative public value", false,
         spki(dsaId + dsaParams, zero + tlv(0x02, std::string(1, '\x80') + k.y)), KIT_ERR_KEY_INFO},
        {"DSA, two parameters", false,
         spki(dsaId + tlv(0x30, integer(k.p) + integer(k.q)), zero + integer(k.y)), -1},
        {"DSA, byte after the value", false, spki(dsaId + dsaParams, zero + integer(k.y) + "x"),
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KitKeyInfoType& type = c.rsa ? KIT_KI_RSA_PUBLIC_DER : KIT_KI_DSA_PUBLIC_DER;
        std::string reading = decoder_reading(c.der, c.rsa);
        if (c.status != -1) {
            EXPECT_EQ(c.status == KIT_OK, !reading.empty());
        }
        Key key;
        int status = set(key, type, c.der);
        EXPECT_EQ(reading.empty() ? KIT_ERR_KEY_INFO : KIT_OK, status);
        if (status != KIT_OK) {
            continue;
        }
        void* info = nullptr;
        const KitKeyInfoType& components =
            c.rsa ? KIT_KI_RSA_PUBLIC_COMPONENTS : KIT_KI_DSA_PUBLIC_COMPONENTS;
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, key.get(), &components));
        if (c.rsa) {
            EXPECT_EQ(reading,
                      item_bytes(&static_cast<const KitRSAPublicComponents*>(info)->modulus));
        } else {
            EXPECT_EQ(reading, item_bytes(&static_cast<const KitDSAComponents*>(info)->value));
        }
    }
    // DSA private keys under either identifier give every form back.
    for (const std::string* der : {&dsa_pair().privateDer, &dsa_pair().writtenPrivateDer}) {
        Key key;
        ASSERT_EQ(KIT_OK, set(key, KIT_KI_DSA_PRIVATE_DER, *der));
        void* info = nullptr;
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, key.get(), &KIT_KI_DSA_PRIVATE_DER));
        EXPECT_EQ(dsa_pair().writtenPrivateDer, item_bytes(info));
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, key.get(), &KIT_KI_DSA_PUBLIC_DER));
        EXPECT_EQ(dsa_pair().writtenPublicDer, item_bytes(info));
    }
    // A DSA private key whose value is negative.
    std::string negative =
        tlv(0x30, from_hex("020100") + tlv(0x30, dsaId + dsaParams) +
                      tlv(0x04, tlv(0x02, std::string(1, '\x80') + std::string(19, '\x01'))));
    Key negativePrivate;
    EXPECT_EQ(KIT_ERR_KEY_INFO, set(negativePrivate, KIT_KI_DSA_PRIVATE_DER, negative));

    // Every proper prefix of each accepted form is refused.
    for (const std::string* der : {&rsa, &dsa}) {
        for (size_t n = 0; n < der->size(); ++n) {
            Key key;
            EXPECT_EQ(KIT_ERR_KEY_INFO,
                      set(key, der == &rsa ? KIT_KI_RSA_PUBLIC_DER : KIT_KI_DSA_PUBLIC_DER,
                          der->substr(0, n)))
                << n;
        }
    }
}

namespace {

// OpenSSL's decoder's reading of a PrivateKeyInfo as an RSA key: the key's
// PrivateKeyInfo as OpenSSL writes it, or empty where it refuses the input.
std::string decoder_private_reading(const std::string& der) {
    const unsigned char* at = bytes(der);
    PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, static_cast<long>(der.size()));
    EVP_PKEY* pkey = p8 && at == bytes(der) + der.size() ? EVP_PKCS82PKEY(p8) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(p8);
    std::string out;
    if (pkey && EVP_PKEY_is_a(pkey, "RSA")) {
        PKCS8_PRIV_KEY_INFO* written = EVP_PKEY2PKCS8(pkey);
        unsigned char* bytesOut = nullptr;
        int n = written ? i2d_PKCS8_PRIV_KEY_INFO(written, &bytesOut) : -1;
        if (n > 0) {
            out.assign(reinterpret_cast<char*>(bytesOut), n);
        }
        OPENSSL_free(bytesOut);
        PKCS8_PRIV_KEY_INFO_free(written);
    }
    EVP_PKEY_free(pkey);
    return out;
}

// The nine INTEGER elements of the RSAPrivateKey inside a PrivateKeyInfo as
// OpenSSL writes it (30 bytes of headers before the first).
std::string rsa_private_elements(const std::string& der) {
    return der.substr(30);
}

std::string sign_sha1_rsa(const Key& key, const std::string& data) {
    Alg sign(KIT_AI_SHA1_WITH_RSA);
    unsigned char out[512];
    unsigned int n = 0;
    if (kit_SignInit(sign.get(), key.get(), BSAFE_SIGNATURE_CHOOSER, nullptr) != KIT_OK ||
        kit_SignUpdate(sign.get(), bytes(data), len(data), nullptr) != KIT_OK ||
        kit_SignFinal(sign.get(), out, &n, sizeof out, nullptr, nullptr) != KIT_OK) {
        return "";
    }
    return std::string(reinterpret_cast<char*>(out), n);
}

int verify_sha1_rsa(const Key& key, const std::string& data, const std::string& signature) {
    Alg verify(KIT_AI_SHA1_WITH_RSA);
    int status = kit_VerifyInit(verify.get(), key.get(), BSAFE_VERIFICATION_CHOOSER, nullptr);
    if (status == KIT_OK) {
        status = kit_VerifyUpdate(verify.get(), bytes(data), len(data), nullptr);
    }
    return status != KIT_OK
               ? status
               : kit_VerifyFinal(verify.get(), bytes(signature), len(signature), nullptr, nullptr);
}

}  // namespace

// RSA private keys in the common shape and near misses of it, each read the
// way OpenSSL's decoder reads it.
TEST(KitKey, RSAPrivateKeyFormsReadAsTheDecoderReadsThem) {
    const std::string& written = rsa_pair().privateDer;
    ASSERT_EQ(from_hex("020100"), written.substr(4, 3));
    const std::string version = from_hex("020100");
    const std::string algorithm = tlv(0x30, from_hex("06092a864886f70d0101010500"));
    const std::string elements = rsa_private_elements(written);
    auto info = [&](const std::string& algorithmId, const std::string& key,
                    const std::string& after = "") {
        return tlv(0x30, version + algorithmId + tlv(0x04, key) + after);
    };
    const std::string rsaKey = tlv(0x30, elements);
    std::string spareZero = elements;  // the modulus with a needless leading zero
    const std::string modulus = integer(rsa_pair().primary);
    ASSERT_EQ(modulus, spareZero.substr(3, modulus.size()));
    spareZero.replace(3, modulus.size(), tlv(0x02, from_hex("0000") + rsa_pair().primary));
    struct Case {
        const char* name;
        std::string der;
        int accepted;  // -1: as OpenSSL's decoder decides
    } cases[] = {
        {"as OpenSSL writes it", written, 1},
        {"rebuilt", info(algorithm, rsaKey), 1},
        {"with attributes", info(algorithm, rsaKey, tlv(0xA0, "")), -1},
        {"version 1 key", info(algorithm, tlv(0x30, from_hex("020101") + elements.substr(3))), -1},
        {"without the version", info(algorithm, tlv(0x30, elements.substr(3))), 0},
        {"trailing byte", written + "x", 0},
        {"byte after the key", info(algorithm, rsaKey + "x"), -1},
        {"modulus with a spare zero", info(algorithm, tlv(0x30, spareZero)), -1},
        {"without parameters", info(tlv(0x30, from_hex("06092a864886f70d010101")), rsaKey), -1},
        {"DSA identifier", info(tlv(0x30, from_hex("06072a8648ce380401")), rsaKey), 0},
        {"empty key", info(algorithm, ""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reading = decoder_private_reading(c.der);
        if (c.accepted != -1) {
            EXPECT_EQ(c.accepted == 1, !reading.empty());
        }
        Key key;
        int status = set(key, KIT_KI_RSA_PRIVATE_DER, c.der);
        EXPECT_EQ(reading.empty() ? KIT_ERR_KEY_INFO : KIT_OK, status);
        if (status != KIT_OK) {
            continue;
        }
        void* out = nullptr;
        ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&out, key.get(), &KIT_KI_RSA_PRIVATE_DER));
        EXPECT_EQ(reading, item_bytes(out));
        // PKCS #1 v1.5 signatures are deterministic: the same key signs alike.
        Key reference;
        ASSERT_EQ(KIT_OK, set(reference, KIT_KI_RSA_PRIVATE_DER, written));
        std::string signature = sign_sha1_rsa(key, "message");
        EXPECT_FALSE(signature.empty());
        EXPECT_EQ(sign_sha1_rsa(reference, "message"), signature);
    }
    // Every proper prefix of the common shape is refused.
    for (size_t n = 0; n < written.size(); ++n) {
        Key key;
        EXPECT_EQ(KIT_ERR_KEY_INFO, set(key, KIT_KI_RSA_PRIVATE_DER, written.substr(0, n))) << n;
    }
}

// Key objects made again and again from the same public DER, and from DER
// that differs in one byte of the modulus, more than a few at a time.
TEST(KitKey, PublicKeysFromTheSameOrNearlyTheSameDERStayApart) {
    const Numbers& k = numbers();
    const std::string rsaId = from_hex("06092a864886f70d0101010500");
    auto der_of = [&](unsigned i) {
        std::string n = k.n;
        n[n.size() - 2] = static_cast<char>(i);
        return spki(rsaId, std::string(1, '\0') + tlv(0x30, integer(n) + integer(k.e)));
    };
    for (int round = 0; round < 3; ++round) {
        for (unsigned i = 0; i < 200; i += round + 1) {
            SCOPED_TRACE(i);
            Key key;
            ASSERT_EQ(KIT_OK, set(key, KIT_KI_RSA_PUBLIC_DER, der_of(i)));
            void* info = nullptr;
            ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, key.get(), &KIT_KI_RSA_PUBLIC_COMPONENTS));
            std::string modulus =
                item_bytes(&static_cast<const KitRSAPublicComponents*>(info)->modulus);
            ASSERT_EQ(k.n.size(), modulus.size());
            EXPECT_EQ(static_cast<char>(i), modulus[modulus.size() - 2]);
            EXPECT_EQ(k.n.substr(0, k.n.size() - 2), modulus.substr(0, k.n.size() - 2));
            ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, key.get(), &KIT_KI_RSA_PUBLIC_DER));
            EXPECT_EQ(der_of(i), item_bytes(info));
        }
    }
    // The same DER as an RSA key and as a DSA key.
    Key asDsa;
    EXPECT_EQ(KIT_ERR_KEY_INFO, set(asDsa, KIT_KI_DSA_PUBLIC_DER, rsa_pair().publicDer));
    Key asRsa;
    EXPECT_EQ(KIT_OK, set(asRsa, KIT_KI_RSA_PUBLIC_DER, rsa_pair().publicDer));
    EXPECT_EQ(KIT_ERR_KEY_INFO, set(asDsa, KIT_KI_DSA_PUBLIC_DER, rsa_pair().publicDer));
}

// Key objects of one public key, made, used and destroyed on several threads
// at once, each with its own algorithm objects.
TEST(KitKey, OnePublicKeyVerifiesOnSeveralThreads) {
    Key signer;
    ASSERT_EQ(KIT_OK, set(signer, KIT_KI_RSA_PRIVATE_DER, rsa_pair().privateDer));
    const std::string signature = sign_sha1_rsa(signer, "message");
    ASSERT_FALSE(signature.empty());
    std::string wrong = signature;
    wrong[wrong.size() / 2] ^= 1;
    Key held;
    ASSERT_EQ(KIT_OK, set(held, KIT_KI_RSA_PUBLIC_DER, rsa_pair().publicDer));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                Key key;
                bool ok = set(key, KIT_KI_RSA_PUBLIC_DER, rsa_pair().publicDer) == KIT_OK &&
                          verify_sha1_rsa(key, "message", signature) == KIT_OK &&
                          verify_sha1_rsa(held, "message", signature) == KIT_OK &&
                          verify_sha1_rsa(key, "message", wrong) == KIT_ERR_SIGNATURE;
                if (!ok) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failures.load());
}

// More private keys than the kit keeps, each made into key objects again and
// again: every object signs with its own key, and its DER reads back.
TEST(KitKey, PrivateKeysMadeAgainStayTheirOwn) {
    std::vector<Pair> pairs;
    for (int i = 0; i < 70; ++i) {
        pairs.push_back(der_pair(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{512}), true));
    }
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < pairs.size(); i += round + 1) {
            SCOPED_TRACE(i);
            Key key;
            ASSERT_EQ(KIT_OK, set(key, KIT_KI_RSA_PRIVATE_DER, pairs[i].privateDer));
            void* info = nullptr;
            ASSERT_EQ(KIT_OK, kit_GetKeyInfo(&info, key.get(), &KIT_KI_RSA_PRIVATE_DER));
            EXPECT_EQ(pairs[i].privateDer, item_bytes(info));
            Key own, other;
            ASSERT_EQ(KIT_OK, set(own, KIT_KI_RSA_PUBLIC_DER, pairs[i].publicDer));
            ASSERT_EQ(KIT_OK,
                      set(other, KIT_KI_RSA_PUBLIC_DER, pairs[(i + 1) % pairs.size()].publicDer));
            std::string signature = sign_sha1_rsa(key, "message");
            EXPECT_EQ(KIT_OK, verify_sha1_rsa(own, "message", signature));
            EXPECT_EQ(KIT_ERR_SIGNATURE, verify_sha1_rsa(other, "message", signature));
        }
    }
    // The same DER under the other algorithm's form is still refused.
    Key asDsa;
    EXPECT_EQ(KIT_ERR_KEY_INFO, set(asDsa, KIT_KI_DSA_PRIVATE_DER, pairs[0].privateDer));
}

// Key objects of one private key, made, used and destroyed on several threads
// at once: PKCS #1 v1.5 signatures are deterministic, so all sign alike.
TEST(KitKey, OnePrivateKeySignsOnSeveralThreads) {
    Key held;
    ASSERT_EQ(KIT_OK, set(held, KIT_KI_RSA_PRIVATE_DER, rsa_pair().privateDer));
    const std::string signature = sign_sha1_rsa(held, "message");
    ASSERT_FALSE(signature.empty());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                Key key;
                bool ok = set(key, KIT_KI_RSA_PRIVATE_DER, rsa_pair().privateDer) == KIT_OK &&
                          sign_sha1_rsa(key, "message") == signature &&
                          sign_sha1_rsa(held, "message") == signature;
                if (!ok) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failures.load());
}

namespace {

const Pair& rsa_pair_b() {
    static const Pair p = der_pair(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}), true);
    return p;
}

// A second DSA key on the first one's parameters.
const Pair& dsa_pair_b() {
    static const Pair p = [] {
        const std::string& der = dsa_pair().privateDer;
        const unsigned char* at = bytes(der);
        return der_pair(
            dsa_key_on(d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(der.size()))), false);
    }();
    return p;
}

}  // namespace

// One signature object taken through signatures with one key and another,
// verifications, a refused final and an init left unfinished: every
// signature after any of them is a fresh object's (RSA's are deterministic)
// or verifies with its own key and no other (DSA's k is random).
TEST(KitKey, OneSignatureObjectSignsLikeAFreshOneAfterAnyStep) {
    enum Op { SIGN, VERIFY, VERIFY_PRIVATE, NO_ROOM, INIT_ONLY };
    struct Step {
        const char* name;
        Op op;
        int key;
    } steps[] = {
        {"sign with a", SIGN, 0},
        {"sign with a again", SIGN, 0},
        {"verify with a", VERIFY, 0},
        {"sign with a after verifying", SIGN, 0},
        {"verify with a's private key", VERIFY_PRIVATE, 0},
        {"sign with a after verifying with its key", SIGN, 0},
        {"sign with b", SIGN, 1},
        {"sign with a after b", SIGN, 0},
        {"a final without room", NO_ROOM, 0},
        {"sign with a after the refused final", SIGN, 0},
        {"b's init, left unfinished", INIT_ONLY, 1},
        {"sign with a after b's init", SIGN, 0},
        {"verify with b", VERIFY, 1},
        {"sign with b after verifying", SIGN, 1},
    };
    struct Algorithm {
        const char* name;
        const KitAlgorithmInfoType& type;
        const KitKeyInfoType& publicForm;
        const KitKeyInfoType& privateForm;
        const Pair* pairs[2];
    } algorithms[] = {
        {"RSA", KIT_AI_SHA1_WITH_RSA, KIT_KI_RSA_PUBLIC_DER, KIT_KI_RSA_PRIVATE_DER,
         {&rsa_pair(), &rsa_pair_b()}},
        {"DSA", KIT_AI_SHA1_WITH_DSA, KIT_KI_DSA_PUBLIC_DER, KIT_KI_DSA_PRIVATE_DER,
         {&dsa_pair(), &dsa_pair_b()}},
    };
    const std::string data = "message";
    Alg random(KIT_AI_RANDOM);
    ASSERT_EQ(KIT_OK, kit_RandomInit(random.get(), BSAFE_RANDOM_CHOOSER, nullptr));
    ASSERT_EQ(KIT_OK, kit_RandomUpdate(random.get(), bytes(data), len(data), nullptr));
    for (const Algorithm& a : algorithms) {
        SCOPED_TRACE(a.name);
        const bool rsa = &a.type == &KIT_AI_SHA1_WITH_RSA;
        Key priv[2], pub[2];
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(KIT_OK, set(priv[k], a.privateForm, a.pairs[k]->privateDer));
            ASSERT_EQ(KIT_OK, set(pub[k], a.publicForm, a.pairs[k]->publicDer));
        }
        // Through a fresh object of its own: a signature, or a verification's status.
        auto fresh_signature = [&](const Key& key) {
            Alg f(a.type);
            unsigned char out[512];
            unsigned int n = 0;
            if (kit_SignInit(f.get(), key.get(), BSAFE_SIGNATURE_CHOOSER, nullptr) != KIT_OK ||
                kit_SignUpdate(f.get(), bytes(data), len(data), nullptr) != KIT_OK ||
                kit_SignFinal(f.get(), out, &n, sizeof out, random.get(), nullptr) != KIT_OK) {
                return std::string();
            }
            return std::string(reinterpret_cast<char*>(out), n);
        };
        auto verifies = [&](const Key& key, const std::string& signature) {
            Alg f(a.type);
            int status = kit_VerifyInit(f.get(), key.get(), BSAFE_VERIFICATION_CHOOSER, nullptr);
            if (status == KIT_OK) {
                status = kit_VerifyUpdate(f.get(), bytes(data), len(data), nullptr);
            }
            if (status == KIT_OK) {
                status = kit_VerifyFinal(f.get(), bytes(signature), len(signature), nullptr,
                                         nullptr);
            }
            return status;
        };
        Alg one(a.type);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            const bool verify = s.op == VERIFY || s.op == VERIFY_PRIVATE;
            const Key& key = s.op == VERIFY ? pub[s.key] : priv[s.key];
            int init = verify
                           ? kit_VerifyInit(one.get(), key.get(), BSAFE_VERIFICATION_CHOOSER, nullptr)
                           : kit_SignInit(one.get(), key.get(), BSAFE_SIGNATURE_CHOOSER, nullptr);
            ASSERT_EQ(KIT_OK, init);
            if (s.op == INIT_ONLY) {
                continue;
            }
            ASSERT_EQ(KIT_OK, (verify ? kit_VerifyUpdate : kit_SignUpdate)(
                                  one.get(), bytes(data), len(data), nullptr));
            unsigned char out[512];
            unsigned int n = 0;
            if (verify) {
                std::string signature = fresh_signature(priv[s.key]);
                ASSERT_FALSE(signature.empty());
                EXPECT_EQ(KIT_OK, kit_VerifyFinal(one.get(), bytes(signature), len(signature),
                                                  nullptr, nullptr));
                continue;
            }
            unsigned int room = s.op == NO_ROOM ? 8 : sizeof out;
            int status = kit_SignFinal(one.get(), out, &n, room, random.get(), nullptr);
            if (s.op == NO_ROOM) {
                EXPECT_EQ(KIT_ERR_OUTPUT_LENGTH, status);
                continue;
            }
            ASSERT_EQ(KIT_OK, status);
            std::string signature(reinterpret_cast<char*>(out), n);
            if (rsa) {
                EXPECT_EQ(fresh_signature(priv[s.key]), signature);
            }
            EXPECT_EQ(KIT_OK, verifies(pub[s.key], signature));
            EXPECT_EQ(KIT_ERR_SIGNATURE, verifies(pub[1 - s.key], signature));
        }
    }
}

// Threads signing again and again with one DSA key object, each through a
// signature object of its own: every signature verifies.
TEST(KitKey, OneDSAKeySignsAgainAndAgainOnSeveralThreads) {
    Key priv, pub;
    ASSERT_EQ(KIT_OK, set(priv, KIT_KI_DSA_PRIVATE_DER, dsa_pair().privateDer));
    ASSERT_EQ(KIT_OK, set(pub, KIT_KI_DSA_PUBLIC_DER, dsa_pair().publicDer));
    const std::string data = "message";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            Alg random(KIT_AI_RANDOM);
            Alg sign(KIT_AI_SHA1_WITH_DSA);
            Alg verify(KIT_AI_SHA1_WITH_DSA);
            bool ok = kit_RandomInit(random.get(), BSAFE_RANDOM_CHOOSER, nullptr) == KIT_OK &&
                      kit_RandomUpdate(random.get(), bytes(data), len(data), nullptr) == KIT_OK;
            for (int i = 0; ok && i < 10; ++i) {
                unsigned char out[64];
                unsigned int n = 0;
                ok = kit_SignInit(sign.get(), priv.get(), BSAFE_SIGNATURE_CHOOSER, nullptr) ==
                         KIT_OK &&
                     kit_SignUpdate(sign.get(), bytes(data), len(data), nullptr) == KIT_OK &&
                     kit_SignFinal(sign.get(), out, &n, sizeof out, random.get(), nullptr) ==
                         KIT_OK &&
                     kit_VerifyInit(verify.get(), pub.get(), BSAFE_VERIFICATION_CHOOSER,
                                    nullptr) == KIT_OK &&
                     kit_VerifyUpdate(verify.get(), bytes(data), len(data), nullptr) == KIT_OK &&
                     kit_VerifyFinal(verify.get(), out, n, nullptr, nullptr) == KIT_OK;
            }
            if (!ok) {
                ++failures;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failures.load());
}
