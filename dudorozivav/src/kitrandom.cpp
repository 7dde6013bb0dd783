// The kit's random generator: HMAC-DRBG (SHA-256) on libcrypto's SHA-256,
// offered while the kit's library context has it. It has no entropy source of
// its own: what it gives depends only on the bytes mixed in since its last
// init, so two generators fed alike agree.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdint>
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

// SHA-256's starting words; a block compressed onto them starts a hash.
constexpr std::uint32_t kStart[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                     0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// A message that follows the key's pad block and fits, padded, in the one
// block after it: most here are V, or V and a byte.
constexpr unsigned int kShortMessage = kBlock - 9;

// Work areas of one run of HMACs, wiped once when the run ends rather than
// after every HMAC (a 256-byte draw is ten of them).
struct Scratch {
    SHA256_CTX work;
    alignas(16) unsigned char block[kBlock];
    // The message length block's padding was last written for.
    unsigned int padded = kBlock;
    ~Scratch() { OPENSSL_cleanse(this, sizeof *this); }
};

// Pads a message of length bytes in s.block, after the pad block.
void pad_short(Scratch& s, unsigned int length) {
    if (s.padded == length) {
        return;
    }
    s.block[length] = 0x80;
    std::memset(s.block + length + 1, 0, kBlock - 8 - length - 1);
    std::uint64_t bits = (static_cast<std::uint64_t>(kBlock) + length) * 8;
    for (unsigned int i = 0; i < 8; ++i) {
        s.block[kBlock - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    s.padded = length;
}

// The hash of keyed's pad block and the padded message in s.block.
void compress_short(const std::uint32_t* keyed, Scratch& s, unsigned char* out) {
    std::memcpy(s.work.h, keyed, sizeof s.work.h);
    SHA256_Transform(&s.work, s.block);
    for (unsigned int i = 0; i < 8; ++i) {
        std::uint32_t word = __builtin_bswap32(s.work.h[i]);
        std::memcpy(out + 4 * i, &word, 4);
    }
}

// The inner and outer states of key: one block each.
bool set_key(KitRandomEngine* e, const unsigned char* key, Scratch& s) {
    e->keyed = false;
    if (!kit_library().sha256) {
        return false;
    }
    std::memset(s.block, 0x36, kBlock);
    for (unsigned int i = 0; i < kOutLen; ++i) {
        s.block[i] ^= key[i];
    }
    std::memcpy(s.work.h, kStart, sizeof kStart);
    SHA256_Transform(&s.work, s.block);
    std::memcpy(e->inner, s.work.h, sizeof e->inner);
    for (unsigned char& b : s.block) {
        b ^= 0x36 ^ 0x5C;
    }
    std::memcpy(s.work.h, kStart, sizeof kStart);
    SHA256_Transform(&s.work, s.block);
    std::memcpy(e->outer, s.work.h, sizeof e->outer);
    s.padded = kBlock;
    e->keyed = true;
    return true;
}

// The outer hash over the inner one, left in s.block by the inner step.
void finish_outer(KitRandomEngine* e, Scratch& s, unsigned char* out) {
    pad_short(s, kOutLen);
    compress_short(e->outer, s, out);
}

// out = HMAC(the keyed key, value); out may be value.
void hmac_value(KitRandomEngine* e, const unsigned char* value, unsigned char* out, Scratch& s) {
    std::memcpy(s.block, value, kOutLen);
    pad_short(s, kOutLen);
    compress_short(e->inner, s, s.block);
    finish_outer(e, s, out);
}

// out = HMAC(the keyed key, parts...); out may be one of the parts.
void hmac(KitRandomEngine* e, std::initializer_list<Part> parts, unsigned char* out, Scratch& s) {
    std::size_t total = 0;
    for (const Part& p : parts) {
        total += p.length;
    }
    if (total <= kShortMessage) {
        unsigned int at = 0;
        for (const Part& p : parts) {
            if (p.length > 0) {
                std::memcpy(s.block + at, p.data, p.length);
                at += static_cast<unsigned int>(p.length);
            }
        }
        s.padded = kBlock;
        pad_short(s, at);
        compress_short(e->inner, s, s.block);
    } else {
        SHA256_Init(&s.work);
        std::memcpy(s.work.h, e->inner, sizeof s.work.h);
        s.work.Nl = kBlock * 8;  // the pad block is already in the words
        for (const Part& p : parts) {
            if (p.length > 0) {
                SHA256_Update(&s.work, p.data, p.length);
            }
        }
        SHA256_Final(s.block, &s.work);
    }
    s.padded = kBlock;
    finish_outer(e, s, out);
}

bool ensure_keyed(KitRandomEngine* e, Scratch& s) {
    return e->keyed || set_key(e, e->key, s);
}

bool drbg_update(KitRandomEngine* e, const unsigned char* data, std::size_t length, Scratch& s) {
    static const unsigned char zero = 0x00;
    static const unsigned char one = 0x01;
    if (!ensure_keyed(e, s)) {
        return false;
    }
    hmac(e, {{e->value, kOutLen}, {&zero, 1}, {data, length}}, e->key, s);
    if (!set_key(e, e->key, s)) {
        return false;
    }
    hmac_value(e, e->value, e->value, s);
    if (length > 0) {
        hmac(e, {{e->value, kOutLen}, {&one, 1}, {data, length}}, e->key, s);
        if (!set_key(e, e->key, s)) {
            return false;
        }
        hmac_value(e, e->value, e->value, s);
    }
    return true;
}

// Applies the mix held back, if any.
int apply_pending(KitRandomEngine* e, Scratch& s) {
    if (!e->hasPending) {
        return KIT_OK;
    }
    e->hasPending = false;
    bool ok = drbg_update(e, e->pending, e->pendingLength, s);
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
    // A copy of another generator may have brought its key's pad states.
    OPENSSL_cleanse(engine->inner, sizeof engine->inner);
    OPENSSL_cleanse(engine->outer, sizeof engine->outer);
    engine->keyed = false;
    // Past its length the mix area is always wiped.
    OPENSSL_cleanse(engine->pending, engine->pendingLength);
    engine->pendingLength = 0;
    engine->hasPending = false;
}

int kit_random_mix(KitRandomEngine* engine, const unsigned char* seed, unsigned int length) {
    if (engine->hasPending || length > sizeof engine->pending) {
        Scratch s;
        if (int status = apply_pending(engine, s)) {
            return status;
        }
        if (length > sizeof engine->pending) {
            if (!drbg_update(engine, seed, length, s)) {
                engine->seeded = false;
                return KIT_ERR_ENGINE;
            }
            engine->seeded = true;
            return KIT_OK;
        }
    }
    if (length > 0) {
        std::memcpy(engine->pending, seed, length);
    }
    engine->pendingLength = length;
    engine->hasPending = true;
    engine->seeded = engine->seeded || length > 0;
    return KIT_OK;
}

int kit_random_generate(KitRandomEngine* engine, unsigned char* out, unsigned int length) {
    if (!engine->seeded) {
        return KIT_ERR_NOT_SEEDED;
    }
    Scratch s;
    if (int status = apply_pending(engine, s)) {
        return status;
    }
    while (length > 0) {
        unsigned int piece = length < kMaxRequest ? length : kMaxRequest;
        if (!ensure_keyed(engine, s)) {
            engine->seeded = false;
            return KIT_ERR_ENGINE;
        }
        for (unsigned int done = 0; done < piece; done += kOutLen) {
            hmac_value(engine, engine->value, engine->value, s);
            unsigned int n = piece - done < kOutLen ? piece - done : kOutLen;
            std::memcpy(out + done, engine->value, n);
        }
        if (!drbg_update(engine, nullptr, 0, s)) {
            engine->seeded = false;
            return KIT_ERR_ENGINE;
        }
        out += piece;
        length -= piece;
    }
    return KIT_OK;
}
