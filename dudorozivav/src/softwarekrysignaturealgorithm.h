// The software provider's signatures: MD2, MD5 and SHA-1 with RSA (PKCS #1
// v1.5) and SHA-1 with DSA, and their verification, which answers false for
// every signature that does not check out, malformed ones included.
#ifndef SOFTWAREKRYSIGNATUREALGORITHM_H
#define SOFTWAREKRYSIGNATUREALGORITHM_H

#include "bsafeutility.h"
#include "pyxkryalgorithm.h"

class SoftwareKRYSignatureAlgorithm : public PYXKRYSignatureAlgorithm {
public:
    // Shares the holders; maxLength bounds the signature.
    SoftwareKRYSignatureAlgorithm(const BSAFEUtility::Algorithm& algorithm,
                                  const BSAFEUtility::Key& key, unsigned int maxLength);
    ~SoftwareKRYSignatureAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXBuffer signData(const PYXASNCBuffer& data) override;
    void signDataInit() override;
    void signDataUpdate(const PYXASNCBuffer& data) override;
    // DSA takes a new seeded random object for each signature.
    PYXBuffer signDataFinal() override;

private:
    BSAFEUtility::Algorithm m_algorithm;
    BSAFEUtility::Key m_key;
    unsigned int m_maxLength;
};

class SoftwareKRYVerificationAlgorithm : public PYXKRYVerificationAlgorithm {
public:
    SoftwareKRYVerificationAlgorithm(const BSAFEUtility::Algorithm& algorithm,
                                     const BSAFEUtility::Key& key);
    ~SoftwareKRYVerificationAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    bool verifyData(const PYXASNCBuffer& data, const PYXASNCBuffer& signature) override;
    void verifyDataInit() override;
    void verifyDataUpdate(const PYXASNCBuffer& data) override;
    bool verifyDataFinal(const PYXASNCBuffer& signature) override;

private:
    BSAFEUtility::Algorithm m_algorithm;
    BSAFEUtility::Key m_key;
};

#endif
