// A data source over certificates and revocation lists held in memory: the
// trusted certificates and the lists of a key database, read at init.
#ifndef MEMORYDATASOURCE_H
#define MEMORYDATASOURCE_H

#include "pyxdatasource.h"

class MemoryDataSource : public PYXInMemoryDataSource {
public:
    // Takes both containers over; either may be null.
    MemoryDataSource(PYXASNCertificateContainer* certificates, PYXASNCRLContainer* crls);
    ~MemoryDataSource() override;

    // Deep copies of both containers.
    PYXDataSource* duplicate() const override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();
};

#endif
