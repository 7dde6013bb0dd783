// The X.509 certificate as schema classes: version, algorithm identifier,
// validity, subject public key info, extensions, the to-be-signed and the
// signed certificate, the cross-certificate pair, and the certificate
// container. Decoding and encoding are the object model's; a type adds only
// what is stated with it.
#ifndef ASNX509CERTIFICATE_H
#define ASNX509CERTIFICATE_H

#include <cstdint>

#include "asnbase.h"
#include "asncontainer.h"
#include "asnprimitive.h"
#include "asntime.h"
#include "asnx500name.h"

enum PYXASNx509VersionType { X509_V1 = 0, X509_V2 = 1, X509_V3 = 2 };

// [0] EXPLICIT INTEGER DEFAULT v1
class PYX_EXPORT PYXASNVersion : public PYXASNExplicit<PYXASNInteger, 2, 0> {
public:
    explicit PYXASNVersion(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNVersion() override;

    // ASN_INVALID_VALUE, with nothing changed, for a number outside v1..v3.
    virtual int set_value(PYXASNx509VersionType v);
    virtual int get_value(PYXASNx509VersionType& v) const;
};

// AlgorithmIdentifier. Absent parameters and NULL parameters are different
// values: the first writes only the identifier.
class PYX_EXPORT PYXASNAlgorithmID : public PYXASNSequence {
public:
    PYXASNObjectID algorithm;
    PYXASNAny parameters;

    explicit PYXASNAlgorithmID(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNAlgorithmID() override;
};

class PYX_EXPORT PYXASNValidity : public PYXASNSequence {
public:
    PYXASNMarritTime notBefore;
    PYXASNMarritTime notAfter;

    explicit PYXASNValidity(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNValidity() override;
};

class PYX_EXPORT PYXASNSubjectPublicKeyInfo : public PYXASNSequence {
public:
    PYXASNAlgorithmID algorithm;
    PYXASNBitString subjectPublicKey;

    explicit PYXASNSubjectPublicKeyInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSubjectPublicKeyInfo() override;

    PYXASNRTTI getRTTI() const override;
    static bool isSameClass(const PYXASNObject& o);
};

// One extension; extnValue holds the DER of the extension's value type.
class PYX_EXPORT PYXASNx509Extension : public PYXASNSequence {
public:
    PYXASNObjectID extnID;
    PYXASNBoolean critical;
    PYXASNOctetString extnValue;

    explicit PYXASNx509Extension(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNx509Extension() override;
};

// The extensions in their stored order. There is no lookup by identifier:
// callers walk the elements and compare extnID with the PYXASNOID constants.
class PYX_EXPORT PYXASNx509Extensions : public PYXASNSequenceOf<PYXASNx509Extension> {
public:
    explicit PYXASNx509Extensions(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNx509Extensions() override;
};

class PYX_EXPORT PYXASNTBSCertificate : public PYXASNSequence {
public:
    PYXASNVersion version;
    PYXASNInteger serialNumber;
    PYXASNAlgorithmID signature;
    PYXASNx500Name issuer;
    PYXASNValidity validity;
    PYXASNx500Name subject;
    PYXASNSubjectPublicKeyInfo subjectPublicKeyInfo;
    PYXASNImplicit<PYXASNBitString, 2, 1> issuerUniqueID;
    PYXASNImplicit<PYXASNBitString, 2, 2> subjectUniqueID;
    // Absent, and not written, while the list holds no element.
    PYXASNExplicit<PYXASNx509Extensions, 2, 3> extensions;

    explicit PYXASNTBSCertificate(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNTBSCertificate() override;

    PYXASNRTTI getRTTI() const override;
    static bool isSameClass(const PYXASNObject& o);
};

class PYX_EXPORT PYXASNx509Certificate : public PYXASNSequence {
public:
    PYXASNTBSCertificate tbsCertificate;
    PYXASNAlgorithmID signatureAlgorithm;
    PYXASNBitString signatureValue;

    explicit PYXASNx509Certificate(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNx509Certificate() override;
};

// Both members are untagged: a pair that holds only the reverse certificate
// reads back with it as forward.
class PYX_EXPORT PYXASNCertificatePair : public PYXASNSequence {
public:
    PYXASNx509Certificate forward;
    PYXASNx509Certificate reverse;

    explicit PYXASNCertificatePair(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCertificatePair() override;
};

class PYX_EXPORT PYXASNCertificateContainer
    : public PYXASNTemplateContainer<PYXASNx509Certificate> {
public:
    explicit PYXASNCertificateContainer(const PYXOwnership& ownership = 1);
    ~PYXASNCertificateContainer() override;
};

#endif
