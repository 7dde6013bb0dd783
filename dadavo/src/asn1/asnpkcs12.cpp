// The personal-information-exchange structures.
#include "asnpkcs12.h"

PYXASNAuthenticatedSafes::PYXASNAuthenticatedSafes(PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNContentInfo>(t) {}

PYXASNAuthenticatedSafes::PYXASNAuthenticatedSafes(unsigned int n, PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNContentInfo>(n, t) {}

PYXASNAuthenticatedSafes::~PYXASNAuthenticatedSafes() {}

// A bag's kind is known only once its identifier is read, and a key bag holds
// a clear PrivateKeyInfo: every bag value, and every encoding that holds one,
// is wiped when it is released. A bag of a sensitive safe contents is
// sensitive as a whole.
PYXASNSafeBag::PYXASNSafeBag(PYXASNSecurityType t)
    : PYXASNSequence(t), bagId(t), bagValue(PYXASN_SENSITIVE), bagAttributes(t) {
    register_child(&bagId);
    register_child(&bagValue);
    register_child(&bagAttributes);
    bagAttributes.set_optional(true);
    m_encoding.set_security_type(PYXASN_SENSITIVE);
}

PYXASNSafeBag::~PYXASNSafeBag() {}

// The cached encoding holds the bag values.
PYXASNSafeContents::PYXASNSafeContents(PYXASNSecurityType t) : PYXASNSequenceOf<PYXASNSafeBag>(t) {
    m_encoding.set_security_type(PYXASN_SENSITIVE);
}

PYXASNSafeContents::PYXASNSafeContents(unsigned int n, PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNSafeBag>(n, t) {
    m_encoding.set_security_type(PYXASN_SENSITIVE);
}

PYXASNSafeContents::~PYXASNSafeContents() {}

PYXASNCertBag::PYXASNCertBag(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY), certId(PYXASN_ORDINARY), certValue(PYXASN_ORDINARY) {
    register_child(&certId);
    register_child(&certValue);
}

PYXASNCertBag::~PYXASNCertBag() {}

PYXASNCRLBag::PYXASNCRLBag(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY), crlId(PYXASN_ORDINARY), crlValue(PYXASN_ORDINARY) {
    register_child(&crlId);
    register_child(&crlValue);
}

PYXASNCRLBag::~PYXASNCRLBag() {}

// A secret bag's value is a secret whatever the caller asks for.
PYXASNSecretBag::PYXASNSecretBag(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY),
      secretTypeId(PYXASN_ORDINARY),
      secretValue(PYXASN_SENSITIVE) {
    register_child(&secretTypeId);
    register_child(&secretValue);
    m_encoding.set_security_type(PYXASN_SENSITIVE);
}

PYXASNSecretBag::~PYXASNSecretBag() {}

PYXASNPKCS12PBEParams::PYXASNPKCS12PBEParams(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY), salt(PYXASN_ORDINARY), iterations(PYXASN_ORDINARY) {
    register_child(&salt);
    register_child(&iterations);
}

PYXASNPKCS12PBEParams::~PYXASNPKCS12PBEParams() {}

PYXASNMACData::PYXASNMACData(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY),
      mac(PYXASN_ORDINARY),
      macSalt(PYXASN_ORDINARY),
      iterations(PYXASN_ORDINARY) {
    register_child(&mac);
    register_child(&macSalt);
    register_child(&iterations);
    iterations.set_default_value(1);
}

PYXASNMACData::~PYXASNMACData() {}
