// The digest engine: MD5 and SHA-1 from the kit's library context, MD2 from
// Nettle (the system's OpenSSL is built without it).
#include <openssl/evp.h>

#include <new>

#include "kitinternal.h"

namespace {

const EVP_MD* evp_digest(KitDigestKind kind) {
    const KitLibrary& lib = kit_library();
    switch (kind) {
        case KIT_DIGEST_MD5:
            return lib.md5;
        case KIT_DIGEST_SHA1:
            return lib.sha1;
        default:
            return nullptr;
    }
}

}  // namespace

unsigned int kit_digest_length(KitDigestKind kind) {
    switch (kind) {
        case KIT_DIGEST_MD2:
        case KIT_DIGEST_MD5:
            return 16;
        case KIT_DIGEST_SHA1:
            return 20;
        default:
            return 0;
    }
}

int kit_digest_create(KitDigestEngine** engine, KitDigestKind kind) {
    void* block = kit_alloc_zeroed(sizeof(KitDigestEngine));
    if (!block) {
        return KIT_ERR_MEMORY;
    }
    KitDigestEngine* e = new (block) KitDigestEngine{};
    e->kind = kind;
    if (kind != KIT_DIGEST_MD2) {
        e->evp = EVP_MD_CTX_new();
        if (!e->evp || !evp_digest(kind)) {
            int status = e->evp ? KIT_ERR_ENGINE : KIT_ERR_MEMORY;
            kit_digest_destroy(e);
            return status;
        }
    }
    *engine = e;
    return KIT_OK;
}

void kit_digest_destroy(KitDigestEngine* engine) {
    if (!engine) {
        return;
    }
    EVP_MD_CTX_free(engine->evp);
    EVP_MD_CTX_free(engine->savedEvp[0]);
    EVP_MD_CTX_free(engine->savedEvp[1]);
    engine->~KitDigestEngine();
    kit_release(engine, sizeof(KitDigestEngine), true);
}

int kit_digest_start(KitDigestEngine* engine) {
    engine->restart = false;
    if (engine->kind == KIT_DIGEST_MD2) {
        md2_init(&engine->md2);
        return KIT_OK;
    }
    return EVP_DigestInit_ex2(engine->evp, evp_digest(engine->kind), nullptr) == 1 ? KIT_OK
                                                                                   : KIT_ERR_ENGINE;
}

int kit_digest_update(KitDigestEngine* engine, const unsigned char* data, unsigned int length) {
    if (engine->restart) {
        if (int status = kit_digest_start(engine)) {
            return status;
        }
    }
    if (length == 0) {
        return KIT_OK;
    }
    if (engine->kind == KIT_DIGEST_MD2) {
        md2_update(&engine->md2, length, data);
        return KIT_OK;
    }
    return EVP_DigestUpdate(engine->evp, data, length) == 1 ? KIT_OK : KIT_ERR_ENGINE;
}

int kit_digest_save(KitDigestEngine* engine, unsigned int slot) {
    if (engine->restart) {
        if (int status = kit_digest_start(engine)) {
            return status;
        }
    }
    if (engine->kind == KIT_DIGEST_MD2) {
        engine->savedMd2[slot] = engine->md2;
    } else {
        if (!engine->savedEvp[slot] && !(engine->savedEvp[slot] = EVP_MD_CTX_new())) {
            return KIT_ERR_MEMORY;
        }
        if (EVP_MD_CTX_copy_ex(engine->savedEvp[slot], engine->evp) != 1) {
            engine->saved[slot] = false;
            return KIT_ERR_ENGINE;
        }
    }
    engine->saved[slot] = true;
    return KIT_OK;
}

int kit_digest_from_state(KitDigestEngine* engine, unsigned int slot, const unsigned char* data,
                          unsigned int length, unsigned char* out, unsigned int* outLength,
                          unsigned int maxOutLength) {
    const unsigned int size = kit_digest_length(engine->kind);
    if (maxOutLength < size) {
        return KIT_ERR_OUTPUT_LENGTH;
    }
    if (!engine->saved[slot]) {
        return KIT_ERR_NOT_INITIALISED;
    }
    engine->restart = true;
    if (engine->kind == KIT_DIGEST_MD2) {
        engine->md2 = engine->savedMd2[slot];
        if (length > 0) {
            md2_update(&engine->md2, length, data);
        }
        md2_digest(&engine->md2, size, out);
        *outLength = size;
        return KIT_OK;
    }
    unsigned int written = 0;
    if (EVP_MD_CTX_copy_ex(engine->evp, engine->savedEvp[slot]) != 1 ||
        (length > 0 && EVP_DigestUpdate(engine->evp, data, length) != 1) ||
        EVP_DigestFinal_ex(engine->evp, out, &written) != 1 || written != size) {
        return KIT_ERR_ENGINE;
    }
    *outLength = written;
    return KIT_OK;
}

int kit_digest_finish(KitDigestEngine* engine, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength) {
    unsigned int length = kit_digest_length(engine->kind);
    if (maxOutLength < length) {
        return KIT_ERR_OUTPUT_LENGTH;
    }
    if (engine->restart) {
        if (int status = kit_digest_start(engine)) {
            return status;
        }
    }
    engine->restart = true;
    if (engine->kind == KIT_DIGEST_MD2) {
        md2_digest(&engine->md2, length, out);
        *outLength = length;
        return KIT_OK;
    }
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(engine->evp, out, &written) != 1 || written != length) {
        return KIT_ERR_ENGINE;
    }
    *outLength = written;
    return KIT_OK;
}
