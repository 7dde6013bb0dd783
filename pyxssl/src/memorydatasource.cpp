// The in-memory data source (memorydatasource.h).
#include "memorydatasource.h"

MemoryDataSource::MemoryDataSource(PYXASNCertificateContainer* certificates,
                                   PYXASNCRLContainer* crls)
    : PYXInMemoryDataSource(certificates, crls) {}

MemoryDataSource::~MemoryDataSource() = default;

PYXDataSource* MemoryDataSource::duplicate() const {
    return duplicateAs<MemoryDataSource>();
}

bool MemoryDataSource::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXDataSource::isKindOf(name);
}

PYXString MemoryDataSource::getInstanceName() const {
    return getClassName();
}

PYXString MemoryDataSource::getClassName() {
    return PYXString("MemoryDataSource");
}
