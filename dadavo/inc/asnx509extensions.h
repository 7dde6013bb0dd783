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
#include "asncharstring.h"
#include "asngeneralname.h"
#include "asnprimitive.h"
#include "asntime.h"

class PYX_EXPORT PYXASNXAuthorityKeyID : public PYXASNSequence {
public:
    PYXASNImplicit<PYXASNOctetString, 2, 0> keyIdentifier;
    PYXASNImplicit<PYXASNSequenceOf<PYXASNGeneralName>, 2, 1> authorityCertIssuer;
    PYXASNImplicit<PYXASNInteger, 2, 2> authorityCertSerialNumber;

    explicit PYXASNXAuthorityKeyID(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNXAuthorityKeyID() override;
};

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

// DisplayText: VisibleString or PrintableString when set from text; an
// IA5String, BMPString or UTF8String is read too and written back as it came.
class PYX_EXPORT PYXASNDisplayText : public PYXASNCharString {
public:
    explicit PYXASNDisplayText(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDisplayText() override;

    bool check_accepted_codeset(std::uint32_t cs) const override;
    bool check_preferred_codeset(std::uint32_t cs) const override;

protected:
    bool check_type(std::uint32_t tag, int cls) const override;
};

class PYX_EXPORT PYXASNNoticeReference : public PYXASNSequence {
public:
    PYXASNDisplayText organization;
    PYXASNSequenceOf<PYXASNInteger> noticeNumbers;

    explicit PYXASNNoticeReference(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNNoticeReference() override;
};

class PYX_EXPORT PYXASNUserNotice : public PYXASNSequence {
public:
    PYXASNNoticeReference noticeRef;
    PYXASNDisplayText explicitText;

    explicit PYXASNUserNotice(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNUserNotice() override;
};

// The qualifier is chosen by its universal tag, whatever policyQualifierId says.
class PYX_EXPORT PYXASNPolicyQualifier : public PYXASNChoice {
public:
    enum { CPS_URI = 0, USER_NOTICE = 1 };

    PYXASNIA5String cPSuri;
    PYXASNUserNotice userNotice;

    explicit PYXASNPolicyQualifier(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPolicyQualifier() override;
};

class PYX_EXPORT PYXASNPolicyQualifierInfo : public PYXASNSequence {
public:
    PYXASNObjectID policyQualifierId;
    PYXASNPolicyQualifier qualifier;

    explicit PYXASNPolicyQualifierInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPolicyQualifierInfo() override;
};

class PYX_EXPORT PYXASNPolicyInformation : public PYXASNSequence {
public:
    PYXASNObjectID policyIdentifier;
    PYXASNSequenceOf<PYXASNPolicyQualifierInfo> policyQualifiers;

    explicit PYXASNPolicyInformation(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPolicyInformation() override;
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

class PYX_EXPORT PYXASNGeneralSubtree : public PYXASNSequence {
public:
    PYXASNGeneralName base;
    PYXASNImplicit<PYXASNInteger, 2, 0> minimum;
    PYXASNImplicit<PYXASNInteger, 2, 1> maximum;

    explicit PYXASNGeneralSubtree(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNGeneralSubtree() override;
};

class PYX_EXPORT PYXASNXNameConstraints : public PYXASNSequence {
public:
    PYXASNImplicit<PYXASNSequenceOf<PYXASNGeneralSubtree>, 2, 0> permittedSubtrees;
    PYXASNImplicit<PYXASNSequenceOf<PYXASNGeneralSubtree>, 2, 1> excludedSubtrees;

    explicit PYXASNXNameConstraints(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNXNameConstraints() override;
};

class PYX_EXPORT PYXASNXPolicyConstraints : public PYXASNSequence {
public:
    PYXASNImplicit<PYXASNInteger, 2, 0> requireExplicitPolicy;
    PYXASNImplicit<PYXASNInteger, 2, 1> inhibitPolicyMapping;

    explicit PYXASNXPolicyConstraints(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNXPolicyConstraints() override;
};

// One element of the authority information access value.
class PYX_EXPORT PYXASNAccessDescription : public PYXASNSequence {
public:
    PYXASNObjectID accessMethod;
    PYXASNGeneralName accessLocation;

    explicit PYXASNAccessDescription(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNAccessDescription() override;
};

#endif
