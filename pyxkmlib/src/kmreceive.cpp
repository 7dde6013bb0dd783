// Certificates from outside: signer certificates, the certificate of a
// pending request, and renewals of stored keys.
#include <memory>

#include "asnkeyrecord.h"
#include "asnx509certificate.h"
#include "kmdb.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmops.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

using KeyIndex = PYXDBManager::KeyUniqueIndex;

// The opening every engine here shares; 0 or the code.
int opening(PYXKM_DB_HANDLE handle, const unsigned char* certData, unsigned int certDataLen) {
    if (!handle)
        return PYXKM_ERR_INVALID_DB_HANDLE;
    if (!certData || certDataLen == 0)
        return PYXKM_ERR_NULL_PARAMETER;
    return 0;
}

// The stored records whose certificate carries the certificate's key.
std::unique_ptr<PYXASNKeyRecordContainer> sameKey(PYXDBManager& manager,
                                                  const PYXASNx509Certificate& certificate) {
    return std::unique_ptr<PYXASNKeyRecordContainer>(
        manager.getKeyByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_PUBLIC_KEY_INFO,
                              certificate.tbsCertificate.subjectPublicKeyInfo));
}

bool sameIssuer(const PYXASNx509Certificate& a, const PYXASNx509Certificate& b) {
    return PYXASNx500Name::compare(a.tbsCertificate.issuer, b.tbsCertificate.issuer) == 0;
}

bool before(const PYXASNMarritTime& a, const PYXASNMarritTime& b) {
    return PYXASNMarritTime::compare(a, b) < 0;
}

}  // namespace

int KMCMS_StoreCACert(PYXKM_DB_HANDLE handle, const unsigned char* certData,
                      unsigned int certDataLen, const char* keyLabel) {
    KM_TRACE("KMCMS_StoreCACert()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (!keyLabel)
            return PYXKM_ERR_NULL_PARAMETER;
        if (int rc = opening(handle, certData, certDataLen))
            return rc;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXASNx509Certificate certificate;
        kmDecode(certData, certDataLen, certificate);
        PYXASNLabelString label;
        KMCMS_SetLabel(keyLabel, label);
        PYXASNKeyRecord record;
        KMCMS_MakeCertKeyRecord(certificate, label, record, 1, 0);
        KMCMS_InsertKeyRec(*entry.manager, record, 1);
        return 0;
    });
}

int KMCMS_ReceiveCert(PYXKM_DB_HANDLE handle, const unsigned char* certData,
                      unsigned int certDataLen, PYXKM_BOOL setAsDefault) {
    KM_TRACE("KMCMS_ReceiveCert()");
    return kmGuard([&] {
        if (int rc = opening(handle, certData, certDataLen))
            return rc;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXDBManager& manager = *entry.manager;
        PYXASNx509Certificate certificate;
        kmDecode(certData, certDataLen, certificate);
        const PYXASNSubjectPublicKeyInfo& key = certificate.tbsCertificate.subjectPublicKeyInfo;
        std::unique_ptr<PYXASNKeyPairRecord> pending(
            manager.getKeyPairByIndex(PYXDBManager::KeyPairUniqueIndex::SUBJECT_PUBLIC_KEY_INFO,
                                      key));
        if (!pending)
            return PYXKM_ERR_REQKEY_FOR_CERT_NULL;
        PYXASNKeyRecord record;
        KMCMS_MakePrivateKeyRecord(certificate, pending->getKeyPair().encryptedPrivateKeyInfo,
                                   pending->label, record, 1, setAsDefault);
        KMCMS_InsertKeyRec(manager, record, 1);
        if (setAsDefault) {
            KMCMS_KeyDbTurnOffDefault(manager);
            manager.updateKeyByIndex(KeyIndex::RECORD_ID, record);
        }
        // Last: a failure before leaves the request pending.
        manager.deleteKeyPairByIndex(PYXDBManager::KeyPairUniqueIndex::SUBJECT_PUBLIC_KEY_INFO,
                                     key);
        return 0;
    });
}

int KMCMS_CheckCertAsRenewal(PYXKM_DB_HANDLE handle, const unsigned char* certData,
                             unsigned int certDataLen, PYXKM_BOOL* isRenewal) {
    KM_TRACE("KMCMS_CheckCertAsRenewal");
    return kmGuard([&] {
        if (int rc = opening(handle, certData, certDataLen))
            return rc;
        if (!isRenewal)
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        *isRenewal = 0;
        PYXASNx509Certificate certificate;
        kmDecode(certData, certDataLen, certificate);
        std::unique_ptr<PYXASNKeyRecordContainer> records = sameKey(*entry.manager, certificate);
        const PYXASNValidity& fresh = certificate.tbsCertificate.validity;
        for (unsigned i = 0; records && i < records->size(); ++i) {
            const PYXASNKeyRecord* record = (*records)[i];
            if (!record)
                continue;
            const PYXASNx509Certificate& old = record->getCertificate();
            const PYXASNValidity& validity = old.tbsCertificate.validity;
            if (sameIssuer(old, certificate) && before(validity.notBefore, fresh.notBefore) &&
                before(validity.notAfter, fresh.notAfter)) {
                *isRenewal = 1;
                break;
            }
        }
        return 0;
    });
}

int KMCMS_RenewCert(PYXKM_DB_HANDLE handle, const unsigned char* certData,
                    unsigned int certDataLen) {
    KM_TRACE("KMCMS_RenewCert");
    return kmGuard([&] {
        if (int rc = opening(handle, certData, certDataLen))
            return rc;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXASNx509Certificate certificate;
        kmDecode(certData, certDataLen, certificate);
        std::unique_ptr<PYXASNKeyRecordContainer> records = sameKey(*entry.manager, certificate);
        for (unsigned i = 0; records && i < records->size(); ++i) {
            const PYXASNKeyRecord* record = (*records)[i];
            if (!record || !sameIssuer(record->getCertificate(), certificate) ||
                !KMCMS_KeyRecHasPrivateKey(*record))
                continue;
            PYXASNKeyRecord copy;
            KMCMS_CopyAsnObject(*record, copy);
            KMCMS_CopyAsnObject(certificate, copy.getCertificate());
            entry.manager->updateKeyByIndex(KeyIndex::RECORD_ID, copy);
            break;
        }
        return 0;
    });
}
