// The personal-information-exchange structures: safe contents and bags,
// the password-based-encryption parameters and the MAC data. There is no
// type for the outer PFX or for a key bag: callers assemble those from
// these, from the content info and from the private-key types. Bag values
// stay raw; the caller decodes them with the type their identifier names.
#ifndef ASNPKCS12_H
#define ASNPKCS12_H

#include "asnattributes.h"
#include "asnbase.h"
#include "asnpkcs7.h"
#include "asnprimitive.h"

// Each element's content CHOICE is resolved by trial when it is read.
class PYX_EXPORT PYXASNAuthenticatedSafes : public PYXASNSequenceOf<PYXASNContentInfo> {
public:
    explicit PYXASNAuthenticatedSafes(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNAuthenticatedSafes(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNAuthenticatedSafes() override;
};

class PYX_EXPORT PYXASNSafeBag : public PYXASNSequence {
public:
    PYXASNObjectID bagId;
    PYXASNExplicit<PYXASNAny, 2, 0> bagValue;
    // Left out while it holds no attribute.
    PYXASNAttributes bagAttributes;

    explicit PYXASNSafeBag(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSafeBag() override;
};

class PYX_EXPORT PYXASNSafeContents : public PYXASNSequenceOf<PYXASNSafeBag> {
public:
    explicit PYXASNSafeContents(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNSafeContents(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSafeContents() override;
};

class PYX_EXPORT PYXASNCertBag : public PYXASNSequence {
public:
    PYXASNObjectID certId;
    PYXASNExplicit<PYXASNAny, 2, 0> certValue;

    explicit PYXASNCertBag(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCertBag() override;
};

class PYX_EXPORT PYXASNCRLBag : public PYXASNSequence {
public:
    PYXASNObjectID crlId;
    PYXASNExplicit<PYXASNAny, 2, 0> crlValue;

    explicit PYXASNCRLBag(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCRLBag() override;
};

class PYX_EXPORT PYXASNSecretBag : public PYXASNSequence {
public:
    PYXASNObjectID secretTypeId;
    PYXASNExplicit<PYXASNAny, 2, 0> secretValue;

    explicit PYXASNSecretBag(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSecretBag() override;
};

class PYX_EXPORT PYXASNPKCS12PBEParams : public PYXASNSequence {
public:
    PYXASNOctetString salt;
    PYXASNInteger iterations;

    explicit PYXASNPKCS12PBEParams(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPKCS12PBEParams() override;
};

class PYX_EXPORT PYXASNMACData : public PYXASNSequence {
public:
    PYXASNDigestInfo mac;
    PYXASNOctetString macSalt;
    // DEFAULT 1: left out when it is 1, and 1 when it was left out.
    PYXASNInteger iterations;

    explicit PYXASNMACData(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNMACData() override;
};

#endif
