// Keys and pending requests that callers bring as DER, and their deletion by
// label.
#include "asnkeyrecord.h"
#include "asnpkcs10.h"
#include "asnpkcs8.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmops.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

// Deletes the record of the label from one of the two files.
template <class Delete>
int deleteByLabel(PYXKM_DB_HANDLE handle, const char* keyLabel, Delete remove) {
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (!keyLabel)
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXASNLabelString label;
        KMCMS_SetLabel(keyLabel, label);
        remove(*entry.manager, label);
        return 0;
    });
}

}  // namespace

int KMCMS_InsertKey(PYXKM_DB_HANDLE handle, const char* keyLabel, unsigned int certBERLen,
                    const unsigned char* certBER, unsigned int epkiBERLen,
                    const unsigned char* epkiBER, PYXKM_BOOL isTrusted, PYXKM_BOOL isDefault) {
    KM_TRACE("KMCMS_InsertKey()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (certBERLen == 0 || !certBER || !keyLabel || (!epkiBER && epkiBERLen != 0))
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXASNx509Certificate certificate;
        kmDecode(certBER, certBERLen, certificate);
        PYXASNLabelString label;
        KMCMS_SetLabel(keyLabel, label);
        PYXASNKeyRecord record;
        if (epkiBERLen != 0) {
            PYXASNEncryptedPrivateKeyInfo epki;
            kmDecode(epkiBER, epkiBERLen, epki);
            // Only a test that the database password opens it.
            PYXASNPrivateKeyInfo opened(PYXASN_SENSITIVE);
            KMCMS_GetPrivateKeyInfo(epki, kmPassword(entry), opened);
            KMCMS_MakePrivateKeyRecord(certificate, epki, label, record, isTrusted, isDefault);
        } else {
            KMCMS_MakeCertKeyRecord(certificate, label, record, isTrusted, isDefault);
        }
        KMCMS_InsertKeyRec(*entry.manager, record, 1);
        return 0;
    });
}

int KMCMS_InsertReqKey(PYXKM_DB_HANDLE handle, const char* keyLabel, unsigned int certReqBERLen,
                       const unsigned char* certReqBER, unsigned int epkiBERLen,
                       const unsigned char* epkiBER) {
    KM_TRACE("KMCMS_InsertReqKey()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (certReqBERLen == 0 || epkiBERLen == 0 || !certReqBER || !epkiBER || !keyLabel)
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXASNEncryptedPrivateKeyInfo epki;
        kmDecode(epkiBER, epkiBERLen, epki);
        PYXASNCertificationRequest request;
        kmDecode(certReqBER, certReqBERLen, request);
        PYXASNLabelString label;
        KMCMS_SetLabel(keyLabel, label);
        PYXASNKeyPairRecord record;
        KMCMS_MakeKeyPairRecord(request, epki, label, record);
        KMCMS_InsertKeyPairRec(*entry.manager, record, 0);
        return 0;
    });
}

int KMCMS_DeleteKey(PYXKM_DB_HANDLE handle, const char* keyLabel) {
    KM_TRACE("KMCMS_DeleteKey()");
    return deleteByLabel(handle, keyLabel, [](PYXDBManager& m, const PYXASNLabelString& l) {
        m.deleteKeyByIndex(PYXDBManager::KeyUniqueIndex::LABEL, l);
    });
}

int KMCMS_DeleteRequestKeyPair(PYXKM_DB_HANDLE handle, const char* keyLabel) {
    KM_TRACE("KMCMS_DeleteRequestKeyPair()");
    return deleteByLabel(handle, keyLabel, [](PYXDBManager& m, const PYXASNLabelString& l) {
        m.deleteKeyPairByIndex(PYXDBManager::KeyPairUniqueIndex::LABEL, l);
    });
}
