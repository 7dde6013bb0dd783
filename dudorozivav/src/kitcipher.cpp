// The cipher engine: DES-CBC, RC2-CBC and RC4 from the legacy provider and
// triple-DES EDE CBC from the default one, each through the kit's library
// context, and RSA PKCS #1 v1.5 blocks in the four directions.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rsa.h>

#include <new>

#include "kitinternal.h"

namespace {

constexpr unsigned int kMaxBlock = 16;
// PKCS #1 v1.5 takes at most the modulus length less 11 bytes of message.
constexpr unsigned int kPkcs1Overhead = 11;

const char* cipher_name(KitCipherKind kind) {
    switch (kind) {
        case KIT_CIPHER_DES:
            return "DES-CBC";
        case KIT_CIPHER_DES_EDE3:
            return "DES-EDE3-CBC";
        case KIT_CIPHER_RC2:
            return "RC2-CBC";
        case KIT_CIPHER_RC4:
            return "RC4";
        default:
            return nullptr;
    }
}

bool is_rsa(KitCipherKind kind) {
    return kind == KIT_CIPHER_RSA_PUBLIC || kind == KIT_CIPHER_RSA_PRIVATE;
}

// The key bytes a symmetric cipher takes, by length.
bool key_fits(KitCipherKind kind, unsigned int length) {
    switch (kind) {
        case KIT_CIPHER_DES:
            return length == 8;
        case KIT_CIPHER_DES_EDE3:
            return length == 24;
        case KIT_CIPHER_RC2:
            return length >= 1 && length <= 128;
        case KIT_CIPHER_RC4:
            return length >= 1 && length <= 256;
        default:
            return false;
    }
}

void drop_input(KitCipherEngine* e) {
    if (e->input) {
        kit_release(e->input, e->inputRoom, true);
    }
    e->input = nullptr;
    e->inputLength = 0;
    e->inputRoom = 0;
}

int start_symmetric(KitCipherEngine* e, KitKeyObject* key, bool encrypt) {
    if (!key->bytes || !key_fits(e->kind, key->length)) {
        return KIT_ERR_KEY_INFO;
    }
    const int enc = encrypt ? 1 : 0;
    if (EVP_CipherInit_ex2(e->ctx, e->cipher, nullptr, nullptr, enc, nullptr) != 1) {
        return KIT_ERR_ENGINE;
    }
    // The key length, and RC2's effective bits, go in before the key: set
    // after it, the schedule is already made from the defaults.
    if (e->kind == KIT_CIPHER_RC2 || e->kind == KIT_CIPHER_RC4) {
        if (EVP_CIPHER_CTX_set_key_length(e->ctx, static_cast<int>(key->length)) != 1) {
            return KIT_ERR_KEY_INFO;
        }
    }
    if (e->kind == KIT_CIPHER_RC2) {
        size_t bits = e->rc2Bits;
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits),
            OSSL_PARAM_construct_end(),
        };
        if (EVP_CIPHER_CTX_set_params(e->ctx, params) != 1) {
            return KIT_ERR_INFO;
        }
    }
    const unsigned char* iv = e->kind == KIT_CIPHER_RC4 ? nullptr : e->iv;
    if (EVP_CipherInit_ex2(e->ctx, nullptr, key->bytes, iv, enc, nullptr) != 1) {
        return KIT_ERR_ENGINE;
    }
    if (e->kind != KIT_CIPHER_RC4 && EVP_CIPHER_CTX_set_padding(e->ctx, e->pad ? 1 : 0) != 1) {
        return KIT_ERR_ENGINE;
    }
    return KIT_OK;
}

int start_rsa(KitCipherEngine* e, KitKeyObject* key, bool encrypt) {
    if (!key->pkey || !EVP_PKEY_is_a(key->pkey, "RSA")) {
        return KIT_ERR_KEY_INFO;
    }
    if (e->kind == KIT_CIPHER_RSA_PRIVATE && !key->hasPrivate) {
        return KIT_ERR_KEY_INFO;
    }
    if (int status = kit_bind_pkey(e->pkey, e->pctx, key->pkey)) {
        return status;
    }
    int ok;
    if (e->kind == KIT_CIPHER_RSA_PUBLIC) {
        ok = encrypt ? EVP_PKEY_encrypt_init(e->pctx) : EVP_PKEY_verify_recover_init(e->pctx);
    } else {
        ok = encrypt ? EVP_PKEY_sign_init(e->pctx) : EVP_PKEY_decrypt_init(e->pctx);
    }
    if (ok != 1 || EVP_PKEY_CTX_set_rsa_padding(e->pctx, RSA_PKCS1_PADDING) != 1) {
        return KIT_ERR_ENGINE;
    }
    unsigned int size = static_cast<unsigned int>(EVP_PKEY_get_size(e->pkey));
    if (size <= kPkcs1Overhead) {
        return KIT_ERR_KEY_INFO;
    }
    if (e->inputRoom != size) {
        drop_input(e);
        e->input = static_cast<unsigned char*>(kit_alloc_zeroed(size));
        if (!e->input) {
            return KIT_ERR_MEMORY;
        }
        e->inputRoom = size;
    }
    e->inputLength = 0;
    return KIT_OK;
}

// Symmetric output goes straight to the caller when the bound leaves room for
// the worst case, and through a local block otherwise, so that no call writes
// past the bound.
int update_symmetric(KitCipherEngine* e, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength, const unsigned char* in, unsigned int inLength) {
    if (inLength > 0x7FFFFFFF - kMaxBlock) {
        return KIT_ERR_INPUT_LENGTH;
    }
    int written = 0;
    if (inLength == 0) {
        *outLength = 0;
        return KIT_OK;
    }
    if (out && maxOutLength >= inLength + kMaxBlock) {
        if (EVP_CipherUpdate(e->ctx, out, &written, in, static_cast<int>(inLength)) != 1) {
            return KIT_ERR_ENGINE;
        }
        *outLength = static_cast<unsigned int>(written);
        return KIT_OK;
    }
    // Small bounds: a piece at a time through a local block.
    unsigned int total = 0;
    unsigned char block[2 * kMaxBlock];
    int status = KIT_OK;
    while (inLength > 0 && status == KIT_OK) {
        unsigned int piece = inLength < kMaxBlock ? inLength : kMaxBlock;
        if (EVP_CipherUpdate(e->ctx, block, &written, in, static_cast<int>(piece)) != 1) {
            status = KIT_ERR_ENGINE;
        } else if (static_cast<unsigned int>(written) > maxOutLength - total ||
                   (written > 0 && !out)) {
            status = KIT_ERR_OUTPUT_LENGTH;
        } else {
            kit_host_copy(out + total, block, static_cast<unsigned int>(written));
            total += static_cast<unsigned int>(written);
            in += piece;
            inLength -= piece;
        }
    }
    OPENSSL_cleanse(block, sizeof block);
    *outLength = total;
    return status;
}

int finish_symmetric(KitCipherEngine* e, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength) {
    unsigned char block[kMaxBlock];
    int written = 0;
    int status = KIT_OK;
    if (EVP_CipherFinal_ex(e->ctx, block, &written) != 1) {
        // Unpadded input of part of a block, or padding that does not check out.
        status = !e->pad ? KIT_ERR_INPUT_LENGTH : e->encrypt ? KIT_ERR_ENGINE : KIT_ERR_DATA;
    } else if (static_cast<unsigned int>(written) > maxOutLength || (written > 0 && !out)) {
        status = KIT_ERR_OUTPUT_LENGTH;
    } else {
        kit_host_copy(out, block, static_cast<unsigned int>(written));
        *outLength = static_cast<unsigned int>(written);
    }
    OPENSSL_cleanse(block, sizeof block);
    return status;
}

int update_rsa(KitCipherEngine* e, const unsigned char* in, unsigned int inLength,
               unsigned int* outLength) {
    unsigned int limit = e->encrypt ? e->inputRoom - kPkcs1Overhead : e->inputRoom;
    if (inLength > limit - e->inputLength) {
        return KIT_ERR_INPUT_LENGTH;
    }
    kit_host_copy(e->input + e->inputLength, in, inLength);
    e->inputLength += inLength;
    *outLength = 0;
    return KIT_OK;
}

int finish_rsa(KitCipherEngine* e, unsigned char* out, unsigned int* outLength,
               unsigned int maxOutLength, KitAlgorithmObject* random) {
    const bool publicEncrypt = e->encrypt && e->kind == KIT_CIPHER_RSA_PUBLIC;
    if (publicEncrypt && !kit_random_ready(random)) {
        return KIT_ERR_ARGUMENT;
    }
    if (!e->encrypt && e->inputLength != e->inputRoom) {
        return KIT_ERR_INPUT_LENGTH;  // a block is exactly the modulus long
    }
    unsigned int size = e->inputRoom;
    unsigned char* result = static_cast<unsigned char*>(kit_alloc_zeroed(size));
    if (!result) {
        return KIT_ERR_MEMORY;
    }
    size_t written = size;
    int ok;
    if (e->kind == KIT_CIPHER_RSA_PUBLIC) {
        ok = e->encrypt
                 ? EVP_PKEY_encrypt(e->pctx, result, &written, e->input, e->inputLength)
                 : EVP_PKEY_verify_recover(e->pctx, result, &written, e->input, e->inputLength);
    } else {
        ok = e->encrypt ? EVP_PKEY_sign(e->pctx, result, &written, e->input, e->inputLength)
                        : EVP_PKEY_decrypt(e->pctx, result, &written, e->input, e->inputLength);
    }
    int status = KIT_OK;
    if (ok != 1) {
        status = e->encrypt ? KIT_ERR_ENGINE : KIT_ERR_DATA;
    } else if (written > maxOutLength || (written > 0 && !out)) {
        status = KIT_ERR_OUTPUT_LENGTH;
    } else {
        kit_host_copy(out, result, static_cast<unsigned int>(written));
        *outLength = static_cast<unsigned int>(written);
    }
    kit_release(result, size, true);
    OPENSSL_cleanse(e->input, e->inputRoom);
    e->inputLength = 0;
    return status;
}

}  // namespace

int kit_cipher_create(KitCipherEngine** engine, const KitAlgorithmInfoType* type,
                      const void* info) {
    const bool cbc = type->cipher == KIT_CIPHER_DES || type->cipher == KIT_CIPHER_DES_EDE3 ||
                     type->cipher == KIT_CIPHER_RC2;
    if (cbc != (info != nullptr)) {
        return KIT_ERR_INFO;  // only the CBC ciphers take info
    }
    const unsigned char* iv = static_cast<const unsigned char*>(info);
    unsigned int rc2Bits = 0;
    if (type->cipher == KIT_CIPHER_RC2) {
        const KitRC2Params* rc2 = static_cast<const KitRC2Params*>(info);
        if (!rc2->iv || rc2->effectiveBits == 0 || rc2->effectiveBits > 1024) {
            return KIT_ERR_INFO;
        }
        iv = rc2->iv;
        rc2Bits = rc2->effectiveBits;
    }
    void* block = kit_alloc_zeroed(sizeof(KitCipherEngine));
    if (!block) {
        return KIT_ERR_MEMORY;
    }
    KitCipherEngine* e = new (block) KitCipherEngine{};
    e->kind = type->cipher;
    e->pad = type->pad;
    e->rc2Bits = rc2Bits;
    if (iv) {
        kit_host_copy(e->iv, iv, sizeof e->iv);
    }
    if (!is_rsa(e->kind)) {
        // A missing provider makes only its own ciphers unavailable.
        e->cipher = EVP_CIPHER_fetch(kit_library().context, cipher_name(e->kind), nullptr);
        e->ctx = EVP_CIPHER_CTX_new();
        if (!e->cipher || !e->ctx) {
            int status = e->cipher ? KIT_ERR_MEMORY : KIT_ERR_NOT_AVAILABLE;
            kit_cipher_destroy(e);
            return status;
        }
    }
    *engine = e;
    return KIT_OK;
}

void kit_cipher_destroy(KitCipherEngine* engine) {
    if (!engine) {
        return;
    }
    EVP_CIPHER_CTX_free(engine->ctx);
    EVP_CIPHER_free(engine->cipher);
    EVP_PKEY_CTX_free(engine->pctx);
    EVP_PKEY_free(engine->pkey);
    drop_input(engine);
    engine->~KitCipherEngine();
    kit_release(engine, sizeof(KitCipherEngine), true);
}

int kit_cipher_start(KitCipherEngine* engine, KitKeyObject* key, bool encrypt) {
    engine->encrypt = encrypt;
    return is_rsa(engine->kind) ? start_rsa(engine, key, encrypt)
                                : start_symmetric(engine, key, encrypt);
}

int kit_cipher_update(KitCipherEngine* engine, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength, const unsigned char* in, unsigned int inLength) {
    return is_rsa(engine->kind)
               ? update_rsa(engine, in, inLength, outLength)
               : update_symmetric(engine, out, outLength, maxOutLength, in, inLength);
}

int kit_cipher_finish(KitCipherEngine* engine, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength, KitAlgorithmObject* random) {
    return is_rsa(engine->kind) ? finish_rsa(engine, out, outLength, maxOutLength, random)
                                : finish_symmetric(engine, out, outLength, maxOutLength);
}
