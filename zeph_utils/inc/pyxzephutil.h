// The GSS family's share of the toolkit start-up (PYXZEPHGlobal, which also
// switches the trace on from ZEPH_TRACE_FILE) and two helpers the upper
// libraries of the family use.
#ifndef PYXZEPHUTIL_H
#define PYXZEPHUTIL_H

#include <deque>

#include "pyxexport.h"

class PYXASNBuffer;
class PYXException;

class PYX_EXPORT PYXZEPHGlobal {
public:
    // The first one made runs init; every one destroyed runs fini.
    PYXZEPHGlobal();
    ~PYXZEPHGlobal();
    PYXZEPHGlobal(const PYXZEPHGlobal&) = delete;
    PYXZEPHGlobal& operator=(const PYXZEPHGlobal&) = delete;

    // Changed only by static constructors, which the loader runs one at a time.
    static unsigned s_refCount;

private:
    static void init();
    static void fini();
};

// The exception's own record in the default trace, under component 0x40.
PYX_EXPORT void pyxzephDumpException(PYXException& e);

// Deletes every buffer and then the list: 10 for a null list or when an
// element was null (the others are still deleted), else 0.
PYX_EXPORT unsigned pyxzeph_destroy_asn_buffer_list(std::deque<PYXASNBuffer*>* list);

#endif
