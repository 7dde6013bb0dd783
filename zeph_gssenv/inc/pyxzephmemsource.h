// The data source of a credential container's validation: certificates and
// revocation lists held in memory.
#ifndef PYXZEPHMEMSOURCE_H
#define PYXZEPHMEMSOURCE_H

#include "pyxdatasource.h"
#include "pyxexport.h"

class PYX_EXPORT PYXZEPHMemoryDataSource : public PYXInMemoryDataSource {
public:
    // Takes both containers over; either may be null.
    PYXZEPHMemoryDataSource(PYXASNCertificateContainer* certificates, PYXASNCRLContainer* crls);
    ~PYXZEPHMemoryDataSource() override;

    PYXDataSource* duplicate() const override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();
};

#endif
