// The CRL and distribution-point schema classes.
#include "asncrl.h"

#include "asnflagbits.h"

namespace {

// unused (0) to certificateHold (6).
const unsigned int kReasonBits = 7;

}  // namespace

PYXASNReasonFlags::PYXASNReasonFlags(PYXASNSecurityType t) : PYXASNNamedBits(t) {}

PYXASNReasonFlags::~PYXASNReasonFlags() {}

int PYXASNReasonFlags::set_value(std::int32_t v) {
    return pyxasn_set_flag_bits(*this, v, kReasonBits);
}

int PYXASNReasonFlags::get_value(std::int32_t& v) const {
    return pyxasn_get_flag_bits(*this, v, kReasonBits);
}

PYXASNDistributionPointName::PYXASNDistributionPointName(PYXASNSecurityType t) : PYXASNChoice(t) {
    register_child(&fullName);
    register_child(&nameRelativeToCRLIssuer);
}

PYXASNDistributionPointName::~PYXASNDistributionPointName() {}

PYXASNDistributionPoint::PYXASNDistributionPoint(PYXASNSecurityType t) : PYXASNSequence(t) {
    distributionPoint.set_optional(true);
    reasons.set_optional(true);
    cRLIssuer.set_optional(true);
    register_child(&distributionPoint);
    register_child(&reasons);
    register_child(&cRLIssuer);
}

PYXASNDistributionPoint::~PYXASNDistributionPoint() {}

PYXASNXIssuingDistributionPoint::PYXASNXIssuingDistributionPoint(PYXASNSecurityType t)
    : PYXASNSequence(t) {
    distributionPoint.set_optional(true);
    onlyContainsUserCerts.inner.set_default_value(false);
    onlyContainsCACerts.inner.set_default_value(false);
    onlySomeReasons.set_optional(true);
    indirectCRL.inner.set_default_value(false);
    register_child(&distributionPoint);
    register_child(&onlyContainsUserCerts);
    register_child(&onlyContainsCACerts);
    register_child(&onlySomeReasons);
    register_child(&indirectCRL);
}

PYXASNXIssuingDistributionPoint::~PYXASNXIssuingDistributionPoint() {}

PYXASNRevokedCertificate::PYXASNRevokedCertificate(PYXASNSecurityType t) : PYXASNSequence(t) {
    crlEntryExtensions.set_optional(true);
    register_child(&userCertificate);
    register_child(&revocationDate);
    register_child(&crlEntryExtensions);
}

PYXASNRevokedCertificate::~PYXASNRevokedCertificate() {}

PYXASNRevokedCertificates::PYXASNRevokedCertificates(PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNRevokedCertificate>(t) {}

PYXASNRevokedCertificates::~PYXASNRevokedCertificates() {}

PYXASNTBSCertList::PYXASNTBSCertList(PYXASNSecurityType t) : PYXASNSequence(t) {
    version.set_optional(true);
    nextUpdate.set_optional(true);
    revokedCertificates.set_optional(true);
    crlExtensions.set_optional(true);
    register_child(&version);
    register_child(&signature);
    register_child(&issuer);
    register_child(&thisUpdate);
    register_child(&nextUpdate);
    register_child(&revokedCertificates);
    register_child(&crlExtensions);
}

PYXASNTBSCertList::~PYXASNTBSCertList() {}

PYXASNRTTI PYXASNTBSCertList::getRTTI() const {
    return &PYXASNTBSCertList::isSameClass;
}

bool PYXASNTBSCertList::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNTBSCertList::isSameClass;
}

PYXASNCertificateList::PYXASNCertificateList(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&tbsCertList);
    register_child(&signatureAlgorithm);
    register_child(&signatureValue);
}

PYXASNCertificateList::~PYXASNCertificateList() {}

PYXASNCRLContainer::PYXASNCRLContainer(const PYXOwnership& ownership)
    : PYXASNTemplateContainer<PYXASNCertificateList>(ownership) {}

PYXASNCRLContainer::~PYXASNCRLContainer() {}
