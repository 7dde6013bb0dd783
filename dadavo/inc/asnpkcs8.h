// The private-key structures: a private key in the clear with its algorithm,
// a list of them, and a private key encrypted under a password-based
// algorithm. The key octets are held as they are, not parsed.
#ifndef ASNPKCS8_H
#define ASNPKCS8_H

#include "asnattributes.h"
#include "asnbase.h"
#include "asnprimitive.h"
#include "asnx509certificate.h"

// The security type goes to the key octets alone (and to the cached
// encoding that contains them): sensitive ones are wiped when they are freed
// or regrown.
class PYX_EXPORT PYXASNPrivateKeyInfo : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNAlgorithmID privateKeyAlgorithm;
    PYXASNOctetString privateKey;
    // Present while empty, so a new value writes an empty [0] until emptied.
    PYXASNImplicit<PYXASNAttributes, 2, 0> attributes;

    explicit PYXASNPrivateKeyInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNPrivateKeyInfo() override;
};

class PYX_EXPORT PYXASNKeyList : public PYXASNSequenceOf<PYXASNPrivateKeyInfo> {
public:
    explicit PYXASNKeyList(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNKeyList(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNKeyList() override;
};

class PYX_EXPORT PYXASNEncryptedPrivateKeyInfo : public PYXASNSequence {
public:
    PYXASNAlgorithmID encryptionAlgorithm;
    PYXASNOctetString encryptedData;

    explicit PYXASNEncryptedPrivateKeyInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNEncryptedPrivateKeyInfo() override;
};

#endif
