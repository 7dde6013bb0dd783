// The algorithm objects of a token's factory. Each holds a session of its
// own, so objects may run on different threads at once.
#ifndef PYXTOKEN_PKCS11KRYALGORITHM_H
#define PYXTOKEN_PKCS11KRYALGORITHM_H

#include <memory>
#include <vector>

#include "p11library.h"
#include "pyxkryalgorithm.h"

namespace pyxtoken {

// The DigestInfo prefixes of the digests these signatures use.
enum class DigestKind { MD2, MD5, SHA1 };

// An RSA PKCS #1 signature: the token's combined mechanism where it lists
// one, otherwise a digest of the default provider and CKM_RSA_PKCS over the
// DigestInfo.
class PKCS11KRYSignatureAlgorithm : public PYXKRYSignatureAlgorithm {
public:
    // mechanism 0 selects the digest path; digest is then required.
    PKCS11KRYSignatureAlgorithm(std::unique_ptr<Session> session, CK_OBJECT_HANDLE key,
                                CK_MECHANISM_TYPE mechanism, DigestKind kind,
                                std::unique_ptr<PYXKRYDigestAlgorithm> digest);
    ~PKCS11KRYSignatureAlgorithm() override;

    PYXBuffer signData(const PYXASNCBuffer& data) override;
    void signDataInit() override;
    void signDataUpdate(const PYXASNCBuffer& data) override;
    PYXBuffer signDataFinal() override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    std::unique_ptr<Session> m_session;
    CK_OBJECT_HANDLE m_key;
    CK_MECHANISM_TYPE m_mechanism;
    DigestKind m_kind;
    std::unique_ptr<PYXKRYDigestAlgorithm> m_digest;
    bool m_active = false;
};

// The PKCS #1 type-1 block of the data with the private key (C_Sign with
// CKM_RSA_PKCS); the pieces are gathered and signed at the end.
class PKCS11KRYEncryptionAlgorithm : public PYXKRYEncryptionAlgorithm {
public:
    PKCS11KRYEncryptionAlgorithm(std::unique_ptr<Session> session, CK_OBJECT_HANDLE key);
    ~PKCS11KRYEncryptionAlgorithm() override;

    PYXBuffer encryptData(const PYXASNCBuffer& data) override;
    void encryptDataInit() override;
    PYXBuffer encryptDataUpdate(const PYXASNCBuffer& data) override;
    PYXBuffer encryptDataFinal() override;
    const PYXBuffer* getKeyRecoveryBlock() override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    std::unique_ptr<Session> m_session;
    CK_OBJECT_HANDLE m_key;
    std::vector<unsigned char> m_data;
};

// PKCS #1 v1.5 decryption with the private key (C_Decrypt, CKM_RSA_PKCS).
class PKCS11KRYDecryptionAlgorithm : public PYXKRYDecryptionAlgorithm {
public:
    PKCS11KRYDecryptionAlgorithm(std::unique_ptr<Session> session, CK_OBJECT_HANDLE key);
    ~PKCS11KRYDecryptionAlgorithm() override;

    PYXBuffer decryptData(const PYXASNCBuffer& data) override;
    void decryptDataInit() override;
    PYXBuffer decryptDataUpdate(const PYXASNCBuffer& data) override;
    PYXBuffer decryptDataFinal() override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    std::unique_ptr<Session> m_session;
    CK_OBJECT_HANDLE m_key;
    std::vector<unsigned char> m_data;
};

}  // namespace pyxtoken

#endif
