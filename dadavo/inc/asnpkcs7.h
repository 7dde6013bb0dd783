// The cryptographic-message structures: the content info with its five
// content kinds (data, encrypted, digested, signed and enveloped data) and
// their parts. The types hold values only: callers sign, digest and encrypt,
// then fill or read the members. Content CHOICEs are read by trial, in the
// order of their alternatives, without consulting the content type; a SET OF
// is written in insertion order.
#ifndef ASNPKCS7_H
#define ASNPKCS7_H

#include "asnattributes.h"
#include "asnbase.h"
#include "asncrl.h"
#include "asnprimitive.h"
#include "asnx500name.h"
#include "asnx509certificate.h"

class PYX_EXPORT PYXASNIssuerAndSerialNumber : public PYXASNSequence {
public:
    PYXASNx500Name issuer;
    PYXASNInteger serialNumber;

    explicit PYXASNIssuerAndSerialNumber(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNIssuerAndSerialNumber() override;

    PYXASNRTTI getRTTI() const override;
    static bool isSameClass(const PYXASNObject& o);
};

class PYX_EXPORT PYXASNDigestInfo : public PYXASNSequence {
public:
    PYXASNAlgorithmID digestAlgorithm;
    PYXASNOctetString digest;

    explicit PYXASNDigestInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDigestInfo() override;
};

class PYX_EXPORT PYXASNEncryptedContentInfo : public PYXASNSequence {
public:
    PYXASNObjectID contentType;
    PYXASNAlgorithmID contentEncryptionAlgorithm;
    PYXASNImplicit<PYXASNOctetString, 2, 0> encryptedContent;

    explicit PYXASNEncryptedContentInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNEncryptedContentInfo() override;
};

class PYX_EXPORT PYXASNEncryptedData : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNEncryptedContentInfo encryptedContentInfo;

    explicit PYXASNEncryptedData(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNEncryptedData() override;
};

// The content info inside a digested data: its content is required.
class PYX_EXPORT PYXASNDigestContentInfo : public PYXASNSequence {
public:
    PYXASNObjectID contentType;
    PYXASNExplicit<PYXASNOctetString, 2, 0> content;

    explicit PYXASNDigestContentInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDigestContentInfo() override;
};

class PYX_EXPORT PYXASNDigestedData : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNAlgorithmID digestAlgorithm;
    PYXASNDigestContentInfo contentInfo;
    PYXASNOctetString digest;

    explicit PYXASNDigestedData(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDigestedData() override;
};

class PYX_EXPORT PYXASNRecipientInfo : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNIssuerAndSerialNumber issuerAndSerialNumber;
    PYXASNAlgorithmID keyEncryptionAlgorithm;
    PYXASNOctetString encryptedKey;

    explicit PYXASNRecipientInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNRecipientInfo() override;
};

class PYX_EXPORT PYXASNRecipientInfos : public PYXASNSetOf<PYXASNRecipientInfo> {
public:
    explicit PYXASNRecipientInfos(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNRecipientInfos() override;
};

class PYX_EXPORT PYXASNEnvelopedData : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNRecipientInfos recipientInfos;
    PYXASNEncryptedContentInfo encryptedContentInfo;

    explicit PYXASNEnvelopedData(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNEnvelopedData() override;
};

class PYX_EXPORT PYXASNDigestAlgorithmIDs : public PYXASNSetOf<PYXASNAlgorithmID> {
public:
    explicit PYXASNDigestAlgorithmIDs(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDigestAlgorithmIDs() override;
};

// Certificates only: the extended-certificate alternative is not carried.
class PYX_EXPORT PYXASNExtendedCertsAndCertificates : public PYXASNSetOf<PYXASNx509Certificate> {
public:
    explicit PYXASNExtendedCertsAndCertificates(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNExtendedCertsAndCertificates() override;
};

class PYX_EXPORT PYXASNCertRevocationLists : public PYXASNSetOf<PYXASNCertificateList> {
public:
    explicit PYXASNCertRevocationLists(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCertRevocationLists() override;
};

class PYX_EXPORT PYXASNPKCSSignerInfo : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNIssuerAndSerialNumber issuerAndSerialNumber;
    PYXASNAlgorithmID digestAlgorithm;
    PYXASNImplicit<PYXASNAttributes, 2, 0> authenticatedAttributes;
    PYXASNAlgorithmID digestEncryptionAlgorithm;
    PYXASNOctetString encryptedDigest;
    PYXASNImplicit<PYXASNAttributes, 2, 1> unauthenticatedAttributes;

    explicit PYXASNPKCSSignerInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPKCSSignerInfo() override;
};

class PYX_EXPORT PYXASNPKCSSignerInfos : public PYXASNSetOf<PYXASNPKCSSignerInfo> {
public:
    explicit PYXASNPKCSSignerInfos(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPKCSSignerInfos() override;
};

// What a signed data may carry; another signed data is not among them.
class PYX_EXPORT PYXASNSignedContent : public PYXASNChoice {
public:
    PYXASNOctetString data;
    PYXASNDigestedData digestedData;
    PYXASNEncryptedData encryptedData;
    PYXASNEnvelopedData envelopedData;

    explicit PYXASNSignedContent(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSignedContent() override;
};

// The content info inside a signed data; its type starts as signed data.
class PYX_EXPORT PYXASNSignedContentInfo : public PYXASNSequence {
public:
    PYXASNObjectID contentType;
    PYXASNExplicit<PYXASNSignedContent, 2, 0> content;

    explicit PYXASNSignedContentInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNSignedContentInfo() override;
};

class PYX_EXPORT PYXASNPKCSSignedData : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNDigestAlgorithmIDs digestAlgorithms;
    PYXASNSignedContentInfo contentInfo;
    PYXASNImplicit<PYXASNExtendedCertsAndCertificates, 2, 0> certificates;
    PYXASNImplicit<PYXASNCertRevocationLists, 2, 1> crls;
    PYXASNPKCSSignerInfos signerInfos;

    explicit PYXASNPKCSSignedData(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPKCSSignedData() override;
};

class PYX_EXPORT PYXASNContent : public PYXASNChoice {
public:
    PYXASNOctetString data;
    PYXASNEncryptedData encryptedData;
    PYXASNDigestedData digestedData;
    PYXASNPKCSSignedData signedData;
    PYXASNEnvelopedData envelopedData;

    explicit PYXASNContent(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNContent() override;
};

class PYX_EXPORT PYXASNContentInfo : public PYXASNSequence {
public:
    PYXASNObjectID contentType;
    PYXASNExplicit<PYXASNContent, 2, 0> content;

    explicit PYXASNContentInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNContentInfo() override;
};

#endif
