// PYXNativeValidator: the X.509 validator. It holds its own duplicates of
// the method's data sources and factory, and never changes after it is built.
#ifndef PYXNATIVEVALIDATOR_H
#define PYXNATIVEVALIDATOR_H

#include <vector>

#include "pyxvalsources.h"

class PYXValCert;
class PYXValIssuerCursor;
class PYXValVertex;

class PYXNativeValidator : public PYXValidator {
public:
    explicit PYXNativeValidator(const PYXVALMethod::X509& method);
    PYXNativeValidator(const PYXNativeValidator& other);
    ~PYXNativeValidator() override;
    PYXNativeValidator& operator=(const PYXNativeValidator&) = delete;

    PYXValidator* duplicate() const override;
    int validateCertificate(const PYXASNx509Certificate& certificate,
                            const PYXASNCertificateContainer* extra) override;
    int validateCertificateChain(const PYXASNCertificateContainer& chain) override;
    PYXRCPair<PYXASNCertificateContainer*> buildCertificateChain(
        const PYXASNx509Certificate& certificate, const PYXASNCertificateContainer* extra) override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    // A new certificate object that owns certificate, its cache filled.
    virtual PYXValCert* makeCert(PYXASNx509Certificate* certificate) const;
    // The same over the caller's certificate, which outlives the object.
    virtual PYXValCert* makeCert(const PYXASNx509Certificate& borrowed) const;

    // A new vertex over makeCert of certificate; both pass to the vertex.
    virtual PYXValVertex* makeVertex(PYXASNx509Certificate* certificate,
                                     PYXValIssuerCursor* cursor) const;
    virtual PYXValVertex* makeVertex(const PYXASNx509Certificate& borrowed,
                                     PYXValIssuerCursor* cursor) const;

    bool isAnchor(const PYXASNx509Certificate& certificate) const;
    // The path search from certificate up to a trust anchor; the path, anchor
    // first and owned by the caller, only with wantPath and code 0.
    PYXRCPair<PYXASNCertificateContainer*> buildChain(const PYXASNx509Certificate& certificate,
                                                      const PYXASNCertificateContainer* extra,
                                                      bool wantPath) const;
    // Takes certificate over; an anchor gets no cursor.
    PYXValVertex* createSubjectVertex(PYXASNx509Certificate* certificate, bool anchor) const;
    PYXValVertex* createSubjectVertex(const PYXASNx509Certificate& borrowed, bool anchor) const;
    // The next issuer candidate of vertex, or null when none is left.
    PYXValVertex* findIssuer(PYXValVertex& vertex, const PYXASNCertificateContainer* extra) const;
    // The path, anchor first; the objects are not owned.
    int validateChain(const std::vector<PYXValCert*>& path) const;

    static int handleException(const PYXException& e);
    static int handleException(const PYXString& file, int line);

private:
    void construct(const PYXValSourceSet& trustPoints, const PYXValSourceSet& certSources,
                   const PYXValSourceSet& crlSources, const PYXKRYAlgorithmFactory* factory);
    int validateCertificateChainUnguarded(const PYXASNCertificateContainer& chain) const;
    template <class Body>
    static int guarded(Body body);
    // A vertex for a candidate from a source or extra, or null when refused.
    PYXValVertex* tryCandidate(PYXValVertex& vertex, PYXASNx509Certificate* candidate, bool anchor,
                               bool anchorIfSelfSigned) const;
    // The same for a certificate a source lent, which the vertex only reads.
    PYXValVertex* tryLent(PYXValVertex& vertex, const PYXASNx509Certificate& candidate,
                          bool anchor, bool anchorIfSelfSigned) const;
    void tracePath(const std::vector<PYXValCert*>& path, const char* title) const;
    PYXValIssuerCursor* newCursor() const;
    // Cheap checks first: current candidates before expired or not yet valid
    // ones, and within each those whose key identifier agrees; stable.
    void orderCandidates(const PYXValVertex& vertex, PYXASNCertificateContainer& candidates) const;

    PYXValSourceContainer m_trustPoints;
    PYXValSourceContainer m_certSources;
    PYXValSourceContainer m_crlSources;
    PYXKRYAlgorithmFactory* m_factory;
};

#endif
