// Algorithm objects of the kit: the info types and methods, creation and
// set-up, and the calls, which check the object, the cycle and the arguments
// before they hand over to the engines.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "kitinternal.h"

// Fields: name, family, digest, engine available, key kind, cipher, padding.
const KitAlgorithmInfoType KIT_AI_MD2 = {"MD2",       KIT_FAMILY_DIGEST, KIT_DIGEST_MD2, true,
                                         KIT_PK_NONE, KIT_CIPHER_NONE,   false};
const KitAlgorithmInfoType KIT_AI_MD5 = {"MD5",       KIT_FAMILY_DIGEST, KIT_DIGEST_MD5, true,
                                         KIT_PK_NONE, KIT_CIPHER_NONE,   false};
const KitAlgorithmInfoType KIT_AI_SHA1 = {
    "SHA1", KIT_FAMILY_DIGEST, KIT_DIGEST_SHA1, true, KIT_PK_NONE, KIT_CIPHER_NONE, false};
const KitAlgorithmInfoType KIT_AI_MD2_WITH_RSA = {
    "MD2WithRSA", KIT_FAMILY_SIGNATURE, KIT_DIGEST_MD2, true, KIT_PK_RSA, KIT_CIPHER_NONE, false};
const KitAlgorithmInfoType KIT_AI_MD5_WITH_RSA = {
    "MD5WithRSA", KIT_FAMILY_SIGNATURE, KIT_DIGEST_MD5, true, KIT_PK_RSA, KIT_CIPHER_NONE, false};
const KitAlgorithmInfoType KIT_AI_SHA1_WITH_RSA = {
    "SHA1WithRSA", KIT_FAMILY_SIGNATURE, KIT_DIGEST_SHA1, true, KIT_PK_RSA, KIT_CIPHER_NONE, false};
const KitAlgorithmInfoType KIT_AI_SHA1_WITH_DSA = {
    "SHA1WithDSA", KIT_FAMILY_SIGNATURE, KIT_DIGEST_SHA1, true, KIT_PK_DSA, KIT_CIPHER_NONE, false};
const KitAlgorithmInfoType KIT_AI_RSA_PUBLIC_PKCS = {"RSAPublicPKCS",
                                                     KIT_FAMILY_CIPHER,
                                                     KIT_DIGEST_NONE,
                                                     true,
                                                     KIT_PK_RSA,
                                                     KIT_CIPHER_RSA_PUBLIC,
                                                     false};
const KitAlgorithmInfoType KIT_AI_RSA_PRIVATE_PKCS = {"RSAPrivatePKCS",
                                                      KIT_FAMILY_CIPHER,
                                                      KIT_DIGEST_NONE,
                                                      true,
                                                      KIT_PK_RSA,
                                                      KIT_CIPHER_RSA_PRIVATE,
                                                      false};
const KitAlgorithmInfoType KIT_AI_DES_CBC_PAD = {
    "DESCBCPad", KIT_FAMILY_CIPHER, KIT_DIGEST_NONE, true, KIT_PK_NONE, KIT_CIPHER_DES, true};
const KitAlgorithmInfoType KIT_AI_DES_CBC = {
    "DESCBC", KIT_FAMILY_CIPHER, KIT_DIGEST_NONE, true, KIT_PK_NONE, KIT_CIPHER_DES, false};
const KitAlgorithmInfoType KIT_AI_DES_EDE3_CBC_PAD = {"DESEDE3CBCPad",
                                                      KIT_FAMILY_CIPHER,
                                                      KIT_DIGEST_NONE,
                                                      true,
                                                      KIT_PK_NONE,
                                                      KIT_CIPHER_DES_EDE3,
                                                      true};
const KitAlgorithmInfoType KIT_AI_DES_EDE3_CBC = {
    "DESEDE3CBC", KIT_FAMILY_CIPHER, KIT_DIGEST_NONE, true, KIT_PK_NONE, KIT_CIPHER_DES_EDE3,
    false};
const KitAlgorithmInfoType KIT_AI_RC2_CBC_PAD = {
    "RC2CBCPad", KIT_FAMILY_CIPHER, KIT_DIGEST_NONE, true, KIT_PK_NONE, KIT_CIPHER_RC2, true};
const KitAlgorithmInfoType KIT_AI_RC2_CBC = {
    "RC2CBC", KIT_FAMILY_CIPHER, KIT_DIGEST_NONE, true, KIT_PK_NONE, KIT_CIPHER_RC2, false};
const KitAlgorithmInfoType KIT_AI_RC4 = {
    "RC4", KIT_FAMILY_CIPHER, KIT_DIGEST_NONE, true, KIT_PK_NONE, KIT_CIPHER_RC4, false};
const KitAlgorithmInfoType KIT_AI_BASE64 = {
    "Base64", KIT_FAMILY_BASE64, KIT_DIGEST_NONE, true, KIT_PK_NONE, KIT_CIPHER_NONE, false};
const KitAlgorithmInfoType KIT_AI_RSA_KEYGEN = {
    "RSAKeyGen", KIT_FAMILY_KEYGEN, KIT_DIGEST_NONE, true, KIT_PK_RSA, KIT_CIPHER_NONE, false};
const KitAlgorithmInfoType KIT_AI_DSA_KEYGEN = {
    "DSAKeyGen", KIT_FAMILY_KEYGEN, KIT_DIGEST_NONE, true, KIT_PK_DSA, KIT_CIPHER_NONE, false};
const KitAlgorithmInfoType KIT_AI_DSA_PARAMGEN = {
    "DSAParamGen", KIT_FAMILY_PARAMGEN, KIT_DIGEST_NONE, true, KIT_PK_DSA, KIT_CIPHER_NONE, false};
const KitAlgorithmInfoType KIT_AI_RANDOM = {
    "Random", KIT_FAMILY_RANDOM, KIT_DIGEST_NONE, true, KIT_PK_NONE, KIT_CIPHER_NONE, false};

const KitMethod KIT_METHOD_MD2 = {"MD2", KIT_MID_MD2};
const KitMethod KIT_METHOD_MD5 = {"MD5", KIT_MID_MD5};
const KitMethod KIT_METHOD_SHA1 = {"SHA1", KIT_MID_SHA1};
const KitMethod KIT_METHOD_RANDOM = {"Random", KIT_MID_RANDOM};
const KitMethod KIT_METHOD_RSA_ENCRYPT = {"RSAEncrypt", KIT_MID_RSA_ENCRYPT};
const KitMethod KIT_METHOD_RSA_PRIVATE_ENCRYPT = {"RSAPrivateEncrypt", KIT_MID_RSA_PRIVATE_ENCRYPT};
const KitMethod KIT_METHOD_RSA_DECRYPT = {"RSADecrypt", KIT_MID_RSA_DECRYPT};
const KitMethod KIT_METHOD_RSA_PRIVATE_DECRYPT = {"RSAPrivateDecrypt", KIT_MID_RSA_PRIVATE_DECRYPT};
const KitMethod KIT_METHOD_DES_CBC_ENCRYPT = {"DESCBCEncrypt", KIT_MID_DES_CBC_ENCRYPT};
const KitMethod KIT_METHOD_DES_CBC_DECRYPT = {"DESCBCDecrypt", KIT_MID_DES_CBC_DECRYPT};
const KitMethod KIT_METHOD_DES_EDE3_CBC_ENCRYPT = {"DESEDE3CBCEncrypt",
                                                   KIT_MID_DES_EDE3_CBC_ENCRYPT};
const KitMethod KIT_METHOD_DES_EDE3_CBC_DECRYPT = {"DESEDE3CBCDecrypt",
                                                   KIT_MID_DES_EDE3_CBC_DECRYPT};
const KitMethod KIT_METHOD_RC2_CBC_ENCRYPT = {"RC2CBCEncrypt", KIT_MID_RC2_CBC_ENCRYPT};
const KitMethod KIT_METHOD_RC2_CBC_DECRYPT = {"RC2CBCDecrypt", KIT_MID_RC2_CBC_DECRYPT};
const KitMethod KIT_METHOD_RC4_ENCRYPT = {"RC4Encrypt", KIT_MID_RC4_ENCRYPT};
const KitMethod KIT_METHOD_RC4_DECRYPT = {"RC4Decrypt", KIT_MID_RC4_DECRYPT};
const KitMethod KIT_METHOD_RSA_SIGN = {"RSASign", KIT_MID_RSA_SIGN};
const KitMethod KIT_METHOD_RSA_VERIFY = {"RSAVerify", KIT_MID_RSA_VERIFY};
const KitMethod KIT_METHOD_DSA_SIGN = {"DSASign", KIT_MID_DSA_SIGN};
const KitMethod KIT_METHOD_DSA_VERIFY = {"DSAVerify", KIT_MID_DSA_VERIFY};
const KitMethod KIT_METHOD_RSA_KEYGEN = {"RSAKeyGen", KIT_MID_RSA_KEYGEN};
const KitMethod KIT_METHOD_DSA_PARAMGEN = {"DSAParamGen", KIT_MID_DSA_PARAMGEN};
const KitMethod KIT_METHOD_DSA_KEYGEN = {"DSAKeyGen", KIT_MID_DSA_KEYGEN};

namespace {

enum Direction { ENCODE = 0, DECODE = 1, ENCRYPT = 0, DECRYPT = 1, SIGN = 0, VERIFY = 1 };

bool chooser_has(KIT_CHOOSER chooser, KitMethodId id) {
    if (!chooser) {
        return false;
    }
    for (KIT_CHOOSER m = chooser; *m; ++m) {
        if ((*m)->id == id) {
            return true;
        }
    }
    return false;
}

KitMethodId digest_method(KitDigestKind kind) {
    switch (kind) {
        case KIT_DIGEST_MD2:
            return KIT_MID_MD2;
        case KIT_DIGEST_MD5:
            return KIT_MID_MD5;
        case KIT_DIGEST_SHA1:
            return KIT_MID_SHA1;
        default:
            return KIT_MID_NONE;
    }
}

// The first checks of every call on an algorithm object: an injected status,
// a usable object of the wanted family, no surrender context.
int check_object(KIT_ALGORITHM_OBJ object, KitFamily family, KIT_SURRENDER_CTX surrender) {
    if (int injected = kit_injected_status()) {
        return injected;
    }
    if (!object) {
        return KIT_ERR_ARGUMENT;
    }
    if (!object->type) {
        return KIT_ERR_NO_ALGORITHM;
    }
    if (object->type->family != family) {
        return KIT_ERR_WRONG_ALGORITHM;
    }
    if (surrender) {
        return KIT_ERR_SURRENDER;
    }
    return KIT_OK;
}

// The first checks of an update or final call: those of check_object, then a
// cycle in that direction started by the init call.
int check_started(KIT_ALGORITHM_OBJ object, KitFamily family, KIT_SURRENDER_CTX surrender,
                  int direction) {
    if (int status = check_object(object, family, surrender)) {
        return status;
    }
    if (!object->initialised[direction]) {
        return KIT_ERR_NOT_INITIALISED;
    }
    return KIT_OK;
}

// A failed step breaks the cycle, so that no later call works on a
// half-updated state.
int end_cycle_on_failure(KIT_ALGORITHM_OBJ object, int direction, int status) {
    if (status != KIT_OK) {
        object->initialised[direction] = false;
    }
    return status;
}

KitMethodId cipher_method(KitCipherKind kind, bool encrypt) {
    switch (kind) {
        case KIT_CIPHER_RSA_PUBLIC:
            return encrypt ? KIT_MID_RSA_ENCRYPT : KIT_MID_RSA_DECRYPT;
        case KIT_CIPHER_RSA_PRIVATE:
            return encrypt ? KIT_MID_RSA_PRIVATE_ENCRYPT : KIT_MID_RSA_PRIVATE_DECRYPT;
        case KIT_CIPHER_DES:
            return encrypt ? KIT_MID_DES_CBC_ENCRYPT : KIT_MID_DES_CBC_DECRYPT;
        case KIT_CIPHER_DES_EDE3:
            return encrypt ? KIT_MID_DES_EDE3_CBC_ENCRYPT : KIT_MID_DES_EDE3_CBC_DECRYPT;
        case KIT_CIPHER_RC2:
            return encrypt ? KIT_MID_RC2_CBC_ENCRYPT : KIT_MID_RC2_CBC_DECRYPT;
        case KIT_CIPHER_RC4:
            return encrypt ? KIT_MID_RC4_ENCRYPT : KIT_MID_RC4_DECRYPT;
        default:
            return KIT_MID_NONE;
    }
}

KitMethodId signature_method(KitPublicKind pk, bool sign) {
    if (pk == KIT_PK_RSA) {
        return sign ? KIT_MID_RSA_SIGN : KIT_MID_RSA_VERIFY;
    }
    return sign ? KIT_MID_DSA_SIGN : KIT_MID_DSA_VERIFY;
}

// OpenSSL's error queue is the thread's; what an engine left there is not
// the caller's business.
int settle(int status) {
    if (status != KIT_OK) {
        ERR_clear_error();
    }
    return status;
}

int cipher_init(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                KIT_SURRENDER_CTX surrender, int direction) {
    if (int status = check_object(object, KIT_FAMILY_CIPHER, surrender)) {
        return status;
    }
    object->initialised[ENCRYPT] = false;
    object->initialised[DECRYPT] = false;
    if (!key) {
        return KIT_ERR_ARGUMENT;
    }
    if (!key->type) {
        return KIT_ERR_NO_KEY;
    }
    if (!chooser_has(chooser, cipher_method(object->type->cipher, direction == ENCRYPT))) {
        return KIT_ERR_METHOD;
    }
    int status = settle(kit_cipher_start(object->cipher, key, direction == ENCRYPT));
    object->initialised[direction] = status == KIT_OK;
    return status;
}

int cipher_update(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                  unsigned int maxOutLength, const unsigned char* in, unsigned int inLength,
                  KIT_SURRENDER_CTX surrender, int direction) {
    if (int status = check_started(object, KIT_FAMILY_CIPHER, surrender, direction)) {
        return status;
    }
    if (!outLength || (!in && inLength > 0)) {
        return end_cycle_on_failure(object, direction, KIT_ERR_ARGUMENT);
    }
    *outLength = 0;
    return end_cycle_on_failure(
        object, direction,
        settle(kit_cipher_update(object->cipher, out, outLength, maxOutLength, in, inLength)));
}

// A final ends the cycle: the next one starts with an init.
int cipher_final(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                 unsigned int maxOutLength, KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender,
                 int direction) {
    if (int status = check_started(object, KIT_FAMILY_CIPHER, surrender, direction)) {
        return status;
    }
    object->initialised[direction] = false;
    if (!outLength) {
        return KIT_ERR_ARGUMENT;
    }
    *outLength = 0;
    return settle(kit_cipher_finish(object->cipher, out, outLength, maxOutLength, random));
}

int signature_init(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                   KIT_SURRENDER_CTX surrender, int direction) {
    if (int status = check_object(object, KIT_FAMILY_SIGNATURE, surrender)) {
        return status;
    }
    object->initialised[SIGN] = false;
    object->initialised[VERIFY] = false;
    if (!key) {
        return KIT_ERR_ARGUMENT;
    }
    if (!key->type) {
        return KIT_ERR_NO_KEY;
    }
    if (!chooser_has(chooser, digest_method(object->type->digest)) ||
        !chooser_has(chooser, signature_method(object->type->pk, direction == SIGN))) {
        return KIT_ERR_METHOD;
    }
    int status = settle(kit_signature_start(object->signature, key, direction == SIGN));
    object->initialised[direction] = status == KIT_OK;
    return status;
}

int signature_update(KIT_ALGORITHM_OBJ object, const unsigned char* data, unsigned int length,
                     KIT_SURRENDER_CTX surrender, int direction) {
    if (int status = check_started(object, KIT_FAMILY_SIGNATURE, surrender, direction)) {
        return status;
    }
    if (!data && length > 0) {
        return end_cycle_on_failure(object, direction, KIT_ERR_ARGUMENT);
    }
    return end_cycle_on_failure(object, direction,
                                settle(kit_digest_update(object->signature->digest, data, length)));
}

}  // namespace

void* kit_alloc_zeroed(std::size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    void* block = kit_host_alloc(static_cast<unsigned int>(size));
    if (block) {
        kit_host_fill(block, 0, static_cast<unsigned int>(size));
    }
    return block;
}

void kit_release(void* block, std::size_t size, bool wipe) {
    if (!block) {
        return;
    }
    if (wipe) {
        OPENSSL_cleanse(block, size);
    }
    kit_host_free(block);
}

int kit_CreateAlgorithmObject(KIT_ALGORITHM_OBJ* object) {
    if (int injected = kit_injected_status()) {
        return injected;
    }
    if (!object) {
        return KIT_ERR_ARGUMENT;
    }
    void* block = kit_alloc_zeroed(sizeof(KitAlgorithmObject));
    if (!block) {
        return KIT_ERR_MEMORY;
    }
    *object = new (block) KitAlgorithmObject{};
    return KIT_OK;
}

void kit_DestroyAlgorithmObject(KIT_ALGORITHM_OBJ* object) {
    if (!object || !*object) {
        return;
    }
    KitAlgorithmObject* o = *object;
    kit_digest_destroy(o->digest);
    kit_random_destroy(o->random);
    kit_cipher_destroy(o->cipher);
    kit_signature_destroy(o->signature);
    kit_generate_destroy(o->generate);
    o->~KitAlgorithmObject();
    kit_release(o, sizeof(KitAlgorithmObject), true);
    *object = nullptr;
}

int kit_SetAlgorithmInfo(KIT_ALGORITHM_OBJ object, KIT_ALGORITHM_INFO_TYPE type, const void* info) {
    if (int injected = kit_injected_status()) {
        return injected;
    }
    if (!object || !type) {
        return KIT_ERR_ARGUMENT;
    }
    if (object->type) {
        return KIT_ERR_ALGORITHM_SET;
    }
    if (!type->available) {
        return KIT_ERR_NOT_AVAILABLE;
    }
    if (!kit_engine_ready(type)) {
        return KIT_ERR_ENGINE;
    }
    int status = KIT_OK;
    switch (type->family) {
        case KIT_FAMILY_DIGEST:
        case KIT_FAMILY_RANDOM:
        case KIT_FAMILY_BASE64:
        case KIT_FAMILY_SIGNATURE:
            if (info) {
                return KIT_ERR_INFO;  // these take no info
            }
            if (type->family == KIT_FAMILY_DIGEST) {
                status = kit_digest_create(&object->digest, type->digest);
            } else if (type->family == KIT_FAMILY_RANDOM) {
                status = kit_random_create(&object->random);
            } else if (type->family == KIT_FAMILY_SIGNATURE) {
                status = kit_signature_create(&object->signature, type);
            }
            break;
        case KIT_FAMILY_CIPHER:
            status = kit_cipher_create(&object->cipher, type, info);
            break;
        case KIT_FAMILY_KEYGEN:
        case KIT_FAMILY_PARAMGEN:
            status = kit_generate_create(&object->generate, type, info);
            break;
    }
    if (status == KIT_OK) {
        object->type = type;
    }
    return settle(status);
}

bool kit_random_ready(const KitAlgorithmObject* random) {
    return random && random->type && random->type->family == KIT_FAMILY_RANDOM &&
           random->initialised[0] && random->random && random->random->seeded;
}

int kit_DigestInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                   KIT_SURRENDER_CTX surrender) {
    if (int status = check_object(object, KIT_FAMILY_DIGEST, surrender)) {
        return status;
    }
    if (key) {
        return KIT_ERR_ARGUMENT;  // the digests here take no key
    }
    if (!chooser_has(chooser, digest_method(object->type->digest))) {
        return KIT_ERR_METHOD;
    }
    int status = kit_digest_start(object->digest);
    object->initialised[0] = status == KIT_OK;
    return status;
}

int kit_DigestUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data, unsigned int length,
                     KIT_SURRENDER_CTX surrender) {
    if (int status = check_started(object, KIT_FAMILY_DIGEST, surrender, 0)) {
        return status;
    }
    if (!data && length > 0) {
        return end_cycle_on_failure(object, 0, KIT_ERR_ARGUMENT);
    }
    return end_cycle_on_failure(object, 0, kit_digest_update(object->digest, data, length));
}

int kit_DigestFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                    unsigned int maxOutLength, KIT_SURRENDER_CTX surrender) {
    if (int status = check_started(object, KIT_FAMILY_DIGEST, surrender, 0)) {
        return status;
    }
    if (!out || !outLength) {
        return end_cycle_on_failure(object, 0, KIT_ERR_ARGUMENT);
    }
    return end_cycle_on_failure(object, 0,
                                kit_digest_finish(object->digest, out, outLength, maxOutLength));
}

int kit_DigestSaveState(KIT_ALGORITHM_OBJ object, unsigned int slot) {
    if (int status = check_started(object, KIT_FAMILY_DIGEST, nullptr, 0)) {
        return status;
    }
    if (slot > 1) {
        return KIT_ERR_ARGUMENT;
    }
    return end_cycle_on_failure(object, 0, kit_digest_save(object->digest, slot));
}

int kit_DigestFromState(KIT_ALGORITHM_OBJ object, unsigned int slot, const unsigned char* data,
                        unsigned int length, unsigned char* out, unsigned int* outLength,
                        unsigned int maxOutLength) {
    if (int status = check_object(object, KIT_FAMILY_DIGEST, nullptr)) {
        return status;
    }
    if (slot > 1 || (!data && length > 0) || !out || !outLength) {
        return KIT_ERR_ARGUMENT;
    }
    int status =
        kit_digest_from_state(object->digest, slot, data, length, out, outLength, maxOutLength);
    object->initialised[0] = status == KIT_OK;
    return status;
}

int kit_DigestIterateFromState(KIT_ALGORITHM_OBJ object, unsigned int slot,
                               const unsigned char* data, unsigned int length, unsigned int count,
                               unsigned char* out, unsigned int* outLength,
                               unsigned int maxOutLength) {
    if (int status = check_object(object, KIT_FAMILY_DIGEST, nullptr)) {
        return status;
    }
    if (slot > 1 || (!data && length > 0) || !out || !outLength || count == 0) {
        return KIT_ERR_ARGUMENT;
    }
    int status =
        kit_digest_from_state(object->digest, slot, data, length, out, outLength, maxOutLength);
    for (unsigned int i = 1; status == KIT_OK && i < count; ++i) {
        status = kit_digest_from_state(object->digest, slot, out, *outLength, out, outLength,
                                       maxOutLength);
    }
    object->initialised[0] = status == KIT_OK;
    return status;
}

int kit_RandomInit(KIT_ALGORITHM_OBJ object, KIT_CHOOSER chooser, KIT_SURRENDER_CTX surrender) {
    if (int status = check_object(object, KIT_FAMILY_RANDOM, surrender)) {
        return status;
    }
    if (!chooser_has(chooser, KIT_MID_RANDOM)) {
        return KIT_ERR_METHOD;
    }
    kit_random_start(object->random);
    object->initialised[0] = true;
    return KIT_OK;
}

int kit_RandomUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* seed, unsigned int length,
                     KIT_SURRENDER_CTX surrender) {
    if (int status = check_started(object, KIT_FAMILY_RANDOM, surrender, 0)) {
        return status;
    }
    if (!seed && length > 0) {
        return KIT_ERR_ARGUMENT;
    }
    return kit_random_mix(object->random, seed, length);
}

int kit_GenerateRandomBytes(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int length,
                            KIT_SURRENDER_CTX surrender) {
    if (int status = check_started(object, KIT_FAMILY_RANDOM, surrender, 0)) {
        return status;
    }
    if (!out && length > 0) {
        return KIT_ERR_ARGUMENT;
    }
    return kit_random_generate(object->random, out, length);
}

int kit_RandomCopy(KIT_ALGORITHM_OBJ to, KIT_ALGORITHM_OBJ from) {
    if (int status = check_started(from, KIT_FAMILY_RANDOM, nullptr, 0)) {
        return status;
    }
    if (int status = check_object(to, KIT_FAMILY_RANDOM, nullptr)) {
        return status;
    }
    if (to != from) {
        // The state and the held-back mix only: the rest of the mix area is
        // already wiped.
        KitRandomEngine* t = to->random;
        const KitRandomEngine* f = from->random;
        OPENSSL_cleanse(t->pending, t->pendingLength);
        std::memcpy(t, f, offsetof(KitRandomEngine, pending));
        std::memcpy(t->pending, f->pending, f->pendingLength);
    }
    to->initialised[0] = true;
    return KIT_OK;
}

int kit_EncodeInit(KIT_ALGORITHM_OBJ object) {
    if (int status = check_object(object, KIT_FAMILY_BASE64, nullptr)) {
        return status;
    }
    kit_base64_encoder_start(&object->encoder);
    object->initialised[ENCODE] = true;
    return KIT_OK;
}

int kit_EncodeUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength, const unsigned char* in, unsigned int inLength) {
    if (int status = check_started(object, KIT_FAMILY_BASE64, nullptr, ENCODE)) {
        return status;
    }
    if (!outLength || (!in && inLength > 0)) {
        return end_cycle_on_failure(object, ENCODE, KIT_ERR_ARGUMENT);
    }
    return end_cycle_on_failure(
        object, ENCODE,
        kit_base64_encode_update(&object->encoder, out, outLength, maxOutLength, in, inLength));
}

int kit_EncodeFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                    unsigned int maxOutLength) {
    if (int status = check_started(object, KIT_FAMILY_BASE64, nullptr, ENCODE)) {
        return status;
    }
    if (!outLength) {
        return end_cycle_on_failure(object, ENCODE, KIT_ERR_ARGUMENT);
    }
    return end_cycle_on_failure(
        object, ENCODE, kit_base64_encode_final(&object->encoder, out, outLength, maxOutLength));
}

int kit_DecodeInit(KIT_ALGORITHM_OBJ object) {
    if (int status = check_object(object, KIT_FAMILY_BASE64, nullptr)) {
        return status;
    }
    kit_base64_decoder_start(&object->decoder);
    object->initialised[DECODE] = true;
    return KIT_OK;
}

int kit_DecodeUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength, const unsigned char* in, unsigned int inLength) {
    if (int status = check_started(object, KIT_FAMILY_BASE64, nullptr, DECODE)) {
        return status;
    }
    if (!outLength || (!in && inLength > 0)) {
        return end_cycle_on_failure(object, DECODE, KIT_ERR_ARGUMENT);
    }
    return end_cycle_on_failure(
        object, DECODE,
        kit_base64_decode_update(&object->decoder, out, outLength, maxOutLength, in, inLength));
}

int kit_DecodeFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                    unsigned int maxOutLength) {
    if (int status = check_started(object, KIT_FAMILY_BASE64, nullptr, DECODE)) {
        return status;
    }
    if (!outLength) {
        return end_cycle_on_failure(object, DECODE, KIT_ERR_ARGUMENT);
    }
    return end_cycle_on_failure(
        object, DECODE, kit_base64_decode_final(&object->decoder, out, outLength, maxOutLength));
}

int kit_EncryptInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                    KIT_SURRENDER_CTX surrender) {
    return cipher_init(object, key, chooser, surrender, ENCRYPT);
}

int kit_EncryptUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength, const unsigned char* in, unsigned int inLength,
                      KIT_ALGORITHM_OBJ, KIT_SURRENDER_CTX surrender) {
    return cipher_update(object, out, outLength, maxOutLength, in, inLength, surrender, ENCRYPT);
}

int kit_EncryptFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength, KIT_ALGORITHM_OBJ random,
                     KIT_SURRENDER_CTX surrender) {
    return cipher_final(object, out, outLength, maxOutLength, random, surrender, ENCRYPT);
}

int kit_DecryptInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                    KIT_SURRENDER_CTX surrender) {
    return cipher_init(object, key, chooser, surrender, DECRYPT);
}

int kit_DecryptUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength, const unsigned char* in, unsigned int inLength,
                      KIT_ALGORITHM_OBJ, KIT_SURRENDER_CTX surrender) {
    return cipher_update(object, out, outLength, maxOutLength, in, inLength, surrender, DECRYPT);
}

int kit_DecryptFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength, KIT_ALGORITHM_OBJ random,
                     KIT_SURRENDER_CTX surrender) {
    return cipher_final(object, out, outLength, maxOutLength, random, surrender, DECRYPT);
}

int kit_SignInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                 KIT_SURRENDER_CTX surrender) {
    return signature_init(object, key, chooser, surrender, SIGN);
}

int kit_SignUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data, unsigned int length,
                   KIT_SURRENDER_CTX surrender) {
    return signature_update(object, data, length, surrender, SIGN);
}

int kit_SignFinal(KIT_ALGORITHM_OBJ object, unsigned char* signature, unsigned int* signatureLength,
                  unsigned int maxSignatureLength, KIT_ALGORITHM_OBJ random,
                  KIT_SURRENDER_CTX surrender) {
    if (int status = check_started(object, KIT_FAMILY_SIGNATURE, surrender, SIGN)) {
        return status;
    }
    if (!signature || !signatureLength) {
        return end_cycle_on_failure(object, SIGN, KIT_ERR_ARGUMENT);
    }
    // DSA's k is random; RSA's padding is not.
    if (object->type->pk == KIT_PK_DSA && !kit_random_ready(random)) {
        return end_cycle_on_failure(object, SIGN, KIT_ERR_ARGUMENT);
    }
    *signatureLength = 0;
    return end_cycle_on_failure(object, SIGN,
                                settle(kit_signature_sign(object->signature, signature,
                                                          signatureLength, maxSignatureLength)));
}

int kit_VerifyInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                   KIT_SURRENDER_CTX surrender) {
    return signature_init(object, key, chooser, surrender, VERIFY);
}

int kit_VerifyUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data, unsigned int length,
                     KIT_SURRENDER_CTX surrender) {
    return signature_update(object, data, length, surrender, VERIFY);
}

int kit_VerifyFinal(KIT_ALGORITHM_OBJ object, const unsigned char* signature,
                    unsigned int signatureLength, KIT_ALGORITHM_OBJ, KIT_SURRENDER_CTX surrender) {
    if (int status = check_started(object, KIT_FAMILY_SIGNATURE, surrender, VERIFY)) {
        return status;
    }
    if (!signature && signatureLength > 0) {
        return end_cycle_on_failure(object, VERIFY, KIT_ERR_ARGUMENT);
    }
    return end_cycle_on_failure(
        object, VERIFY,
        settle(kit_signature_verify(object->signature, signature, signatureLength)));
}

int kit_GenerateInit(KIT_ALGORITHM_OBJ object, KIT_CHOOSER chooser, KIT_SURRENDER_CTX surrender) {
    if (int injected = kit_injected_status()) {
        return injected;
    }
    if (!object) {
        return KIT_ERR_ARGUMENT;
    }
    if (!object->type) {
        return KIT_ERR_NO_ALGORITHM;
    }
    const KitFamily family = object->type->family;
    if (family != KIT_FAMILY_KEYGEN && family != KIT_FAMILY_PARAMGEN) {
        return KIT_ERR_WRONG_ALGORITHM;
    }
    if (surrender) {
        return KIT_ERR_SURRENDER;
    }
    KitMethodId id = family == KIT_FAMILY_PARAMGEN    ? KIT_MID_DSA_PARAMGEN
                     : object->type->pk == KIT_PK_RSA ? KIT_MID_RSA_KEYGEN
                                                      : KIT_MID_DSA_KEYGEN;
    if (!chooser_has(chooser, id)) {
        return KIT_ERR_METHOD;
    }
    object->initialised[0] = true;
    return KIT_OK;
}

int kit_GenerateKeypair(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ publicKey, KIT_KEY_OBJ privateKey,
                        KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender) {
    if (int status = check_started(object, KIT_FAMILY_KEYGEN, surrender, 0)) {
        return status;
    }
    if (!publicKey || !privateKey || publicKey == privateKey || !kit_random_ready(random)) {
        return KIT_ERR_ARGUMENT;
    }
    if (publicKey->type || privateKey->type) {
        return KIT_ERR_KEY_SET;
    }
    EVP_PKEY* pair = nullptr;
    int status = kit_generate_keypair(object->generate, &pair);
    if (status == KIT_OK) {
        status = kit_key_set_pair(publicKey, privateKey, pair);
    }
    EVP_PKEY_free(pair);
    return settle(status);
}

int kit_GenerateParameters(KIT_ALGORITHM_OBJ object, KIT_ALGORITHM_OBJ result,
                           KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender) {
    if (int status = check_started(object, KIT_FAMILY_PARAMGEN, surrender, 0)) {
        return status;
    }
    if (!result || result == object || !kit_random_ready(random)) {
        return KIT_ERR_ARGUMENT;
    }
    // The result is an object without info, or a DSA key generator still
    // without parameters.
    if (result->type && (result->type != &KIT_AI_DSA_KEYGEN || result->generate->parameters)) {
        return KIT_ERR_ALGORITHM_SET;
    }
    if (!result->type) {
        if (int status = kit_generate_create(&result->generate, &KIT_AI_DSA_KEYGEN, nullptr)) {
            return status;
        }
        result->type = &KIT_AI_DSA_KEYGEN;
    }
    return settle(kit_generate_parameters(object->generate, &result->generate->parameters));
}
