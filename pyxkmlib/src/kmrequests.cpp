// Certificate requests with their pending key pairs, and self-signed keys.
#include <memory>

#include "asnkeyrecord.h"
#include "asnpkcs10.h"
#include "asnpkcs8.h"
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
#include "pyxkryutility.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

constexpr int kCertificateArmour = 2;
constexpr int kRequestArmour = 3;

// The file, when one is named, then the data output.
int handRequestOut(const PYXBuffer& der, const char* fileName, unsigned char** data,
                   unsigned int* length) {
    if (fileName) {
        int rc = kmWriteArmourFile(fileName, der, kRequestArmour);
        if (rc != 0)
            return rc;
    }
    return kmHandOut(der, data, length);
}

bool requestArgumentsMissing(const char* label, const char* fileName, unsigned char** data,
                             unsigned int* length) {
    return !label || (!fileName && !data) || (data && !length);
}

}  // namespace

int KMCMS_CreateNewCertReq(PYXKM_DB_HANDLE handle, const char* keyLabel, unsigned int keySize,
                           const PYXKM_DNItem* subject, const char* certReqFileName,
                           unsigned char** certReqData, unsigned int* certReqDataLen) {
    KM_TRACE("KMCMS_CreateNewCertReq()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (requestArgumentsMissing(keyLabel, certReqFileName, certReqData, certReqDataLen) ||
            keySize == 0 || !subject)
            return PYXKM_ERR_NULL_PARAMETER;
        kmClearOutput(certReqData, certReqDataLen);
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXASNLabelString label;
        KMCMS_SetLabel(keyLabel, label);
        kmCheckLabelFree(entry, label);

        PYXASNSubjectPublicKeyInfo keyInfo;
        PYXASNPrivateKeyInfo privateKeyInfo(PYXASN_SENSITIVE);
        kmNewRSAKey(keySize, keyInfo, privateKeyInfo);
        PYXASNEncryptedPrivateKeyInfo epki;
        KMCMS_GetEncryptedPrivateKeyInfo(privateKeyInfo, kmPassword(entry), epki);
        PYXASNx500Name name;
        KMCMS_MakeX500Name(*subject, name);
        PYXBuffer der = kmSignedRequest(name, keyInfo, privateKeyInfo);

        // The file first: a request that cannot be handed over stores nothing.
        if (certReqFileName) {
            int rc = kmWriteArmourFile(certReqFileName, der, kRequestArmour);
            if (rc != 0)
                return rc;
        }
        PYXASNCertificationRequest request;
        PYXASNUtility::setDEREncoding(der.get(), request);
        PYXASNKeyPairRecord record;
        KMCMS_MakeKeyPairRecord(request, epki, label, record);
        entry.manager->enableKeyPair();
        entry.manager->insertKeyPair(record);
        return kmHandOut(der, certReqData, certReqDataLen);
    });
}

int KMCMS_ReCreateCertReqFromKeyRecord(const PYXASNKeyRecord& keyRecord, const char* pwd,
                                       PYXBuffer& out) {
    KM_TRACE("KMCMS_ReCreateCertReqFromKeyRecord()");
    return kmGuard([&] {
        const PYXASNEncryptedPrivateKeyInfo* epki = keyRecord.getEncryptedPrivateKeyInfo();
        if (!epki)
            return PYXKM_ERR_KEYDB_PRIVATE_KEY_NULL;
        const PYXASNTBSCertificate& tbs = keyRecord.getCertificate().tbsCertificate;
        PYXASNPrivateKeyInfo privateKeyInfo(PYXASN_SENSITIVE);
        KMCMS_GetPrivateKeyInfo(*epki, PYXKRYUtility::getPasswordAsBuffer(pwd), privateKeyInfo);
        out = kmSignedRequest(tbs.subject, tbs.subjectPublicKeyInfo, privateKeyInfo);
        return 0;
    });
}

int KMCMS_ReCreateCertReqFromKeyPairRecord(const PYXASNKeyPairRecord& keyPairRecord, const char*,
                                           PYXBuffer& out) {
    KM_TRACE("KMCMS_ReCreateCertReqFromKeyPairRecord()");
    return kmGuard([&] {
        out = PYXASNUtility::getDEREncoding(keyPairRecord.getKeyPair().certificationRequest);
        return 0;
    });
}

int KMCMS_ReCreateCertReq(PYXKM_DB_HANDLE handle, const char* keyLabel,
                          const char* certReqFileName, unsigned char** certReqData,
                          unsigned int* certReqDataLen) {
    KM_TRACE("KMCMS_ReCreateCertReq()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (requestArgumentsMissing(keyLabel, certReqFileName, certReqData, certReqDataLen))
            return PYXKM_ERR_NULL_PARAMETER;
        kmClearOutput(certReqData, certReqDataLen);
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXBuffer der;
        int rc;
        // A key wins over a pending request of the same label.
        if (std::unique_ptr<PYXASNKeyRecord> key{
                KMCMS_KeyDbGetKeyRecByLabel(*entry.manager, keyLabel)}) {
            rc = KMCMS_ReCreateCertReqFromKeyRecord(*key, entry.password, der);
        } else {
            std::unique_ptr<PYXASNKeyPairRecord> pending;
            if (kmReqFilePresent(entry))
                pending.reset(KMCMS_KeyDbGetKeyPairRecByLabel(*entry.manager, keyLabel));
            if (!pending)
                return PYXKM_ERR_KEY_GET_BY_LABEL;
            rc = KMCMS_ReCreateCertReqFromKeyPairRecord(*pending, entry.password, der);
        }
        if (rc != 0)
            return rc;
        return handRequestOut(der, certReqFileName, certReqData, certReqDataLen);
    });
}

int KMCMS_CreateSelfSignedCert(PYXKM_DB_HANDLE handle, const char* keyLabel,
                               PYXKM_BOOL setAsDefault, PYXKM_X509CERT_VERSION version,
                               unsigned int keySize, const PYXKM_DNItem* subject,
                               unsigned int numValidDays, const char* certFileName,
                               PYXKM_BOOL saveAsBase64EncodedData) {
    KM_TRACE("KMCMS_CreateSelfSignedCert()");
    bool fileCreated = false;
    return kmGuard([&] {
        try {
            if (!handle)
                return PYXKM_ERR_INVALID_DB_HANDLE;
            if (!keyLabel || keySize == 0 || !subject || numValidDays == 0)
                return PYXKM_ERR_NULL_PARAMETER;
            if (numValidDays > kKMMaxValidDays)
                return PYXKM_ERR_EXPIRE_DAYS_TOO_LARGE;
            const kmglobal::DbEntry& entry = kmOpenEntry(handle);
            PYXDBManager& manager = *entry.manager;
            PYXASNLabelString label;
            KMCMS_SetLabel(keyLabel, label);
            kmCheckLabelFree(entry, label);
            PYXASNx500Name name;
            KMCMS_MakeX500Name(*subject, name);

            PYXBuffer certificateDER;
            PYXBuffer privateKeyInfoDER;
            KMCMS_MakeSelfSignedCertificate(version, keySize, name, numValidDays, nullptr, 0,
                                            certificateDER, privateKeyInfoDER);
            PYXASNPrivateKeyInfo privateKeyInfo(PYXASN_SENSITIVE);
            PYXASNUtility::setDEREncoding(privateKeyInfoDER.get(), privateKeyInfo);
            PYXASNEncryptedPrivateKeyInfo epki;
            KMCMS_GetEncryptedPrivateKeyInfo(privateKeyInfo, kmPassword(entry), epki);
            PYXASNx509Certificate certificate;
            PYXASNUtility::setDEREncoding(certificateDER.get(), certificate);
            PYXASNKeyRecord record;
            KMCMS_MakePrivateKeyRecord(certificate, epki, label, record, 1, setAsDefault);

            // The file before the record: one that cannot be written stores nothing.
            if (certFileName) {
                fileCreated = !kmglobal::fileExists(certFileName);
                int rc = saveAsBase64EncodedData
                             ? kmWriteArmourFile(certFileName, certificateDER, kCertificateArmour)
                             : KMCMS_WriteCertToDERFile(certFileName, certificateDER);
                if (rc != 0)
                    return rc;
            }
            KMCMS_InsertKeyRec(manager, record, 1);
            if (setAsDefault) {
                KMCMS_KeyDbTurnOffDefault(manager);
                manager.updateKeyByIndex(PYXDBManager::KeyUniqueIndex::RECORD_ID, record);
            }
            return 0;
        } catch (const PYXException&) {
            if (fileCreated)
                kmRemovePartialFile(certFileName);
            throw;
        }
    });
}
