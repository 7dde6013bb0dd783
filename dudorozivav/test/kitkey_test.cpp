// Key objects of the kit and their key-info forms.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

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
                      static_cast<unsigned char>(der[lengthAt + 1])) - 2;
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

const Pair& dsa_pair() {
    static const Pair p = [] {
        EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        EVP_PKEY* params = nullptr;
        EVP_PKEY_paramgen_init(pc);
        EVP_PKEY_CTX_set_dsa_paramgen_bits(pc, 1024);
        EVP_PKEY_paramgen(pc, &params);
        EVP_PKEY_CTX* kc = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
        EVP_PKEY* key = nullptr;
        EVP_PKEY_keygen_init(kc);
        EVP_PKEY_keygen(kc, &key);
        EVP_PKEY_CTX_free(kc);
        EVP_PKEY_free(params);
        EVP_PKEY_CTX_free(pc);
        return der_pair(key, false);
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

TEST(KitKey, MalformedOrMismatchedDERIsRefused) {
    const Pair& rsa = rsa_pair();
    const Pair& dsa = dsa_pair();
    struct Case {
        const char* name;
        const KitKeyInfoType* type;
        std::string der;
    } cases[] = {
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
