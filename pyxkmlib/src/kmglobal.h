// The library's process-wide state: initialisation, the mutex pool, the
// algorithm factory and the registry of open key databases.
#ifndef KMGLOBAL_H
#define KMGLOBAL_H

#include <atomic>
#include <cstdint>

#include "pyxkeyadmin.h"

class PYXDBManager;
class PYXVALManager;
class PYXKRYAlgorithmFactory;

namespace kmglobal {

// PYXKM_Init's steps; 0 or a code.
int init();

// Pool mutexes, numbered 1 to 10: a new id or 0 (the pool has no more).
// Ids are never given back; lock and unlock of an unknown id do nothing.
unsigned allocateMutex();
void lockMutex(unsigned id);
void unlockMutex(unsigned id);

// Holds a pool mutex for a scope.
class PoolLock {
public:
    explicit PoolLock(unsigned id) : m_id(id) { lockMutex(id); }
    ~PoolLock() { unlockMutex(m_id); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    unsigned m_id;
};

// The factory every crypto operation and connection uses; null before init.
const PYXKRYAlgorithmFactory* factory();
unsigned factoryMutexId();

// One open key database.
struct DbEntry {
    PYXKM_DB_HANDLE handle;
    char* keyFileName;
    char* reqFileName;
    char* crlFileName;
    char* password;
    std::int32_t expiry;
    bool reqFilePresent;
    bool crlFilePresent;
    PYXDBManager* manager;  // owned
    // The chain validation's manager, kept from one call to the next and
    // held by one call at a time (kmvalidate.cpp); owned.
    mutable PYXVALManager* validation = nullptr;
    mutable unsigned validationTables = 0;  // the tables enabled when it was made
    mutable std::atomic<bool> validationHeld{false};
};

// 0, or 58 for a null argument, 71, 69 before init, 70 for a broken list.
// On success the entry owns the manager; on failure the caller keeps it.
int registryAdd(const char* keyFileName, const char* password, std::int32_t expiry,
                const char* reqFileName, const char* crlFileName, bool reqFilePresent,
                bool crlFilePresent, PYXDBManager* manager, PYXKM_DB_HANDLE* out);
// The entry stays valid until the handle is removed.
const DbEntry* registryFind(PYXKM_DB_HANDLE handle);
PYXDBManager* registryManager(PYXKM_DB_HANDLE handle);
// Disconnects the database and wipes the password copy; unknown: nothing.
void registryRemove(PYXKM_DB_HANDLE handle);

// True when the name exists; false for null.
bool fileExists(const char* name);

}  // namespace kmglobal

unsigned int KMCMS_GetMaxCryptoKeySize(PYXKM_CryptoAlgorithm kind);
PYXKM_BOOL KMCMS_IsKRBGenerationAllowed(PYXKM_CryptoAlgorithm kind);

#endif
