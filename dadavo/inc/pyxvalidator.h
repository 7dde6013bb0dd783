// The validator interface that the certificate-path library implements, and
// the binder that asks that library for a validator for a method.
#ifndef PYXVALIDATOR_H
#define PYXVALIDATOR_H

#include "asnx509certificate.h"
#include "pyxexception.h"
#include "pyxexport.h"
#include "pyxstring.h"
#include "pyxvalmethod.h"
#include "pyxvaltemplates.h"

class PYX_EXPORT PYXValidator {
public:
    virtual ~PYXValidator();

    virtual PYXValidator* duplicate() const = 0;
    // 0 when valid, else a code of the validation family.
    virtual int validateCertificate(const PYXASNx509Certificate& certificate,
                                    const PYXASNCertificateContainer* others) = 0;
    virtual int validateCertificateChain(const PYXASNCertificateContainer& chain) = 0;
    // The chain (owned by the receiver when not null) and the code.
    virtual PYXRCPair<PYXASNCertificateContainer*> buildCertificateChain(
        const PYXASNx509Certificate& certificate, const PYXASNCertificateContainer* others) = 0;

    // True for "PYXValidator" only.
    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();

    // Binds the path library (entry "pyxvalnative") and asks it for a new
    // validator for the method, owned by the caller.
    static PYXValidator* create(const PYXVALMethod::X509& method);

protected:
    PYXValidator();
    PYXValidator(const PYXValidator& other);
    PYXValidator& operator=(const PYXValidator& other);
};

typedef PYXPrioritySet<PYXValidator*> PYXValidatorSet;
typedef PYXPtrContainer<PYXValidatorSet> PYXValidatorContainer;

#endif
