// Data sources: the CA certificates, user certificates, CRLs and ARLs that
// belong to an X.500 name. Every get answer is a new container owned by the
// caller, holding fresh objects decoded from the stored DER; no answer is an
// empty container, never null. A source that holds its objects decoded may
// also lend them (the lend calls), for a caller that only reads them.
#ifndef PYXDATASOURCE_H
#define PYXDATASOURCE_H

#include <memory>

#include "asncrl.h"
#include "asnx500name.h"
#include "asnx509certificate.h"
#include "pyxexport.h"
#include "pyxstring.h"

class PYXDBManager;
class PYXKRYAlgorithmFactory;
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

    // The CA certificates of that subject as a source that holds them decoded
    // keeps them: a new container (the caller's) that does not own its
    // elements, which stay valid and unchanged while the source lives; they
    // are only read. Null, the default, from a source that answers only
    // fresh copies: the caller then asks getCACertificates.
    virtual PYXASNCertificateContainer* lendCACertificates(const PYXASNx500Name& name);
    // The same for the revocation lists of that issuer.
    virtual PYXASNCRLContainer* lendCRLs(const PYXASNx500Name& name);
    virtual PYXASNCRLContainer* lendARLs(const PYXASNx500Name& name);

    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();
};

// Certificates and revocation lists held in memory, answered by subject
// and issuer as fresh copies, or lent as they are held. Each derived class answers its own class name
// and duplicates as itself (duplicateAs).
class PYX_EXPORT PYXInMemoryDataSource : public PYXDataSource {
public:
    ~PYXInMemoryDataSource() override;
    PYXInMemoryDataSource(const PYXInMemoryDataSource&) = delete;
    PYXInMemoryDataSource& operator=(const PYXInMemoryDataSource&) = delete;

    // CA and user queries: the certificates of that subject.
    PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name& name) override;
    PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name& name) override;
    // CRL and ARL queries: the lists of that issuer.
    PYXASNCRLContainer* getARLs(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getCRLs(const PYXASNx500Name& name) override;
    // The held certificates of that subject; they never change.
    PYXASNCertificateContainer* lendCACertificates(const PYXASNx500Name& name) override;
    // The held lists of that issuer; they never change, and each keeps its
    // revocation index from one path check to the next.
    PYXASNCRLContainer* lendCRLs(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* lendARLs(const PYXASNx500Name& name) override;

protected:
    // Takes both containers over; either may be null.
    PYXInMemoryDataSource(PYXASNCertificateContainer* certificates, PYXASNCRLContainer* crls);

    // A new T over deep copies of both containers.
    template <class T>
    PYXDataSource* duplicateAs() const {
        PYXASNCertificateContainer* certificates = copyCertificates();
        PYXASNCRLContainer* crls = nullptr;
        try {
            crls = copyCRLs();
            return new T(certificates, crls);
        } catch (...) {
            delete certificates;
            delete crls;
            throw;
        }
    }

private:
    PYXASNCertificateContainer* copyCertificates() const;
    PYXASNCRLContainer* copyCRLs() const;

    PYXASNCertificateContainer* m_certificates;
    PYXASNCRLContainer* m_crls;
};

// The trusted certificates and the CRLs of a key database. User and CA
// certificates are the same query; ARLs are the CRLs.
class PYX_EXPORT PYXDBDataSource : public PYXDataSource {
public:
    // Keeps the manager's own duplicate.
    explicit PYXDBDataSource(const PYXDBManager& manager);
    ~PYXDBDataSource() override;
    PYXDBDataSource& operator=(const PYXDBDataSource&) = delete;

    PYXDataSource* duplicate() const override;
    PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name& name) override;
    PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getARLs(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getCRLs(const PYXASNx500Name& name) override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXDBManager& getDBManager() const;

private:
    // An independent manager on the same database.
    PYXDBDataSource(const PYXDBDataSource& other);

    PYXDBManager* m_manager;
};

// The trust anchors of a key database: its trusted self-signed certificates,
// checked with the source's own factory. It answers no user certificates and
// no revocation lists.
class PYX_EXPORT PYXDBTrustPoints : public PYXDataSource {
public:
    // Keeps duplicates of both; a null factory is the default factory.
    PYXDBTrustPoints(const PYXDBManager& manager, const PYXKRYAlgorithmFactory* factory);
    ~PYXDBTrustPoints() override;
    PYXDBTrustPoints& operator=(const PYXDBTrustPoints&) = delete;

    PYXDataSource* duplicate() const override;
    PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name& name) override;
    PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getARLs(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getCRLs(const PYXASNx500Name& name) override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXDBManager& getDBManager() const;

    // The self-signature verdicts kept per certificate DER, so that an
    // unchanged trusted certificate is verified once.
    struct SelfSigned;

private:
    PYXDBTrustPoints(const PYXDBTrustPoints& other);

    PYXDBManager* m_manager;
    PYXKRYAlgorithmFactory* m_factory;
    std::unique_ptr<SelfSigned> m_selfSigned;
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
