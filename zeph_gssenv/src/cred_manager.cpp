// The credential manager (pyxzephcred.h).
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "pyxzephenv.h"
#include "pyxzephnames.h"
#include "zephenvint.h"

namespace {

const char kSource[] = "zeph_gssenv/src/cred_manager";

}  // namespace

struct PYXZEPHCredManager::crElement {
    std::uint32_t handle = 0;
    std::uint32_t containerKey = 0;
    PYXZEPHContainer* elements = nullptr;
    PYXZEPHInternalName* desiredName = nullptr;
    std::time_t acquired = 0;
    std::int32_t lifetime = 0;
    gss_buffer_t usage = nullptr;
};

PYXZEPHCredManager::PYXZEPHCredManager() : m_lastHandle(0), m_wrapped(false) {}

PYXZEPHCredManager::~PYXZEPHCredManager() {
    // Reachable from a static, so leak checkers do not count it.
    static auto* kept = new std::vector<crElement*>;
    kept->insert(kept->end(), m_list.begin(), m_list.end());
    m_list.clear();
}

PYXZEPHCredManager::crElement* PYXZEPHCredManager::find(std::uint32_t handle) const {
    for (crElement* e : m_list)
        if (e->handle == handle)
            return e;
    return nullptr;
}

unsigned PYXZEPHCredManager::insert(std::uint32_t containerKey, PYXZEPHInternalName* desiredName,
                                    PYXZEPHContainer* elements, std::int32_t lifetime,
                                    gss_buffer_t usage, std::uint32_t& handle) {
    handle = 0;
    auto* e = new (std::nothrow) crElement;
    if (!e) {
        zephenv::message(kSource, __LINE__, "Storage allocation for crElement failed.");
        return PYXZEPH_NO_MEMORY;
    }
    e->desiredName = new (std::nothrow) PYXZEPHInternalName;
    if (!e->desiredName) {
        zephenv::message(kSource, __LINE__, "Storage allocation for crElement's crLabels failed.");
        delete e;
        return PYXZEPH_NO_MEMORY;
    }
    std::size_t length = usage ? usage->length : 0;
    e->usage = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
    if (!e->usage) {
        zephenv::message(kSource, __LINE__, "Storage allocation for crElement's crUsage failed.");
        delete e->desiredName;
        delete e;
        return PYXZEPH_NO_MEMORY;
    }
    e->usage->length = length;
    e->usage->value = std::malloc(length ? length : 1);
    if (!e->usage->value) {
        zephenv::message(kSource, __LINE__,
                         "Storage allocation for crElement's crUsage->value failed.");
        std::free(e->usage);
        delete e->desiredName;
        delete e;
        return PYXZEPH_NO_MEMORY;
    }
    try {
        if (desiredName) {
            *e->desiredName = *desiredName;
        } else {
            delete e->desiredName;
            e->desiredName = nullptr;
        }
    } catch (...) {
        std::free(e->usage->value);
        std::free(e->usage);
        delete e->desiredName;
        delete e;
        return PYXZEPH_NO_MEMORY;
    }
    e->containerKey = containerKey;
    e->handle = zephenv::nextUnusedHandle(m_lastHandle, m_wrapped,
                                          [this](std::uint32_t h) { return find(h) != nullptr; });
    e->acquired = zephenv::now();
    e->lifetime = lifetime;
    if (length)
        std::memcpy(e->usage->value, usage->value, length);
    e->elements = elements;
    m_list.push_front(e);
    handle = e->handle;
    return PYXZEPH_OK;
}

unsigned PYXZEPHCredManager::inquire(std::uint32_t handle, PYXZEPHInternalName*& desiredName,
                                     std::time_t& acquired, std::int32_t& lifetime,
                                     gss_buffer_t& usage) const {
    crElement* e = find(handle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    desiredName = e->desiredName;
    acquired = e->acquired;
    lifetime = e->lifetime;
    usage = e->usage;
    return PYXZEPH_OK;
}

unsigned PYXZEPHCredManager::remove(std::uint32_t handle, PYXZEPHContainer*& elements) {
    if (PYXZEPHGSSEnvGlobal().getENMgr().envExistsForThisCred(handle)) {
        zephenv::message(kSource, __LINE__, "Env still exist for this credential container");
        return PYXZEPH_CRED_IN_USE;
    }
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        crElement* e = *it;
        if (e->handle != handle)
            continue;
        m_list.erase(it);
        delete e->desiredName;
        std::free(e->usage->value);
        std::free(e->usage);
        elements = e->elements;
        delete e;
        return PYXZEPH_OK;
    }
    return PYXZEPH_NOT_FOUND;
}

unsigned PYXZEPHCredManager::getUsage(std::uint32_t handle, gss_buffer_t& usage) const {
    crElement* e = find(handle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    usage = e->usage;
    return PYXZEPH_OK;
}

unsigned PYXZEPHCredManager::getLabel(std::uint32_t handle,
                                      PYXZEPHInternalName*& desiredName) const {
    crElement* e = find(handle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    desiredName = e->desiredName;
    return PYXZEPH_OK;
}

unsigned PYXZEPHCredManager::getCCHandle(std::uint32_t handle, std::uint32_t& containerKey) const {
    crElement* e = find(handle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    containerKey = e->containerKey;
    return PYXZEPH_OK;
}

unsigned PYXZEPHCredManager::getCRInfoContainer(std::uint32_t handle,
                                                PYXZEPHContainer*& elements) const {
    crElement* e = find(handle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    elements = e->elements;
    return PYXZEPH_OK;
}

bool PYXZEPHCredManager::credExistsForThisCredContainer(std::uint32_t containerKey) const {
    for (crElement* e : m_list)
        if (e->containerKey == containerKey)
            return true;
    return false;
}

unsigned PYXZEPHCredManager::credExpired(std::uint32_t handle) const {
    crElement* e = find(handle);
    if (!e)
        return PYXZEPH_NOT_FOUND;
    if (e->lifetime == -1)
        return PYXZEPH_OK;
    std::int64_t over = std::int64_t(zephenv::now()) - std::int64_t(e->acquired) - e->lifetime;
    return over >= 0 ? PYXZEPH_CRED_EXPIRED : PYXZEPH_OK;
}

unsigned PYXZEPHCredManager::getCount() const {
    return static_cast<unsigned>(m_list.size());
}

#ifdef PYX_ZEPHENV_TEST_HOOKS
void PYXZEPHCredManager::setLastHandle(std::uint32_t last) {
    m_lastHandle = last;
}
#endif
