// The path vertices (pyxvalvertex.h).
#include "pyxvalvertex.h"

#include "pyxasnoid.h"
#include "pyxexception.h"
#include "valnativetrace.h"

namespace {

const char kSource[] = __FILE_NAME__;

const PYXASNx509Extension* firstExtension(const PYXASNx509Certificate& c,
                                          const std::uint32_t* oid) {
    const PYXASNTBSCertificate& tbs = c.tbsCertificate;
    if (!tbs.extensions.is_present()) {
        return nullptr;
    }
    const PYXASNx509Extensions& list = tbs.extensions.inner;
    for (unsigned int i = 0; i < list.get_child_count(); ++i) {
        const PYXASNx509Extension* e = list.get_child(i);
        if (e->extnID.is_equal(oid, 4)) {
            return e;
        }
    }
    return nullptr;
}

// Decodes the extension's value into out; the failing step's code, else 0.
int decodeValue(const PYXASNx509Extension& e, PYXASNObject& out) {
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    int rc = e.extnValue.get_value(bytes, n);
    if (rc == 0) {
        PYXASNCBuffer in(bytes, n);
        rc = out.read(in);
    }
    return rc;
}

}  // namespace

PYXValVertex::PYXValVertex(PYXValCert* certificate, PYXValIssuerCursor* cursor)
    : m_certificate(certificate), m_cursor(cursor) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValVertex::ctor");
    if (!certificate) {
        delete cursor;
        throw PYXException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "");
    }
    setAKIDEncoding();
}

PYXValVertex::~PYXValVertex() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValVertex::dtor");
    delete m_certificate;
    delete m_cursor;
}

void PYXValVertex::setAKIDEncoding() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "setAKIDEncoding");
    try {
        std::pair<bool, PYXASNObject*> e =
            m_certificate->getExtension(PYXValCert::KEY_AUTHORITY_KEY_ID);
        if (!e.second) {
            return;
        }
        const PYXASNXAuthorityKeyID& aki = *static_cast<PYXASNXAuthorityKeyID*>(e.second);
        if (!aki.keyIdentifier.is_present()) {
            return;
        }
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        if (aki.keyIdentifier.inner.get_value(bytes, n) == 0) {
            m_authorityKeyID = PYXBuffer(n, bytes);
        }
    } catch (const PYXException& e) {
        // An undecodable extension leaves every candidate acceptable;
        // validation of the path reports the certificate.
        valTraceException(e);
    }
}

bool PYXValVertex::couldBeMyIssuer(const PYXASNx509Certificate& candidate) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "couldBeMyIssuer");
    if (m_authorityKeyID.getLength() == 0) {
        return true;
    }
    const PYXASNx509Extension* ski =
        firstExtension(candidate, PYXASNOID::VALUE_SubjectKeyIdentifier);
    if (!ski) {
        return true;
    }
    PYXASNOctetString id;
    int rc = decodeValue(*ski, id);
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    if (rc == 0) {
        rc = id.get_value(bytes, n);
    }
    if (rc != 0) {
        valTraceException(PYXASNException(kSource, __LINE__, rc, ""));
        return false;
    }
    bool match = m_authorityKeyID.compare(n, bytes) == 0;
    if (!match && valTraceActive(PYXTRACE_MESSAGE)) {
        valTraceText(kSource, __LINE__, PYXTRACE_MESSAGE,
                     "Found a matching certificate, but " +
                         valNameText(candidate.tbsCertificate.subject, "(Undecipherable name)") +
                         " subjectKeyID, doesn't match " +
                         valNameText(m_certificate->getCertificate().tbsCertificate.subject,
                                     "(Undecipherable name)") +
                         " AuthorityKeyID.");
    }
    return match;
}

bool PYXValVertex::keyIdMatches(const PYXASNx509Certificate& candidate) const {
    if (m_authorityKeyID.getLength() == 0) {
        return false;
    }
    const PYXASNx509Extension* ski =
        firstExtension(candidate, PYXASNOID::VALUE_SubjectKeyIdentifier);
    if (!ski) {
        return false;
    }
    PYXASNOctetString id;
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    return decodeValue(*ski, id) == 0 && id.get_value(bytes, n) == 0 &&
           m_authorityKeyID.compare(n, bytes) == 0;
}

PYXValPKIXVertex::PYXValPKIXVertex(PYXValCert* certificate, PYXValIssuerCursor* cursor)
    : PYXValVertex(certificate, cursor) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValPKIXVertex::ctor");
}

PYXValPKIXVertex::~PYXValPKIXVertex() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValPKIXVertex::dtor");
}

bool PYXValPKIXVertex::couldBeMyIssuer(const PYXASNx509Certificate& candidate) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "couldBeMyIssuer");
    bool ca = false;
    const PYXASNx509Extension* bc = firstExtension(candidate, PYXASNOID::VALUE_BasicConstraints);
    if (bc) {
        PYXASNXBasicConstraints value;
        int rc = decodeValue(*bc, value);
        if (rc == 0) {
            rc = value.cA.get_value(ca);
        }
        if (rc != 0) {
            ca = false;
            valTraceException(PYXASNException(kSource, __LINE__, rc, ""));
        }
    }
    if (!ca) {
        if (valTraceActive(PYXTRACE_MESSAGE)) {
            valTraceText(kSource, __LINE__, PYXTRACE_MESSAGE,
                         "Found a matching certificate DN: " +
                             valNameText(candidate.tbsCertificate.subject, "(Undecipherable)") +
                             ", but under PKIX rules, CA's without the CA flag turned on in the "
                             "BasicConstraints extension can't be used.");
        }
        return false;
    }
    return PYXValVertex::couldBeMyIssuer(candidate);
}
