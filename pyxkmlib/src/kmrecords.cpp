// Key-database record access.
#include "kmrecords.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "asnkeyrecord.h"
#include "asnpkcs7.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmnames.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxkryutility.h"
#include "pyxsystem.h"
#include "pyxtrace.h"

namespace {

constexpr std::int32_t kTrusted = PYXASNKeyRecordFlags::TRUSTED;
constexpr std::int32_t kDefault = PYXASNKeyRecordFlags::DEFAULT_KEY;

std::int32_t readFlags(const PYXASNKeyRecord& record) {
    std::int32_t flags = 0;
    int rc = record.flags.get_value(flags);
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "key record flags not readable");
    return flags;
}

int changeFlag(PYXASNKeyRecord& record, std::int32_t bit, bool on) {
    std::int32_t flags = 0;
    int rc = record.flags.get_value(flags);
    if (rc != 0)
        return rc;
    flags = on ? (flags | bit) : (flags & ~bit);
    return record.flags.set_value(flags);
}

PYXDBManager* connect(const char* base, const char* ext, const char* password,
                      PYXKM_BOOL checkExpiry) {
    std::unique_ptr<PYXDBManager> manager;
    int rc = kmGuard([&] {
        PYXBuffer secret = PYXKRYUtility::getPasswordAsBuffer(password);
        PYXDBConnectInfo::FILE info(base, secret.get(), PYXDBConnectInfo::CONNECT_OPEN,
                                    PYXDBConnectInfo::ACCESS_READWRITE, kmglobal::factory(), ext,
                                    ".rdb", ".crl");
        manager.reset(PYXDBManager::connectDB(info));
        if (checkExpiry && manager->getDBPasswordExpirationTime() > 0 &&
            manager->hasDBPasswordExpired())
            throw static_cast<int>(PYXKM_ERR_PASSWORD_EXPIRATION_TIME);
        return 0;
    });
    if (rc != 0) {
        manager.reset();
        // Kept as an ASN.1 exception: callers that map it get 1, which the
        // password detection turns into its own code.
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "key database not connected");
    }
    return manager.release();
}

}  // namespace

PYXDBManager* KMCMS_ConnectKeyDb(const char* fileName, const char* password,
                                 PYXKM_BOOL checkExpiry) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM,
                          "KMCMS_ConnectKeyDb(const char*, const char*, PYXDBManager**)");
    if (!fileName || !password)
        throw static_cast<int>(PYXKM_ERR_NULL_PARAMETER);
    char full[PYX_MAX_PATH + 1];
    char base[PYX_MAX_PATH + 1];
    char ext[PYX_MAX_PATH + 1];
    int rc = KMCMS_GetFullPath(full, fileName);
    if (rc == 0)
        rc = KMCMS_GetBaseName(base, full);
    if (rc == 0)
        rc = KMCMS_GetExtName(ext, full);
    if (rc != 0)
        throw static_cast<unsigned>(rc);
    if (kmIsCompanionFileName(full))
        throw static_cast<int>(PYXKM_ERR_INVALID_KEYDB_NAME);
    if (!kmglobal::fileExists(full))
        throw static_cast<int>(PYXKM_ERR_KEYDB_NOT_EXIST);
    return connect(base, ext, password, checkExpiry);
}

int KMCMS_GetFullPath(char* out, const char* fileName) {
    if (!out || !fileName)
        return PYXKM_ERR_NULL_PARAMETER;
    return pyx_fullpath(out, fileName) ? 0 : PYX_ERR_INVALID_ARGUMENT;
}

int KMCMS_GetBaseName(char* out, const char* path) {
    if (!out || !path)
        return PYXKM_ERR_NULL_PARAMETER;
    return pyx_basename(out, path) ? 0 : PYX_ERR_INVALID_ARGUMENT;
}

int KMCMS_GetExtName(char* out, const char* path) {
    if (!out || !path)
        return PYXKM_ERR_NULL_PARAMETER;
    return pyx_extnname(out, path) ? 0 : PYX_ERR_INVALID_ARGUMENT;
}

void KMCMS_SetLabel(const char* text, PYXASNLabelString& out) {
    unsigned n = static_cast<unsigned>(strlen(text)) + 1;
    std::unique_ptr<char[]> scratch(new (std::nothrow) char[n]);
    if (!scratch)
        throw PYXBadAlloc();
    pyx_ntohcpy(scratch.get(), text, n);
    int rc = out.visibleString.set_value_visible(scratch.get());
    if (rc == 0)
        rc = out.select(1);
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "label not set");
}

char* KMCMS_GetLabelText(const PYXASNLabelString& label) {
    PYXString text = PYXASNUtility::getAsString(label);
    return pyx_strdup(text.c_str());
}

PYXASNKeyRecord* KMCMS_KeyDbGetKeyRecByLabel(PYXDBManager& manager, const char* label) {
    if (!label)
        throw static_cast<int>(PYXKM_ERR_NULL_PARAMETER);
    PYXASNLabelString key;
    KMCMS_SetLabel(label, key);
    return manager.getKeyByIndex(PYXDBManager::KeyUniqueIndex::LABEL, key);
}

PYXASNKeyPairRecord* KMCMS_KeyDbGetKeyPairRecByLabel(PYXDBManager& manager, const char* label) {
    if (!label)
        throw static_cast<int>(PYXKM_ERR_NULL_PARAMETER);
    PYXASNLabelString key;
    KMCMS_SetLabel(label, key);
    return manager.getKeyPairByIndex(PYXDBManager::KeyPairUniqueIndex::LABEL, key);
}

PYXASNKeyRecord* KMCMS_KeyDbGetKeyRecByCert(PYXDBManager& manager,
                                            const PYXASNx509Certificate& certificate) {
    PYXASNIssuerAndSerialNumber key;
    PYXASNUtility::getIssuerAndSerialNumber(certificate.tbsCertificate.issuer,
                                            certificate.tbsCertificate.serialNumber, key);
    return manager.getKeyByIndex(PYXDBManager::KeyUniqueIndex::ISSUER_AND_SERIAL_NUMBER, key);
}

PYXASNKeyRecord* KMCMS_KeyDbGetFirstKeyRec(PYXDBManager& manager) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, "KMCMS_KeyDbGetFirstKeyRec()");
    std::unique_ptr<PYXASNKeyRecord> result(new (std::nothrow) PYXASNKeyRecord);
    if (!result)
        throw PYXBadAlloc();
    std::unique_ptr<PYXDBIterator> it(manager.getKeyIterator());
    if (!it)
        throw PYXBadAlloc();
    bool found = false;
    // Every record is read: the last one with a private key is the answer.
    while (std::unique_ptr<PYXASNKeyRecord> record{manager.getKeyNextRecord(*it)}) {
        if (!KMCMS_KeyRecHasPrivateKey(*record))
            continue;
        KMCMS_CopyAsnObject(*record, *result);
        found = true;
    }
    return found ? result.release() : nullptr;
}

bool KMCMS_KeyRecHasPrivateKey(const PYXASNKeyRecord& record) {
    return record.getEncryptedPrivateKeyInfo() != nullptr;
}

bool KMCMS_KeyRecIsTrusted(const PYXASNKeyRecord& record) {
    return (readFlags(record) & kTrusted) != 0;
}

bool KMCMS_KeyRecIsDefault(const PYXASNKeyRecord& record) {
    if (!KMCMS_KeyRecHasPrivateKey(record))
        return false;
    return (readFlags(record) & kDefault) != 0;
}

int KMCMS_KeyRecSetTrusted(PYXASNKeyRecord& record, bool trusted) {
    return changeFlag(record, kTrusted, trusted);
}

int KMCMS_KeyRecSetDefault(PYXASNKeyRecord& record, bool isDefault) {
    return changeFlag(record, kDefault, isDefault);
}

void KMCMS_CollectCertificates(const PYXASNKeyRecordContainer& records,
                               PYXASNCertificateContainer& out) {
    for (unsigned i = 0; i < records.size(); ++i) {
        const PYXASNKeyRecord* record = records[i];
        if (!record)
            continue;
        std::unique_ptr<PYXASNx509Certificate> copy(new (std::nothrow) PYXASNx509Certificate);
        if (!copy)
            throw PYXBadAlloc();
        KMCMS_CopyAsnObject(record->getCertificate(), *copy);
        if (!out.push_back(copy.get()))
            throw PYXBadAlloc();
        copy.release();
    }
}

PYXASNKeyRecord* KMCMS_FindKeyRecByCert(const PYXASNKeyRecordContainer& records,
                                        const PYXASNx509Certificate& certificate) {
    for (unsigned i = 0; i < records.size(); ++i) {
        const PYXASNKeyRecord* record = records[i];
        if (!record || PYXASNObject::compare(record->getCertificate(), certificate) != 0)
            continue;
        std::unique_ptr<PYXASNKeyRecord> copy(new (std::nothrow) PYXASNKeyRecord);
        if (!copy)
            throw PYXBadAlloc();
        KMCMS_CopyAsnObject(*record, *copy);
        return copy.release();
    }
    return nullptr;
}

void KMCMS_CopyAsnObject(const PYXASNObject& source, PYXASNObject& destination) {
    PYXBuffer der = PYXASNUtility::getDEREncoding(source);
    PYXASNUtility::setDEREncoding(der.get(), destination);
}
