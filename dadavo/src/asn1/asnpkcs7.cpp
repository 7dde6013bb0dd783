// The cryptographic-message structures.
#include "asnpkcs7.h"

#include "pyxasnoid.h"

PYXASNIssuerAndSerialNumber::PYXASNIssuerAndSerialNumber(PYXASNSecurityType t)
    : PYXASNSequence(t), issuer(PYXASN_ORDINARY), serialNumber(PYXASN_ORDINARY) {
    register_child(&issuer);
    register_child(&serialNumber);
}

PYXASNIssuerAndSerialNumber::~PYXASNIssuerAndSerialNumber() {}

PYXASNRTTI PYXASNIssuerAndSerialNumber::getRTTI() const {
    return &PYXASNIssuerAndSerialNumber::isSameClass;
}

bool PYXASNIssuerAndSerialNumber::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNIssuerAndSerialNumber::isSameClass;
}

PYXASNDigestInfo::PYXASNDigestInfo(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY), digestAlgorithm(PYXASN_ORDINARY), digest(PYXASN_ORDINARY) {
    register_child(&digestAlgorithm);
    register_child(&digest);
}

PYXASNDigestInfo::~PYXASNDigestInfo() {}

PYXASNEncryptedContentInfo::PYXASNEncryptedContentInfo(PYXASNSecurityType t)
    : PYXASNSequence(t),
      contentType(PYXASN_ORDINARY),
      contentEncryptionAlgorithm(PYXASN_ORDINARY),
      encryptedContent(PYXASN_ORDINARY) {
    register_child(&contentType);
    register_child(&contentEncryptionAlgorithm);
    register_child(&encryptedContent);
    encryptedContent.set_optional(true);
}

PYXASNEncryptedContentInfo::~PYXASNEncryptedContentInfo() {}

PYXASNEncryptedData::PYXASNEncryptedData(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY),
      version(PYXASN_ORDINARY),
      encryptedContentInfo(PYXASN_ORDINARY) {
    register_child(&version);
    register_child(&encryptedContentInfo);
}

PYXASNEncryptedData::~PYXASNEncryptedData() {}

PYXASNDigestContentInfo::PYXASNDigestContentInfo(PYXASNSecurityType t)
    : PYXASNSequence(t), contentType(PYXASN_ORDINARY), content(PYXASN_ORDINARY) {
    register_child(&contentType);
    register_child(&content);
}

PYXASNDigestContentInfo::~PYXASNDigestContentInfo() {}

PYXASNDigestedData::PYXASNDigestedData(PYXASNSecurityType t)
    : PYXASNSequence(t),
      version(PYXASN_ORDINARY),
      digestAlgorithm(PYXASN_ORDINARY),
      contentInfo(PYXASN_ORDINARY),
      digest(PYXASN_ORDINARY) {
    register_child(&version);
    register_child(&digestAlgorithm);
    register_child(&contentInfo);
    register_child(&digest);
}

PYXASNDigestedData::~PYXASNDigestedData() {}

PYXASNRecipientInfo::PYXASNRecipientInfo(PYXASNSecurityType t)
    : PYXASNSequence(t),
      version(PYXASN_ORDINARY),
      issuerAndSerialNumber(PYXASN_ORDINARY),
      keyEncryptionAlgorithm(PYXASN_ORDINARY),
      encryptedKey(PYXASN_ORDINARY) {
    register_child(&version);
    register_child(&issuerAndSerialNumber);
    register_child(&keyEncryptionAlgorithm);
    register_child(&encryptedKey);
}

PYXASNRecipientInfo::~PYXASNRecipientInfo() {}

PYXASNRecipientInfos::PYXASNRecipientInfos(PYXASNSecurityType t)
    : PYXASNSetOf<PYXASNRecipientInfo>(t) {}

PYXASNRecipientInfos::~PYXASNRecipientInfos() {}

PYXASNEnvelopedData::PYXASNEnvelopedData(PYXASNSecurityType t)
    : PYXASNSequence(t),
      version(PYXASN_ORDINARY),
      recipientInfos(PYXASN_ORDINARY),
      encryptedContentInfo(PYXASN_ORDINARY) {
    register_child(&version);
    register_child(&recipientInfos);
    register_child(&encryptedContentInfo);
}

PYXASNEnvelopedData::~PYXASNEnvelopedData() {}

PYXASNDigestAlgorithmIDs::PYXASNDigestAlgorithmIDs(PYXASNSecurityType t)
    : PYXASNSetOf<PYXASNAlgorithmID>(t) {}

PYXASNDigestAlgorithmIDs::~PYXASNDigestAlgorithmIDs() {}

PYXASNExtendedCertsAndCertificates::PYXASNExtendedCertsAndCertificates(PYXASNSecurityType t)
    : PYXASNSetOf<PYXASNx509Certificate>(t) {}

PYXASNExtendedCertsAndCertificates::~PYXASNExtendedCertsAndCertificates() {}

PYXASNCertRevocationLists::PYXASNCertRevocationLists(PYXASNSecurityType t)
    : PYXASNSetOf<PYXASNCertificateList>(t) {}

PYXASNCertRevocationLists::~PYXASNCertRevocationLists() {}

PYXASNPKCSSignerInfo::PYXASNPKCSSignerInfo(PYXASNSecurityType t)
    : PYXASNSequence(t),
      version(PYXASN_ORDINARY),
      issuerAndSerialNumber(PYXASN_ORDINARY),
      digestAlgorithm(PYXASN_ORDINARY),
      authenticatedAttributes(PYXASN_ORDINARY),
      digestEncryptionAlgorithm(PYXASN_ORDINARY),
      encryptedDigest(PYXASN_ORDINARY),
      unauthenticatedAttributes(PYXASN_ORDINARY) {
    register_child(&version);
    register_child(&issuerAndSerialNumber);
    register_child(&digestAlgorithm);
    register_child(&authenticatedAttributes);
    authenticatedAttributes.set_optional(true);
    register_child(&digestEncryptionAlgorithm);
    register_child(&encryptedDigest);
    register_child(&unauthenticatedAttributes);
    unauthenticatedAttributes.set_optional(true);
}

PYXASNPKCSSignerInfo::~PYXASNPKCSSignerInfo() {}

PYXASNPKCSSignerInfos::PYXASNPKCSSignerInfos(PYXASNSecurityType t)
    : PYXASNSetOf<PYXASNPKCSSignerInfo>(t) {}

PYXASNPKCSSignerInfos::~PYXASNPKCSSignerInfos() {}

PYXASNSignedContent::PYXASNSignedContent(PYXASNSecurityType)
    : PYXASNChoice(PYXASN_ORDINARY),
      data(PYXASN_ORDINARY),
      digestedData(PYXASN_ORDINARY),
      encryptedData(PYXASN_ORDINARY),
      envelopedData(PYXASN_ORDINARY) {
    register_child(&data);
    register_child(&digestedData);
    register_child(&encryptedData);
    register_child(&envelopedData);
}

PYXASNSignedContent::~PYXASNSignedContent() {}

PYXASNSignedContentInfo::PYXASNSignedContentInfo(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY), contentType(PYXASN_ORDINARY), content(PYXASN_ORDINARY) {
    register_child(&contentType);
    register_child(&content);
    content.set_optional(true);
    contentType.set_value(PYXASNOID::VALUE_PKCS7SignedDataID, 7);
}

PYXASNSignedContentInfo::~PYXASNSignedContentInfo() {}

PYXASNPKCSSignedData::PYXASNPKCSSignedData(PYXASNSecurityType t)
    : PYXASNSequence(t),
      version(PYXASN_ORDINARY),
      digestAlgorithms(PYXASN_ORDINARY),
      contentInfo(PYXASN_ORDINARY),
      certificates(PYXASN_ORDINARY),
      crls(PYXASN_ORDINARY),
      signerInfos(PYXASN_ORDINARY) {
    register_child(&version);
    register_child(&digestAlgorithms);
    register_child(&contentInfo);
    register_child(&certificates);
    certificates.set_optional(true);
    register_child(&crls);
    crls.set_optional(true);
    register_child(&signerInfos);
}

PYXASNPKCSSignedData::~PYXASNPKCSSignedData() {}

PYXASNContent::PYXASNContent(PYXASNSecurityType)
    : PYXASNChoice(PYXASN_ORDINARY),
      data(PYXASN_ORDINARY),
      encryptedData(PYXASN_ORDINARY),
      digestedData(PYXASN_ORDINARY),
      signedData(PYXASN_ORDINARY),
      envelopedData(PYXASN_ORDINARY) {
    register_child(&data);
    register_child(&encryptedData);
    register_child(&digestedData);
    register_child(&signedData);
    register_child(&envelopedData);
}

PYXASNContent::~PYXASNContent() {}

PYXASNContentInfo::PYXASNContentInfo(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY), contentType(PYXASN_ORDINARY), content(PYXASN_ORDINARY) {
    register_child(&contentType);
    register_child(&content);
    content.set_optional(true);
}

PYXASNContentInfo::~PYXASNContentInfo() {}
