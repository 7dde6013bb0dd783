// DADAVOGlobal: the library-wide reference on the core's global set-up. Every
// toolkit library holds one static instance, constructed before its other
// static objects (PYX_INIT_FIRST) and so destroyed after them. The first one
// constructed in the process (always pyxcore's own) creates the default trace,
// the registry mutex and the empty provider registry; the last one destroyed
// frees the provider libraries the library manager loaded, last registered
// first, then the registry, its mutex and the default trace.
#ifndef DADAVOGLOBAL_H
#define DADAVOGLOBAL_H

#include "pyxexport.h"

// Construction order of static objects within one library. pyxcore's own are
// its object-identifier name registry, its DADAVOGlobal, then its start-up marker.
#define PYX_INIT_PRIORITY_OID_REGISTRY 200
#define PYX_INIT_PRIORITY_GLOBAL 201
#define PYX_INIT_PRIORITY_STARTUP_MARKER 202

// Put on a library's static DADAVOGlobal: "static DADAVOGlobal g PYX_INIT_FIRST;".
#define PYX_INIT_FIRST __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL)))

class PYX_EXPORT DADAVOGlobal {
public:
    DADAVOGlobal();
    ~DADAVOGlobal();
    DADAVOGlobal(const DADAVOGlobal&) = delete;
    DADAVOGlobal& operator=(const DADAVOGlobal&) = delete;

private:
    static void init();
    static void fini();

    // Changed only by static constructors and destructors, which the loader
    // runs one library at a time.
    static int s_refCount;
};

#endif
