// The library's process-wide objects, in construction order; they are
// destroyed in the reverse order at unload.
#include "valnativeglobal.h"

#include "dadavoglobal.h"
#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxnativevalidator.h"
#include "pyxpkixvalidator.h"
#include "pyxtrace.h"
#include "pyxvalmethod.h"

namespace {

const char kSource[] = __FILE_NAME__;
const char kEntryName[] = "pyxvalnative";

// Keeps the core started while this library is loaded.
DADAVOGlobal s_dadavoGlobal PYX_INIT_FIRST;

void init() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "init");
    try {
        PYXLibraryManager::addLibEntry(kEntryName, &valnative::libraryFunction);
    } catch (const PYXException&) {
        // Without the entry the core reports the library as unusable.
    }
}

void fini() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "fini");
    try {
        PYXLibraryManager::removeLibEntries(&valnative::libraryFunction);
    } catch (const PYXException&) {
        // Unloading goes on; the core frees what it still knows.
    }
}

}  // namespace

unsigned int ValNativeGlobal::s_instanceCount = 0;

ValNativeGlobal::ValNativeGlobal() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "ValNativeGlobal::ctor");
    if (s_instanceCount != 0) {
        throw PYXVALException(kSource, __LINE__, PYX_ERR_MULTIPLE_OBJECT_INSTANTIATION,
                              "Attempted to instantiate multiple instances of class "
                              "ValNativeGlobal.");
    }
    ++s_instanceCount;
    init();
}

ValNativeGlobal::~ValNativeGlobal() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "ValNativeGlobal::dtor");
    fini();
}

void* valnative::libraryFunction(void* args) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "libraryFunction");
    if (!args) {
        throw PYXVALException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "args cannot be NULL");
    }
    const PYXVALMethod::X509* method = static_cast<const PYXVALMethod::X509*>(args);
    if (method->getInstanceName().compare(PYXVALMethod::X509::getClassName()) == 0) {
        return static_cast<PYXValidator*>(new PYXNativeValidator(*method));
    }
    if (method->getInstanceName().compare(PYXVALMethod::PKIX::getClassName()) == 0) {
        return static_cast<PYXValidator*>(new PYXPKIXValidator(*method));
    }
    throw PYXVALException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                          "Invalid object passed through args");
}

namespace {
// Runs init when the library is loaded and fini when it is unloaded.
ValNativeGlobal s_valNativeGlobal __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL + 1)));
}  // namespace
