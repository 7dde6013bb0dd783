#include "pyxtokenglobal.h"

#include "dadavoglobal.h"
#include "pkcs11manager.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxpkcs11.h"
#include "pyxtrace.h"

namespace {

const char kSource[] = "pyxtokenglobal";
const char kEntryName[] = "pyxpkcs11";

// Keeps the core started while this library is loaded; built first.
DADAVOGlobal s_dadavoGlobal PYX_INIT_FIRST;

__attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL + 1))) PYXTokenGlobal s_tokenGlobal;


}  // namespace

namespace {

// The class test of whatever the caller passed, through the object's own
// first virtual slot, where PYXPKCS11ConnectInfo keeps isKindOf (the
// Itanium C++ ABI's vtable). The class is final, so a call through its type
// is bound to its own answer and would accept any object.
bool is_connect_info(const void* object) {
    typedef bool (*ClassTest)(const void* self, const PYXString& name);
    ClassTest test = (*static_cast<ClassTest const* const*>(object))[0];
    return test(object, PYXPKCS11ConnectInfo::getClassName());
}

}  // namespace

PYXTokenGlobal::PYXTokenGlobal() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PYXTokenGlobal::ctor");
    try {
        PYXLibraryManager::addLibEntry(kEntryName, &pyxtoken::libraryFunction);
    } catch (const PYXException&) {
        // Without the entry the core reports the library as unusable.
    }
}

PYXTokenGlobal::~PYXTokenGlobal() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PYXTokenGlobal::dtor");
    try {
        PYXLibraryManager::removeLibEntries(&pyxtoken::libraryFunction);
    } catch (const PYXException&) {
    }
}

void* pyxtoken::libraryFunction(void* args) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "libraryFunction");
    if (!args)
        throw PYXPKCS11Exception(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                                 "args cannot be NULL");
    if (!is_connect_info(args))
        throw PYXPKCS11Exception(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "args is invalid");
    const PYXPKCS11ConnectInfo* info = static_cast<const PYXPKCS11ConnectInfo*>(args);
    return static_cast<PYXPKCS11Manager*>(new PKCS11Manager(PYXString(info->getDLLName())));
}
