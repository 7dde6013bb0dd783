#include "softwarekrydigestalgorithm.h"

#include <openssl/crypto.h>

#include <cstring>

#include "pyxtrace.h"

namespace {

PYXASNCBuffer view(const unsigned char* bytes, unsigned length) {
    return PYXASNCBuffer(const_cast<unsigned char*>(bytes), length);
}

}  // namespace

SoftwareKRYDigestAlgorithm::SoftwareKRYDigestAlgorithm(const BSAFEUtility::Algorithm& algorithm)
    : m_algorithm(algorithm) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYDigestAlgorithm::ctor");
}

SoftwareKRYDigestAlgorithm::~SoftwareKRYDigestAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYDigestAlgorithm::dtor");
}

bool SoftwareKRYDigestAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYDigestAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYDigestAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYDigestAlgorithm::getClassName() {
    return "SoftwareKRYDigestAlgorithm";
}

PYXBuffer SoftwareKRYDigestAlgorithm::digestData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "digestData");
    digestDataInit();
    digestDataUpdate(data);
    return digestDataFinal();
}

void SoftwareKRYDigestAlgorithm::digestDataInit() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "digestDataInit");
    BSAFEUtility::digestInit(m_algorithm.getObject(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr);
}

void SoftwareKRYDigestAlgorithm::digestDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "digestDataUpdate");
    BSAFEUtility::digestUpdate(m_algorithm.getObject(), data.current, data.remaining, nullptr);
}

PYXBuffer SoftwareKRYDigestAlgorithm::digestDataFinal() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "digestDataFinal");
    unsigned char out[20];
    unsigned int length = 0;
    BSAFEUtility::digestFinal(m_algorithm.getObject(), out, &length, sizeof out, nullptr);
    PYXBuffer result(length, out);
    // A digest may be key material (the SSL 3.0 key block is built from them).
    OPENSSL_cleanse(out, sizeof out);
    return result;
}

void SoftwareKRYDigestAlgorithm::saveState(unsigned int slot) {
    BSAFEUtility::digestSaveState(m_algorithm.getObject(), slot);
}

unsigned int SoftwareKRYDigestAlgorithm::digestFromState(unsigned int slot,
                                                         const unsigned char* data,
                                                         unsigned int length, unsigned char* out) {
    unsigned int written = 0;
    BSAFEUtility::digestFromState(m_algorithm.getObject(), slot, data, length, out, &written, 20);
    return written;
}

PYXBuffer SoftwareKRYDigestAlgorithm::digestRepeatedly(const PYXBuffer& value, unsigned int count) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "digestRepeatedly");
    if (count == 0) {
        return value;
    }
    KIT_ALGORITHM_OBJ object = m_algorithm.getObject();
    unsigned char t[20];
    unsigned int length = 0;
    try {
        // Every round starts from the saved initial state, which costs less
        // than an init, and all of them run in one kit call.
        BSAFEUtility::digestInit(object, nullptr, BSAFE_DIGEST_CHOOSER, nullptr);
        BSAFEUtility::digestSaveState(object, 0);
        BSAFEUtility::digestIterateFromState(object, 0, value.getValue(), value.getLength(), count,
                                             t, &length, sizeof t);
    } catch (...) {
        OPENSSL_cleanse(t, sizeof t);
        throw;
    }
    PYXBuffer result(length, t);
    result.setSensitiveData();
    OPENSSL_cleanse(t, sizeof t);
    return result;
}

SoftwareKRYKeyedDigestAlgorithm::SoftwareKRYKeyedDigestAlgorithm(PYXKRYDigestAlgorithm* digest,
                                                                 const PYXASNCBuffer& key)
    : m_digest(digest), m_ownDigest(dynamic_cast<SoftwareKRYDigestAlgorithm*>(digest)) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYKeyedDigestAlgorithm::ctor");
    m_key.setSensitiveData();
    m_key.assign(key.remaining, key.current);
}

SoftwareKRYKeyedDigestAlgorithm::~SoftwareKRYKeyedDigestAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYKeyedDigestAlgorithm::dtor");
    delete m_digest;
    OPENSSL_cleanse(m_innerPad, kBlock);
    OPENSSL_cleanse(m_outerPad, kBlock);
    if (!m_data.empty()) {
        OPENSSL_cleanse(m_data.data(), m_data.size());
    }
}

bool SoftwareKRYKeyedDigestAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYDigestAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYKeyedDigestAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYKeyedDigestAlgorithm::getClassName() {
    return "SoftwareKRYKeyedDigestAlgorithm";
}

PYXBuffer SoftwareKRYKeyedDigestAlgorithm::digestData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "digestData");
    digestDataInit();
    digestDataUpdate(data);
    return digestDataFinal();
}

void SoftwareKRYKeyedDigestAlgorithm::digestDataInit() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "digestDataInit");
    m_data.clear();
}

void SoftwareKRYKeyedDigestAlgorithm::digestDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "digestDataUpdate");
    if (data.remaining > 0 && data.current) {
        m_data.insert(m_data.end(), data.current, data.current + data.remaining);
    }
}

void SoftwareKRYKeyedDigestAlgorithm::makePads() {
    // A key longer than a block is replaced by its digest.
    PYXBuffer working = m_key;
    if (working.getLength() > kBlock) {
        working = m_digest->digestData(m_key.get());
        working.setSensitiveData();
    }
    if (working.getLength() > 0) {
        std::memcpy(m_innerPad, working.getValue(), working.getLength());
        std::memcpy(m_outerPad, working.getValue(), working.getLength());
    }
    for (unsigned i = 0; i < kBlock; ++i) {
        m_innerPad[i] ^= 0x36;
        m_outerPad[i] ^= 0x5C;
    }
    if (m_ownDigest) {
        m_ownDigest->digestDataInit();
        m_ownDigest->digestDataUpdate(view(m_innerPad, kBlock));
        m_ownDigest->saveState(0);
        m_ownDigest->digestDataInit();
        m_ownDigest->digestDataUpdate(view(m_outerPad, kBlock));
        m_ownDigest->saveState(1);
        OPENSSL_cleanse(m_innerPad, kBlock);
        OPENSSL_cleanse(m_outerPad, kBlock);
    }
    m_padsMade = true;
}

PYXBuffer SoftwareKRYKeyedDigestAlgorithm::digestDataFinal() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "digestDataFinal");
    if (!m_padsMade) {
        makePads();
    }
    if (m_ownDigest) {
        unsigned char inner[20];
        try {
            unsigned int length = m_ownDigest->digestFromState(
                0, m_data.data(), static_cast<unsigned>(m_data.size()), inner);
            length = m_ownDigest->digestFromState(1, inner, length, inner);
            PYXBuffer result(length, inner);
            OPENSSL_cleanse(inner, sizeof inner);
            return result;
        } catch (...) {
            OPENSSL_cleanse(inner, sizeof inner);
            throw;
        }
    }
    // The pads are digested ahead of the data instead of being joined to it,
    // which gives the same digests without copying the message.
    m_digest->digestDataInit();
    m_digest->digestDataUpdate(view(m_innerPad, kBlock));
    if (!m_data.empty()) {
        m_digest->digestDataUpdate(view(m_data.data(), static_cast<unsigned>(m_data.size())));
    }
    PYXBuffer inner = m_digest->digestDataFinal();
    m_digest->digestDataInit();
    m_digest->digestDataUpdate(view(m_outerPad, kBlock));
    m_digest->digestDataUpdate(inner.get());
    return m_digest->digestDataFinal();
}
