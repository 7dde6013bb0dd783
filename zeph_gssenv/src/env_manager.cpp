// The environment manager's list, blobs, callbacks and lock (pyxzephenv.h).
#include <cstring>
#include <new>
#include <vector>

#include "pyxzephenv.h"
#include "env_element.h"
#include "zephenvint.h"

namespace {

const char kSource[] = "zeph_gssenv/src/env_manager";

}  // namespace

PYXZEPHRecipientState::~PYXZEPHRecipientState() {}

PYXZEPHEnvManager::PYXZEPHEnvManager()
    : m_lastSerial(0), m_lastHandle(0), m_wrapped(false), m_mutex() {}

PYXZEPHEnvManager::~PYXZEPHEnvManager() {
    // Reachable from a static, so leak checkers do not count it.
    static auto* kept = new std::vector<enElement*>;
    kept->insert(kept->end(), m_list.begin(), m_list.end());
    m_list.clear();
}

void PYXZEPHEnvManager::lockEX() {
    m_mutex.lock();
}

void PYXZEPHEnvManager::unlockEX() {
    m_mutex.unlock();
}

void PYXZEPHEnvManager::lockSH() {
    m_mutex.lock();
}

void PYXZEPHEnvManager::unlockSH() {
    m_mutex.unlock();
}

PYXZEPHEnvManager::enElement* PYXZEPHEnvManager::getElement(std::uint32_t envHandle) const {
    for (enElement* e : m_list)
        if (e->handle == envHandle)
            return e;
    return nullptr;
}

unsigned PYXZEPHEnvManager::usableElement(std::uint32_t envHandle, enElement*& element) const {
    element = getElement(envHandle);
    if (!element)
        return PYXZEPH_NOT_FOUND;
    if (PYXZEPHGSSEnvGlobal().getCRMgr().credExpired(element->credHandle) != 0)
        return PYXZEPH_CRED_EXPIRED;
    return PYXZEPH_OK;
}

unsigned PYXZEPHEnvManager::insert(std::uint32_t credHandle, gss_OID_set services,
                                   std::uint32_t& envHandle) {
    PYXZEPHEnvLock lock(*this);
    auto* e = new (std::nothrow) enElement;
    if (!e)
        return PYXZEPH_NO_MEMORY;
    e->credHandle = credHandle;
    e->services = services;
    e->serial = ++m_lastSerial;
    e->handle = zephenv::nextUnusedHandle(m_lastHandle, m_wrapped, [this](std::uint32_t h) {
        return getElement(h) != nullptr;
    });
    m_list.push_front(e);
    envHandle = e->handle;
    return PYXZEPH_OK;
}

unsigned PYXZEPHEnvManager::remove(std::uint32_t envHandle, gss_OID_set& services) {
    PYXZEPHEnvLock lock(*this);
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        enElement* e = *it;
        if (e->handle != envHandle)
            continue;
        m_list.erase(it);
        services = e->services;
        delete e;
        return PYXZEPH_OK;
    }
    return PYXZEPH_NOT_FOUND;
}

unsigned PYXZEPHEnvManager::inquire(std::uint32_t envHandle, gss_OID_set& services) {
    return getServices(envHandle, services);
}

unsigned PYXZEPHEnvManager::getServices(std::uint32_t envHandle, gss_OID_set& services) {
    PYXZEPHEnvLock lock(*this);
    enElement* e = getElement(envHandle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    services = e->services;
    return PYXZEPH_OK;
}

unsigned PYXZEPHEnvManager::getCRUsage(std::uint32_t envHandle, std::uint32_t& usage) {
    PYXZEPHEnvLock lock(*this);
    enElement* e = getElement(envHandle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    gss_buffer_t buffer = nullptr;
    unsigned rc = PYXZEPHGSSEnvGlobal().getCRMgr().getUsage(e->credHandle, buffer);
    if (rc != 0)
        return rc;
    if (!buffer || buffer->length != sizeof usage || !buffer->value)
        return PYXZEPH_INTERNAL;
    std::memcpy(&usage, buffer->value, sizeof usage);
    return PYXZEPH_OK;
}

unsigned PYXZEPHEnvManager::setSignerCertCallback(std::uint32_t envHandle,
                                                  const PYXZEPHSignerCallbacks& callbacks) {
    PYXZEPHEnvLock lock(*this);
    enElement* e = getElement(envHandle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    e->callbacks = callbacks;
    return PYXZEPH_OK;
}

const PYXZEPHSignerCallbacks* PYXZEPHEnvManager::getSignerCertCallback(std::uint32_t envHandle) {
    PYXZEPHEnvLock lock(*this);
    enElement* e = getElement(envHandle);
    return e ? &e->callbacks : nullptr;
}

bool PYXZEPHEnvManager::envExistsForThisCred(std::uint32_t credHandle) {
    PYXZEPHEnvLock lock(*this);
    for (enElement* e : m_list)
        if (e->credHandle == credHandle)
            return true;
    return false;
}

unsigned PYXZEPHEnvManager::envValid(std::uint32_t envHandle) {
    PYXZEPHEnvLock lock(*this);
    enElement* e = getElement(envHandle);
    if (!e)
        return PYXZEPH_NO_ENV;
    switch (PYXZEPHGSSEnvGlobal().getCRMgr().credExpired(e->credHandle)) {
    case PYXZEPH_OK:
        return PYXZEPH_OK;
    case PYXZEPH_CRED_EXPIRED:
        return PYXZEPH_CRED_EXPIRED;
    default:
        return PYXZEPH_CRED_GONE;
    }
}

unsigned PYXZEPHEnvManager::setBlob(std::uint32_t envHandle, std::uint32_t key,
                                    std::uint32_t index, PYXZEPHBlob* blob) {
    PYXZEPHEnvLock lock(*this);
    enElement* e = nullptr;
    unsigned rc = usableElement(envHandle, e);
    if (rc != 0)
        return rc;
    if (e->findBlob(key, index)) {
        zephenv::message(kSource, __LINE__, "The blob already exists.");
        return PYXZEPH_IDU_IN_PROGRESS;
    }
    auto* entry = new (std::nothrow) blobEntry;
    if (!entry)
        return PYXZEPH_NO_MEMORY;
    entry->key = key;
    entry->index = index;
    entry->blob = blob;
    e->blobs.push_front(entry);
    return PYXZEPH_OK;
}

unsigned PYXZEPHEnvManager::getBlob(std::uint32_t envHandle, std::uint32_t key,
                                    std::uint32_t index, PYXZEPHBlob*& blob) {
    PYXZEPHEnvLock lock(*this);
    enElement* e = nullptr;
    unsigned rc = usableElement(envHandle, e);
    if (rc != 0)
        return rc;
    if (blobEntry* b = e->findBlob(key, index)) {
        blob = b->blob;
        return PYXZEPH_OK;
    }
    zephenv::message(kSource, __LINE__, "The blob was not found.");
    return PYXZEPH_NOT_FOUND;
}

unsigned PYXZEPHEnvManager::remBlob(std::uint32_t envHandle, std::uint32_t key,
                                    std::uint32_t index, PYXZEPHBlob*) {
    PYXZEPHEnvLock lock(*this);
    enElement* e = getElement(envHandle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    for (auto it = e->blobs.begin(); it != e->blobs.end(); ++it) {
        blobEntry* b = *it;
        if (b->key == key && b->index == index) {
            e->blobs.erase(it);
            delete b->blob;
            delete b;
            return PYXZEPH_OK;
        }
    }
    zephenv::message(kSource, __LINE__, "The blob was not found.");
    return PYXZEPH_NOT_FOUND;
}

unsigned PYXZEPHEnvManager::getCount() {
    PYXZEPHEnvLock lock(*this);
    return static_cast<unsigned>(m_list.size());
}

#ifdef PYX_ZEPHENV_TEST_HOOKS
void PYXZEPHEnvManager::setLastHandle(std::uint32_t last) {
    PYXZEPHEnvLock lock(*this);
    m_lastHandle = last;
}
#endif
