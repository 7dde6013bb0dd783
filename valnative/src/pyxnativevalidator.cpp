// The X.509 validator (pyxnativevalidator.h).
#include "pyxnativevalidator.h"

#include <memory>
#include <sstream>

#include "pyxasnutility.h"
#include "pyxchainstate.h"
#include "pyxexception.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkryutility.h"
#include "pyxutility.h"
#include "pyxvalcert.h"
#include "valnativetrace.h"

namespace {

const char kSource[] = __FILE_NAME__;

// The certificate copied through its DER encoding.
PYXASNx509Certificate* copyCertificate(const PYXASNx509Certificate& c) {
    std::unique_ptr<PYXASNx509Certificate> copy(new PYXASNx509Certificate());
    PYXBuffer der = PYXASNUtility::getDEREncoding(c);
    PYXASNUtility::setDEREncoding(der.get(), *copy);
    return copy.release();
}

}  // namespace

PYXNativeValidator::PYXNativeValidator(const PYXVALMethod::X509& method)
    : m_trustPoints(1), m_certSources(1), m_crlSources(1), m_factory(nullptr) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXNativeValidator::ctor");
    construct(method.getTrustPointList(), method.getCertDSList(), method.getCrlDSList(),
              &method.getKryAlgFactory());
}

PYXNativeValidator::PYXNativeValidator(const PYXNativeValidator& other)
    : PYXValidator(other), m_trustPoints(1), m_certSources(1), m_crlSources(1), m_factory(nullptr) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXNativeValidator::ctor");
    construct(other.m_trustPoints.getContainer(), other.m_certSources.getContainer(),
              other.m_crlSources.getContainer(), other.m_factory);
}

PYXNativeValidator::~PYXNativeValidator() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXNativeValidator::dtor");
    // The factory first, then the CRL, certificate and trust-point sources;
    // the members go in reverse order of declaration after this body.
    delete m_factory;
    m_factory = nullptr;
}

void PYXNativeValidator::construct(const PYXValSourceSet& trustPoints,
                                   const PYXValSourceSet& certSources,
                                   const PYXValSourceSet& crlSources,
                                   const PYXKRYAlgorithmFactory* factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "construct");
    const PYXValSourceSet* from[] = {&trustPoints, &certSources, &crlSources};
    PYXValSourceContainer* to[] = {&m_trustPoints, &m_certSources, &m_crlSources};
    for (int i = 0; i < 3; ++i) {
        for (auto it = from[i]->begin(); it != from[i]->end(); ++it) {
            PYXDataSource* copy = (*it)->duplicate();
            if (!to[i]->getContainer().insert(copy)) {
                delete copy;
            }
        }
    }
    if (factory) {
        m_factory = factory->duplicate();
    }
}

PYXValidator* PYXNativeValidator::duplicate() const {
    return new PYXNativeValidator(*this);
}

bool PYXNativeValidator::isKindOf(const PYXString& name) const {
    return name.compare(getClassName()) == 0 || PYXValidator::isKindOf(name);
}

PYXString PYXNativeValidator::getInstanceName() const {
    return getClassName();
}

PYXString PYXNativeValidator::getClassName() {
    return PYXString("PYXNativeValidator");
}

PYXValCert* PYXNativeValidator::makeCert(PYXASNx509Certificate* certificate) const {
    return new PYXValCert(certificate, true);
}

int PYXNativeValidator::validateCertificate(const PYXASNx509Certificate&,
                                            const PYXASNCertificateContainer*) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateCertificate");
    return PYXVAL_ERR_NO_CHAIN_BUILT;
}

PYXRCPair<PYXASNCertificateContainer*> PYXNativeValidator::buildCertificateChain(
    const PYXASNx509Certificate&, const PYXASNCertificateContainer*) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "buildCertificateChain");
    return PYXRCPair<PYXASNCertificateContainer*>(nullptr, PYXVAL_ERR_NO_CHAIN_BUILT);
}

int PYXNativeValidator::validateCertificateChain(const PYXASNCertificateContainer& chain) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateCertificateChain");
    try {
        return validateCertificateChainUnguarded(chain);
    } catch (const PYXException& e) {
        return handleException(e);
    } catch (...) {
        return handleException(kSource, __LINE__);
    }
}

int PYXNativeValidator::validateCertificateChainUnguarded(
    const PYXASNCertificateContainer& chain) const {
    if (chain.size() == 0) {
        return PYXVAL_ERR_NO_CHAIN_BUILT;
    }
    if (!isAnchor(*chain[0])) {
        return PYXVAL_ERR_ROOT_NOT_TRUSTED;
    }
    std::vector<std::unique_ptr<PYXValCert>> owned;
    std::vector<PYXValCert*> path;
    for (unsigned int i = 0; i < chain.size(); ++i) {
        owned.emplace_back(makeCert(copyCertificate(*chain[i])));
        path.push_back(owned.back().get());
    }
    return validateChain(path);
}

bool PYXNativeValidator::isAnchor(const PYXASNx509Certificate& certificate) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "isAnchor");
    const PYXASNTBSCertificate& tbs = certificate.tbsCertificate;
    if (m_trustPoints.getContainer().empty()) {
        return PYXASNx500Name::compare(tbs.subject, tbs.issuer) == 0 &&
               PYXKRYUtility::isSelfSigned(certificate, m_factory);
    }
    const PYXValSourceSet& set = m_trustPoints.getContainer();
    for (auto it = set.begin(); it != set.end(); ++it) {
        try {
            std::unique_ptr<PYXASNCertificateContainer> found(
                (*it)->getCACertificates(tbs.subject));
            if (!found) {
                continue;
            }
            for (unsigned int i = 0; i < found->size(); ++i) {
                if (PYXASNObject::compare(*(*found)[i], certificate) == 0) {
                    return true;
                }
            }
        } catch (const PYXException& e) {
            valTraceException(e);
        } catch (...) {
            handleException(kSource, __LINE__);
        }
    }
    return false;
}

int PYXNativeValidator::validateChain(const std::vector<PYXValCert*>& path) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateChain");
    PYXChainState state(static_cast<std::uint32_t>(path.size()));
    if (valTraceActive(PYXTRACE_VALCHAIN)) {
        tracePath(path, " - Validating chain:");
    }
    int code = 0;
    try {
        PYXValCert* issuer = path.empty() ? nullptr : path[0];
        for (std::size_t i = 0; i < path.size() && code == 0; ++i) {
            state.setPosition(static_cast<std::uint32_t>(i + 1));
            code = path[i]->validate(*issuer, state, m_crlSources.getContainer(), m_factory);
            issuer = path[i];
        }
    } catch (const PYXException& e) {
        code = handleException(e);
    } catch (...) {
        code = handleException(kSource, __LINE__);
    }
    if (valTraceActive(PYXTRACE_VALCHAIN)) {
        if (code == 0) {
            valTraceText(kSource, __LINE__, PYXTRACE_VALCHAIN,
                         "Certificate chain was successfully validated.");
        } else {
            PYXString name = PYXUtility::getErrorString(code);
            valTraceText(kSource, __LINE__, PYXTRACE_VALCHAIN,
                         "Cert" + std::to_string(state.getPosition()) +
                             " failed because: " + std::string(name.c_str(), name.length()));
        }
    }
    return code;
}

void PYXNativeValidator::tracePath(const std::vector<PYXValCert*>& path, const char* title) const {
    PYXString instance = getInstanceName();
    std::string text = "\n";
    text.append(instance.c_str(), instance.length());
    text += title;
    text += "\n";
    for (std::size_t k = 0; k < path.size(); ++k) {
        const PYXASNTBSCertificate& tbs = path[k]->getCertificate().tbsCertificate;
        text += " Cert" + std::to_string(k + 1) + "\n";
        text += "  DN: " + valNameText(tbs.subject, "(Undecipherable)") + "\n";
        text += "  S#: ";
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        if (tbs.serialNumber.get_value(bytes, n) == 0) {
            std::ostringstream hex;
            PYXBuffer(n, bytes).dump(hex);
            text += hex.str();
        } else {
            text += "Bad";
        }
        text += "\n";
    }
    valTraceText(kSource, __LINE__, PYXTRACE_VALCHAIN, text);
}

int PYXNativeValidator::handleException(const PYXException& e) {
    valTraceException(e);
    if (e.isKindOf(PYXVALException::getClassName()))
        return e.getError();
    if (e.isKindOf(PYXASNException::getClassName()))
        return PYXVAL_ERR_ASN_ERROR;
    if (e.isKindOf(PYXKRYException::getClassName()))
        return PYXVAL_ERR_KRY_ERROR;
    if (e.isKindOf(PYXDBException::getClassName()))
        return PYXVAL_ERR_DB_ERROR;
    if (e.isKindOf(PYXDIRException::getClassName()))
        return PYXVAL_ERR_DIR_ERROR;
    return PYXVAL_ERR_UNKNOWN_ERROR;
}

int PYXNativeValidator::handleException(const PYXString& file, int line) {
    PYXVALException e(file, line, PYXVAL_ERR_UNKNOWN_ERROR, "");
    valTraceException(e);
    return PYXVAL_ERR_UNKNOWN_ERROR;
}
