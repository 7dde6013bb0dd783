// The composite algorithm factory.
#include "pyxkrycompositealgorithmfactory.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxpkcs11.h"
#include "pyxtrace.h"

namespace {

// The source that the trace records and exceptions of this family name.
const char* const kSource = "pyxkrycompositealgorithmfactory";
const char* const kSoftwareEntry = "dudorozivav";
const char* const kSoftwareLibrary = "pyxsoftcrypt.dll";
const int kSlots = 43;  // method identifiers 1 to 42; 0 is not used

bool valid_id(int id) {
    return id >= 1 && id < kSlots;
}

}  // namespace

// The composite's state. The provider count is published after each append,
// so a make request that sees it non-zero also sees the providers; the last
// handlers are written by every make request and are atomic for that.
class PYXKRYCompositeAlgorithmFactoryAttributes {
public:
    PYXKRYCompositeAlgorithmFactoryAttributes() {
        PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                              "PYXKRYCompositeAlgorithmFactoryAttributes::ctor");
        for (int i = 0; i < kSlots; ++i) {
            preferred[i] = nullptr;
            last[i].store(nullptr, std::memory_order_relaxed);
        }
    }

    ~PYXKRYCompositeAlgorithmFactoryAttributes() {
        PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                              "PYXKRYCompositeAlgorithmFactoryAttributes::dtor");
        for (PYXKRYAlgorithmFactory* p : providers) delete p;
    }

    PYXKRYCompositeAlgorithmFactoryAttributes(const PYXKRYCompositeAlgorithmFactoryAttributes&) =
        delete;
    PYXKRYCompositeAlgorithmFactoryAttributes& operator=(
        const PYXKRYCompositeAlgorithmFactoryAttributes&) = delete;

    bool isAlgorithmFactoryValid(const PYXKRYAlgorithmFactory* factory) const {
        PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "isAlgorithmFactoryValid");
        if (!factory)
            return true;
        for (const PYXKRYAlgorithmFactory* p : providers)
            if (p == factory)
                return true;
        return false;
    }

    void setLastImplHandler(int id, const PYXKRYAlgorithmFactory* factory) {
        PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "setLastImplHandler");
        last[id].store(factory, std::memory_order_relaxed);
    }

    std::vector<PYXKRYAlgorithmFactory*> providers;
    std::atomic<std::size_t> count{0};
    const PYXKRYAlgorithmFactory* preferred[kSlots];
    std::atomic<const PYXKRYAlgorithmFactory*> last[kSlots];
    // Held by the implicit attach of a first make request.
    std::mutex attachLock;
};

PYXKRYCompositeAlgorithmFactory::PYXKRYCompositeAlgorithmFactory() : m_attributes(nullptr) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "PYXKRYCompositeAlgorithmFactory::ctor");
    m_attributes = new PYXKRYCompositeAlgorithmFactoryAttributes();
}

PYXKRYCompositeAlgorithmFactory::PYXKRYCompositeAlgorithmFactory(
    const PYXKRYCompositeAlgorithmFactory& src)
    : PYXKRYAlgorithmFactory(), m_attributes(nullptr) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "PYXKRYCompositeAlgorithmFactory::ctor");
    // Deleting the state on a failure deletes the duplicates made so far.
    std::unique_ptr<PYXKRYCompositeAlgorithmFactoryAttributes> state(
        new PYXKRYCompositeAlgorithmFactoryAttributes());
    const PYXKRYCompositeAlgorithmFactoryAttributes& from = *src.m_attributes;
    for (std::size_t i = 0; i < from.count.load(std::memory_order_acquire); ++i) {
        const PYXKRYAlgorithmFactory* p = from.providers[i];
        std::unique_ptr<PYXKRYAlgorithmFactory> d(p->duplicate());
        if (!d)
            throw PYXBadAlloc();
        for (int id = 1; id < kSlots; ++id)
            if (from.preferred[id] == p)
                state->preferred[id] = d.get();
        state->providers.push_back(d.get());
        d.release();
        state->count.store(state->providers.size(), std::memory_order_release);
    }
    m_attributes = state.release();
}

PYXKRYCompositeAlgorithmFactory::~PYXKRYCompositeAlgorithmFactory() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "PYXKRYCompositeAlgorithmFactory::dtor");
    delete m_attributes;
}

PYXKRYAlgorithmFactory* PYXKRYCompositeAlgorithmFactory::duplicate() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "duplicate");
    PYXKRYCompositeAlgorithmFactory* copy =
        new (std::nothrow) PYXKRYCompositeAlgorithmFactory(*this);
    if (!copy)
        throw PYXBadAlloc();
    return copy;
}

const PYXKRYAlgorithmFactory* PYXKRYCompositeAlgorithmFactory::attachImpl(
    const PYXKRYAttachInfo::SOFTWARE& info) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "attachImpl(SOFTWARE)");
    const PYXKRYAttachInfo::OBJECT* arg = &info;
    PYXKRYAlgorithmFactory* provider = getAlgorithmFactory(
        kSoftwareEntry, kSoftwareLibrary, const_cast<PYXKRYAttachInfo::OBJECT*>(arg));
    appendProvider(provider);
    return provider;
}

const PYXKRYAlgorithmFactory* PYXKRYCompositeAlgorithmFactory::attachImpl(
    const PYXKRYAttachInfo::PKCS11& info) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "attachImpl(PKCS11)");
    // Declared in this order, so the slot manager goes first, then the
    // manager, on every path.
    std::unique_ptr<PYXPKCS11Manager> manager(PYXPKCS11Manager::connectPKCS11(info.getDllName()));
    if (!manager)
        throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_IMPL_LIBRARY, "");
    std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(info.getSlotId()));
    if (!slot)
        throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_IMPL_LIBRARY, "");
    if (info.getPin().getLength() != 0)
        slot->login(info.getPin());
    PYXKRYAlgorithmFactory* provider = slot->getPYXKRYAlgorithmFactory();
    if (!provider)
        throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_IMPL_LIBRARY, "");
    appendProvider(provider);
    return provider;
}

const PYXKRYAlgorithmFactory* PYXKRYCompositeAlgorithmFactory::getDefaultImpl() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getDefaultImpl");
    return getAlgorithmFactory(kSoftwareEntry, kSoftwareLibrary, nullptr);
}

void PYXKRYCompositeAlgorithmFactory::setImplHandler(AlgorithmFactoryMethodID id,
                                                     const PYXKRYAlgorithmFactory* factory) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "setImplHandler");
    if (valid_id(id) && m_attributes->isAlgorithmFactoryValid(factory))
        m_attributes->preferred[id] = factory;
}

const PYXKRYAlgorithmFactory* PYXKRYCompositeAlgorithmFactory::getImplHandler(
    AlgorithmFactoryMethodID id) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getImplHandler");
    return valid_id(id) ? m_attributes->preferred[id] : nullptr;
}

const PYXKRYAlgorithmFactory* PYXKRYCompositeAlgorithmFactory::getLastImplHandler(
    AlgorithmFactoryMethodID id) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getLastImplHandler");
    return valid_id(id) ? m_attributes->last[id].load(std::memory_order_relaxed) : nullptr;
}

// ---- The make operations ----

PYXKRYRandomDataGenAlgorithm* PYXKRYCompositeAlgorithmFactory::make_Default_RandomDataGenAlgorithm(
    const PYXASNCBuffer* seed) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_Default_RandomDataGenAlgorithm");
    return forward<PYXKRYRandomDataGenAlgorithm>(
        ID_Default_RandomDataGenAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_Default_RandomDataGenAlgorithm(seed);
        });
}

PYXKRYPublicKeyGenAlgorithm* PYXKRYCompositeAlgorithmFactory::make_RSA_PublicKeyGenAlgorithm(
    unsigned int modulusBits) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_RSA_PublicKeyGenAlgorithm");
    return forward<PYXKRYPublicKeyGenAlgorithm>(
        ID_RSA_PublicKeyGenAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_RSA_PublicKeyGenAlgorithm(modulusBits);
        });
}

PYXKRYPublicKeyGenAlgorithm* PYXKRYCompositeAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm(
    unsigned int primeBits) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_DSA_PublicKeyGenAlgorithm");
    return forward<PYXKRYPublicKeyGenAlgorithm>(
        ID_DSA_PublicKeyGenAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_DSA_PublicKeyGenAlgorithm(primeBits);
        });
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYCompositeAlgorithmFactory::make_DES_SecretKeyGenAlgorithm()
    const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_DES_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_DES_SecretKeyGenAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_DES_SecretKeyGenAlgorithm(); });
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYCompositeAlgorithmFactory::make_DES2KEY_SecretKeyGenAlgorithm()
    const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_DES2KEY_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_DES2KEY_SecretKeyGenAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_DES2KEY_SecretKeyGenAlgorithm(); });
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYCompositeAlgorithmFactory::make_DES3KEY_SecretKeyGenAlgorithm()
    const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_DES3KEY_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_DES3KEY_SecretKeyGenAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_DES3KEY_SecretKeyGenAlgorithm(); });
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYCompositeAlgorithmFactory::make_RC2_SecretKeyGenAlgorithm(
    unsigned int keyBits) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_RC2_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_RC2_SecretKeyGenAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_RC2_SecretKeyGenAlgorithm(keyBits); });
}

PYXKRYSecretKeyGenAlgorithm* PYXKRYCompositeAlgorithmFactory::make_RC4_SecretKeyGenAlgorithm(
    unsigned int keyBits) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_RC4_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_RC4_SecretKeyGenAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_RC4_SecretKeyGenAlgorithm(keyBits); });
}

PYXKRYSecretKeyGenAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_PBEDESWithMD2_SecretKeyGenAlgorithm(
    const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_PBEDESWithMD2_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_PBEDESWithMD2_SecretKeyGenAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_PBEDESWithMD2_SecretKeyGenAlgorithm(password, salt, iterations);
        });
}

PYXKRYSecretKeyGenAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_PBEDESWithMD5_SecretKeyGenAlgorithm(
    const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_PBEDESWithMD5_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_PBEDESWithMD5_SecretKeyGenAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_PBEDESWithMD5_SecretKeyGenAlgorithm(password, salt, iterations);
        });
}

PYXKRYSecretKeyGenAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_PBEDESWithSHA1_SecretKeyGenAlgorithm(
    const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_PBEDESWithSHA1_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_PBEDESWithSHA1_SecretKeyGenAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_PBEDESWithSHA1_SecretKeyGenAlgorithm(password, salt, iterations);
        });
}

PYXKRYSecretKeyGenAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(
    const PYXASNCBuffer& password, const PYXASNCBuffer& salt, unsigned int iterations) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(password, salt, iterations);
        });
}

PYXKRYSecretKeyGenAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(
    unsigned int keyBits, const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
    unsigned int iterations) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_PFXRC2WithSHA1_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_PFXRC2WithSHA1_SecretKeyGenAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(keyBits, password, salt, iterations);
        });
}

PYXKRYSecretKeyGenAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(
    unsigned int keyBits, const PYXASNCBuffer& password, const PYXASNCBuffer& salt,
    unsigned int iterations) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_PFXRC4WithSHA1_SecretKeyGenAlgorithm");
    return forward<PYXKRYSecretKeyGenAlgorithm>(
        ID_PFXRC4WithSHA1_SecretKeyGenAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(keyBits, password, salt, iterations);
        });
}

PYXKRYDigestAlgorithm* PYXKRYCompositeAlgorithmFactory::make_MD2_DigestAlgorithm() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_MD2_DigestAlgorithm");
    return forward<PYXKRYDigestAlgorithm>(
        ID_MD2_DigestAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_MD2_DigestAlgorithm(); });
}

PYXKRYDigestAlgorithm* PYXKRYCompositeAlgorithmFactory::make_MD5_DigestAlgorithm() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_MD5_DigestAlgorithm");
    return forward<PYXKRYDigestAlgorithm>(
        ID_MD5_DigestAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_MD5_DigestAlgorithm(); });
}

PYXKRYDigestAlgorithm* PYXKRYCompositeAlgorithmFactory::make_SHA1_DigestAlgorithm() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_SHA1_DigestAlgorithm");
    return forward<PYXKRYDigestAlgorithm>(
        ID_SHA1_DigestAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_SHA1_DigestAlgorithm(); });
}

PYXKRYDigestAlgorithm* PYXKRYCompositeAlgorithmFactory::make_MD2_KeyedDigestAlgorithm(
    const PYXASNCBuffer& key) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_MD2_KeyedDigestAlgorithm");
    return forward<PYXKRYDigestAlgorithm>(
        ID_MD2_KeyedDigestAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_MD2_KeyedDigestAlgorithm(key); });
}

PYXKRYDigestAlgorithm* PYXKRYCompositeAlgorithmFactory::make_MD5_KeyedDigestAlgorithm(
    const PYXASNCBuffer& key) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_MD5_KeyedDigestAlgorithm");
    return forward<PYXKRYDigestAlgorithm>(
        ID_MD5_KeyedDigestAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_MD5_KeyedDigestAlgorithm(key); });
}

PYXKRYDigestAlgorithm* PYXKRYCompositeAlgorithmFactory::make_SHA1_KeyedDigestAlgorithm(
    const PYXASNCBuffer& key) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_SHA1_KeyedDigestAlgorithm");
    return forward<PYXKRYDigestAlgorithm>(
        ID_SHA1_KeyedDigestAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_SHA1_KeyedDigestAlgorithm(key); });
}

PYXKRYSignatureAlgorithm* PYXKRYCompositeAlgorithmFactory::make_MD2WithRSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_MD2WithRSA_SignatureAlgorithm");
    return forward<PYXKRYSignatureAlgorithm>(
        ID_MD2WithRSA_SignatureAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_MD2WithRSA_SignatureAlgorithm(privateKey);
        });
}

PYXKRYSignatureAlgorithm* PYXKRYCompositeAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_MD5WithRSA_SignatureAlgorithm");
    return forward<PYXKRYSignatureAlgorithm>(
        ID_MD5WithRSA_SignatureAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_MD5WithRSA_SignatureAlgorithm(privateKey);
        });
}

PYXKRYSignatureAlgorithm* PYXKRYCompositeAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_SHA1WithRSA_SignatureAlgorithm");
    return forward<PYXKRYSignatureAlgorithm>(
        ID_SHA1WithRSA_SignatureAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_SHA1WithRSA_SignatureAlgorithm(privateKey);
        });
}

PYXKRYSignatureAlgorithm* PYXKRYCompositeAlgorithmFactory::make_SHA1WithDSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_SHA1WithDSA_SignatureAlgorithm");
    return forward<PYXKRYSignatureAlgorithm>(
        ID_SHA1WithDSA_SignatureAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_SHA1WithDSA_SignatureAlgorithm(privateKey);
        });
}

PYXKRYVerificationAlgorithm* PYXKRYCompositeAlgorithmFactory::make_MD2WithRSA_VerificationAlgorithm(
    const PYXKRYKey& publicKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_MD2WithRSA_VerificationAlgorithm");
    return forward<PYXKRYVerificationAlgorithm>(
        ID_MD2WithRSA_VerificationAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_MD2WithRSA_VerificationAlgorithm(publicKey);
        });
}

PYXKRYVerificationAlgorithm* PYXKRYCompositeAlgorithmFactory::make_MD5WithRSA_VerificationAlgorithm(
    const PYXKRYKey& publicKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_MD5WithRSA_VerificationAlgorithm");
    return forward<PYXKRYVerificationAlgorithm>(
        ID_MD5WithRSA_VerificationAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_MD5WithRSA_VerificationAlgorithm(publicKey);
        });
}

PYXKRYVerificationAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_SHA1WithRSA_VerificationAlgorithm(
    const PYXKRYKey& publicKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_SHA1WithRSA_VerificationAlgorithm");
    return forward<PYXKRYVerificationAlgorithm>(
        ID_SHA1WithRSA_VerificationAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_SHA1WithRSA_VerificationAlgorithm(publicKey);
        });
}

PYXKRYVerificationAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_SHA1WithDSA_VerificationAlgorithm(
    const PYXKRYKey& publicKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_SHA1WithDSA_VerificationAlgorithm");
    return forward<PYXKRYVerificationAlgorithm>(
        ID_SHA1WithDSA_VerificationAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_SHA1WithDSA_VerificationAlgorithm(publicKey);
        });
}

PYXKRYEncryptionAlgorithm* PYXKRYCompositeAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm(
    const PYXKRYKey& key) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_RSAPKCS_EncryptionAlgorithm");
    return forward<PYXKRYEncryptionAlgorithm>(
        ID_RSAPKCS_EncryptionAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_RSAPKCS_EncryptionAlgorithm(key); });
}

PYXKRYEncryptionAlgorithm* PYXKRYCompositeAlgorithmFactory::make_DESCBCIV8_EncryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_DESCBCIV8_EncryptionAlgorithm");
    return forward<PYXKRYEncryptionAlgorithm>(
        ID_DESCBCIV8_EncryptionAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_DESCBCIV8_EncryptionAlgorithm(key, iv, pad);
        });
}

PYXKRYEncryptionAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_DES2KEYEDECBCIV8_EncryptionAlgorithm(const PYXKRYKey& key,
                                                                           const PYXASNCBuffer& iv,
                                                                           bool pad) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_DES2KEYEDECBCIV8_EncryptionAlgorithm");
    return forward<PYXKRYEncryptionAlgorithm>(
        ID_DES2KEYEDECBCIV8_EncryptionAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_DES2KEYEDECBCIV8_EncryptionAlgorithm(key, iv, pad);
        });
}

PYXKRYEncryptionAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_DES3KEYEDECBCIV8_EncryptionAlgorithm(const PYXKRYKey& key,
                                                                           const PYXASNCBuffer& iv,
                                                                           bool pad) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_DES3KEYEDECBCIV8_EncryptionAlgorithm");
    return forward<PYXKRYEncryptionAlgorithm>(
        ID_DES3KEYEDECBCIV8_EncryptionAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(key, iv, pad);
        });
}

PYXKRYEncryptionAlgorithm* PYXKRYCompositeAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_RC2CBCIV8_EncryptionAlgorithm");
    return forward<PYXKRYEncryptionAlgorithm>(
        ID_RC2CBCIV8_EncryptionAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_RC2CBCIV8_EncryptionAlgorithm(key, iv, pad);
        });
}

PYXKRYEncryptionAlgorithm* PYXKRYCompositeAlgorithmFactory::make_RC4_EncryptionAlgorithm(
    const PYXKRYKey& key) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_RC4_EncryptionAlgorithm");
    return forward<PYXKRYEncryptionAlgorithm>(
        ID_RC4_EncryptionAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_RC4_EncryptionAlgorithm(key); });
}

PYXKRYDecryptionAlgorithm* PYXKRYCompositeAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer* extra) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_RSAPKCS_DecryptionAlgorithm");
    return forward<PYXKRYDecryptionAlgorithm>(
        ID_RSAPKCS_DecryptionAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_RSAPKCS_DecryptionAlgorithm(key, extra);
        });
}

PYXKRYDecryptionAlgorithm* PYXKRYCompositeAlgorithmFactory::make_DESCBCIV8_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad, const PYXASNCBuffer* extra) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_DESCBCIV8_DecryptionAlgorithm");
    return forward<PYXKRYDecryptionAlgorithm>(
        ID_DESCBCIV8_DecryptionAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_DESCBCIV8_DecryptionAlgorithm(key, iv, pad, extra);
        });
}

PYXKRYDecryptionAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_DES2KEYEDECBCIV8_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad, const PYXASNCBuffer* extra) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_DES2KEYEDECBCIV8_DecryptionAlgorithm");
    return forward<PYXKRYDecryptionAlgorithm>(
        ID_DES2KEYEDECBCIV8_DecryptionAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_DES2KEYEDECBCIV8_DecryptionAlgorithm(key, iv, pad, extra);
        });
}

PYXKRYDecryptionAlgorithm*
PYXKRYCompositeAlgorithmFactory::make_DES3KEYEDECBCIV8_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad, const PYXASNCBuffer* extra) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY,
                          "make_DES3KEYEDECBCIV8_DecryptionAlgorithm");
    return forward<PYXKRYDecryptionAlgorithm>(
        ID_DES3KEYEDECBCIV8_DecryptionAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(key, iv, pad, extra);
        });
}

PYXKRYDecryptionAlgorithm* PYXKRYCompositeAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer& iv, bool pad, const PYXASNCBuffer* extra) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_RC2CBCIV8_DecryptionAlgorithm");
    return forward<PYXKRYDecryptionAlgorithm>(
        ID_RC2CBCIV8_DecryptionAlgorithm, [&](const PYXKRYAlgorithmFactory& p) {
            return p.make_RC2CBCIV8_DecryptionAlgorithm(key, iv, pad, extra);
        });
}

PYXKRYDecryptionAlgorithm* PYXKRYCompositeAlgorithmFactory::make_RC4_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer* extra) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_RC4_DecryptionAlgorithm");
    return forward<PYXKRYDecryptionAlgorithm>(ID_RC4_DecryptionAlgorithm,
                                              [&](const PYXKRYAlgorithmFactory& p) {
                                                  return p.make_RC4_DecryptionAlgorithm(key, extra);
                                              });
}

PYXKRYEncodeAlgorithm* PYXKRYCompositeAlgorithmFactory::make_BASE64_EncodeAlgorithm() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_BASE64_EncodeAlgorithm");
    return forward<PYXKRYEncodeAlgorithm>(
        ID_BASE64_EncodeAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_BASE64_EncodeAlgorithm(); });
}

PYXKRYDecodeAlgorithm* PYXKRYCompositeAlgorithmFactory::make_BASE64_DecodeAlgorithm() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "make_BASE64_DecodeAlgorithm");
    return forward<PYXKRYDecodeAlgorithm>(
        ID_BASE64_DecodeAlgorithm,
        [&](const PYXKRYAlgorithmFactory& p) { return p.make_BASE64_DecodeAlgorithm(); });
}

bool PYXKRYCompositeAlgorithmFactory::isKindOf(const PYXString& name) const {
    return name.compare(getClassName()) == 0 || PYXKRYAlgorithmFactory::isKindOf(name);
}

PYXString PYXKRYCompositeAlgorithmFactory::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYCompositeAlgorithmFactory::getClassName() {
    return "PYXKRYCompositeAlgorithmFactory";
}

// ---- Helpers ----

PYXKRYAlgorithmFactory* PYXKRYCompositeAlgorithmFactory::getAlgorithmFactory(
    const PYXString& entryName, const PYXString& libraryFile, void* arg) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getAlgorithmFactory");
    PYXLibraryEntry entry = PYXLibraryManager::loadLibrary(entryName, libraryFile);
    if (!entry)
        throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_IMPL_LIBRARY, "");
    void* factory = entry(arg);
    if (!factory)
        throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_IMPL_LIBRARY, "");
    return static_cast<PYXKRYAlgorithmFactory*>(factory);
}

// The composite owns the provider from here on, also when the append fails.
void PYXKRYCompositeAlgorithmFactory::appendProvider(PYXKRYAlgorithmFactory* provider) {
    std::unique_ptr<PYXKRYAlgorithmFactory> owned(provider);
    m_attributes->providers.push_back(provider);
    owned.release();
    m_attributes->count.store(m_attributes->providers.size(), std::memory_order_release);
}

template <class T, class Call>
T* PYXKRYCompositeAlgorithmFactory::forward(AlgorithmFactoryMethodID id, Call call) const {
    PYXKRYCompositeAlgorithmFactoryAttributes& a = *m_attributes;
    std::size_t n = a.count.load(std::memory_order_acquire);
    if (n == 0) {
        // Two first requests at once attach one provider between them.
        std::lock_guard<std::mutex> lock(a.attachLock);
        if (a.count.load(std::memory_order_acquire) == 0) {
            PYXKRYAttachInfo::SOFTWARE software;
            const_cast<PYXKRYCompositeAlgorithmFactory*>(this)->attachImpl(software);
        }
        n = a.count.load(std::memory_order_acquire);
    }
    const PYXKRYAlgorithmFactory* handler = a.preferred[id];
    for (std::size_t i = 0; i < n; ++i) {
        PYXKRYAlgorithmFactory* p = a.providers[i];
        if (handler && handler != p)
            continue;
        T* answer = call(*p);
        if (answer) {
            a.setLastImplHandler(id, p);
            return answer;
        }
    }
    return nullptr;
}
