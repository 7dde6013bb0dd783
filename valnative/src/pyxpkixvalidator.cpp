// The PKIX validator (pyxpkixvalidator.h).
#include "pyxpkixvalidator.h"

#include <memory>

#include "pyxtrace.h"
#include "pyxvalpkixcert.h"
#include "pyxvalvertex.h"

namespace {
const char kSource[] = __FILE_NAME__;
}

PYXPKIXValidator::PYXPKIXValidator(const PYXVALMethod::X509& method) : PYXNativeValidator(method) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXPKIXValidator::ctor");
}

PYXPKIXValidator::PYXPKIXValidator(const PYXPKIXValidator& other) : PYXNativeValidator(other) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXPKIXValidator::ctor");
}

PYXPKIXValidator::~PYXPKIXValidator() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXPKIXValidator::dtor");
}

PYXValidator* PYXPKIXValidator::duplicate() const {
    return new PYXPKIXValidator(*this);
}

bool PYXPKIXValidator::isKindOf(const PYXString& name) const {
    return name.compare(getClassName()) == 0 || PYXNativeValidator::isKindOf(name);
}

PYXString PYXPKIXValidator::getInstanceName() const {
    return getClassName();
}

PYXString PYXPKIXValidator::getClassName() {
    return PYXString("PYXPKIXValidator");
}

PYXValCert* PYXPKIXValidator::makeCert(PYXASNx509Certificate* certificate) const {
    return new PYXValPKIXCert(certificate);
}

PYXValVertex* PYXPKIXValidator::makeVertex(PYXASNx509Certificate* certificate,
                                           PYXValIssuerCursor* cursor) const {
    std::unique_ptr<PYXValIssuerCursor> owned(cursor);
    PYXValCert* c = makeCert(certificate);
    return new PYXValPKIXVertex(c, owned.release());
}

PYXValCert* PYXPKIXValidator::makeCert(const PYXASNx509Certificate& borrowed) const {
    return new PYXValPKIXCert(borrowed);
}

PYXValVertex* PYXPKIXValidator::makeVertex(const PYXASNx509Certificate& borrowed,
                                           PYXValIssuerCursor* cursor) const {
    std::unique_ptr<PYXValIssuerCursor> owned(cursor);
    PYXValCert* c = makeCert(borrowed);
    return new PYXValPKIXVertex(c, owned.release());
}
