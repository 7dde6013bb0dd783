// PKCS11KRYAlgorithmFactory: the algorithm factory of one token. It answers
// RSA signatures, type-1 blocks and decryption with private keys kept on its
// token (keys of the PKCS #11 format naming its label) and null for anything
// else, so that a composite asks its next provider. It holds its own
// reference to the library and a session of its own, which keeps the
// token's login while the factory lives.
#ifndef PYXTOKEN_PKCS11KRYALGORITHMFACTORY_H
#define PYXTOKEN_PKCS11KRYALGORITHMFACTORY_H

#include <memory>

#include "p11library.h"
#include "pyxkryalgorithmfactory.h"

namespace pyxtoken {

class PKCS11KRYAlgorithmFactory : public PYXKRYAlgorithmFactory {
public:
    PKCS11KRYAlgorithmFactory(const LibraryRef& lib, CK_SLOT_ID slot, const PYXString& label);
    PKCS11KRYAlgorithmFactory(const PKCS11KRYAlgorithmFactory& other);
    ~PKCS11KRYAlgorithmFactory() override;

    PYXKRYAlgorithmFactory* duplicate() const override;

    PYXKRYSignatureAlgorithm* make_MD2WithRSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const override;
    PYXKRYSignatureAlgorithm* make_MD5WithRSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const override;
    PYXKRYSignatureAlgorithm* make_SHA1WithRSA_SignatureAlgorithm(
        const PYXKRYKey& privateKey) const override;
    PYXKRYEncryptionAlgorithm* make_RSAPKCS_EncryptionAlgorithm(const PYXKRYKey& key) const override;
    PYXKRYDecryptionAlgorithm* make_RSAPKCS_DecryptionAlgorithm(
        const PYXKRYKey& key, const PYXASNCBuffer* extra = nullptr) const override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    // A session of its own for a new algorithm object, and the private key
    // the record names; null session when the key is not for this token.
    std::unique_ptr<Session> keySession(const PYXKRYKey& key, CK_OBJECT_HANDLE* object) const;
    bool offers(CK_MECHANISM_TYPE mechanism) const;

    LibraryRef m_lib;
    CK_SLOT_ID m_slot;
    PYXString m_label;
    std::vector<CK_MECHANISM_TYPE> m_mechanisms;
    std::unique_ptr<Session> m_keepAlive;
};

}  // namespace pyxtoken

#endif
