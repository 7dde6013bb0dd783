// Key and parameter generation: RSA key pairs through OpenSSL's key
// generation, DSA parameters with a 160-bit q by the FIPS 186-2 method, and
// DSA keys made here from them, since OpenSSL's DSA key generation refuses
// primes below 1024 bits.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rsa.h>

#include <new>

#include "kitinternal.h"

namespace {

constexpr unsigned int kDSAMinBits = 512;
constexpr unsigned int kDSAMaxBits = 1024;
constexpr unsigned int kDSAQBits = 160;

int generate_rsa(KitGenerateEngine* e, EVP_PKEY** pair) {
    OSSL_LIB_CTX* context = kit_library().context;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(context, "RSA", nullptr);
    BIGNUM* exponent = BN_bin2bn(e->exponent, static_cast<int>(e->exponentLength), nullptr);
    int status = KIT_OK;
    if (!ctx || !exponent) {
        status = KIT_ERR_MEMORY;
    } else if (EVP_PKEY_keygen_init(ctx) != 1 ||
               EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(e->bits)) != 1 ||
               EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent) != 1 ||
               EVP_PKEY_generate(ctx, pair) != 1) {
        status = KIT_ERR_ENGINE;  // below 512 bits among others
    }
    BN_free(exponent);
    EVP_PKEY_CTX_free(ctx);
    return status;
}

// x at random in [1, q - 1], y = g^x mod p.
int generate_dsa(KitGenerateEngine* e, EVP_PKEY** pair) {
    OSSL_LIB_CTX* context = kit_library().context;
    BIGNUM* p = nullptr;
    BIGNUM* q = nullptr;
    BIGNUM* g = nullptr;
    if (EVP_PKEY_get_bn_param(e->parameters, OSSL_PKEY_PARAM_FFC_P, &p) != 1 ||
        EVP_PKEY_get_bn_param(e->parameters, OSSL_PKEY_PARAM_FFC_Q, &q) != 1 ||
        EVP_PKEY_get_bn_param(e->parameters, OSSL_PKEY_PARAM_FFC_G, &g) != 1) {
        BN_free(p);
        BN_free(q);
        BN_free(g);
        return KIT_ERR_ENGINE;
    }
    BN_CTX* bn = BN_CTX_secure_new_ex(context);
    BIGNUM* range = BN_new();
    BIGNUM* x = BN_secure_new();
    BIGNUM* y = BN_new();
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(context, "DSA", nullptr);
    int status = KIT_OK;
    if (!bn || !range || !x || !y || !build || !ctx) {
        status = KIT_ERR_MEMORY;
    } else {
        BN_set_flags(x, BN_FLG_CONSTTIME);
        if (!BN_sub(range, q, BN_value_one()) || !BN_priv_rand_range_ex(x, range, 0, bn) ||
            !BN_add(x, x, BN_value_one()) || !BN_mod_exp_mont_consttime(y, g, x, p, bn, nullptr) ||
            !OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_P, p) ||
            !OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_Q, q) ||
            !OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_G, g) ||
            !OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PUB_KEY, y) ||
            !OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PRIV_KEY, x) ||
            !(params = OSSL_PARAM_BLD_to_param(build)) || EVP_PKEY_fromdata_init(ctx) != 1 ||
            EVP_PKEY_fromdata(ctx, pair, EVP_PKEY_KEYPAIR, params) != 1) {
            status = KIT_ERR_ENGINE;
        }
    }
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    EVP_PKEY_CTX_free(ctx);
    BN_free(y);
    BN_clear_free(x);
    BN_free(range);
    BN_CTX_free(bn);
    BN_free(p);
    BN_free(q);
    BN_free(g);
    return status;
}

}  // namespace

int kit_generate_create(KitGenerateEngine** engine, const KitAlgorithmInfoType* type,
                        const void* info) {
    unsigned int bits = 0;
    const KitItem* exponent = nullptr;
    if (type->family == KIT_FAMILY_PARAMGEN) {
        if (!info) {
            return KIT_ERR_INFO;
        }
        bits = static_cast<const KitDSAParamGenParams*>(info)->primeBits;
    } else if (type->pk == KIT_PK_RSA) {
        const KitRSAKeyGenParams* rsa = static_cast<const KitRSAKeyGenParams*>(info);
        if (!rsa || !rsa->publicExponent.data || rsa->publicExponent.len == 0 ||
            rsa->publicExponent.len > 64) {
            return KIT_ERR_INFO;
        }
        bits = rsa->modulusBits;
        exponent = &rsa->publicExponent;
    } else if (info) {
        return KIT_ERR_INFO;  // DSA keys take their parameters from generation
    }
    void* block = kit_alloc_zeroed(sizeof(KitGenerateEngine));
    if (!block) {
        return KIT_ERR_MEMORY;
    }
    KitGenerateEngine* e = new (block) KitGenerateEngine{};
    e->pk = type->pk;
    e->bits = bits;
    if (exponent) {
        e->exponent = static_cast<unsigned char*>(kit_alloc_zeroed(exponent->len));
        if (!e->exponent) {
            kit_generate_destroy(e);
            return KIT_ERR_MEMORY;
        }
        kit_host_copy(e->exponent, exponent->data, exponent->len);
        e->exponentLength = exponent->len;
    }
    *engine = e;
    return KIT_OK;
}

void kit_generate_destroy(KitGenerateEngine* engine) {
    if (!engine) {
        return;
    }
    kit_release(engine->exponent, engine->exponentLength, false);
    EVP_PKEY_free(engine->parameters);
    engine->~KitGenerateEngine();
    kit_release(engine, sizeof(KitGenerateEngine), true);
}

int kit_generate_parameters(KitGenerateEngine* e, EVP_PKEY** parameters) {
    // Outside this range q would not be 160 bits, and DSA signatures would
    // not fit the 48 bytes the provider allows them.
    if (e->bits < kDSAMinBits || e->bits > kDSAMaxBits) {
        return KIT_ERR_INFO;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(kit_library().context, "DSA", nullptr);
    if (!ctx) {
        return KIT_ERR_MEMORY;
    }
    char type[] = "fips186_2";
    size_t pbits = e->bits;
    size_t qbits = kDSAQBits;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_FFC_TYPE, type, 0),
        OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_FFC_PBITS, &pbits),
        OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_FFC_QBITS, &qbits),
        OSSL_PARAM_construct_end(),
    };
    int status = KIT_OK;
    if (EVP_PKEY_paramgen_init(ctx) != 1 || EVP_PKEY_CTX_set_params(ctx, params) != 1 ||
        EVP_PKEY_paramgen(ctx, parameters) != 1) {
        status = KIT_ERR_ENGINE;
    }
    EVP_PKEY_CTX_free(ctx);
    return status;
}

int kit_generate_keypair(KitGenerateEngine* engine, EVP_PKEY** pair) {
    if (engine->pk == KIT_PK_RSA) {
        return generate_rsa(engine, pair);
    }
    if (!engine->parameters) {
        return KIT_ERR_INFO;
    }
    return generate_dsa(engine, pair);
}
