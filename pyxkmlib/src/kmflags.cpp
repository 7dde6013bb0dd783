// Trust status and the default key.
#include <memory>
#include <new>

#include "asnkeyrecord.h"
#include "kmdb.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

using RecordPtr = std::unique_ptr<PYXASNKeyRecord>;

void flagOrThrow(int rc) {
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "key record flags not set");
}

// The manager of an open handle and the record of the label; codes thrown.
RecordPtr recordOf(PYXKM_DB_HANDLE handle, const char* label, PYXDBManager*& manager) {
    if (!handle)
        throw static_cast<int>(PYXKM_ERR_INVALID_DB_HANDLE);
    if (!label)
        throw static_cast<int>(PYXKM_ERR_NULL_PARAMETER);
    manager = kmglobal::registryManager(handle);
    if (!manager)
        throw static_cast<int>(PYXKM_ERR_INVALID_DB_HANDLE);
    RecordPtr record(KMCMS_KeyDbGetKeyRecByLabel(*manager, label));
    if (!record)
        throw static_cast<int>(PYXKM_ERR_KEY_GET_BY_LABEL);
    return record;
}

}  // namespace

int KMCMS_SetTrustStatus(PYXKM_DB_HANDLE handle, const char* label, PYXKM_BOOL isTrusted) {
    KM_TRACE("KMCMS_SetTrustStatus()");
    return kmGuard([&] {
        PYXDBManager* manager = nullptr;
        RecordPtr record = recordOf(handle, label, manager);
        flagOrThrow(KMCMS_KeyRecSetTrusted(*record, isTrusted != 0));
        manager->updateKeyByIndex(PYXDBManager::KeyUniqueIndex::RECORD_ID, *record);
        return 0;
    });
}

int KMCMS_SetDefaultKeyByLabel(PYXKM_DB_HANDLE handle, const char* label) {
    KM_TRACE("KMCMS_SetDefaultKeyByLabel()");
    return kmGuard([&] {
        PYXDBManager* manager = nullptr;
        RecordPtr record = recordOf(handle, label, manager);
        if (!KMCMS_KeyRecHasPrivateKey(*record))
            return static_cast<int>(PYXKM_ERR_KEYREC_PRIVATE_KEY_NULL);
        flagOrThrow(KMCMS_KeyRecSetDefault(*record, true));
        // Off first, then the copy: one default is left, the named one.
        KMCMS_KeyDbTurnOffDefault(*manager);
        manager->updateKeyByIndex(PYXDBManager::KeyUniqueIndex::RECORD_ID, *record);
        return 0;
    });
}

PYXASNKeyRecord* KMCMS_KeyDbGetDefaultKeyRec(PYXDBManager& manager) {
    KM_TRACE("KMCMS_KeyDbGetDefaultKeyRec()");
    RecordPtr result(new (std::nothrow) PYXASNKeyRecord);
    if (!result)
        throw PYXBadAlloc();
    std::unique_ptr<PYXDBIterator> it(manager.getKeyIterator());
    if (!it)
        throw PYXBadAlloc();
    while (RecordPtr record{manager.getKeyNextRecord(*it)}) {
        if (!KMCMS_KeyRecIsDefault(*record))
            continue;
        KMCMS_CopyAsnObject(*record, *result);
        return result.release();
    }
    return nullptr;
}

void KMCMS_KeyDbTurnOffDefault(PYXDBManager& manager) {
    KM_TRACE("KMCMS_KeyDbTurnOffDefault()");
    std::unique_ptr<PYXDBIterator> it(manager.getKeyIterator());
    if (!it)
        throw PYXBadAlloc();
    while (RecordPtr record{manager.getKeyNextRecord(*it)}) {
        if (!KMCMS_KeyRecIsDefault(*record))
            continue;
        flagOrThrow(KMCMS_KeyRecSetDefault(*record, false));
        manager.updateKeyByIndex(PYXDBManager::KeyUniqueIndex::RECORD_ID, *record);
    }
}
