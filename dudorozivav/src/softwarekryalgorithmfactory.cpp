#include "softwarekryalgorithmfactory.h"

#include <memory>
#include <new>

#include "bsafeutility.h"
#include "pyxtrace.h"
#include "softwarekrydigestalgorithm.h"
#include "softwarekryencodealgorithm.h"
#include "softwarekryencryptionalgorithm.h"
#include "softwarekrypublickeygenalgorithm.h"
#include "softwarekryrandomdatagenalgorithm.h"
#include "softwarekrysecretkeygenalgorithm.h"
#include "softwarekrysignaturealgorithm.h"

namespace {

const char kSource[] = "dudorozivav/src/softwarekryalgorithmfactory";

// DSA signatures with r and s of at most 160 bits take at most 48 DER bytes.
constexpr unsigned int kDSASignatureLength = 48;

// The trace message of a refused argument; the operation then answers null.
std::nullptr_t refuse(unsigned line, const char* message) {
    PYXTrace::globalTrace().write(kSource, line, PYXTRACE_KRY, PYXTRACE_KRYALGORITHM, message);
    return nullptr;
}

bool bad_key_bits(unsigned int keyBits) {
    return keyBits == 0 || keyBits % 8 != 0;
}

PYXKRYSecretKeyGenAlgorithm* makePBESecretKeyGenAlgorithm(
    PYXKRYKey::Algorithm algorithm, unsigned int keyBits, const PYXASNCBuffer& password,
    const PYXASNCBuffer& salt, unsigned int iterations, unsigned int digest,
    const PYXKRYAlgorithmFactory& factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "makePBESecretKeyGenAlgorithm");
    if (password.remaining == 0) {
        return refuse(__LINE__, "Invalid password");
    }
    if (salt.remaining != 8) {
        return refuse(__LINE__, "Invalid salt");
    }
    return new (std::nothrow) SoftwareKRYSecretKeyGenAlgorithm(algorithm, keyBits, password, salt,
                                                               iterations, digest, factory);
}

PYXKRYSecretKeyGenAlgorithm* makePFXSecretKeyGenAlgorithm(
    PYXKRYKey::Algorithm algorithm, unsigned int keyBits, const PYXASNCBuffer& virtualPassword,
    const PYXASNCBuffer& salt, unsigned int iterations, const PYXKRYAlgorithmFactory& factory) {
    if (virtualPassword.remaining == 0) {
        return refuse(__LINE__, "Invalid virtual password");
    }
    if (salt.remaining != 8) {
        return refuse(__LINE__, "Invalid salt");
    }
    return new (std::nothrow)
        SoftwareKRYSecretKeyGenAlgorithm(SoftwareKRYSecretKeyGenAlgorithm::PFX(), algorithm,
                                         keyBits, virtualPassword, salt, iterations, 0, factory);
}

KIT_KEY_INFO_TYPE getAsymmetricKeyInfoType(const PYXKRYKey& key, PYXKRYKey::Type type,
                                           PYXKRYKey::Algorithm algorithm) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getAsymmetricKeyInfoType");
    if (key.getKeyBlob().getLength() == 0) {
        return refuse(__LINE__, "Invalid key blob");
    }
    if (key.getType() != type) {
        return refuse(__LINE__, "Invalid key type");
    }
    if (key.getAlgorithm() != algorithm) {
        return refuse(__LINE__, "Invalid key algorithm");
    }
    const bool rsa = algorithm == PYXKRYKey::ALGORITHM_RSA;
    if (type == PYXKRYKey::TYPE_PUBLIC) {
        if (key.getFormat() != PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER) {
            return refuse(__LINE__, "Invalid key format");
        }
        return rsa ? &KIT_KI_RSA_PUBLIC_DER : &KIT_KI_DSA_PUBLIC_DER;
    }
    if (type == PYXKRYKey::TYPE_PRIVATE) {
        if (key.getFormat() != PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER) {
            return refuse(__LINE__, "Invalid key format");
        }
        return rsa ? &KIT_KI_RSA_PRIVATE_DER : &KIT_KI_DSA_PRIVATE_DER;
    }
    return refuse(__LINE__, "Invalid key type");
}

unsigned int getKeySizeInBits(const BSAFEUtility::Key& key, KIT_KEY_INFO_TYPE type) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getKeySizeInBits");
    void* info = nullptr;
    if (type == &KIT_KI_RSA_PUBLIC_DER) {
        BSAFEUtility::getKeyInfo(&info, key.getObject(), &KIT_KI_RSA_PUBLIC_COMPONENTS);
        return 8 * static_cast<const KitRSAPublicComponents*>(info)->modulus.len;
    }
    if (type == &KIT_KI_RSA_PRIVATE_DER) {
        BSAFEUtility::getKeyInfo(&info, key.getObject(), &KIT_KI_RSA_PRIVATE_COMPONENTS);
        return 8 * static_cast<const KitRSAPrivateComponents*>(info)->modulus.len;
    }
    if (type == &KIT_KI_DSA_PUBLIC_DER || type == &KIT_KI_DSA_PRIVATE_DER) {
        KIT_KEY_INFO_TYPE components = type == &KIT_KI_DSA_PUBLIC_DER
                                           ? &KIT_KI_DSA_PUBLIC_COMPONENTS
                                           : &KIT_KI_DSA_PRIVATE_COMPONENTS;
        BSAFEUtility::getKeyInfo(&info, key.getObject(), components);
        return 8 * static_cast<const KitDSAComponents*>(info)->prime.len;
    }
    return 0;
}

// A key holder over the DER blob of the key.
BSAFEUtility::Key der_key(const PYXKRYKey& key, KIT_KEY_INFO_TYPE type) {
    const PYXBuffer& blob = key.getKeyBlob();
    KitItem item = {const_cast<unsigned char*>(blob.getValue()), blob.getLength()};
    return BSAFEUtility::Key(type, &item);
}

PYXKRYSignatureAlgorithm* makeSignatureAlgorithm(const PYXKRYKey& key, int row) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "makeSignatureAlgorithm");
    const bool dsa = row == BSAFE_ROW_SHA1_WITH_DSA;
    KIT_KEY_INFO_TYPE type = getAsymmetricKeyInfoType(
        key, PYXKRYKey::TYPE_PRIVATE, dsa ? PYXKRYKey::ALGORITHM_DSA : PYXKRYKey::ALGORITHM_RSA);
    if (!type) {
        return nullptr;
    }
    BSAFEUtility::Key holder = der_key(key, type);
    unsigned int length = dsa ? kDSASignatureLength : getKeySizeInBits(holder, type) / 8;
    if (length == 0) {
        return nullptr;
    }
    BSAFEUtility::Algorithm algorithm(row, nullptr);
    return new (std::nothrow) SoftwareKRYSignatureAlgorithm(algorithm, holder, length);
}

PYXKRYVerificationAlgorithm* makeVerificationAlgorithm(const PYXKRYKey& key, int row) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "makeVerificationAlgorithm");
    const bool dsa = row == BSAFE_ROW_SHA1_WITH_DSA;
    KIT_KEY_INFO_TYPE type = getAsymmetricKeyInfoType(
        key, PYXKRYKey::TYPE_PUBLIC, dsa ? PYXKRYKey::ALGORITHM_DSA : PYXKRYKey::ALGORITHM_RSA);
    if (!type) {
        return nullptr;
    }
    BSAFEUtility::Key holder = der_key(key, type);
    BSAFEUtility::Algorithm algorithm(row, nullptr);
    return new (std::nothrow) SoftwareKRYVerificationAlgorithm(algorithm, holder);
}

template <class Result>
Result* makeRSAPKCSEncryptionDecryptionAlgorithm(const PYXKRYKey& key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "makeRSAPKCSEncryptionDecryptionAlgorithm");
    KIT_KEY_INFO_TYPE type = getAsymmetricKeyInfoType(key, key.getType(), PYXKRYKey::ALGORITHM_RSA);
    if (!type) {
        return nullptr;
    }
    BSAFEUtility::Key holder = der_key(key, type);
    unsigned int bits = getKeySizeInBits(holder, type);
    if (bits == 0) {
        return nullptr;
    }
    // The key's own kind chooses the block type.
    BSAFEUtility::Algorithm cipher(key.getType() == PYXKRYKey::TYPE_PUBLIC
                                       ? BSAFE_ROW_RSA_PUBLIC_PKCS
                                       : BSAFE_ROW_RSA_PRIVATE_PKCS,
                                   nullptr);
    return new (std::nothrow) Result(cipher, holder, bits);
}

// The fifth argument is passed as 0 by every caller and read by none.
template <class Result>
Result* makeSecretKeyEncryptionDecryptionAlgorithm(const PYXKRYKey& key, const PYXASNCBuffer& iv,
                                                   bool pad, PYXKRYKey::Algorithm algorithm,
                                                   unsigned int) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "makeSecretKeyEncryptionDecryptionAlgorithm");
    if (iv.remaining != 8) {
        return refuse(__LINE__, "Invalid init vector");
    }
    if (key.getAlgorithm() != algorithm) {
        return refuse(__LINE__, "Invalid key algorithm");
    }
    if (key.getType() != PYXKRYKey::TYPE_SECRET) {
        return refuse(__LINE__, "Invalid key type");
    }
    if (key.getFormat() != PYXKRYKey::FORMAT_CLEAR_BUFFER) {
        return refuse(__LINE__, "Invalid key format");
    }
    const PYXBuffer& blob = key.getKeyBlob();
    const unsigned int length = blob.getLength();
    switch (algorithm) {
        case PYXKRYKey::ALGORITHM_DES: {
            if (length != 8) {
                return refuse(__LINE__, "Invalid key blob");
            }
            BSAFEUtility::Key holder(&KIT_KI_DES8, blob.getValue());
            BSAFEUtility::Algorithm cipher(pad ? BSAFE_ROW_DES_CBC_PAD : BSAFE_ROW_DES_CBC,
                                           iv.current);
            return new (std::nothrow) Result(cipher, holder, 64);
        }
        case PYXKRYKey::ALGORITHM_DES2KEY:
        case PYXKRYKey::ALGORITHM_DES3KEY: {
            const bool twoKey = algorithm == PYXKRYKey::ALGORITHM_DES2KEY;
            if (length != (twoKey ? 16u : 24u)) {
                return refuse(__LINE__, "Invalid key blob");
            }
            // Two keys run as three: K1 K2 K1. The copy keeps the blob's
            // sensitive mark.
            PYXBuffer keys = blob;
            if (twoKey) {
                keys.append(8, blob.getValue());
            }
            KitItem item = {const_cast<unsigned char*>(keys.getValue()), keys.getLength()};
            BSAFEUtility::Key holder(&KIT_KI_BYTES, &item);
            BSAFEUtility::Algorithm cipher(
                pad ? BSAFE_ROW_DES_EDE3_CBC_PAD : BSAFE_ROW_DES_EDE3_CBC, iv.current);
            return new (std::nothrow) Result(cipher, holder, twoKey ? 128 : 192);
        }
        default: {
            if (length == 0) {
                return refuse(__LINE__, "Invalid key blob");
            }
            KitItem item = {const_cast<unsigned char*>(blob.getValue()), length};
            BSAFEUtility::Key holder(&KIT_KI_BYTES, &item);
            KitRC2Params params = {length * 8, iv.current};
            BSAFEUtility::Algorithm cipher(pad ? BSAFE_ROW_RC2_CBC_PAD : BSAFE_ROW_RC2_CBC,
                                           &params);
            return new (std::nothrow) Result(cipher, holder, length * 8);
        }
    }
}

template <class Result>
Result* makeRC4EncryptionDecryptionAlgorithm(const PYXKRYKey& key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "makeRC4EncryptionDecryptionAlgorithm");
    if (key.getAlgorithm() != PYXKRYKey::ALGORITHM_RC4) {
        return refuse(__LINE__, "Invalid key algorithm");
    }
    if (key.getType() != PYXKRYKey::TYPE_SECRET) {
        return refuse(__LINE__, "Invalid key type");
    }
    if (key.getFormat() != PYXKRYKey::FORMAT_CLEAR_BUFFER) {
        return refuse(__LINE__, "Invalid key format");
    }
    const PYXBuffer& blob = key.getKeyBlob();
    KitItem item = {const_cast<unsigned char*>(blob.getValue()), blob.getLength()};
    BSAFEUtility::Key holder(&KIT_KI_BYTES, &item);
    BSAFEUtility::Algorithm cipher(BSAFE_ROW_RC4, nullptr);
    return new (std::nothrow) Result(cipher, holder, blob.getLength() * 8);
}

PYXKRYDigestAlgorithm* make_digest(int row) {
    BSAFEUtility::Algorithm algorithm(row, nullptr);
    return new (std::nothrow) SoftwareKRYDigestAlgorithm(algorithm);
}

// Takes the digest over; a refused key or a missing digest answers null.
PYXKRYDigestAlgorithm* make_keyed(PYXKRYDigestAlgorithm* digest, const PYXASNCBuffer& key) {
    std::unique_ptr<PYXKRYDigestAlgorithm> owned(digest);
    if (!owned) {
        return nullptr;
    }
    PYXKRYDigestAlgorithm* keyed =
        new (std::nothrow) SoftwareKRYKeyedDigestAlgorithm(owned.get(), key);
    if (keyed) {
        owned.release();
    }
    return keyed;
}

}  // namespace

#define MAKE_SENTRY(name) PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, name)

SoftwareKRYAlgorithmFactory::SoftwareKRYAlgorithmFactory(const PYXKRYAttachInfo::SOFTWARE&) {
    MAKE_SENTRY("SoftwareKRYAlgorithmFactory::ctor");
}

SoftwareKRYAlgorithmFactory::SoftwareKRYAlgorithmFactory(const SoftwareKRYAlgorithmFactory& other)
    : PYXKRYAlgorithmFactory(other), m_attachInfo(other.m_attachInfo) {
    MAKE_SENTRY("SoftwareKRYAlgorithmFactory::ctor");
}

SoftwareKRYAlgorithmFactory::~SoftwareKRYAlgorithmFactory() {
    MAKE_SENTRY("SoftwareKRYAlgorithmFactory::dtor");
}

PYXKRYAlgorithmFactory* SoftwareKRYAlgorithmFactory::duplicate() const {
    MAKE_SENTRY("duplicate");
    return new (std::nothrow) SoftwareKRYAlgorithmFactory(*this);
}

bool SoftwareKRYAlgorithmFactory::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithmFactory::isKindOf(name);
}

PYXString SoftwareKRYAlgorithmFactory::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYAlgorithmFactory::getClassName() {
    return "SoftwareKRYAlgorithmFactory";
}

PYXKRYRandomDataGenAlgorithm* SoftwareKRYAlgorithmFactory::make_Default_RandomDataGenAlgorithm(
    const PYXASNCBuffer* seed) const {
    MAKE_SENTRY("make_Default_RandomDataGenAlgorithm");
    return new (std::nothrow) SoftwareKRYRandomDataGenAlgorithm(seed);
}

PYXKRYPublicKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_RSA_PublicKeyGenAlgorithm(
    unsigned int modulusBits) const {
    MAKE_SENTRY("make_RSA_PublicKeyGenAlgorithm");
    if (modulusBits == 0) {
        return refuse(__LINE__, "modulusBits is invalid");
    }
    return new (std::nothrow)
        SoftwareKRYPublicKeyGenAlgorithm(PYXKRYKey::ALGORITHM_RSA, modulusBits);
}

PYXKRYPublicKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm(
    unsigned int primeBits) const {
    MAKE_SENTRY("make_DSA_PublicKeyGenAlgorithm");
    if (primeBits == 0) {
        return refuse(__LINE__, "primeBits is invalid");
    }
    return new (std::nothrow) SoftwareKRYPublicKeyGenAlgorithm(PYXKRYKey::ALGORITHM_DSA, primeBits);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_DES_SecretKeyGenAlgorithm() const {
    MAKE_SENTRY("make_DES_SecretKeyGenAlgorithm");
    return new (std::nothrow) SoftwareKRYSecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_DES, 64);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_DES2KEY_SecretKeyGenAlgorithm()
    const {
    MAKE_SENTRY("make_DES2KEY_SecretKeyGenAlgorithm");
    return new (std::nothrow) SoftwareKRYSecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_DES2KEY, 128);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_DES3KEY_SecretKeyGenAlgorithm()
    const {
    MAKE_SENTRY("make_DES3KEY_SecretKeyGenAlgorithm");
    return new (std::nothrow) SoftwareKRYSecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_DES3KEY, 192);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_RC2_SecretKeyGenAlgorithm(
    unsigned int keyBits) const {
    MAKE_SENTRY("make_RC2_SecretKeyGenAlgorithm");
    if (bad_key_bits(keyBits)) {
        return refuse(__LINE__, "Invalid key bit size");
    }
    return new (std::nothrow) SoftwareKRYSecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_RC2, keyBits);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_RC4_SecretKeyGenAlgorithm(
    unsigned int keyBits) const {
    MAKE_SENTRY("make_RC4_SecretKeyGenAlgorithm");
    if (bad_key_bits(keyBits)) {
        return refuse(__LINE__, "Invalid key bit size");
    }
    return new (std::nothrow) SoftwareKRYSecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_RC4, keyBits);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_PBEDESWithMD2_SecretKeyGenAlgorithm(
    const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const {
    MAKE_SENTRY("make_PBEDESWithMD2_SecretKeyGenAlgorithm");
    return makePBESecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_DES, 64, password, salt, iterations, 0,
                                        *this);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_PBEDESWithMD5_SecretKeyGenAlgorithm(
    const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const {
    MAKE_SENTRY("make_PBEDESWithMD5_SecretKeyGenAlgorithm");
    return makePBESecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_DES, 64, password, salt, iterations, 1,
                                        *this);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_PBEDESWithSHA1_SecretKeyGenAlgorithm(
    const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const {
    MAKE_SENTRY("make_PBEDESWithSHA1_SecretKeyGenAlgorithm");
    return makePBESecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_DES, 64, password, salt, iterations, 2,
                                        *this);
}

PYXKRYSecretKeyGenAlgorithm*
SoftwareKRYAlgorithmFactory::make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(
    const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const {
    MAKE_SENTRY("make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm");
    return makePFXSecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_DES3KEY, 192, password, salt,
                                        iterations, *this);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(
    unsigned int keyBits, const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
    unsigned int iterations) const {
    MAKE_SENTRY("make_PFXRC2WithSHA1_SecretKeyGenAlgorithm");
    if (bad_key_bits(keyBits)) {
        return refuse(__LINE__, "Invalid key bit size");
    }
    return makePFXSecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_RC2, keyBits, password, salt,
                                        iterations, *this);
}

PYXKRYSecretKeyGenAlgorithm* SoftwareKRYAlgorithmFactory::make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(
    unsigned int keyBits, const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
    unsigned int iterations) const {
    MAKE_SENTRY("make_PFXRC4WithSHA1_SecretKeyGenAlgorithm");
    if (bad_key_bits(keyBits)) {
        return refuse(__LINE__, "Invalid key bit size");
    }
    return makePFXSecretKeyGenAlgorithm(PYXKRYKey::ALGORITHM_RC4, keyBits, password, salt,
                                        iterations, *this);
}

PYXKRYDigestAlgorithm* SoftwareKRYAlgorithmFactory::make_MD2_DigestAlgorithm() const {
    MAKE_SENTRY("make_MD2_DigestAlgorithm");
    return make_digest(BSAFE_ROW_MD2);
}

PYXKRYDigestAlgorithm* SoftwareKRYAlgorithmFactory::make_MD5_DigestAlgorithm() const {
    MAKE_SENTRY("make_MD5_DigestAlgorithm");
    return make_digest(BSAFE_ROW_MD5);
}

PYXKRYDigestAlgorithm* SoftwareKRYAlgorithmFactory::make_SHA1_DigestAlgorithm() const {
    MAKE_SENTRY("make_SHA1_DigestAlgorithm");
    return make_digest(BSAFE_ROW_SHA1);
}

PYXKRYDigestAlgorithm* SoftwareKRYAlgorithmFactory::make_MD2_KeyedDigestAlgorithm(
    const PYXASNCBuffer& key) const {
    MAKE_SENTRY("make_MD2_KeyedDigestAlgorithm");
    if (key.remaining == 0) {
        return refuse(__LINE__, "Invalid key blob");
    }
    return make_keyed(make_MD2_DigestAlgorithm(), key);
}

PYXKRYDigestAlgorithm* SoftwareKRYAlgorithmFactory::make_MD5_KeyedDigestAlgorithm(
    const PYXASNCBuffer& key) const {
    MAKE_SENTRY("make_MD5_KeyedDigestAlgorithm");
    if (key.remaining == 0) {
        return refuse(__LINE__, "Invalid key blob");
    }
    return make_keyed(make_MD5_DigestAlgorithm(), key);
}

PYXKRYDigestAlgorithm* SoftwareKRYAlgorithmFactory::make_SHA1_KeyedDigestAlgorithm(
    const PYXASNCBuffer& key) const {
    MAKE_SENTRY("make_SHA1_KeyedDigestAlgorithm");
    if (key.remaining == 0) {
        return refuse(__LINE__, "Invalid key blob");
    }
    return make_keyed(make_SHA1_DigestAlgorithm(), key);
}

PYXKRYSignatureAlgorithm* SoftwareKRYAlgorithmFactory::make_MD2WithRSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    MAKE_SENTRY("make_MD2WithRSA_SignatureAlgorithm");
    return makeSignatureAlgorithm(privateKey, BSAFE_ROW_MD2_WITH_RSA);
}

PYXKRYSignatureAlgorithm* SoftwareKRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    MAKE_SENTRY("make_MD5WithRSA_SignatureAlgorithm");
    return makeSignatureAlgorithm(privateKey, BSAFE_ROW_MD5_WITH_RSA);
}

PYXKRYSignatureAlgorithm* SoftwareKRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    MAKE_SENTRY("make_SHA1WithRSA_SignatureAlgorithm");
    return makeSignatureAlgorithm(privateKey, BSAFE_ROW_SHA1_WITH_RSA);
}

PYXKRYSignatureAlgorithm* SoftwareKRYAlgorithmFactory::make_SHA1WithDSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    MAKE_SENTRY("make_SHA1WithDSA_SignatureAlgorithm");
    return makeSignatureAlgorithm(privateKey, BSAFE_ROW_SHA1_WITH_DSA);
}

PYXKRYVerificationAlgorithm* SoftwareKRYAlgorithmFactory::make_MD2WithRSA_VerificationAlgorithm(
    const PYXKRYKey& publicKey) const {
    MAKE_SENTRY("make_MD2WithRSA_VerificationAlgorithm");
    return makeVerificationAlgorithm(publicKey, BSAFE_ROW_MD2_WITH_RSA);
}

PYXKRYVerificationAlgorithm* SoftwareKRYAlgorithmFactory::make_MD5WithRSA_VerificationAlgorithm(
    const PYXKRYKey& publicKey) const {
    MAKE_SENTRY("make_MD5WithRSA_VerificationAlgorithm");
    return makeVerificationAlgorithm(publicKey, BSAFE_ROW_MD5_WITH_RSA);
}

PYXKRYVerificationAlgorithm* SoftwareKRYAlgorithmFactory::make_SHA1WithRSA_VerificationAlgorithm(
    const PYXKRYKey& publicKey) const {
    MAKE_SENTRY("make_SHA1WithRSA_VerificationAlgorithm");
    return makeVerificationAlgorithm(publicKey, BSAFE_ROW_SHA1_WITH_RSA);
}

PYXKRYVerificationAlgorithm* SoftwareKRYAlgorithmFactory::make_SHA1WithDSA_VerificationAlgorithm(
    const PYXKRYKey& publicKey) const {
    MAKE_SENTRY("make_SHA1WithDSA_VerificationAlgorithm");
    return makeVerificationAlgorithm(publicKey, BSAFE_ROW_SHA1_WITH_DSA);
}

PYXKRYEncryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm(
    const PYXKRYKey& key) const {
    MAKE_SENTRY("make_RSAPKCS_EncryptionAlgorithm");
    return makeRSAPKCSEncryptionDecryptionAlgorithm<SoftwareKRYEncryptionAlgorithm>(key);
}

PYXKRYEncryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_DESCBCIV8_EncryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const {
    MAKE_SENTRY("make_DESCBCIV8_EncryptionAlgorithm");
    return makeSecretKeyEncryptionDecryptionAlgorithm<SoftwareKRYEncryptionAlgorithm>(
        key, iv, pad, PYXKRYKey::ALGORITHM_DES, 0);
}

PYXKRYEncryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_EncryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const {
    MAKE_SENTRY("make_DES2KEYEDECBCIV8_EncryptionAlgorithm");
    return makeSecretKeyEncryptionDecryptionAlgorithm<SoftwareKRYEncryptionAlgorithm>(
        key, iv, pad, PYXKRYKey::ALGORITHM_DES2KEY, 0);
}

PYXKRYEncryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_EncryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const {
    MAKE_SENTRY("make_DES3KEYEDECBCIV8_EncryptionAlgorithm");
    return makeSecretKeyEncryptionDecryptionAlgorithm<SoftwareKRYEncryptionAlgorithm>(
        key, iv, pad, PYXKRYKey::ALGORITHM_DES3KEY, 0);
}

PYXKRYEncryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const {
    MAKE_SENTRY("make_RC2CBCIV8_EncryptionAlgorithm");
    return makeSecretKeyEncryptionDecryptionAlgorithm<SoftwareKRYEncryptionAlgorithm>(
        key, iv, pad, PYXKRYKey::ALGORITHM_RC2, 0);
}

PYXKRYEncryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_RC4_EncryptionAlgorithm(
    const PYXKRYKey& key) const {
    MAKE_SENTRY("make_RC4_EncryptionAlgorithm");
    return makeRC4EncryptionDecryptionAlgorithm<SoftwareKRYEncryptionAlgorithm>(key);
}

PYXKRYDecryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer*) const {
    MAKE_SENTRY("make_RSAPKCS_DecryptionAlgorithm");
    return makeRSAPKCSEncryptionDecryptionAlgorithm<SoftwareKRYDecryptionAlgorithm>(key);
}

PYXKRYDecryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_DESCBCIV8_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad, const PYXASNCBuffer*) const {
    MAKE_SENTRY("make_DESCBCIV8_DecryptionAlgorithm");
    return makeSecretKeyEncryptionDecryptionAlgorithm<SoftwareKRYDecryptionAlgorithm>(
        key, iv, pad, PYXKRYKey::ALGORITHM_DES, 0);
}

PYXKRYDecryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad, const PYXASNCBuffer*) const {
    MAKE_SENTRY("make_DES2KEYEDECBCIV8_DecryptionAlgorithm");
    return makeSecretKeyEncryptionDecryptionAlgorithm<SoftwareKRYDecryptionAlgorithm>(
        key, iv, pad, PYXKRYKey::ALGORITHM_DES2KEY, 0);
}

PYXKRYDecryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad, const PYXASNCBuffer*) const {
    MAKE_SENTRY("make_DES3KEYEDECBCIV8_DecryptionAlgorithm");
    return makeSecretKeyEncryptionDecryptionAlgorithm<SoftwareKRYDecryptionAlgorithm>(
        key, iv, pad, PYXKRYKey::ALGORITHM_DES3KEY, 0);
}

PYXKRYDecryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad, const PYXASNCBuffer*) const {
    MAKE_SENTRY("make_RC2CBCIV8_DecryptionAlgorithm");
    return makeSecretKeyEncryptionDecryptionAlgorithm<SoftwareKRYDecryptionAlgorithm>(
        key, iv, pad, PYXKRYKey::ALGORITHM_RC2, 0);
}

PYXKRYDecryptionAlgorithm* SoftwareKRYAlgorithmFactory::make_RC4_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer*) const {
    MAKE_SENTRY("make_RC4_DecryptionAlgorithm");
    return makeRC4EncryptionDecryptionAlgorithm<SoftwareKRYDecryptionAlgorithm>(key);
}

PYXKRYEncodeAlgorithm* SoftwareKRYAlgorithmFactory::make_BASE64_EncodeAlgorithm() const {
    MAKE_SENTRY("make_BASE64_EncodeAlgorithm");
    BSAFEUtility::Algorithm algorithm(BSAFE_ROW_BASE64, nullptr);
    return new (std::nothrow) SoftwareKRYEncodeAlgorithm(0, algorithm);
}

PYXKRYDecodeAlgorithm* SoftwareKRYAlgorithmFactory::make_BASE64_DecodeAlgorithm() const {
    MAKE_SENTRY("make_BASE64_DecodeAlgorithm");
    BSAFEUtility::Algorithm algorithm(BSAFE_ROW_BASE64, nullptr);
    return new (std::nothrow) SoftwareKRYDecodeAlgorithm(0, algorithm);
}
