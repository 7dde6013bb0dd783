// The data sources that the core implements. Answers are decoded afresh from
// DER, so nothing a caller holds is shared with the database or the token.
#include "pyxdatasource.h"

#include <memory>

#include "pyxasnutility.h"
#include "pyxpkcs11.h"
#include "pyxstoreitems.h"
#include "pyxtrace.h"

namespace {

// The PKCS #11 source traces under the SSL engine's component, its caller.
const unsigned long kPKCS11SourceComponent = 0x40UL;

}  // namespace

PYXDataSource::PYXDataSource() {}

PYXDataSource::~PYXDataSource() {}

bool PYXDataSource::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXDataSource::getInstanceName() const {
    return getClassName();
}

PYXString PYXDataSource::getClassName() {
    return "PYXDataSource";
}

PYXPKCS11DataSource::PYXPKCS11DataSource(PYXSlotManager* mgrPtr) : m_slotManager(mgrPtr) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kPKCS11SourceComponent,
                          "PYXPKCS11DataSource::ctor");
    if (!m_slotManager)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT, "mgrPtr is NULL");
}

PYXPKCS11DataSource::PYXPKCS11DataSource(const PYXPKCS11DataSource& other)
    : PYXDataSource(other), m_slotManager(nullptr) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kPKCS11SourceComponent,
                          "PYXPKCS11DataSource::ctor");
    m_slotManager = other.m_slotManager->duplicate();
    if (!m_slotManager)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT, "mgrPtr is NULL");
}

PYXPKCS11DataSource::~PYXPKCS11DataSource() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kPKCS11SourceComponent,
                          "PYXPKCS11DataSource::dtor");
    delete m_slotManager;
}

PYXDataSource* PYXPKCS11DataSource::duplicate() const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kPKCS11SourceComponent,
                          "PYXPKCS11DataSource::duplicate");
    return new PYXPKCS11DataSource(*this);
}

PYXASNCertificateContainer* PYXPKCS11DataSource::getCACertificates(const PYXASNx500Name& name) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kPKCS11SourceComponent,
                          "PYXPKCS11DataSource::getCACertificates");
    std::unique_ptr<PYXASNCertificateContainer> result(new PYXASNCertificateContainer(1));
    std::unique_ptr<PYXCertItemContainer> items(
        m_slotManager->getItem(PYXSlotManager::CERT_SUBJECT_NAME, name));
    if (!items)
        return result.release();
    while (items->size() > 0) {
        std::unique_ptr<PYXCertItem> item(items->pop_front());
        if (!item)
            break;
        PYXBuffer der = item->getCertificateDER();
        std::unique_ptr<PYXASNx509Certificate> cert(new PYXASNx509Certificate());
        PYXASNUtility::setDEREncoding(der.get(), *cert);
        if (result->push_back(cert.get()))
            cert.release();
    }
    return result.release();
}

PYXASNCertificateContainer* PYXPKCS11DataSource::getUserCertificates(const PYXASNx500Name& name) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kPKCS11SourceComponent,
                          "PYXPKCS11DataSource::getUserCertificates");
    return getCACertificates(name);
}

PYXASNCRLContainer* PYXPKCS11DataSource::getCRLs(const PYXASNx500Name&) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kPKCS11SourceComponent,
                          "PYXPKCS11DataSource::getCRLs");
    return new PYXASNCRLContainer(1);
}

PYXASNCRLContainer* PYXPKCS11DataSource::getARLs(const PYXASNx500Name& name) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, kPKCS11SourceComponent,
                          "PYXPKCS11DataSource::getARLs");
    return getCRLs(name);
}

bool PYXPKCS11DataSource::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXDataSource::isKindOf(name);
}

PYXString PYXPKCS11DataSource::getInstanceName() const {
    return getClassName();
}

PYXString PYXPKCS11DataSource::getClassName() {
    return "PYXPKCS11DataSource";
}
