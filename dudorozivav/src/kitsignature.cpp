// The signature engine: the message goes through the kit's own digest (MD2 is
// not in OpenSSL), then RSA signs the DigestInfo built here, or DSA the SHA-1
// value, with no digest of OpenSSL's set; RSA verification compares the whole
// recovered DigestInfo.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <pthread.h>

#include <new>
#include <utility>

#include "kitinternal.h"

namespace {

// Verification contexts already initialised for a key, kept for reuse: a
// path check verifies with the same few keys over and over, and making and
// initialising a context costs a tenth of an RSA verification. Each slot
// holds a reference on its key, so a key's address names it while it is
// kept; a context taken out is used by one engine alone.
struct ReadyContexts {
    static constexpr unsigned kSlots = 32;
    struct Slot {
        EVP_PKEY* pkey;
        EVP_PKEY_CTX* pctx;
    };
    pthread_mutex_t lock;
    bool closed;
    unsigned next;
    Slot slots[kSlots];
};
ReadyContexts g_ready = {PTHREAD_MUTEX_INITIALIZER, false, 0, {}};

// A ready context for pkey with its reference, or false.
bool take_ready(EVP_PKEY* pkey, EVP_PKEY_CTX*& pctx) {
    bool found = false;
    pthread_mutex_lock(&g_ready.lock);
    for (ReadyContexts::Slot& slot : g_ready.slots) {
        if (slot.pkey == pkey) {
            pctx = slot.pctx;
            slot = ReadyContexts::Slot{};
            found = true;
            break;
        }
    }
    pthread_mutex_unlock(&g_ready.lock);
    return found;
}

// Takes over the engine's key reference and ready context.
void give_ready(EVP_PKEY* pkey, EVP_PKEY_CTX* pctx) {
    ReadyContexts::Slot dropped{pkey, pctx};
    pthread_mutex_lock(&g_ready.lock);
    if (!g_ready.closed) {
        ReadyContexts::Slot* free = nullptr;
        for (ReadyContexts::Slot& slot : g_ready.slots) {
            if (!slot.pkey) {
                free = &slot;
                break;
            }
        }
        if (!free) {
            free = &g_ready.slots[g_ready.next];
            g_ready.next = (g_ready.next + 1) % ReadyContexts::kSlots;
        }
        std::swap(dropped, *free);
    }
    pthread_mutex_unlock(&g_ready.lock);
    EVP_PKEY_CTX_free(dropped.pctx);
    EVP_PKEY_free(dropped.pkey);
}

// The engine's key and context go: a ready context back for reuse.
void unbind(KitSignatureEngine* e) {
    if (e->verifyReady && e->keepable && e->pkey && e->pctx) {
        give_ready(e->pkey, e->pctx);
    } else {
        EVP_PKEY_CTX_free(e->pctx);
        EVP_PKEY_free(e->pkey);
    }
    EVP_PKEY_free(e->copiedFrom);
    e->pctx = nullptr;
    e->pkey = nullptr;
    e->copiedFrom = nullptr;
    e->verifyReady = false;
    e->keepable = false;
    e->signReady = false;
    e->copied = false;
}

// An engine that signs again with a DSA key goes on with its own copy of the
// key: threads signing with one shared key slow each other down, as its lock
// and the lines around its numbers move between their cores. The copy costs
// less than a tenth of a signature, once. An RSA copy would have to make its
// blinding again. Without a copy the engine goes on with the shared key.
void sign_with_copy(KitSignatureEngine* e) {
    e->copied = true;
    if (e->pk != KIT_PK_DSA) {
        return;
    }
    EVP_PKEY* copy = EVP_PKEY_dup(e->pkey);
    EVP_PKEY_CTX* pctx =
        copy ? EVP_PKEY_CTX_new_from_pkey(kit_library().context, copy, nullptr) : nullptr;
    if (!pctx || EVP_PKEY_sign_init(pctx) != 1) {
        EVP_PKEY_CTX_free(pctx);
        EVP_PKEY_free(copy);
        return;
    }
    EVP_PKEY_CTX_free(e->pctx);
    e->pctx = pctx;
    e->copiedFrom = e->pkey;
    e->pkey = copy;
}

// The engine ready to verify with key: a kept context, or a new one. Only
// contexts of public keys are kept after the engine.
int start_verify(KitSignatureEngine* e, EVP_PKEY* key, bool keepable) {
    if (e->verifyReady && e->pkey == key) {
        e->keepable = e->keepable && keepable;
        return KIT_OK;
    }
    unbind(e);
    e->keepable = keepable;
    EVP_PKEY_CTX* pctx = nullptr;
    if (take_ready(key, pctx)) {
        e->pkey = key;
        e->pctx = pctx;
        e->verifyReady = true;
        return KIT_OK;
    }
    if (int status = kit_bind_pkey(e->pkey, e->pctx, key)) {
        return status;
    }
    if (EVP_PKEY_verify_init(e->pctx) != 1) {
        return KIT_ERR_ENGINE;
    }
    if (e->pk == KIT_PK_RSA && EVP_PKEY_CTX_set_rsa_padding(e->pctx, RSA_PKCS1_PADDING) != 1) {
        return KIT_ERR_ENGINE;
    }
    e->verifyReady = true;
    return KIT_OK;
}

struct Prefix {
    unsigned char bytes[18];
    unsigned int length;
};

const Prefix kMD2Prefix = {{0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d,
                            0x02, 0x02, 0x05, 0x00, 0x04, 0x10},
                           18};
const Prefix kMD5Prefix = {{0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d,
                            0x02, 0x05, 0x05, 0x00, 0x04, 0x10},
                           18};
const Prefix kSHA1Prefix = {
    {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}, 15};

const Prefix& prefix(KitDigestKind kind) {
    switch (kind) {
        case KIT_DIGEST_MD2:
            return kMD2Prefix;
        case KIT_DIGEST_MD5:
            return kMD5Prefix;
        default:
            return kSHA1Prefix;
    }
}

// What the public-key step signs or compares: the DigestInfo for RSA, the
// bare digest for DSA.
int to_be_signed(KitSignatureEngine* e, unsigned char* tbs, unsigned int* tbsLength) {
    const unsigned int room = 18 + 20;
    unsigned int at = 0;
    if (e->pk == KIT_PK_RSA) {
        const Prefix& p = prefix(e->digest->kind);
        kit_host_copy(tbs, p.bytes, p.length);
        at = p.length;
    }
    unsigned int n = 0;
    if (int status = kit_digest_finish(e->digest, tbs + at, &n, room - at)) {
        return status;
    }
    *tbsLength = at + n;
    return KIT_OK;
}

}  // namespace

int kit_signature_create(KitSignatureEngine** engine, const KitAlgorithmInfoType* type) {
    void* block = kit_alloc_zeroed(sizeof(KitSignatureEngine));
    if (!block) {
        return KIT_ERR_MEMORY;
    }
    KitSignatureEngine* e = new (block) KitSignatureEngine{};
    e->pk = type->pk;
    if (int status = kit_digest_create(&e->digest, type->digest)) {
        kit_signature_destroy(e);
        return status;
    }
    *engine = e;
    return KIT_OK;
}

void kit_signature_destroy(KitSignatureEngine* engine) {
    if (!engine) {
        return;
    }
    kit_digest_destroy(engine->digest);
    unbind(engine);
    engine->~KitSignatureEngine();
    kit_release(engine, sizeof(KitSignatureEngine), true);
}

int kit_signature_start(KitSignatureEngine* e, KitKeyObject* key, bool sign) {
    const char* algorithm = e->pk == KIT_PK_RSA ? "RSA" : "DSA";
    // A key the engine holds passed this check when it was bound; the name
    // lookup takes a lock every thread shares.
    bool bound = key->pkey && (key->pkey == e->pkey || key->pkey == e->copiedFrom);
    if (!key->pkey || (!bound && !EVP_PKEY_is_a(key->pkey, algorithm)) ||
        (sign && !key->hasPrivate)) {
        return KIT_ERR_KEY_INFO;
    }
    if (!sign) {
        if (int status = start_verify(e, key->pkey, !key->hasPrivate)) {
            return status;
        }
        return kit_digest_start(e->digest);
    }
    // A signature leaves the context as it was. Initialising it again takes
    // and drops a reference on the key, whose count every thread signing
    // with the key writes.
    if (e->signReady && bound) {
        if (!e->copied) {
            sign_with_copy(e);
        }
        return kit_digest_start(e->digest);
    }
    if (e->verifyReady || e->copiedFrom) {
        unbind(e);
    }
    e->signReady = false;
    if (int status = kit_bind_pkey(e->pkey, e->pctx, key->pkey)) {
        return status;
    }
    if (EVP_PKEY_sign_init(e->pctx) != 1) {
        return KIT_ERR_ENGINE;
    }
    if (e->pk == KIT_PK_RSA && EVP_PKEY_CTX_set_rsa_padding(e->pctx, RSA_PKCS1_PADDING) != 1) {
        return KIT_ERR_ENGINE;
    }
    e->signReady = true;
    return kit_digest_start(e->digest);
}

int kit_signature_sign(KitSignatureEngine* e, unsigned char* signature,
                       unsigned int* signatureLength, unsigned int maxSignatureLength) {
    unsigned char tbs[38];
    unsigned int tbsLength = 0;
    if (int status = to_be_signed(e, tbs, &tbsLength)) {
        return status;
    }
    int size = EVP_PKEY_get_size(e->pkey);
    if (size <= 0) {
        return KIT_ERR_ENGINE;
    }
    unsigned char* out = static_cast<unsigned char*>(kit_alloc_zeroed(size));
    if (!out) {
        return KIT_ERR_MEMORY;
    }
    size_t written = static_cast<size_t>(size);
    int status = KIT_OK;
    if (EVP_PKEY_sign(e->pctx, out, &written, tbs, tbsLength) != 1) {
        status = KIT_ERR_ENGINE;
    } else if (written > maxSignatureLength) {
        status = KIT_ERR_OUTPUT_LENGTH;
    } else {
        kit_host_copy(signature, out, static_cast<unsigned int>(written));
        *signatureLength = static_cast<unsigned int>(written);
    }
    kit_release(out, static_cast<std::size_t>(size), false);
    OPENSSL_cleanse(tbs, sizeof tbs);
    return status;
}

int kit_signature_verify(KitSignatureEngine* e, const unsigned char* signature,
                         unsigned int signatureLength) {
    unsigned char tbs[38];
    unsigned int tbsLength = 0;
    if (int status = to_be_signed(e, tbs, &tbsLength)) {
        return status;
    }
    // OpenSSL takes a short RSA signature as a number; only whole blocks count.
    if (e->pk == KIT_PK_RSA &&
        signatureLength != static_cast<unsigned int>(EVP_PKEY_get_size(e->pkey))) {
        return KIT_ERR_SIGNATURE;
    }
    if (signatureLength == 0 ||
        EVP_PKEY_verify(e->pctx, signature, signatureLength, tbs, tbsLength) != 1) {
        return KIT_ERR_SIGNATURE;
    }
    return KIT_OK;
}

void kit_signature_cache_close() {
    pthread_mutex_lock(&g_ready.lock);
    g_ready.closed = true;
    for (ReadyContexts::Slot& slot : g_ready.slots) {
        EVP_PKEY_CTX_free(slot.pctx);
        EVP_PKEY_free(slot.pkey);
        slot = ReadyContexts::Slot{};
    }
    pthread_mutex_unlock(&g_ready.lock);
}
