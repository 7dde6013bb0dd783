// The software provider's random-data generator: every instance draws from
// the process-wide random source.
#ifndef SOFTWAREKRYRANDOMDATAGENALGORITHM_H
#define SOFTWAREKRYRANDOMDATAGENALGORITHM_H

#include "pyxkryalgorithm.h"

class SoftwareKRYRandomDataGenAlgorithm : public PYXKRYRandomDataGenAlgorithm {
public:
    // A non-null seed is mixed into the source.
    explicit SoftwareKRYRandomDataGenAlgorithm(const PYXASNCBuffer* seed);
    ~SoftwareKRYRandomDataGenAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    // The bytes are marked sensitive, since keys are made from them.
    PYXBuffer generateRandomData(unsigned int length) override;
    void updateSeed(const PYXASNCBuffer& seed) override;
};

#endif
