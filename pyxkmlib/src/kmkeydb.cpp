// The life of a key database through the API: creation with the built-in
// certificates, opening, closing, the password expiry, the password change
// with the re-encryption of every stored key, and the stash file.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmnames.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"
#include "pyxkryutility.h"
#include "pyxstashfile.h"
#include "pyxsystem.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

int (*kmSeedNewKeyDb)(PYXDBManager& manager) = &KMCMS_InsertBuiltinCAs;

namespace {

using ManagerPtr = std::unique_ptr<PYXDBManager>;

// The names of one database: absolute key file, store base and extension,
// and the two companions.
struct DbNames {
    char full[PYX_MAX_PATH + 1];
    char base[PYX_MAX_PATH + 1];
    char ext[PYX_MAX_PATH + 1];
    std::vector<char> rdb;
    std::vector<char> crl;

    int form(const char* keyDbFileName) {
        int rc = KMCMS_GetFullPath(full, keyDbFileName);
        if (rc == 0)
            rc = KMCMS_GetBaseName(base, full);
        if (rc == 0)
            rc = KMCMS_GetExtName(ext, full);
        if (rc != 0)
            return rc == PYXKM_ERR_NULL_PARAMETER ? rc : kmMapToolkitCode(rc);
        // Its companions would be another database's files.
        if (kmIsCompanionFileName(full))
            return PYXKM_ERR_INVALID_KEYDB_NAME;
        rdb.resize(strlen(full) + 5);
        crl.resize(strlen(full) + 5);
        rc = KMCMS_ChangeFileExtension(rdb.data(), full, ".rdb");
        if (rc == 0)
            rc = KMCMS_ChangeFileExtension(crl.data(), full, ".crl");
        return rc;
    }
};

// A view whose whole extent is the password: the store compares the views
// it is given from their start, which for a growable buffer is its block.
PYXASNCBuffer plainView(const PYXBuffer& bytes) {
    return PYXASNCBuffer(const_cast<unsigned char*>(bytes.getValue()), bytes.getLength());
}

bool expiryFits(long expireTime) {
    return expireTime >= INT32_MIN && expireTime <= INT32_MAX;
}

int connectNamed(const DbNames& names, const char* password,
                 PYXDBConnectInfo::ConnectType type, ManagerPtr& out) {
    return kmGuard([&] {
        PYXBuffer secret = PYXKRYUtility::getPasswordAsBuffer(password);
        PYXDBConnectInfo::FILE info(names.base, secret.get(), type,
                                    PYXDBConnectInfo::ACCESS_READWRITE, kmglobal::factory(),
                                    names.ext, ".rdb", ".crl");
        out.reset(PYXDBManager::connectDB(info));
        return 0;
    });
}

int registerDb(const DbNames& names, const char* password, long expiry, ManagerPtr& manager,
               PYXKM_DB_HANDLE* out) {
    int rc = kmglobal::registryAdd(names.full, password, static_cast<std::int32_t>(expiry),
                                   names.rdb.data(), names.crl.data(),
                                   kmglobal::fileExists(names.rdb.data()),
                                   kmglobal::fileExists(names.crl.data()), manager.get(), out);
    if (rc == 0)
        manager.release();
    return rc;
}

// A key decrypts with from and is encrypted again under to; one that
// already opens with to is left as it is (a change that was cut short).
// True when the key was rewritten.
bool reencrypt(PYXASNEncryptedPrivateKeyInfo& epki, const PYXBuffer& from, const PYXBuffer& to) {
    PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
    try {
        KMCMS_GetPrivateKeyInfo(epki, from, key);
    } catch (const PYXException&) {
        // Neither password opens it: the first failure stands.
        PYXASNPrivateKeyInfo probe(PYXASN_SENSITIVE);
        KMCMS_GetPrivateKeyInfo(epki, to, probe);
        return false;
    }
    KMCMS_GetEncryptedPrivateKeyInfo(key, to, epki);
    return true;
}

template <class Record, class Next, class Key, class Update>
int updateAll(PYXDBIterator* iterator, const char* from, const char* to, int limit, int* count,
              Next next, Key keyOf, Update update) {
    if (count)
        *count = 0;
    return kmGuard([&] {
        PYXBuffer fromBuffer = PYXKRYUtility::getPasswordAsBuffer(from);
        PYXBuffer toBuffer = PYXKRYUtility::getPasswordAsBuffer(to);
        std::unique_ptr<PYXDBIterator> it(iterator);
        if (!it)
            throw PYXBadAlloc();
        int done = 0;
        while (limit == 0 || done < limit) {
            std::unique_ptr<Record> record(next(*it));
            if (!record)
                break;
            PYXASNEncryptedPrivateKeyInfo* epki = keyOf(*record);
            if (!epki || !reencrypt(*epki, fromBuffer, toBuffer))
                continue;
            update(*record);
            ++done;
            if (count)
                *count = done;
        }
        return 0;
    });
}

}  // namespace

int kmConnectKeyDb(const char* fileName, const char* password,
                   std::unique_ptr<PYXDBManager>& out) {
    try {
        out.reset(KMCMS_ConnectKeyDb(fileName, password, 0));
        return 0;
    } catch (const PYXASNException& e) {
        return e.getError();  // the mapped code of the connect
    } catch (unsigned code) {
        return kmMapToolkitCode(static_cast<int>(code));
    } catch (int code) {
        return code;
    } catch (const PYXBadAlloc&) {
        return PYXKM_ERR_MEMORY_ALLOCATE;
    } catch (...) {
        return PYXKM_ERR_UNKNOWN;
    }
}

int KMCMS_CreateEmptyNewKeyDb(const char* keyDbFileName, const char* password, long expireTime,
                              PYXKM_DB_HANDLE* keyDbHandle) {
    KM_TRACE("KMCMS_CreateEmptyNewKeyDb()");
    if (!keyDbHandle || !keyDbFileName || !password)
        return PYXKM_ERR_NULL_PARAMETER;
    *keyDbHandle = nullptr;
    if (!expiryFits(expireTime))
        return PYXKM_ERR_PARAMETER;
    DbNames names;
    int rc = names.form(keyDbFileName);
    if (rc != 0)
        return rc;
    if (kmglobal::fileExists(names.full) || kmglobal::fileExists(names.rdb.data()) ||
        kmglobal::fileExists(names.crl.data()))
        return PYXKM_ERR_DATABASE_ALREADY_EXISTS;
    ManagerPtr manager;
    rc = connectNamed(names, password, PYXDBConnectInfo::CONNECT_CREATE, manager);
    if (rc == 0 && expireTime > 0)
        rc = kmGuard([&] {
            manager->setDBPasswordExpirationTime(static_cast<std::time_t>(expireTime));
            return 0;
        });
    if (rc == 0)
        rc = registerDb(names, password, expireTime, manager, keyDbHandle);
    if (rc != 0) {
        manager.reset();
        if (rc != PYXKM_ERR_DATABASE_ALREADY_EXISTS && kmglobal::fileExists(names.full))
            PYXKM_RemoveKeyDb(names.full);
    }
    return rc;
}

int KMCMS_CreateNewKeyDb(const char* keyDbFileName, const char* password, long expireTime,
                         PYXKM_DB_HANDLE* keyDbHandle) {
    KM_TRACE("KMCMS_CreateNewKeyDb()");
    int rc = KMCMS_CreateEmptyNewKeyDb(keyDbFileName, password, expireTime, keyDbHandle);
    if (rc != 0)
        return rc;
    PYXDBManager* manager = kmglobal::registryManager(*keyDbHandle);
    rc = manager ? kmGuard([&] { return kmSeedNewKeyDb(*manager); })
                 : static_cast<int>(PYXKM_ERR_INVALID_DB_HANDLE);
    if (rc != 0) {
        const kmglobal::DbEntry* entry = kmglobal::registryFind(*keyDbHandle);
        std::string full = entry ? entry->keyFileName : keyDbFileName;
        PYXKM_CloseKeyDb(*keyDbHandle);
        PYXKM_RemoveKeyDb(full.c_str());
        *keyDbHandle = nullptr;
    }
    return rc;
}

int KMCMS_OpenKeyDb(const char* keyDbFileName, const char* password,
                    PYXKM_DB_HANDLE* keyDbHandle) {
    KM_TRACE("KMCMS_OpenKeyDb(const char*, const char*, PYXKM_DB_HANDLE*)");
    if (!keyDbHandle || !keyDbFileName || !password)
        return PYXKM_ERR_NULL_PARAMETER;
    *keyDbHandle = nullptr;
    DbNames names;
    int rc = names.form(keyDbFileName);
    if (rc != 0)
        return rc;
    if (!kmglobal::fileExists(names.full))
        return PYXKM_ERR_KEYDB_NOT_EXIST;
    ManagerPtr manager;
    rc = connectNamed(names, password, PYXDBConnectInfo::CONNECT_OPEN, manager);
    if (rc != 0)
        return rc;
    long expiry = 0;
    rc = kmGuard([&] {
        expiry = static_cast<long>(manager->getDBPasswordExpirationTime());
        if (expiry > 0 && manager->hasDBPasswordExpired())
            return static_cast<int>(PYXKM_ERR_PASSWORD_EXPIRATION_TIME);
        return 0;
    });
    if (rc == 0)
        rc = registerDb(names, password, expiry, manager, keyDbHandle);
    return rc;
}

int KMCMS_CloseKeyDb(PYXKM_DB_HANDLE keyDbHandle) {
    if (!keyDbHandle)
        return PYXKM_ERR_INVALID_DB_HANDLE;
    kmglobal::registryRemove(keyDbHandle);
    return 0;
}

int KMCMS_GetKeyDbPwdExpireTime(const char* keyDbFileName, const char* password,
                                long* expireTime) {
    KM_TRACE("KMCMS_GetKeyDbPwdExpireTime()");
    if (!keyDbFileName || !password || !expireTime)
        return PYXKM_ERR_NULL_PARAMETER;
    ManagerPtr manager;
    int rc = kmConnectKeyDb(keyDbFileName, password, manager);
    if (rc != 0)
        return rc;
    return kmGuard([&] {
        *expireTime = static_cast<long>(manager->getDBPasswordExpirationTime());
        return 0;
    });
}

int KMCMS_KeyDbUpdateEPKIWithNewPwd(PYXDBManager& manager, const char* from, const char* to,
                                    int limit, int* count) {
    KM_TRACE("KMCMS_KeyDbUpdateEPKIWithNewPwd()");
    return updateAll<PYXASNKeyRecord>(
        manager.getKeyIterator(), from, to, limit, count,
        [&](PYXDBIterator& it) { return manager.getKeyNextRecord(it); },
        [](PYXASNKeyRecord& r) { return r.getEncryptedPrivateKeyInfo(); },
        [&](PYXASNKeyRecord& r) {
            manager.updateKeyByIndex(PYXDBManager::KeyUniqueIndex::RECORD_ID, r);
        });
}

int KMCMS_ReqKeyDbUpdateEPKIWithNewPwd(PYXDBManager& manager, const char* from, const char* to,
                                       int limit, int* count) {
    KM_TRACE("KMCMS_ReqKeyDbUpdateEPKIWithNewPwd()");
    return updateAll<PYXASNKeyPairRecord>(
        manager.getKeyPairIterator(), from, to, limit, count,
        [&](PYXDBIterator& it) { return manager.getKeyPairNextRecord(it); },
        [](PYXASNKeyPairRecord& r) { return &r.getKeyPair().encryptedPrivateKeyInfo; },
        [&](PYXASNKeyPairRecord& r) {
            manager.updateKeyPairByIndex(PYXDBManager::KeyPairUniqueIndex::RECORD_ID, r);
        });
}

int KMCMS_ChangeKeyDbPwd(const char* keyDbFileName, const char* oldPassword,
                         const char* newPassword, long newExpireTime, long* oldExpireTime) {
    KM_TRACE("KMCMS_ChangeKeyDbPwd()");
    if (!keyDbFileName || !oldPassword || !newPassword)
        return PYXKM_ERR_NULL_PARAMETER;
    if (!expiryFits(newExpireTime))
        return PYXKM_ERR_PARAMETER;
    ManagerPtr manager;
    int rc = kmConnectKeyDb(keyDbFileName, oldPassword, manager);
    if (rc != 0)
        return rc;
    long oldExpiry = 0;
    rc = kmGuard([&] {
        oldExpiry = static_cast<long>(manager->getDBPasswordExpirationTime());
        return 0;
    });
    if (oldExpireTime)
        *oldExpireTime = oldExpiry;
    // The keys first and the files' own password last: a change cut short
    // leaves the old password opening the files and every key readable by
    // one of the two, so the same change run again finishes it.
    int keys = 0;
    int pairCount = 0;
    bool pairs = false;
    if (rc == 0)
        rc = KMCMS_KeyDbUpdateEPKIWithNewPwd(*manager, oldPassword, newPassword, 0, &keys);
    if (rc == 0) {
        rc = kmGuard([&] {
            pairs = manager->isKeyPairEnabled();
            return 0;
        });
        if (rc == 0 && pairs)
            rc = KMCMS_ReqKeyDbUpdateEPKIWithNewPwd(*manager, oldPassword, newPassword, 0,
                                                    &pairCount);
    }
    if (rc == 0)
        rc = kmGuard([&] {
            PYXBuffer from = PYXKRYUtility::getPasswordAsBuffer(oldPassword);
            PYXBuffer to = PYXKRYUtility::getPasswordAsBuffer(newPassword);
            manager->setDBPassword(plainView(from), plainView(to),
                                   static_cast<std::time_t>(newExpireTime));
            return 0;
        });
    if (rc == 0)
        return 0;
    // Undo: the keys this call re-encrypted go back under the old password
    // (the files' password was not changed); a limit of 0 would mean all.
    int undone = 0;
    int undo = keys == 0 ? 0
                         : KMCMS_KeyDbUpdateEPKIWithNewPwd(*manager, newPassword, oldPassword,
                                                           keys, &undone);
    if (undo == 0 && pairs && pairCount != 0)
        undo = KMCMS_ReqKeyDbUpdateEPKIWithNewPwd(*manager, newPassword, oldPassword, pairCount,
                                                  &undone);
    return undo == 0 ? rc : static_cast<int>(PYXKM_ERR_DATABASE_PASSWORD_CORRUPTION);
}

int KMCMS_UpdateKeysWithPasswd(const PYXASNKeyRecordContainer& source, const char* to,
                               PYXASNKeyRecordContainer& destination, const char* from) {
    KM_TRACE("KMCMS_UpdateKeysWithPasswd()");
    return kmGuard([&] {
        PYXBuffer fromBuffer = PYXKRYUtility::getPasswordAsBuffer(from);
        PYXBuffer toBuffer = PYXKRYUtility::getPasswordAsBuffer(to);
        bool same = strcmp(from, to) == 0;
        for (unsigned i = 0; i < source.size(); ++i) {
            const PYXASNKeyRecord* record = source[i];
            if (!record)
                continue;
            std::unique_ptr<PYXASNKeyRecord> copy(new PYXASNKeyRecord);
            KMCMS_CopyAsnObject(*record, *copy);
            if (!same && KMCMS_KeyRecHasPrivateKey(*copy)) {
                PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
                KMCMS_GetPrivateKeyInfo(*copy->getEncryptedPrivateKeyInfo(), fromBuffer, key);
                KMCMS_GetEncryptedPrivateKeyInfo(key, toBuffer,
                                                 *copy->getEncryptedPrivateKeyInfo());
            }
            if (!destination.push_back(copy.get()))
                throw PYXBadAlloc();
            copy.release();
        }
        return 0;
    });
}

int KMCMS_UpdateKeypairsWithPasswd(const PYXASNKeyPairRecordContainer& source, const char* to,
                                   PYXASNKeyPairRecordContainer& destination, const char* from) {
    KM_TRACE("KMCMS_UpdateKeypairsWithPasswd()");
    return kmGuard([&] {
        PYXBuffer fromBuffer = PYXKRYUtility::getPasswordAsBuffer(from);
        PYXBuffer toBuffer = PYXKRYUtility::getPasswordAsBuffer(to);
        bool same = strcmp(from, to) == 0;
        for (unsigned i = 0; i < source.size(); ++i) {
            const PYXASNKeyPairRecord* record = source[i];
            if (!record)
                continue;
            std::unique_ptr<PYXASNKeyPairRecord> copy(new PYXASNKeyPairRecord);
            KMCMS_CopyAsnObject(*record, *copy);
            if (!same) {
                PYXASNEncryptedPrivateKeyInfo& epki = copy->getKeyPair().encryptedPrivateKeyInfo;
                PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
                KMCMS_GetPrivateKeyInfo(epki, fromBuffer, key);
                KMCMS_GetEncryptedPrivateKeyInfo(key, toBuffer, epki);
            }
            if (!destination.push_back(copy.get()))
                throw PYXBadAlloc();
            copy.release();
        }
        return 0;
    });
}

int KMCMS_StashKeyDbPwd(const char* keyDbFileName, const char* password) {
    if (!keyDbFileName || !password)
        return PYXKM_ERR_NULL_PARAMETER;
    std::vector<char> name(strlen(keyDbFileName) + 5);
    int rc = KMCMS_ChangeFileExtension(name.data(), keyDbFileName, ".sth");
    if (rc != 0)
        return rc;
    unsigned char block[pyxstash::kFileSize];
    pyxstash::scramble(password, strlen(password), block);
    // Owner-only, always; a link at the name is not followed.
    int fd = open(name.data(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || fchmod(fd, 0600) != 0) {
        if (fd >= 0)
            close(fd);
        explicit_bzero(block, sizeof block);
        return PYXKM_ERR_FILE_OPEN_TO_WRITE;
    }
    std::size_t written = 0;
    while (written < sizeof block) {
        ssize_t n = write(fd, block + written, sizeof block - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    explicit_bzero(block, sizeof block);
    bool closed = close(fd) == 0;
    if (written < sizeof block || !closed) {
        unlink(name.data());
        return PYXKM_ERR_FILE_WRITE;
    }
    return 0;
}
