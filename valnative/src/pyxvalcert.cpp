// The X.509 certificate checks (pyxvalcert.h).
#include "pyxvalcert.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxchainstate.h"
#include "pyxexception.h"
#include "pyxkryutility.h"
#include "pyxsystem.h"
#include "pyxutility.h"
#include "pyxvalcrl.h"
#include "valnativeclock.h"
#include "valnativetrace.h"

namespace {

const char kSource[] = __FILE_NAME__;

typedef PYXASNSequenceOf<PYXASNDistributionPoint> DistributionPoints;

void throwIf(int rc, unsigned line) {
    if (rc != 0) {
        throw PYXASNException(kSource, static_cast<int>(line), rc, "");
    }
}

// A list set aside: owned, or lent by its source (owned null).
struct ExpiredList {
    std::unique_ptr<PYXASNCertificateList> owned;
    const PYXASNCertificateList* list;
    const PYXASNx500Name* name;
};

}  // namespace

PYXValCert::PYXValCert(PYXASNx509Certificate* certificate, bool fillCache)
    : m_certificate(certificate), m_owned(true) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValCert::ctor");
    if (!certificate) {
        throw PYXException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "");
    }
    if (fillCache) {
        try {
            fillExtensionCache();
        } catch (...) {
            delete m_certificate;
            throw;
        }
    }
}

PYXValCert::PYXValCert(const PYXASNx509Certificate& borrowed, bool fillCache)
    : m_certificate(const_cast<PYXASNx509Certificate*>(&borrowed)), m_owned(false) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValCert::ctor");
    if (fillCache) {
        fillExtensionCache();
    }
}

PYXValCert::~PYXValCert() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValCert::dtor");
    if (m_owned) {
        delete m_certificate;
    }
}

void PYXValCert::fillExtensionCache() {
    const PYXASNTBSCertificate& tbs = m_certificate->tbsCertificate;
    // The signature check writes the to-be-signed part and the trust-point
    // and loop checks the whole certificate, often on every validation of
    // the same objects: both keep their bytes, and so do the two algorithm
    // identifiers compared and the key read for every signature. One that cannot be written fails where it is
    // written, as before.
    tbs.signature.keep_encoding();
    tbs.subjectPublicKeyInfo.keep_encoding();
    m_certificate->signatureAlgorithm.keep_encoding();
    if (tbs.keep_encoding() == 0) {
        m_certificate->keep_encoding();
    }
    cacheExtensions(tbs.extensions.inner, tbs.extensions.is_present());
}

PYXASNx509Certificate* PYXValCert::releaseCertificate() {
    PYXASNx509Certificate* c = m_certificate;
    if (c && !m_owned) {
        std::unique_ptr<PYXASNx509Certificate> copy(new PYXASNx509Certificate());
        PYXBuffer der = PYXASNUtility::getDEREncoding(*c);
        PYXASNUtility::setDEREncoding(der.get(), *copy);
        c = copy.release();
    }
    m_certificate = nullptr;
    m_owned = true;
    return c;
}

int PYXValCert::mapExtension(const PYXASNx509Extension& extension,
                             PYXValExtensionFactory& factory) const {
    const PYXASNObjectID& id = extension.extnID;
    struct Row {
        const std::uint32_t* oid;
        int key;
        PYXValExtensionFactory factory;
    };
    static const Row rows[] = {
        {PYXASNOID::VALUE_AuthorityKeyIdentifier, KEY_AUTHORITY_KEY_ID,
         &pyxValMakeExtension<PYXASNXAuthorityKeyID>},
        {PYXASNOID::VALUE_SubjectKeyIdentifier, KEY_SUBJECT_KEY_ID,
         &pyxValMakeExtension<PYXASNOctetString>},
        {PYXASNOID::VALUE_KeyUsage, KEY_KEY_USAGE, &pyxValMakeExtension<PYXASNXKeyUsage>},
        {PYXASNOID::VALUE_PrivateKeyUsagePeriod, KEY_PRIVATE_KEY_USAGE_PERIOD,
         &pyxValMakeExtension<PYXASNXPrivateKeyUsagePeriod>},
        {PYXASNOID::VALUE_SubjectAlternativeName, KEY_SUBJECT_ALT_NAME,
         &pyxValMakeExtension<PYXValGeneralNames>},
        {PYXASNOID::VALUE_IssuerAlternativeName, KEY_ISSUER_ALT_NAME,
         &pyxValMakeExtension<PYXValGeneralNames>},
        {PYXASNOID::VALUE_BasicConstraints, KEY_BASIC_CONSTRAINTS,
         &pyxValMakeExtension<PYXASNXBasicConstraints>},
        {PYXASNOID::VALUE_CRLDistributionPoints, KEY_CRL_DIST_POINTS,
         &pyxValMakeExtension<DistributionPoints>},
    };
    for (const Row& row : rows) {
        if (id.is_equal(row.oid, 4)) {
            factory = row.factory;
            return row.key;
        }
    }
    factory = nullptr;
    return -1;
}

int PYXValCert::validate(PYXValCert& issuer, PYXChainState& state,
                         const PYXValSourceSet& crlSources, const PYXKRYAlgorithmFactory* factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validate");
    bool anchor = state.getPosition() == 1;
    int rc = validateNameChaining(issuer, state);
    if (rc == 0)
        rc = validateInnerOuterSignatureAlgorithm();
    if (rc == 0 && !anchor)
        rc = validateSignature(issuer, factory);
    if (rc == 0)
        rc = validateVersion();
    if (rc == 0)
        rc = validateValidityTimeFrame(issuer, state.now());
    if (rc == 0)
        rc = validateExtensions(issuer, state);
    if (rc == 0)
        rc = validateIssuerIsCA(state);
    if (rc == 0 && !anchor)
        rc = validateNotRevoked(issuer, state, crlSources, factory);
    return rc;
}

int PYXValCert::validateNameChaining(PYXValCert& issuer, PYXChainState&) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateNameChaining");
    const PYXASNx500Name& issuerSubject = issuer.getCertificate().tbsCertificate.subject;
    const PYXASNx500Name& myIssuer = m_certificate->tbsCertificate.issuer;
    if (issuerSubject.get_child_count() == 0 || myIssuer.get_child_count() == 0) {
        return PYXVAL_ERR_NULL_CA_SUBJECT;
    }
    return PYXASNx500Name::compare(myIssuer, issuerSubject) == 0 ? 0 : PYXVAL_ERR_NAMES_DONT_CHAIN;
}

int PYXValCert::validateInnerOuterSignatureAlgorithm() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateInnerOuterSignatureAlgorithm");
    return PYXASNObject::compare(m_certificate->tbsCertificate.signature,
                                 m_certificate->signatureAlgorithm) == 0
               ? 0
               : PYXVAL_ERR_SIGALG_MISMATCH;
}

int PYXValCert::validateSignature(PYXValCert& issuer, const PYXKRYAlgorithmFactory* factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateSignature");
    return PYXKRYUtility::isSignedBy(*m_certificate, issuer.getCertificate(), factory)
               ? 0
               : PYXVAL_ERR_SIGNATURE_MISMATCH;
}

int PYXValCert::validateVersion() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateVersion");
    const PYXASNTBSCertificate& tbs = m_certificate->tbsCertificate;
    std::int32_t version = 0;
    throwIf(tbs.version.inner.get_value(version), __LINE__);
    switch (version) {
        case X509_V1:
        case X509_V2:
            if (tbs.extensions.is_present()) {
                return PYXVAL_ERR_VER_EXCLUDES_EXTNS;
            }
            if (version == X509_V1 &&
                (tbs.issuerUniqueID.is_present() || tbs.subjectUniqueID.is_present())) {
                return PYXVAL_ERR_VER_EXCLUDES_UNIQUE_IDS;
            }
            return 0;
        case X509_V3:
            return 0;
        default:
            return PYXVAL_ERR_UNKNOWN_VERSION;
    }
}

int PYXValCert::validateValidityTimeFrame(PYXValCert&, const PYXASNMarritTime& now) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateValidityTimeFrame");
    const PYXASNValidity& validity = m_certificate->tbsCertificate.validity;
    if (PYXASNMarritTime::compare(validity.notAfter, validity.notBefore) < 0) {
        return PYXVAL_ERR_BAD_VALIDITY_RANGE;
    }
    if (PYXASNMarritTime::compare(now, validity.notBefore) < 0) {
        return PYXVAL_ERR_CERT_NOT_YET_VALID;
    }
    if (PYXASNMarritTime::compare(now, validity.notAfter) > 0) {
        return PYXVAL_ERR_CERT_EXPIRED;
    }
    return 0;
}

int PYXValCert::validateExtensions(PYXValCert&, PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateExtensions");
    if (!extensionsPresent()) {
        return 0;
    }
    if (unrecognisedCritical()) {
        return PYXVAL_ERR_UNKNOWN_CRIT_XTNS;
    }
    if (duplicateSeen()) {
        return PYXVAL_ERR_DUP_XTNS;
    }
    int rc = validateIssuerAltName();
    if (rc == 0)
        rc = validateSubjectAltName();
    if (rc == 0 && state.getPosition() != state.getPathLength())
        rc = validateKeyUsage();
    if (rc == 0)
        rc = validateBasicConstraints(state);
    return rc;
}

int PYXValCert::validateIssuerAltName() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateIssuerAltName");
    return checkCriticalGeneralNames(KEY_ISSUER_ALT_NAME, PYXVAL_ERR_UNRECOGNIZED_ISSUERALTNAME);
}

int PYXValCert::validateSubjectAltName() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateSubjectAltName");
    return checkCriticalGeneralNames(KEY_SUBJECT_ALT_NAME, PYXVAL_ERR_UNRECOGNIZED_SUBJECTALTNAME);
}

int PYXValCert::validateKeyUsage() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateKeyUsage");
    std::pair<bool, PYXASNObject*> e = getExtension(KEY_KEY_USAGE);
    // A non-critical KeyUsage is not checked.
    if (!e.second || !e.first) {
        return 0;
    }
    std::int32_t bits = 0;
    throwIf(static_cast<PYXASNXKeyUsage*>(e.second)->get_value(bits), __LINE__);
    int rc = 0;
    if ((bits & 0x20) == 0) {
        rc = PYXVAL_ERR_NO_SIGN_AUTH;
    }
    if (getExtension(KEY_BASIC_CONSTRAINTS).second && !isCA() && (bits & 0x60) != 0) {
        rc = PYXVAL_ERR_NONCA_SIGNED;
    }
    return rc;
}

bool PYXValCert::isCA() {
    std::pair<bool, PYXASNObject*> e = getExtension(KEY_BASIC_CONSTRAINTS);
    if (!e.second) {
        return false;
    }
    bool ca = false;
    throwIf(static_cast<PYXASNXBasicConstraints*>(e.second)->cA.get_value(ca), __LINE__);
    return ca;
}

int PYXValCert::validateBasicConstraints(PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateBasicConstraints");
    std::pair<bool, PYXASNObject*> e = getExtension(KEY_BASIC_CONSTRAINTS);
    if (!e.second) {
        return 0;
    }
    const PYXASNXBasicConstraints& bc = *static_cast<PYXASNXBasicConstraints*>(e.second);
    std::uint32_t p = state.getPosition();
    std::uint32_t n = state.getPathLength();
    bool ca = isCA();
    if (!ca) {
        if (p != n) {
            return PYXVAL_ERR_BASIC_CONTRAINTS_NOT_CA;
        }
        if (bc.pathLenConstraint.is_present()) {
            valTraceText(kSource, __LINE__, PYXTRACE_MESSAGE,
                         "Warning: Bad certificate--BasicConstraints.pathLength specified for "
                         "non-CA certificate, ignoring error.");
        }
        return 0;
    }
    if (bc.pathLenConstraint.is_present() && p != n) {
        std::int32_t limit = 0;
        throwIf(bc.pathLenConstraint.get_value(limit), __LINE__);
        std::uint32_t remaining = n - p - 1;
        if (remaining > static_cast<std::uint32_t>(limit)) {
            return PYXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED;
        }
    }
    return 0;
}

int PYXValCert::validateIssuerIsCA(PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateIssuerIsCA");
    std::uint32_t p = state.getPosition();
    // The trust point is trusted as it is; the end certificate issues nothing.
    if (p == 1 || p == state.getPathLength()) {
        return 0;
    }
    std::int32_t version = 0;
    throwIf(m_certificate->tbsCertificate.version.inner.get_value(version), __LINE__);
    if (version != X509_V3) {
        return PYXVAL_ERR_BASIC_CONTRAINTS_NOT_CA;
    }
    std::pair<bool, PYXASNObject*> usage = getExtension(KEY_KEY_USAGE);
    if (usage.second) {
        std::int32_t bits = 0;
        throwIf(static_cast<PYXASNXKeyUsage*>(usage.second)->get_value(bits), __LINE__);
        // Critical or not, a key usage without keyCertSign signs no certificate.
        if ((bits & 0x20) == 0) {
            return PYXVAL_ERR_NO_SIGN_AUTH;
        }
    }
    if (getExtension(KEY_BASIC_CONSTRAINTS).second) {
        return isCA() ? 0 : PYXVAL_ERR_BASIC_CONTRAINTS_NOT_CA;
    }
    return usage.second ? 0 : PYXVAL_ERR_BASIC_CONTRAINTS_NOT_CA;
}

int PYXValCert::validateAuthorityKeyIdentifier(PYXValCert&) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateAuthorityKeyIdentifier");
    return 0;
}

int PYXValCert::validateSubjectKeyIdentifier() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateSubjectKeyIdentifier");
    return 0;
}

int PYXValCert::validatePrivateKeyUsagePeriod() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validatePrivateKeyUsagePeriod");
    return 0;
}

int PYXValCert::validateNotRevoked(PYXValCert& issuer, PYXChainState& state,
                                   const PYXValSourceSet& crlSources,
                                   const PYXKRYAlgorithmFactory* factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateNotRevoked");
    std::pair<bool, PYXASNObject*> points = getExtension(KEY_CRL_DIST_POINTS);
    bool critical = points.second && points.first;
    if (crlSources.empty()) {
        return critical ? PYXVAL_ERR_NO_CRLS_FOR_CRL_DIST_PTS : 0;
    }

    const PYXASNx500Name& myIssuer = m_certificate->tbsCertificate.issuer;
    std::vector<const PYXASNx500Name*> names;
    if (points.second) {
        const DistributionPoints& list = *static_cast<DistributionPoints*>(points.second);
        for (unsigned int i = 0; i < list.get_child_count(); ++i) {
            const PYXASNDistributionPoint* dp = list.get_child(i);
            if (!dp->distributionPoint.is_present() ||
                dp->distributionPoint.inner.selected() != PYXASNDistributionPointName::FULL_NAME) {
                continue;
            }
            const PYXValGeneralNames& full = dp->distributionPoint.inner.fullName.inner;
            for (unsigned int j = 0; j < full.get_child_count(); ++j) {
                const PYXASNGeneralName* g = full.get_child(j);
                if (g->selected() == PYXASNGeneralName::DIRECTORY_NAME) {
                    names.push_back(&g->directoryName.inner);
                }
            }
        }
    }
    if (names.empty()) {
        if (critical) {
            return PYXVAL_ERR_UNKNOWN_CRL_DIST_PTS;
        }
        names.push_back(&myIssuer);
    }

    bool arls = state.getPosition() != state.getPathLength() || isCA();

    int code = 0;
    bool answered = false;
    bool decided = false;
    std::vector<ExpiredList> expired;
    for (const PYXASNx500Name* name : names) {
        for (auto it = crlSources.begin(); code == 0 && it != crlSources.end(); ++it) {
            std::unique_ptr<PYXASNCRLContainer> answer;
            bool lent = false;
            try {
                answer.reset(arls ? (*it)->lendARLs(*name) : (*it)->lendCRLs(*name));
                lent = answer != nullptr;
                if (!lent) {
                    answer.reset(arls ? (*it)->getARLs(*name) : (*it)->getCRLs(*name));
                }
            } catch (const PYXException& e) {
                valTraceException(e);
                continue;
            }
            answered = true;
            if (!answer) {
                continue;
            }
            PYXASNMarritTime now;
            valnativeNow(now);
            while (answer->size() > 0 && code == 0) {
                PYXASNCertificateList* list = answer->pop_front();
                std::unique_ptr<PYXASNCertificateList> owned(lent ? nullptr : list);
                // Only a list issued under this certificate's issuer name is used.
                if (PYXASNx500Name::compare(list->tbsCertList.issuer, myIssuer) != 0) {
                    continue;
                }
                const PYXASNTBSCertList& tbs = list->tbsCertList;
                if (tbs.nextUpdate.is_present() &&
                    PYXASNMarritTime::compare(tbs.nextUpdate, now) < 0) {
                    expired.push_back(ExpiredList{std::move(owned), list, name});
                    continue;
                }
                int rc = checkCRL(owned.release(), *list, issuer, *name, factory, true);
                if (rc == 0) {
                    code = PYXVAL_ERR_REVOKED_CERT;
                } else if (rc == PYXVAL_ERR_CERT_NOT_IN_CHAIN) {
                    decided = true;
                }
            }
        }
        if (code != 0) {
            break;
        }
    }

    if (!answered && code == 0) {
        return PYXVAL_ERR_NO_AVAILABLE_CRL_DATASOURCE;
    }
    if (!decided && code == 0) {
        // The latest nextUpdate first; equal ones in the order set aside.
        std::stable_sort(expired.begin(), expired.end(),
                         [](const ExpiredList& a, const ExpiredList& b) {
                             return PYXASNMarritTime::compare(a.list->tbsCertList.nextUpdate,
                                                              b.list->tbsCertList.nextUpdate) > 0;
                         });
        for (ExpiredList& e : expired) {
            int rc = checkCRL(e.owned.release(), *e.list, issuer, *e.name, factory, false);
            if (rc == 0) {
                code = PYXVAL_ERR_REVOKED_CERT;
                break;
            }
            if (rc == PYXVAL_ERR_CERT_NOT_IN_CHAIN) {
                break;
            }
        }
    }
    return code;
}

// One list checked for this certificate; an owned list is consumed, a lent
// one (owned null) only read. A toolkit exception is traced and counts as a
// refusal.
int PYXValCert::checkCRL(PYXASNCertificateList* owned, const PYXASNCertificateList& list,
                         PYXValCert& issuer, const PYXASNx500Name& name,
                         const PYXKRYAlgorithmFactory* factory, bool traceRejection) {
    try {
        std::optional<PYXValCRL> held;
        if (owned) {
            held.emplace(owned);
        } else {
            held.emplace(list);
        }
        PYXValCRL& crl = *held;
        int rc = crl.validate(*this, issuer, name, factory);
        if (rc != 0 && rc != PYXVAL_ERR_CERT_NOT_IN_CHAIN && traceRejection &&
            valTraceActive(PYXTRACE_MESSAGE)) {
            traceRejectedCRL(crl.getCRL().tbsCertList, rc);
        }
        return rc;
    } catch (const PYXException& e) {
        valTraceException(e);
        return -1;
    }
}

void PYXValCert::traceRejectedCRL(const PYXASNTBSCertList& list, int code) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "traceRejectedCRL");
    if (!valTraceActive(PYXTRACE_MESSAGE)) {
        return;
    }
    std::string text = "\nRejected CRL\n  Issuer: ";
    text += valNameText(list.issuer, "Unable to determine");
    text += "\n  Issued: ";
    std::time_t issued;
    char buf[64];
    if (list.thisUpdate.get_value(issued) == 0 && pyx_ctime(issued, buf)) {
        text += buf;
    } else {
        text += "Unable to determine\n";
    }
    text += "  Reason: ";
    PYXString name = PYXUtility::getErrorString(code);
    text += std::string(name.c_str(), name.length());
    text += "\n";
    valTraceText(kSource, __LINE__, PYXTRACE_MESSAGE, text);
}
