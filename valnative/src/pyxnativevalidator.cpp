// The X.509 validator (pyxnativevalidator.h).
#include "pyxnativevalidator.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <sstream>

#include "pyxasnutility.h"
#include "pyxchainstate.h"
#include "pyxexception.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkryutility.h"
#include "pyxutility.h"
#include "pyxvalcert.h"
#include "pyxvalvertex.h"
#include "valnativeclock.h"
#include "valnativetrace.h"

namespace {

const char kSource[] = __FILE_NAME__;

// The longest path the search builds, and the most vertices one search
// makes: certificates that certify one another, or many of one name, would
// otherwise keep the backtracking search going without end.
const std::size_t kMaxPathLength = 32;
const unsigned int kMaxVertices = 4096;

typedef std::deque<PYXValVertex*> PathStack;

// The stack's certificate objects, top (the anchor) first.
std::vector<PYXValCert*> pathOf(const PathStack& stack) {
    std::vector<PYXValCert*> path;
    path.reserve(stack.size());
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        path.push_back(&(*it)->getCert());
    }
    return path;
}

// Whether the certificate of vertex is already on the stack.
bool onStack(const PathStack& stack, const PYXValVertex& vertex) {
    const PYXASNx509Certificate& c = vertex.getCert().getCertificate();
    for (const PYXValVertex* held : stack) {
        const PYXASNx509Certificate& h = held->getCert().getCertificate();
        if (PYXASNx500Name::compare(h.tbsCertificate.subject, c.tbsCertificate.subject) == 0 &&
            PYXASNObject::compare(h, c) == 0) {
            return true;
        }
    }
    return false;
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

PYXValCert* PYXNativeValidator::makeCert(const PYXASNx509Certificate& borrowed) const {
    return new PYXValCert(borrowed, true);
}

PYXValVertex* PYXNativeValidator::makeVertex(PYXASNx509Certificate* certificate,
                                             PYXValIssuerCursor* cursor) const {
    std::unique_ptr<PYXValIssuerCursor> owned(cursor);
    PYXValCert* c = makeCert(certificate);
    return new PYXValVertex(c, owned.release());
}

PYXValVertex* PYXNativeValidator::makeVertex(const PYXASNx509Certificate& borrowed,
                                             PYXValIssuerCursor* cursor) const {
    std::unique_ptr<PYXValIssuerCursor> owned(cursor);
    PYXValCert* c = makeCert(borrowed);
    return new PYXValVertex(c, owned.release());
}

// Every public entry's frame: any exception as the validator's code.
template <class Body>
int PYXNativeValidator::guarded(Body body) {
    try {
        return body();
    } catch (const PYXException& e) {
        return handleException(e);
    } catch (...) {
        return handleException(kSource, __LINE__);
    }
}

int PYXNativeValidator::validateCertificate(const PYXASNx509Certificate& certificate,
                                            const PYXASNCertificateContainer* extra) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateCertificate");
    return guarded([&] { return buildChain(certificate, extra, false).rc; });
}

PYXRCPair<PYXASNCertificateContainer*> PYXNativeValidator::buildCertificateChain(
    const PYXASNx509Certificate& certificate, const PYXASNCertificateContainer* extra) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "buildCertificateChain");
    // An exception leaves the value null.
    PYXRCPair<PYXASNCertificateContainer*> out;
    out.rc = guarded([&] {
        out = buildChain(certificate, extra, true);
        return out.rc;
    });
    return out;
}

PYXRCPair<PYXASNCertificateContainer*> PYXNativeValidator::buildChain(
    const PYXASNx509Certificate& certificate, const PYXASNCertificateContainer* extra,
    bool wantPath) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "buildChain");
    struct Owned {
        PathStack stack;
        ~Owned() {
            for (PYXValVertex* v : stack) delete v;
        }
    } owned;
    PathStack& stack = owned.stack;
    std::unique_ptr<PYXASNCertificateContainer> path;

    // The caller's certificate is read where it is; a path handed back gets a copy.
    stack.push_back(createSubjectVertex(certificate, isAnchor(certificate)));
    unsigned int vertices = 1;

    int code = PYXVAL_ERR_NO_CHAIN_BUILT;
    while (code != 0 && !stack.empty()) {
        if (valTraceActive(PYXTRACE_VALCHAIN)) {
            tracePath(pathOf(stack), " - Current built chain:");
        }
        PYXValVertex* top = stack.back();
        if (!top->getCursor()) {
            try {
                code = validateChain(pathOf(stack));
                if (code == 0 && wantPath) {
                    path.reset(new PYXASNCertificateContainer(1));
                    while (!stack.empty()) {
                        PYXValVertex* v = stack.back();
                        path->push_back(v->getCert().releaseCertificate());
                        stack.pop_back();
                        delete v;
                    }
                }
            } catch (const PYXException& e) {
                code = handleException(e);
            } catch (...) {
                code = handleException(kSource, __LINE__);
            }
            if (code != 0) {
                path.reset();
                if (!stack.empty()) {
                    delete stack.back();
                    stack.pop_back();
                }
            }
            continue;
        }

        PYXValVertex* next = nullptr;
        if (stack.size() < kMaxPathLength) {
            while (vertices < kMaxVertices && (next = findIssuer(*top, extra)) != nullptr) {
                ++vertices;
                if (!onStack(stack, *next)) {
                    break;
                }
                delete next;
                next = nullptr;
            }
            if (!next && vertices >= kMaxVertices) {
                // Out of work: the answer is as if every candidate were tried.
                break;
            }
        }
        if (next) {
            stack.push_back(next);
            continue;
        }
        if (valTraceActive(PYXTRACE_MESSAGE)) {
            valTraceText(kSource, __LINE__, PYXTRACE_MESSAGE,
                         "Dead End!  Couldn't find any (more) issuer certificates.");
            try {
                PYXString issuer = PYXASNUtility::getRFC2253String(
                    top->getCert().getCertificate().tbsCertificate.issuer, false);
                valTraceText(kSource, __LINE__, PYXTRACE_MESSAGE,
                             "Failed to find certificate with subjectName: " +
                                 std::string(issuer.c_str(), issuer.length()));
            } catch (...) {
            }
        }
        delete top;
        stack.pop_back();
    }
    if (code != 0) {
        path.reset();
    }
    return PYXRCPair<PYXASNCertificateContainer*>(path.release(), code);
}

PYXValIssuerCursor* PYXNativeValidator::newCursor() const {
    return new PYXValIssuerCursor(m_trustPoints.getContainer().begin(),
                                  m_certSources.getContainer().begin());
}

PYXValVertex* PYXNativeValidator::createSubjectVertex(PYXASNx509Certificate* certificate,
                                                      bool anchor) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "createSubjectVertex");
    PYXValIssuerCursor* cursor = nullptr;
    if (!anchor) {
        try {
            cursor = newCursor();
        } catch (...) {
            delete certificate;
            throw;
        }
    }
    return makeVertex(certificate, cursor);
}

PYXValVertex* PYXNativeValidator::createSubjectVertex(const PYXASNx509Certificate& borrowed,
                                                      bool anchor) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "createSubjectVertex");
    return makeVertex(borrowed, anchor ? nullptr : newCursor());
}

PYXValVertex* PYXNativeValidator::tryCandidate(PYXValVertex& vertex,
                                               PYXASNx509Certificate* candidate, bool anchor,
                                               bool anchorIfSelfSigned) const {
    std::unique_ptr<PYXASNx509Certificate> owned(candidate);
    try {
        if (!vertex.couldBeMyIssuer(*owned)) {
            return nullptr;
        }
        if (!anchor && anchorIfSelfSigned) {
            anchor = PYXKRYUtility::isSelfSigned(*owned, m_factory);
        }
        return createSubjectVertex(owned.release(), anchor);
    } catch (const PYXException& e) {
        valTraceException(e);
    } catch (...) {
        handleException(kSource, __LINE__);
    }
    return nullptr;
}

PYXValVertex* PYXNativeValidator::tryLent(PYXValVertex& vertex,
                                          const PYXASNx509Certificate& candidate, bool anchor,
                                          bool anchorIfSelfSigned) const {
    try {
        if (!vertex.couldBeMyIssuer(candidate)) {
            return nullptr;
        }
        if (!anchor && anchorIfSelfSigned) {
            anchor = PYXKRYUtility::isSelfSigned(candidate, m_factory);
        }
        return createSubjectVertex(candidate, anchor);
    } catch (const PYXException& e) {
        valTraceException(e);
    } catch (...) {
        handleException(kSource, __LINE__);
    }
    return nullptr;
}

void PYXNativeValidator::orderCandidates(const PYXValVertex& vertex,
                                         PYXASNCertificateContainer& candidates) const {
    if (candidates.size() < 2) {
        return;
    }
    PYXASNMarritTime now;
    valnativeNow(now);
    struct Ranked {
        PYXASNx509Certificate* certificate;
        int rank;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(candidates.size());
    while (PYXASNx509Certificate* c = candidates.pop_front()) {
        const PYXASNValidity& validity = c->tbsCertificate.validity;
        bool current = PYXASNMarritTime::compare(now, validity.notBefore) >= 0 &&
                       PYXASNMarritTime::compare(now, validity.notAfter) <= 0;
        ranked.push_back(Ranked{c, (current ? 0 : 2) + (vertex.keyIdMatches(*c) ? 0 : 1)});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    for (const Ranked& r : ranked) {
        candidates.push_back(r.certificate);
    }
}

PYXValVertex* PYXNativeValidator::findIssuer(PYXValVertex& vertex,
                                             const PYXASNCertificateContainer* extra) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "findIssuer");
    PYXValIssuerCursor* cursor = vertex.getCursor();
    if (!cursor) {
        return nullptr;
    }
    const PYXASNTBSCertificate& tbs = vertex.getCert().getCertificate().tbsCertificate;
    const PYXASNx500Name& name = tbs.issuer;
    if (PYXASNx500Name::compare(tbs.subject, name) == 0) {
        return nullptr;
    }
    const bool noTrustPoints = m_trustPoints.getContainer().empty();
    PYXValVertex* found = nullptr;

    // What a source answered before, not yet tried.
    auto scanPending = [&](bool fromTrustPoint) {
        while (!found) {
            PYXASNx509Certificate* candidate = cursor->takePending();
            if (!candidate) {
                break;
            }
            found = cursor->pendingLent()
                        ? tryLent(vertex, *candidate, fromTrustPoint, noTrustPoints)
                        : tryCandidate(vertex, candidate, fromTrustPoint, noTrustPoints);
        }
    };
    // Asks one source, for what it holds decoded first; false when it failed.
    auto ask = [&](PYXDataSource* source, bool fromTrustPoint) {
        try {
            std::unique_ptr<PYXASNCertificateContainer> answer(source->lendCACertificates(name));
            bool lent = answer != nullptr;
            if (!lent) {
                answer.reset(source->getCACertificates(name));
            }
            if (answer) {
                orderCandidates(vertex, *answer);
            }
            cursor->setPending(answer.release(), fromTrustPoint, lent);
            return true;
        } catch (const PYXException& e) {
            valTraceException(e);
        } catch (...) {
            handleException(kSource, __LINE__);
        }
        cursor->setPending(nullptr, fromTrustPoint);
        return false;
    };

    scanPending(cursor->fromTrustPoint());

    const PYXValSourceSet& trust = m_trustPoints.getContainer();
    while (!found && cursor->trustPoint != trust.end()) {
        PYXDataSource* source = *cursor->trustPoint;
        ++cursor->trustPoint;
        if (ask(source, true)) {
            scanPending(true);
        }
    }

    if (extra) {
        while (!found && cursor->extraIndex < extra->size()) {
            const PYXASNx509Certificate* c = (*extra)[cursor->extraIndex];
            ++cursor->extraIndex;
            try {
                if (!c || PYXASNx500Name::compare(c->tbsCertificate.subject, name) != 0 ||
                    !vertex.couldBeMyIssuer(*c)) {
                    continue;
                }
                bool anchor = noTrustPoints && PYXKRYUtility::isSelfSigned(*c, m_factory);
                found = createSubjectVertex(*c, anchor);
            } catch (const PYXException& e) {
                valTraceException(e);
            } catch (...) {
                handleException(kSource, __LINE__);
            }
        }
    }

    const PYXValSourceSet& certs = m_certSources.getContainer();
    while (!found && cursor->certSource != certs.end()) {
        PYXDataSource* source = *cursor->certSource;
        ++cursor->certSource;
        if (ask(source, false)) {
            scanPending(false);
        }
    }
    return found;
}

int PYXNativeValidator::validateCertificateChain(const PYXASNCertificateContainer& chain) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateCertificateChain");
    return guarded([&] { return validateCertificateChainUnguarded(chain); });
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
        owned.emplace_back(makeCert(*chain[i]));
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
                (*it)->lendCACertificates(tbs.subject));
            if (!found) {
                found.reset((*it)->getCACertificates(tbs.subject));
            }
            if (!found) {
                continue;
            }
            // Compared often: the caller's certificate keeps its bytes.
            certificate.keep_encoding();
            for (unsigned int i = 0; i < found->size(); ++i) {
                const PYXASNx509Certificate* held = (*found)[i];
                if (held == &certificate || PYXASNObject::compare(*held, certificate) == 0) {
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
