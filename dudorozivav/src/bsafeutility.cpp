#include "bsafeutility.h"

#include <new>

#include "pyxexception.h"
#include "pyxtrace.h"

namespace {

const char kSource[] = "dudorozivav/src/bsafeutility";

void check(int status, unsigned line, int code, const char* call) {
    if (status != 0) {
        throw PYXKRYException(kSource, static_cast<int>(line), code, call, status);
    }
}

template <typename Body>
Body* new_body() {
    Body* body = new (std::nothrow) Body{};
    if (!body) {
        throw PYXBadAlloc();
    }
    return body;
}

}  // namespace

struct BSAFEUtility::Algorithm::Body {
    int row;
    KIT_ALGORITHM_OBJ object;
    unsigned count;
};

struct BSAFEUtility::Key::Body {
    KIT_KEY_OBJ object;
    unsigned count;
};

BSAFEUtility::Algorithm::Algorithm(int row) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "BSAFEUtility::Algorithm::ctor");
    m_body = new_body<Body>();
    m_body->row = row;
    m_body->count = 1;
}

BSAFEUtility::Algorithm::Algorithm(int row, const void* info) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "BSAFEUtility::Algorithm::ctor");
    Body* body = new_body<Body>();
    body->row = row;
    body->count = 1;
    try {
        createAlgorithmObject(&body->object);
    } catch (...) {
        delete body;
        throw;
    }
    if (row != BSAFE_ROW_DSA_KEYGEN || info) {
        int status = kit_SetAlgorithmInfo(body->object, bsafeAlgorithmInfoType(row), info);
        if (status != 0) {
            destroyAlgorithmObject(&body->object);
            delete body;
            check(status, __LINE__, PYXKRY_ERR_ALGORITHM_INIT_FAILED, "B_SetAlgorithmInfo");
        }
    }
    m_body = body;
}

BSAFEUtility::Algorithm::Algorithm(const Algorithm& other) : m_body(other.m_body) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "BSAFEUtility::Algorithm::ctor");
    ++m_body->count;
}

BSAFEUtility::Algorithm& BSAFEUtility::Algorithm::operator=(const Algorithm& other) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "operator=");
    if (this != &other) {
        ++other.m_body->count;
        release();
        m_body = other.m_body;
    }
    return *this;
}

BSAFEUtility::Algorithm::~Algorithm() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "BSAFEUtility::Algorithm::dtor");
    release();
}

void BSAFEUtility::Algorithm::release() {
    if (--m_body->count == 0) {
        destroyAlgorithmObject(&m_body->object);
        delete m_body;
    }
    m_body = nullptr;
}

KIT_ALGORITHM_OBJ BSAFEUtility::Algorithm::getObject() const {
    return m_body->object;
}

int BSAFEUtility::Algorithm::getRow() const {
    return m_body->row;
}

BSAFEUtility::Key::Key() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "BSAFEUtility::Key::ctor");
    Body* body = new_body<Body>();
    body->count = 1;
    try {
        createKeyObject(&body->object);
    } catch (...) {
        delete body;
        throw;
    }
    m_body = body;
}

BSAFEUtility::Key::Key(KIT_KEY_INFO_TYPE type, const void* data) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "BSAFEUtility::Key::ctor");
    Body* body = new_body<Body>();
    body->count = 1;
    try {
        createKeyObject(&body->object);
    } catch (...) {
        delete body;
        throw;
    }
    int status = kit_SetKeyInfo(body->object, type, data);
    if (status != 0) {
        destroyKeyObject(&body->object);
        delete body;
        check(status, __LINE__, PYXKRY_ERR_KEY_INIT_FAILED, "B_SetKeyInfo");
    }
    m_body = body;
}

BSAFEUtility::Key::Key(const Key& other) : m_body(other.m_body) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "BSAFEUtility::Key::ctor");
    ++m_body->count;
}

BSAFEUtility::Key::~Key() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "BSAFEUtility::Key::dtor");
    if (--m_body->count == 0) {
        destroyKeyObject(&m_body->object);
        delete m_body;
    }
}

KIT_KEY_OBJ BSAFEUtility::Key::getObject() const {
    return m_body->object;
}

void BSAFEUtility::createAlgorithmObject(KIT_ALGORITHM_OBJ* object) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "createAlgorithmObject");
    check(kit_CreateAlgorithmObject(object), __LINE__, PYXKRY_ERR_ALGORITHM_INIT_FAILED,
          "B_CreateAlgorithmObject");
}

void BSAFEUtility::destroyAlgorithmObject(KIT_ALGORITHM_OBJ* object) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "destroyAlgorithmObject");
    kit_DestroyAlgorithmObject(object);
}

void BSAFEUtility::createKeyObject(KIT_KEY_OBJ* key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "createKeyObject");
    check(kit_CreateKeyObject(key), __LINE__, PYXKRY_ERR_KEY_INIT_FAILED, "B_CreateKeyObject");
}

void BSAFEUtility::destroyKeyObject(KIT_KEY_OBJ* key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "destroyKeyObject");
    kit_DestroyKeyObject(key);
}

void BSAFEUtility::getKeyInfo(void** info, KIT_KEY_OBJ key, KIT_KEY_INFO_TYPE type) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getKeyInfo");
    check(kit_GetKeyInfo(info, key, type), __LINE__, PYXKRY_ERR_INVALID_KEY, "B_GetKeyInfo");
}

void BSAFEUtility::digestInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                              KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestInit");
    check(kit_DigestInit(object, key, chooser, surrender), __LINE__, PYXKRY_ERR_DIGEST_FAILED,
          "B_DigestInit");
}

void BSAFEUtility::digestUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data,
                                unsigned int length, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestUpdate");
    check(kit_DigestUpdate(object, data, length, surrender), __LINE__, PYXKRY_ERR_DIGEST_FAILED,
          "B_DigestUpdate");
}

void BSAFEUtility::digestFinal(KIT_ALGORITHM_OBJ object, unsigned char* out,
                               unsigned int* outLength, unsigned int maxOutLength,
                               KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestFinal");
    check(kit_DigestFinal(object, out, outLength, maxOutLength, surrender), __LINE__,
          PYXKRY_ERR_DIGEST_FAILED, "B_DigestFinal");
}

void BSAFEUtility::digestSaveState(KIT_ALGORITHM_OBJ object, unsigned int slot) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestSaveState");
    check(kit_DigestSaveState(object, slot), __LINE__, PYXKRY_ERR_DIGEST_FAILED,
          "B_DigestSaveState");
}

void BSAFEUtility::digestFromState(KIT_ALGORITHM_OBJ object, unsigned int slot,
                                   const unsigned char* data, unsigned int length,
                                   unsigned char* out, unsigned int* outLength,
                                   unsigned int maxOutLength) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestFromState");
    check(kit_DigestFromState(object, slot, data, length, out, outLength, maxOutLength), __LINE__,
          PYXKRY_ERR_DIGEST_FAILED, "B_DigestFromState");
}

void BSAFEUtility::digestIterateFromState(KIT_ALGORITHM_OBJ object, unsigned int slot,
                                          const unsigned char* data, unsigned int length,
                                          unsigned int count, unsigned char* out,
                                          unsigned int* outLength, unsigned int maxOutLength) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestIterateFromState");
    check(
        kit_DigestIterateFromState(object, slot, data, length, count, out, outLength, maxOutLength),
        __LINE__, PYXKRY_ERR_DIGEST_FAILED, "B_DigestIterateFromState");
}

void BSAFEUtility::generateInit(KIT_ALGORITHM_OBJ object, KIT_CHOOSER chooser,
                                KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateInit");
    check(kit_GenerateInit(object, chooser, surrender), __LINE__, PYXKRY_ERR_PUBLICKEYGEN_FAILED,
          "B_GenerateInit");
}

void BSAFEUtility::generateKeypair(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ publicKey,
                                   KIT_KEY_OBJ privateKey, KIT_ALGORITHM_OBJ random,
                                   KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKeypair");
    check(kit_GenerateKeypair(object, publicKey, privateKey, random, surrender), __LINE__,
          PYXKRY_ERR_PUBLICKEYGEN_FAILED, "B_GenerateKeypair");
}

void BSAFEUtility::generateParameters(KIT_ALGORITHM_OBJ object, KIT_ALGORITHM_OBJ result,
                                      KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateParameters");
    check(kit_GenerateParameters(object, result, random, surrender), __LINE__,
          PYXKRY_ERR_PUBLICKEYGEN_FAILED, "B_GenerateParameters");
}

void BSAFEUtility::randomInit(KIT_ALGORITHM_OBJ object, KIT_CHOOSER chooser,
                              KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "randomInit");
    check(kit_RandomInit(object, chooser, surrender), __LINE__, PYXKRY_ERR_RANDOMDATAGEN_FAILED,
          "B_RandomInit");
}

void BSAFEUtility::randomUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* seed,
                                unsigned int length, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "randomUpdate");
    check(kit_RandomUpdate(object, seed, length, surrender), __LINE__,
          PYXKRY_ERR_RANDOMDATAGEN_FAILED, "B_RandomUpdate");
}

void BSAFEUtility::generateRandomBytes(KIT_ALGORITHM_OBJ object, unsigned char* out,
                                       unsigned int length, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateRandomBytes");
    check(kit_GenerateRandomBytes(object, out, length, surrender), __LINE__,
          PYXKRY_ERR_RANDOMDATAGEN_FAILED, "B_GenerateRandomBytes");
}

void BSAFEUtility::randomCopy(KIT_ALGORITHM_OBJ to, KIT_ALGORITHM_OBJ from) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "randomCopy");
    check(kit_RandomCopy(to, from), __LINE__, PYXKRY_ERR_RANDOMDATAGEN_FAILED, "B_RandomCopy");
}

void BSAFEUtility::encryptInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                               KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encryptInit");
    check(kit_EncryptInit(object, key, chooser, surrender), __LINE__, PYXKRY_ERR_ENCRYPTION_FAILED,
          "B_EncryptInit");
}

void BSAFEUtility::encryptUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out,
                                 unsigned int* outLength, unsigned int maxOutLength,
                                 const unsigned char* in, unsigned int inLength,
                                 KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encryptUpdate");
    check(kit_EncryptUpdate(object, out, outLength, maxOutLength, in, inLength, random, surrender),
          __LINE__, PYXKRY_ERR_ENCRYPTION_FAILED, "B_EncryptUpdate");
}

void BSAFEUtility::encryptFinal(KIT_ALGORITHM_OBJ object, unsigned char* out,
                                unsigned int* outLength, unsigned int maxOutLength,
                                KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encryptFinal");
    check(kit_EncryptFinal(object, out, outLength, maxOutLength, random, surrender), __LINE__,
          PYXKRY_ERR_ENCRYPTION_FAILED, "B_EncryptFinal");
}

void BSAFEUtility::decryptInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                               KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decryptInit");
    check(kit_DecryptInit(object, key, chooser, surrender), __LINE__, PYXKRY_ERR_DECRYPTION_FAILED,
          "B_DecryptInit");
}

void BSAFEUtility::decryptUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out,
                                 unsigned int* outLength, unsigned int maxOutLength,
                                 const unsigned char* in, unsigned int inLength,
                                 KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decryptUpdate");
    check(kit_DecryptUpdate(object, out, outLength, maxOutLength, in, inLength, random, surrender),
          __LINE__, PYXKRY_ERR_DECRYPTION_FAILED, "B_DecryptUpdate");
}

void BSAFEUtility::decryptFinal(KIT_ALGORITHM_OBJ object, unsigned char* out,
                                unsigned int* outLength, unsigned int maxOutLength,
                                KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decryptFinal");
    check(kit_DecryptFinal(object, out, outLength, maxOutLength, random, surrender), __LINE__,
          PYXKRY_ERR_DECRYPTION_FAILED, "B_DecryptFinal");
}

void BSAFEUtility::signInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                            KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "signInit");
    check(kit_SignInit(object, key, chooser, surrender), __LINE__, PYXKRY_ERR_SIGNATURE_FAILED,
          "B_SignInit");
}

void BSAFEUtility::signUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data,
                              unsigned int length, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "signUpdate");
    check(kit_SignUpdate(object, data, length, surrender), __LINE__, PYXKRY_ERR_SIGNATURE_FAILED,
          "B_SignUpdate");
}

void BSAFEUtility::signFinal(KIT_ALGORITHM_OBJ object, unsigned char* signature,
                             unsigned int* signatureLength, unsigned int maxSignatureLength,
                             KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "signFinal");
    check(kit_SignFinal(object, signature, signatureLength, maxSignatureLength, random, surrender),
          __LINE__, PYXKRY_ERR_SIGNATURE_FAILED, "B_SignFinal");
}

void BSAFEUtility::verifyInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                              KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "verifyInit");
    check(kit_VerifyInit(object, key, chooser, surrender), __LINE__, PYXKRY_ERR_VERIFICATION_FAILED,
          "B_VerifyInit");
}

void BSAFEUtility::verifyUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data,
                                unsigned int length, KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "verifyUpdate");
    check(kit_VerifyUpdate(object, data, length, surrender), __LINE__,
          PYXKRY_ERR_VERIFICATION_FAILED, "B_VerifyUpdate");
}

bool BSAFEUtility::verifyFinal(KIT_ALGORITHM_OBJ object, const unsigned char* signature,
                               unsigned int signatureLength, KIT_ALGORITHM_OBJ random,
                               KIT_SURRENDER_CTX surrender) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "verifyFinal");
    return kit_VerifyFinal(object, signature, signatureLength, random, surrender) == 0;
}

void BSAFEUtility::encodeInit(KIT_ALGORITHM_OBJ object) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encodeInit");
    check(kit_EncodeInit(object), __LINE__, PYXKRY_ERR_ENCODE_FAILED, "B_EncodeInit");
}

void BSAFEUtility::encodeUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out,
                                unsigned int* outLength, unsigned int maxOutLength,
                                const unsigned char* in, unsigned int inLength) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encodeUpdate");
    check(kit_EncodeUpdate(object, out, outLength, maxOutLength, in, inLength), __LINE__,
          PYXKRY_ERR_ENCODE_FAILED, "B_EncodeUpdate");
}

void BSAFEUtility::encodeFinal(KIT_ALGORITHM_OBJ object, unsigned char* out,
                               unsigned int* outLength, unsigned int maxOutLength) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encodeFinal");
    check(kit_EncodeFinal(object, out, outLength, maxOutLength), __LINE__, PYXKRY_ERR_ENCODE_FAILED,
          "B_EncodeFinal");
}

void BSAFEUtility::decodeInit(KIT_ALGORITHM_OBJ object) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decodeInit");
    check(kit_DecodeInit(object), __LINE__, PYXKRY_ERR_DECODE_FAILED, "B_DecodeInit");
}

void BSAFEUtility::decodeUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out,
                                unsigned int* outLength, unsigned int maxOutLength,
                                const unsigned char* in, unsigned int inLength) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decodeUpdate");
    check(kit_DecodeUpdate(object, out, outLength, maxOutLength, in, inLength), __LINE__,
          PYXKRY_ERR_DECODE_FAILED, "B_DecodeUpdate");
}

void BSAFEUtility::decodeFinal(KIT_ALGORITHM_OBJ object, unsigned char* out,
                               unsigned int* outLength, unsigned int maxOutLength) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decodeFinal");
    check(kit_DecodeFinal(object, out, outLength, maxOutLength), __LINE__, PYXKRY_ERR_DECODE_FAILED,
          "B_DecodeFinal");
}
