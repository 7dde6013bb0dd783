// The digest engine: MD5 and SHA-1 on libcrypto, offered while the kit's
// library context has them, MD2 on Nettle (the system's OpenSSL is built
// without it).
#define OPENSSL_SUPPRESS_DEPRECATED

#include <new>

#include "kitinternal.h"

namespace {

// Whether the library context offers the digest (MD2 needs nothing of it).
bool offered(KitDigestKind kind) {
    const KitLibrary& lib = kit_library();
    switch (kind) {
        case KIT_DIGEST_MD2:
            return true;
        case KIT_DIGEST_MD5:
            return lib.md5 != nullptr;
        case KIT_DIGEST_SHA1:
            return lib.sha1 != nullptr;
        default:
            return false;
    }
}

void update_state(KitDigestKind kind, KitDigestState& s, const unsigned char* data,
                  unsigned int length) {
    switch (kind) {
        case KIT_DIGEST_MD2:
            md2_update(&s.md2, length, data);
            break;
        case KIT_DIGEST_MD5:
            MD5_Update(&s.md5, data, length);
            break;
        default:
            SHA1_Update(&s.sha1, data, length);
            break;
    }
}

// The digest of s into out; s is spent.
void final_state(KitDigestKind kind, KitDigestState& s, unsigned char* out) {
    switch (kind) {
        case KIT_DIGEST_MD2:
            md2_digest(&s.md2, MD2_DIGEST_SIZE, out);
            break;
        case KIT_DIGEST_MD5:
            MD5_Final(out, &s.md5);
            break;
        default:
            SHA1_Final(out, &s.sha1);
            break;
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
    if (!offered(kind)) {
        return KIT_ERR_ENGINE;
    }
    void* block = kit_alloc_zeroed(sizeof(KitDigestEngine));
    if (!block) {
        return KIT_ERR_MEMORY;
    }
    KitDigestEngine* e = new (block) KitDigestEngine{};
    e->kind = kind;
    *engine = e;
    return KIT_OK;
}

void kit_digest_destroy(KitDigestEngine* engine) {
    if (!engine) {
        return;
    }
    engine->~KitDigestEngine();
    // The states may hold key material (keyed digests' pads).
    kit_release(engine, sizeof(KitDigestEngine), true);
}

int kit_digest_start(KitDigestEngine* engine) {
    engine->restart = false;
    switch (engine->kind) {
        case KIT_DIGEST_MD2:
            md2_init(&engine->state.md2);
            return KIT_OK;
        case KIT_DIGEST_MD5:
            return MD5_Init(&engine->state.md5) == 1 ? KIT_OK : KIT_ERR_ENGINE;
        case KIT_DIGEST_SHA1:
            return SHA1_Init(&engine->state.sha1) == 1 ? KIT_OK : KIT_ERR_ENGINE;
        default:
            return KIT_ERR_ENGINE;
    }
}

int kit_digest_update(KitDigestEngine* engine, const unsigned char* data, unsigned int length) {
    if (engine->restart) {
        if (int status = kit_digest_start(engine)) {
            return status;
        }
    }
    if (length > 0) {
        update_state(engine->kind, engine->state, data, length);
    }
    return KIT_OK;
}

int kit_digest_save(KitDigestEngine* engine, unsigned int slot) {
    if (engine->restart) {
        if (int status = kit_digest_start(engine)) {
            return status;
        }
    }
    engine->savedState[slot] = engine->state;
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
    engine->state = engine->savedState[slot];
    if (length > 0) {
        update_state(engine->kind, engine->state, data, length);
    }
    final_state(engine->kind, engine->state, out);
    *outLength = size;
    return KIT_OK;
}

int kit_digest_finish(KitDigestEngine* engine, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength) {
    const unsigned int size = kit_digest_length(engine->kind);
    if (maxOutLength < size) {
        return KIT_ERR_OUTPUT_LENGTH;
    }
    if (engine->restart) {
        if (int status = kit_digest_start(engine)) {
            return status;
        }
    }
    engine->restart = true;
    final_state(engine->kind, engine->state, out);
    *outLength = size;
    return KIT_OK;
}
