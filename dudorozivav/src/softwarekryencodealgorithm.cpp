#include "softwarekryencodealgorithm.h"

#include <memory>

#include "pyxtrace.h"
#include "pyxstdexcept.h"

namespace {

typedef void (*Step)(KIT_ALGORITHM_OBJ, unsigned char*, unsigned int*, unsigned int,
                     const unsigned char*, unsigned int);
typedef void (*Last)(KIT_ALGORITHM_OBJ, unsigned char*, unsigned int*, unsigned int);

// One kit call into a new area of the given room; the result takes the area
// over, and the area goes when the call throws.
PYXBuffer into_area(unsigned int room, KIT_ALGORITHM_OBJ object, Step step, Last last,
                    const PYXASNCBuffer* data) {
    std::unique_ptr<PYXASNBuffer> area(pyx_new<PYXASNBuffer>(room));
    unsigned int written = 0;
    if (data) {
        step(object, area->get_block(), &written, room, data->current, data->remaining);
    } else {
        last(object, area->get_block(), &written, room);
    }
    if (written == 0) {
        return PYXBuffer();
    }
    area->set_length(written);
    return PYXBuffer(area.release());
}

}  // namespace

unsigned int getEncodedMaxOutputSize(unsigned int, unsigned int n) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "getEncodedMaxOutputSize");
    return 4 * (n / 3) + 20;
}

unsigned int getDecodedMaxOutputSize(unsigned int, unsigned int n) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "getDecodedMaxOutputSize");
    return 4 * (n / 3) + 20;
}

SoftwareKRYEncodeAlgorithm::SoftwareKRYEncodeAlgorithm(unsigned int mode,
                                                       const BSAFEUtility::Algorithm& algorithm)
    : m_mode(mode), m_algorithm(algorithm) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYEncodeAlgorithm::ctor");
}

SoftwareKRYEncodeAlgorithm::~SoftwareKRYEncodeAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYEncodeAlgorithm::dtor");
}

bool SoftwareKRYEncodeAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYEncodeAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYEncodeAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYEncodeAlgorithm::getClassName() {
    return "SoftwareKRYEncodeAlgorithm";
}

PYXBuffer SoftwareKRYEncodeAlgorithm::encodeData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "encodeData");
    PYXBuffer result;
    encodeDataInit();
    result += encodeDataUpdate(data);
    result += encodeDataFinal();
    return result;
}

void SoftwareKRYEncodeAlgorithm::encodeDataInit() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "encodeDataInit");
    BSAFEUtility::encodeInit(m_algorithm.getObject());
}

PYXBuffer SoftwareKRYEncodeAlgorithm::encodeDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "encodeDataUpdate");
    return into_area(getEncodedMaxOutputSize(m_mode, data.remaining), m_algorithm.getObject(),
                     &BSAFEUtility::encodeUpdate, nullptr, &data);
}

PYXBuffer SoftwareKRYEncodeAlgorithm::encodeDataFinal() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "encodeDataFinal");
    return into_area(getEncodedMaxOutputSize(m_mode, 0), m_algorithm.getObject(), nullptr,
                     &BSAFEUtility::encodeFinal, nullptr);
}

SoftwareKRYDecodeAlgorithm::SoftwareKRYDecodeAlgorithm(unsigned int mode,
                                                       const BSAFEUtility::Algorithm& algorithm)
    : m_mode(mode), m_algorithm(algorithm) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYDecodeAlgorithm::ctor");
}

SoftwareKRYDecodeAlgorithm::~SoftwareKRYDecodeAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYDecodeAlgorithm::dtor");
}

bool SoftwareKRYDecodeAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYDecodeAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYDecodeAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYDecodeAlgorithm::getClassName() {
    return "SoftwareKRYDecodeAlgorithm";
}

PYXBuffer SoftwareKRYDecodeAlgorithm::decodeData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "decodeData");
    PYXBuffer result;
    decodeDataInit();
    result += decodeDataUpdate(data);
    result += decodeDataFinal();
    return result;
}

void SoftwareKRYDecodeAlgorithm::decodeDataInit() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "decodeDataInit");
    BSAFEUtility::decodeInit(m_algorithm.getObject());
}

PYXBuffer SoftwareKRYDecodeAlgorithm::decodeDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "decodeDataUpdate");
    return into_area(getDecodedMaxOutputSize(m_mode, data.remaining), m_algorithm.getObject(),
                     &BSAFEUtility::decodeUpdate, nullptr, &data);
}

PYXBuffer SoftwareKRYDecodeAlgorithm::decodeDataFinal() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "decodeDataFinal");
    return into_area(getDecodedMaxOutputSize(m_mode, 0), m_algorithm.getObject(), nullptr,
                     &BSAFEUtility::decodeFinal, nullptr);
}
