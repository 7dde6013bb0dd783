// Keys moved between key databases, and a certificate written out.
#include <memory>
#include <new>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "asnx509certificate.h"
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

using RecordPtr = std::unique_ptr<PYXASNKeyRecord>;

// The copies of one move, with what each copy needs: the two passwords and
// whether the destination's default stays.
class Copier {
public:
    Copier(const PYXBuffer& from, const PYXBuffer& to, bool keepDefault)
        : m_from(from), m_to(to), m_keepDefault(keepDefault) {}

    void add(const PYXASNKeyRecord& record) {
        RecordPtr copy(new (std::nothrow) PYXASNKeyRecord);
        if (!copy)
            throw PYXBadAlloc();
        KMCMS_CopyAsnObject(record, *copy);
        if (PYXASNEncryptedPrivateKeyInfo* epki = copy->getEncryptedPrivateKeyInfo()) {
            PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
            KMCMS_GetPrivateKeyInfo(*epki, m_from, key);
            KMCMS_GetEncryptedPrivateKeyInfo(key, m_to, *epki);
        }
        if (m_keepDefault && KMCMS_KeyRecIsDefault(*copy)) {
            int rc = KMCMS_KeyRecSetDefault(*copy, false);
            if (rc != 0)
                throw PYXASNException(__FILE_NAME__, __LINE__, rc, "flags not set");
        }
        if (!m_records.push_back(copy.get()))
            throw PYXBadAlloc();
        copy.release();
    }

    const PYXASNKeyRecordContainer& records() const { return m_records; }

private:
    const PYXBuffer& m_from;
    const PYXBuffer& m_to;
    bool m_keepDefault;
    PYXASNKeyRecordContainer m_records{1};
};

bool hasDefault(PYXDBManager& manager) {
    return RecordPtr(KMCMS_KeyDbGetDefaultKeyRec(manager)) != nullptr;
}

// The record of a label, or 109 thrown.
RecordPtr recordOf(PYXDBManager& manager, const char* label) {
    RecordPtr record(KMCMS_KeyDbGetKeyRecByLabel(manager, label));
    if (!record)
        throw static_cast<int>(PYXKM_ERR_KEY_GET_BY_LABEL);
    return record;
}

bool selfIssued(const PYXASNx509Certificate& certificate) {
    return PYXASNObject::compare(certificate.tbsCertificate.subject,
                                 certificate.tbsCertificate.issuer) == 0;
}

// Closes a destination handle on every path.
struct HandleCloser {
    PYXKM_DB_HANDLE handle = nullptr;
    ~HandleCloser() {
        if (handle)
            KMCMS_CloseKeyDb(handle);
    }
};

}  // namespace

int KMCMS_ImportKeys(PYXKM_DB_HANDLE handle, const char* srcKeyDbFileName,
                     const char* srcKeyDbPwd, const PYXKM_LabelList* keyLabelList) {
    KM_TRACE("KMCMS_ImportKeys()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (!keyLabelList || !srcKeyDbFileName || !srcKeyDbPwd)
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        bool keepDefault = hasDefault(*entry.manager);
        std::unique_ptr<PYXDBManager> source;
        if (int rc = kmConnectKeyDb(srcKeyDbFileName, srcKeyDbPwd, source))
            return rc;
        PYXBuffer from = PYXKRYUtility::getPasswordAsBuffer(srcKeyDbPwd);
        PYXBuffer to = kmPassword(entry);
        Copier copies(from, to, keepDefault);
        for (const PYXKM_LabelList* node = keyLabelList; node && node->label; node = node->next)
            copies.add(*recordOf(*source, node->label));
        return KMCMS_InsertKeyRecords(handle, copies.records(), 0, 1, 1);
    });
}

int KMCMS_ExportKeysToDb(PYXKM_DB_HANDLE handle, const char* keyDbFileName,
                         const char* keyDbPwd, const PYXKM_LabelList* keyLabelList) {
    KM_TRACE("KMCMS_ExportKeysToDb()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (!keyDbFileName || !keyDbPwd || !keyLabelList)
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXDBManager& source = *entry.manager;
        HandleCloser destination;
        int rc = KMCMS_OpenKeyDb(keyDbFileName, keyDbPwd, &destination.handle);
        if (rc == PYXKM_ERR_KEYDB_NOT_EXIST) {
            long expiry = static_cast<long>(source.getDBPasswordExpirationTime());
            rc = KMCMS_CreateNewKeyDb(keyDbFileName, keyDbPwd, expiry, &destination.handle);
        }
        if (rc != 0)
            return rc;
        PYXDBManager* target = kmglobal::registryManager(destination.handle);
        if (!target)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        PYXBuffer from = kmPassword(entry);
        PYXBuffer to = PYXKRYUtility::getPasswordAsBuffer(keyDbPwd);
        Copier copies(from, to, hasDefault(*target));
        int result = 0;
        for (const PYXKM_LabelList* node = keyLabelList; node && node->label; node = node->next) {
            RecordPtr record = recordOf(source, node->label);
            copies.add(*record);
            std::unique_ptr<PYXASNKeyRecordContainer> chain;
            try {
                chain.reset(KMCMS_FindIssuerKeyRecs(source, *record, nullptr));
            } catch (const PYXVALException&) {
                chain.reset();
            }
            for (unsigned i = 0; chain && i < chain->size(); ++i)
                if (const PYXASNKeyRecord* issuer = (*chain)[i])
                    copies.add(*issuer);
            if (!chain && !selfIssued(record->getCertificate())) {
                result = PYXKM_ERR_FIND_ISSUER_CHAIN;
                break;
            }
        }
        rc = KMCMS_InsertKeyRecords(destination.handle, copies.records(), 0, 1, 1);
        return result != 0 ? result : rc;
    });
}

int KMCMS_ExportKeys(PYXKM_DB_HANDLE handle, int exportType, const char* fileName,
                     const char* password, const PYXKM_LabelList* keyLabelList) {
    KM_TRACE("KMCMS_ExportKeys()");
    switch (exportType) {
        case 1:
            return KMCMS_ExportKeysToPFXFile(handle, fileName, password, keyLabelList);
        case 2:
            return KMCMS_ExportKeysToDb(handle, fileName, password, keyLabelList);
        default:
            return PYXKM_ERR_EXPORT_TYPE;
    }
}

int KMCMS_ExportCert(PYXKM_DB_HANDLE handle, const char* keyLabel, const char* certFileName,
                     PYXKM_BOOL saveAsBase64EncodedData) {
    KM_TRACE("KMCMS_ExportCert()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (!certFileName || !keyLabel)
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        RecordPtr record = recordOf(*entry.manager, keyLabel);
        const PYXASNx509Certificate& certificate = record->getCertificate();
        if (saveAsBase64EncodedData)
            return KMCMS_WriteCertToBase64ArmorFile(certFileName, certificate);
        return KMCMS_WriteCertToDERFile(certFileName, PYXASNUtility::getDEREncoding(certificate));
    });
}
