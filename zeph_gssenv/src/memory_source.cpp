// The container's in-memory data source (pyxzephmemsource.h).
#include "pyxzephmemsource.h"

PYXZEPHMemoryDataSource::PYXZEPHMemoryDataSource(PYXASNCertificateContainer* certificates,
                                                 PYXASNCRLContainer* crls)
    : PYXInMemoryDataSource(certificates, crls) {}

PYXZEPHMemoryDataSource::~PYXZEPHMemoryDataSource() = default;

PYXDataSource* PYXZEPHMemoryDataSource::duplicate() const {
    return duplicateAs<PYXZEPHMemoryDataSource>();
}

bool PYXZEPHMemoryDataSource::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXDataSource::isKindOf(name);
}

PYXString PYXZEPHMemoryDataSource::getInstanceName() const {
    return getClassName();
}

PYXString PYXZEPHMemoryDataSource::getClassName() {
    return PYXString("PYXZEPHMemoryDataSource");
}
