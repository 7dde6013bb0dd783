// DADAVOGlobal, and pyxcore's own static objects.
#include "dadavoglobal.h"

#include "pyxlibraryregistry.h"
#include "pyxsystable.h"
#include "pyxtrace.h"

int DADAVOGlobal::s_refCount = 0;

DADAVOGlobal::DADAVOGlobal() {
    if (++s_refCount == 1)
        init();
}

DADAVOGlobal::~DADAVOGlobal() {
    if (--s_refCount == 0)
        fini();
}

// Runs during static initialisation, where nothing may raise: whatever cannot
// be created stays null (a null default trace counts as off).
void DADAVOGlobal::init() {
    pyx_fill_system_table();
    try {
        PYXTrace::s_defaultTracePtr = new PYXTrace();
    } catch (...) {
        PYXTrace::s_defaultTracePtr = nullptr;
    }
    pyx_create_library_registry();
}

void DADAVOGlobal::fini() {
    pyx_free_registered_libraries();
    pyx_destroy_library_registry();
    PYXTrace* trace = PYXTrace::s_defaultTracePtr;
    PYXTrace::s_defaultTracePtr = nullptr;
    delete trace;
}

namespace {

// Ends pyxcore's start-up: the default trace, turned on only by the start-up
// switch file, is off again from here on.
struct StartupMarker {
    StartupMarker() {
        PYXTrace* trace = PYXTrace::s_defaultTracePtr;
        if (!trace)
            return;
        if (trace->isActive(PYXTRACE_COMMON, PYXTRACE_MESSAGE))
            trace->write(__FILE_NAME__, __LINE__, PYXTRACE_COMMON, PYXTRACE_MESSAGE,
                         "PYX static initialization has completed.");
        trace->turnOff();
    }
};

// pyxcore's static objects, in construction order. The first place
// (PYX_INIT_PRIORITY_OID_REGISTRY) belongs to the ASN.1 layer's
// object-identifier name registry.
DADAVOGlobal s_dadavoGlobal __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL)));
StartupMarker s_startupMarker __attribute__((init_priority(PYX_INIT_PRIORITY_STARTUP_MARKER)));

}  // namespace
