// Credentials: numbered handles on lists of container elements taken from
// one credential container, with the desired name, the usage and a
// lifetime. No lock of its own: callers hold the environment manager's lock.
#ifndef PYXZEPHCRED_H
#define PYXZEPHCRED_H

#include <cstdint>
#include <ctime>
#include <list>

#include "pyxexport.h"
#include "pyxzephccon.h"

class PYXZEPHInternalName;

class PYX_EXPORT PYXZEPHCredManager {
public:
    PYXZEPHCredManager();
    // What is still registered is kept: the libraries below may be gone.
    ~PYXZEPHCredManager();
    PYXZEPHCredManager(const PYXZEPHCredManager&) = delete;
    PYXZEPHCredManager& operator=(const PYXZEPHCredManager&) = delete;

    // Registers the elements (taken over on success) with copies of the
    // name and usage; lifetime -1 never expires. 0, or 1 with handle 0.
    unsigned insert(std::uint32_t containerKey, PYXZEPHInternalName* desiredName,
                    PYXZEPHContainer* elements, std::int32_t lifetime, gss_buffer_t usage,
                    std::uint32_t& handle);
    // The record's own objects: 0 or 6.
    unsigned inquire(std::uint32_t handle, PYXZEPHInternalName*& desiredName,
                     std::time_t& acquired, std::int32_t& lifetime, gss_buffer_t& usage) const;
    // Hands the elements back: 0; 17 while an environment uses it; 6.
    unsigned remove(std::uint32_t handle, PYXZEPHContainer*& elements);
    unsigned getUsage(std::uint32_t handle, gss_buffer_t& usage) const;
    unsigned getLabel(std::uint32_t handle, PYXZEPHInternalName*& desiredName) const;
    unsigned getCCHandle(std::uint32_t handle, std::uint32_t& containerKey) const;
    unsigned getCRInfoContainer(std::uint32_t handle, PYXZEPHContainer*& elements) const;
    bool credExistsForThisCredContainer(std::uint32_t containerKey) const;
    // 0 valid, 18 expired, 6 not registered.
    unsigned credExpired(std::uint32_t handle) const;
    unsigned getCount() const;

#ifdef PYX_ZEPHENV_TEST_HOOKS
    void setLastHandle(std::uint32_t last);
#endif

private:
    struct crElement;
    crElement* find(std::uint32_t handle) const;

    std::list<crElement*> m_list;  // newest first
    std::uint32_t m_lastHandle;
    bool m_wrapped;
};

#endif
