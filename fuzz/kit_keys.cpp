// Arbitrary bytes as every DER key form the provider reads (a key or 572008),
// as signatures of every verification scheme (true or false, never an
// exception) and as RSA blocks for the private key (plain text or 572017).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "bsafeutility.h"
#include "pyxexception.h"
#include "pyxkryattachinfo.h"
#include "softwarekryalgorithmfactory.h"

namespace {

struct Keys {
    PYXKRYKeyPair rsa;
    PYXKRYKeyPair dsa;
};

const SoftwareKRYAlgorithmFactory& factory() {
    static SoftwareKRYAlgorithmFactory f{PYXKRYAttachInfo::SOFTWARE()};
    return f;
}

const Keys& keys() {
    static const Keys k = [] {
        std::unique_ptr<PYXKRYPublicKeyGenAlgorithm> rsa(
            factory().make_RSA_PublicKeyGenAlgorithm(512));
        std::unique_ptr<PYXKRYPublicKeyGenAlgorithm> dsa(
            factory().make_DSA_PublicKeyGenAlgorithm(512));
        return Keys{rsa->generateKeyPair(), dsa->generateKeyPair()};
    }();
    return k;
}

void fail_unless(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PYXASNCBuffer input(const_cast<unsigned char*>(data), static_cast<std::uint32_t>(size));
    KitItem item = {const_cast<unsigned char*>(data), static_cast<unsigned int>(size)};
    for (KIT_KEY_INFO_TYPE type : {&KIT_KI_RSA_PUBLIC_DER, &KIT_KI_RSA_PRIVATE_DER,
                                   &KIT_KI_DSA_PUBLIC_DER, &KIT_KI_DSA_PRIVATE_DER}) {
        try {
            BSAFEUtility::Key key(type, &item);
            void* info = nullptr;
            BSAFEUtility::getKeyInfo(&info, key.getObject(), type);
        } catch (const PYXKRYException& e) {
            fail_unless(e.getError() == PYXKRY_ERR_KEY_INIT_FAILED);
        }
    }

    const Keys& k = keys();
    const unsigned char message[] = {'f', 'u', 'z', 'z'};
    PYXASNCBuffer signed_data(const_cast<unsigned char*>(message), sizeof message);
    std::unique_ptr<PYXKRYVerificationAlgorithm> verifiers[] = {
        std::unique_ptr<PYXKRYVerificationAlgorithm>(
            factory().make_MD2WithRSA_VerificationAlgorithm(k.rsa.getPublicKey())),
        std::unique_ptr<PYXKRYVerificationAlgorithm>(
            factory().make_MD5WithRSA_VerificationAlgorithm(k.rsa.getPublicKey())),
        std::unique_ptr<PYXKRYVerificationAlgorithm>(
            factory().make_SHA1WithRSA_VerificationAlgorithm(k.rsa.getPublicKey())),
        std::unique_ptr<PYXKRYVerificationAlgorithm>(
            factory().make_SHA1WithDSA_VerificationAlgorithm(k.dsa.getPublicKey())),
    };
    for (auto& v : verifiers) {
        fail_unless(v != nullptr);
        v->verifyData(signed_data, input);
    }

    std::unique_ptr<PYXKRYDecryptionAlgorithm> d(
        factory().make_RSAPKCS_DecryptionAlgorithm(k.rsa.getPrivateKey(), nullptr));
    try {
        PYXBuffer plain = d->decryptData(input);
        fail_unless(plain.getLength() + 11 <= 64);
    } catch (const PYXKRYException& e) {
        fail_unless(e.getError() == PYXKRY_ERR_DECRYPTION_FAILED);
    }
    return 0;
}
