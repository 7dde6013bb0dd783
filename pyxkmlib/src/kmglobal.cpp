// Initialisation, the mutex pool, the algorithm factory, the open-database
// registry, and the crypto-strength policy.
#include "kmglobal.h"

#include <string.h>
#include <sys/stat.h>

#include <new>

#include "dadavoglobal.h"
#include "kmerrors.h"
#include "pyxdbmanager.h"
#include "pyxkryattachinfo.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxmutex.h"
#include "pyxtrace.h"
#include "pyxvalmanager.h"

namespace {

// The core stays started while this library is loaded.
DADAVOGlobal s_dadavoGlobal PYX_INIT_FIRST;
DADAVOGlobal s_dadavoGlobal2 PYX_INIT_FIRST;

constexpr unsigned kPoolSize = 10;

// The library's own factory class, so that its destruction is ours.
class KMAlgorithmFactory : public PYXKRYCompositeAlgorithmFactory {
public:
    ~KMAlgorithmFactory() override = default;
};

struct Node {
    kmglobal::DbEntry* entry;
    Node* next;
};

bool s_initialised = false;
PYXMutex* s_globalMutex = nullptr;
PYXMutex* s_pool[kPoolSize + 1] = {};
unsigned s_poolCounter = 0;
unsigned s_registryMutexId = 0;
unsigned s_factoryMutexId = 0;
bool s_factoryInitialised = false;
Node* s_head = nullptr;
Node* s_tail = nullptr;
// Handles are numbers that are never given twice, so a closed handle never
// names a later database.
std::uintptr_t s_lastHandle = 0;

struct FactoryHolder {
    PYXKRYCompositeAlgorithmFactory* factory = nullptr;
    ~FactoryHolder() { delete factory; }
};
FactoryHolder s_factory;

class GlobalLock {
public:
    GlobalLock() { s_globalMutex->lock(); }
    ~GlobalLock() { s_globalMutex->unlock(); }
    GlobalLock(const GlobalLock&) = delete;
    GlobalLock& operator=(const GlobalLock&) = delete;
};

void KMCMS_InitLog() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, "KMCMS_InitLog()");
}

int KMCMS_InitAlgorithmFactory() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM,
                          "KMCMS_InitAlgorithmFactory(void)");
    int rc = kmGuard([] {
        if (!s_factoryInitialised) {
            KMAlgorithmFactory* made = new (std::nothrow) KMAlgorithmFactory;
            if (!made)
                throw PYXBadAlloc();
            delete s_factory.factory;
            s_factory.factory = made;
            made->attachImpl(PYXKRYAttachInfo::SOFTWARE());
            s_factoryInitialised = true;
        }
        return 0;
    });
    if (rc != 0)
        return rc;
    GlobalLock lock;
    if (s_factoryMutexId == 0)
        s_factoryMutexId = kmglobal::allocateMutex();
    return s_factoryMutexId == 0 ? PYXKM_ERR_CREATE_MUTEX : 0;
}

int setUpRegistry() {
    GlobalLock lock;
    if (s_registryMutexId == 0)
        s_registryMutexId = kmglobal::allocateMutex();
    if (s_registryMutexId == 0)
        return PYXKM_ERR_CREATE_MUTEX;
    kmglobal::PoolLock registry(s_registryMutexId);
    if (!s_head) {
        Node* node = new (std::nothrow) Node{nullptr, nullptr};
        if (!node)
            return PYXKM_ERR_MEMORY_ALLOCATE;
        s_head = s_tail = node;
    }
    return 0;
}

void freeEntry(kmglobal::DbEntry* entry) {
    PYXKM_Free(entry->keyFileName);
    PYXKM_Free(entry->reqFileName);
    PYXKM_Free(entry->crlFileName);
    if (entry->password) {
        explicit_bzero(entry->password, strlen(entry->password));
        PYXKM_Free(entry->password);
    }
    delete entry;
}

}  // namespace

int kmglobal::init() {
    if (s_initialised)
        return 0;
    KMCMS_InitLog();
    if (!s_globalMutex) {
        for (PYXMutex*& slot : s_pool)
            slot = nullptr;
        try {
            s_globalMutex = new PYXMutex;
        } catch (...) {
            return PYXKM_ERR_CREATE_MUTEX;
        }
    }
    int rc = setUpRegistry();
    if (rc != 0)
        return rc;
    rc = KMCMS_InitAlgorithmFactory();
    if (rc != 0)
        return rc;
    s_initialised = true;
    return 0;
}

unsigned kmglobal::allocateMutex() {
    if (!s_globalMutex)
        return 0;
    GlobalLock lock;
    unsigned id = ++s_poolCounter;
    if (id > kPoolSize) {
        s_poolCounter = kPoolSize + 1;  // stays out of range, never wraps
        return 0;
    }
    try {
        s_pool[id] = new PYXMutex;
    } catch (...) {
        return 0;
    }
    return id;
}

void kmglobal::lockMutex(unsigned id) {
    if (id >= 1 && id <= kPoolSize && s_pool[id])
        s_pool[id]->lock();
}

void kmglobal::unlockMutex(unsigned id) {
    if (id >= 1 && id <= kPoolSize && s_pool[id])
        s_pool[id]->unlock();
}

const PYXKRYAlgorithmFactory* kmglobal::factory() {
    return s_factory.factory;
}

unsigned kmglobal::factoryMutexId() {
    return s_factoryMutexId;
}

int kmglobal::registryAdd(const char* keyFileName, const char* password, std::int32_t expiry,
                          const char* reqFileName, const char* crlFileName, bool reqFilePresent,
                          bool crlFilePresent, PYXDBManager* manager, PYXKM_DB_HANDLE* out) {
    if (!keyFileName || !password || !reqFileName || !crlFileName || !manager || !out)
        return PYXKM_ERR_NULL_PARAMETER;
    *out = nullptr;
    DbEntry* entry = new (std::nothrow) DbEntry{};
    Node* node = new (std::nothrow) Node{nullptr, nullptr};
    if (!entry || !node) {
        delete entry;
        delete node;
        return PYXKM_ERR_MEMORY_ALLOCATE;
    }
    PoolLock lock(s_registryMutexId);
    int rc = 0;
    if (!s_head || !s_tail || s_registryMutexId == 0)
        rc = PYXKM_ERR_NOT_INITIALIZED;
    else if (s_tail->entry)
        rc = PYXKM_ERR_DB_TABLE_CORRUPTED;
    if (rc == 0) {
        entry->keyFileName = PYXKM_Strdup(keyFileName);
        entry->reqFileName = PYXKM_Strdup(reqFileName);
        entry->crlFileName = PYXKM_Strdup(crlFileName);
        entry->password = PYXKM_Strdup(password);
        if (!entry->keyFileName || !entry->reqFileName || !entry->crlFileName ||
            !entry->password)
            rc = PYXKM_ERR_MEMORY_ALLOCATE;
    }
    if (rc != 0) {
        freeEntry(entry);
        delete node;
        return rc;
    }
    entry->expiry = expiry;
    entry->reqFilePresent = reqFilePresent;
    entry->crlFilePresent = crlFilePresent;
    entry->manager = manager;
    entry->handle = reinterpret_cast<PYXKM_DB_HANDLE>(++s_lastHandle);
    s_tail->entry = entry;
    s_tail->next = node;
    s_tail = node;
    *out = entry->handle;
    return 0;
}

const kmglobal::DbEntry* kmglobal::registryFind(PYXKM_DB_HANDLE handle) {
    PoolLock lock(s_registryMutexId);
    for (Node* n = s_head; n && n->entry; n = n->next)
        if (n->entry->handle == handle)
            return n->entry;
    return nullptr;
}

PYXDBManager* kmglobal::registryManager(PYXKM_DB_HANDLE handle) {
    const DbEntry* entry = registryFind(handle);
    return entry ? entry->manager : nullptr;
}

void kmglobal::registryRemove(PYXKM_DB_HANDLE handle) {
    DbEntry* entry = nullptr;
    {
        PoolLock lock(s_registryMutexId);
        Node* previous = nullptr;
        for (Node* n = s_head; n && n->entry; previous = n, n = n->next) {
            if (n->entry->handle != handle)
                continue;
            entry = n->entry;
            if (previous)
                previous->next = n->next;
            else
                s_head = n->next;
            delete n;
            break;
        }
    }
    if (!entry)
        return;
    // Disconnecting writes the files; no other registry user waits for it.
    delete entry->validation;
    delete entry->manager;
    freeEntry(entry);
}

bool kmglobal::fileExists(const char* name) {
    struct stat st;
    return name && stat(name, &st) == 0;
}

unsigned int KMCMS_GetMaxCryptoKeySize(PYXKM_CryptoAlgorithm kind) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM,
                          "KMCMS_GetMaxCryptoKeySize(PYXKM_CryptoAlgorithm)");
    switch (kind) {
    case 1: case 2: case 4: case 5: case 6: case 7:
        return 0xFFFFFFFFu;
    default:
        return 0;
    }
}

PYXKM_BOOL KMCMS_IsKRBGenerationAllowed(PYXKM_CryptoAlgorithm) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM,
                          "KMCMS_IsKRBGenerationAllowed(PYXKM_CryptoAlgorithm)");
    return 0;
}
