// The validation manager: asks its validators in priority order until one
// accepts. The manager only reads its set; exceptions of a validator pass
// through and the validators after it are not asked.
#ifndef PYXVALMANAGER_H
#define PYXVALMANAGER_H

#include "pyxexport.h"
#include "pyxvalidator.h"

class PYX_EXPORT PYXVALManager {
public:
    // 1: the manager deletes its validator container; any other value: not.
    typedef int Ownership;

    // A null container raises PYXVALException 571002.
    PYXVALManager(PYXValidatorContainer* validators, const Ownership& ownership);
    PYXVALManager(const PYXVALManager&) = delete;
    PYXVALManager& operator=(const PYXVALManager&) = delete;
    virtual ~PYXVALManager();

    // A new manager over duplicates of the validators, owning all of them.
    virtual PYXVALManager* duplicate() const;
    virtual int validateCertificate(const PYXASNx509Certificate& certificate,
                                    const PYXASNCertificateContainer* others);
    virtual int validateCertificateChain(const PYXASNCertificateContainer& chain);
    virtual PYXRCPair<PYXASNCertificateContainer*> buildCertificateChain(
        const PYXASNx509Certificate& certificate, const PYXASNCertificateContainer* others);

    const PYXValidatorContainer& getValidators() const;

private:
    PYXValidatorContainer* m_validators;
    Ownership m_ownership;
};

#endif
