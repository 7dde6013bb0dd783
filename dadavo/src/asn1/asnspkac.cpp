// The signed public key and challenge, and the simple signed-data family.
#include "asnspkac.h"

PYXASNPublicKeyAndChallenge::PYXASNPublicKeyAndChallenge(PYXASNSecurityType t)
    : PYXASNSequence(t), spki(PYXASN_ORDINARY), challenge(PYXASN_ORDINARY) {
    register_child(&spki);
    register_child(&challenge);
}

PYXASNPublicKeyAndChallenge::~PYXASNPublicKeyAndChallenge() {}

PYXASNSignedPublicKeyAndChallenge::PYXASNSignedPublicKeyAndChallenge(PYXASNSecurityType t)
    : PYXASNSequence(t),
      publicKeyAndChallenge(PYXASN_ORDINARY),
      signatureAlgorithm(PYXASN_ORDINARY),
      signature(PYXASN_ORDINARY) {
    register_child(&publicKeyAndChallenge);
    register_child(&signatureAlgorithm);
    register_child(&signature);
}

PYXASNSignedPublicKeyAndChallenge::~PYXASNSignedPublicKeyAndChallenge() {}

PYXASNSignerInfo::PYXASNSignerInfo(PYXASNSecurityType t)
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

PYXASNSignerInfo::~PYXASNSignerInfo() {}

PYXASNSignerInfos::PYXASNSignerInfos(PYXASNSecurityType t) : PYXASNSetOf<PYXASNSignerInfo>(t) {}

PYXASNSignerInfos::PYXASNSignerInfos(unsigned int n, PYXASNSecurityType t)
    : PYXASNSetOf<PYXASNSignerInfo>(n, t) {}

PYXASNSignerInfos::~PYXASNSignerInfos() {}

PYXASNSignedDataContent::PYXASNSignedDataContent(PYXASNSecurityType t)
    : PYXASNChoice(t), data(PYXASN_ORDINARY), encryptedData(PYXASN_ORDINARY) {
    register_child(&data);
    register_child(&encryptedData);
}

PYXASNSignedDataContent::~PYXASNSignedDataContent() {}

PYXASNSignedDataContentInfo::PYXASNSignedDataContentInfo(PYXASNSecurityType t)
    : PYXASNSequence(t), contentType(PYXASN_ORDINARY), content(PYXASN_ORDINARY) {
    register_child(&contentType);
    register_child(&content);
    content.set_optional(true);
}

PYXASNSignedDataContentInfo::~PYXASNSignedDataContentInfo() {}

PYXASNSignedData::PYXASNSignedData(PYXASNSecurityType t)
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
    // Absent until a CRL is added, as a single optional CRL would be.
    crls.empty();
    register_child(&signerInfos);
}

PYXASNSignedData::~PYXASNSignedData() {}
