// PYXLibraryManager.
#include "pyxlibrarymanager.h"

#include <functional>
#include <new>

#include "pyxlibraryregistry.h"
#include "pyxsystem.h"
#include "pyxtrace.h"
#include "pyxutility.h"

PYXMutex* g_pyxRegistryMutex = nullptr;
std::vector<PYXLibraryManagerInfo>* g_pyxRegistry = nullptr;

// ---- PYXLibraryManagerInfo ----

PYXLibraryManagerInfo::PYXLibraryManagerInfo() : name(""), function(nullptr), module(nullptr) {}

PYXLibraryManagerInfo::PYXLibraryManagerInfo(const PYXString& n, PYXLibraryEntry f)
    : name(n), function(f), module(nullptr) {}

bool PYXLibraryManagerInfo::operator==(const PYXLibraryManagerInfo& other) const {
    return name.compare(other.name) == 0 && function == other.function && module == other.module;
}

bool PYXLibraryManagerInfo::operator<(const PYXLibraryManagerInfo& other) const {
    return name.compare(other.name) < 0 && std::less<PYXLibraryEntry>()(function, other.function) &&
           std::less<void*>()(module, other.module);
}

// ---- The registry ----

namespace {

typedef std::vector<PYXLibraryManagerInfo> Registry;

// Holds the registry mutex for a scope. release() is the normal way out and
// raises when the unlock fails; leaving by an exception unlocks quietly.
class RegistryLock {
public:
    RegistryLock() { g_pyxRegistryMutex->lock(); }
    ~RegistryLock() {
        if (!m_held)
            return;
        try {
            g_pyxRegistryMutex->unlock();
        } catch (...) {
        }
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    void release() {
        m_held = false;
        g_pyxRegistryMutex->unlock();
    }

private:
    bool m_held = true;
};

bool registry_exists() {
    return g_pyxRegistryMutex && g_pyxRegistry;
}

// The first entry of that name (exact, case-sensitive comparison).
Registry::iterator findLibraryInfo(const PYXString& entryName) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "findLibraryInfo");
    for (Registry::iterator it = g_pyxRegistry->begin(); it != g_pyxRegistry->end(); ++it)
        if (it->name.compare(entryName) == 0)
            return it;
    return g_pyxRegistry->end();
}

// Erases the first entry of function; false when there is none.
bool removeLibraryInfo(PYXLibraryEntry function) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "removeLibraryInfo");
    for (Registry::iterator it = g_pyxRegistry->begin(); it != g_pyxRegistry->end(); ++it) {
        if (it->function == function) {
            g_pyxRegistry->erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

PYXLibraryEntry PYXLibraryManager::loadLibrary(const PYXString& entryName,
                                               const PYXString& libraryFile) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "loadLibrary");
    if (!registry_exists())
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_MUTEX_LOCK_FAILED, "");
    PYXLibraryEntry function = nullptr;
    {
        RegistryLock lock;
        Registry::iterator it = findLibraryInfo(entryName);
        if (it != g_pyxRegistry->end())
            function = it->function;
        lock.release();
    }
    if (function)
        return function;

    // The library's start-up registers its entries; the mutex is not held.
    void* module = nullptr;
    int rc = pyx_load_library(libraryFile.c_str(), &module);
    if (rc != 0) {
        PYXException e(
            __FILE_NAME__, __LINE__, PYX_ERR_LOAD_LIBRARY_FAILED,
            "pyx_load_library(" + libraryFile + ") returned error " + PYXUtility::numToString(rc));
        e.trace(PYXTRACE_COMMON, PYXTrace::globalTrace());
        throw e;
    }
    RegistryLock lock;
    Registry::iterator it = findLibraryInfo(entryName);
    if (it != g_pyxRegistry->end()) {
        it->module = module;
        function = it->function;
    }
    lock.release();
    return function;
}

void PYXLibraryManager::addLibEntry(const PYXString& entryName, PYXLibraryEntry function) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "addLibEntry");
    if (!registry_exists())
        return;
    RegistryLock lock;
    if (findLibraryInfo(entryName) == g_pyxRegistry->end())
        g_pyxRegistry->push_back(PYXLibraryManagerInfo(entryName, function));
    lock.release();
}

void PYXLibraryManager::removeLibEntries(PYXLibraryEntry function) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, "removeLibEntries");
    if (!registry_exists())
        return;
    RegistryLock lock;
    while (removeLibraryInfo(function)) {
    }
    lock.release();
}

// ---- Start-up and shutdown ----

void pyx_create_library_registry() {
    try {
        g_pyxRegistryMutex = new PYXMutex();
    } catch (...) {
        g_pyxRegistryMutex = nullptr;
    }
    g_pyxRegistry = new (std::nothrow) Registry();
}

void pyx_free_registered_libraries() noexcept {
    std::vector<void*> modules;
    try {
        if (registry_exists()) {
            RegistryLock lock;
            for (Registry::reverse_iterator it = g_pyxRegistry->rbegin();
                 it != g_pyxRegistry->rend(); ++it)
                modules.push_back(it->module);
            lock.release();
        }
    } catch (...) {
        // Without the lock nothing was copied; after a failed unlock the copy is whole.
    }
    // Outside the lock: a library's shutdown code may remove its entries.
    for (void* module : modules) {
        if (!module)
            continue;
        int rc = pyx_free_library(module);
        if (rc == 0)
            continue;
        try {
            PYXException e(__FILE_NAME__, __LINE__, PYX_ERR_FREE_LIBRARY_FAILED, "pyx_free_library",
                           rc);
            e.trace(PYXTRACE_COMMON, PYXTrace::globalTrace());
        } catch (...) {
        }
    }
}

void pyx_destroy_library_registry() noexcept {
    delete g_pyxRegistry;
    g_pyxRegistry = nullptr;
    delete g_pyxRegistryMutex;
    g_pyxRegistryMutex = nullptr;
}

PYXLibraryManager::PYXLibraryManager() {}

PYXLibraryManager::~PYXLibraryManager() {}
