// The signed public key and challenge in which a browser sends a new public
// key, and a simple signed-data family, read to take the certificates and
// CRLs out of a signed-data message.
#ifndef ASNSPKAC_H
#define ASNSPKAC_H

#include "asnattributes.h"
#include "asnbase.h"
#include "asncharstring.h"
#include "asnpkcs10.h"
#include "asnpkcs7.h"
#include "asnprimitive.h"
#include "asnx509certificate.h"

class PYX_EXPORT PYXASNPublicKeyAndChallenge : public PYXASNSequence {
public:
    PYXASNSubjectPublicKeyInfo spki;
    PYXASNIA5String challenge;

    explicit PYXASNPublicKeyAndChallenge(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPublicKeyAndChallenge() override;
};

class PYX_EXPORT PYXASNSignedPublicKeyAndChallenge : public PYXASNSequence {
public:
    PYXASNPublicKeyAndChallenge publicKeyAndChallenge;
    PYXASNAlgorithmID signatureAlgorithm;
    PYXASNBitString signature;

    explicit PYXASNSignedPublicKeyAndChallenge(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSignedPublicKeyAndChallenge() override;
};

class PYX_EXPORT PYXASNSignerInfo : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNIssuerAndSerialNumber issuerAndSerialNumber;
    PYXASNAlgorithmID digestAlgorithm;
    PYXASNImplicit<PYXASNAttributes, 2, 0> authenticatedAttributes;
    PYXASNAlgorithmID digestEncryptionAlgorithm;
    PYXASNOctetString encryptedDigest;
    PYXASNImplicit<PYXASNAttributes, 2, 1> unauthenticatedAttributes;

    explicit PYXASNSignerInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSignerInfo() override;
};

class PYX_EXPORT PYXASNSignerInfos : public PYXASNSetOf<PYXASNSignerInfo> {
public:
    explicit PYXASNSignerInfos(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNSignerInfos(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSignerInfos() override;
};

// Any element reads as data; encrypted data is written only when selected.
class PYX_EXPORT PYXASNSignedDataContent : public PYXASNChoice {
public:
    PYXASNAny data;
    PYXASNEncryptedData encryptedData;

    explicit PYXASNSignedDataContent(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSignedDataContent() override;
};

class PYX_EXPORT PYXASNSignedDataContentInfo : public PYXASNSequence {
public:
    PYXASNObjectID contentType;
    PYXASNExplicit<PYXASNSignedDataContent, 2, 0> content;

    explicit PYXASNSignedDataContentInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSignedDataContentInfo() override;
};

// The certificates are a SEQUENCE OF, left out while empty. The CRLs are a
// SET OF kept in read order: a message may carry several, or an empty [1],
// and the first member is the message's CRL. A new message carries none.
class PYX_EXPORT PYXASNSignedData : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNDigestAlgorithmIDs digestAlgorithms;
    PYXASNSignedDataContentInfo contentInfo;
    PYXASNImplicit<PYXASNCertList, 2, 0> certificates;
    PYXASNImplicit<PYXASNCertRevocationLists, 2, 1> crls;
    PYXASNSignerInfos signerInfos;

    explicit PYXASNSignedData(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSignedData() override;
};

#endif
