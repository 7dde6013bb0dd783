// Data sources: the CA certificates, user certificates, CRLs and ARLs that
// belong to an X.500 name. Every answer is a new container owned by the
// caller, holding fresh objects decoded from the stored DER; no answer is an
// empty container, never null.
#ifndef PYXDATASOURCE_H
#define PYXDATASOURCE_H

#include "asncrl.h"
#include "asnx500name.h"
#include "asnx509certificate.h"
#include "pyxexport.h"
#include "pyxstring.h"

class PYXSlotManager;

class PYX_EXPORT PYXDataSource {
public:
    PYXDataSource();
    virtual ~PYXDataSource();

    virtual PYXDataSource* duplicate() const = 0;
    virtual PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name& name) = 0;
    virtual PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name& name) = 0;
    virtual PYXASNCRLContainer* getARLs(const PYXASNx500Name& name) = 0;
    virtual PYXASNCRLContainer* getCRLs(const PYXASNx500Name& name) = 0;

    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();
};

// Certificates on a PKCS #11 token, by subject name; a token holds no CRLs.
class PYX_EXPORT PYXPKCS11DataSource : public PYXDataSource {
public:
    // Takes ownership of the slot manager; null raises PYXException 571002.
    explicit PYXPKCS11DataSource(PYXSlotManager* mgrPtr);
    ~PYXPKCS11DataSource() override;
    PYXPKCS11DataSource& operator=(const PYXPKCS11DataSource&) = delete;

    PYXDataSource* duplicate() const override;
    PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name& name) override;
    PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getARLs(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getCRLs(const PYXASNx500Name& name) override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    // Keeps the slot manager's own duplicate.
    PYXPKCS11DataSource(const PYXPKCS11DataSource& other);

    PYXSlotManager* m_slotManager;
};

#endif
