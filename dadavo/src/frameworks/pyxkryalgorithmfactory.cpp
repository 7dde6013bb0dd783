// The provider interface: every make operation of the base answers null.
#include "pyxkryalgorithmfactory.h"

PYXKRYAlgorithmFactory::PYXKRYAlgorithmFactory() {}

PYXKRYAlgorithmFactory::~PYXKRYAlgorithmFactory() {}

PYXKRYRandomDataGenAlgorithm* PYXKRYAlgorithmFactory::make_Default_RandomDataGenAlgorithm(
    const PYXASNCBuffer*) const {
    return nullptr;
}

PYXKRYPublicKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_RSA_PublicKeyGenAlgorithm(
    unsigned int) const {
    return nullptr;
}

PYXKRYPublicKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm(
    unsigned int) const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_DES_SecretKeyGenAlgorithm() const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_DES2KEY_SecretKeyGenAlgorithm() const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_DES3KEY_SecretKeyGenAlgorithm() const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_RC2_SecretKeyGenAlgorithm(
    unsigned int) const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_RC4_SecretKeyGenAlgorithm(
    unsigned int) const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_PBEDESWithMD2_SecretKeyGenAlgorithm(
    const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int) const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_PBEDESWithMD5_SecretKeyGenAlgorithm(
    const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int) const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_PBEDESWithSHA1_SecretKeyGenAlgorithm(
    const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int) const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(
    const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int) const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(
    unsigned int, const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int) const {
    return nullptr;
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYAlgorithmFactory::make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(
    unsigned int, const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int) const {
    return nullptr;
}

PYXKRYDigestAlgorithm* PYXKRYAlgorithmFactory::make_MD2_DigestAlgorithm() const {
    return nullptr;
}

PYXKRYDigestAlgorithm* PYXKRYAlgorithmFactory::make_MD5_DigestAlgorithm() const {
    return nullptr;
}

PYXKRYDigestAlgorithm* PYXKRYAlgorithmFactory::make_SHA1_DigestAlgorithm() const {
    return nullptr;
}

PYXKRYDigestAlgorithm* PYXKRYAlgorithmFactory::make_MD2_KeyedDigestAlgorithm(
    const PYXASNCBuffer&) const {
    return nullptr;
}

PYXKRYDigestAlgorithm* PYXKRYAlgorithmFactory::make_MD5_KeyedDigestAlgorithm(
    const PYXASNCBuffer&) const {
    return nullptr;
}

PYXKRYDigestAlgorithm* PYXKRYAlgorithmFactory::make_SHA1_KeyedDigestAlgorithm(
    const PYXASNCBuffer&) const {
    return nullptr;
}

PYXKRYSignatureAlgorithm* PYXKRYAlgorithmFactory::make_MD2WithRSA_SignatureAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYSignatureAlgorithm* PYXKRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYSignatureAlgorithm* PYXKRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYSignatureAlgorithm* PYXKRYAlgorithmFactory::make_SHA1WithDSA_SignatureAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYVerificationAlgorithm* PYXKRYAlgorithmFactory::make_MD2WithRSA_VerificationAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYVerificationAlgorithm* PYXKRYAlgorithmFactory::make_MD5WithRSA_VerificationAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYVerificationAlgorithm* PYXKRYAlgorithmFactory::make_SHA1WithRSA_VerificationAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYVerificationAlgorithm* PYXKRYAlgorithmFactory::make_SHA1WithDSA_VerificationAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYEncryptionAlgorithm* PYXKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYEncryptionAlgorithm* PYXKRYAlgorithmFactory::make_DESCBCIV8_EncryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer&, bool) const {
    return nullptr;
}

PYXKRYEncryptionAlgorithm* PYXKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_EncryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer&, bool) const {
    return nullptr;
}

PYXKRYEncryptionAlgorithm* PYXKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_EncryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer&, bool) const {
    return nullptr;
}

PYXKRYEncryptionAlgorithm* PYXKRYAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer&, bool) const {
    return nullptr;
}

PYXKRYEncryptionAlgorithm* PYXKRYAlgorithmFactory::make_RC4_EncryptionAlgorithm(
    const PYXKRYKey&) const {
    return nullptr;
}

PYXKRYDecryptionAlgorithm* PYXKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer*) const {
    return nullptr;
}

PYXKRYDecryptionAlgorithm* PYXKRYAlgorithmFactory::make_DESCBCIV8_DecryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer&, bool, const PYXASNCBuffer*) const {
    return nullptr;
}

PYXKRYDecryptionAlgorithm* PYXKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_DecryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer&, bool, const PYXASNCBuffer*) const {
    return nullptr;
}

PYXKRYDecryptionAlgorithm* PYXKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_DecryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer&, bool, const PYXASNCBuffer*) const {
    return nullptr;
}

PYXKRYDecryptionAlgorithm* PYXKRYAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer&, bool, const PYXASNCBuffer*) const {
    return nullptr;
}

PYXKRYDecryptionAlgorithm* PYXKRYAlgorithmFactory::make_RC4_DecryptionAlgorithm(
    const PYXKRYKey&, const PYXASNCBuffer*) const {
    return nullptr;
}

PYXKRYEncodeAlgorithm* PYXKRYAlgorithmFactory::make_BASE64_EncodeAlgorithm() const {
    return nullptr;
}

PYXKRYDecodeAlgorithm* PYXKRYAlgorithmFactory::make_BASE64_DecodeAlgorithm() const {
    return nullptr;
}

bool PYXKRYAlgorithmFactory::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXKRYAlgorithmFactory::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYAlgorithmFactory::getClassName() {
    return "PYXKRYAlgorithmFactory";
}
