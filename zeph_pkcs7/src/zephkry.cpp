// The crypto adapter: the core's one-call operations behind the family's
// statuses. No exception leaves it.
#include <memory>
#include <new>

#include "asnpkcs7.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxkryalgorithm.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkryutility.h"
#include "pyxstdexcept.h"
#include "pyxzephsign.h"
#include "pyxzephutil.h"
#include "zephsignint.h"

namespace {

const char kSource[] = "zeph_pkcs7/src/zephkry";

using zephsign::guard;

void put(PYXASNBuffer& out, const PYXBuffer& value) {
    out.clear();
    if (value.getLength() && out.append(value.getValue(), value.getLength()) != 0)
        throw PYXBadAlloc();
}

PYXASNBuffer* fresh(const PYXBuffer& value, PYXASNSecurityType t = PYXASN_ORDINARY) {
    auto* out = pyx_new<PYXASNBuffer>(t);
    try {
        put(*out, value);
    } catch (...) {
        delete out;
        throw;
    }
    return out;
}

PYXKRYKey secretKey(PYXKRYKey::Algorithm algorithm, const PYXASNCBuffer& bytes) {
    return PYXKRYKey(PYXKRYKey::TYPE_SECRET, algorithm, PYXKRYKey::FORMAT_CLEAR_BUFFER, bytes);
}

// The IV of the identifier's parameters; a missing one raises like a bad key.
PYXBuffer ivOf(const PYXASNAlgorithmID& algorithm, bool rc2) {
    PYXASNBuffer iv;
    if (!zephsign::parameterIV(algorithm, rc2, iv))
        throw PYXKRYException(kSource, __LINE__, ASN_INVALID_PARAMETER, "no IV in the parameters");
    return PYXBuffer(iv);
}

}  // namespace

PYXZEPHKryInterface::~PYXZEPHKryInterface() {}

PYXZEPHKry::PYXZEPHKry() {}

PYXZEPHKry::~PYXZEPHKry() {}

unsigned PYXZEPHKry::sign(const PYXASNAlgorithmID& digest, const PYXASNAlgorithmID& signature,
                          const PYXKRYKey& privateKey, const PYXASNCBuffer& data,
                          PYXASNBuffer*& out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHKry::sign()");
    out = nullptr;
    unsigned quality = zephsign::qualityOfSigning(&digest);
    int row = quality == 1 ? ZEPH_OID_MD5 : quality == 2 ? ZEPH_OID_MD2 : ZEPH_OID_SHA1;
    if (quality == 0)
        return PYXZEPH_SIGN_BAD_DIGEST;
    PYXASNBuffer* value = nullptr;
    unsigned rc = quality == 1   ? digestData_MD5(data, value)
                  : quality == 2 ? digestData_MD2(data, value)
                                 : digestData_SHA1(data, value);
    if (rc != 0)
        return rc;
    std::unique_ptr<PYXASNBuffer> hash(value);
    if (!zephsign::isOID(signature.algorithm, ZEPH_OID_RSA_ENCRYPTION))
        return PYXZEPH_SIGN_BAD_SIGNATURE_ALG;
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        PYXASNDigestInfo info;
        zephsign::setOID(info.digestAlgorithm.algorithm, row);
        zephsign::setNullParameters(info.digestAlgorithm);
        info.digest.set_value(hash->current, hash->remaining);
        PYXBuffer der = PYXASNUtility::getDEREncoding(info);
        out = fresh(PYXKRYUtility::encryptData_RSAPKCS(privateKey, der.get(), nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::generateKey_RC2(unsigned keyBits, PYXASNBuffer& iv, PYXASNBuffer& key) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        PYXBuffer v;
        PYXKRYKey k = PYXKRYUtility::generateKey_RC2(keyBits, &v, nullptr);
        put(key, k.getKeyBlob());
        put(iv, v);
        return 0u;
    });
}

unsigned PYXZEPHKry::generateKey_RC4(unsigned keyBits, PYXASNBuffer& key) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        put(key, PYXKRYUtility::generateKey_RC4(keyBits, nullptr).getKeyBlob());
        return 0u;
    });
}

unsigned PYXZEPHKry::generateKey_DES(PYXASNBuffer& key, PYXASNBuffer& iv) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        PYXBuffer v;
        PYXKRYKey k = PYXKRYUtility::generateKey_DES(&v, nullptr);
        put(key, k.getKeyBlob());
        put(iv, v);
        return 0u;
    });
}

unsigned PYXZEPHKry::generateKey_DES3KEY(PYXASNBuffer& key, PYXASNBuffer& iv) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        PYXBuffer v;
        PYXKRYKey k = PYXKRYUtility::generateKey_DES3KEY(&v, nullptr);
        put(key, k.getKeyBlob());
        put(iv, v);
        return 0u;
    });
}

unsigned PYXZEPHKry::encryptData_RSAPKCS(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                         PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        put(out, PYXKRYUtility::encryptData_RSAPKCS(key, data, nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::encryptData_RSAPKCS(const PYXASNSubjectPublicKeyInfo& key,
                                         const PYXASNCBuffer& data, PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        PYXKRYKey publicKey = PYXKRYUtility::convertPublicKey(key);
        put(out, PYXKRYUtility::encryptData_RSAPKCS(publicKey, data, nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::makeEncryption_RSAPKCS(const PYXASNSubjectPublicKeyInfo& key,
                                            PYXKRYEncryptionAlgorithm*& out) {
    out = nullptr;
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        PYXKRYKey publicKey = PYXKRYUtility::convertPublicKey(key);
        out = PYXKRYUtility::getDefaultAlgorithmFactory().make_RSAPKCS_EncryptionAlgorithm(
            publicKey);
        if (!out)
            throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
        return 0u;
    });
}

unsigned PYXZEPHKry::encryptData(PYXKRYEncryptionAlgorithm& cipher, const PYXASNCBuffer& data,
                                 PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        put(out, cipher.encryptData(data));
        return 0u;
    });
}

unsigned PYXZEPHKry::encryptData_RC2CBCIV8(const PYXASNCBuffer& data,
                                           const PYXASNAlgorithmID& algorithm,
                                           const PYXASNCBuffer& key, PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        put(out, PYXKRYUtility::encryptData_RC2CBCIV8(
                     secretKey(PYXKRYKey::ALGORITHM_RC2, key), ivOf(algorithm, true).get(), true,
                     data, nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::encryptData_RC4(const PYXASNCBuffer& data, const PYXASNAlgorithmID&,
                                     const PYXASNCBuffer& key, PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        put(out, PYXKRYUtility::encryptData_RC4(secretKey(PYXKRYKey::ALGORITHM_RC4, key), data,
                                                nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::encryptData_DESCBCIV8(const PYXASNCBuffer& data,
                                           const PYXASNAlgorithmID& algorithm,
                                           const PYXASNCBuffer& key, PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        put(out, PYXKRYUtility::encryptData_DESCBCIV8(
                     secretKey(PYXKRYKey::ALGORITHM_DES, key), ivOf(algorithm, false).get(), true,
                     data, nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::encryptData_DES3KEYEDECBCIV8(const PYXASNCBuffer& data,
                                                  const PYXASNAlgorithmID& algorithm,
                                                  const PYXASNCBuffer& key, PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_ENCRYPT, [&] {
        put(out, PYXKRYUtility::encryptData_DES3KEYEDECBCIV8(
                     secretKey(PYXKRYKey::ALGORITHM_DES3KEY, key), ivOf(algorithm, false).get(),
                     true, data, nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::digestData_MD5(const PYXASNCBuffer& data, PYXASNBuffer*& out) {
    out = nullptr;
    return guard(PYXZEPH_KRY_DIGEST, [&] {
        out = fresh(PYXKRYUtility::digestData_MD5(data, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::digestData_MD2(const PYXASNCBuffer& data, PYXASNBuffer*& out) {
    out = nullptr;
    return guard(PYXZEPH_KRY_DIGEST, [&] {
        out = fresh(PYXKRYUtility::digestData_MD2(data, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::digestData_SHA1(const PYXASNCBuffer& data, PYXASNBuffer*& out) {
    out = nullptr;
    return guard(PYXZEPH_KRY_DIGEST, [&] {
        out = fresh(PYXKRYUtility::digestData_SHA1(data, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::decryptData_RSAPKCS(const PYXASNCBuffer& data, const PYXKRYKey& key,
                                         PYXASNBuffer*& out) {
    out = nullptr;
    return guard(PYXZEPH_KRY_DECRYPT, [&] {
        PYXBuffer block = PYXKRYUtility::decryptData_RSAPKCS(key, data, nullptr, nullptr);
        block.setSensitiveData();
        out = fresh(block, PYXASN_SENSITIVE);
        return 0u;
    });
}

unsigned PYXZEPHKry::decryptData_RSAPKCS(const PYXASNCBuffer& data,
                                         const PYXASNx509Certificate& certificate,
                                         PYXASNBuffer*& out) {
    out = nullptr;
    return guard(PYXZEPH_KRY_DECRYPT, [&] {
        PYXKRYKey publicKey =
            PYXKRYUtility::convertPublicKey(certificate.tbsCertificate.subjectPublicKeyInfo);
        out = fresh(PYXKRYUtility::decryptData_RSAPKCS(publicKey, data, nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::decryptData_RC2CBCIV8(const PYXASNCBuffer& key,
                                           const PYXASNAlgorithmID& algorithm,
                                           const PYXASNCBuffer& data, PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_DECRYPT, [&] {
        put(out, PYXKRYUtility::decryptData_RC2CBCIV8(
                     secretKey(PYXKRYKey::ALGORITHM_RC2, key), ivOf(algorithm, true).get(), true,
                     data, nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::decryptData_RC4(const PYXASNCBuffer& key, const PYXASNAlgorithmID&,
                                     const PYXASNCBuffer& data, PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_DECRYPT, [&] {
        put(out, PYXKRYUtility::decryptData_RC4(secretKey(PYXKRYKey::ALGORITHM_RC4, key), data,
                                                nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::decryptData_DESCBCIV8(const PYXASNCBuffer& key,
                                           const PYXASNAlgorithmID& algorithm,
                                           const PYXASNCBuffer& data, PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_DECRYPT, [&] {
        put(out, PYXKRYUtility::decryptData_DESCBCIV8(
                     secretKey(PYXKRYKey::ALGORITHM_DES, key), ivOf(algorithm, false).get(), true,
                     data, nullptr, nullptr));
        return 0u;
    });
}

unsigned PYXZEPHKry::decryptData_DES3KEYEDECBCIV8(const PYXASNCBuffer& key,
                                                  const PYXASNAlgorithmID& algorithm,
                                                  const PYXASNCBuffer& data, PYXASNBuffer& out) {
    return guard(PYXZEPH_KRY_DECRYPT, [&] {
        put(out, PYXKRYUtility::decryptData_DES3KEYEDECBCIV8(
                     secretKey(PYXKRYKey::ALGORITHM_DES3KEY, key), ivOf(algorithm, false).get(),
                     true, data, nullptr, nullptr));
        return 0u;
    });
}
