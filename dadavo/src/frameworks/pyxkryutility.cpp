// The one-call crypto operations, key conversions, password encryption of
// private keys, key sizes and signatures over ASN.1 structures.
#include "pyxkryutility.h"

#include <cstring>
#include <memory>
#include <new>
#include <string.h>

#include "asnpkcs12.h"
#include "asnpkcs8.h"
#include "asnprimitive.h"
#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxder.h"
#include "pyxexception.h"
#include "pyxkryalgorithm.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxsystem.h"
#include "pyxtrace.h"

namespace {

// The source that the trace records and exceptions of this family name.
const char* const kSource = "pyxkryutility";

// The length forms the key-size readers take: an INTEGER's length in one to
// three bytes; a SEQUENCE's in up to four, or indefinite up to the end.
const PYXDERLengthRule kIntegerLengths = {3, false, false};
const PYXDERLengthRule kSequenceLengths = {4, false, true};

// The algorithm object of a make operation, owned for the rest of the call;
// a null answer is 572006.
template <class T>
std::unique_ptr<T> own(T* algorithm, int line) {
    if (!algorithm)
        throw PYXKRYException(kSource, line, PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
    return std::unique_ptr<T>(algorithm);
}

PYXKRYKey secret_key(PYXKRYSecretKeyGenAlgorithm* generator, PYXBuffer* iv);
PYXBuffer encrypt(PYXKRYEncryptionAlgorithm* cipher, const PYXASNCBuffer& data,
                  PYXBuffer* keyRecovery);

// Salt and iteration count of the stored form.
const std::uint32_t kSaltLength = 8;
const unsigned int kIterations = 5;

typedef PYXKRYUtility::Factory Factory;

// One password-based scheme: its key (and vector) and its cipher. The CBC
// ciphers always pad; the RC4 schemes have no vector.
struct PbeScheme {
    PYXASNOID::Type type;
    const std::uint32_t* oid;
    unsigned int arcs;
    PYXKRYKey (*derive)(const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
                        unsigned int iterations, PYXBuffer* iv, Factory f);
    PYXBuffer (*encrypt)(const PYXKRYKey& key, const PYXASNCBuffer& iv, const PYXASNCBuffer& data,
                         Factory f);
    PYXBuffer (*decrypt)(const PYXKRYKey& key, const PYXASNCBuffer& iv, const PYXASNCBuffer& data,
                         Factory f);
};

struct SignatureScheme {
    const std::uint32_t* oid;
    unsigned int arcs;
    PYXBuffer (*sign)(const PYXKRYKey& key, const PYXASNCBuffer& data, Factory f);
    bool (*verify)(const PYXKRYKey& key, const PYXASNCBuffer& data, const PYXASNCBuffer& signature,
                   Factory f);
};

const PbeScheme* scheme_of(PYXASNOID::Type type);
const PbeScheme* scheme_of(const PYXASNObjectID& id);
const SignatureScheme* signature_of(const PYXASNObjectID& id);
void set_or_throw(int result, int line);
PYXBuffer sensitive_der(const PYXASNObject& o, int line);
[[noreturn]] void invalid_encoding(int line);
unsigned int integer_size(PYXDERReader c, int line);
unsigned int integer_size(const PYXASNInteger& i);
bool skip_integer(PYXDERReader& c);
PYXDERReader sequence_contents(const PYXASNBuffer& der, int line);
void write_parameters(const PYXASNAlgorithmID& id, PYXASNBuffer& der);
bool is_rsa(const PYXASNAlgorithmID& id);
bool is_dsa(const PYXASNAlgorithmID& id);
PYXKRYKey::Algorithm key_algorithm(const PYXASNAlgorithmID& id, int line);
PYXBuffer bit_string_bytes(const PYXASNBitString& s, int line);

// The two RSA key types of PKCS #1, for reading the modulus only.
class RSAPublicKey : public PYXASNSequence {
public:
    PYXASNInteger modulus;
    PYXASNInteger publicExponent;

    RSAPublicKey() : PYXASNSequence(PYXASN_ORDINARY) {
        register_child(&modulus);
        register_child(&publicExponent);
    }
};

class RSAPrivateKey : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNInteger modulus;
    PYXASNInteger publicExponent;
    PYXASNInteger privateExponent;
    PYXASNInteger prime1;
    PYXASNInteger prime2;
    PYXASNInteger exponent1;
    PYXASNInteger exponent2;
    PYXASNInteger coefficient;

    RSAPrivateKey()
        : PYXASNSequence(PYXASN_SENSITIVE),
          version(PYXASN_SENSITIVE),
          modulus(PYXASN_SENSITIVE),
          publicExponent(PYXASN_SENSITIVE),
          privateExponent(PYXASN_SENSITIVE),
          prime1(PYXASN_SENSITIVE),
          prime2(PYXASN_SENSITIVE),
          exponent1(PYXASN_SENSITIVE),
          exponent2(PYXASN_SENSITIVE),
          coefficient(PYXASN_SENSITIVE) {
        PYXASNObject* members[] = {&version, &modulus,   &publicExponent, &privateExponent, &prime1,
                                   &prime2,  &exponent1, &exponent2,      &coefficient};
        for (PYXASNObject* m : members) register_child(m);
    }
};

// A pyx_malloc block that is wiped and freed on every path.
class WipedBlock {
public:
    explicit WipedBlock(std::uint32_t n)
        : m_size(n), m_block(static_cast<unsigned char*>(pyx_malloc(n == 0 ? 1 : n))) {
        if (!m_block)
            throw PYXBadAlloc();
        std::memset(m_block, 0, m_size);
    }
    ~WipedBlock() {
        explicit_bzero(m_block, m_size);
        pyx_free(m_block);
    }
    WipedBlock(const WipedBlock&) = delete;
    WipedBlock& operator=(const WipedBlock&) = delete;
    unsigned char* get() const { return m_block; }

private:
    std::uint32_t m_size;
    unsigned char* m_block;
};

}  // namespace

// ---- One-call operations ----

const PYXKRYAlgorithmFactory& PYXKRYUtility::getDefaultAlgorithmFactory() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getDefaultAlgorithmFactory");
    return *PYXKRYCompositeAlgorithmFactory::getDefaultImpl();
}

PYXBuffer PYXKRYUtility::generateRandomData(unsigned int length, const PYXASNCBuffer* seed,
                                            Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateRandomData");
    if (!factory)
        return generateRandomData(length, seed, &getDefaultAlgorithmFactory());
    return own(factory->make_Default_RandomDataGenAlgorithm(seed), __LINE__)
        ->generateRandomData(length);
}

PYXKRYKeyPair PYXKRYUtility::generateKeyPair_RSA(unsigned int modulusBits, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKeyPair_RSA");
    if (!factory)
        return generateKeyPair_RSA(modulusBits, &getDefaultAlgorithmFactory());
    return own(factory->make_RSA_PublicKeyGenAlgorithm(modulusBits), __LINE__)->generateKeyPair();
}

PYXKRYKeyPair PYXKRYUtility::generateKeyPair_DSA(unsigned int primeBits, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKeyPair_DSA");
    if (!factory)
        return generateKeyPair_DSA(primeBits, &getDefaultAlgorithmFactory());
    return own(factory->make_DSA_PublicKeyGenAlgorithm(primeBits), __LINE__)->generateKeyPair();
}

PYXKRYKey PYXKRYUtility::generateKey_DES(PYXBuffer* iv, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_DES");
    if (!factory)
        return generateKey_DES(iv, &getDefaultAlgorithmFactory());
    return secret_key(own(factory->make_DES_SecretKeyGenAlgorithm(), __LINE__).get(), iv);
}

PYXKRYKey PYXKRYUtility::generateKey_DES2KEY(PYXBuffer* iv, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_DES2KEY");
    if (!factory)
        return generateKey_DES2KEY(iv, &getDefaultAlgorithmFactory());
    return secret_key(own(factory->make_DES2KEY_SecretKeyGenAlgorithm(), __LINE__).get(), iv);
}

PYXKRYKey PYXKRYUtility::generateKey_DES3KEY(PYXBuffer* iv, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_DES3KEY");
    if (!factory)
        return generateKey_DES3KEY(iv, &getDefaultAlgorithmFactory());
    return secret_key(own(factory->make_DES3KEY_SecretKeyGenAlgorithm(), __LINE__).get(), iv);
}

PYXKRYKey PYXKRYUtility::generateKey_RC2(unsigned int keyBits, PYXBuffer* iv, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_RC2");
    if (!factory)
        return generateKey_RC2(keyBits, iv, &getDefaultAlgorithmFactory());
    return secret_key(own(factory->make_RC2_SecretKeyGenAlgorithm(keyBits), __LINE__).get(), iv);
}

PYXKRYKey PYXKRYUtility::generateKey_RC4(unsigned int keyBits, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_RC4");
    if (!factory)
        return generateKey_RC4(keyBits, &getDefaultAlgorithmFactory());
    return own(factory->make_RC4_SecretKeyGenAlgorithm(keyBits), __LINE__)->generateKey();
}

PYXKRYKey PYXKRYUtility::generateKey_PBEDESWithMD2(const PYXASNCBuffer& password,
                                                   const PYXASNCBuffer& salt,
                                                   unsigned int iterations, PYXBuffer* iv,
                                                   Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_PBEDESWithMD2");
    if (!factory)
        return generateKey_PBEDESWithMD2(password, salt, iterations, iv,
                                         &getDefaultAlgorithmFactory());
    return secret_key(
        own(factory->make_PBEDESWithMD2_SecretKeyGenAlgorithm(password, salt, iterations), __LINE__)
            .get(),
        iv);
}

PYXKRYKey PYXKRYUtility::generateKey_PBEDESWithMD5(const PYXASNCBuffer& password,
                                                   const PYXASNCBuffer& salt,
                                                   unsigned int iterations, PYXBuffer* iv,
                                                   Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_PBEDESWithMD5");
    if (!factory)
        return generateKey_PBEDESWithMD5(password, salt, iterations, iv,
                                         &getDefaultAlgorithmFactory());
    return secret_key(
        own(factory->make_PBEDESWithMD5_SecretKeyGenAlgorithm(password, salt, iterations), __LINE__)
            .get(),
        iv);
}

PYXKRYKey PYXKRYUtility::generateKey_PBEDESWithSHA1(const PYXASNCBuffer& password,
                                                    const PYXASNCBuffer& salt,
                                                    unsigned int iterations, PYXBuffer* iv,
                                                    Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_PBEDESWithSHA1");
    if (!factory)
        return generateKey_PBEDESWithSHA1(password, salt, iterations, iv,
                                          &getDefaultAlgorithmFactory());
    return secret_key(
        own(factory->make_PBEDESWithSHA1_SecretKeyGenAlgorithm(password, salt, iterations),
            __LINE__)
            .get(),
        iv);
}

PYXKRYKey PYXKRYUtility::generateKey_PFXDES3KEYWithSHA1(const PYXASNCBuffer& password,
                                                        const PYXASNCBuffer& salt,
                                                        unsigned int iterations, PYXBuffer* iv,
                                                        Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_PFXDES3KEYWithSHA1");
    if (!factory)
        return generateKey_PFXDES3KEYWithSHA1(password, salt, iterations, iv,
                                              &getDefaultAlgorithmFactory());
    return secret_key(
        own(factory->make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(password, salt, iterations),
            __LINE__)
            .get(),
        iv);
}

PYXKRYKey PYXKRYUtility::generateKey_PFXRC2WithSHA1(unsigned int keyBits,
                                                    const PYXASNCBuffer& password,
                                                    const PYXASNCBuffer& salt,
                                                    unsigned int iterations, PYXBuffer* iv,
                                                    Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_PFXRC2WithSHA1");
    if (!factory)
        return generateKey_PFXRC2WithSHA1(keyBits, password, salt, iterations, iv,
                                          &getDefaultAlgorithmFactory());
    return secret_key(
        own(factory->make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(keyBits, password, salt, iterations),
            __LINE__)
            .get(),
        iv);
}

PYXKRYKey PYXKRYUtility::generateKey_PFXRC4WithSHA1(unsigned int keyBits,
                                                    const PYXASNCBuffer& password,
                                                    const PYXASNCBuffer& salt,
                                                    unsigned int iterations, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "generateKey_PFXRC4WithSHA1");
    if (!factory)
        return generateKey_PFXRC4WithSHA1(keyBits, password, salt, iterations,
                                          &getDefaultAlgorithmFactory());
    return own(factory->make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(keyBits, password, salt,
                                                                  iterations),
               __LINE__)
        ->generateKey();
}

PYXBuffer PYXKRYUtility::digestData_MD2(const PYXASNCBuffer& data, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestData_MD2");
    if (!factory)
        return digestData_MD2(data, &getDefaultAlgorithmFactory());
    return own(factory->make_MD2_DigestAlgorithm(), __LINE__)->digestData(data);
}

PYXBuffer PYXKRYUtility::digestData_MD5(const PYXASNCBuffer& data, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestData_MD5");
    if (!factory)
        return digestData_MD5(data, &getDefaultAlgorithmFactory());
    return own(factory->make_MD5_DigestAlgorithm(), __LINE__)->digestData(data);
}

PYXBuffer PYXKRYUtility::digestData_SHA1(const PYXASNCBuffer& data, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestData_SHA1");
    if (!factory)
        return digestData_SHA1(data, &getDefaultAlgorithmFactory());
    return own(factory->make_SHA1_DigestAlgorithm(), __LINE__)->digestData(data);
}

PYXBuffer PYXKRYUtility::digestData_MD2(const PYXASNCBuffer& key, const PYXASNCBuffer& data,
                                        Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestData_MD2");
    if (!factory)
        return digestData_MD2(key, data, &getDefaultAlgorithmFactory());
    return own(factory->make_MD2_KeyedDigestAlgorithm(key), __LINE__)->digestData(data);
}

PYXBuffer PYXKRYUtility::digestData_MD5(const PYXASNCBuffer& key, const PYXASNCBuffer& data,
                                        Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestData_MD5");
    if (!factory)
        return digestData_MD5(key, data, &getDefaultAlgorithmFactory());
    return own(factory->make_MD5_KeyedDigestAlgorithm(key), __LINE__)->digestData(data);
}

PYXBuffer PYXKRYUtility::digestData_SHA1(const PYXASNCBuffer& key, const PYXASNCBuffer& data,
                                         Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "digestData_SHA1");
    if (!factory)
        return digestData_SHA1(key, data, &getDefaultAlgorithmFactory());
    return own(factory->make_SHA1_KeyedDigestAlgorithm(key), __LINE__)->digestData(data);
}

PYXBuffer PYXKRYUtility::signData_MD2WithRSA(const PYXKRYKey& privateKey, const PYXASNCBuffer& data,
                                             Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "signData_MD2WithRSA");
    if (!factory)
        return signData_MD2WithRSA(privateKey, data, &getDefaultAlgorithmFactory());
    return own(factory->make_MD2WithRSA_SignatureAlgorithm(privateKey), __LINE__)->signData(data);
}

PYXBuffer PYXKRYUtility::signData_MD5WithRSA(const PYXKRYKey& privateKey, const PYXASNCBuffer& data,
                                             Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "signData_MD5WithRSA");
    if (!factory)
        return signData_MD5WithRSA(privateKey, data, &getDefaultAlgorithmFactory());
    return own(factory->make_MD5WithRSA_SignatureAlgorithm(privateKey), __LINE__)->signData(data);
}

PYXBuffer PYXKRYUtility::signData_SHA1WithRSA(const PYXKRYKey& privateKey,
                                              const PYXASNCBuffer& data, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "signData_SHA1WithRSA");
    if (!factory)
        return signData_SHA1WithRSA(privateKey, data, &getDefaultAlgorithmFactory());
    return own(factory->make_SHA1WithRSA_SignatureAlgorithm(privateKey), __LINE__)->signData(data);
}

PYXBuffer PYXKRYUtility::signData_SHA1WithDSA(const PYXKRYKey& privateKey,
                                              const PYXASNCBuffer& data, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "signData_SHA1WithDSA");
    if (!factory)
        return signData_SHA1WithDSA(privateKey, data, &getDefaultAlgorithmFactory());
    return own(factory->make_SHA1WithDSA_SignatureAlgorithm(privateKey), __LINE__)->signData(data);
}

bool PYXKRYUtility::verifyData_MD2WithRSA(const PYXKRYKey& publicKey, const PYXASNCBuffer& data,
                                          const PYXASNCBuffer& signature, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "verifyData_MD2WithRSA");
    if (!factory)
        return verifyData_MD2WithRSA(publicKey, data, signature, &getDefaultAlgorithmFactory());
    return own(factory->make_MD2WithRSA_VerificationAlgorithm(publicKey), __LINE__)
        ->verifyData(data, signature);
}

bool PYXKRYUtility::verifyData_MD5WithRSA(const PYXKRYKey& publicKey, const PYXASNCBuffer& data,
                                          const PYXASNCBuffer& signature, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "verifyData_MD5WithRSA");
    if (!factory)
        return verifyData_MD5WithRSA(publicKey, data, signature, &getDefaultAlgorithmFactory());
    return own(factory->make_MD5WithRSA_VerificationAlgorithm(publicKey), __LINE__)
        ->verifyData(data, signature);
}

bool PYXKRYUtility::verifyData_SHA1WithRSA(const PYXKRYKey& publicKey, const PYXASNCBuffer& data,
                                           const PYXASNCBuffer& signature, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "verifyData_SHA1WithRSA");
    if (!factory)
        return verifyData_SHA1WithRSA(publicKey, data, signature, &getDefaultAlgorithmFactory());
    return own(factory->make_SHA1WithRSA_VerificationAlgorithm(publicKey), __LINE__)
        ->verifyData(data, signature);
}

bool PYXKRYUtility::verifyData_SHA1WithDSA(const PYXKRYKey& publicKey, const PYXASNCBuffer& data,
                                           const PYXASNCBuffer& signature, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "verifyData_SHA1WithDSA");
    if (!factory)
        return verifyData_SHA1WithDSA(publicKey, data, signature, &getDefaultAlgorithmFactory());
    return own(factory->make_SHA1WithDSA_VerificationAlgorithm(publicKey), __LINE__)
        ->verifyData(data, signature);
}

PYXBuffer PYXKRYUtility::encryptData_RSAPKCS(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                             PYXBuffer* keyRecovery, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encryptData_RSAPKCS");
    if (!factory)
        return encryptData_RSAPKCS(key, data, keyRecovery, &getDefaultAlgorithmFactory());
    return encrypt(own(factory->make_RSAPKCS_EncryptionAlgorithm(key), __LINE__).get(), data,
                   keyRecovery);
}

PYXBuffer PYXKRYUtility::encryptData_DESCBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                               bool pad, const PYXASNCBuffer& data,
                                               PYXBuffer* keyRecovery, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encryptData_DESCBCIV8");
    if (!factory)
        return encryptData_DESCBCIV8(key, iv, pad, data, keyRecovery,
                                     &getDefaultAlgorithmFactory());
    return encrypt(own(factory->make_DESCBCIV8_EncryptionAlgorithm(key, iv, pad), __LINE__).get(),
                   data, keyRecovery);
}

PYXBuffer PYXKRYUtility::encryptData_DES2KEYEDECBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                                      bool pad, const PYXASNCBuffer& data,
                                                      PYXBuffer* keyRecovery, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encryptData_DES2KEYEDECBCIV8");
    if (!factory)
        return encryptData_DES2KEYEDECBCIV8(key, iv, pad, data, keyRecovery,
                                            &getDefaultAlgorithmFactory());
    return encrypt(
        own(factory->make_DES2KEYEDECBCIV8_EncryptionAlgorithm(key, iv, pad), __LINE__).get(), data,
        keyRecovery);
}

PYXBuffer PYXKRYUtility::encryptData_DES3KEYEDECBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                                      bool pad, const PYXASNCBuffer& data,
                                                      PYXBuffer* keyRecovery, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encryptData_DES3KEYEDECBCIV8");
    if (!factory)
        return encryptData_DES3KEYEDECBCIV8(key, iv, pad, data, keyRecovery,
                                            &getDefaultAlgorithmFactory());
    return encrypt(
        own(factory->make_DES3KEYEDECBCIV8_EncryptionAlgorithm(key, iv, pad), __LINE__).get(), data,
        keyRecovery);
}

PYXBuffer PYXKRYUtility::encryptData_RC2CBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                               bool pad, const PYXASNCBuffer& data,
                                               PYXBuffer* keyRecovery, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encryptData_RC2CBCIV8");
    if (!factory)
        return encryptData_RC2CBCIV8(key, iv, pad, data, keyRecovery,
                                     &getDefaultAlgorithmFactory());
    return encrypt(own(factory->make_RC2CBCIV8_EncryptionAlgorithm(key, iv, pad), __LINE__).get(),
                   data, keyRecovery);
}

PYXBuffer PYXKRYUtility::encryptData_RC4(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                         PYXBuffer* keyRecovery, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encryptData_RC4");
    if (!factory)
        return encryptData_RC4(key, data, keyRecovery, &getDefaultAlgorithmFactory());
    return encrypt(own(factory->make_RC4_EncryptionAlgorithm(key), __LINE__).get(), data,
                   keyRecovery);
}

PYXBuffer PYXKRYUtility::decryptData_RSAPKCS(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                             const PYXASNCBuffer* optional, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decryptData_RSAPKCS");
    if (!factory)
        return decryptData_RSAPKCS(key, data, optional, &getDefaultAlgorithmFactory());
    return own(factory->make_RSAPKCS_DecryptionAlgorithm(key, optional), __LINE__)
        ->decryptData(data);
}

PYXBuffer PYXKRYUtility::decryptData_DESCBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                               bool pad, const PYXASNCBuffer& data,
                                               const PYXASNCBuffer* optional, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decryptData_DESCBCIV8");
    if (!factory)
        return decryptData_DESCBCIV8(key, iv, pad, data, optional, &getDefaultAlgorithmFactory());
    return own(factory->make_DESCBCIV8_DecryptionAlgorithm(key, iv, pad, optional), __LINE__)
        ->decryptData(data);
}

PYXBuffer PYXKRYUtility::decryptData_DES2KEYEDECBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                                      bool pad, const PYXASNCBuffer& data,
                                                      const PYXASNCBuffer* optional,
                                                      Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decryptData_DES2KEYEDECBCIV8");
    if (!factory)
        return decryptData_DES2KEYEDECBCIV8(key, iv, pad, data, optional,
                                            &getDefaultAlgorithmFactory());
    return own(factory->make_DES2KEYEDECBCIV8_DecryptionAlgorithm(key, iv, pad, optional), __LINE__)
        ->decryptData(data);
}

PYXBuffer PYXKRYUtility::decryptData_DES3KEYEDECBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                                      bool pad, const PYXASNCBuffer& data,
                                                      const PYXASNCBuffer* optional,
                                                      Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decryptData_DES3KEYEDECBCIV8");
    if (!factory)
        return decryptData_DES3KEYEDECBCIV8(key, iv, pad, data, optional,
                                            &getDefaultAlgorithmFactory());
    return own(factory->make_DES3KEYEDECBCIV8_DecryptionAlgorithm(key, iv, pad, optional), __LINE__)
        ->decryptData(data);
}

PYXBuffer PYXKRYUtility::decryptData_RC2CBCIV8(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                               bool pad, const PYXASNCBuffer& data,
                                               const PYXASNCBuffer* optional, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decryptData_RC2CBCIV8");
    if (!factory)
        return decryptData_RC2CBCIV8(key, iv, pad, data, optional, &getDefaultAlgorithmFactory());
    return own(factory->make_RC2CBCIV8_DecryptionAlgorithm(key, iv, pad, optional), __LINE__)
        ->decryptData(data);
}

PYXBuffer PYXKRYUtility::decryptData_RC4(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                         const PYXASNCBuffer* optional, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decryptData_RC4");
    if (!factory)
        return decryptData_RC4(key, data, optional, &getDefaultAlgorithmFactory());
    return own(factory->make_RC4_DecryptionAlgorithm(key, optional), __LINE__)->decryptData(data);
}

PYXBuffer PYXKRYUtility::encodeData_BASE64(const PYXASNCBuffer& data, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "encodeData_BASE64");
    if (!factory)
        return encodeData_BASE64(data, &getDefaultAlgorithmFactory());
    return own(factory->make_BASE64_EncodeAlgorithm(), __LINE__)->encodeData(data);
}

PYXBuffer PYXKRYUtility::decodeData_BASE64(const PYXASNCBuffer& data, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "decodeData_BASE64");
    if (!factory)
        return decodeData_BASE64(data, &getDefaultAlgorithmFactory());
    return own(factory->make_BASE64_DecodeAlgorithm(), __LINE__)->decodeData(data);
}

// ---- Keys and their ASN.1 structures ----

PYXKRYKey PYXKRYUtility::convertPublicKey(const PYXASNSubjectPublicKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertPublicKey");
    PYXKRYKey::Algorithm algorithm = key_algorithm(asnKey.algorithm, __LINE__);
    PYXKRYKey key;
    key.setType(PYXKRYKey::TYPE_PUBLIC);
    key.setAlgorithm(algorithm);
    key.setFormat(PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
    key.setKeyBlob(PYXASNUtility::getDEREncoding(asnKey));
    return key;
}

void PYXKRYUtility::convertPublicKey(const PYXKRYKey& key, PYXASNSubjectPublicKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertPublicKey");
    if (key.getType() != PYXKRYKey::TYPE_PUBLIC)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "key contains invalid key type");
    if (key.getFormat() != PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "key contains invalid key format");
    PYXASNUtility::setDEREncoding(key.getKeyBlob().get(), asnKey);
}

PYXKRYKey PYXKRYUtility::convertPrivateKey(const PYXASNPrivateKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertPrivateKey");
    PYXKRYKey::Algorithm algorithm = key_algorithm(asnKey.privateKeyAlgorithm, __LINE__);
    PYXBuffer der = sensitive_der(asnKey, __LINE__);
    PYXKRYKey key;
    key.setType(PYXKRYKey::TYPE_PRIVATE);
    key.setAlgorithm(algorithm);
    key.setFormat(PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER);
    key.setKeyBlob(der);
    return key;
}

void PYXKRYUtility::convertPrivateKey(const PYXKRYKey& key, PYXASNPrivateKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertPrivateKey");
    if (key.getType() != PYXKRYKey::TYPE_PRIVATE)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "key contains invalid key type");
    if (key.getFormat() != PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "key contains invalid key format");
    PYXASNUtility::setDEREncoding(key.getKeyBlob().get(), asnKey);
}

// ---- Passwords ----

PYXBuffer PYXKRYUtility::getPasswordAsBuffer(const char* password) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getPasswordAsBuffer");
    if (!password)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "password cannot be NULL");
    std::uint32_t n = static_cast<std::uint32_t>(std::strlen(password));
    WipedBlock copy(n + 1);
    pyx_htoncpy(copy.get(), password, n + 1);
    PYXBuffer result;
    result.setSensitiveData();
    result.assign(n, copy.get());
    return result;
}

PYXBuffer PYXKRYUtility::getVirtualPassword(const char* password, const PYXASNCBuffer& prefix) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getVirtualPassword");
    PYXBuffer p = getPasswordAsBuffer(password);
    std::uint32_t n = p.getLength();
    std::uint32_t m = prefix.remaining;
    std::uint32_t total = m + 2 * n + 2;
    WipedBlock bytes(total);
    if (m != 0)
        std::memcpy(bytes.get(), prefix.current, m);
    const unsigned char* in = p.getValue();
    for (std::uint32_t i = 0; i < n; ++i) bytes.get()[m + 2 * i + 1] = in[i];
    PYXBuffer result;
    result.setSensitiveData();
    result.assign(total, bytes.get());
    return result;
}

// ---- Password encryption of private keys ----

void PYXKRYUtility::getEncryptedPrivateKeyInfo(PYXASNOID::Type algorithm,
                                               const PYXASNPrivateKeyInfo& keyInfo,
                                               const PYXASNCBuffer& password,
                                               PYXASNEncryptedPrivateKeyInfo& encrypted,
                                               Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getEncryptedPrivateKeyInfo");
    PYXBuffer salt = generateRandomData(kSaltLength, nullptr, factory);
    PYXBuffer der = sensitive_der(keyInfo, __LINE__);
    const PbeScheme* scheme = scheme_of(algorithm);
    if (!scheme)
        throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_ALGORITHM, "");
    PYXBuffer iv;
    PYXKRYKey key = scheme->derive(password, salt.get(), kIterations, &iv, factory);
    iv.setSensitiveData();
    PYXBuffer cipher = scheme->encrypt(key, iv.get(), der.get(), factory);

    set_or_throw(encrypted.encryptionAlgorithm.algorithm.set_value(scheme->oid, scheme->arcs),
                 __LINE__);
    PYXASNPKCS12PBEParams params;
    set_or_throw(params.salt.set_value(salt.getValue(), salt.getLength()), __LINE__);
    set_or_throw(params.iterations.set_value(static_cast<std::int32_t>(kIterations)), __LINE__);
    PYXASNBuffer paramsDer;
    set_or_throw(params.write(paramsDer), __LINE__);
    PYXASNCBuffer view(paramsDer);
    set_or_throw(encrypted.encryptionAlgorithm.parameters.read(view), __LINE__);
    set_or_throw(encrypted.encryptedData.set_value(cipher.getValue(), cipher.getLength()),
                 __LINE__);
}

void PYXKRYUtility::getPrivateKeyInfo(const PYXASNEncryptedPrivateKeyInfo& encrypted,
                                      const PYXASNCBuffer& password, PYXASNPrivateKeyInfo& keyInfo,
                                      Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getPrivateKeyInfo");
    PYXASNBuffer paramsDer;
    set_or_throw(encrypted.encryptionAlgorithm.parameters.write(paramsDer), __LINE__);
    PYXASNPKCS12PBEParams params;
    PYXASNCBuffer view(paramsDer);
    set_or_throw(params.read(view), __LINE__);
    unsigned char* salt = nullptr;
    std::uint32_t saltLength = 0;
    set_or_throw(params.salt.get_value(salt, saltLength), __LINE__);
    std::int32_t iterations = 0;
    set_or_throw(params.iterations.get_value(iterations), __LINE__);
    // Foreign data: a negative count would become billions of rounds.
    if (iterations < 0)
        throw PYXASNException(kSource, __LINE__, ASN_INVALID_VALUE, "");
    unsigned char* cipher = nullptr;
    std::uint32_t cipherLength = 0;
    set_or_throw(encrypted.encryptedData.get_value(cipher, cipherLength), __LINE__);

    const PbeScheme* scheme = scheme_of(encrypted.encryptionAlgorithm.algorithm);
    if (!scheme)
        throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_ALGORITHM, "");
    PYXBuffer iv;
    PYXKRYKey key = scheme->derive(password, PYXASNCBuffer(salt, saltLength),
                                   static_cast<unsigned int>(iterations), &iv, factory);
    iv.setSensitiveData();
    PYXBuffer plain = scheme->decrypt(key, iv.get(), PYXASNCBuffer(cipher, cipherLength), factory);
    plain.setSensitiveData();
    PYXASNUtility::setDEREncoding(plain.get(), keyInfo);
}

// ---- Key sizes ----

unsigned int PYXKRYUtility::getKeySizeInBits(const PYXKRYKey& key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getKeySizeInBits");
    switch (key.getFormat()) {
        case PYXKRYKey::FORMAT_CLEAR_BUFFER:
            return 8 * key.getKeyBlob().getLength();
        case PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER: {
            PYXASNSubjectPublicKeyInfo spki;
            PYXASNUtility::setDEREncoding(key.getKeyBlob().get(), spki);
            if (is_rsa(spki.algorithm))
                return getModulusBits_RSA(spki);
            if (is_dsa(spki.algorithm))
                return getPrimeBits_DSA(spki);
            break;
        }
        case PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER: {
            PYXASNPrivateKeyInfo pki(PYXASN_SENSITIVE);
            PYXASNUtility::setDEREncoding(key.getKeyBlob().get(), pki);
            if (is_rsa(pki.privateKeyAlgorithm))
                return getModulusBits_RSA(pki);
            if (is_dsa(pki.privateKeyAlgorithm))
                return getPrimeBits_DSA(pki);
            break;
        }
        default:
            break;
    }
    throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_KEY, "");
}

unsigned int PYXKRYUtility::getModulusBits_RSA(const PYXASNSubjectPublicKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getModulusBits_RSA");
    PYXBuffer bytes = bit_string_bytes(asnKey.subjectPublicKey, __LINE__);
    RSAPublicKey key;
    PYXASNUtility::setDEREncoding(bytes.get(), key);
    return integer_size(key.modulus);
}

unsigned int PYXKRYUtility::getModulusBits_RSA(const PYXASNPrivateKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getModulusBits_RSA");
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    int r = asnKey.privateKey.get_value(p, n);
    if (r != 0)
        throw PYXASNException(kSource, __LINE__, r, "");
    RSAPrivateKey key;
    PYXASNUtility::setDEREncoding(PYXASNCBuffer(p, n), key);
    return integer_size(key.modulus);
}

unsigned int PYXKRYUtility::getModulusBits_RSA(const PYXASNInteger& modulus) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getModulusBits_RSA");
    return integer_size(modulus);
}

unsigned int PYXKRYUtility::getPrimeBits_DSA(const PYXASNSubjectPublicKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getPrimeBits_DSA");
    PYXASNBuffer der;
    write_parameters(asnKey.algorithm, der);
    return integer_size(sequence_contents(der, __LINE__), __LINE__);
}

unsigned int PYXKRYUtility::getPrimeBits_DSA(const PYXASNPrivateKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getPrimeBits_DSA");
    PYXASNBuffer der;
    write_parameters(asnKey.privateKeyAlgorithm, der);
    PYXDERReader c = sequence_contents(der, __LINE__);
    // The standard Dss-Parms {p, q, g}: p is the prime. Any other shape keeps
    // the stored-key form {version, p, q, g}, where p comes second.
    PYXDERReader walk = c;
    int integers = 0;
    while (!walk.done() && skip_integer(walk)) ++integers;
    if (walk.done() && integers == 3)
        return integer_size(c, __LINE__);
    if (!skip_integer(c))
        invalid_encoding(__LINE__);
    return integer_size(c, __LINE__);
}

// ---- Bit strings ----

PYXBuffer PYXKRYUtility::convertBitString(const PYXASNBitString& bits) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertBitString");
    return bit_string_bytes(bits, __LINE__);
}

void PYXKRYUtility::convertBitString(const PYXASNCBuffer& bytes, PYXASNBitString& bits) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertBitString");
    int r = bits.set_value(bytes.current, bytes.remaining * 8);
    if (r != 0)
        throw PYXASNException(kSource, __LINE__, r, "");
}

// ---- Signatures over ASN.1 structures ----

void PYXKRYUtility::signData(const PYXASNPrivateKeyInfo& privateKey,
                             const PYXASNAlgorithmID& algorithm, const PYXASNCBuffer& data,
                             PYXASNBitString& signature, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "signData");
    PYXKRYKey key = convertPrivateKey(privateKey);
    const SignatureScheme* scheme = signature_of(algorithm.algorithm);
    if (!scheme)
        throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_ALGORITHM, "");
    PYXBuffer value = scheme->sign(key, data, factory);
    convertBitString(value.get(), signature);
}

bool PYXKRYUtility::verifyData(const PYXASNSubjectPublicKeyInfo& publicKey,
                               const PYXASNAlgorithmID& algorithm, const PYXASNCBuffer& data,
                               const PYXASNBitString& signature, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "verifyData");
    PYXKRYKey key = convertPublicKey(publicKey);
    PYXBuffer value = convertBitString(signature);
    const SignatureScheme* scheme = signature_of(algorithm.algorithm);
    if (!scheme)
        throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_ALGORITHM, "");
    return scheme->verify(key, data, value.get(), factory);
}

bool PYXKRYUtility::isSignedBy(const PYXASNx509Certificate& certificate,
                               const PYXASNx509Certificate& issuer, Factory factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "isSignedBy");
    // A certificate that keeps its bytes holds the to-be-signed part as its
    // first element: it is verified in place.
    PYXASNCBuffer whole = certificate.kept_contents();
    PYXDERReader elements(whole.current, whole.remaining, kPYXDERUpTo4Bytes);
    unsigned char tag = 0;
    PYXDERReader contents;
    if (whole.remaining > 0 && elements.nextAny(tag, contents) && tag == 0x30) {
        PYXASNCBuffer tbs(whole.current, static_cast<std::uint32_t>(elements.data() - whole.current));
        return verifyData(issuer.tbsCertificate.subjectPublicKeyInfo,
                          certificate.signatureAlgorithm, tbs, certificate.signatureValue, factory);
    }
    PYXBuffer tbs = PYXASNUtility::getDEREncoding(certificate.tbsCertificate);
    return verifyData(issuer.tbsCertificate.subjectPublicKeyInfo, certificate.signatureAlgorithm,
                      tbs.get(), certificate.signatureValue, factory);
}

bool PYXKRYUtility::isSelfSigned(const PYXASNx509Certificate& certificate, Factory factory) {
    return isSignedBy(certificate, certificate, factory);
}

// ---- Helpers ----

namespace {

PYXKRYKey secret_key(PYXKRYSecretKeyGenAlgorithm* generator, PYXBuffer* iv) {
    if (iv)
        *iv = generator->generateInitVector(0);
    return generator->generateKey();
}

PYXBuffer encrypt(PYXKRYEncryptionAlgorithm* cipher, const PYXASNCBuffer& data,
                  PYXBuffer* keyRecovery) {
    if (keyRecovery) {
        const PYXBuffer* block = cipher->getKeyRecoveryBlock();
        if (block)
            *keyRecovery = *block;
    }
    return cipher->encryptData(data);
}

PYXBuffer des_encrypt(const PYXKRYKey& k, const PYXASNCBuffer& iv, const PYXASNCBuffer& d,
                      Factory f) {
    return PYXKRYUtility::encryptData_DESCBCIV8(k, iv, true, d, nullptr, f);
}
PYXBuffer des_decrypt(const PYXKRYKey& k, const PYXASNCBuffer& iv, const PYXASNCBuffer& d,
                      Factory f) {
    return PYXKRYUtility::decryptData_DESCBCIV8(k, iv, true, d, nullptr, f);
}
PYXBuffer rc2_encrypt(const PYXKRYKey& k, const PYXASNCBuffer& iv, const PYXASNCBuffer& d,
                      Factory f) {
    return PYXKRYUtility::encryptData_RC2CBCIV8(k, iv, true, d, nullptr, f);
}
PYXBuffer rc2_decrypt(const PYXKRYKey& k, const PYXASNCBuffer& iv, const PYXASNCBuffer& d,
                      Factory f) {
    return PYXKRYUtility::decryptData_RC2CBCIV8(k, iv, true, d, nullptr, f);
}
PYXBuffer rc4_encrypt(const PYXKRYKey& k, const PYXASNCBuffer&, const PYXASNCBuffer& d, Factory f) {
    return PYXKRYUtility::encryptData_RC4(k, d, nullptr, f);
}
PYXBuffer rc4_decrypt(const PYXKRYKey& k, const PYXASNCBuffer&, const PYXASNCBuffer& d, Factory f) {
    return PYXKRYUtility::decryptData_RC4(k, d, nullptr, f);
}
PYXBuffer des3_encrypt(const PYXKRYKey& k, const PYXASNCBuffer& iv, const PYXASNCBuffer& d,
                       Factory f) {
    return PYXKRYUtility::encryptData_DES3KEYEDECBCIV8(k, iv, true, d, nullptr, f);
}
PYXBuffer des3_decrypt(const PYXKRYKey& k, const PYXASNCBuffer& iv, const PYXASNCBuffer& d,
                       Factory f) {
    return PYXKRYUtility::decryptData_DES3KEYEDECBCIV8(k, iv, true, d, nullptr, f);
}

PYXKRYKey derive_md2(const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n, PYXBuffer* iv,
                     Factory f) {
    return PYXKRYUtility::generateKey_PBEDESWithMD2(w, s, n, iv, f);
}
PYXKRYKey derive_md5(const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n, PYXBuffer* iv,
                     Factory f) {
    return PYXKRYUtility::generateKey_PBEDESWithMD5(w, s, n, iv, f);
}
PYXKRYKey derive_sha1(const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n, PYXBuffer* iv,
                      Factory f) {
    return PYXKRYUtility::generateKey_PBEDESWithSHA1(w, s, n, iv, f);
}
PYXKRYKey derive_rc2_40(const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n,
                        PYXBuffer* iv, Factory f) {
    return PYXKRYUtility::generateKey_PFXRC2WithSHA1(40, w, s, n, iv, f);
}
PYXKRYKey derive_rc2_128(const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n,
                         PYXBuffer* iv, Factory f) {
    return PYXKRYUtility::generateKey_PFXRC2WithSHA1(128, w, s, n, iv, f);
}
PYXKRYKey derive_rc4_40(const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n, PYXBuffer*,
                        Factory f) {
    return PYXKRYUtility::generateKey_PFXRC4WithSHA1(40, w, s, n, f);
}
PYXKRYKey derive_rc4_128(const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n, PYXBuffer*,
                         Factory f) {
    return PYXKRYUtility::generateKey_PFXRC4WithSHA1(128, w, s, n, f);
}
PYXKRYKey derive_des3(const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n, PYXBuffer* iv,
                      Factory f) {
    return PYXKRYUtility::generateKey_PFXDES3KEYWithSHA1(w, s, n, iv, f);
}

// In the order the identifiers are compared.
const PbeScheme kSchemes[] = {
    {PYXASNOID::PBEWithMD2AndDESCBC, PYXASNOID::VALUE_PBEWithMD2AndDESCBC, 7, derive_md2,
     des_encrypt, des_decrypt},
    {PYXASNOID::PBEWithMD5AndDESCBC, PYXASNOID::VALUE_PBEWithMD5AndDESCBC, 7, derive_md5,
     des_encrypt, des_decrypt},
    {PYXASNOID::PBEWithSHA1AndDESCBC, PYXASNOID::VALUE_PBEWithSHA1AndDESCBC, 7, derive_sha1,
     des_encrypt, des_decrypt},
    {PYXASNOID::PBEWithSHA1And40BitRC2, PYXASNOID::VALUE_PBEWithSHA1And40BitRC2, 9, derive_rc2_40,
     rc2_encrypt, rc2_decrypt},
    {PYXASNOID::PBEWithSHA1And128BitRC2, PYXASNOID::VALUE_PBEWithSHA1And128BitRC2, 9,
     derive_rc2_128, rc2_encrypt, rc2_decrypt},
    {PYXASNOID::PBEWithSHA1And40BitRC4, PYXASNOID::VALUE_PBEWithSHA1And40BitRC4, 9, derive_rc4_40,
     rc4_encrypt, rc4_decrypt},
    {PYXASNOID::PBEWithSHA1And128BitRC4, PYXASNOID::VALUE_PBEWithSHA1And128BitRC4, 9,
     derive_rc4_128, rc4_encrypt, rc4_decrypt},
    {PYXASNOID::PBEWithSHA1And3DESCBC, PYXASNOID::VALUE_PBEWithSHA1And3DESCBC, 9, derive_des3,
     des3_encrypt, des3_decrypt},
};

const PbeScheme* scheme_of(PYXASNOID::Type type) {
    for (const PbeScheme& s : kSchemes)
        if (s.type == type)
            return &s;
    return nullptr;
}

const PbeScheme* scheme_of(const PYXASNObjectID& id) {
    for (const PbeScheme& s : kSchemes)
        if (id.is_equal(s.oid, s.arcs))
            return &s;
    return nullptr;
}

// In the order the identifiers are compared; parameters are not looked at.
const SignatureScheme kSignatures[] = {
    {PYXASNOID::VALUE_MD2WithRSASignature, 7, &PYXKRYUtility::signData_MD2WithRSA,
     &PYXKRYUtility::verifyData_MD2WithRSA},
    {PYXASNOID::VALUE_MD5WithRSASignature, 7, &PYXKRYUtility::signData_MD5WithRSA,
     &PYXKRYUtility::verifyData_MD5WithRSA},
    {PYXASNOID::VALUE_SHA1WithRSASignature, 7, &PYXKRYUtility::signData_SHA1WithRSA,
     &PYXKRYUtility::verifyData_SHA1WithRSA},
    {PYXASNOID::VALUE_SHA1WithDSASignature, 6, &PYXKRYUtility::signData_SHA1WithDSA,
     &PYXKRYUtility::verifyData_SHA1WithDSA},
};

const SignatureScheme* signature_of(const PYXASNObjectID& id) {
    for (const SignatureScheme& s : kSignatures)
        if (id.is_equal(s.oid, s.arcs))
            return &s;
    return nullptr;
}

void set_or_throw(int result, int line) {
    if (result != 0)
        throw PYXASNException(kSource, line, result, "");
}

// The DER of o in a buffer that wipes its bytes.
PYXBuffer sensitive_der(const PYXASNObject& o, int line) {
    PYXASNBuffer* store = new (std::nothrow) PYXASNBuffer(PYXASN_SENSITIVE);
    if (!store)
        throw PYXBadAlloc();
    PYXBuffer der(store);
    set_or_throw(o.write(*store), line);
    return der;
}

void invalid_encoding(int line) {
    throw PYXASNException(kSource, line, ASN_INVALID_ENCODING, "");
}

// The size of the INTEGER at c in whole nibbles; bytes may follow it, but
// none of it may lie beyond c.
unsigned int integer_size(PYXDERReader c, int line) {
    PYXDERReader value;
    if (!c.next(0x02, value) || value.done())
        invalid_encoding(line);
    const unsigned char* v = value.data();
    std::size_t length = value.size();
    while (*v == 0x00 && length > 1) {
        ++v;
        --length;
    }
    return static_cast<unsigned int>(8 * length - (*v < 0x10 ? 4 : 0));
}

unsigned int integer_size(const PYXASNInteger& i) {
    PYXBuffer der = PYXASNUtility::getDEREncoding(i);
    return integer_size(PYXDERReader(der.getValue(), der.getLength(), kIntegerLengths), __LINE__);
}

// Steps over one whole INTEGER; false, with c unchanged, when there is none.
bool skip_integer(PYXDERReader& c) {
    PYXDERReader value;
    return c.next(0x02, value);
}

// The contents of the SEQUENCE that der holds, bounded by its length (by
// the end of the bytes for the indefinite form), read as INTEGERs.
PYXDERReader sequence_contents(const PYXASNBuffer& der, int line) {
    PYXDERReader all(der.current, der.remaining, kSequenceLengths), contents;
    if (!all.next(0x30, contents))
        invalid_encoding(line);
    return PYXDERReader(contents.data(), contents.size(), kIntegerLengths);
}

void write_parameters(const PYXASNAlgorithmID& id, PYXASNBuffer& der) {
    int r = id.parameters.write(der);
    if (r != 0)
        throw PYXASNException(kSource, __LINE__, r, "");
}

bool is_rsa(const PYXASNAlgorithmID& id) {
    return id.algorithm.is_equal(PYXASNOID::VALUE_RSA, 7);
}

bool is_dsa(const PYXASNAlgorithmID& id) {
    return id.algorithm.is_equal(PYXASNOID::VALUE_DSA, 6);
}

PYXKRYKey::Algorithm key_algorithm(const PYXASNAlgorithmID& id, int line) {
    if (is_rsa(id))
        return PYXKRYKey::ALGORITHM_RSA;
    if (is_dsa(id))
        return PYXKRYKey::ALGORITHM_DSA;
    throw PYXKRYException(kSource, line, PYX_ERR_INVALID_ARGUMENT,
                          "asnKey contains invalid key algorithm");
}

// The BIT STRING's bytes, unused trailing bits as stored.
PYXBuffer bit_string_bytes(const PYXASNBitString& s, int line) {
    unsigned char* p = nullptr;
    std::uint32_t bits = 0;
    int r = s.get_value(p, bits);
    if (r != 0)
        throw PYXASNException(kSource, line, r, "");
    return PYXBuffer(static_cast<unsigned>((std::uint64_t(bits) + 7) / 8), p);
}

}  // namespace
