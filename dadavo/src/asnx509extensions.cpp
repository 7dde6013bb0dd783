// The certificate extension value types.
#include "asnx509extensions.h"

#include "asnflagbits.h"

namespace {

// digitalSignature (0) to decipherOnly (8).
const unsigned int kKeyUsageBits = 9;

}  // namespace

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

PYXASNXPolicyConstraints::PYXASNXPolicyConstraints(PYXASNSecurityType t) : PYXASNSequence(t) {
    requireExplicitPolicy.set_optional(true);
    inhibitPolicyMapping.set_optional(true);
    register_child(&requireExplicitPolicy);
    register_child(&inhibitPolicyMapping);
}

PYXASNXPolicyConstraints::~PYXASNXPolicyConstraints() {}
