// A data source over certificates and revocation lists held in memory: the
// trusted certificates and the lists of a key database, read at init.
#ifndef MEMORYDATASOURCE_H
#define MEMORYDATASOURCE_H

#include "pyxdatasource.h"

class MemoryDataSource : public PYXDataSource {
public:
    // Takes both containers over; either may be null.
    MemoryDataSource(PYXASNCertificateContainer* certificates, PYXASNCRLContainer* crls);
    ~MemoryDataSource() override;
    MemoryDataSource(const MemoryDataSource&) = delete;
    MemoryDataSource& operator=(const MemoryDataSource&) = delete;

    // Deep copies of both containers.
    PYXDataSource* duplicate() const override;
    // CA and user queries: the certificates of that subject, as fresh copies.
    PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name& name) override;
    PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name& name) override;
    // CRL and ARL queries: the lists of that issuer, as fresh copies.
    PYXASNCRLContainer* getARLs(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getCRLs(const PYXASNx500Name& name) override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    PYXASNCertificateContainer* m_certificates;
    PYXASNCRLContainer* m_crls;
};

#endif
