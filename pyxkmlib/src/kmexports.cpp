// The exported C API: each export is a frame around its engine (entry trace,
// export checks, password copies, the engine, exit trace). No exception
// leaves an export.
#include <limits.h>
#include <string.h>

#include <cstdint>
#include <vector>

#include "kmengines.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmnames.h"
#include "pyxkeyadmin.h"
#include "pyxsystem.h"
#include "pyxtrace.h"

#define KM_EXPORT_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

constexpr unsigned kPasswordCopySize = 129;
constexpr std::size_t kShortPassword = 8;

// A password as the engine sees it: at most 128 characters in a zero-filled
// block that is wiped on every way out.
class PasswordCopy {
public:
    PasswordCopy() { memset(m_text, 0, sizeof m_text); }
    ~PasswordCopy() { explicit_bzero(m_text, sizeof m_text); }
    PasswordCopy(const PasswordCopy&) = delete;
    PasswordCopy& operator=(const PasswordCopy&) = delete;

    const char* text() const { return m_text; }

    // The password of an existing key database or key ring: a short one as
    // it is, a longer one in the form that opens the file.
    int existing(const char* fileName, const char* password,
                 int (*detect)(const char*, const char*, char*, unsigned) =
                     KMCMS_DetectRealPassword) {
        if (strlen(password) <= kShortPassword) {
            strcpy(m_text, password);
            return 0;
        }
        return detect(fileName, password, m_text, sizeof m_text);
    }

    // A new password: its first 128 characters.
    void fresh(const char* password) {
        strncpy(m_text, password, sizeof m_text - 1);
        m_text[sizeof m_text - 1] = '\0';
    }

private:
    char m_text[kPasswordCopySize];
};

// Expiries are stored as signed 32-bit seconds.
bool expiryFits(long expireTime) {
    return expireTime >= INT32_MIN && expireTime <= INT32_MAX;
}

int companionName(const char* keyDbFileName, char* out, const char* extension) {
    return kmGuard([&] { return KMCMS_ChangeFileExtension(out, keyDbFileName, extension); });
}

}  // namespace

KMEngineTable& kmEngines() {
    static KMEngineTable table;
    return table;
}

extern "C" {

// ---- Set-up, trace and policy ----

int PYXKM_Init(void) {
    KM_EXPORT_TRACE("PYXKM_Init(void)");
    return kmGuard([] { return kmglobal::init(); });
}

unsigned int PYXKM_GetMaxCryptoKeySize(PYXKM_CryptoAlgorithm kind) {
    return KMCMS_GetMaxCryptoKeySize(kind);
}

PYXKM_BOOL PYXKM_IsKRBGenerationAllowed(PYXKM_CryptoAlgorithm kind) {
    return KMCMS_IsKRBGenerationAllowed(kind);
}

int PYXKM_StartTrace(const char*, const char* traceFileName, unsigned long, unsigned long) {
    // Every component and every event, whatever the caller asks.
    int rc = kmGuard([&] {
        PYXTrace* trace = PYXTrace::s_defaultTracePtr;
        if (!trace || !traceFileName)
            return 1;
        return trace->turnOn(0, ~0UL, ~0UL, traceFileName, PYXTrace::defaultFileSize,
                             PYXTrace::defaultFileCount)
                   ? 0
                   : 1;
    });
    return rc == 0 ? 0 : 1;
}

PYXKM_BOOL PYXKM_StopTrace(void) {
    int rc = kmGuard([] {
        PYXTrace* trace = PYXTrace::s_defaultTracePtr;
        return trace && trace->turnOff() ? 0 : 1;
    });
    return rc == 0 ? 1 : 0;
}

// ---- Key databases ----

int PYXKM_CreateNewKeyDb(const char* keyDbFileName, const char* keyDbPwd, const long expireTime,
                         PYXKM_DB_HANDLE* keyDbHandle) {
    KM_EXPORT_TRACE("PYXKM_CreateNewKeyDb(const char* keyDbFileName, const char* keyDbPwd, "
                    "const long expireTime, PYXKM_DB_HANDLE* keyDbHandle)");
    if (keyDbHandle)
        *keyDbHandle = nullptr;
    if (!keyDbHandle || !keyDbFileName || !keyDbPwd)
        return PYXKM_ERR_NULL_PARAMETER;
    if (!expiryFits(expireTime))
        return PYXKM_ERR_PARAMETER;
    PasswordCopy password;
    password.fresh(keyDbPwd);
    return kmGuard([&] {
        return kmEngines().createNewKeyDb(keyDbFileName, password.text(), expireTime,
                                          keyDbHandle);
    });
}

int PYXKM_OpenKeyDb(const char* keyDbFileName, const char* keyDbPwd,
                    PYXKM_DB_HANDLE* keyDbHandle) {
    KM_EXPORT_TRACE("PYXKM_OpenKeyDb(const char* keyDbFileName, const char* keyDbPwd, "
                    "PYXKM_DB_HANDLE* keyDbHandle)");
    if (keyDbHandle)
        *keyDbHandle = nullptr;
    if (!keyDbHandle || !keyDbFileName || !keyDbPwd)
        return PYXKM_ERR_NULL_PARAMETER;
    PasswordCopy password;
    int rc = password.existing(keyDbFileName, keyDbPwd);
    if (rc != 0)
        return rc;
    return kmGuard([&] {
        return kmEngines().openKeyDb(keyDbFileName, password.text(), keyDbHandle);
    });
}

int PYXKM_OpenReqKeyDb(const char* reqDbFileName, const char* keyDbPwd,
                       PYXKM_DB_HANDLE* keyDbHandle) {
    std::vector<char> keyDbFileName((reqDbFileName ? strlen(reqDbFileName) : 0) + 5);
    int rc = companionName(reqDbFileName, keyDbFileName.data(), ".kdb");
    if (rc != 0)
        return rc;
    return PYXKM_OpenKeyDb(keyDbFileName.data(), keyDbPwd, keyDbHandle);
}

int PYXKM_CloseKeyDb(const PYXKM_DB_HANDLE keyDbHandle) {
    KM_EXPORT_TRACE("PYXKM_CloseKeyDb(const PYXKM_DB_HANDLE)");
    return kmGuard([&] { return kmEngines().closeKeyDb(keyDbHandle); });
}

int PYXKM_ChangeKeyDbPwd(const char* keyDbFileName, const char* oldKeyDbPwd,
                         const char* newKeyDbPwd, const long newExpireTime) {
    KM_EXPORT_TRACE("PYXKM_ChangeKeyDbPwd(const char *keyDbFileName, const char *oldKeyDbPwd, "
                    "const char *newKeyDbPwd, const long newExpireTime)");
    if (!keyDbFileName || !oldKeyDbPwd || !newKeyDbPwd)
        return PYXKM_ERR_NULL_PARAMETER;
    if (!kmglobal::fileExists(keyDbFileName))
        return PYXKM_ERR_KEYDB_NOT_EXIST;
    if (!expiryFits(newExpireTime))
        return PYXKM_ERR_PARAMETER;
    PasswordCopy oldPassword;
    int rc = oldPassword.existing(keyDbFileName, oldKeyDbPwd);
    if (rc != 0)
        return rc;
    PasswordCopy newPassword;
    newPassword.fresh(newKeyDbPwd);
    return kmGuard([&] {
        long oldExpireTime = 0;
        return kmEngines().changeKeyDbPwd(keyDbFileName, oldPassword.text(), newPassword.text(),
                                          newExpireTime, &oldExpireTime);
    });
}

int PYXKM_StashKeyDbPwd(const char* keyDbFileName, const char* keyDbPwd) {
    KM_EXPORT_TRACE("PYXKM_StashKeyDbPwd(const char* keyDbFileName, const char* keyDbPwd)");
    if (!keyDbFileName || !keyDbPwd)
        return PYXKM_ERR_NULL_PARAMETER;
    if (!kmglobal::fileExists(keyDbFileName))
        return PYXKM_ERR_KEYDB_NOT_EXIST;
    PasswordCopy password;
    int rc = password.existing(keyDbFileName, keyDbPwd);
    if (rc != 0)
        return rc;
    return kmGuard([&] { return kmEngines().stashKeyDbPwd(keyDbFileName, password.text()); });
}

int PYXKM_GetKeyDbPwdExpireTime(const char* keyDbFileName, const char* keyDbPwd,
                                long* expireTime) {
    if (expireTime)
        *expireTime = 0;
    if (!keyDbFileName || !keyDbPwd)
        return PYXKM_ERR_NULL_PARAMETER;
    PasswordCopy password;
    int rc = password.existing(keyDbFileName, keyDbPwd);
    if (rc != 0)
        return rc;
    return kmGuard([&] {
        return kmEngines().getKeyDbPwdExpireTime(keyDbFileName, password.text(), expireTime);
    });
}

int PYXKM_Kyr2Kdb(const char* kyrFileName, const char* kyrPwd, const char* keyDbFileName,
                  const char* keyDbPwd) {
    KM_EXPORT_TRACE("PYXKM_Kyr2Kdb(const char * kyrFileName, const char * kyrPwd, "
                    "const char* keyDbFileName, const char* keyDbPwd)");
    if (!kyrFileName || !kyrPwd || !keyDbFileName || !keyDbPwd)
        return PYXKM_ERR_NULL_PARAMETER;
    PasswordCopy kyrPassword;
    int rc = kmGuard([&] {
        return kyrPassword.existing(kyrFileName, kyrPwd, kmEngines().detectKeyRingPassword);
    });
    if (rc != 0)
        return rc;
    PasswordCopy keyDbPassword;
    keyDbPassword.fresh(keyDbPwd);
    return kmGuard([&] {
        return kmEngines().kyr2Kdb(kyrFileName, kyrPassword.text(), keyDbFileName,
                                   keyDbPassword.text());
    });
}

int PYXKM_Kdb2Kyr(const char* keyDbFileName, const char* keyDbPwd, const char* kyrFileName,
                  const char* kyrPwd) {
    KM_EXPORT_TRACE("PYXKM_Kdb2Kyr(const char* keyDbFileName, const char* keyDbPwd, "
                    "const char * kyrFileName, const char * kyrPwd)");
    if (!keyDbFileName || !keyDbPwd || !kyrFileName || !kyrPwd)
        return PYXKM_ERR_NULL_PARAMETER;
    PasswordCopy keyDbPassword;
    int rc = keyDbPassword.existing(keyDbFileName, keyDbPwd);
    if (rc != 0)
        return rc;
    PasswordCopy kyrPassword;
    kyrPassword.fresh(kyrPwd);
    return kmGuard([&] {
        return kmEngines().kdb2Kyr(keyDbFileName, keyDbPassword.text(), kyrFileName,
                                   kyrPassword.text());
    });
}

int PYXKM_RemoveKeyDb(const char* keyDbFileName) {
    return kmGuard([&] {
        if (!keyDbFileName)
            return PYXKM_ERR_NULL_PARAMETER;
        char full[PYX_MAX_PATH + 1];
        if (!pyx_fullpath(full, keyDbFileName))
            return PYXKM_ERR_PARAMETER;
        // Such a name would make this database's companions another's files.
        if (kmIsCompanionFileName(full))
            return PYXKM_ERR_INVALID_KEYDB_NAME;
        std::vector<char> rdb(strlen(full) + 5);
        std::vector<char> crl(strlen(full) + 5);
        int rc = KMCMS_ChangeFileExtension(rdb.data(), full, ".rdb");
        if (rc == 0)
            rc = KMCMS_ChangeFileExtension(crl.data(), full, ".crl");
        if (rc != 0)
            return rc;
        const char* names[] = {full, rdb.data(), crl.data()};
        for (const char* name : names)
            if (kmglobal::fileExists(name))
                pyx_unlink(name);
        return 0;
    });
}

// ---- Requests and certificates ----

int PYXKM_CreateNewCertReq(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                           const unsigned int keySize, const PYXKM_DNItem* subject,
                           const char* certReqFileName, unsigned char** certReqData,
                           unsigned int* certReqDataLen) {
    KM_EXPORT_TRACE("PYXKM_CreateNewCertReq(const PYXKM_DB_HANDLE keyDbHandle, const char* "
                    "keyLabel, const unsigned int keySize, const PYXKM_DNItem* subject, const "
                    "char* certReqFileName, unsigned char** certReqData, unsigned int* "
                    "certReqDataLen)");
    return kmGuard([&] {
        return kmEngines().createNewCertReq(keyDbHandle, keyLabel, keySize, subject,
                                            certReqFileName, certReqData, certReqDataLen);
    });
}

int PYXKM_ReCreateCertReq(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                          const char* certReqFileName, unsigned char** certReqData,
                          unsigned int* certReqDataLen) {
    KM_EXPORT_TRACE("PYXKM_ReCreateCertReq(const PYXKM_DB_HANDLE keyDbHandle, const char* "
                    "keyLabel, const char* certReqFileName, unsigned char** certReqData, "
                    "unsigned int* certReqDataLen)");
    return kmGuard([&] {
        return kmEngines().reCreateCertReq(keyDbHandle, keyLabel, certReqFileName, certReqData,
                                           certReqDataLen);
    });
}

int PYXKM_StoreCACert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                      const unsigned int certDataLen, const char* keyLabel) {
    KM_EXPORT_TRACE("PYXKM_StoreCACert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* "
                    "certData, const unsigned int certDataLen, const char* keyLabel)");
    return kmGuard(
        [&] { return kmEngines().storeCACert(keyDbHandle, certData, certDataLen, keyLabel); });
}

int PYXKM_ReceiveCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                      const unsigned int certDataLen, const PYXKM_BOOL setAsDefault) {
    KM_EXPORT_TRACE("PYXKM_ReceiveCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* "
                    "certData, const unsigned int certDataLen, const PYXKM_BOOL setAsDefault)");
    return kmGuard([&] {
        return kmEngines().receiveCert(keyDbHandle, certData, certDataLen, setAsDefault);
    });
}

int PYXKM_CreateSelfSignedCert(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                               const PYXKM_BOOL setAsDefault, const PYXKM_X509CERT_VERSION version,
                               const unsigned int keySize, const PYXKM_DNItem* subject,
                               const unsigned int numValidDays, const char* certFileName,
                               const PYXKM_BOOL saveAsBase64EncodedData) {
    KM_EXPORT_TRACE("PYXKM_CreateSelfSignedCert(const PYXKM_DB_HANDLE keyDbHandle, const char* "
                    "keyLabel, const PYXKM_BOOL setAsDefault, const PYXKM_X509CERT_VERSION "
                    "version, const unsigned int keySize, const PYXKM_DNItem* subject, const "
                    "unsigned int numValidDays, const char* certFileName, const PYXKM_BOOL "
                    "saveAsBase64EncodedData)");
    return kmGuard([&] {
        return kmEngines().createSelfSignedCert(keyDbHandle, keyLabel, setAsDefault, version,
                                                keySize, subject, numValidDays, certFileName,
                                                saveAsBase64EncodedData);
    });
}

int PYXKM_IssueCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certReqData,
                    const unsigned int certReqDataLen, const char* issuerKeyLabel,
                    const PYXKM_X509CERT_VERSION version, const unsigned char* serialNumber,
                    const unsigned int numValidDays, const char* certFileName,
                    const PYXKM_BOOL saveAsBase64EncodedData, unsigned char** certData,
                    unsigned int* certDataLen) {
    KM_EXPORT_TRACE("PYXKM_IssueCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* "
                    "certReqData, const unsigned int certReqDataLen, const char* "
                    "issuerKeyLabel, const PYXKM_X509CERT_VERSION version, const unsigned char* "
                    "serialNumber, const unsigned int numValidDays, const char* certFileName, "
                    "const PYXKM_BOOL saveAsBase64EncodedData, unsigned char** certData, "
                    "unsigned int* certDataLen)");
    return kmGuard([&] {
        return kmEngines().issueCert(keyDbHandle, certReqData, certReqDataLen, issuerKeyLabel,
                                     version, reinterpret_cast<const char*>(serialNumber),
                                     numValidDays, certFileName, saveAsBase64EncodedData,
                                     certData, certDataLen);
    });
}

int PYXKM_IssueCertWithSubjectInfo(const PYXKM_DB_HANDLE keyDbHandle, const PYXKM_DNItem* subject,
                                   const unsigned char* publicKeyInfoData,
                                   const unsigned int publicKeyInfoDataLen,
                                   const char* issuerKeyLabel,
                                   const PYXKM_X509CERT_VERSION version,
                                   const unsigned char* serialNumber,
                                   const unsigned int serialNumberLen,
                                   const unsigned int numValidDays, const char* certFileName,
                                   const PYXKM_BOOL saveAsBase64EncodedData,
                                   unsigned char** certData, unsigned int* certDataLen) {
    KM_EXPORT_TRACE("PYXKM_IssueCertWithSubjectInfo()");
    return kmGuard([&] {
        return kmEngines().issueCertWithSubjectInfo(
            keyDbHandle, subject, publicKeyInfoData, publicKeyInfoDataLen, issuerKeyLabel,
            version, serialNumber, serialNumberLen, numValidDays, certFileName,
            saveAsBase64EncodedData, certData, certDataLen);
    });
}

int PYXKM_DecodeSignedPublicKeyAndChallenge(const unsigned char* data, const unsigned int dataLen,
                                            unsigned char** publicKeyInfo,
                                            unsigned int* publicKeyInfoLen, char** challenge,
                                            unsigned char** signature,
                                            unsigned int* signatureLen) {
    return kmGuard([&] {
        return kmEngines().decodeSignedPublicKeyAndChallenge(
            data, dataLen, publicKeyInfo, publicKeyInfoLen, challenge, signature, signatureLen);
    });
}

int PYXKM_CheckCertAsRenewal(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                             const unsigned int certDataLen, PYXKM_BOOL* isRenewal) {
    return kmGuard([&] {
        return kmEngines().checkCertAsRenewal(keyDbHandle, certData, certDataLen, isRenewal);
    });
}

int PYXKM_RenewCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                    const unsigned int certDataLen) {
    return kmGuard([&] { return kmEngines().renewCert(keyDbHandle, certData, certDataLen); });
}

int PYXKM_IsSelfSignedCert(const unsigned char* certDER, const unsigned int length,
                           PYXKM_BOOL* isSelfSigned) {
    return kmGuard([&] { return kmEngines().isSelfSignedCert(certDER, length, isSelfSigned); });
}

int PYXKM_GetUnsignedCertFromCert(const unsigned char* certDER, const unsigned int length,
                                  unsigned char** tbsDER, unsigned int* tbsLength) {
    return kmGuard([&] {
        return kmEngines().getUnsignedCertFromCert(certDER, length, tbsDER, tbsLength);
    });
}

int PYXKM_ExtractCertListFromPKCS7Data(const unsigned char* data, const unsigned int length,
                                       PYXKM_CertItemList** certList) {
    return kmGuard(
        [&] { return kmEngines().extractCertListFromPKCS7Data(data, length, certList); });
}

int PYXKM_ValidateCertChain(const PYXKM_DB_HANDLE keyDbHandle, unsigned char* DERCertificateChain,
                            unsigned int DERCertificateChainLength,
                            PYXKM_BOOL* validCertificateChain) {
    return kmGuard([&] {
        return kmEngines().validateCertChain(keyDbHandle, DERCertificateChain,
                                             DERCertificateChainLength, validCertificateChain);
    });
}

// ---- Keys ----

int PYXKM_InsertKey(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                    const unsigned int certBERLen, const unsigned char* certBER,
                    const unsigned int epkiBERLen, const unsigned char* epkiBER,
                    const PYXKM_BOOL isTrusted, const PYXKM_BOOL isDefault) {
    KM_EXPORT_TRACE("PYXKM_InsertKey(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, "
                    "const unsigned int certBERLen, const unsigned char * certBER, const "
                    "unsigned int epkiBERLen, const unsigned char* epkiBER, const PYXKM_BOOL "
                    "isTrusted, const PYXKM_BOOL isDefault)");
    return kmGuard([&] {
        return kmEngines().insertKey(keyDbHandle, keyLabel, certBERLen, certBER, epkiBERLen,
                                     epkiBER, isTrusted, isDefault);
    });
}

int PYXKM_InsertReqKey(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                       const unsigned int certReqBERLen, const unsigned char* certReqBER,
                       const unsigned int epkiBERLen, const unsigned char* epkiBER) {
    KM_EXPORT_TRACE("PYXKM_InsertReqKey(const PYXKM_DB_HANDLE keyDbHandle, const char* "
                    "keyLabel, const unsigned int certReqBERLen, const unsigned char * "
                    "certReqBER, const unsigned int epkiBERLen, const unsigned char* epkiBER)");
    return kmGuard([&] {
        return kmEngines().insertReqKey(keyDbHandle, keyLabel, certReqBERLen, certReqBER,
                                        epkiBERLen, epkiBER);
    });
}

int PYXKM_InsertKeyItem(const PYXKM_DB_HANDLE keyDbHandle, const PYXKM_KeyItem* keyItem) {
    if (!keyItem)
        return PYXKM_ERR_NULL_PARAMETER;
    if (!keyItem->certPresent || !keyItem->certList || !keyItem->certList->item)
        return PYXKM_ERR_KEYREC_CERTIFICATE_NULL;
    const PYXKM_CertItem* cert = keyItem->certList->item;
    bool withKey = keyItem->epkiPresent && keyItem->epki;
    return PYXKM_InsertKey(keyDbHandle, keyItem->label, cert->derLen, cert->der,
                           withKey ? keyItem->epki->derLen : 0,
                           withKey ? keyItem->epki->der : nullptr,
                           static_cast<PYXKM_BOOL>(keyItem->isTrusted),
                           static_cast<PYXKM_BOOL>(keyItem->isDefault));
}

int PYXKM_InsertReqKeyItem(const PYXKM_DB_HANDLE keyDbHandle, const PYXKM_ReqKeyItem* reqKeyItem) {
    if (!reqKeyItem || !reqKeyItem->certReq || !reqKeyItem->epki)
        return PYXKM_ERR_NULL_PARAMETER;
    return PYXKM_InsertReqKey(keyDbHandle, reqKeyItem->label, reqKeyItem->certReq->derLen,
                              reqKeyItem->certReq->der, reqKeyItem->epki->derLen,
                              reqKeyItem->epki->der);
}

int PYXKM_DeleteKey(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel) {
    KM_EXPORT_TRACE("PYXKM_DeleteKey(const PYXKM_DB_HANDLE keyDbHandle, const char * keyLabel)");
    return kmGuard([&] { return kmEngines().deleteKey(keyDbHandle, keyLabel); });
}

int PYXKM_DeleteRequestKeyPair(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel) {
    KM_EXPORT_TRACE("PYXKM_DeleteRequestKeyPair(const PYXKM_DB_HANDLE keyDbHandle, const char * "
                    "keyLabel)");
    return kmGuard([&] { return kmEngines().deleteRequestKeyPair(keyDbHandle, keyLabel); });
}

int PYXKM_ImportKeys(const PYXKM_DB_HANDLE keyDbHandle, const char* srcKeyDbFileName,
                     const char* srcKeyDbPwd, const PYXKM_LabelList* keyLabelList) {
    KM_EXPORT_TRACE("PYXKM_ImportKeys(const PYXKM_DB_HANDLE keyDbHandle, const char* "
                    "srcKeyDbFileName, const char* srcKeyDbPwd, const PYXKM_LabelList* "
                    "keyLabelList)");
    return kmGuard([&] {
        return kmEngines().importKeys(keyDbHandle, srcKeyDbFileName, srcKeyDbPwd, keyLabelList);
    });
}

int PYXKM_ImportKeysFromPFXFile(const PYXKM_DB_HANDLE keyDbHandle, const char* srcPFXFileName,
                                const char* srcPFXFilePwd) {
    KM_EXPORT_TRACE("PYXKM_ImportKeysFromPFXFile(const PYXKM_DB_HANDLE keyDbHandle, const char* "
                    "srcPFXFileName, const char* srcPFXFilePwd)");
    return kmGuard([&] {
        return kmEngines().importKeysFromPFXFile(keyDbHandle, srcPFXFileName, srcPFXFilePwd);
    });
}

int PYXKM_ExportKeys(const PYXKM_DB_HANDLE keyDbHandle, const int exportType, const char* fileName,
                     const char* password, const PYXKM_LabelList* keyLabelList) {
    return kmGuard([&] {
        return kmEngines().exportKeys(keyDbHandle, exportType, fileName, password, keyLabelList);
    });
}

int PYXKM_ExportCert(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                     const char* certFileName, const PYXKM_BOOL saveAsBase64EncodedData) {
    return kmGuard([&] {
        return kmEngines().exportCert(keyDbHandle, keyLabel, certFileName,
                                      saveAsBase64EncodedData);
    });
}

int PYXKM_SetTrustStatus(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                         const PYXKM_BOOL isTrusted) {
    KM_EXPORT_TRACE("PYXKM_SetTrustStatus(const PYXKM_DB_HANDLE keyDbHandle, const char* "
                    "keyLabel, const PYXKM_BOOL isTrusted)");
    return kmGuard([&] { return kmEngines().setTrustStatus(keyDbHandle, keyLabel, isTrusted); });
}

int PYXKM_SetDefaultKeyByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel) {
    KM_EXPORT_TRACE("PYXKM_SetDefaultKeyByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* "
                    "keyLabel)");
    return kmGuard([&] { return kmEngines().setDefaultKeyByLabel(keyDbHandle, keyLabel); });
}

// ---- Queries ----

int PYXKM_GetKeyDbLabelList(const PYXKM_DB_HANDLE keyDbHandle, PYXKM_LabelList** labelList) {
    return kmGuard([&] { return kmEngines().getKeyDbLabelList(keyDbHandle, labelList); });
}

int PYXKM_GetReqKeyDbLabelList(const PYXKM_DB_HANDLE keyDbHandle, PYXKM_LabelList** labelList) {
    return kmGuard([&] { return kmEngines().getReqKeyDbLabelList(keyDbHandle, labelList); });
}

int PYXKM_GetDefaultKeyItem(const PYXKM_DB_HANDLE keyDbHandle, PYXKM_KeyItem** keyItem) {
    return kmGuard([&] { return kmEngines().getDefaultKeyItem(keyDbHandle, keyItem); });
}

int PYXKM_GetKeyItemByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                            PYXKM_KeyItem** keyItem) {
    return kmGuard([&] { return kmEngines().getKeyItemByLabel(keyDbHandle, keyLabel, keyItem); });
}

int PYXKM_GetReqKeyItemByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                               PYXKM_ReqKeyItem** reqKeyItem) {
    return kmGuard(
        [&] { return kmEngines().getReqKeyItemByLabel(keyDbHandle, keyLabel, reqKeyItem); });
}

int PYXKM_GetKeyItemListByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                PYXKM_KeyItemList** keyItemList) {
    return kmGuard(
        [&] { return kmEngines().getKeyItemListByLabel(keyDbHandle, keyLabel, keyItemList); });
}

int PYXKM_GetKeyItemsByPublicKey(const PYXKM_DB_HANDLE keyDbHandle, const unsigned int length,
                                 const unsigned char* publicKeyDER,
                                 PYXKM_KeyItemList** keyItemList) {
    return kmGuard([&] {
        return kmEngines().getKeyItemsByPublicKey(keyDbHandle, length, publicKeyDER, keyItemList);
    });
}

int PYXKM_GetKeySize(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                     unsigned int* keySize) {
    return kmGuard([&] { return kmEngines().getKeySize(keyDbHandle, keyLabel, keySize); });
}

int PYXKM_IsTrusted(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                    PYXKM_BOOL* isTrusted) {
    return kmGuard([&] { return kmEngines().isTrusted(keyDbHandle, keyLabel, isTrusted); });
}

int PYXKM_IsPrivateKeyPresent(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                              PYXKM_BOOL* isPresent) {
    return kmGuard(
        [&] { return kmEngines().isPrivateKeyPresent(keyDbHandle, keyLabel, isPresent); });
}

// ---- Private-key items ----

int PYXKM_GetPrivKeyInfoItemFromEPKIItem(const PYXKM_EPKIItem* epkiItem, const char* password,
                                         PYXKM_PrivKeyInfoItem** privKeyInfoItem) {
    return kmGuard([&] {
        return kmEngines().getPrivKeyInfoItemFromEPKIItem(epkiItem, password, privKeyInfoItem);
    });
}

int PYXKM_GetEPKIItemFromPrivateKey(const unsigned char* privateKeyInfoDER,
                                    const unsigned int length, const char* password,
                                    PYXKM_EPKIItem** epkiItem) {
    return kmGuard([&] {
        return kmEngines().getEPKIItemFromPrivKey(privateKeyInfoDER, length, password, epkiItem);
    });
}

// ---- Base64 and armour files ----

int PYXKM_Base64EncodeBufToBuf(const unsigned char* in, const unsigned int inLength,
                               unsigned char** out, unsigned int* outLength) {
    return kmGuard([&] { return kmEngines().base64EncodeBufToBuf(in, inLength, out, outLength); });
}

int PYXKM_Base64DecodeBufToBuf(const unsigned char* in, const unsigned int inLength,
                               unsigned char** out, unsigned int* outLength) {
    return kmGuard([&] { return kmEngines().base64DecodeBufToBuf(in, inLength, out, outLength); });
}

int PYXKM_Base64DecodeFileToBuf(const char* fileName, unsigned char** out,
                                unsigned int* outLength) {
    int rc = kmGuard([&] { return kmEngines().base64ReadArmorFile(fileName, out, outLength); });
    if (rc == 0)
        return 0;
    return kmGuard([&] { return kmEngines().base64ReadPEMFile(fileName, out, outLength); });
}

int PYXKM_Base64WriteEncodedBuf(const unsigned char* text, const unsigned int length,
                                const char* fileName, const int messageType) {
    return kmGuard([&] {
        return kmEngines().base64WriteEncodedBuf(text, length, fileName, messageType);
    });
}

// ---- Companion file names ----

int PYXKM_GetKeyDbPwdStashFileName(const char* keyDbFileName, char* out) {
    return companionName(keyDbFileName, out, ".sth");
}

int PYXKM_GetReqDbFileName(const char* keyDbFileName, char* out) {
    return companionName(keyDbFileName, out, ".rdb");
}

int PYXKM_GetCrlDbFileName(const char* keyDbFileName, char* out) {
    return companionName(keyDbFileName, out, ".crl");
}

// ---- Character sets ----

void PYXKM_A2E(char* text, unsigned int length) {
    KMCMS_A2E(text, length);
}

void PYXKM_E2A(char* text, unsigned int length) {
    KMCMS_E2A(text, length);
}

// ---- Memory ----

void PYXKM_Free(void* p) {
    pyx_free(p, nullptr);
}

void* PYXKM_Malloc(unsigned int size) {
    return pyx_malloc(size, nullptr);
}

void* PYXKM_Calloc(unsigned int count, unsigned int size) {
    return pyx_calloc(count, size, nullptr);
}

void* PYXKM_Realloc(void* p, unsigned int size) {
    return pyx_realloc(p, size, nullptr);
}

char* PYXKM_Strdup(const char* text) {
    return text ? pyx_strdup(text, nullptr) : nullptr;
}

}  // extern "C"
