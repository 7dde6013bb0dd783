// PYXValCert: one certificate of a path with its extension cache and one
// check per slot. validate fixes the order of the checks; derived
// certificate classes replace single checks.
#ifndef PYXVALCERT_H
#define PYXVALCERT_H

#include "asncrl.h"
#include "asnx509certificate.h"
#include "asnx509extensions.h"
#include "pyxvalsources.h"
#include "pyxvalwrapper.h"

class PYXChainState;
class PYXKRYAlgorithmFactory;

class PYXValCert : public PYXValWrapper {
public:
    enum {
        KEY_AUTHORITY_KEY_ID = 1,
        KEY_SUBJECT_KEY_ID = 2,
        KEY_KEY_USAGE = 3,
        KEY_PRIVATE_KEY_USAGE_PERIOD = 4,
        KEY_SUBJECT_ALT_NAME = 5,
        KEY_ISSUER_ALT_NAME = 6,
        KEY_BASIC_CONSTRAINTS = 7,
        KEY_CRL_DIST_POINTS = 8
    };

    // Takes the certificate over; null raises PYXException 571002. With
    // fillCache the extensions are sorted out at once.
    PYXValCert(PYXASNx509Certificate* certificate, bool fillCache);
    // Reads the caller's certificate, which outlives this object.
    PYXValCert(const PYXASNx509Certificate& borrowed, bool fillCache);
    ~PYXValCert() override;

    int mapExtension(const PYXASNx509Extension& extension,
                     PYXValExtensionFactory& factory) const override;
    // issuer is the object of the certificate above; the anchor's own.
    virtual int validate(PYXValCert& issuer, PYXChainState& state,
                         const PYXValSourceSet& crlSources, const PYXKRYAlgorithmFactory* factory);
    virtual int validateInnerOuterSignatureAlgorithm();
    virtual int validateSignature(PYXValCert& issuer, const PYXKRYAlgorithmFactory* factory);
    virtual int validateVersion();
    virtual int validateValidityTimeFrame(PYXValCert& issuer, const PYXASNMarritTime& now);
    virtual int validateNotRevoked(PYXValCert& issuer, PYXChainState& state,
                                   const PYXValSourceSet& crlSources,
                                   const PYXKRYAlgorithmFactory* factory);
    virtual int validateNameChaining(PYXValCert& issuer, PYXChainState& state);
    virtual int validateExtensions(PYXValCert& issuer, PYXChainState& state);
    virtual int validateIssuerAltName();
    virtual int validateSubjectAltName();
    virtual int validateKeyUsage();
    virtual int validateBasicConstraints(PYXChainState& state);
    // A certificate that issues another below the trust point must be a CA:
    // version 3 with cA TRUE, or keyCertSign without BasicConstraints.
    virtual int validateIssuerIsCA(PYXChainState& state);
    virtual int validateAuthorityKeyIdentifier(PYXValCert& issuer);
    virtual int validateSubjectKeyIdentifier();
    virtual int validatePrivateKeyUsagePeriod();

    const PYXASNx509Certificate& getCertificate() const { return *m_certificate; }
    // Hands the certificate to the caller (a DER copy of a borrowed one);
    // the object no longer holds it.
    PYXASNx509Certificate* releaseCertificate();

    // The "Rejected CRL" record of a list refused with code.
    static void traceRejectedCRL(const PYXASNTBSCertList& list, int code);

protected:
    void fillExtensionCache();

private:
    // The cA flag of the BasicConstraints extension; false without one.
    bool isCA();
    int checkCRL(PYXASNCertificateList* owned, const PYXASNCertificateList& list,
                 PYXValCert& issuer, const PYXASNx500Name& name,
                 const PYXKRYAlgorithmFactory* factory, bool traceRejection);

    PYXASNx509Certificate* m_certificate;
    bool m_owned;
};

#endif
