// The certificate extension value types.
#include "asnx509extensions.h"

#include "asnflagbits.h"

namespace {

// digitalSignature (0) to decipherOnly (8).
const unsigned int kKeyUsageBits = 9;

}  // namespace

PYXASNXAuthorityKeyID::PYXASNXAuthorityKeyID(PYXASNSecurityType t) : PYXASNSequence(t) {
    keyIdentifier.set_optional(true);
    authorityCertIssuer.set_optional(true);
    authorityCertSerialNumber.set_optional(true);
    register_child(&keyIdentifier);
    register_child(&authorityCertIssuer);
    register_child(&authorityCertSerialNumber);
}

PYXASNXAuthorityKeyID::~PYXASNXAuthorityKeyID() {}

PYXASNXKeyUsage::PYXASNXKeyUsage(PYXASNSecurityType t) : PYXASNNamedBits(t) {}

PYXASNXKeyUsage::~PYXASNXKeyUsage() {}

int PYXASNXKeyUsage::set_value(std::int32_t v) {
    return pyxasn_set_flag_bits(*this, v, kKeyUsageBits);
}

int PYXASNXKeyUsage::get_value(std::int32_t& v) const {
    return pyxasn_get_flag_bits(*this, v, kKeyUsageBits);
}

PYXASNXPrivateKeyUsagePeriod::PYXASNXPrivateKeyUsagePeriod(PYXASNSecurityType t)
    : PYXASNSequence(t) {
    notBefore.set_optional(true);
    notAfter.set_optional(true);
    register_child(&notBefore);
    register_child(&notAfter);
}

PYXASNXPrivateKeyUsagePeriod::~PYXASNXPrivateKeyUsagePeriod() {}

PYXASNDisplayText::PYXASNDisplayText(PYXASNSecurityType t) : PYXASNCharString(t) {}

PYXASNDisplayText::~PYXASNDisplayText() {}

// Beyond the two preferred sets, the three that issuers also use for
// explicit texts: read, kept and written back with their own tag.
bool PYXASNDisplayText::check_accepted_codeset(std::uint32_t cs) const {
    switch (cs) {
        case PYXASN_CODESET_PRINTABLE:
        case PYXASN_CODESET_VISIBLE:
        case PYXASN_CODESET_IA5:
        case PYXASN_CODESET_BMP:
        case PYXASN_CODESET_UTF8:
            return true;
        default:
            return false;
    }
}

bool PYXASNDisplayText::check_preferred_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_PRINTABLE || cs == PYXASN_CODESET_VISIBLE;
}

bool PYXASNDisplayText::check_type(std::uint32_t tag, int cls) const {
    return cls == get_class() && check_accepted_codeset(tag);
}

PYXASNNoticeReference::PYXASNNoticeReference(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&organization);
    register_child(&noticeNumbers);
}

PYXASNNoticeReference::~PYXASNNoticeReference() {}

PYXASNUserNotice::PYXASNUserNotice(PYXASNSecurityType t) : PYXASNSequence(t) {
    noticeRef.set_optional(true);
    explicitText.set_optional(true);
    register_child(&noticeRef);
    register_child(&explicitText);
}

PYXASNUserNotice::~PYXASNUserNotice() {}

PYXASNPolicyQualifier::PYXASNPolicyQualifier(PYXASNSecurityType t) : PYXASNChoice(t) {
    register_child(&cPSuri);
    register_child(&userNotice);
}

PYXASNPolicyQualifier::~PYXASNPolicyQualifier() {}

PYXASNPolicyQualifierInfo::PYXASNPolicyQualifierInfo(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&policyQualifierId);
    register_child(&qualifier);
}

PYXASNPolicyQualifierInfo::~PYXASNPolicyQualifierInfo() {}

PYXASNPolicyInformation::PYXASNPolicyInformation(PYXASNSecurityType t) : PYXASNSequence(t) {
    policyQualifiers.set_optional(true);
    register_child(&policyIdentifier);
    register_child(&policyQualifiers);
}

PYXASNPolicyInformation::~PYXASNPolicyInformation() {}

PYXASNPolicyMapping::PYXASNPolicyMapping(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&issuerDomainPolicy);
    register_child(&subjectDomainPolicy);
}

PYXASNPolicyMapping::~PYXASNPolicyMapping() {}

PYXASNXBasicConstraints::PYXASNXBasicConstraints(PYXASNSecurityType t) : PYXASNSequence(t) {
    cA.set_default_value(false);
    pathLenConstraint.set_optional(true);
    register_child(&cA);
    register_child(&pathLenConstraint);
}

PYXASNXBasicConstraints::~PYXASNXBasicConstraints() {}

PYXASNGeneralSubtree::PYXASNGeneralSubtree(PYXASNSecurityType t) : PYXASNSequence(t) {
    minimum.inner.set_default_value(static_cast<std::int32_t>(0));
    maximum.set_optional(true);
    register_child(&base);
    register_child(&minimum);
    register_child(&maximum);
}

PYXASNGeneralSubtree::~PYXASNGeneralSubtree() {}

PYXASNXNameConstraints::PYXASNXNameConstraints(PYXASNSecurityType t) : PYXASNSequence(t) {
    permittedSubtrees.set_optional(true);
    excludedSubtrees.set_optional(true);
    register_child(&permittedSubtrees);
    register_child(&excludedSubtrees);
}

PYXASNXNameConstraints::~PYXASNXNameConstraints() {}

PYXASNXPolicyConstraints::PYXASNXPolicyConstraints(PYXASNSecurityType t) : PYXASNSequence(t) {
    requireExplicitPolicy.set_optional(true);
    inhibitPolicyMapping.set_optional(true);
    register_child(&requireExplicitPolicy);
    register_child(&inhibitPolicyMapping);
}

PYXASNXPolicyConstraints::~PYXASNXPolicyConstraints() {}

PYXASNAccessDescription::PYXASNAccessDescription(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&accessMethod);
    register_child(&accessLocation);
}

PYXASNAccessDescription::~PYXASNAccessDescription() {}
