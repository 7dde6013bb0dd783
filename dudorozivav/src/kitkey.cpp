// Key objects of the kit: secret keys as byte strings and DES keys, RSA and
// DSA keys from their DER forms, and the forms read back from them.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <pthread.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <new>
#include <vector>

#include "kitinternal.h"
#include "pyxder.h"

const KitKeyInfoType KIT_KI_BYTES = {"Bytes", KIT_FORM_BYTES};
const KitKeyInfoType KIT_KI_DES8 = {"DES8", KIT_FORM_DES8};
const KitKeyInfoType KIT_KI_DES8_STRONG = {"DES8Strong", KIT_FORM_DES8_STRONG};
const KitKeyInfoType KIT_KI_DES24_STRONG = {"DES24Strong", KIT_FORM_DES24_STRONG};
const KitKeyInfoType KIT_KI_RSA_PUBLIC_DER = {"RSAPublicDER", KIT_FORM_RSA_PUBLIC_DER};
const KitKeyInfoType KIT_KI_RSA_PRIVATE_DER = {"RSAPrivateDER", KIT_FORM_RSA_PRIVATE_DER};
const KitKeyInfoType KIT_KI_DSA_PUBLIC_DER = {"DSAPublicDER", KIT_FORM_DSA_PUBLIC_DER};
const KitKeyInfoType KIT_KI_DSA_PRIVATE_DER = {"DSAPrivateDER", KIT_FORM_DSA_PRIVATE_DER};
const KitKeyInfoType KIT_KI_RSA_PUBLIC_COMPONENTS = {"RSAPublicComponents",
                                                     KIT_FORM_RSA_PUBLIC_COMPONENTS};
const KitKeyInfoType KIT_KI_RSA_PRIVATE_COMPONENTS = {"RSAPrivateComponents",
                                                      KIT_FORM_RSA_PRIVATE_COMPONENTS};
const KitKeyInfoType KIT_KI_DSA_PUBLIC_COMPONENTS = {"DSAPublicComponents",
                                                     KIT_FORM_DSA_PUBLIC_COMPONENTS};
const KitKeyInfoType KIT_KI_DSA_PRIVATE_COMPONENTS = {"DSAPrivateComponents",
                                                      KIT_FORM_DSA_PRIVATE_COMPONENTS};

struct KitKeyBlock {
    KitKeyBlock* next;
    std::size_t size;  // of the whole block, header included
};

namespace {

// The weak and semi-weak DES keys, with odd parity.
const unsigned char kWeakDESKeys[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
    {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
    {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
    {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
    {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
    {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
    {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

unsigned char with_odd_parity(unsigned char b) {
    unsigned char high = b & 0xFE;
    return static_cast<unsigned char>(high | ((__builtin_popcount(high) & 1) ? 0 : 1));
}

bool has_odd_parity(const unsigned char* key, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) {
        if ((__builtin_popcount(key[i]) & 1) == 0) {
            return false;
        }
    }
    return true;
}

bool is_weak(const unsigned char* key8) {
    for (const auto& weak : kWeakDESKeys) {
        if (kit_host_compare(key8, weak, 8) == 0) {
            return true;
        }
    }
    return false;
}

// Storage owned by the key object; secret blocks are wiped on release, and
// every block is wiped, since forms of private keys live in them.
void* key_alloc(KitKeyObject* key, std::size_t size) {
    std::size_t total = sizeof(KitKeyBlock) + size;
    void* raw = kit_alloc_zeroed(total);
    if (!raw) {
        return nullptr;
    }
    KitKeyBlock* block = static_cast<KitKeyBlock*>(raw);
    block->next = key->blocks;
    block->size = total;
    key->blocks = block;
    return block + 1;
}

bool is_secret_form(KitKeyForm form) {
    return form == KIT_FORM_BYTES || form == KIT_FORM_DES8 || form == KIT_FORM_DES8_STRONG ||
           form == KIT_FORM_DES24_STRONG;
}

const char* der_algorithm(KitKeyForm form) {
    switch (form) {
        case KIT_FORM_RSA_PUBLIC_DER:
        case KIT_FORM_RSA_PRIVATE_DER:
        case KIT_FORM_RSA_PUBLIC_COMPONENTS:
        case KIT_FORM_RSA_PRIVATE_COMPONENTS:
            return "RSA";
        default:
            return "DSA";
    }
}

bool is_private_form(KitKeyForm form) {
    return form == KIT_FORM_RSA_PRIVATE_DER || form == KIT_FORM_DSA_PRIVATE_DER ||
           form == KIT_FORM_RSA_PRIVATE_COMPONENTS || form == KIT_FORM_DSA_PRIVATE_COMPONENTS;
}

int set_secret(KitKeyObject* key, KitKeyForm form, const void* info) {
    const unsigned char* data;
    unsigned int length;
    if (form == KIT_FORM_BYTES) {
        const KitItem* item = static_cast<const KitItem*>(info);
        if (!item->data || item->len == 0) {
            return KIT_ERR_KEY_INFO;
        }
        data = item->data;
        length = item->len;
    } else {
        data = static_cast<const unsigned char*>(info);
        length = form == KIT_FORM_DES24_STRONG ? 24 : 8;
    }
    unsigned char* bytes = static_cast<unsigned char*>(key_alloc(key, length));
    if (!bytes) {
        return KIT_ERR_MEMORY;
    }
    kit_host_copy(bytes, data, length);
    if (form != KIT_FORM_BYTES) {
        for (unsigned int i = 0; i < length; ++i) {
            bytes[i] = with_odd_parity(bytes[i]);
        }
    }
    if (form == KIT_FORM_DES8_STRONG || form == KIT_FORM_DES24_STRONG) {
        for (unsigned int part = 0; part < length; part += 8) {
            if (is_weak(bytes + part)) {
                return KIT_ERR_WEAK_KEY;
            }
        }
    }
    key->bytes = bytes;
    key->length = length;
    return KIT_OK;
}

// The fast import below reads DER with definite, minimal lengths, and only
// the exact forms it knows; every other input goes to OpenSSL's decoders,
// which are slow (a decoder chain is built per call) but decide what is
// accepted.

// A positive, non-zero, minimally encoded INTEGER, as little-endian bytes in
// *out (the order OSSL_PARAM numbers take).
bool positive(PYXDERReader& r, std::vector<unsigned char>* out) {
    PYXDERReader c;
    if (!r.next(0x02, c) || c.done() || (c.data()[0] & 0x80)) {
        return false;
    }
    const unsigned char* p = c.data();
    const unsigned char* end = p + c.size();
    if (p[0] == 0) {
        if (end - p < 2 || !(p[1] & 0x80)) {
            return false;
        }
        ++p;
    }
    out->assign(std::reverse_iterator<const unsigned char*>(end),
                std::reverse_iterator<const unsigned char*>(p));
    return true;
}

const unsigned char kRSAIdentifier[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                        0xf7, 0x0d, 0x01, 0x01, 0x01};
const unsigned char kDSAIdentifier[] = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};
const unsigned char kDSAOldIdentifier[] = {0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x0c};
const unsigned char kNull[] = {0x05, 0x00};
const unsigned char kNoUnusedBits = 0x00;

// A key of the kit's library from little-endian numbers, through a fromdata
// context made once; nullptr where the key management refuses them.
EVP_PKEY* from_numbers(bool rsa, const char* const* names, const std::vector<unsigned char>* n,
                       int count, int selection) {
    OSSL_PARAM params[10];
    for (int i = 0; i < count; ++i) {
        params[i] =
            OSSL_PARAM_construct_BN(names[i], const_cast<unsigned char*>(n[i].data()), n[i].size());
    }
    params[count] = OSSL_PARAM_construct_end();
    // A context per call: no document promises that a shared one may be
    // used from several threads at once.
    EVP_PKEY_CTX* ctx =
        EVP_PKEY_CTX_new_from_name(kit_library().context, rsa ? "RSA" : "DSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    // A refusal here leaves the input to the decoder, and nothing behind.
    ERR_set_mark();
    if (!ctx || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &pkey, selection, params) != 1) {
        EVP_PKEY_free(pkey);
        pkey = nullptr;
    }
    ERR_pop_to_mark();
    EVP_PKEY_CTX_free(ctx);
    return pkey;
}

// An RSA or DSA SubjectPublicKeyInfo of exactly the common shape, built
// through the key management; nullptr for anything else.
EVP_PKEY* fast_public(const unsigned char* der, std::size_t length, bool rsa) {
    PYXDERReader all(der, length, kPYXDERMinimal);
    PYXDERReader info, algorithm, bits;
    if (!all.next(0x30, info) || !all.done() || !info.next(0x30, algorithm) ||
        !info.next(0x03, bits) || !info.done() || !bits.skip(&kNoUnusedBits, 1)) {
        return nullptr;
    }
    std::vector<unsigned char> n[4];
    const char* names[4];
    int count;
    if (rsa) {
        PYXDERReader key;
        if (!algorithm.skip(kRSAIdentifier, sizeof kRSAIdentifier) ||
            !algorithm.skip(kNull, sizeof kNull) || !algorithm.done() || !bits.next(0x30, key) ||
            !bits.done() || !positive(key, &n[0]) || !positive(key, &n[1]) || !key.done()) {
            return nullptr;
        }
        names[0] = OSSL_PKEY_PARAM_RSA_N;
        names[1] = OSSL_PKEY_PARAM_RSA_E;
        count = 2;
    } else {
        PYXDERReader params;
        if (!(algorithm.skip(kDSAIdentifier, sizeof kDSAIdentifier) ||
              algorithm.skip(kDSAOldIdentifier, sizeof kDSAOldIdentifier)) ||
            !algorithm.next(0x30, params) || !algorithm.done() || !positive(params, &n[0]) ||
            !positive(params, &n[1]) || !positive(params, &n[2]) || !params.done() ||
            !positive(bits, &n[3]) || !bits.done()) {
            return nullptr;
        }
        names[0] = OSSL_PKEY_PARAM_FFC_P;
        names[1] = OSSL_PKEY_PARAM_FFC_Q;
        names[2] = OSSL_PKEY_PARAM_FFC_G;
        names[3] = OSSL_PKEY_PARAM_PUB_KEY;
        count = 4;
    }
    return from_numbers(rsa, names, n, count, EVP_PKEY_PUBLIC_KEY);
}

// A DSA PrivateKeyInfo of exactly the common shape, under either
// identifier, with the public value computed as the decoder computes it;
// nullptr for anything else.
EVP_PKEY* fast_dsa_private(const unsigned char* der, std::size_t length) {
    static const unsigned char version[] = {0x02, 0x01, 0x00};
    PYXDERReader all(der, length, kPYXDERMinimal);
    PYXDERReader info, algorithm, params, value;
    std::vector<unsigned char> n[5];
    if (!all.next(0x30, info) || !all.done() || !info.skip(version, sizeof version) ||
        !info.next(0x30, algorithm) || !info.next(0x04, value) || !info.done() ||
        !(algorithm.skip(kDSAIdentifier, sizeof kDSAIdentifier) ||
          algorithm.skip(kDSAOldIdentifier, sizeof kDSAOldIdentifier)) ||
        !algorithm.next(0x30, params) || !algorithm.done() || !positive(params, &n[0]) ||
        !positive(params, &n[1]) || !positive(params, &n[2]) || !params.done() ||
        !positive(value, &n[4]) || !value.done()) {
        OPENSSL_cleanse(n[4].data(), n[4].size());
        return nullptr;
    }
    OSSL_LIB_CTX* context = kit_library().context;
    BN_CTX* bn = BN_CTX_new_ex(context);
    BIGNUM* p = BN_lebin2bn(n[0].data(), static_cast<int>(n[0].size()), nullptr);
    BIGNUM* g = BN_lebin2bn(n[2].data(), static_cast<int>(n[2].size()), nullptr);
    BIGNUM* x = BN_secure_new();
    BIGNUM* y = BN_new();
    bool ok = bn && p && g && x && y &&
              BN_lebin2bn(n[4].data(), static_cast<int>(n[4].size()), x) != nullptr;
    if (ok) {
        BN_set_flags(x, BN_FLG_CONSTTIME);
        ERR_set_mark();
        ok = BN_mod_exp(y, g, x, p, bn) == 1 && !BN_is_zero(y);
        ERR_pop_to_mark();
    }
    if (ok) {
        n[3].resize(static_cast<std::size_t>(BN_num_bytes(y)));
        ok = BN_bn2lebinpad(y, n[3].data(), static_cast<int>(n[3].size())) >= 0;
    }
    BN_free(y);
    BN_clear_free(x);
    BN_free(g);
    BN_free(p);
    BN_CTX_free(bn);
    static const char* const names[5] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q,
                                         OSSL_PKEY_PARAM_FFC_G, OSSL_PKEY_PARAM_PUB_KEY,
                                         OSSL_PKEY_PARAM_PRIV_KEY};
    EVP_PKEY* pkey = ok ? from_numbers(false, names, n, 5, EVP_PKEY_KEYPAIR) : nullptr;
    OPENSSL_cleanse(n[4].data(), n[4].size());
    return pkey;
}

// An RSA PrivateKeyInfo of exactly the common shape (version 0, the
// rsaEncryption identifier with NULL, a two-prime RSAPrivateKey, no
// attributes); nullptr for anything else. The decoder builds a chain per call
// and costs more than the private operation itself.
EVP_PKEY* fast_rsa_private(const unsigned char* der, std::size_t length) {
    static const unsigned char version[] = {0x02, 0x01, 0x00};
    static const char* const names[8] = {
        OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
        OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
        OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
        OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    PYXDERReader all(der, length, kPYXDERMinimal);
    PYXDERReader info, algorithm, value, key;
    std::vector<unsigned char> n[8];
    bool ok = all.next(0x30, info) && all.done() && info.skip(version, sizeof version) &&
              info.next(0x30, algorithm) && info.next(0x04, value) && info.done() &&
              algorithm.skip(kRSAIdentifier, sizeof kRSAIdentifier) &&
              algorithm.skip(kNull, sizeof kNull) && algorithm.done() && value.next(0x30, key) &&
              value.done() && key.skip(version, sizeof version);
    for (int i = 0; i < 8 && ok; ++i) {
        ok = positive(key, &n[i]);
    }
    EVP_PKEY* pkey = ok && key.done() ? from_numbers(true, names, n, 8, EVP_PKEY_KEYPAIR) : nullptr;
    for (auto& number : n) {
        OPENSSL_cleanse(number.data(), number.size());
    }
    return pkey;
}

// Keys imported before, by form and identity: callers make a key object per
// operation from the same keys, and a key kept here also keeps OpenSSL's
// Montgomery values of its modulus and, for a private key, its blinding. A
// public key's identity is its exact DER; a private key's is the SHA-256 of
// its DER, so no copy of the private bytes is kept beside the key, whose
// numbers OpenSSL clears when the last reference goes (on eviction and at
// unload). An EVP_PKEY may be shared between threads for its operations.
struct KeyCache {
    static constexpr unsigned kSlots = 64;
    struct Entry {
        KitKeyForm form;
        unsigned char* id;
        std::size_t length;
        EVP_PKEY* pkey;
    };
    pthread_mutex_t lock;
    bool closed;
    unsigned next;
    Entry entries[kSlots];
};
KeyCache g_publicKeys = {PTHREAD_MUTEX_INITIALIZER, false, 0, {}};
KeyCache g_privateKeys = {PTHREAD_MUTEX_INITIALIZER, false, 0, {}};

// A new reference to the key kept under this identity, or nullptr.
EVP_PKEY* cached_key(KeyCache& cache, KitKeyForm form, const unsigned char* id,
                     std::size_t length) {
    EVP_PKEY* found = nullptr;
    pthread_mutex_lock(&cache.lock);
    for (const KeyCache::Entry& e : cache.entries) {
        if (e.pkey && e.form == form && e.length == length &&
            std::memcmp(e.id, id, length) == 0) {
            if (EVP_PKEY_up_ref(e.pkey) == 1) {
                found = e.pkey;
            }
            break;
        }
    }
    pthread_mutex_unlock(&cache.lock);
    return found;
}

void free_entry(KeyCache::Entry& e) {
    EVP_PKEY_free(e.pkey);
    OPENSSL_clear_free(e.id, e.length);
    e = KeyCache::Entry{};
}

// Keeps a reference of its own to pkey; a key that cannot be kept is simply
// not kept.
void keep_key(KeyCache& cache, KitKeyForm form, const unsigned char* id, std::size_t length,
              EVP_PKEY* pkey) {
    unsigned char* copy = static_cast<unsigned char*>(OPENSSL_malloc(length));
    if (!copy) {
        return;
    }
    std::memcpy(copy, id, length);
    pthread_mutex_lock(&cache.lock);
    KeyCache::Entry& e = cache.entries[cache.next];
    if (!cache.closed && EVP_PKEY_up_ref(pkey) == 1) {
        free_entry(e);
        e = KeyCache::Entry{form, copy, length, pkey};
        copy = nullptr;
        cache.next = (cache.next + 1) % KeyCache::kSlots;
    }
    pthread_mutex_unlock(&cache.lock);
    OPENSSL_free(copy);
}

void close_cache(KeyCache& cache) {
    pthread_mutex_lock(&cache.lock);
    cache.closed = true;
    for (KeyCache::Entry& e : cache.entries) {
        free_entry(e);
    }
    pthread_mutex_unlock(&cache.lock);
}

// A private key's identity in the cache; false when it cannot be made.
bool private_identity(const unsigned char* der, std::size_t length,
                      unsigned char (&id)[SHA256_DIGEST_LENGTH]) {
    unsigned int n = 0;
    return kit_library().sha256 &&
           EVP_Digest(der, length, id, &n, kit_library().sha256, nullptr) == 1 &&
           n == SHA256_DIGEST_LENGTH;
}

// The decoder takes DSA keys without parameters, with a negative value, or
// under a signature algorithm's identifier with a private value it cannot
// give back; such a key could not give its forms back, nor sign or verify,
// so it is no DSA key for the kit. Keys of other types pass.
bool dsa_numbers_readable(EVP_PKEY* pkey, bool isPrivate) {
    if (!EVP_PKEY_is_a(pkey, "DSA")) {
        return true;
    }
    const char* names[4] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                            isPrivate ? OSSL_PKEY_PARAM_PRIV_KEY : OSSL_PKEY_PARAM_PUB_KEY};
    bool readable = true;
    for (const char* name : names) {
        BIGNUM* bn = nullptr;
        readable = readable && EVP_PKEY_get_bn_param(pkey, name, &bn) == 1;
        BN_clear_free(bn);
    }
    return readable;
}

// A private key from its PrivateKeyInfo, the whole input and nothing after it;
// nullptr when the input is not one.
EVP_PKEY* import_private(KitKeyForm form, const unsigned char* der, std::size_t length) {
    // Under 1.3.14.3.2.12 the decoder gives a key whose private value cannot
    // be read back; the fast path gives one that can.
    EVP_PKEY* pkey = form == KIT_FORM_DSA_PRIVATE_DER ? fast_dsa_private(der, length)
                                                      : fast_rsa_private(der, length);
    if (!pkey) {
        const unsigned char* p = der;
        PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(length));
        if (p8 && p == der + length) {
            pkey = EVP_PKCS82PKEY_ex(p8, kit_library().context, nullptr);
        }
        PKCS8_PRIV_KEY_INFO_free(p8);
        if (pkey && !dsa_numbers_readable(pkey, true)) {
            EVP_PKEY_free(pkey);
            pkey = nullptr;
        }
    }
    return pkey;
}

// A public key from its SubjectPublicKeyInfo, the whole input and nothing
// after it; nullptr when the input is not one.
EVP_PKEY* import_public(const unsigned char* der, std::size_t length, bool rsa) {
    if (EVP_PKEY* pkey = fast_public(der, length, rsa)) {
        return pkey;
    }
    const unsigned char* p = der;
    EVP_PKEY* pkey =
        d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(length), kit_library().context, nullptr);
    if (pkey && (p != der + length || !dsa_numbers_readable(pkey, false))) {
        EVP_PKEY_free(pkey);
        pkey = nullptr;
    }
    return pkey;
}

int set_der(KitKeyObject* key, KitKeyForm form, const void* info) {
    const KitItem* item = static_cast<const KitItem*>(info);
    if (!item->data || item->len == 0 || item->len > 0x7FFFFFFF) {
        return KIT_ERR_KEY_INFO;
    }
    EVP_PKEY* pkey = nullptr;
    bool isPrivate = is_private_form(form);
    if (isPrivate) {
        unsigned char id[SHA256_DIGEST_LENGTH];
        bool named = private_identity(item->data, item->len, id);
        if (!named || !(pkey = cached_key(g_privateKeys, form, id, sizeof id))) {
            pkey = import_private(form, item->data, item->len);
            if (named && pkey && EVP_PKEY_is_a(pkey, der_algorithm(form))) {
                keep_key(g_privateKeys, form, id, sizeof id, pkey);
            }
        }
    } else if (!(pkey = cached_key(g_publicKeys, form, item->data, item->len))) {
        pkey = import_public(item->data, item->len, form == KIT_FORM_RSA_PUBLIC_DER);
        if (pkey && EVP_PKEY_is_a(pkey, der_algorithm(form))) {
            keep_key(g_publicKeys, form, item->data, item->len, pkey);
        }
    }
    if (!pkey || !EVP_PKEY_is_a(pkey, der_algorithm(form))) {
        EVP_PKEY_free(pkey);
        return KIT_ERR_KEY_INFO;
    }
    key->pkey = pkey;
    key->hasPrivate = isPrivate;
    return KIT_OK;
}

int get_secret(KitKeyObject* key, KitKeyForm form, void** info) {
    if (!key->bytes) {
        return KIT_ERR_KEY_INFO;
    }
    if (form == KIT_FORM_BYTES) {
        KitItem* item = static_cast<KitItem*>(key_alloc(key, sizeof(KitItem)));
        if (!item) {
            return KIT_ERR_MEMORY;
        }
        *item = KitItem{key->bytes, key->length};
        *info = item;
        return KIT_OK;
    }
    unsigned int length = form == KIT_FORM_DES24_STRONG ? 24 : 8;
    if (key->length != length) {
        return KIT_ERR_KEY_INFO;
    }
    if (!has_odd_parity(key->bytes, length)) {
        return KIT_ERR_KEY_PARITY;
    }
    if (form != KIT_FORM_DES8) {
        for (unsigned int part = 0; part < length; part += 8) {
            if (is_weak(key->bytes + part)) {
                return KIT_ERR_WEAK_KEY;
            }
        }
    }
    *info = key->bytes;
    return KIT_OK;
}

// DER built here, in room reserved up front so that nothing is copied on
// growth, and wiped when it goes.
class DerBytes {
public:
    explicit DerBytes(std::size_t room) { bytes_.reserve(room); }
    ~DerBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.capacity()); }
    DerBytes(const DerBytes&) = delete;
    DerBytes& operator=(const DerBytes&) = delete;

    void append(const unsigned char* data, std::size_t n) {
        bytes_.insert(bytes_.end(), data, data + n);
    }
    void header(unsigned char tag, std::size_t n) {
        PYXDERHeader h(tag, n);
        append(h.data(), h.size());
    }
    void wrap(unsigned char tag, const DerBytes& content) {
        header(tag, content.size());
        append(content.data(), content.size());
    }
    bool integer(const BIGNUM* bn) {
        int n = BN_num_bytes(bn);
        std::size_t at = bytes_.size();
        unsigned char buffer[1 + 1024];
        if (n < 0 || n > 1024 || BN_is_negative(bn)) {
            return false;
        }
        buffer[0] = 0;
        BN_bn2bin(bn, buffer + 1);
        // A leading zero only where the top bit is set, and for zero itself.
        bool lead = n == 0 || (buffer[1] & 0x80) != 0;
        header(0x02, static_cast<std::size_t>(n) + (lead ? 1 : 0));
        append(lead ? buffer : buffer + 1, static_cast<std::size_t>(n) + (lead ? 1 : 0));
        OPENSSL_cleanse(buffer, sizeof buffer);
        return bytes_.size() > at;
    }
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
};

// DSA keys are written under the identifier 1.3.14.3.2.12 (kDSAOldIdentifier)
// with the parameters {p, q, g}, the form the toolkit's key conversions read.

int get_dsa_der(KitKeyObject* key, KitKeyForm form, void** info) {
    const bool isPrivate = is_private_form(form);
    BIGNUM* n[4] = {};
    const char* names[4] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                            isPrivate ? OSSL_PKEY_PARAM_PRIV_KEY : OSSL_PKEY_PARAM_PUB_KEY};
    int status = KIT_OK;
    for (int i = 0; i < 4 && status == KIT_OK; ++i) {
        if (EVP_PKEY_get_bn_param(key->pkey, names[i], &n[i]) != 1) {
            status = KIT_ERR_ENGINE;
        }
    }
    std::size_t room = 64;
    for (BIGNUM* b : n) {
        room += b ? static_cast<std::size_t>(BN_num_bytes(b)) + 8 : 0;
    }
    KitItem* item = nullptr;
    if (status == KIT_OK) {
        DerBytes params(room), algorithm(room), value(room), wrapped(room), body(room), der(room);
        if (!params.integer(n[0]) || !params.integer(n[1]) || !params.integer(n[2]) ||
            !value.integer(n[3])) {
            status = KIT_ERR_ENGINE;
        } else {
            algorithm.append(kDSAOldIdentifier, sizeof kDSAOldIdentifier);
            algorithm.wrap(0x30, params);
            if (isPrivate) {
                static const unsigned char version[] = {0x02, 0x01, 0x00};
                body.append(version, sizeof version);
                body.wrap(0x30, algorithm);
                body.wrap(0x04, value);
            } else {
                static const unsigned char unused = 0x00;
                wrapped.append(&unused, 1);
                wrapped.append(value.data(), value.size());
                body.wrap(0x30, algorithm);
                body.wrap(0x03, wrapped);
            }
            der.wrap(0x30, body);
            item = static_cast<KitItem*>(key_alloc(key, sizeof(KitItem) + der.size()));
            if (item) {
                item->data = reinterpret_cast<unsigned char*>(item + 1);
                item->len = static_cast<unsigned int>(der.size());
                kit_host_copy(item->data, der.data(), item->len);
                *info = item;
            } else {
                status = KIT_ERR_MEMORY;
            }
        }
    }
    for (BIGNUM* b : n) {
        BN_clear_free(b);
    }
    return status;
}

int get_der(KitKeyObject* key, KitKeyForm form, void** info) {
    if (form == KIT_FORM_DSA_PUBLIC_DER || form == KIT_FORM_DSA_PRIVATE_DER) {
        return get_dsa_der(key, form, info);
    }
    unsigned char* der = nullptr;
    int length = -1;
    if (is_private_form(form)) {
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key->pkey);
        if (p8) {
            length = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
        }
        PKCS8_PRIV_KEY_INFO_free(p8);
    } else {
        length = i2d_PUBKEY(key->pkey, &der);
    }
    if (length <= 0) {
        return KIT_ERR_ENGINE;
    }
    KitItem* item = static_cast<KitItem*>(key_alloc(key, sizeof(KitItem) + length));
    if (item) {
        item->data = reinterpret_cast<unsigned char*>(item + 1);
        item->len = static_cast<unsigned int>(length);
        kit_host_copy(item->data, der, item->len);
        *info = item;
    }
    OPENSSL_clear_free(der, length);
    return item ? KIT_OK : KIT_ERR_MEMORY;
}

// One big-endian number of the key, in storage of the key object.
int get_number(KitKeyObject* key, const char* name, KitItem* out) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key->pkey, name, &bn) != 1) {
        return KIT_ERR_ENGINE;
    }
    int length = BN_num_bytes(bn);
    unsigned char* bytes = static_cast<unsigned char*>(key_alloc(key, length > 0 ? length : 1));
    if (bytes) {
        BN_bn2bin(bn, bytes);
    }
    BN_clear_free(bn);
    if (!bytes) {
        return KIT_ERR_MEMORY;
    }
    *out = KitItem{bytes, static_cast<unsigned int>(length)};
    return KIT_OK;
}

// Several numbers of the key in one request to the key's provider, which
// answers each request with all the numbers it holds; one at a time where
// it cannot.
int get_numbers(KitKeyObject* key, std::initializer_list<std::pair<const char*, KitItem*>> wanted) {
    auto oneByOne = [&] {
        for (const auto& w : wanted) {
            if (int status = get_number(key, w.first, w.second)) {
                return status;
            }
        }
        return static_cast<int>(KIT_OK);
    };
    constexpr std::size_t kMost = 4;
    const int bits = EVP_PKEY_get_bits(key->pkey);
    if (bits <= 0 || wanted.size() > kMost) {
        return oneByOne();
    }
    // Every number of these keys is below 2^bits.
    const std::size_t room = static_cast<std::size_t>(bits) / 8 + 1;
    OSSL_PARAM params[kMost + 1];
    unsigned char* areas[kMost];
    std::size_t count = 0;
    for (const auto& w : wanted) {
        areas[count] = static_cast<unsigned char*>(key_alloc(key, room));
        if (!areas[count]) {
            return KIT_ERR_MEMORY;
        }
        params[count] = OSSL_PARAM_construct_BN(w.first, areas[count], room);
        ++count;
    }
    params[count] = OSSL_PARAM_construct_end();
    bool answered = EVP_PKEY_get_params(key->pkey, params) == 1;
    for (std::size_t i = 0; answered && i < count; ++i) {
        answered = OSSL_PARAM_modified(&params[i]) && params[i].return_size <= room;
    }
    if (!answered) {
        return oneByOne();
    }
    std::size_t i = 0;
    for (const auto& w : wanted) {
        // The parameter holds the number in the machine's byte order.
        unsigned char* bytes = areas[i];
        std::size_t length = params[i].return_size;
        ++i;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        for (std::size_t a = 0, b = length; a + 1 < b; ++a, --b) {
            std::swap(bytes[a], bytes[b - 1]);
        }
#endif
        std::size_t skip = 0;
        while (skip < length && bytes[skip] == 0) {
            ++skip;
        }
        *w.second = KitItem{bytes + skip, static_cast<unsigned int>(length - skip)};
    }
    return KIT_OK;
}

int get_components(KitKeyObject* key, KitKeyForm form, void** info) {
    int status = KIT_OK;
    if (form == KIT_FORM_RSA_PUBLIC_COMPONENTS) {
        auto* c =
            static_cast<KitRSAPublicComponents*>(key_alloc(key, sizeof(KitRSAPublicComponents)));
        if (!c) {
            return KIT_ERR_MEMORY;
        }
        if (!(status = get_numbers(key, {{OSSL_PKEY_PARAM_RSA_N, &c->modulus},
                                         {OSSL_PKEY_PARAM_RSA_E, &c->exponent}}))) {
            *info = c;
        }
    } else if (form == KIT_FORM_RSA_PRIVATE_COMPONENTS) {
        auto* c =
            static_cast<KitRSAPrivateComponents*>(key_alloc(key, sizeof(KitRSAPrivateComponents)));
        if (!c) {
            return KIT_ERR_MEMORY;
        }
        if (!(status = get_numbers(key, {{OSSL_PKEY_PARAM_RSA_N, &c->modulus},
                                         {OSSL_PKEY_PARAM_RSA_E, &c->publicExponent},
                                         {OSSL_PKEY_PARAM_RSA_D, &c->privateExponent}}))) {
            *info = c;
        }
    } else {
        auto* c = static_cast<KitDSAComponents*>(key_alloc(key, sizeof(KitDSAComponents)));
        if (!c) {
            return KIT_ERR_MEMORY;
        }
        const char* value = form == KIT_FORM_DSA_PRIVATE_COMPONENTS ? OSSL_PKEY_PARAM_PRIV_KEY
                                                                    : OSSL_PKEY_PARAM_PUB_KEY;
        if (!(status = get_numbers(key, {{value, &c->value},
                                         {OSSL_PKEY_PARAM_FFC_P, &c->prime},
                                         {OSSL_PKEY_PARAM_FFC_Q, &c->subPrime},
                                         {OSSL_PKEY_PARAM_FFC_G, &c->base}}))) {
            *info = c;
        }
    }
    return status;
}

}  // namespace

int kit_key_set_pair(KitKeyObject* publicKey, KitKeyObject* privateKey, EVP_PKEY* pair) {
    if (publicKey->type || privateKey->type) {
        return KIT_ERR_KEY_SET;
    }
    const bool rsa = EVP_PKEY_is_a(pair, "RSA");
    // The public object gets a key of its own with the public half only.
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(pair, &der);
    if (length <= 0) {
        return KIT_ERR_ENGINE;
    }
    EVP_PKEY* pub = import_public(der, static_cast<std::size_t>(length), rsa);
    OPENSSL_free(der);
    if (!pub) {
        return KIT_ERR_ENGINE;
    }
    if (EVP_PKEY_up_ref(pair) != 1) {
        EVP_PKEY_free(pub);
        return KIT_ERR_ENGINE;
    }
    publicKey->pkey = pub;
    publicKey->hasPrivate = false;
    publicKey->type = rsa ? &KIT_KI_RSA_PUBLIC_DER : &KIT_KI_DSA_PUBLIC_DER;
    privateKey->pkey = pair;
    privateKey->hasPrivate = true;
    privateKey->type = rsa ? &KIT_KI_RSA_PRIVATE_DER : &KIT_KI_DSA_PRIVATE_DER;
    return KIT_OK;
}

int kit_CreateKeyObject(KIT_KEY_OBJ* key) {
    if (int injected = kit_injected_status()) {
        return injected;
    }
    if (!key) {
        return KIT_ERR_ARGUMENT;
    }
    void* block = kit_alloc_zeroed(sizeof(KitKeyObject));
    if (!block) {
        return KIT_ERR_MEMORY;
    }
    *key = new (block) KitKeyObject{};
    return KIT_OK;
}

void kit_DestroyKeyObject(KIT_KEY_OBJ* key) {
    if (!key || !*key) {
        return;
    }
    KitKeyObject* k = *key;
    EVP_PKEY_free(k->pkey);
    for (KitKeyBlock* b = k->blocks; b;) {
        KitKeyBlock* next = b->next;
        kit_release(b, b->size, true);
        b = next;
    }
    k->~KitKeyObject();
    kit_release(k, sizeof(KitKeyObject), true);
    *key = nullptr;
}

int kit_SetKeyInfo(KIT_KEY_OBJ key, KIT_KEY_INFO_TYPE type, const void* info) {
    if (int injected = kit_injected_status()) {
        return injected;
    }
    if (!key || !type || !info) {
        return KIT_ERR_ARGUMENT;
    }
    if (key->type) {
        return KIT_ERR_KEY_SET;
    }
    if (!kit_library().ready) {
        return KIT_ERR_ENGINE;
    }
    int status;
    switch (type->form) {
        case KIT_FORM_BYTES:
        case KIT_FORM_DES8:
        case KIT_FORM_DES8_STRONG:
        case KIT_FORM_DES24_STRONG:
            status = set_secret(key, type->form, info);
            break;
        case KIT_FORM_RSA_PUBLIC_DER:
        case KIT_FORM_RSA_PRIVATE_DER:
        case KIT_FORM_DSA_PUBLIC_DER:
        case KIT_FORM_DSA_PRIVATE_DER:
            status = set_der(key, type->form, info);
            break;
        default:
            return KIT_ERR_KEY_INFO;  // the component forms are read only
    }
    if (status == KIT_OK) {
        key->type = type;
    }
    return status;
}

int kit_GetKeyInfo(void** info, KIT_KEY_OBJ key, KIT_KEY_INFO_TYPE type) {
    if (int injected = kit_injected_status()) {
        return injected;
    }
    if (!info || !key || !type) {
        return KIT_ERR_ARGUMENT;
    }
    if (!key->type) {
        return KIT_ERR_NO_KEY;
    }
    KitKeyForm form = type->form;
    if (key->forms[form]) {
        *info = key->forms[form];
        return KIT_OK;
    }
    int status;
    if (is_secret_form(form)) {
        status = get_secret(key, form, info);
    } else if (!key->pkey || !EVP_PKEY_is_a(key->pkey, der_algorithm(form)) ||
               (is_private_form(form) && !key->hasPrivate)) {
        status = KIT_ERR_KEY_INFO;
    } else if (form <= KIT_FORM_DSA_PRIVATE_DER) {
        status = get_der(key, form, info);
    } else {
        status = get_components(key, form, info);
    }
    if (status == KIT_OK) {
        key->forms[form] = *info;
    }
    return status;
}

void kit_key_cache_close() {
    close_cache(g_publicKeys);
    close_cache(g_privateKeys);
}
