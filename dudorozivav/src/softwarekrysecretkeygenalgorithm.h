// The software provider's secret keys: random DES, two- and three-key triple
// DES, RC2 and RC4 keys with random vectors, and the keys and vectors derived
// once from a password (PBKDF1 over MD2, MD5 or SHA-1, and the PFX derivation
// over SHA-1 and HMAC-SHA1), which every call then hands out again.
#ifndef SOFTWAREKRYSECRETKEYGENALGORITHM_H
#define SOFTWAREKRYSECRETKEYGENALGORITHM_H

#include "pyxkryalgorithm.h"
#include "pyxbuffer.h"
#include "pyxkryalgorithmfactory.h"

class SoftwareKRYSecretKeyGenAlgorithm : public PYXKRYSecretKeyGenAlgorithm {
public:
    // Random keys of the algorithm and size.
    SoftwareKRYSecretKeyGenAlgorithm(PYXKRYKey::Algorithm algorithm, unsigned int keyBits);
    // A DES key and vector by PBKDF1 with the digest choice (0 MD2, 1 MD5,
    // 2 SHA-1) from the factory.
    SoftwareKRYSecretKeyGenAlgorithm(PYXKRYKey::Algorithm algorithm, unsigned int keyBits,
                                     const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
                                     unsigned int iterations, unsigned int digest,
                                     const PYXKRYAlgorithmFactory& factory);
    // The PFX derivation (digest choice 0, SHA-1, only) with the factory's
    // SHA-1 and HMAC-SHA1. The flag only tells the two forms apart.
    struct PFX {};
    SoftwareKRYSecretKeyGenAlgorithm(PFX, PYXKRYKey::Algorithm algorithm, unsigned int keyBits,
                                     const PYXASNCBuffer& virtualPassword,
                                     const PYXASNCBuffer& salt, unsigned int iterations,
                                     unsigned int digest, const PYXKRYAlgorithmFactory& factory);
    ~SoftwareKRYSecretKeyGenAlgorithm() override;
    SoftwareKRYSecretKeyGenAlgorithm(const SoftwareKRYSecretKeyGenAlgorithm&) = delete;
    SoftwareKRYSecretKeyGenAlgorithm& operator=(const SoftwareKRYSecretKeyGenAlgorithm&) = delete;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXKRYKey generateKey() override;
    PYXBuffer generateInitVector(unsigned int length) override;

private:
    PYXKRYKey::Algorithm m_algorithm;
    unsigned int m_keyBits;
    PYXKRYKey* m_derivedKey;
    PYXBuffer* m_derivedVector;
    // A multi-part DES key and its vector come from one draw, since a draw's
    // set-up costs more than its bytes; whichever is asked for first draws
    // both and keeps the other for its next request.
    void drawKeyAndVector();
    PYXBuffer m_drawnKey;
    PYXBuffer m_drawnVector;
    bool m_keyDrawn = false;
    bool m_vectorDrawn = false;
};

#ifdef PYX_SOFTCRYPT_TEST_HOOKS
// Where random secret-key bytes come from: the provider's random-data class
// unless a test puts another source in. Answers the previous source.
typedef PYXBuffer (*SecretKeyRandomSource)(unsigned int length);
SecretKeyRandomSource setSecretKeyRandomSource(SecretKeyRandomSource source);
#endif

#endif
