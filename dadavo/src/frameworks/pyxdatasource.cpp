// The data sources that the core implements. Answers are decoded afresh from
// DER, so nothing a caller holds is shared with the database or the token;
// only the in-memory source lends what it holds, to readers.
#include "pyxdatasource.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkryutility.h"
#include "pyxpkcs11.h"
#include "pyxstoreitems.h"
#include "pyxtrace.h"

namespace {

// The PKCS #11 source traces under the SSL engine's component, its caller.
const unsigned long kPKCS11SourceComponent = 0x40UL;

// A fresh object decoded from the DER of the stored one.
template <class T, class S>
T* fresh_copy(const S& stored) {
    PYXBuffer der = PYXASNUtility::getDEREncoding(stored);
    std::unique_ptr<T> copy(new T());
    PYXASNUtility::setDEREncoding(der.get(), *copy);
    return copy.release();
}

}  // namespace

// What each stored certificate's self-signature check answered, by its DER:
// the same bytes verify alike, so a changed record is simply a new entry.
struct PYXDBTrustPoints::SelfSigned {
    std::mutex lock;
    std::unordered_map<std::string, bool> verdicts;
};

namespace {

const std::size_t kMaxSelfSignedVerdicts = 4096;

bool self_signed(const PYXASNx509Certificate& stored, const PYXBuffer& der,
                 const PYXKRYAlgorithmFactory* factory, PYXDBTrustPoints::SelfSigned* known) {
    if (!known)
        return PYXKRYUtility::isSelfSigned(stored, factory);
    std::string key(reinterpret_cast<const char*>(der.getValue()), der.getLength());
    {
        std::lock_guard<std::mutex> hold(known->lock);
        auto found = known->verdicts.find(key);
        if (found != known->verdicts.end())
            return found->second;
    }
    bool verdict = PYXKRYUtility::isSelfSigned(stored, factory);
    std::lock_guard<std::mutex> hold(known->lock);
    if (known->verdicts.size() >= kMaxSelfSignedVerdicts)
        known->verdicts.clear();
    known->verdicts.emplace(std::move(key), verdict);
    return verdict;
}

// The trusted certificates of the subject; with a factory, only those whose
// signature verifies with their own key.
PYXASNCertificateContainer* trusted_certificates(PYXDBManager& manager, const PYXASNx500Name& name,
                                                 const PYXKRYAlgorithmFactory* selfSignedBy,
                                                 PYXDBTrustPoints::SelfSigned* known = nullptr) {
    std::unique_ptr<PYXASNCertificateContainer> result(new PYXASNCertificateContainer(1));
    if (!manager.isKeyEnabled())
        return result.release();
    std::unique_ptr<PYXASNKeyRecordContainer> records(
        manager.getKeyByIndex(PYXDBManager::KeyMultiIndex::SUBJECT_NAME, name));
    if (!records)
        return result.release();
    for (unsigned i = 0; i < records->size(); ++i) {
        const PYXASNKeyRecord* record = (*records)[i];
        std::int32_t flags = 0;
        int rc = record->flags.get_value(flags);
        if (rc != 0)
            throw PYXASNException(__FILE_NAME__, __LINE__, rc, "");
        if (!(flags & PYXASNKeyRecordFlags::TRUSTED))
            continue;
        const PYXASNx509Certificate& stored = record->getCertificate();
        PYXBuffer der = PYXASNUtility::getDEREncoding(stored);
        if (selfSignedBy && !self_signed(stored, der, selfSignedBy, known))
            continue;
        std::unique_ptr<PYXASNx509Certificate> cert(new PYXASNx509Certificate());
        PYXASNUtility::setDEREncoding(der.get(), *cert);
        if (result->push_back(cert.get()))
            cert.release();
    }
    return result.release();
}

}  // namespace

PYXDataSource::PYXDataSource() {}

PYXDataSource::~PYXDataSource() {}

PYXASNCertificateContainer* PYXDataSource::lendCACertificates(const PYXASNx500Name&) {
    return nullptr;
}

PYXASNCRLContainer* PYXDataSource::lendCRLs(const PYXASNx500Name&) {
    return nullptr;
}

PYXASNCRLContainer* PYXDataSource::lendARLs(const PYXASNx500Name&) {
    return nullptr;
}

bool PYXDataSource::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXDataSource::getInstanceName() const {
    return getClassName();
}

PYXString PYXDataSource::getClassName() {
    return "PYXDataSource";
}

PYXDBDataSource::PYXDBDataSource(const PYXDBManager& manager) : m_manager(manager.duplicate()) {
    if (!m_manager)
        throw PYXBadAlloc();
}

PYXDBDataSource::PYXDBDataSource(const PYXDBDataSource& other)
    : PYXDataSource(other), m_manager(other.m_manager->duplicate()) {
    if (!m_manager)
        throw PYXBadAlloc();
}

PYXDBDataSource::~PYXDBDataSource() {
    delete m_manager;
}

PYXDataSource* PYXDBDataSource::duplicate() const {
    return new PYXDBDataSource(*this);
}

PYXASNCertificateContainer* PYXDBDataSource::getCACertificates(const PYXASNx500Name& name) {
    return trusted_certificates(*m_manager, name, nullptr);
}

PYXASNCertificateContainer* PYXDBDataSource::getUserCertificates(const PYXASNx500Name& name) {
    return getCACertificates(name);
}

PYXASNCRLContainer* PYXDBDataSource::getCRLs(const PYXASNx500Name& name) {
    std::unique_ptr<PYXASNCRLContainer> result(new PYXASNCRLContainer(1));
    if (!m_manager->isCRLEnabled())
        return result.release();
    std::unique_ptr<PYXASNCRLRecordContainer> records(
        m_manager->getCRLByIndex(PYXDBManager::CRLMultiIndex::ISSUER_NAME, name));
    if (!records)
        return result.release();
    for (unsigned i = 0; i < records->size(); ++i) {
        std::unique_ptr<PYXASNCertificateList> crl(
            fresh_copy<PYXASNCertificateList>((*records)[i]->crl));
        if (result->push_back(crl.get()))
            crl.release();
    }
    return result.release();
}

PYXASNCRLContainer* PYXDBDataSource::getARLs(const PYXASNx500Name& name) {
    return getCRLs(name);
}

bool PYXDBDataSource::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXDataSource::isKindOf(name);
}

PYXString PYXDBDataSource::getInstanceName() const {
    return getClassName();
}

PYXString PYXDBDataSource::getClassName() {
    return "PYXDBDataSource";
}

PYXDBManager& PYXDBDataSource::getDBManager() const {
    return *m_manager;
}

PYXDBTrustPoints::PYXDBTrustPoints(const PYXDBManager& manager,
                                   const PYXKRYAlgorithmFactory* factory)
    : m_manager(nullptr), m_factory(nullptr), m_selfSigned(new SelfSigned) {
    std::unique_ptr<PYXDBManager> held(manager.duplicate());
    if (!held)
        throw PYXBadAlloc();
    if (!factory)
        factory = &PYXKRYUtility::getDefaultAlgorithmFactory();
    m_factory = factory->duplicate();
    if (!m_factory)
        throw PYXBadAlloc();
    m_manager = held.release();
}

PYXDBTrustPoints::PYXDBTrustPoints(const PYXDBTrustPoints& other)
    : PYXDataSource(other), m_manager(nullptr), m_factory(nullptr), m_selfSigned(new SelfSigned) {
    std::unique_ptr<PYXDBManager> held(other.m_manager->duplicate());
    if (!held)
        throw PYXBadAlloc();
    m_factory = other.m_factory->duplicate();
    if (!m_factory)
        throw PYXBadAlloc();
    m_manager = held.release();
}

PYXDBTrustPoints::~PYXDBTrustPoints() {
    delete m_manager;
    delete m_factory;
}

PYXDataSource* PYXDBTrustPoints::duplicate() const {
    return new PYXDBTrustPoints(*this);
}

PYXASNCertificateContainer* PYXDBTrustPoints::getCACertificates(const PYXASNx500Name& name) {
    return trusted_certificates(*m_manager, name, m_factory, m_selfSigned.get());
}

PYXASNCertificateContainer* PYXDBTrustPoints::getUserCertificates(const PYXASNx500Name&) {
    return new PYXASNCertificateContainer(1);
}

PYXASNCRLContainer* PYXDBTrustPoints::getCRLs(const PYXASNx500Name&) {
    return new PYXASNCRLContainer(1);
}

PYXASNCRLContainer* PYXDBTrustPoints::getARLs(const PYXASNx500Name&) {
    return new PYXASNCRLContainer(1);
}

bool PYXDBTrustPoints::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXDataSource::isKindOf(name);
}

PYXString PYXDBTrustPoints::getInstanceName() const {
    return getClassName();
}

PYXString PYXDBTrustPoints::getClassName() {
    return "PYXDBTrustPoints";
}

PYXDBManager& PYXDBTrustPoints::getDBManager() const {
    return *m_manager;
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

namespace {

template <class Container, class T>
Container* copy_all(const Container* from) {
    if (!from)
        return nullptr;
    std::unique_ptr<Container> to(new Container(1));
    for (unsigned i = 0; i < from->size(); ++i)
        to->push_back(fresh_copy<T>(*(*from)[i]));
    return to.release();
}

// Fresh copies of the held objects whose name (subject or issuer) is name.
template <class Container, class T, class NameOf>
Container* named(const Container* held, const PYXASNx500Name& name, NameOf nameOf) {
    std::unique_ptr<Container> out(new Container(1));
    for (unsigned i = 0; held && i < held->size(); ++i) {
        const T* o = (*held)[i];
        if (PYXASNx500Name::compare(nameOf(*o), name) == 0)
            out->push_back(fresh_copy<T>(*o));
    }
    return out.release();
}

PYXASNCertificateContainer* certificates_of(const PYXASNCertificateContainer* held,
                                            const PYXASNx500Name& subject) {
    return named<PYXASNCertificateContainer, PYXASNx509Certificate>(
        held, subject, [](const PYXASNx509Certificate& c) -> const PYXASNx500Name& {
            return c.tbsCertificate.subject;
        });
}

PYXASNCRLContainer* lists_of(const PYXASNCRLContainer* held, const PYXASNx500Name& issuer) {
    return named<PYXASNCRLContainer, PYXASNCertificateList>(
        held, issuer, [](const PYXASNCertificateList& l) -> const PYXASNx500Name& {
            return l.tbsCertList.issuer;
        });
}

}  // namespace

PYXInMemoryDataSource::PYXInMemoryDataSource(PYXASNCertificateContainer* certificates,
                                             PYXASNCRLContainer* crls)
    : m_certificates(certificates), m_crls(crls) {}

PYXInMemoryDataSource::~PYXInMemoryDataSource() {
    delete m_certificates;
    delete m_crls;
}

PYXASNCertificateContainer* PYXInMemoryDataSource::copyCertificates() const {
    return copy_all<PYXASNCertificateContainer, PYXASNx509Certificate>(m_certificates);
}

PYXASNCRLContainer* PYXInMemoryDataSource::copyCRLs() const {
    return copy_all<PYXASNCRLContainer, PYXASNCertificateList>(m_crls);
}

PYXASNCertificateContainer* PYXInMemoryDataSource::getCACertificates(const PYXASNx500Name& name) {
    return certificates_of(m_certificates, name);
}

PYXASNCertificateContainer* PYXInMemoryDataSource::lendCACertificates(
    const PYXASNx500Name& name) {
    std::unique_ptr<PYXASNCertificateContainer> out(new PYXASNCertificateContainer(0));
    for (unsigned i = 0; m_certificates && i < m_certificates->size(); ++i) {
        PYXASNx509Certificate* c = (*m_certificates)[i];
        if (PYXASNx500Name::compare(c->tbsCertificate.subject, name) == 0) {
            // Lent objects are compared and written on every path check.
            c->keep_encoding();
            out->push_back(c);
        }
    }
    return out.release();
}

PYXASNCRLContainer* PYXInMemoryDataSource::lendCRLs(const PYXASNx500Name& name) {
    std::unique_ptr<PYXASNCRLContainer> out(new PYXASNCRLContainer(0));
    for (unsigned i = 0; m_crls && i < m_crls->size(); ++i) {
        PYXASNCertificateList* l = (*m_crls)[i];
        if (PYXASNx500Name::compare(l->tbsCertList.issuer, name) == 0) {
            // Its signature is checked on every path check.
            l->tbsCertList.keep_encoding();
            out->push_back(l);
        }
    }
    return out.release();
}

PYXASNCRLContainer* PYXInMemoryDataSource::lendARLs(const PYXASNx500Name& name) {
    return lendCRLs(name);
}

PYXASNCertificateContainer* PYXInMemoryDataSource::getUserCertificates(
    const PYXASNx500Name& name) {
    return certificates_of(m_certificates, name);
}

PYXASNCRLContainer* PYXInMemoryDataSource::getARLs(const PYXASNx500Name& name) {
    return lists_of(m_crls, name);
}

PYXASNCRLContainer* PYXInMemoryDataSource::getCRLs(const PYXASNx500Name& name) {
    return lists_of(m_crls, name);
}
