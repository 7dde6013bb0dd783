// The validator interface and its binder to the certificate-path library.
#include "pyxvalidator.h"

#include "pyxlibrarymanager.h"
#include "pyxtrace.h"

namespace {

const char* const kEntryName = "pyxvalnative";
const char* const kLibraryFile = "pyxpathcheck.dll";

}  // namespace

PYXValidator::PYXValidator() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXValidator::ctor");
}

PYXValidator::PYXValidator(const PYXValidator&) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXValidator::ctor");
}

PYXValidator& PYXValidator::operator=(const PYXValidator&) {
    return *this;
}

PYXValidator::~PYXValidator() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXValidator::dtor");
}

bool PYXValidator::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXValidator::getInstanceName() const {
    return getClassName();
}

PYXString PYXValidator::getClassName() {
    return "PYXValidator";
}

PYXValidator* PYXValidator::create(const PYXVALMethod::X509& method) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "create");
    PYXLibraryEntry entry = PYXLibraryManager::loadLibrary(kEntryName, kLibraryFile);
    if (!entry)
        throw PYXVALException(__FILE_NAME__, __LINE__, PYXVAL_ERR_INVALID_IMPL_LIBRARY, "");
    void* answer = entry(const_cast<PYXVALMethod::X509*>(&method));
    if (!answer)
        throw PYXVALException(__FILE_NAME__, __LINE__, PYXVAL_ERR_INVALID_IMPL_LIBRARY,
                              "Failed to create a native X509 validator.");
    return static_cast<PYXValidator*>(answer);
}
