#include "softwarekrysecretkeygenalgorithm.h"

#include <memory>
#include <typeinfo>

#include "bsafeutility.h"
#include "pyxtrace.h"
#include "softwarekrydigestalgorithm.h"
#include "softwarekryrandomdatagenalgorithm.h"

namespace {

constexpr unsigned int kDESAttempts = 10;
constexpr unsigned int kSHA1Length = 20;

PYXBuffer draw_random(unsigned int length) {
    return SoftwareKRYRandomDataGenAlgorithm(nullptr).generateRandomData(length);
}

#ifdef PYX_SOFTCRYPT_TEST_HOOKS
SecretKeyRandomSource g_randomSource = &draw_random;
PYXBuffer secret_random(unsigned int length) {
    return g_randomSource(length);
}
#else
PYXBuffer secret_random(unsigned int length) {
    return draw_random(length);
}
#endif

unsigned int vector_length(PYXKRYKey::Algorithm algorithm) {
    switch (algorithm) {
        case PYXKRYKey::ALGORITHM_DES:
        case PYXKRYKey::ALGORITHM_DES2KEY:
        case PYXKRYKey::ALGORITHM_DES3KEY:
        case PYXKRYKey::ALGORITHM_RC2:
            return 8;
        default:
            return 0;
    }
}

PYXBuffer sensitive(const PYXBuffer& bytes) {
    PYXBuffer copy = bytes;
    copy.setSensitiveData();
    return copy;
}

// The key bytes through a kit key form and back: parity set, and weak keys
// refused where the form does so.
PYXBuffer through_key_form(const unsigned char* bytes, KIT_KEY_INFO_TYPE setForm,
                           KIT_KEY_INFO_TYPE readForm, unsigned int length) {
    BSAFEUtility::Key key(setForm, bytes);
    void* info = nullptr;
    BSAFEUtility::getKeyInfo(&info, key.getObject(), readForm);
    PYXBuffer out;
    out.setSensitiveData();
    out.assign(length, static_cast<const unsigned char*>(info));
    return out;
}

// Eight bytes as a strong DES key; a refused key is drawn again, and the
// tenth refusal passes on.
PYXBuffer strong_des_key(const unsigned char* first) {
    PYXBuffer raw;
    for (unsigned int attempt = 1;; ++attempt) {
        try {
            return through_key_form(attempt == 1 ? first : raw.getValue(), &KIT_KI_DES8_STRONG,
                                    &KIT_KI_DES8, 8);
        } catch (const PYXKRYException&) {
            if (attempt == kDESAttempts) {
                throw;
            }
        }
        raw = sensitive(secret_random(8));
    }
}

PYXBuffer random_des_key() {
    return strong_des_key(sensitive(secret_random(8)).getValue());
}

std::unique_ptr<PYXKRYDigestAlgorithm> digest_of(unsigned int choice,
                                                 const PYXKRYAlgorithmFactory& factory) {
    PYXKRYDigestAlgorithm* digest = nullptr;
    switch (choice) {
        case 0:
            digest = factory.make_MD2_DigestAlgorithm();
            break;
        case 1:
            digest = factory.make_MD5_DigestAlgorithm();
            break;
        case 2:
            digest = factory.make_SHA1_DigestAlgorithm();
            break;
    }
    if (!digest) {
        throw PYXKRYException(__FILE_NAME__, __LINE__, PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED,
                              "Failed to create digest algorithm");
    }
    return std::unique_ptr<PYXKRYDigestAlgorithm>(digest);
}

// T = H(T) a further count - 1 times; a count of 0 counts as 1.
PYXBuffer iterate(PYXKRYDigestAlgorithm& digest, PYXBuffer value, unsigned int count) {
    if (count > 1 && typeid(digest) == typeid(SoftwareKRYDigestAlgorithm)) {
        return static_cast<SoftwareKRYDigestAlgorithm&>(digest).digestRepeatedly(value, count - 1);
    }
    for (unsigned int i = 1; i < count; ++i) {
        value = sensitive(digest.digestData(value.get()));
    }
    return value;
}

}  // namespace

#ifdef PYX_SOFTCRYPT_TEST_HOOKS
SecretKeyRandomSource setSecretKeyRandomSource(SecretKeyRandomSource source) {
    SecretKeyRandomSource previous = g_randomSource;
    g_randomSource = source ? source : &draw_random;
    return previous;
}
#endif

SoftwareKRYSecretKeyGenAlgorithm::SoftwareKRYSecretKeyGenAlgorithm(PYXKRYKey::Algorithm algorithm,
                                                                   unsigned int keyBits)
    : m_algorithm(algorithm), m_keyBits(keyBits), m_derivedKey(nullptr), m_derivedVector(nullptr) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYSecretKeyGenAlgorithm::ctor");
}

SoftwareKRYSecretKeyGenAlgorithm::SoftwareKRYSecretKeyGenAlgorithm(
    PYXKRYKey::Algorithm algorithm, unsigned int keyBits, const PYXASNCBuffer& password,
    const PYXASNCBuffer& salt, unsigned int iterations, unsigned int digest,
    const PYXKRYAlgorithmFactory& factory)
    : m_algorithm(algorithm), m_keyBits(keyBits), m_derivedKey(nullptr), m_derivedVector(nullptr) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYSecretKeyGenAlgorithm::ctor");
    std::unique_ptr<PYXKRYDigestAlgorithm> h = digest_of(digest, factory);
    h->digestDataInit();
    h->digestDataUpdate(password);
    h->digestDataUpdate(salt);
    PYXBuffer t = iterate(*h, sensitive(h->digestDataFinal()), iterations);
    const unsigned int n = keyBits / 8;
    const unsigned int v = vector_length(algorithm);
    // Only the first 16 bytes of T are used, whatever the digest.
    if (n + v > 16 || t.getLength() < 16) {
        throw PYXKRYException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "Invalid key bit size");
    }
    PYXBuffer key = algorithm == PYXKRYKey::ALGORITHM_DES
                        ? through_key_form(t.getValue(), &KIT_KI_DES8, &KIT_KI_DES8, 8)
                        : sensitive(PYXBuffer(n, t.getValue()));
    std::unique_ptr<PYXKRYKey> derivedKey(new PYXKRYKey(PYXKRYKey::TYPE_SECRET, algorithm,
                                                        PYXKRYKey::FORMAT_CLEAR_BUFFER, key.get()));
    if (v != 0) {
        m_derivedVector = new PYXBuffer(v, t.getValue() + n);
    }
    m_derivedKey = derivedKey.release();
}

SoftwareKRYSecretKeyGenAlgorithm::SoftwareKRYSecretKeyGenAlgorithm(
    PFX, PYXKRYKey::Algorithm algorithm, unsigned int keyBits, const PYXASNCBuffer& virtualPassword,
    const PYXASNCBuffer& salt, unsigned int iterations, unsigned int digest,
    const PYXKRYAlgorithmFactory& factory)
    : m_algorithm(algorithm), m_keyBits(keyBits), m_derivedKey(nullptr), m_derivedVector(nullptr) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYSecretKeyGenAlgorithm::ctor");
    // SHA-1 is the one digest of this derivation.
    std::unique_ptr<PYXKRYDigestAlgorithm> h = digest_of(digest == 0 ? 2 : 3, factory);
    h->digestDataInit();
    h->digestDataUpdate(virtualPassword);
    h->digestDataUpdate(salt);
    const std::uint64_t hashed = std::uint64_t(virtualPassword.remaining) + salt.remaining;
    if (hashed < kSHA1Length) {
        const unsigned char zeros[kSHA1Length] = {};
        h->digestDataUpdate(PYXASNCBuffer(const_cast<unsigned char*>(zeros),
                                          static_cast<std::uint32_t>(kSHA1Length - hashed)));
    }
    PYXBuffer a = iterate(*h, sensitive(h->digestDataFinal()), iterations);

    const unsigned int n = keyBits / 8;
    const unsigned int v = vector_length(algorithm);
    const unsigned int blocks = (n + v + kSHA1Length - 1) / kSHA1Length;
    PYXBuffer d = a;
    if (blocks > 1) {
        std::unique_ptr<PYXKRYDigestAlgorithm> m(factory.make_SHA1_KeyedDigestAlgorithm(a.get()));
        if (!m) {
            throw PYXKRYException(__FILE_NAME__, __LINE__, PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED,
                                  "Failed to keyed create digest algorithm");
        }
        // S: the salt cut or zero-padded to 20 bytes.
        unsigned char s0[kSHA1Length] = {};
        const unsigned int saltCopy = salt.remaining < kSHA1Length ? salt.remaining : kSHA1Length;
        for (unsigned int i = 0; i < saltCopy; ++i) {
            s0[i] = salt.current[i];
        }
        PYXBuffer s = sensitive(PYXBuffer(kSHA1Length, s0));
        d = PYXBuffer();
        d.setSensitiveData();
        for (unsigned int i = 0; i < blocks; ++i) {
            m->digestDataInit();
            m->digestDataUpdate(s.get());
            m->digestDataUpdate(salt);
            d += sensitive(m->digestDataFinal());
            s = sensitive(m->digestData(s.get()));
        }
        d.setSensitiveData();
    }
    if (d.getLength() < n || d.getLength() < v) {
        throw PYXKRYException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "Invalid key bit size");
    }
    PYXBuffer key =
        algorithm == PYXKRYKey::ALGORITHM_DES3KEY && n == 24
            ? through_key_form(d.getValue(), &KIT_KI_DES24_STRONG, &KIT_KI_DES24_STRONG, 24)
            : sensitive(PYXBuffer(n, d.getValue()));
    std::unique_ptr<PYXKRYKey> derivedKey(new PYXKRYKey(PYXKRYKey::TYPE_SECRET, algorithm,
                                                        PYXKRYKey::FORMAT_CLEAR_BUFFER, key.get()));
    // The vector is the last v bytes of D, not the bytes after the key.
    if (v != 0) {
        m_derivedVector = new PYXBuffer(v, d.getValue() + d.getLength() - v);
    }
    m_derivedKey = derivedKey.release();
}

SoftwareKRYSecretKeyGenAlgorithm::~SoftwareKRYSecretKeyGenAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYSecretKeyGenAlgorithm::dtor");
    delete m_derivedKey;
    delete m_derivedVector;
}

bool SoftwareKRYSecretKeyGenAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYSecretKeyGenAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYSecretKeyGenAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYSecretKeyGenAlgorithm::getClassName() {
    return "SoftwareKRYSecretKeyGenAlgorithm";
}

PYXKRYKey SoftwareKRYSecretKeyGenAlgorithm::generateKey() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "generateKey");
    if (m_derivedKey) {
        return *m_derivedKey;
    }
    PYXBuffer blob;
    blob.setSensitiveData();
    switch (m_algorithm) {
        case PYXKRYKey::ALGORITHM_DES:
            blob = random_des_key();
            break;
        case PYXKRYKey::ALGORITHM_DES2KEY:
        case PYXKRYKey::ALGORITHM_DES3KEY: {
            if (!m_keyDrawn) {
                drawKeyAndVector();
            }
            m_keyDrawn = false;
            // A refused part alone is drawn again.
            for (unsigned int i = 0; i * 8 < m_drawnKey.getLength(); ++i) {
                blob += strong_des_key(m_drawnKey.getValue() + i * 8);
            }
            m_drawnKey = PYXBuffer();
            break;
        }
        default:
            blob = sensitive(secret_random(m_keyBits / 8));
            break;
    }
    blob.setSensitiveData();
    return PYXKRYKey(PYXKRYKey::TYPE_SECRET, m_algorithm, PYXKRYKey::FORMAT_CLEAR_BUFFER,
                     blob.get());
}

PYXBuffer SoftwareKRYSecretKeyGenAlgorithm::generateInitVector(unsigned int length) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "generateInitVector");
    if (m_derivedVector) {
        return *m_derivedVector;
    }
    unsigned int n = length != 0 ? length : vector_length(m_algorithm);
    if (n == 0) {
        return PYXBuffer();
    }
    if (n == 8 && (m_algorithm == PYXKRYKey::ALGORITHM_DES2KEY ||
                   m_algorithm == PYXKRYKey::ALGORITHM_DES3KEY)) {
        if (!m_vectorDrawn) {
            drawKeyAndVector();
        }
        m_vectorDrawn = false;
        return m_drawnVector;
    }
    return SoftwareKRYRandomDataGenAlgorithm(nullptr).generateRandomData(n);
}

void SoftwareKRYSecretKeyGenAlgorithm::drawKeyAndVector() {
    const unsigned int keyLength = m_algorithm == PYXKRYKey::ALGORITHM_DES2KEY ? 16 : 24;
    PYXBuffer raw = sensitive(secret_random(keyLength + 8));
    m_drawnKey = sensitive(PYXBuffer(keyLength, raw.getValue()));
    m_drawnVector = PYXBuffer(8, raw.getValue() + keyLength);
    m_keyDrawn = true;
    m_vectorDrawn = true;
}
