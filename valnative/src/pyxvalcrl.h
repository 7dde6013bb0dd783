// PYXValCRL: one CRL checked on behalf of one certificate of a path. The
// answer 0 means the list is acceptable and names the certificate; 575035
// acceptable and not naming it; any other code says why it is refused.
#ifndef PYXVALCRL_H
#define PYXVALCRL_H

#include "asncrl.h"
#include "pyxvalwrapper.h"

class PYXKRYAlgorithmFactory;
class PYXValCert;

class PYXValCRL : public PYXValWrapper {
public:
    enum { KEY_AUTHORITY_KEY_ID = 1, KEY_ISSUER_ALT_NAME = 6, KEY_ISSUING_DIST_POINT = 10 };

    // Takes the list over; null raises PYXException 571002.
    explicit PYXValCRL(PYXASNCertificateList* crl);
    // Reads a list lent by its source, which outlives this object.
    explicit PYXValCRL(const PYXASNCertificateList& borrowed);
    ~PYXValCRL() override;

    int mapExtension(const PYXASNx509Extension& extension,
                     PYXValExtensionFactory& factory) const override;
    virtual int validate(PYXValCert& subject, PYXValCert& issuer, const PYXASNx500Name& lookupName,
                         const PYXKRYAlgorithmFactory* factory);
    virtual int validateAuthorityKeyIdentifier(PYXValCert& issuer);
    virtual int validateInnerOuterSignatureAlgorithm();
    virtual int validateSignature(PYXValCert& issuer, const PYXKRYAlgorithmFactory* factory);
    virtual int validateValidityTimeFrame(PYXValCert& issuer, const PYXASNMarritTime& now);
    virtual int validateVersion();
    virtual int lookupRevokedCertificate(PYXValCert& subject);
    virtual int validateExtensions(PYXValCert& subject, const PYXASNx500Name& lookupName);
    virtual int validateIssuerAltName();
    virtual int validateIssuingDistributionPoint(PYXValCert& subject,
                                                 const PYXASNx500Name& lookupName);

    const PYXASNCertificateList& getCRL() const { return *m_crl; }

private:
    void fillExtensionCache();

    PYXASNCertificateList* m_crl;
    bool m_owned;
};

#endif
