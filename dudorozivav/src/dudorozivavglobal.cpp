// The library's process-wide objects, in construction order; they are
// destroyed in the reverse order at unload. The kit's library context comes
// before all of them (kitlibrary.cpp).
#include "dudorozivavglobal.h"

#include <new>

#include "dadavoglobal.h"
#include "pyxexception.h"
#include "pyxkryattachinfo.h"
#include "pyxlibrarymanager.h"
#include "pyxmutex.h"
#include "pyxtrace.h"
#include "randomutility.h"
#include "softwarekryalgorithmfactory.h"

namespace {

// Keeps the core started while this library is loaded.
DADAVOGlobal s_dadavoGlobal PYX_INIT_FIRST;

// Guards every use of the process-wide random generator.
PYXMutex s_randomMutex __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL + 1)));

// The process-wide random generator, whose kit object exists from load on.
RandomSource s_randomSource
    __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL + 2))) (s_randomMutex,
                                                                  kSystemRandomSeams);

const char kSource[] = "dudorozivav/src/dudorozivavglobal";
const char kEntryName[] = "dudorozivav";

// Owned by the library: callers get it only as a pointer to a constant factory.
SoftwareKRYAlgorithmFactory* s_defaultFactory = nullptr;

void init() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "init");
    {
        PYXKRYAttachInfo::SOFTWARE info;
        s_defaultFactory = new (std::nothrow) SoftwareKRYAlgorithmFactory(info);
    }
    // The default exists before any caller can reach the entry.
    try {
        PYXLibraryManager::addLibEntry(kEntryName, &dudorozivav::libraryFunction);
    } catch (const PYXException&) {
        // Without the entry the core reports the library as unusable.
    }
}

void fini() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "fini");
    // The entry goes before the default it hands out.
    try {
        PYXLibraryManager::removeLibEntries(&dudorozivav::libraryFunction);
    } catch (const PYXException&) {
    }
    delete s_defaultFactory;
    s_defaultFactory = nullptr;
}

// Runs init when the library is loaded and fini when it is unloaded.
DUDOrozivavGlobal s_dudorozivavGlobal __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL + 3)));

}  // namespace

unsigned int DUDOrozivavGlobal::s_instanceCount = 0;

DUDOrozivavGlobal::DUDOrozivavGlobal() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "DUDOrozivavGlobal::ctor");
    if (++s_instanceCount == 1) {
        init();
    }
}

DUDOrozivavGlobal::~DUDOrozivavGlobal() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "DUDOrozivavGlobal::dtor");
    if (--s_instanceCount == 0) {
        fini();
    }
}

void* dudorozivav::libraryFunction(void* args) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "libraryFunction");
    if (!args) {
        return s_defaultFactory;
    }
    const PYXKRYAttachInfo::OBJECT* info = static_cast<const PYXKRYAttachInfo::OBJECT*>(args);
    if (!info->isKindOf(PYXKRYAttachInfo::SOFTWARE::getClassName())) {
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "args is invalid");
    }
    return new (std::nothrow)
        SoftwareKRYAlgorithmFactory(*static_cast<const PYXKRYAttachInfo::SOFTWARE*>(info));
}

RandomSource& processRandomSource() {
    return s_randomSource;
}
