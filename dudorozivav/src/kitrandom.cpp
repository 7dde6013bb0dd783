// The kit's random generator: HMAC-DRBG (SHA-256) on libcrypto's SHA-256,
// offered while the kit's library context has it. It has no entropy source of
// its own: what it gives depends only on the bytes mixed in since its last
// init, so two generators fed alike agree.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>
#include <initializer_list>
#include <new>

#include "kitinternal.h"

namespace {

constexpr unsigned int kOutLen = 32;
constexpr unsigned int kBlock = 64;  // SHA-256's, the HMAC pad length
// Requests are served in pieces of at most this size, each followed by a
// state update, as the generator's definition bounds one request.
constexpr unsigned int kMaxRequest = 65536;

struct Part {
    const unsigned char* data;
    std::size_t length;
};

// The inner and outer states of key.
bool set_key(KitRandomEngine* e, const unsigned char* key) {
    if (!kit_library().sha256) {
        return false;
    }
    unsigned char pad[kBlock];
    std::memset(pad, 0x36, kBlock);
    for (unsigned int i = 0; i < kOutLen; ++i) {
        pad[i] ^= key[i];
    }
    SHA256_Init(&e->inner);
    SHA256_Update(&e->inner, pad, kBlock);
    for (unsigned char& b : pad) {
        b ^= 0x36 ^ 0x5C;
    }
    SHA256_Init(&e->outer);
    SHA256_Update(&e->outer, pad, kBlock);
    OPENSSL_cleanse(pad, sizeof pad);
    return true;
}

// out = HMAC(key, parts...); out may be one of the parts.
bool hmac(KitRandomEngine* e, const unsigned char* key, std::initializer_list<Part> parts,
          unsigned char* out) {
    if (!e->macKeyed || CRYPTO_memcmp(e->macKey, key, kOutLen) != 0) {
        e->macKeyed = false;
        if (!set_key(e, key)) {
            return false;
        }
        std::memcpy(e->macKey, key, kOutLen);
        e->macKeyed = true;
    }
    SHA256_CTX work = e->inner;
    for (const Part& p : parts) {
        if (p.length > 0) {
            SHA256_Update(&work, p.data, p.length);
        }
    }
    unsigned char inner[kOutLen];
    SHA256_Final(inner, &work);
    work = e->outer;
    SHA256_Update(&work, inner, kOutLen);
    SHA256_Final(out, &work);
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(&work, sizeof work);
    return true;
}

bool drbg_update(KitRandomEngine* e, const unsigned char* data, std::size_t length) {
    static const unsigned char zero = 0x00;
    static const unsigned char one = 0x01;
    unsigned char k[kOutLen];
    bool ok = hmac(e, e->key, {{e->value, kOutLen}, {&zero, 1}, {data, length}}, k) &&
              hmac(e, k, {{e->value, kOutLen}}, e->value);
    if (ok && length > 0) {
        ok = hmac(e, k, {{e->value, kOutLen}, {&one, 1}, {data, length}}, k) &&
             hmac(e, k, {{e->value, kOutLen}}, e->value);
    }
    std::memcpy(e->key, k, kOutLen);
    OPENSSL_cleanse(k, sizeof k);
    return ok;
}

// Applies the mix held back, if any.
int apply_pending(KitRandomEngine* e) {
    if (!e->hasPending) {
        return KIT_OK;
    }
    e->hasPending = false;
    bool ok = drbg_update(e, e->pending, e->pendingLength);
    OPENSSL_cleanse(e->pending, e->pendingLength);
    e->pendingLength = 0;
    if (!ok) {
        e->seeded = false;
        return KIT_ERR_ENGINE;
    }
    return KIT_OK;
}

}  // namespace

int kit_random_create(KitRandomEngine** engine) {
    void* block = kit_alloc_zeroed(sizeof(KitRandomEngine));
    if (!block) {
        return KIT_ERR_MEMORY;
    }
    KitRandomEngine* e = new (block) KitRandomEngine{};
    kit_random_start(e);
    *engine = e;
    return KIT_OK;
}

void kit_random_destroy(KitRandomEngine* engine) {
    if (!engine) {
        return;
    }
    engine->~KitRandomEngine();
    kit_release(engine, sizeof(KitRandomEngine), true);
}

void kit_random_start(KitRandomEngine* engine) {
    std::memset(engine->key, 0x00, kOutLen);
    std::memset(engine->value, 0x01, kOutLen);
    engine->seeded = false;
    OPENSSL_cleanse(engine->pending, sizeof engine->pending);
    engine->pendingLength = 0;
    engine->hasPending = false;
}

int kit_random_mix(KitRandomEngine* engine, const unsigned char* seed, unsigned int length) {
    if (int status = apply_pending(engine)) {
        return status;
    }
    if (length <= sizeof engine->pending) {
        if (length > 0) {
            std::memcpy(engine->pending, seed, length);
        }
        engine->pendingLength = length;
        engine->hasPending = true;
    } else if (!drbg_update(engine, seed, length)) {
        engine->seeded = false;
        return KIT_ERR_ENGINE;
    }
    engine->seeded = engine->seeded || length > 0;
    return KIT_OK;
}

int kit_random_generate(KitRandomEngine* engine, unsigned char* out, unsigned int length) {
    if (!engine->seeded) {
        return KIT_ERR_NOT_SEEDED;
    }
    if (int status = apply_pending(engine)) {
        return status;
    }
    while (length > 0) {
        unsigned int piece = length < kMaxRequest ? length : kMaxRequest;
        for (unsigned int done = 0; done < piece; done += kOutLen) {
            if (!hmac(engine, engine->key, {{engine->value, kOutLen}}, engine->value)) {
                engine->seeded = false;
                return KIT_ERR_ENGINE;
            }
            unsigned int n = piece - done < kOutLen ? piece - done : kOutLen;
            std::memcpy(out + done, engine->value, n);
        }
        if (!drbg_update(engine, nullptr, 0)) {
            engine->seeded = false;
            return KIT_ERR_ENGINE;
        }
        out += piece;
        length -= piece;
    }
    return KIT_OK;
}
