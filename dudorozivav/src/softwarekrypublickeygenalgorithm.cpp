#include "softwarekrypublickeygenalgorithm.h"

#include "bsafeutility.h"
#include "pyxtrace.h"
#include "randomutility.h"

namespace {

PYXKRYKey read_key(const BSAFEUtility::Key& key, KIT_KEY_INFO_TYPE type, PYXKRYKey::Type keyType,
                   PYXKRYKey::Algorithm algorithm, PYXKRYKey::Format format) {
    void* info = nullptr;
    BSAFEUtility::getKeyInfo(&info, key.getObject(), type);
    const KitItem* item = static_cast<const KitItem*>(info);
    return PYXKRYKey(keyType, algorithm, format, PYXASNCBuffer(item->data, item->len));
}

}  // namespace

SoftwareKRYPublicKeyGenAlgorithm::SoftwareKRYPublicKeyGenAlgorithm(unsigned int kind,
                                                                   unsigned int bits)
    : m_kind(kind), m_bits(bits) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYPublicKeyGenAlgorithm::ctor");
}

SoftwareKRYPublicKeyGenAlgorithm::~SoftwareKRYPublicKeyGenAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYPublicKeyGenAlgorithm::dtor");
}

bool SoftwareKRYPublicKeyGenAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYPublicKeyGenAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYPublicKeyGenAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYPublicKeyGenAlgorithm::getClassName() {
    return "SoftwareKRYPublicKeyGenAlgorithm";
}

PYXKRYKeyPair SoftwareKRYPublicKeyGenAlgorithm::generateKeyPair() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "generateKeyPair");
    BSAFEUtility::Key publicKey;
    BSAFEUtility::Key privateKey;
    const bool rsa = m_kind == PYXKRYKey::ALGORITHM_RSA;
    if (rsa) {
        unsigned char exponent[] = {0x01, 0x00, 0x01};
        KitRSAKeyGenParams params = {m_bits, {exponent, sizeof exponent}};
        BSAFEUtility::Algorithm generator(BSAFE_ROW_RSA_KEYGEN, &params);
        BSAFEUtility::generateInit(generator.getObject(), BSAFE_KEYGEN_CHOOSER, nullptr);
        BSAFEUtility::Algorithm random = getBSAFERandomDataGenAlgorithm();
        BSAFEUtility::generateKeypair(generator.getObject(), publicKey.getObject(),
                                      privateKey.getObject(), random.getObject(), nullptr);
    } else {
        KitDSAParamGenParams params = {m_bits};
        BSAFEUtility::Algorithm parameters(BSAFE_ROW_DSA_PARAMGEN, &params);
        BSAFEUtility::generateInit(parameters.getObject(), BSAFE_KEYGEN_CHOOSER, nullptr);
        BSAFEUtility::Algorithm generator(BSAFE_ROW_DSA_KEYGEN, nullptr);
        {
            BSAFEUtility::Algorithm random = getBSAFERandomDataGenAlgorithm();
            BSAFEUtility::generateParameters(parameters.getObject(), generator.getObject(),
                                             random.getObject(), nullptr);
        }
        BSAFEUtility::generateInit(generator.getObject(), BSAFE_KEYGEN_CHOOSER, nullptr);
        BSAFEUtility::Algorithm random = getBSAFERandomDataGenAlgorithm();
        BSAFEUtility::generateKeypair(generator.getObject(), publicKey.getObject(),
                                      privateKey.getObject(), random.getObject(), nullptr);
    }
    const PYXKRYKey::Algorithm algorithm =
        rsa ? PYXKRYKey::ALGORITHM_RSA : PYXKRYKey::ALGORITHM_DSA;
    PYXKRYKey pub =
        read_key(publicKey, rsa ? &KIT_KI_RSA_PUBLIC_DER : &KIT_KI_DSA_PUBLIC_DER,
                 PYXKRYKey::TYPE_PUBLIC, algorithm, PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
    PYXKRYKey priv =
        read_key(privateKey, rsa ? &KIT_KI_RSA_PRIVATE_DER : &KIT_KI_DSA_PRIVATE_DER,
                 PYXKRYKey::TYPE_PRIVATE, algorithm, PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER);
    return PYXKRYKeyPair(pub, priv);
}
