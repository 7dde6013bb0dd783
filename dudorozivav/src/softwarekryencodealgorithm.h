// The software provider's Base64 encoder and decoder on the kit.
#ifndef SOFTWAREKRYENCODEALGORITHM_H
#define SOFTWAREKRYENCODEALGORITHM_H

#include "bsafeutility.h"
#include "pyxkryalgorithm.h"

// The room one update of n input bytes gets in mode 0 (Base64):
// 4 x floor(n / 3) + 20 bytes, in both directions; n = 0 gives the room of a final.
unsigned int getEncodedMaxOutputSize(unsigned int mode, unsigned int n);
unsigned int getDecodedMaxOutputSize(unsigned int mode, unsigned int n);

class SoftwareKRYEncodeAlgorithm : public PYXKRYEncodeAlgorithm {
public:
    // Shares the holder, which is set to the kit's Base64 recoding.
    SoftwareKRYEncodeAlgorithm(unsigned int mode, const BSAFEUtility::Algorithm& algorithm);
    ~SoftwareKRYEncodeAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXBuffer encodeData(const PYXASNCBuffer& data) override;
    void encodeDataInit() override;
    PYXBuffer encodeDataUpdate(const PYXASNCBuffer& data) override;
    PYXBuffer encodeDataFinal() override;

private:
    unsigned int m_mode;
    BSAFEUtility::Algorithm m_algorithm;
};

class SoftwareKRYDecodeAlgorithm : public PYXKRYDecodeAlgorithm {
public:
    SoftwareKRYDecodeAlgorithm(unsigned int mode, const BSAFEUtility::Algorithm& algorithm);
    ~SoftwareKRYDecodeAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXBuffer decodeData(const PYXASNCBuffer& data) override;
    void decodeDataInit() override;
    PYXBuffer decodeDataUpdate(const PYXASNCBuffer& data) override;
    PYXBuffer decodeDataFinal() override;

private:
    unsigned int m_mode;
    BSAFEUtility::Algorithm m_algorithm;
};

#endif
