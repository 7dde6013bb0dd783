// The validation methods. Each keeps its own copies of the caller's sets of
// data-source pointers; the sources and the factory are not owned.
#include "pyxvalmethod.h"

#include "pyxkryutility.h"
#include "pyxtrace.h"

namespace {

PYXDataSourceSet* copy_set(const PYXDataSourceSet* from) {
    PYXDataSourceSet* set = new PYXDataSourceSet();
    if (from)
        for (PYXDataSource* source : *from) set->insert(source);
    return set;
}

}  // namespace

PYXVALMethod::OBJECT::OBJECT(const PYXDataSourceSet* trustPoints,
                             const PYXKRYAlgorithmFactory* factory)
    : m_trustPoints(nullptr), m_factory(factory) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXVALMethod::OBJECT::ctor");
    if (!m_factory)
        m_factory = &PYXKRYUtility::getDefaultAlgorithmFactory();
    m_trustPoints = copy_set(trustPoints);
}

PYXVALMethod::OBJECT::OBJECT(const OBJECT& other)
    : m_trustPoints(copy_set(other.m_trustPoints)), m_factory(other.m_factory) {}

PYXVALMethod::OBJECT& PYXVALMethod::OBJECT::operator=(const OBJECT& other) {
    if (this != &other) {
        PYXDataSourceSet* set = copy_set(other.m_trustPoints);
        delete m_trustPoints;
        m_trustPoints = set;
        m_factory = other.m_factory;
    }
    return *this;
}

PYXVALMethod::OBJECT::~OBJECT() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXVALMethod::OBJECT::dtor");
    delete m_trustPoints;
}

bool PYXVALMethod::OBJECT::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXVALMethod::OBJECT::getInstanceName() const {
    return getClassName();
}

PYXString PYXVALMethod::OBJECT::getClassName() {
    return "PYXVALMethod::OBJECT";
}

const PYXDataSourceSet& PYXVALMethod::OBJECT::getTrustPointList() const {
    return *m_trustPoints;
}

const PYXKRYAlgorithmFactory& PYXVALMethod::OBJECT::getKryAlgFactory() const {
    return *m_factory;
}

PYXVALMethod::X509::X509(const PYXDataSourceSet* trustPoints, const PYXDataSourceSet* certSources,
                         const PYXDataSourceSet* crlSources, const PYXKRYAlgorithmFactory* factory)
    : OBJECT(trustPoints, factory), m_certSources(nullptr), m_crlSources(nullptr) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXVALMethod::X509::ctor");
    m_certSources = copy_set(certSources);
    m_crlSources = copy_set(crlSources);
}

PYXVALMethod::X509::X509(const X509& other)
    : OBJECT(other),
      m_certSources(copy_set(other.m_certSources)),
      m_crlSources(copy_set(other.m_crlSources)) {}

PYXVALMethod::X509& PYXVALMethod::X509::operator=(const X509& other) {
    if (this != &other) {
        OBJECT::operator=(other);
        PYXDataSourceSet* certs = copy_set(other.m_certSources);
        PYXDataSourceSet* crls = copy_set(other.m_crlSources);
        delete m_certSources;
        delete m_crlSources;
        m_certSources = certs;
        m_crlSources = crls;
    }
    return *this;
}

PYXVALMethod::X509::~X509() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXVALMethod::X509::dtor");
    delete m_certSources;
    delete m_crlSources;
}

bool PYXVALMethod::X509::isKindOf(const PYXString& name) const {
    return name == getClassName() || OBJECT::isKindOf(name);
}

PYXString PYXVALMethod::X509::getInstanceName() const {
    return getClassName();
}

PYXString PYXVALMethod::X509::getClassName() {
    return "PYXVALMethod::X509";
}

const PYXDataSourceSet& PYXVALMethod::X509::getCertDSList() const {
    return *m_certSources;
}

const PYXDataSourceSet& PYXVALMethod::X509::getCrlDSList() const {
    return *m_crlSources;
}

PYXVALMethod::PKIX::PKIX(const PYXDataSourceSet* trustPoints, const PYXDataSourceSet* certSources,
                         const PYXDataSourceSet* crlSources, const PYXKRYAlgorithmFactory* factory)
    : X509(trustPoints, certSources, crlSources, factory) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXVALMethod::PKIX::ctor");
}

PYXVALMethod::PKIX::PKIX(const PKIX& other) : X509(other) {}

PYXVALMethod::PKIX& PYXVALMethod::PKIX::operator=(const PKIX& other) {
    X509::operator=(other);
    return *this;
}

PYXVALMethod::PKIX::~PKIX() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_VAL, "PYXVALMethod::PKIX::dtor");
}

bool PYXVALMethod::PKIX::isKindOf(const PYXString& name) const {
    return name == getClassName() || X509::isKindOf(name);
}

PYXString PYXVALMethod::PKIX::getInstanceName() const {
    return getClassName();
}

PYXString PYXVALMethod::PKIX::getClassName() {
    return "PYXVALMethod::PKIX";
}
