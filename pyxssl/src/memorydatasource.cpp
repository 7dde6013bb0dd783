// The in-memory data source (memorydatasource.h).
#include "memorydatasource.h"

#include <memory>

#include "pyxasnutility.h"

namespace {

// A fresh object decoded from the original's DER.
template <class T>
T* copyOf(const T& original) {
    std::unique_ptr<T> copy(new T());
    PYXBuffer der = PYXASNUtility::getDEREncoding(original);
    PYXASNUtility::setDEREncoding(der.get(), *copy);
    return copy.release();
}

template <class Container>
Container* copyAll(const Container* from) {
    if (!from)
        return nullptr;
    std::unique_ptr<Container> to(new Container(1));
    for (unsigned i = 0; i < from->size(); ++i)
        to->push_back(copyOf(*(*from)[i]));
    return to.release();
}

PYXASNCertificateContainer* certificatesOf(const PYXASNCertificateContainer* held,
                                           const PYXASNx500Name& subject) {
    std::unique_ptr<PYXASNCertificateContainer> out(new PYXASNCertificateContainer(1));
    if (held) {
        for (unsigned i = 0; i < held->size(); ++i) {
            const PYXASNx509Certificate* c = (*held)[i];
            if (PYXASNx500Name::compare(c->tbsCertificate.subject, subject) == 0)
                out->push_back(copyOf(*c));
        }
    }
    return out.release();
}

PYXASNCRLContainer* listsOf(const PYXASNCRLContainer* held, const PYXASNx500Name& issuer) {
    std::unique_ptr<PYXASNCRLContainer> out(new PYXASNCRLContainer(1));
    if (held) {
        for (unsigned i = 0; i < held->size(); ++i) {
            const PYXASNCertificateList* l = (*held)[i];
            if (PYXASNx500Name::compare(l->tbsCertList.issuer, issuer) == 0)
                out->push_back(copyOf(*l));
        }
    }
    return out.release();
}

}  // namespace

MemoryDataSource::MemoryDataSource(PYXASNCertificateContainer* certificates,
                                   PYXASNCRLContainer* crls)
    : m_certificates(certificates), m_crls(crls) {}

MemoryDataSource::~MemoryDataSource() {
    delete m_certificates;
    delete m_crls;
}

PYXDataSource* MemoryDataSource::duplicate() const {
    std::unique_ptr<PYXASNCertificateContainer> certificates(copyAll(m_certificates));
    std::unique_ptr<PYXASNCRLContainer> crls(copyAll(m_crls));
    auto* copy = new MemoryDataSource(certificates.get(), crls.get());
    certificates.release();
    crls.release();
    return copy;
}

PYXASNCertificateContainer* MemoryDataSource::getCACertificates(const PYXASNx500Name& name) {
    return certificatesOf(m_certificates, name);
}

PYXASNCertificateContainer* MemoryDataSource::getUserCertificates(const PYXASNx500Name& name) {
    return certificatesOf(m_certificates, name);
}

PYXASNCRLContainer* MemoryDataSource::getARLs(const PYXASNx500Name& name) {
    return listsOf(m_crls, name);
}

PYXASNCRLContainer* MemoryDataSource::getCRLs(const PYXASNx500Name& name) {
    return listsOf(m_crls, name);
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
