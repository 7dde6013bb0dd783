// The software provider's RSA and DSA key-pair generation; the keys come out
// as DER SubjectPublicKeyInfo and PKCS #8 PrivateKeyInfo blobs.
#ifndef SOFTWAREKRYPUBLICKEYGENALGORITHM_H
#define SOFTWAREKRYPUBLICKEYGENALGORITHM_H

#include "pyxkryalgorithm.h"

class SoftwareKRYPublicKeyGenAlgorithm : public PYXKRYPublicKeyGenAlgorithm {
public:
    // kind is PYXKRYKey::ALGORITHM_RSA with the modulus size or
    // ALGORITHM_DSA with the prime size.
    SoftwareKRYPublicKeyGenAlgorithm(unsigned int kind, unsigned int bits);
    ~SoftwareKRYPublicKeyGenAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    // RSA keys have the exponent 65537; DSA keys a 160-bit q, which holds
    // for primes of 512 to 1024 bits only (572010 otherwise).
    PYXKRYKeyPair generateKeyPair() override;

private:
    unsigned int m_kind;
    unsigned int m_bits;
};

#endif
