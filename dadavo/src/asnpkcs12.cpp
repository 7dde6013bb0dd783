// The personal-information-exchange structures.
#include "asnpkcs12.h"

PYXASNAuthenticatedSafes::PYXASNAuthenticatedSafes(PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNContentInfo>(t) {}

PYXASNAuthenticatedSafes::PYXASNAuthenticatedSafes(unsigned int n, PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNContentInfo>(n, t) {}

PYXASNAuthenticatedSafes::~PYXASNAuthenticatedSafes() {}

PYXASNSafeBag::PYXASNSafeBag(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY),
      bagId(PYXASN_ORDINARY),
      bagValue(PYXASN_ORDINARY),
      bagAttributes(PYXASN_ORDINARY) {
    register_child(&bagId);
    register_child(&bagValue);
    register_child(&bagAttributes);
    bagAttributes.set_optional(true);
}

PYXASNSafeBag::~PYXASNSafeBag() {}

PYXASNSafeContents::PYXASNSafeContents(PYXASNSecurityType t) : PYXASNSequenceOf<PYXASNSafeBag>(t) {}

PYXASNSafeContents::PYXASNSafeContents(unsigned int n, PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNSafeBag>(n, t) {}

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

PYXASNSecretBag::PYXASNSecretBag(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY), secretTypeId(PYXASN_ORDINARY), secretValue(PYXASN_ORDINARY) {
    register_child(&secretTypeId);
    register_child(&secretValue);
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
