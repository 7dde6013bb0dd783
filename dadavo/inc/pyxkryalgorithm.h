// The algorithm objects a crypto provider hands out: the root PYXKRYAlgorithm
// and the ten abstract operation classes. The caller owns each object, uses
// it for one job on one thread and deletes it through the virtual destructor;
// failures raise PYXKRYException with the code of the operation's kind.
#ifndef PYXKRYALGORITHM_H
#define PYXKRYALGORITHM_H

#include "asnbuffer.h"
#include "pyxbuffer.h"
#include "pyxexport.h"
#include "pyxkrykey.h"
#include "pyxstring.h"

class PYX_EXPORT PYXKRYAlgorithm {
public:
    PYXKRYAlgorithm();
    virtual ~PYXKRYAlgorithm();
    // True for "PYXKRYAlgorithm" only.
    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();
};

// Plain and keyed digests (the key is given to the make operation).
class PYX_EXPORT PYXKRYDigestAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYDigestAlgorithm();
    ~PYXKRYDigestAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    virtual PYXBuffer digestData(const PYXASNCBuffer& data) = 0;
    virtual void digestDataInit() = 0;
    virtual void digestDataUpdate(const PYXASNCBuffer& data) = 0;
    // The digest of everything given since the last init.
    virtual PYXBuffer digestDataFinal() = 0;
};

class PYX_EXPORT PYXKRYSignatureAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYSignatureAlgorithm();
    ~PYXKRYSignatureAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    virtual PYXBuffer signData(const PYXASNCBuffer& data) = 0;
    virtual void signDataInit() = 0;
    virtual void signDataUpdate(const PYXASNCBuffer& data) = 0;
    virtual PYXBuffer signDataFinal() = 0;
};

// A signature that does not match is the answer false.
class PYX_EXPORT PYXKRYVerificationAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYVerificationAlgorithm();
    ~PYXKRYVerificationAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    virtual bool verifyData(const PYXASNCBuffer& data, const PYXASNCBuffer& signature) = 0;
    virtual void verifyDataInit() = 0;
    virtual void verifyDataUpdate(const PYXASNCBuffer& data) = 0;
    virtual bool verifyDataFinal(const PYXASNCBuffer& signature) = 0;
};

class PYX_EXPORT PYXKRYEncryptionAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYEncryptionAlgorithm();
    ~PYXKRYEncryptionAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    virtual PYXBuffer encryptData(const PYXASNCBuffer& data) = 0;
    virtual void encryptDataInit() = 0;
    // The ciphertext this piece completes (may be empty).
    virtual PYXBuffer encryptDataUpdate(const PYXASNCBuffer& data) = 0;
    virtual PYXBuffer encryptDataFinal() = 0;
    // Null when the algorithm has none; the object keeps ownership.
    virtual const PYXBuffer* getKeyRecoveryBlock() = 0;
};

class PYX_EXPORT PYXKRYDecryptionAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYDecryptionAlgorithm();
    ~PYXKRYDecryptionAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    virtual PYXBuffer decryptData(const PYXASNCBuffer& data) = 0;
    virtual void decryptDataInit() = 0;
    virtual PYXBuffer decryptDataUpdate(const PYXASNCBuffer& data) = 0;
    virtual PYXBuffer decryptDataFinal() = 0;
};

// Base64 in this system.
class PYX_EXPORT PYXKRYEncodeAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYEncodeAlgorithm();
    ~PYXKRYEncodeAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    virtual PYXBuffer encodeData(const PYXASNCBuffer& data) = 0;
    virtual void encodeDataInit() = 0;
    virtual PYXBuffer encodeDataUpdate(const PYXASNCBuffer& data) = 0;
    virtual PYXBuffer encodeDataFinal() = 0;
};

class PYX_EXPORT PYXKRYDecodeAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYDecodeAlgorithm();
    ~PYXKRYDecodeAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    virtual PYXBuffer decodeData(const PYXASNCBuffer& data) = 0;
    virtual void decodeDataInit() = 0;
    virtual PYXBuffer decodeDataUpdate(const PYXASNCBuffer& data) = 0;
    virtual PYXBuffer decodeDataFinal() = 0;
};

class PYX_EXPORT PYXKRYPublicKeyGenAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYPublicKeyGenAlgorithm();
    ~PYXKRYPublicKeyGenAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    // A new key pair of the size given to the make operation.
    virtual PYXKRYKeyPair generateKeyPair() = 0;
};

class PYX_EXPORT PYXKRYRandomDataGenAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYRandomDataGenAlgorithm();
    ~PYXKRYRandomDataGenAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    // Exactly length random bytes.
    virtual PYXBuffer generateRandomData(unsigned int length) = 0;
    virtual void updateSeed(const PYXASNCBuffer& seed) = 0;
};

// Random and password-based secret keys.
class PYX_EXPORT PYXKRYSecretKeyGenAlgorithm : public PYXKRYAlgorithm {
public:
    PYXKRYSecretKeyGenAlgorithm();
    ~PYXKRYSecretKeyGenAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    virtual PYXKRYKey generateKey() = 0;
    // 0 asks for the generator's own length.
    virtual PYXBuffer generateInitVector(unsigned int length) = 0;
};

#endif
