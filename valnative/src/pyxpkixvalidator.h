// PYXPKIXValidator: the PKIX validator. It differs from the X.509 one only
// in the certificate objects it makes.
#ifndef PYXPKIXVALIDATOR_H
#define PYXPKIXVALIDATOR_H

#include "pyxnativevalidator.h"

class PYXPKIXValidator : public PYXNativeValidator {
public:
    explicit PYXPKIXValidator(const PYXVALMethod::X509& method);
    PYXPKIXValidator(const PYXPKIXValidator& other);
    ~PYXPKIXValidator() override;

    PYXValidator* duplicate() const override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXValCert* makeCert(PYXASNx509Certificate* certificate) const override;
    PYXValCert* makeCert(const PYXASNx509Certificate& borrowed) const override;
    PYXValVertex* makeVertex(PYXASNx509Certificate* certificate,
                             PYXValIssuerCursor* cursor) const override;
    PYXValVertex* makeVertex(const PYXASNx509Certificate& borrowed,
                             PYXValIssuerCursor* cursor) const override;
};

#endif
