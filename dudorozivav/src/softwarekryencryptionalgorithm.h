// The software provider's ciphers: RSA PKCS #1 v1.5 with a public or a
// private key, DES, triple DES and RC2 in CBC mode with or without padding,
// and RC4. The factory has set the kit objects up; these classes run the
// cycles and size the output areas.
#ifndef SOFTWAREKRYENCRYPTIONALGORITHM_H
#define SOFTWAREKRYENCRYPTIONALGORITHM_H

#include "bsafeutility.h"
#include "pyxkryalgorithm.h"

class SoftwareKRYEncryptionAlgorithm : public PYXKRYEncryptionAlgorithm {
public:
    // Shares the holders; keyBits gives the block length of the RSA rows.
    SoftwareKRYEncryptionAlgorithm(const BSAFEUtility::Algorithm& cipher,
                                   const BSAFEUtility::Key& key, unsigned int keyBits);
    ~SoftwareKRYEncryptionAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXBuffer encryptData(const PYXASNCBuffer& data) override;
    // RSA public-key encryption takes a new seeded random object each time.
    void encryptDataInit() override;
    PYXBuffer encryptDataUpdate(const PYXASNCBuffer& data) override;
    PYXBuffer encryptDataFinal() override;
    // Always null: the provider makes no key-recovery blocks.
    const PYXBuffer* getKeyRecoveryBlock() override;

private:
    BSAFEUtility::Algorithm m_random;
    BSAFEUtility::Algorithm m_cipher;
    BSAFEUtility::Key m_key;
    unsigned int m_blockLength;
};

// Decrypted bytes are kept in sensitive buffers.
class SoftwareKRYDecryptionAlgorithm : public PYXKRYDecryptionAlgorithm {
public:
    SoftwareKRYDecryptionAlgorithm(const BSAFEUtility::Algorithm& cipher,
                                   const BSAFEUtility::Key& key, unsigned int keyBits);
    ~SoftwareKRYDecryptionAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXBuffer decryptData(const PYXASNCBuffer& data) override;
    void decryptDataInit() override;
    PYXBuffer decryptDataUpdate(const PYXASNCBuffer& data) override;
    PYXBuffer decryptDataFinal() override;

private:
    BSAFEUtility::Algorithm m_cipher;
    BSAFEUtility::Key m_key;
    unsigned int m_blockLength;
};

#endif
