// The error map and the guard that every engine runs its body in.
#ifndef KMERRORS_H
#define KMERRORS_H

#include "pyxexception.h"
#include "pyxkeyadmin.h"
#include "pyxstdexcept.h"

// The PYXKM_ERR_ code of a toolkit code; 1 for every code it does not know.
int kmMapToolkitCode(int toolkitCode);

// Traces the exception and maps its code.
int KMCMS_SetExceptionGlobals(const PYXException& e);

// Writes the exception into the process trace under key management.
void KMCMS_TraceException(const PYXException& e);

// Runs body (returning an int code) and turns whatever it throws into a code:
// a toolkit exception through the map, a failed allocation 71, a thrown int
// as itself, anything else 1.
template <class Body>
int kmGuard(Body&& body) {
    try {
        return body();
    } catch (const PYXException& e) {
        KMCMS_TraceException(e);
        return KMCMS_SetExceptionGlobals(e);
    } catch (const PYXBadAlloc&) {
        return PYXKM_ERR_MEMORY_ALLOCATE;
    } catch (int code) {
        return code;
    } catch (...) {
        return PYXKM_ERR_UNKNOWN;
    }
}

#endif
