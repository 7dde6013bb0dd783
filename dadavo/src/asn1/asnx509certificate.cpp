// The X.509 certificate schema classes.
#include "asnx509certificate.h"

PYXASNVersion::PYXASNVersion(PYXASNSecurityType t) : PYXASNExplicit<PYXASNInteger, 2, 0>(t) {
    inner.set_default_value(static_cast<std::int32_t>(X509_V1));
}

PYXASNVersion::~PYXASNVersion() {}

int PYXASNVersion::set_value(PYXASNx509VersionType v) {
    switch (v) {
        case X509_V1:
        case X509_V2:
        case X509_V3:
            return inner.set_value(static_cast<std::int32_t>(v));
    }
    return ASN_INVALID_VALUE;
}

int PYXASNVersion::get_value(PYXASNx509VersionType& v) const {
    std::int32_t n;
    int r = inner.get_value(n);
    if (r != 0)
        return r;
    switch (n) {
        case X509_V1:
        case X509_V2:
        case X509_V3:
            v = static_cast<PYXASNx509VersionType>(n);
            return 0;
    }
    return ASN_INVALID_VALUE;
}

PYXASNAlgorithmID::PYXASNAlgorithmID(PYXASNSecurityType t) : PYXASNSequence(t) {
    parameters.set_optional(true);
    register_child(&algorithm);
    register_child(&parameters);
}

PYXASNAlgorithmID::~PYXASNAlgorithmID() {}

PYXASNValidity::PYXASNValidity(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&notBefore);
    register_child(&notAfter);
}

PYXASNValidity::~PYXASNValidity() {}

PYXASNSubjectPublicKeyInfo::PYXASNSubjectPublicKeyInfo(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&algorithm);
    register_child(&subjectPublicKey);
}

PYXASNSubjectPublicKeyInfo::~PYXASNSubjectPublicKeyInfo() {}

PYXASNRTTI PYXASNSubjectPublicKeyInfo::getRTTI() const {
    return &PYXASNSubjectPublicKeyInfo::isSameClass;
}

bool PYXASNSubjectPublicKeyInfo::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNSubjectPublicKeyInfo::isSameClass;
}

PYXASNx509Extension::PYXASNx509Extension(PYXASNSecurityType t) : PYXASNSequence(t) {
    critical.set_default_value(false);
    register_child(&extnID);
    register_child(&critical);
    register_child(&extnValue);
}

PYXASNx509Extension::~PYXASNx509Extension() {}

PYXASNx509Extensions::PYXASNx509Extensions(PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNx509Extension>(t) {}

PYXASNx509Extensions::~PYXASNx509Extensions() {}

PYXASNTBSCertificate::PYXASNTBSCertificate(PYXASNSecurityType t) : PYXASNSequence(t) {
    issuerUniqueID.set_optional(true);
    subjectUniqueID.set_optional(true);
    extensions.set_optional(true);
    register_child(&version);
    register_child(&serialNumber);
    register_child(&signature);
    register_child(&issuer);
    register_child(&validity);
    register_child(&subject);
    register_child(&subjectPublicKeyInfo);
    register_child(&issuerUniqueID);
    register_child(&subjectUniqueID);
    register_child(&extensions);
}

PYXASNTBSCertificate::~PYXASNTBSCertificate() {}

PYXASNRTTI PYXASNTBSCertificate::getRTTI() const {
    return &PYXASNTBSCertificate::isSameClass;
}

bool PYXASNTBSCertificate::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNTBSCertificate::isSameClass;
}

PYXASNx509Certificate::PYXASNx509Certificate(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&tbsCertificate);
    register_child(&signatureAlgorithm);
    register_child(&signatureValue);
}

PYXASNx509Certificate::~PYXASNx509Certificate() {}

PYXASNCertificatePair::PYXASNCertificatePair(PYXASNSecurityType t) : PYXASNSequence(t) {
    forward.set_optional(true);
    reverse.set_optional(true);
    register_child(&forward);
    register_child(&reverse);
}

PYXASNCertificatePair::~PYXASNCertificatePair() {}

PYXASNCertificateContainer::PYXASNCertificateContainer(const PYXOwnership& ownership)
    : PYXASNTemplateContainer<PYXASNx509Certificate>(ownership) {}

PYXASNCertificateContainer::~PYXASNCertificateContainer() {}
