// The test data source (valtestsource.h).
#include "valtestsource.h"

#include <stdexcept>

#include "pyxasnutility.h"
#include "pyxexception.h"

namespace valtest {

namespace {

PYXBuffer view(const std::string& s) {
    return PYXBuffer(static_cast<unsigned>(s.size()),
                     reinterpret_cast<const unsigned char*>(s.data()));
}

}  // namespace

TestSource::TestSource() : shared_(std::make_shared<Shared>()) {}

TestSource::~TestSource() {
    std::lock_guard<std::mutex> hold(shared_->lock);
    ++shared_->log.deletions;
}

TestSource& TestSource::addCert(const std::string& der) {
    shared_->certs.push_back(der);
    return *this;
}

TestSource& TestSource::addCRL(const std::string& der) {
    shared_->crls.push_back(der);
    return *this;
}

TestSource& TestSource::addARL(const std::string& der) {
    shared_->arls.push_back(der);
    return *this;
}

PYXDataSource* TestSource::duplicate() const {
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        ++shared_->log.duplicates;
    }
    return new TestSource(shared_);
}

void TestSource::query() {
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        ++shared_->log.queries;
    }
    switch (shared_->failure) {
        case DB:
            throw PYXDBException("valtestsource", __LINE__, 574001, "source down");
        case DIR:
            throw PYXDIRException("valtestsource", __LINE__, 576001, "source down");
        case OTHER:
            throw std::runtime_error("source down");
        case NONE:
            break;
    }
}

PYXASNCertificateContainer* TestSource::getCACertificates(const PYXASNx500Name& name) {
    query();
    PYXASNCertificateContainer* out = new PYXASNCertificateContainer(1);
    for (const std::string& der : shared_->certs) {
        PYXASNx509Certificate* c = new PYXASNx509Certificate();
        PYXASNUtility::setDEREncoding(view(der).get(), *c);
        if (PYXASNx500Name::compare(c->tbsCertificate.subject, name) == 0) {
            out->push_back(c);
        } else {
            delete c;
        }
    }
    return out;
}

PYXASNCertificateContainer* TestSource::getUserCertificates(const PYXASNx500Name& name) {
    return getCACertificates(name);
}

PYXASNCRLContainer* TestSource::lists(const std::vector<std::string>& ders, const PYXASNx500Name&) {
    query();
    // Every list is answered: the validator must drop those of other issuers.
    PYXASNCRLContainer* out = new PYXASNCRLContainer(1);
    for (const std::string& der : ders) {
        PYXASNCertificateList* l = new PYXASNCertificateList();
        PYXASNUtility::setDEREncoding(view(der).get(), *l);
        out->push_back(l);
    }
    return out;
}

PYXASNCRLContainer* TestSource::getARLs(const PYXASNx500Name& name) {
    return lists(shared_->arls, name);
}

PYXASNCRLContainer* TestSource::getCRLs(const PYXASNx500Name& name) {
    return lists(shared_->crls, name);
}

}  // namespace valtest
