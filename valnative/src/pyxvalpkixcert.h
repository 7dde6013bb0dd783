// PYXValPKIXCert: one certificate of a PKIX path. It replaces the name
// chaining, extension and basic-constraints steps of PYXValCert with their
// stricter forms and adds the name-constraint and policy steps.
#ifndef PYXVALPKIXCERT_H
#define PYXVALPKIXCERT_H

#include <atomic>

#include "pyxnamestate.h"
#include "pyxvalcert.h"

class PYXValPKIXCert : public PYXValCert {
public:
    enum {
        KEY_CERTIFICATE_POLICIES = 11,
        KEY_POLICY_MAPPINGS = 12,
        KEY_NAME_CONSTRAINTS = 13,
        KEY_POLICY_CONSTRAINTS = 14
    };

    // Takes the certificate over; the cache is filled once this object is
    // complete, so that the PKIX keys are cached.
    explicit PYXValPKIXCert(PYXASNx509Certificate* certificate);
    // Reads the caller's certificate, which outlives this object.
    explicit PYXValPKIXCert(const PYXASNx509Certificate& borrowed);
    ~PYXValPKIXCert() override;

    int mapExtension(const PYXASNx509Extension& extension,
                     PYXValExtensionFactory& factory) const override;
    int validateNameChaining(PYXValCert& issuer, PYXChainState& state) override;
    int validateExtensions(PYXValCert& issuer, PYXChainState& state) override;
    int validateBasicConstraints(PYXChainState& state) override;
    virtual int enforceNameConstraints(PYXChainState& state);
    virtual int validatePolicyConstraints(PYXChainState& state);
    virtual int validateCertificatePolicies(PYXChainState& state);
    virtual int validatePolicyMappings(PYXChainState& state);
    virtual int updateNameConstraintsState(PYXChainState& state);
    virtual int validateGeneralSubtrees(const PYXGeneralSubtrees& subtrees);

    // The last IA5String emailAddress attribute of name into out.
    bool extractEmailAddress(const PYXASNx500Name& name, PYXASNIA5String& out);

private:
    static int checkGeneralSubtrees(const PYXGeneralSubtrees& subtrees);
    // A list of a shared decoded value whose verdict is kept beside it
    // (-1 while not yet known), while updateNameConstraintsState checks it.
    const PYXGeneralSubtrees* m_sharedList = nullptr;
    std::atomic<int>* m_sharedVerdict = nullptr;
};

#endif
