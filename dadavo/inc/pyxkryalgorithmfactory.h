// PYXKRYAlgorithmFactory: the crypto-provider interface. Each make operation
// answers a new algorithm object that the caller owns, or null when the
// provider does not offer the algorithm; the base answers null everywhere, so
// a provider overrides only what it offers. The slot order is fixed.
#ifndef PYXKRYALGORITHMFACTORY_H
#define PYXKRYALGORITHMFACTORY_H

#include "asnbuffer.h"
#include "pyxexport.h"
#include "pyxkryalgorithm.h"
#include "pyxkrykey.h"
#include "pyxstring.h"

class PYX_EXPORT PYXKRYAlgorithmFactory {
public:
    PYXKRYAlgorithmFactory();
    virtual ~PYXKRYAlgorithmFactory();

    // A new copy of the provider, owned by the caller.
    virtual PYXKRYAlgorithmFactory* duplicate() const = 0;

    // seed may be null.
    virtual PYXKRYRandomDataGenAlgorithm* make_Default_RandomDataGenAlgorithm(
        const PYXASNCBuffer* seed) const;

    virtual PYXKRYPublicKeyGenAlgorithm* make_RSA_PublicKeyGenAlgorithm(
        unsigned int modulusBits) const;
    virtual PYXKRYPublicKeyGenAlgorithm* make_DSA_PublicKeyGenAlgorithm(
        unsigned int primeBits) const;

    virtual PYXKRYSecretKeyGenAlgorithm* make_DES_SecretKeyGenAlgorithm() const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_DES2KEY_SecretKeyGenAlgorithm() const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_DES3KEY_SecretKeyGenAlgorithm() const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_RC2_SecretKeyGenAlgorithm(unsigned int keyBits) const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_RC4_SecretKeyGenAlgorithm(unsigned int keyBits) const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_PBEDESWithMD2_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_PBEDESWithMD5_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_PBEDESWithSHA1_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(
        unsigned int keyBits, const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
        unsigned int iterations) const;
    virtual PYXKRYSecretKeyGenAlgorithm* make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(
        unsigned int keyBits, const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
        unsigned int iterations) const;

    virtual PYXKRYDigestAlgorithm* make_MD2_DigestAlgorithm() const;
    virtual PYXKRYDigestAlgorithm* make_MD5_DigestAlgorithm() const;
    virtual PYXKRYDigestAlgorithm* make_SHA1_DigestAlgorithm() const;
    virtual PYXKRYDigestAlgorithm* make_MD2_KeyedDigestAlgorithm(const PYXASNCBuffer& key) const;
    virtual PYXKRYDigestAlgorithm* make_MD5_KeyedDigestAlgorithm(const PYXASNCBuffer& key) const;
    virtual PYXKRYDigestAlgorithm* make_SHA1_KeyedDigestAlgorithm(const PYXASNCBuffer& key) const;

    virtual PYXKRYSignatureAlgorithm* make_MD2WithRSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const;
    virtual PYXKRYSignatureAlgorithm* make_MD5WithRSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const;
    virtual PYXKRYSignatureAlgorithm* make_SHA1WithRSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const;
    virtual PYXKRYSignatureAlgorithm* make_SHA1WithDSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const;

    virtual PYXKRYVerificationAlgorithm* make_MD2WithRSA_VerificationAlgorithm(
        const PYXKRYKey& publicKey) const;
    virtual PYXKRYVerificationAlgorithm* make_MD5WithRSA_VerificationAlgorithm(
        const PYXKRYKey& publicKey) const;
    virtual PYXKRYVerificationAlgorithm* make_SHA1WithRSA_VerificationAlgorithm(
        const PYXKRYKey& publicKey) const;
    virtual PYXKRYVerificationAlgorithm* make_SHA1WithDSA_VerificationAlgorithm(
        const PYXKRYKey& publicKey) const;

    virtual PYXKRYEncryptionAlgorithm* make_RSAPKCS_EncryptionAlgorithm(const PYXKRYKey& key) const;
    virtual PYXKRYEncryptionAlgorithm* make_DESCBCIV8_EncryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const;
    virtual PYXKRYEncryptionAlgorithm* make_DES2KEYEDECBCIV8_EncryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const;
    virtual PYXKRYEncryptionAlgorithm* make_DES3KEYEDECBCIV8_EncryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const;
    virtual PYXKRYEncryptionAlgorithm* make_RC2CBCIV8_EncryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const;
    virtual PYXKRYEncryptionAlgorithm* make_RC4_EncryptionAlgorithm(const PYXKRYKey& key) const;

    // The trailing buffer is handed on to the provider unread; it may be null.
    virtual PYXKRYDecryptionAlgorithm* make_RSAPKCS_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer* extra = nullptr) const;
    virtual PYXKRYDecryptionAlgorithm* make_DESCBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra = nullptr) const;
    virtual PYXKRYDecryptionAlgorithm* make_DES2KEYEDECBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra = nullptr) const;
    virtual PYXKRYDecryptionAlgorithm* make_DES3KEYEDECBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra = nullptr) const;
    virtual PYXKRYDecryptionAlgorithm* make_RC2CBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra = nullptr) const;
    virtual PYXKRYDecryptionAlgorithm* make_RC4_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer* extra = nullptr) const;

    virtual PYXKRYEncodeAlgorithm* make_BASE64_EncodeAlgorithm() const;
    virtual PYXKRYDecodeAlgorithm* make_BASE64_DecodeAlgorithm() const;

    // True for "PYXKRYAlgorithmFactory" only.
    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();
};

#endif
