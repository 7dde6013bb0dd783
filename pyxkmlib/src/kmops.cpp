// Steps the certificate and key engines share.
#include "kmops.h"

#include <string.h>

#include "asnkeyrecord.h"
#include "kmerrors.h"
#include "kmitems.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxdbmanager.h"
#include "pyxkryutility.h"

const kmglobal::DbEntry& kmOpenEntry(PYXKM_DB_HANDLE handle) {
    const kmglobal::DbEntry* entry = kmglobal::registryFind(handle);
    if (!entry || !entry->manager)
        throw static_cast<int>(PYXKM_ERR_INVALID_DB_HANDLE);
    return *entry;
}

PYXBuffer kmPassword(const kmglobal::DbEntry& entry) {
    return PYXKRYUtility::getPasswordAsBuffer(entry.password);
}

bool kmReqFilePresent(const kmglobal::DbEntry& entry) {
    return entry.reqFilePresent || entry.manager->isKeyPairEnabled();
}

void kmCheckLabelFree(const kmglobal::DbEntry& entry, const PYXASNLabelString& label) {
    PYXDBManager& manager = *entry.manager;
    if (manager.getKeyCountByIndex(PYXDBManager::KeyUniqueIndex::LABEL, label) != 0 ||
        (kmReqFilePresent(entry) &&
         manager.getKeyPairCountByIndex(PYXDBManager::KeyPairUniqueIndex::LABEL, label) != 0))
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_LABEL, "label in use");
}

void kmDecode(const unsigned char* der, unsigned int length, PYXASNObject& out) {
    PYXASNUtility::setDEREncoding(PYXASNCBuffer(const_cast<unsigned char*>(der), length), out);
}

void kmClearOutput(unsigned char** data, unsigned int* length) {
    if (data)
        *data = nullptr;
    if (length)
        *length = 0;
}

int kmHandOut(const PYXBuffer& der, unsigned char** data, unsigned int* length) {
    if (!data)
        return 0;
    unsigned char* copy = static_cast<unsigned char*>(PYXKM_Malloc(der.getLength()));
    if (!copy)
        return PYXKM_ERR_MEMORY_ALLOCATE;
    memcpy(copy, der.getValue(), der.getLength());
    *data = copy;
    *length = der.getLength();
    return 0;
}

int kmWriteArmourFile(const char* fileName, const PYXBuffer& der, int messageType) {
    unsigned char* text = nullptr;
    unsigned int textLength = 0;
    int rc = PYXKM_Base64EncodeBufToBuf(der.getValue(), der.getLength(), &text, &textLength);
    if (rc == 0)
        rc = PYXKM_Base64WriteEncodedBuf(text, textLength, fileName, messageType);
    kmWipeFree(text, textLength);
    return rc;
}
