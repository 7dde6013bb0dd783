// Certificates issued under a key of the database, and the browser's signed
// public key and challenge.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "asnkeyrecord.h"
#include "asnpkcs10.h"
#include "asnpkcs8.h"
#include "asnspkac.h"
#include "kmbuild.h"
#include "kmcerts.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmops.h"
#include "kmrecords.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

constexpr unsigned int kMaxSerialBytes = 64;
constexpr unsigned int kRandomSerialBytes = 8;

PYXBuffer minimalSerial(const unsigned char* bytes, std::uint32_t length) {
    kmMinimalInteger(bytes, length);
    return PYXBuffer(length, bytes);
}

// Random serials are positive and minimal: the first byte is 01 to 7F.
PYXBuffer randomSerial() {
    PYXBuffer random = KMCMS_GenerateRandomData(kRandomSerialBytes, nullptr);
    unsigned char bytes[kRandomSerialBytes] = {};
    memcpy(bytes, random.getValue(), std::min<unsigned>(random.getLength(), sizeof bytes));
    bytes[0] = static_cast<unsigned char>(1 + bytes[0] % 0x7F);
    return PYXBuffer(sizeof bytes, bytes);
}

// "0x" and pairs of hex digits, else the text's own characters.
PYXBuffer serialFromText(const char* text) {
    if (!text || !*text)
        return randomSerial();
    size_t n = strlen(text);
    unsigned char bytes[kMaxSerialBytes];
    if (n > 2 && n % 2 == 0 && text[0] == '0' && text[1] == 'x') {
        unsigned int count = 0;
        bool refused = false;
        for (size_t at = 2; at + 1 < n && count < kMaxSerialBytes; at += 2) {
            char pair[3] = {text[at], text[at + 1], '\0'};
            long value = strtol(pair, nullptr, 16);
            if (value == 0 && strcmp(pair, "00") != 0) {
                refused = true;
                break;
            }
            bytes[count++] = static_cast<unsigned char>(value);
        }
        if (!refused)
            return minimalSerial(bytes, count);
    }
    unsigned int count = static_cast<unsigned int>(std::min<size_t>(n, kMaxSerialBytes));
    memcpy(bytes, text, count);
    return minimalSerial(bytes, count);
}

bool outputsMissing(const char* certFileName, unsigned char** certData,
                    unsigned int* certDataLen) {
    return (!certFileName && !certData) || (certData && !certDataLen);
}

// The issuer record: the label's, else the default, else the last keyed one.
std::unique_ptr<PYXASNKeyRecord> issuerOf(PYXDBManager& manager, const char* label) {
    std::unique_ptr<PYXASNKeyRecord> issuer;
    if (label) {
        issuer.reset(KMCMS_KeyDbGetKeyRecByLabel(manager, label));
    } else {
        try {
            issuer.reset(KMCMS_KeyDbGetDefaultKeyRec(manager));
        } catch (const PYXException& e) {
            KMCMS_TraceException(e);
            issuer.reset(KMCMS_KeyDbGetFirstKeyRec(manager));
        }
    }
    if (!issuer || !KMCMS_KeyRecHasPrivateKey(*issuer))
        throw static_cast<int>(PYXKM_ERR_KEYREC_PRIVATE_KEY_NULL);
    return issuer;
}

struct Issuer {
    PYXASNPrivateKeyInfo key{PYXASN_SENSITIVE};
    PYXBuffer validityDER;
    PYXASNx500Name name;
};

// Steps 5 to 7: found, validated, its key decrypted.
void prepareIssuer(const kmglobal::DbEntry& entry, const char* label, Issuer& out) {
    std::unique_ptr<PYXASNKeyRecord> issuer = issuerOf(*entry.manager, label);
    const PYXASNx509Certificate& certificate = issuer->getCertificate();
    KMCMS_ValidateCert(entry.manager, certificate, nullptr);
    KMCMS_GetPrivateKeyInfo(*issuer->getEncryptedPrivateKeyInfo(), kmPassword(entry), out.key);
    out.validityDER = PYXASNUtility::getDEREncoding(certificate.tbsCertificate.validity);
    KMCMS_CopyAsnObject(certificate.tbsCertificate.subject, out.name);
}

// Steps 8 to 11.
int issue(int version, const PYXBuffer& serialBytes, const Issuer& issuer,
          const PYXASNx500Name& subject, unsigned int numValidDays,
          const PYXASNSubjectPublicKeyInfo& keyInfo, const char* certFileName,
          PYXKM_BOOL saveAsBase64EncodedData, unsigned char** certData,
          unsigned int* certDataLen) {
    PYXASNInteger serial;
    PYXASNUtility::setASNInteger(serial, serialBytes);
    PYXASNAlgorithmID algorithm;
    kmSetMD5WithRSA(algorithm);
    PYXASNx509Certificate certificate;
    KMCMS_MakeCertificate(version, serial, issuer.name, subject, numValidDays,
                          issuer.validityDER, PYXBuffer(), issuer.key, keyInfo, algorithm,
                          certificate);
    PYXBuffer der = PYXASNUtility::getDEREncoding(certificate);
    int rc = 0;
    if (certFileName)
        rc = saveAsBase64EncodedData ? KMCMS_WriteCertToBase64ArmorFile(certFileName, certificate)
                                     : KMCMS_WriteCertToDERFile(certFileName, der);
    // The data output is filled whatever the file's fate.
    int handed = kmHandOut(der, certData, certDataLen);
    return rc != 0 ? rc : handed;
}

int checkDaysAndVersion(unsigned int numValidDays, PYXKM_X509CERT_VERSION version) {
    if (numValidDays > kKMMaxValidDays)
        return PYXKM_ERR_EXPIRE_DAYS_TOO_LARGE;
    if (version < 0 || version > 2)
        return PYXKM_ERR_VALIDATION_KEY_WRONG_VERSION;
    return 0;
}

}  // namespace

int KMCMS_IssueCert(PYXKM_DB_HANDLE handle, const unsigned char* certReqData,
                    unsigned int certReqDataLen, const char* issuerKeyLabel,
                    PYXKM_X509CERT_VERSION version, const char* serialNumber,
                    unsigned int numValidDays, const char* certFileName,
                    PYXKM_BOOL saveAsBase64EncodedData, unsigned char** certData,
                    unsigned int* certDataLen) {
    KM_TRACE("KMCMS_IssueCert()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (!certReqData || certReqDataLen == 0 ||
            outputsMissing(certFileName, certData, certDataLen))
            return PYXKM_ERR_NULL_PARAMETER;
        if (int rc = checkDaysAndVersion(numValidDays, version))
            return rc;
        kmClearOutput(certData, certDataLen);
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXASNCertificationRequest request;
        kmDecode(certReqData, certReqDataLen, request);
        const PYXASNCertificationRequestInfo& info = request.certificationRequestInfo;
        Issuer issuer;
        prepareIssuer(entry, issuerKeyLabel, issuer);
        return issue(version, serialFromText(serialNumber), issuer, info.subject, numValidDays,
                     info.subjectPublicKeyInfo, certFileName, saveAsBase64EncodedData, certData,
                     certDataLen);
    });
}

int KMCMS_IssueCertWithSubjectInfo(PYXKM_DB_HANDLE handle, const PYXKM_DNItem* subject,
                                   const unsigned char* publicKeyInfoData,
                                   unsigned int publicKeyInfoDataLen, const char* issuerKeyLabel,
                                   PYXKM_X509CERT_VERSION version,
                                   const unsigned char* serialNumber,
                                   unsigned int serialNumberLen, unsigned int numValidDays,
                                   const char* certFileName, PYXKM_BOOL saveAsBase64EncodedData,
                                   unsigned char** certData, unsigned int* certDataLen) {
    KM_TRACE("KMCMS_IssueCertWithSubjectInfo()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (!subject || !publicKeyInfoData || publicKeyInfoDataLen == 0 ||
            outputsMissing(certFileName, certData, certDataLen))
            return PYXKM_ERR_NULL_PARAMETER;
        if (int rc = checkDaysAndVersion(numValidDays, version))
            return rc;
        // The serial is held in 64 bytes: a longer one is refused, not cut.
        bool givenSerial = serialNumber && serialNumberLen != 0;
        if (givenSerial && serialNumberLen > kMaxSerialBytes)
            return PYXKM_ERR_PARAMETER;
        kmClearOutput(certData, certDataLen);
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXASNSubjectPublicKeyInfo keyInfo;
        kmDecode(publicKeyInfoData, publicKeyInfoDataLen, keyInfo);
        Issuer issuer;
        prepareIssuer(entry, issuerKeyLabel, issuer);
        PYXASNx500Name name;
        KMCMS_MakeX500Name(*subject, name);
        PYXBuffer serial =
            givenSerial ? minimalSerial(serialNumber, serialNumberLen) : randomSerial();
        return issue(version, serial, issuer, name, numValidDays, keyInfo, certFileName,
                     saveAsBase64EncodedData, certData, certDataLen);
    });
}

int KMCMS_DecodeSignedPublicKeyAndChallenge(const unsigned char* data, unsigned int dataLen,
                                            unsigned char** publicKeyInfo,
                                            unsigned int* publicKeyInfoLen, char** challenge,
                                            unsigned char** signature,
                                            unsigned int* signatureLen) {
    if (!data || dataLen == 0)
        return PYXKM_ERR_NULL_PARAMETER;
    bool wantKey = publicKeyInfo && publicKeyInfoLen;
    bool wantSignature = signature && signatureLen;
    if (wantKey)
        kmClearOutput(publicKeyInfo, publicKeyInfoLen);
    if (wantSignature)
        kmClearOutput(signature, signatureLen);
    if (challenge)
        *challenge = nullptr;
    int rc = kmGuard([&] {
        PYXASNSignedPublicKeyAndChallenge spkac;
        kmDecode(data, dataLen, spkac);
        const PYXASNPublicKeyAndChallenge& body = spkac.publicKeyAndChallenge;
        if (wantKey && kmHandOut(PYXASNUtility::getDEREncoding(body.spki), publicKeyInfo,
                                 publicKeyInfoLen) != 0)
            throw PYXBadAlloc();
        if (wantSignature) {
            unsigned char* bytes = nullptr;
            std::uint32_t bits = 0;
            int got = spkac.signature.get_value(bytes, bits);
            if (got != 0)
                throw PYXASNException(__FILE_NAME__, __LINE__, got, "signature not readable");
            if (kmHandOut(PYXBuffer(bits / 8, bytes), signature, signatureLen) != 0)
                throw PYXBadAlloc();
        }
        if (challenge) {
            unsigned char* text = nullptr;
            std::uint32_t n = 0;
            int got = body.challenge.get_value(text, n);
            if (got != 0)
                throw PYXASNException(__FILE_NAME__, __LINE__, got, "challenge not readable");
            char* copy = static_cast<char*>(PYXKM_Malloc(n + 1));
            if (!copy)
                throw PYXBadAlloc();
            if (n)
                memcpy(copy, text, n);
            copy[n] = '\0';
            *challenge = copy;
        }
        return 0;
    });
    if (rc != 0) {
        if (wantKey) {
            PYXKM_Free(*publicKeyInfo);
            kmClearOutput(publicKeyInfo, publicKeyInfoLen);
        }
        if (wantSignature) {
            PYXKM_Free(*signature);
            kmClearOutput(signature, signatureLen);
        }
        if (challenge) {
            PYXKM_Free(*challenge);
            *challenge = nullptr;
        }
    }
    return rc;
}
