// PYXKRYCompositeAlgorithmFactory: the provider that toolkit code holds. It
// answers each make operation by asking its attached providers (the software
// provider, PKCS #11 token slots) in attach order, or only the preferred
// handler of that method when one is set; the first answer wins. A composite
// with nothing attached attaches the software provider on its first make
// request. It owns and deletes its providers.
//
// Providers are attached before the composite is shared between threads;
// make requests may then run on any number of threads at once, the first
// request of an empty composite included.
#ifndef PYXKRYCOMPOSITEALGORITHMFACTORY_H
#define PYXKRYCOMPOSITEALGORITHMFACTORY_H

#include "pyxexport.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkryattachinfo.h"
#include "pyxstring.h"

class PYXKRYCompositeAlgorithmFactoryAttributes;

class PYX_EXPORT PYXKRYCompositeAlgorithmFactory : public PYXKRYAlgorithmFactory {
public:
    // The make operations in slot order, 1 to 42.
    enum AlgorithmFactoryMethodID : int {
        ID_Default_RandomDataGenAlgorithm = 1,
        ID_RSA_PublicKeyGenAlgorithm = 2,
        ID_DSA_PublicKeyGenAlgorithm = 3,
        ID_DES_SecretKeyGenAlgorithm = 4,
        ID_DES2KEY_SecretKeyGenAlgorithm = 5,
        ID_DES3KEY_SecretKeyGenAlgorithm = 6,
        ID_RC2_SecretKeyGenAlgorithm = 7,
        ID_RC4_SecretKeyGenAlgorithm = 8,
        ID_PBEDESWithMD2_SecretKeyGenAlgorithm = 9,
        ID_PBEDESWithMD5_SecretKeyGenAlgorithm = 10,
        ID_PBEDESWithSHA1_SecretKeyGenAlgorithm = 11,
        ID_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm = 12,
        ID_PFXRC2WithSHA1_SecretKeyGenAlgorithm = 13,
        ID_PFXRC4WithSHA1_SecretKeyGenAlgorithm = 14,
        ID_MD2_DigestAlgorithm = 15,
        ID_MD5_DigestAlgorithm = 16,
        ID_SHA1_DigestAlgorithm = 17,
        ID_MD2_KeyedDigestAlgorithm = 18,
        ID_MD5_KeyedDigestAlgorithm = 19,
        ID_SHA1_KeyedDigestAlgorithm = 20,
        ID_MD2WithRSA_SignatureAlgorithm = 21,
        ID_MD5WithRSA_SignatureAlgorithm = 22,
        ID_SHA1WithRSA_SignatureAlgorithm = 23,
        ID_SHA1WithDSA_SignatureAlgorithm = 24,
        ID_MD2WithRSA_VerificationAlgorithm = 25,
        ID_MD5WithRSA_VerificationAlgorithm = 26,
        ID_SHA1WithRSA_VerificationAlgorithm = 27,
        ID_SHA1WithDSA_VerificationAlgorithm = 28,
        ID_RSAPKCS_EncryptionAlgorithm = 29,
        ID_DESCBCIV8_EncryptionAlgorithm = 30,
        ID_DES2KEYEDECBCIV8_EncryptionAlgorithm = 31,
        ID_DES3KEYEDECBCIV8_EncryptionAlgorithm = 32,
        ID_RC2CBCIV8_EncryptionAlgorithm = 33,
        ID_RC4_EncryptionAlgorithm = 34,
        ID_RSAPKCS_DecryptionAlgorithm = 35,
        ID_DESCBCIV8_DecryptionAlgorithm = 36,
        ID_DES2KEYEDECBCIV8_DecryptionAlgorithm = 37,
        ID_DES3KEYEDECBCIV8_DecryptionAlgorithm = 38,
        ID_RC2CBCIV8_DecryptionAlgorithm = 39,
        ID_RC4_DecryptionAlgorithm = 40,
        ID_BASE64_EncodeAlgorithm = 41,
        ID_BASE64_DecodeAlgorithm = 42,
    };

    PYXKRYCompositeAlgorithmFactory();
    // Deletes every attached provider, in attach order.
    ~PYXKRYCompositeAlgorithmFactory() override;

    // A new composite over duplicates of the providers, preferred handlers
    // moved onto the duplicates, no last handlers.
    PYXKRYAlgorithmFactory* duplicate() const override;

    // Loads and appends a software provider ("dudorozivav"); the composite
    // keeps it.
    const PYXKRYAlgorithmFactory* attachImpl(const PYXKRYAttachInfo::SOFTWARE& info);
    // Appends the factory of one token slot, logged in when the PIN is not
    // empty.
    const PYXKRYAlgorithmFactory* attachImpl(const PYXKRYAttachInfo::PKCS11& info);
    // The software provider's shared default factory; never deleted by callers.
    static const PYXKRYAlgorithmFactory* getDefaultImpl();

    // Only a method of 1 to 42 and a null or attached factory change anything.
    void setImplHandler(AlgorithmFactoryMethodID id, const PYXKRYAlgorithmFactory* factory);
    // Null for a method outside 1 to 42.
    const PYXKRYAlgorithmFactory* getImplHandler(AlgorithmFactoryMethodID id) const;
    const PYXKRYAlgorithmFactory* getLastImplHandler(AlgorithmFactoryMethodID id) const;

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
        const PYXKRYKey& key, const PYXASNCBuffer* extra = nullptr) const override;
    PYXKRYDecryptionAlgorithm* make_DESCBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra = nullptr) const override;
    PYXKRYDecryptionAlgorithm* make_DES2KEYEDECBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra = nullptr) const override;
    PYXKRYDecryptionAlgorithm* make_DES3KEYEDECBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra = nullptr) const override;
    PYXKRYDecryptionAlgorithm* make_RC2CBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra = nullptr) const override;
    PYXKRYDecryptionAlgorithm* make_RC4_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer* extra = nullptr) const override;
    PYXKRYEncodeAlgorithm* make_BASE64_EncodeAlgorithm() const override;
    PYXKRYDecodeAlgorithm* make_BASE64_DecodeAlgorithm() const override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    PYXKRYCompositeAlgorithmFactory(const PYXKRYCompositeAlgorithmFactory& src);
    PYXKRYCompositeAlgorithmFactory& operator=(const PYXKRYCompositeAlgorithmFactory&) = delete;

    // The entry function's answer for arg; 572003 when there is none.
    static PYXKRYAlgorithmFactory* getAlgorithmFactory(const PYXString& entryName,
                                                       const PYXString& libraryFile, void* arg);
    void appendProvider(PYXKRYAlgorithmFactory* provider);
    template <class T, class Call>
    T* forward(AlgorithmFactoryMethodID id, Call call) const;

    PYXKRYCompositeAlgorithmFactoryAttributes* m_attributes;
};

#endif
