// The CRL checks (pyxvalcrl.h).
#include "pyxvalcrl.h"

#include <cstring>

#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkryutility.h"
#include "pyxsystem.h"
#include "pyxvalcert.h"
#include "valnativeclock.h"
#include "valnativetrace.h"

namespace {

const char kSource[] = __FILE_NAME__;

void throwIf(int rc, unsigned line) {
    if (rc != 0) {
        throw PYXASNException(kSource, static_cast<int>(line), rc, "");
    }
}

}  // namespace

PYXValCRL::PYXValCRL(PYXASNCertificateList* crl) : m_crl(crl), m_owned(true) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValCRL::ctor");
    if (!crl) {
        throw PYXException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "");
    }
    try {
        fillExtensionCache();
    } catch (...) {
        // The destructor does not run for an object never built.
        delete m_crl;
        throw;
    }
}

PYXValCRL::PYXValCRL(const PYXASNCertificateList& borrowed)
    : m_crl(const_cast<PYXASNCertificateList*>(&borrowed)), m_owned(false) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValCRL::ctor");
    fillExtensionCache();
}

void PYXValCRL::fillExtensionCache() {
    const PYXASNTBSCertList& tbs = m_crl->tbsCertList;
    cacheExtensions(tbs.crlExtensions.inner, tbs.crlExtensions.is_present());
}

PYXValCRL::~PYXValCRL() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValCRL::dtor");
    if (m_owned) {
        delete m_crl;
    }
}

int PYXValCRL::mapExtension(const PYXASNx509Extension& extension,
                            PYXValExtensionFactory& factory) const {
    const PYXASNObjectID& id = extension.extnID;
    if (id.is_equal(PYXASNOID::VALUE_AuthorityKeyIdentifier, 4)) {
        factory = &pyxValMakeExtension<PYXASNXAuthorityKeyID>;
        return KEY_AUTHORITY_KEY_ID;
    }
    if (id.is_equal(PYXASNOID::VALUE_IssuerAlternativeName, 4)) {
        factory = &pyxValMakeExtension<PYXValGeneralNames>;
        return KEY_ISSUER_ALT_NAME;
    }
    if (id.is_equal(PYXASNOID::VALUE_IssuingDistributionPoint, 4)) {
        factory = &pyxValMakeExtension<PYXASNXIssuingDistributionPoint>;
        return KEY_ISSUING_DIST_POINT;
    }
    factory = nullptr;
    return -1;
}

int PYXValCRL::validate(PYXValCert& subject, PYXValCert& issuer, const PYXASNx500Name& lookupName,
                        const PYXKRYAlgorithmFactory* factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validate");
    int rc = validateVersion();
    if (rc == 0)
        rc = validateInnerOuterSignatureAlgorithm();
    if (rc == 0) {
        PYXASNMarritTime now;
        valnativeNow(now);
        rc = validateValidityTimeFrame(issuer, now);
    }
    if (rc == 0)
        rc = validateAuthorityKeyIdentifier(issuer);
    if (rc == 0)
        rc = validateExtensions(subject, lookupName);
    if (rc == 0)
        rc = validateSignature(issuer, factory);
    if (rc == 0)
        rc = lookupRevokedCertificate(subject);
    return rc;
}

int PYXValCRL::validateVersion() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateVersion");
    const PYXASNInteger& version = m_crl->tbsCertList.version;
    if (version.is_present()) {
        std::int32_t v = 0;
        if (version.get_value(v) != 0 || v != 1) {
            return PYXVAL_ERR_UNKNOWN_VERSION;
        }
        return 0;
    }
    return criticalSeen() ? PYXVAL_ERR_VER_EXCLUDES_CRIT_EXTNS : 0;
}

int PYXValCRL::validateInnerOuterSignatureAlgorithm() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateInnerOuterSignatureAlgorithm");
    return PYXASNObject::compare(m_crl->tbsCertList.signature, m_crl->signatureAlgorithm) == 0
               ? 0
               : PYXVAL_ERR_SIGALG_MISMATCH;
}

int PYXValCRL::validateValidityTimeFrame(PYXValCert&, const PYXASNMarritTime& now) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateValidityTimeFrame");
    const PYXASNTBSCertList& tbs = m_crl->tbsCertList;
    if (PYXASNMarritTime::compare(now, tbs.thisUpdate) < 0) {
        return PYXVAL_ERR_CRL_NOT_YET_VALID;
    }
    if (!tbs.nextUpdate.is_present()) {
        return 0;
    }
    if (PYXASNMarritTime::compare(now, tbs.nextUpdate) > 0) {
        // An expired list still decides; the trace says so.
        if (valTraceActive(PYXTRACE_MESSAGE)) {
            std::string text = "Warning: using CRL which expired on: ";
            std::time_t t;
            char buf[64];
            if (tbs.nextUpdate.get_value(t) == 0 && pyx_ctime(t, buf)) {
                text += buf;
            } else {
                text += "unknown date/time";
            }
            valTraceText(kSource, __LINE__, PYXTRACE_MESSAGE, text);
        }
        return 0;
    }
    if (PYXASNMarritTime::compare(tbs.nextUpdate, tbs.thisUpdate) < 0) {
        return PYXVAL_ERR_BAD_VALIDITY_RANGE;
    }
    return 0;
}

int PYXValCRL::validateAuthorityKeyIdentifier(PYXValCert& issuer) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateAuthorityKeyIdentifier");
    std::pair<bool, PYXASNObject*> ski = issuer.getExtension(PYXValCert::KEY_SUBJECT_KEY_ID);
    if (!ski.second) {
        return 0;
    }
    std::pair<bool, PYXASNObject*> akid = getExtension(KEY_AUTHORITY_KEY_ID);
    if (!akid.second) {
        return 0;
    }
    const PYXASNXAuthorityKeyID& a = *static_cast<PYXASNXAuthorityKeyID*>(akid.second);
    if (!a.keyIdentifier.is_present()) {
        return 0;
    }
    unsigned char* issuerBytes = nullptr;
    std::uint32_t issuerLength = 0;
    throwIf(static_cast<PYXASNOctetString*>(ski.second)->get_value(issuerBytes, issuerLength),
            __LINE__);
    unsigned char* crlBytes = nullptr;
    std::uint32_t crlLength = 0;
    throwIf(a.keyIdentifier.inner.get_value(crlBytes, crlLength), __LINE__);
    PYXBuffer issuerId(issuerLength, issuerBytes);
    return issuerId.compare(crlLength, crlBytes) == 0 ? 0 : PYXVAL_ERR_KEY_IDS_DONT_MATCH;
}

int PYXValCRL::validateExtensions(PYXValCert& subject, const PYXASNx500Name& lookupName) {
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
    if (rc == 0) {
        rc = validateIssuingDistributionPoint(subject, lookupName);
    }
    return rc;
}

int PYXValCRL::validateIssuerAltName() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateIssuerAltName");
    return checkCriticalGeneralNames(KEY_ISSUER_ALT_NAME, PYXVAL_ERR_UNRECOGNIZED_ISSUERALTNAME);
}

int PYXValCRL::validateIssuingDistributionPoint(PYXValCert& subject,
                                                const PYXASNx500Name& lookupName) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateIssuingDistributionPoint");
    std::pair<bool, PYXASNObject*> idpEntry = getExtension(KEY_ISSUING_DIST_POINT);
    if (!idpEntry.second) {
        return 0;
    }
    const PYXASNXIssuingDistributionPoint& idp =
        *static_cast<PYXASNXIssuingDistributionPoint*>(idpEntry.second);
    if (idp.indirectCRL.is_present()) {
        bool indirect = false;
        throwIf(idp.indirectCRL.inner.get_value(indirect), __LINE__);
        if (indirect) {
            return PYXVAL_ERR_INDIRECT_CRL_NOT_SUPPORTED;
        }
    }
    if (idp.distributionPoint.is_present()) {
        const PYXASNDistributionPointName& point = idp.distributionPoint.inner;
        if (point.selected() != PYXASNDistributionPointName::FULL_NAME) {
            return PYXVAL_ERR_DIST_PTS_DONT_MATCH;
        }
        const PYXValGeneralNames& names = point.fullName.inner;
        for (unsigned int i = 0; i < names.get_child_count(); ++i) {
            const PYXASNGeneralName* name = names.get_child(i);
            if (name->selected() == PYXASNGeneralName::DIRECTORY_NAME &&
                PYXASNx500Name::compare(name->directoryName.inner, lookupName) == 0) {
                return 0;
            }
        }
        return PYXVAL_ERR_DIST_PTS_DONT_MATCH;
    }
    if (subject.getExtension(PYXValCert::KEY_CRL_DIST_POINTS).second) {
        return PYXVAL_ERR_MISSING_ISSUING_DIST_POINT_NAME;
    }
    return 0;
}

int PYXValCRL::validateSignature(PYXValCert& issuer, const PYXKRYAlgorithmFactory* factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateSignature");
    PYXBuffer tbs = PYXASNUtility::getDEREncoding(m_crl->tbsCertList);
    try {
        bool ok = PYXKRYUtility::verifyData(
            issuer.getCertificate().tbsCertificate.subjectPublicKeyInfo, m_crl->signatureAlgorithm,
            tbs.get(), m_crl->signatureValue, factory);
        return ok ? 0 : PYXVAL_ERR_SIGNATURE_MISMATCH;
    } catch (const PYXException& e) {
        valTraceException(e);
        return PYXVAL_ERR_SIGNATURE_MISMATCH;
    }
}

int PYXValCRL::lookupRevokedCertificate(PYXValCert& subject) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "lookupRevokedCertificate");
    const PYXASNRevokedCertificates& revoked = m_crl->tbsCertList.revokedCertificates;
    if (!revoked.is_present()) {
        return PYXVAL_ERR_CERT_NOT_IN_CHAIN;
    }
    // Both are plain INTEGERs, so equal content octets are equal encodings.
    unsigned char* serial = nullptr;
    std::uint32_t serialLength = 0;
    throwIf(subject.getCertificate().tbsCertificate.serialNumber.get_value(serial, serialLength),
            __LINE__);
    auto found = revoked.find_serial(serial, serialLength);
    if (found.first == found.second) {
        return PYXVAL_ERR_CERT_NOT_IN_CHAIN;
    }
    std::time_t now = valnativeSeconds();
    for (const PYXASNSerialIndexEntry* e = found.first; e != found.second; ++e) {
        if (e->dated) {
            if (e->revokedAt < now) {
                return 0;
            }
            continue;
        }
        const PYXASNMarritTime& date = revoked.get_child(e->position)->revocationDate;
        // A date seconds cannot hold is compared field by field.
        PYXASNMarritTime current;
        valnativeNow(current);
        if (PYXASNMarritTime::compare(date, current) < 0) {
            return 0;
        }
    }
    return PYXVAL_ERR_CERT_NOT_IN_CHAIN;
}
