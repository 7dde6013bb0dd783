// PYXNativeValidator: the X.509 validator. It holds its own duplicates of
// the method's data sources and factory, and never changes after it is built.
#ifndef PYXNATIVEVALIDATOR_H
#define PYXNATIVEVALIDATOR_H

#include <vector>

#include "pyxvalsources.h"

class PYXValCert;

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

    bool isAnchor(const PYXASNx509Certificate& certificate) const;
    // The path, anchor first; the objects are not owned.
    int validateChain(const std::vector<PYXValCert*>& path) const;

    static int handleException(const PYXException& e);
    static int handleException(const PYXString& file, int line);

private:
    void construct(const PYXValSourceSet& trustPoints, const PYXValSourceSet& certSources,
                   const PYXValSourceSet& crlSources, const PYXKRYAlgorithmFactory* factory);
    int validateCertificateChainUnguarded(const PYXASNCertificateContainer& chain) const;
    void tracePath(const std::vector<PYXValCert*>& path, const char* title) const;

    PYXValSourceContainer m_trustPoints;
    PYXValSourceContainer m_certSources;
    PYXValSourceContainer m_crlSources;
    PYXKRYAlgorithmFactory* m_factory;
};

#endif
