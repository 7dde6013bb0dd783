// The software provider: every make operation checks its arguments, prepares
// the kit objects and answers a new algorithm object the caller owns. A check
// that fails writes a trace message and answers null, so that a composite
// factory asks its next provider; kit failures are thrown. The factory has no
// state that changes after construction, so threads share it freely.
#ifndef SOFTWAREKRYALGORITHMFACTORY_H
#define SOFTWAREKRYALGORITHMFACTORY_H

#include "pyxkryalgorithmfactory.h"
#include "pyxkryattachinfo.h"

class SoftwareKRYAlgorithmFactory : public PYXKRYAlgorithmFactory {
public:
    explicit SoftwareKRYAlgorithmFactory(const PYXKRYAttachInfo::SOFTWARE& info);
    SoftwareKRYAlgorithmFactory(const SoftwareKRYAlgorithmFactory& other);
    ~SoftwareKRYAlgorithmFactory() override;
    SoftwareKRYAlgorithmFactory& operator=(const SoftwareKRYAlgorithmFactory&) = delete;

    PYXKRYAlgorithmFactory* duplicate() const override;

    PYXKRYRandomDataGenAlgorithm* make_Default_RandomDataGenAlgorithm(
        const PYXASNCBuffer* seed) const override;
    PYXKRYPublicKeyGenAlgorithm* make_RSA_PublicKeyGenAlgorithm(
        unsigned int modulusBits) const override;
    PYXKRYPublicKeyGenAlgorithm* make_DSA_PublicKeyGenAlgorithm(
        unsigned int primeBits) const override;
    PYXKRYSecretKeyGenAlgorithm* make_DES_SecretKeyGenAlgorithm() const override;
    PYXKRYSecretKeyGenAlgorithm* make_DES2KEY_SecretKeyGenAlgorithm() const override;
    PYXKRYSecretKeyGenAlgorithm* make_DES3KEY_SecretKeyGenAlgorithm() const override;
    PYXKRYSecretKeyGenAlgorithm* make_RC2_SecretKeyGenAlgorithm(
        unsigned int keyBits) const override;
    PYXKRYSecretKeyGenAlgorithm* make_RC4_SecretKeyGenAlgorithm(
        unsigned int keyBits) const override;
    PYXKRYSecretKeyGenAlgorithm* make_PBEDESWithMD2_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
        unsigned int iterations) const override;
    PYXKRYSecretKeyGenAlgorithm* make_PBEDESWithMD5_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
        unsigned int iterations) const override;
    PYXKRYSecretKeyGenAlgorithm* make_PBEDESWithSHA1_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
        unsigned int iterations) const override;
    PYXKRYSecretKeyGenAlgorithm* make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
        unsigned int iterations) const override;
    PYXKRYSecretKeyGenAlgorithm* make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(
        unsigned int keyBits, const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
        unsigned int iterations) const override;
    PYXKRYSecretKeyGenAlgorithm* make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(
        unsigned int keyBits, const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
        unsigned int iterations) const override;
    PYXKRYDigestAlgorithm* make_MD2_DigestAlgorithm() const override;
    PYXKRYDigestAlgorithm* make_MD5_DigestAlgorithm() const override;
    PYXKRYDigestAlgorithm* make_SHA1_DigestAlgorithm() const override;
    PYXKRYDigestAlgorithm* make_MD2_KeyedDigestAlgorithm(const PYXASNCBuffer& key) const override;
    PYXKRYDigestAlgorithm* make_MD5_KeyedDigestAlgorithm(const PYXASNCBuffer& key) const override;
    PYXKRYDigestAlgorithm* make_SHA1_KeyedDigestAlgorithm(const PYXASNCBuffer& key) const override;
    PYXKRYSignatureAlgorithm* make_MD2WithRSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const override;
    PYXKRYSignatureAlgorithm* make_MD5WithRSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const override;
    PYXKRYSignatureAlgorithm* make_SHA1WithRSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const override;
    PYXKRYSignatureAlgorithm* make_SHA1WithDSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const override;
    PYXKRYVerificationAlgorithm* make_MD2WithRSA_VerificationAlgorithm(
        const PYXKRYKey& publicKey) const override;
    PYXKRYVerificationAlgorithm* make_MD5WithRSA_VerificationAlgorithm(
        const PYXKRYKey& publicKey) const override;
    PYXKRYVerificationAlgorithm* make_SHA1WithRSA_VerificationAlgorithm(
        const PYXKRYKey& publicKey) const override;
    PYXKRYVerificationAlgorithm* make_SHA1WithDSA_VerificationAlgorithm(
        const PYXKRYKey& publicKey) const override;
    PYXKRYEncryptionAlgorithm* make_RSAPKCS_EncryptionAlgorithm(
        const PYXKRYKey& key) const override;
    PYXKRYEncryptionAlgorithm* make_DESCBCIV8_EncryptionAlgorithm(const PYXKRYKey& key,
                                                                  const PYXASNCBuffer& iv,
                                                                  bool pad) const override;
    PYXKRYEncryptionAlgorithm* make_DES2KEYEDECBCIV8_EncryptionAlgorithm(const PYXKRYKey& key,
                                                                         const PYXASNCBuffer& iv,
                                                                         bool pad) const override;
    PYXKRYEncryptionAlgorithm* make_DES3KEYEDECBCIV8_EncryptionAlgorithm(const PYXKRYKey& key,
                                                                         const PYXASNCBuffer& iv,
                                                                         bool pad) const override;
    PYXKRYEncryptionAlgorithm* make_RC2CBCIV8_EncryptionAlgorithm(const PYXKRYKey& key,
                                                                  const PYXASNCBuffer& iv,
                                                                  bool pad) const override;
    PYXKRYEncryptionAlgorithm* make_RC4_EncryptionAlgorithm(const PYXKRYKey& key) const override;
    PYXKRYDecryptionAlgorithm* make_RSAPKCS_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer* extra) const override;
    PYXKRYDecryptionAlgorithm* make_DESCBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra) const override;
    PYXKRYDecryptionAlgorithm* make_DES2KEYEDECBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra) const override;
    PYXKRYDecryptionAlgorithm* make_DES3KEYEDECBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra) const override;
    PYXKRYDecryptionAlgorithm* make_RC2CBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra) const override;
    PYXKRYDecryptionAlgorithm* make_RC4_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer* extra) const override;
    PYXKRYEncodeAlgorithm* make_BASE64_EncodeAlgorithm() const override;
    PYXKRYDecodeAlgorithm* make_BASE64_DecodeAlgorithm() const override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    PYXKRYAttachInfo::SOFTWARE m_attachInfo;
};

#endif
