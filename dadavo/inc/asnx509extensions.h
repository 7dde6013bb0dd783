// The value types of the certificate extensions: what the extnValue OCTET
// STRING of a PYXASNx509Extension holds as DER, one type per identifier.
//
//   VALUE_AuthorityKeyIdentifier     PYXASNXAuthorityKeyID
//   VALUE_KeyUsage                   PYXASNXKeyUsage
//   VALUE_PrivateKeyUsagePeriod      PYXASNXPrivateKeyUsagePeriod
//   VALUE_SubjectAlternativeName,
//   VALUE_IssuerAlternativeName      PYXASNSequenceOf<PYXASNGeneralName>
//   VALUE_BasicConstraints           PYXASNXBasicConstraints
//   VALUE_CertificatePolicies        PYXASNSequenceOf<PYXASNPolicyInformation>
//   VALUE_PolicyMappings             PYXASNSequenceOf<PYXASNPolicyMapping>
//   VALUE_NameConstraints            PYXASNXNameConstraints
//   VALUE_PolicyConstraints          PYXASNXPolicyConstraints
//   VALUE_CRLDistributionPoints      PYXASNSequenceOf<PYXASNDistributionPoint> (asncrl.h)
//   VALUE_AuthorityInfoAccess        PYXASNSequenceOf<PYXASNAccessDescription>
//   VALUE_IssuingDistributionPoint   PYXASNXIssuingDistributionPoint (asncrl.h)
#ifndef ASNX509EXTENSIONS_H
#define ASNX509EXTENSIONS_H

#include <cstdint>

#include "asnbase.h"
#include "asnprimitive.h"
#include "asntime.h"

// KeyUsage. Value bit i of the long forms is named bit i, for bits 0
// (digitalSignature) to 8 (decipherOnly); other bits are not carried.
class PYX_EXPORT PYXASNXKeyUsage : public PYXASNNamedBits {
public:
    explicit PYXASNXKeyUsage(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNXKeyUsage() override;

    virtual int set_value(std::int32_t v);
    virtual int get_value(std::int32_t& v) const;

    using PYXASNNamedBits::get_value;
    using PYXASNNamedBits::set_value;
};

class PYX_EXPORT PYXASNXPrivateKeyUsagePeriod : public PYXASNSequence {
public:
    PYXASNImplicit<PYXASNGeneralizedTime, 2, 0> notBefore;
    PYXASNImplicit<PYXASNGeneralizedTime, 2, 1> notAfter;

    explicit PYXASNXPrivateKeyUsagePeriod(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNXPrivateKeyUsagePeriod() override;
};

class PYX_EXPORT PYXASNPolicyMapping : public PYXASNSequence {
public:
    PYXASNObjectID issuerDomainPolicy;
    PYXASNObjectID subjectDomainPolicy;

    explicit PYXASNPolicyMapping(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPolicyMapping() override;
};

class PYX_EXPORT PYXASNXBasicConstraints : public PYXASNSequence {
public:
    PYXASNBoolean cA;
    PYXASNInteger pathLenConstraint;

    explicit PYXASNXBasicConstraints(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNXBasicConstraints() override;
};

class PYX_EXPORT PYXASNXPolicyConstraints : public PYXASNSequence {
public:
    PYXASNImplicit<PYXASNInteger, 2, 0> requireExplicitPolicy;
    PYXASNImplicit<PYXASNInteger, 2, 1> inhibitPolicyMapping;

    explicit PYXASNXPolicyConstraints(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNXPolicyConstraints() override;
};

#endif
