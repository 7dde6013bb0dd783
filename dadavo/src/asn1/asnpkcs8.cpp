// The private-key structures.
#include "asnpkcs8.h"

PYXASNPrivateKeyInfo::PYXASNPrivateKeyInfo(PYXASNSecurityType t)
    : PYXASNSequence(PYXASN_ORDINARY),
      version(PYXASN_ORDINARY),
      privateKeyAlgorithm(PYXASN_ORDINARY),
      privateKey(t),
      attributes(PYXASN_ORDINARY) {
    register_child(&version);
    register_child(&privateKeyAlgorithm);
    register_child(&privateKey);
    register_child(&attributes);
    attributes.set_optional(true);
    // The cached encoding holds the key octets too.
    m_encoding.set_security_type(t);
}

PYXASNPrivateKeyInfo::~PYXASNPrivateKeyInfo() {}

PYXASNKeyList::PYXASNKeyList(PYXASNSecurityType t) : PYXASNSequenceOf<PYXASNPrivateKeyInfo>(t) {}

PYXASNKeyList::PYXASNKeyList(unsigned int n, PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNPrivateKeyInfo>(n, t) {}

PYXASNKeyList::~PYXASNKeyList() {}

PYXASNEncryptedPrivateKeyInfo::PYXASNEncryptedPrivateKeyInfo(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY),
      encryptionAlgorithm(PYXASN_ORDINARY),
      encryptedData(PYXASN_ORDINARY) {
    register_child(&encryptionAlgorithm);
    register_child(&encryptedData);
}

PYXASNEncryptedPrivateKeyInfo::~PYXASNEncryptedPrivateKeyInfo() {}
