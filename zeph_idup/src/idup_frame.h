// What every export of libpyxzephprotect.so shares: one guard at the C
// boundary, the trace records of the tracing exports, and the internal
// bodies that exports and other bodies call. Exports never call one another
// by their exported names: another GSS-API library in the process exports
// the same names, and neither's calls must reach the other.
#ifndef IDUP_FRAME_H
#define IDUP_FRAME_H

#include <new>

#include "pyxstdexcept.h"
#include "pyxtrace.h"
#include "pyxzephidup.h"
#include "pyxzephenv.h"
#include "pyxzephnames.h"

namespace zephidup {

// The message records of the argument checks.
extern const char kMinorNull[];
extern const char kInputPointerNull[];
extern const char kInputValueNull[];
extern const char kOutputPointerNull[];

inline void message(const char* source, unsigned line, const char* text) {
    PYXTrace::globalTrace().write(source, line, PYXTRACE_ZEPH, PYXTRACE_MESSAGE, text);
}

// An export's body with nothing thrown past it: no memory gives minor 1,
// anything else minor 37, and the call answers failure.
template <class R, class Body>
R guardedAs(OM_uint32* minor, R failure, Body body) {
    unsigned status = PYXZEPH_INTERNAL;
    try {
        return body();
    } catch (const PYXBadAlloc&) {
        status = PYXZEPH_NO_MEMORY;
    } catch (const std::bad_alloc&) {
        status = PYXZEPH_NO_MEMORY;
    } catch (...) {
    }
    if (minor)
        *minor = status;
    return failure;
}

template <class Body>
OM_uint32 guarded(OM_uint32* minor, Body body) {
    return guardedAs<OM_uint32>(minor, GSS_S_FAILURE, body);
}

// The same for the exports that return a new record: null on failure.
template <class T, class Body>
T* guardedRecord(OM_uint32* minor, Body body) {
    return guardedAs<T*>(minor, nullptr, body);
}

// A check of a tracing export that fails: the minor status, the check's
// message from the export's source and line, and the major status.
inline OM_uint32 refused(OM_uint32* minor, const char* source, unsigned line, const char* text,
                         OM_uint32 major = GSS_S_FAILURE,
                         unsigned status = PYXZEPH_NULL_ARGUMENT) {
    *minor = status;
    message(source, line, text);
    return major;
}

// The answer of a call whose work is not built yet.
inline OM_uint32 notYet(OM_uint32* minor) {
    *minor = PYXZEPH_NOT_IMPLEMENTED;
    return GSS_S_FAILURE;
}

// The managers' lock for an export's whole work; released around nested
// calls that take it themselves.
class HeldLock {
public:
    HeldLock() : m_manager(PYXZEPHGSSEnvGlobal().getENMgr()), m_held(true) { m_manager.lockEX(); }
    ~HeldLock() {
        if (m_held)
            m_manager.unlockEX();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void release() {
        m_manager.unlockEX();
        m_held = false;
    }
    void take() {
        m_manager.lockEX();
        m_held = true;
    }

private:
    PYXZEPHEnvManager& m_manager;
    bool m_held;
};

// A tracing export called without its minor-status pointer.
inline OM_uint32 minorMissing(const char* source, unsigned line,
                              const char* text = kMinorNull) {
    message(source, line, text);
    return GSS_S_FAILURE;
}

// Bodies of the OID-set and buffer calls that other bodies use too.
OM_uint32 createEmptyOidSet(OM_uint32* minor, gss_OID_set* set);
OM_uint32 addOidSetMember(OM_uint32* minor, gss_OID member, gss_OID_set* set);
OM_uint32 testOidSetMember(OM_uint32* minor, gss_OID member, gss_OID_set set, int* present);
OM_uint32 releaseOidSet(OM_uint32* minor, gss_OID_set* set);
OM_uint32 releaseBufferContent(OM_uint32* minor, gss_buffer_t buffer);
OM_uint32 releaseBuffer(OM_uint32* minor, gss_buffer_t* buffer);
OM_uint32 releaseNameSet(OM_uint32* minor, pyxzeph_name_set_t* set);
pyxzeph_name_set_t createEmptyNameSet(OM_uint32* minor);
OM_uint32 duplicateName(OM_uint32* minor, gss_name_t name, gss_name_t* out);

// The environment bodies that the name-to-DN conversion runs nested.
OM_uint32 establishEnv(OM_uint32 credHandle, gss_OID_set servicesToSupport, OM_uint32* minor,
                       OM_uint32* envHandle, gss_OID* mech, gss_OID* mechCopy,
                       OM_uint32* timeRec, gss_OID_set servicesSupported);
OM_uint32 abolishEnv(OM_uint32* envHandle, OM_uint32* minor);

// A new set holding a copy of one table row, for the mechanism inquiries.
OM_uint32 oidSetOfRow(OM_uint32* minor, int row, gss_OID_set* out);

}  // namespace zephidup

#endif
