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

// A status export's body with nothing thrown past it: no memory gives minor
// 1, anything else minor 37, both GSS_S_FAILURE.
template <class Body>
OM_uint32 guarded(OM_uint32* minor, Body body) {
    try {
        return body();
    } catch (const PYXBadAlloc&) {
        if (minor)
            *minor = PYXZEPH_NO_MEMORY;
    } catch (const std::bad_alloc&) {
        if (minor)
            *minor = PYXZEPH_NO_MEMORY;
    } catch (...) {
        if (minor)
            *minor = PYXZEPH_INTERNAL;
    }
    return GSS_S_FAILURE;
}

// The same for the exports that return a new record: null on failure.
template <class T, class Body>
T* guardedRecord(OM_uint32* minor, Body body) {
    try {
        return body();
    } catch (const PYXBadAlloc&) {
        if (minor)
            *minor = PYXZEPH_NO_MEMORY;
    } catch (const std::bad_alloc&) {
        if (minor)
            *minor = PYXZEPH_NO_MEMORY;
    } catch (...) {
        if (minor)
            *minor = PYXZEPH_INTERNAL;
    }
    return nullptr;
}

// Bodies of the OID-set and buffer calls that other bodies use too.
OM_uint32 createEmptyOidSet(OM_uint32* minor, gss_OID_set* set);
OM_uint32 addOidSetMember(OM_uint32* minor, gss_OID member, gss_OID_set* set);
OM_uint32 testOidSetMember(OM_uint32* minor, gss_OID member, gss_OID_set set, int* present);
OM_uint32 releaseOidSet(OM_uint32* minor, gss_OID_set* set);
OM_uint32 releaseBufferContent(OM_uint32* minor, gss_buffer_t buffer);
OM_uint32 releaseBuffer(OM_uint32* minor, gss_buffer_t* buffer);
OM_uint32 releaseNameSet(OM_uint32* minor, pyxzeph_name_set_t* set);

// A new set holding a copy of one table row, for the mechanism inquiries.
OM_uint32 oidSetOfRow(OM_uint32* minor, int row, gss_OID_set* out);

}  // namespace zephidup

#endif
