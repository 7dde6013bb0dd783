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

namespace pyxtoken {

// The class test of whatever the caller passed, through its own first
// virtual slot: PYXPKCS11ConnectInfo is final, so a call through its type
// would never reach another class's answer. Outside the anonymous
// namespace, so that the compiler cannot assume it has no derived class.
class NamedObject {
public:
    virtual bool isKindOf(const PYXString& name) const = 0;

protected:
    ~NamedObject() = default;
};

}  // namespace pyxtoken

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
    if (!static_cast<const pyxtoken::NamedObject*>(args)->isKindOf(PYXPKCS11ConnectInfo::getClassName()))
        throw PYXPKCS11Exception(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "args is invalid");
    const PYXPKCS11ConnectInfo* info = static_cast<const PYXPKCS11ConnectInfo*>(args);
    return static_cast<PYXPKCS11Manager*>(new PKCS11Manager(PYXString(info->getDLLName())));
}
