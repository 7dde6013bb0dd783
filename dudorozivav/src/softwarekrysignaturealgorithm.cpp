#include "softwarekrysignaturealgorithm.h"

#include <memory>

#include "pyxtrace.h"
#include "randomutility.h"

SoftwareKRYSignatureAlgorithm::SoftwareKRYSignatureAlgorithm(
    const BSAFEUtility::Algorithm& algorithm, const BSAFEUtility::Key& key, unsigned int maxLength)
    : m_algorithm(algorithm), m_key(key), m_maxLength(maxLength) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYSignatureAlgorithm::ctor");
}

SoftwareKRYSignatureAlgorithm::~SoftwareKRYSignatureAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYSignatureAlgorithm::dtor");
}

bool SoftwareKRYSignatureAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYSignatureAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYSignatureAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYSignatureAlgorithm::getClassName() {
    return "SoftwareKRYSignatureAlgorithm";
}

PYXBuffer SoftwareKRYSignatureAlgorithm::signData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "signData");
    signDataInit();
    signDataUpdate(data);
    return signDataFinal();
}

void SoftwareKRYSignatureAlgorithm::signDataInit() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "signDataInit");
    BSAFEUtility::signInit(m_algorithm.getObject(), m_key.getObject(), BSAFE_SIGNATURE_CHOOSER,
                           nullptr);
}

void SoftwareKRYSignatureAlgorithm::signDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "signDataUpdate");
    BSAFEUtility::signUpdate(m_algorithm.getObject(), data.current, data.remaining, nullptr);
}

PYXBuffer SoftwareKRYSignatureAlgorithm::signDataFinal() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "signDataFinal");
    std::unique_ptr<PYXASNBuffer> area(new PYXASNBuffer(m_maxLength));
    BSAFEUtility::Algorithm random(BSAFE_ROW_RANDOM);
    if (m_algorithm.getRow() == BSAFE_ROW_SHA1_WITH_DSA) {
        random = getBSAFERandomDataGenAlgorithm();
    }
    unsigned int written = 0;
    BSAFEUtility::signFinal(m_algorithm.getObject(), area->get_block(), &written, m_maxLength,
                            random.getObject(), nullptr);
    area->set_length(written);
    return PYXBuffer(area.release());
}

SoftwareKRYVerificationAlgorithm::SoftwareKRYVerificationAlgorithm(
    const BSAFEUtility::Algorithm& algorithm, const BSAFEUtility::Key& key)
    : m_algorithm(algorithm), m_key(key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYVerificationAlgorithm::ctor");
}

SoftwareKRYVerificationAlgorithm::~SoftwareKRYVerificationAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYVerificationAlgorithm::dtor");
}

bool SoftwareKRYVerificationAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYVerificationAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYVerificationAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYVerificationAlgorithm::getClassName() {
    return "SoftwareKRYVerificationAlgorithm";
}

bool SoftwareKRYVerificationAlgorithm::verifyData(const PYXASNCBuffer& data,
                                                  const PYXASNCBuffer& signature) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "verifyData");
    verifyDataInit();
    verifyDataUpdate(data);
    return verifyDataFinal(signature);
}

void SoftwareKRYVerificationAlgorithm::verifyDataInit() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "verifyDataInit");
    BSAFEUtility::verifyInit(m_algorithm.getObject(), m_key.getObject(), BSAFE_VERIFICATION_CHOOSER,
                             nullptr);
}

void SoftwareKRYVerificationAlgorithm::verifyDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "verifyDataUpdate");
    BSAFEUtility::verifyUpdate(m_algorithm.getObject(), data.current, data.remaining, nullptr);
}

bool SoftwareKRYVerificationAlgorithm::verifyDataFinal(const PYXASNCBuffer& signature) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "verifyDataFinal");
    return BSAFEUtility::verifyFinal(m_algorithm.getObject(), signature.current,
                                     signature.remaining, nullptr, nullptr);
}
