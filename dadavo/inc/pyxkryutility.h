// PYXKRYUtility: one cryptographic job per call. Each one-call operation asks
// the given factory (null: the software provider's shared default factory)
// for the algorithm object, runs one operation on it and deletes it; a
// factory that does not offer the algorithm makes it raise PYXKRYException
// 572006. Also the conversions between provider keys and the ASN.1 key
// structures, the password encryption of private keys, key sizes, and
// signatures over ASN.1 structures.
#ifndef PYXKRYUTILITY_H
#define PYXKRYUTILITY_H

#include "asnbuffer.h"
#include "pyxasnoid.h"
#include "pyxbuffer.h"
#include "pyxexport.h"
#include "pyxkrykey.h"

class PYXKRYAlgorithmFactory;
class PYXASNAlgorithmID;
class PYXASNBitString;
class PYXASNEncryptedPrivateKeyInfo;
class PYXASNInteger;
class PYXASNPrivateKeyInfo;
class PYXASNSubjectPublicKeyInfo;
class PYXASNx509Certificate;

class PYX_EXPORT PYXKRYUtility {
public:
    typedef const PYXKRYAlgorithmFactory* Factory;

    // The software provider's shared default factory; never deleted by callers.
    static const PYXKRYAlgorithmFactory& getDefaultAlgorithmFactory();

    static PYXBuffer generateRandomData(unsigned int length, const PYXASNCBuffer* seed,
                                        Factory factory);
    static PYXKRYKeyPair generateKeyPair_RSA(unsigned int modulusBits, Factory factory);
    static PYXKRYKeyPair generateKeyPair_DSA(unsigned int primeBits, Factory factory);

    // An iv out that is not null receives the generator's vector, asked for
    // before the key.
    static PYXKRYKey generateKey_DES(PYXBuffer* iv, Factory factory);
    static PYXKRYKey generateKey_DES2KEY(PYXBuffer* iv, Factory factory);
    static PYXKRYKey generateKey_DES3KEY(PYXBuffer* iv, Factory factory);
    static PYXKRYKey generateKey_RC2(unsigned int keyBits, PYXBuffer* iv, Factory factory);
    static PYXKRYKey generateKey_RC4(unsigned int keyBits, Factory factory);
    static PYXKRYKey generateKey_PBEDESWithMD2(const PYXASNCBuffer& password,
                                               const PYXASNCBuffer& salt, unsigned int iterations,
                                               PYXBuffer* iv, Factory factory);
    static PYXKRYKey generateKey_PBEDESWithMD5(const PYXASNCBuffer& password,
                                               const PYXASNCBuffer& salt, unsigned int iterations,
                                               PYXBuffer* iv, Factory factory);
    static PYXKRYKey generateKey_PBEDESWithSHA1(const PYXASNCBuffer& password,
                                                const PYXASNCBuffer& salt, unsigned int iterations,
                                                PYXBuffer* iv, Factory factory);
    static PYXKRYKey generateKey_PFXDES3KEYWithSHA1(const PYXASNCBuffer& password,
                                                    const PYXASNCBuffer& salt,
                                                    unsigned int iterations, PYXBuffer* iv,
                                                    Factory factory);
    static PYXKRYKey generateKey_PFXRC2WithSHA1(unsigned int keyBits, const PYXASNCBuffer& password,
                                                const PYXASNCBuffer& salt, unsigned int iterations,
                                                PYXBuffer* iv, Factory factory);
    static PYXKRYKey generateKey_PFXRC4WithSHA1(unsigned int keyBits, const PYXASNCBuffer& password,
                                                const PYXASNCBuffer& salt, unsigned int iterations,
                                                Factory factory);

    static PYXBuffer digestData_MD2(const PYXASNCBuffer& data, Factory factory);
    static PYXBuffer digestData_MD5(const PYXASNCBuffer& data, Factory factory);
    static PYXBuffer digestData_SHA1(const PYXASNCBuffer& data, Factory factory);
    // Keyed digests (HMAC): the key comes first.
    static PYXBuffer digestData_MD2(const PYXASNCBuffer& key, const PYXASNCBuffer& data,
                                    Factory factory);
    static PYXBuffer digestData_MD5(const PYXASNCBuffer& key, const PYXASNCBuffer& data,
                                    Factory factory);
    static PYXBuffer digestData_SHA1(const PYXASNCBuffer& key, const PYXASNCBuffer& data,
                                     Factory factory);

    static PYXBuffer signData_MD2WithRSA(const PYXKRYKey& privateKey, const PYXASNCBuffer& data,
                                         Factory factory);
    static PYXBuffer signData_MD5WithRSA(const PYXKRYKey& privateKey, const PYXASNCBuffer& data,
                                         Factory factory);
    static PYXBuffer signData_SHA1WithRSA(const PYXKRYKey& privateKey, const PYXASNCBuffer& data,
                                          Factory factory);
    static PYXBuffer signData_SHA1WithDSA(const PYXKRYKey& privateKey, const PYXASNCBuffer& data,
                                          Factory factory);
    static bool verifyData_MD2WithRSA(const PYXKRYKey& publicKey, const PYXASNCBuffer& data,
                                      const PYXASNCBuffer& signature, Factory factory);
    static bool verifyData_MD5WithRSA(const PYXKRYKey& publicKey, const PYXASNCBuffer& data,
                                      const PYXASNCBuffer& signature, Factory factory);
    static bool verifyData_SHA1WithRSA(const PYXKRYKey& publicKey, const PYXASNCBuffer& data,
                                       const PYXASNCBuffer& signature, Factory factory);
    static bool verifyData_SHA1WithDSA(const PYXKRYKey& publicKey, const PYXASNCBuffer& data,
                                       const PYXASNCBuffer& signature, Factory factory);

    // A key-recovery out that is not null receives the algorithm's block
    // when it has one, and keeps its contents otherwise.
    static PYXBuffer encryptData_RSAPKCS(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                         PYXBuffer* keyRecovery, Factory factory);
    static PYXBuffer encryptData_DESCBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
                                           const PYXASNCBuffer& data, PYXBuffer* keyRecovery,
                                           Factory factory);
    static PYXBuffer encryptData_DES2KEYEDECBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                                  bool pad, const PYXASNCBuffer& data,
                                                  PYXBuffer* keyRecovery, Factory factory);
    static PYXBuffer encryptData_DES3KEYEDECBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                                  bool pad, const PYXASNCBuffer& data,
                                                  PYXBuffer* keyRecovery, Factory factory);
    static PYXBuffer encryptData_RC2CBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
                                           const PYXASNCBuffer& data, PYXBuffer* keyRecovery,
                                           Factory factory);
    static PYXBuffer encryptData_RC4(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                     PYXBuffer* keyRecovery, Factory factory);
    static PYXBuffer decryptData_RSAPKCS(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                         const PYXASNCBuffer* optional, Factory factory);
    static PYXBuffer decryptData_DESCBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
                                           const PYXASNCBuffer& data, const PYXASNCBuffer* optional,
                                           Factory factory);
    static PYXBuffer decryptData_DES2KEYEDECBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                                  bool pad, const PYXASNCBuffer& data,
                                                  const PYXASNCBuffer* optional, Factory factory);
    static PYXBuffer decryptData_DES3KEYEDECBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                                  bool pad, const PYXASNCBuffer& data,
                                                  const PYXASNCBuffer* optional, Factory factory);
    static PYXBuffer decryptData_RC2CBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad,
                                           const PYXASNCBuffer& data, const PYXASNCBuffer* optional,
                                           Factory factory);
    static PYXBuffer decryptData_RC4(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                     const PYXASNCBuffer* optional, Factory factory);

    static PYXBuffer encodeData_BASE64(const PYXASNCBuffer& data, Factory factory);
    static PYXBuffer decodeData_BASE64(const PYXASNCBuffer& data, Factory factory);

    // Keys and their ASN.1 structures: RSA as 1.2.840.113549.1.1.1 and DSA
    // only as 1.3.14.3.2.12; anything else is 571002.
    static PYXKRYKey convertPublicKey(const PYXASNSubjectPublicKeyInfo& asnKey);
    static void convertPublicKey(const PYXKRYKey& key, PYXASNSubjectPublicKeyInfo& asnKey);
    static PYXKRYKey convertPrivateKey(const PYXASNPrivateKeyInfo& asnKey);
    static void convertPrivateKey(const PYXKRYKey& key, PYXASNPrivateKeyInfo& asnKey);

    // The characters up to the NUL, in a sensitive buffer. Null raises 571002.
    static PYXBuffer getPasswordAsBuffer(const char* password);
    // The prefix, then each password byte behind a zero byte, then two zero
    // bytes, in a sensitive buffer. A null password raises 571002.
    static PYXBuffer getVirtualPassword(const char* password, const PYXASNCBuffer& prefix);

    // The stored form of private keys: 8 random salt bytes, 5 iterations.
    static void getEncryptedPrivateKeyInfo(PYXASNOID::Type algorithm,
                                           const PYXASNPrivateKeyInfo& keyInfo,
                                           const PYXASNCBuffer& password,
                                           PYXASNEncryptedPrivateKeyInfo& encrypted,
                                           Factory factory);
    // Any of the eight schemes, with the stored iteration count; a negative
    // count is refused with ASN_INVALID_VALUE.
    static void getPrivateKeyInfo(const PYXASNEncryptedPrivateKeyInfo& encrypted,
                                  const PYXASNCBuffer& password, PYXASNPrivateKeyInfo& keyInfo,
                                  Factory factory);

    // Sizes count whole nibbles of the value: a 1021-bit modulus is 1024.
    // Malformed or truncated encodings raise ASN_INVALID_ENCODING.
    static unsigned int getKeySizeInBits(const PYXKRYKey& key);
    static unsigned int getModulusBits_RSA(const PYXASNSubjectPublicKeyInfo& asnKey);
    static unsigned int getModulusBits_RSA(const PYXASNPrivateKeyInfo& asnKey);
    static unsigned int getModulusBits_RSA(const PYXASNInteger& modulus);
    static unsigned int getPrimeBits_DSA(const PYXASNSubjectPublicKeyInfo& asnKey);
    static unsigned int getPrimeBits_DSA(const PYXASNPrivateKeyInfo& asnKey);

    static PYXBuffer convertBitString(const PYXASNBitString& bits);
    static void convertBitString(const PYXASNCBuffer& bytes, PYXASNBitString& bits);

    // md2, md5 and sha1 with RSA, and sha1 with DSA; any other identifier is
    // 572004, never false.
    static void signData(const PYXASNPrivateKeyInfo& privateKey, const PYXASNAlgorithmID& algorithm,
                         const PYXASNCBuffer& data, PYXASNBitString& signature, Factory factory);
    static bool verifyData(const PYXASNSubjectPublicKeyInfo& publicKey,
                           const PYXASNAlgorithmID& algorithm, const PYXASNCBuffer& data,
                           const PYXASNBitString& signature, Factory factory);
    static bool isSignedBy(const PYXASNx509Certificate& certificate,
                           const PYXASNx509Certificate& issuer, Factory factory);
    static bool isSelfSigned(const PYXASNx509Certificate& certificate, Factory factory);

private:
    PYXKRYUtility() = delete;
};

#endif
