#include "softwarekryrandomdatagenalgorithm.h"

#include <memory>

#include "pyxtrace.h"
#include "pyxstdexcept.h"
#include "randomutility.h"

SoftwareKRYRandomDataGenAlgorithm::SoftwareKRYRandomDataGenAlgorithm(const PYXASNCBuffer* seed) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYRandomDataGenAlgorithm::ctor");
    if (seed) {
        ::updateSeed(*seed);
    }
}

SoftwareKRYRandomDataGenAlgorithm::~SoftwareKRYRandomDataGenAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYRandomDataGenAlgorithm::dtor");
}

bool SoftwareKRYRandomDataGenAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYRandomDataGenAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYRandomDataGenAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYRandomDataGenAlgorithm::getClassName() {
    return "SoftwareKRYRandomDataGenAlgorithm";
}

PYXBuffer SoftwareKRYRandomDataGenAlgorithm::generateRandomData(unsigned int length) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "generateRandomData");
    if (length == 0) {
        return PYXBuffer();
    }
    std::unique_ptr<PYXASNBuffer> area(pyx_new<PYXASNBuffer>(length, PYXASN_SENSITIVE));
    area->set_length(length);
    ::generateRandomData(area->get_block(), length);
    return PYXBuffer(area.release());
}

void SoftwareKRYRandomDataGenAlgorithm::updateSeed(const PYXASNCBuffer& seed) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "updateSeed");
    ::updateSeed(seed);
}
