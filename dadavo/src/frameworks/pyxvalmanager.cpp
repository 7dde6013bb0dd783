// The validation manager: a walk over the validator set in priority order.
#include "pyxvalmanager.h"

#include <memory>

#include "pyxtrace.h"

PYXVALManager::PYXVALManager(PYXValidatorContainer* validators, const Ownership& ownership)
    : m_validators(validators), m_ownership(ownership) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXVALManager::ctor");
    if (!m_validators)
        throw PYXVALException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "Validator list cannot be NULL");
}

PYXVALManager::~PYXVALManager() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXVALManager::dtor");
    if (m_ownership == 1)
        delete m_validators;
}

PYXVALManager* PYXVALManager::duplicate() const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXVALManager::duplicate");
    std::unique_ptr<PYXValidatorContainer> copies(new PYXValidatorContainer(1));
    for (const PYXValidator* v : m_validators->getContainer()) {
        std::unique_ptr<PYXValidator> copy(v->duplicate());
        if (copy && copies->getContainer().insert(copy.get()))
            copy.release();
    }
    PYXVALManager* manager = new PYXVALManager(copies.get(), 1);
    copies.release();
    return manager;
}

int PYXVALManager::validateCertificate(const PYXASNx509Certificate& certificate,
                                       const PYXASNCertificateContainer* others) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "validateCertificate");
    int rc = PYXVAL_ERR_NO_APPROPRIATE_VALIDATOR;
    for (PYXValidator* v : m_validators->getContainer()) {
        rc = v->validateCertificate(certificate, others);
        if (rc == 0)
            break;
    }
    return rc;
}

int PYXVALManager::validateCertificateChain(const PYXASNCertificateContainer& chain) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "validateCertificateChain");
    int rc = PYXVAL_ERR_NO_APPROPRIATE_VALIDATOR;
    for (PYXValidator* v : m_validators->getContainer()) {
        rc = v->validateCertificateChain(chain);
        if (rc == 0)
            break;
    }
    return rc;
}

PYXRCPair<PYXASNCertificateContainer*> PYXVALManager::buildCertificateChain(
    const PYXASNx509Certificate& certificate, const PYXASNCertificateContainer* others) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "buildCertificateChain");
    PYXRCPair<PYXASNCertificateContainer*> result(nullptr, PYXVAL_ERR_NO_APPROPRIATE_VALIDATOR);
    for (PYXValidator* v : m_validators->getContainer()) {
        // A refused chain is not handed back; only the last answer is.
        delete result.value;
        result = v->buildCertificateChain(certificate, others);
        if (result.rc == 0)
            break;
    }
    return result;
}

const PYXValidatorContainer& PYXVALManager::getValidators() const {
    return *m_validators;
}
