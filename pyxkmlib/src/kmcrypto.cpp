// Crypto operations of the key-management library.
#include "kmcrypto.h"

#include <string.h>

#include <new>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "pyxkryalgorithm.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkryutility.h"
#include "pyxtrace.h"

namespace {

// Key sizes are traced with the toolkit's other key-size records.
constexpr unsigned long kKeySizeTraceComponent = 0x40;

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

void checkDigest(const KMCMS_Algorithm* algorithm) {
    if (!algorithm || algorithm->kind != KMCMS_DIGEST_ALGORITHM || !algorithm->algorithm)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                           "not a digest algorithm");
}

template <class Make>
int makeDigest(KMCMS_Algorithm* out, Make make) {
    const PYXKRYAlgorithmFactory* factory = kmglobal::factory();
    if (!factory)
        return PYXKM_ERR_NOT_INITIALIZED;
    kmglobal::PoolLock lock(kmglobal::factoryMutexId());
    return kmGuard([&] {
        if (!out)
            throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                               "no digest object");
        PYXKRYDigestAlgorithm* algorithm = make(*factory);
        if (!algorithm)
            return PYXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM;
        out->kind = KMCMS_DIGEST_ALGORITHM;
        out->algorithm = algorithm;
        return 0;
    });
}

}  // namespace

PYXBuffer KMCMS_GenerateRandomData(unsigned int length, const PYXBuffer* seed) {
    KM_TRACE("KMCMS_GenerateRandomData()");
    return PYXKRYUtility::generateRandomData(length, seed ? &seed->get() : nullptr,
                                             kmglobal::factory());
}

PYXKRYKeyPair KMCMS_RSA_GenerateKeyPair(unsigned int modulusBits) {
    KM_TRACE("KMCMS_RSA_GenerateKeyPair()");
    return PYXKRYUtility::generateKeyPair_RSA(modulusBits, kmglobal::factory());
}

void KMCMS_GetEncryptedPrivateKeyInfo(const PYXASNPrivateKeyInfo& privateKeyInfo,
                                      const PYXBuffer& password,
                                      PYXASNEncryptedPrivateKeyInfo& out) {
    KM_TRACE("KMCMS_GetEncryptedPrivateKeyInfo()");
    PYXKRYUtility::getEncryptedPrivateKeyInfo(PYXASNOID::PBEWithMD2AndDESCBC, privateKeyInfo,
                                              password.get(), out, kmglobal::factory());
}

void KMCMS_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2(
    const PYXASNPrivateKeyInfo& privateKeyInfo, const PYXBuffer& password,
    PYXASNEncryptedPrivateKeyInfo& out) {
    KM_TRACE("KMCMS_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2()");
    PYXKRYUtility::getEncryptedPrivateKeyInfo(PYXASNOID::PBEWithMD2AndDESCBC, privateKeyInfo,
                                              password.get(), out, kmglobal::factory());
}

void KMCMS_GetPrivateKeyInfo(const PYXASNEncryptedPrivateKeyInfo& epki, const PYXBuffer& password,
                             PYXASNPrivateKeyInfo& out) {
    KM_TRACE("KMCMS_GetPrivateKeyInfo()");
    PYXKRYUtility::getPrivateKeyInfo(epki, password.get(), out, kmglobal::factory());
}

void KMCMS_SignData(const PYXASNPrivateKeyInfo& signerKey, const PYXBuffer& data,
                    const PYXASNAlgorithmID& algorithm, PYXASNBitString& out) {
    KM_TRACE("KMCMS_SignData()");
    PYXKRYUtility::signData(signerKey, algorithm, data.get(), out, kmglobal::factory());
}

unsigned int KMCMS_GetKeySizeInBits(const PYXASNKeyRecord& keyRecord) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kKeySizeTraceComponent,
                          "KMCMS_GetKeySizeInBits");
    return PYXKRYUtility::getModulusBits_RSA(
        keyRecord.getCertificate().tbsCertificate.subjectPublicKeyInfo);
}

unsigned int KMCMS_GetKeySizeInBits(const PYXKRYKey& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kKeySizeTraceComponent,
                          "KMCMS_GetKeySizeInBits");
    return PYXKRYUtility::getKeySizeInBits(key);
}

int KMCMS_Make_MD2_DigestAlgorithm(KMCMS_Algorithm* out) {
    KM_TRACE("KMCMS_Make_MD2_DigestAlgorithm()");
    return makeDigest(out, [](const PYXKRYAlgorithmFactory& f) {
        return f.make_MD2_DigestAlgorithm();
    });
}

int KMCMS_Make_MD5_DigestAlgorithm(KMCMS_Algorithm* out) {
    KM_TRACE("KMCMS_Make_MD5_DigestAlgorithm()");
    return makeDigest(out, [](const PYXKRYAlgorithmFactory& f) {
        return f.make_MD5_DigestAlgorithm();
    });
}

int KMCMS_Make_SHA1_DigestAlgorithm(KMCMS_Algorithm* out) {
    KM_TRACE("KMCMS_Make_SHA1_DigestAlgorithm()");
    return makeDigest(out, [](const PYXKRYAlgorithmFactory& f) {
        return f.make_SHA1_DigestAlgorithm();
    });
}

int KMCMS_DigestDataInit(KMCMS_Algorithm* algorithm) {
    KM_TRACE("KMCMS_DigestDataInit()");
    return kmGuard([&] {
        checkDigest(algorithm);
        algorithm->algorithm->digestDataInit();
        return 0;
    });
}

int KMCMS_DigestDataUpdate(KMCMS_Algorithm* algorithm, const KMCMS_Buffer* data) {
    KM_TRACE("KMCMS_DigestDataUpdate()");
    return kmGuard([&] {
        checkDigest(algorithm);
        PYXBuffer bytes = KMCMS_BufferFromItem(data);
        algorithm->algorithm->digestDataUpdate(bytes.get());
        return 0;
    });
}

int KMCMS_DigestDataFinal(KMCMS_Algorithm* algorithm, KMCMS_Buffer* out) {
    KM_TRACE("KMCMS_DigestDataFinal()");
    return kmGuard([&] {
        checkDigest(algorithm);
        if (!out)
            throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                               "no digest buffer");
        PYXBuffer digest = algorithm->algorithm->digestDataFinal();
        KMCMS_ItemFromBuffer(&digest, out);
        return 0;
    });
}

void KMCMS_FreeAlgorithm(KMCMS_Algorithm* algorithm) {
    if (!algorithm)
        return;
    delete algorithm->algorithm;
    KMCMS_ResetItem(algorithm);
}

void KMCMS_ResetItem(KMCMS_Algorithm* algorithm) {
    if (algorithm) {
        algorithm->kind = 0;
        algorithm->algorithm = nullptr;
    }
}

void KMCMS_ResetItem(KMCMS_Buffer* buffer) {
    if (buffer) {
        buffer->length = 0;
        buffer->data = nullptr;
    }
}

void KMCMS_FreeBuffer(KMCMS_Buffer* buffer) {
    if (!buffer)
        return;
    if (buffer->data) {
        explicit_bzero(buffer->data, buffer->length);
        PYXKM_Free(buffer->data);
    }
    KMCMS_ResetItem(buffer);
}

PYXBuffer KMCMS_BufferFromItem(const KMCMS_Buffer* buffer) {
    if (!buffer || !buffer->data || buffer->length == 0)
        return PYXBuffer();
    return PYXBuffer(buffer->length, buffer->data);
}

void KMCMS_ItemFromBuffer(const PYXBuffer* buffer, KMCMS_Buffer* out) {
    if (!out)
        return;
    if (!buffer || buffer->getLength() == 0 || !buffer->getValue()) {
        KMCMS_ResetItem(out);
        return;
    }
    unsigned char* copy = static_cast<unsigned char*>(PYXKM_Calloc(buffer->getLength(), 1));
    if (!copy)
        throw static_cast<int>(PYXKM_ERR_MEMORY_ALLOCATE);
    memcpy(copy, buffer->getValue(), buffer->getLength());
    out->length = buffer->getLength();
    out->data = copy;
}

PYXString KMCMS_MakeString(const PYXASNBuffer& bytes) {
    std::uint32_t n = bytes.remaining;
    char* text = new (std::nothrow) char[n + 1];
    if (!text)
        throw PYXBadAlloc();
    if (n)
        memcpy(text, bytes.current, n);
    text[n] = '\0';
    PYXString result(text);
    delete[] text;
    return result;
}
