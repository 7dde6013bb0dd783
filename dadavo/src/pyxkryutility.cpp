// The one-call crypto operations, key conversions, password encryption of
// private keys, key sizes and signatures over ASN.1 structures.
#include "pyxkryutility.h"

#include <cstring>
#include <new>
#include <string.h>

#include "asnpkcs12.h"
#include "asnpkcs8.h"
#include "asnprimitive.h"
#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxsystem.h"
#include "pyxtrace.h"

namespace {

// The source that the trace records and exceptions of this family name.
const char* const kSource = "pyxkryutility";

// A bounded cursor over DER bytes.
struct Cursor {
    const unsigned char* p;
    std::uint32_t n;
};

[[noreturn]] void invalid_encoding(int line);
unsigned int integer_size(Cursor c, int line);
unsigned int integer_size(const PYXASNInteger& i);
bool skip_integer(Cursor& c);
Cursor sequence_contents(const PYXASNBuffer& der, int line);
void write_parameters(const PYXASNAlgorithmID& id, PYXASNBuffer& der);
bool is_rsa(const PYXASNAlgorithmID& id);
bool is_dsa(const PYXASNAlgorithmID& id);
PYXKRYKey::Algorithm key_algorithm(const PYXASNAlgorithmID& id, int line);
PYXBuffer bit_string_bytes(const PYXASNBitString& s, int line);

// The two RSA key types of PKCS #1, for reading the modulus only.
class RSAPublicKey : public PYXASNSequence {
public:
    PYXASNInteger modulus;
    PYXASNInteger publicExponent;

    RSAPublicKey() : PYXASNSequence(PYXASN_ORDINARY) {
        register_child(&modulus);
        register_child(&publicExponent);
    }
};

class RSAPrivateKey : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNInteger modulus;
    PYXASNInteger publicExponent;
    PYXASNInteger privateExponent;
    PYXASNInteger prime1;
    PYXASNInteger prime2;
    PYXASNInteger exponent1;
    PYXASNInteger exponent2;
    PYXASNInteger coefficient;

    RSAPrivateKey()
        : PYXASNSequence(PYXASN_SENSITIVE),
          version(PYXASN_SENSITIVE),
          modulus(PYXASN_SENSITIVE),
          publicExponent(PYXASN_SENSITIVE),
          privateExponent(PYXASN_SENSITIVE),
          prime1(PYXASN_SENSITIVE),
          prime2(PYXASN_SENSITIVE),
          exponent1(PYXASN_SENSITIVE),
          exponent2(PYXASN_SENSITIVE),
          coefficient(PYXASN_SENSITIVE) {
        PYXASNObject* members[] = {&version, &modulus,   &publicExponent, &privateExponent, &prime1,
                                   &prime2,  &exponent1, &exponent2,      &coefficient};
        for (PYXASNObject* m : members) register_child(m);
    }
};

// A pyx_malloc block that is wiped and freed on every path.
class WipedBlock {
public:
    explicit WipedBlock(std::uint32_t n)
        : m_size(n), m_block(static_cast<unsigned char*>(pyx_malloc(n == 0 ? 1 : n))) {
        if (!m_block)
            throw PYXBadAlloc();
        std::memset(m_block, 0, m_size);
    }
    ~WipedBlock() {
        explicit_bzero(m_block, m_size);
        pyx_free(m_block);
    }
    WipedBlock(const WipedBlock&) = delete;
    WipedBlock& operator=(const WipedBlock&) = delete;
    unsigned char* get() const { return m_block; }

private:
    std::uint32_t m_size;
    unsigned char* m_block;
};

}  // namespace

// ---- Keys and their ASN.1 structures ----

PYXKRYKey PYXKRYUtility::convertPublicKey(const PYXASNSubjectPublicKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertPublicKey");
    PYXKRYKey::Algorithm algorithm = key_algorithm(asnKey.algorithm, __LINE__);
    PYXKRYKey key;
    key.setType(PYXKRYKey::TYPE_PUBLIC);
    key.setAlgorithm(algorithm);
    key.setFormat(PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
    key.setKeyBlob(PYXASNUtility::getDEREncoding(asnKey));
    return key;
}

void PYXKRYUtility::convertPublicKey(const PYXKRYKey& key, PYXASNSubjectPublicKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertPublicKey");
    if (key.getType() != PYXKRYKey::TYPE_PUBLIC)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "key contains invalid key type");
    if (key.getFormat() != PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "key contains invalid key format");
    PYXASNUtility::setDEREncoding(key.getKeyBlob().get(), asnKey);
}

PYXKRYKey PYXKRYUtility::convertPrivateKey(const PYXASNPrivateKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertPrivateKey");
    PYXKRYKey::Algorithm algorithm = key_algorithm(asnKey.privateKeyAlgorithm, __LINE__);
    PYXASNBuffer* store = new (std::nothrow) PYXASNBuffer(PYXASN_SENSITIVE);
    if (!store)
        throw PYXBadAlloc();
    PYXBuffer der(store);
    int r = asnKey.write(*store);
    if (r != 0)
        throw PYXASNException(kSource, __LINE__, r, "");
    PYXKRYKey key;
    key.setType(PYXKRYKey::TYPE_PRIVATE);
    key.setAlgorithm(algorithm);
    key.setFormat(PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER);
    key.setKeyBlob(der);
    return key;
}

void PYXKRYUtility::convertPrivateKey(const PYXKRYKey& key, PYXASNPrivateKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertPrivateKey");
    if (key.getType() != PYXKRYKey::TYPE_PRIVATE)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "key contains invalid key type");
    if (key.getFormat() != PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "key contains invalid key format");
    PYXASNUtility::setDEREncoding(key.getKeyBlob().get(), asnKey);
}

// ---- Passwords ----

PYXBuffer PYXKRYUtility::getPasswordAsBuffer(const char* password) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getPasswordAsBuffer");
    if (!password)
        throw PYXKRYException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                              "password cannot be NULL");
    std::uint32_t n = static_cast<std::uint32_t>(std::strlen(password));
    WipedBlock copy(n + 1);
    pyx_htoncpy(copy.get(), password, n + 1);
    PYXBuffer result;
    result.setSensitiveData();
    result.assign(n, copy.get());
    return result;
}

PYXBuffer PYXKRYUtility::getVirtualPassword(const char* password, const PYXASNCBuffer& prefix) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getVirtualPassword");
    PYXBuffer p = getPasswordAsBuffer(password);
    std::uint32_t n = p.getLength();
    std::uint32_t m = prefix.remaining;
    std::uint32_t total = m + 2 * n + 2;
    WipedBlock bytes(total);
    if (m != 0)
        std::memcpy(bytes.get(), prefix.current, m);
    const unsigned char* in = p.getValue();
    for (std::uint32_t i = 0; i < n; ++i) bytes.get()[m + 2 * i + 1] = in[i];
    PYXBuffer result;
    result.setSensitiveData();
    result.assign(total, bytes.get());
    return result;
}

// ---- Key sizes ----

unsigned int PYXKRYUtility::getKeySizeInBits(const PYXKRYKey& key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getKeySizeInBits");
    switch (key.getFormat()) {
        case PYXKRYKey::FORMAT_CLEAR_BUFFER:
            return 8 * key.getKeyBlob().getLength();
        case PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER: {
            PYXASNSubjectPublicKeyInfo spki;
            PYXASNUtility::setDEREncoding(key.getKeyBlob().get(), spki);
            if (is_rsa(spki.algorithm))
                return getModulusBits_RSA(spki);
            if (is_dsa(spki.algorithm))
                return getPrimeBits_DSA(spki);
            break;
        }
        case PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER: {
            PYXASNPrivateKeyInfo pki(PYXASN_SENSITIVE);
            PYXASNUtility::setDEREncoding(key.getKeyBlob().get(), pki);
            if (is_rsa(pki.privateKeyAlgorithm))
                return getModulusBits_RSA(pki);
            if (is_dsa(pki.privateKeyAlgorithm))
                return getPrimeBits_DSA(pki);
            break;
        }
        default:
            break;
    }
    throw PYXKRYException(kSource, __LINE__, PYXKRY_ERR_INVALID_KEY, "");
}

unsigned int PYXKRYUtility::getModulusBits_RSA(const PYXASNSubjectPublicKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getModulusBits_RSA");
    PYXBuffer bytes = bit_string_bytes(asnKey.subjectPublicKey, __LINE__);
    RSAPublicKey key;
    PYXASNUtility::setDEREncoding(bytes.get(), key);
    return integer_size(key.modulus);
}

unsigned int PYXKRYUtility::getModulusBits_RSA(const PYXASNPrivateKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getModulusBits_RSA");
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    int r = asnKey.privateKey.get_value(p, n);
    if (r != 0)
        throw PYXASNException(kSource, __LINE__, r, "");
    RSAPrivateKey key;
    PYXASNUtility::setDEREncoding(PYXASNCBuffer(p, n), key);
    return integer_size(key.modulus);
}

unsigned int PYXKRYUtility::getModulusBits_RSA(const PYXASNInteger& modulus) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getModulusBits_RSA");
    return integer_size(modulus);
}

unsigned int PYXKRYUtility::getPrimeBits_DSA(const PYXASNSubjectPublicKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getPrimeBits_DSA");
    PYXASNBuffer der;
    write_parameters(asnKey.algorithm, der);
    return integer_size(sequence_contents(der, __LINE__), __LINE__);
}

unsigned int PYXKRYUtility::getPrimeBits_DSA(const PYXASNPrivateKeyInfo& asnKey) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "getPrimeBits_DSA");
    PYXASNBuffer der;
    write_parameters(asnKey.privateKeyAlgorithm, der);
    Cursor c = sequence_contents(der, __LINE__);
    // The standard Dss-Parms {p, q, g}: p is the prime. Any other shape keeps
    // the stored-key form {version, p, q, g}, where p comes second.
    Cursor walk = c;
    int integers = 0;
    while (walk.n != 0 && skip_integer(walk)) ++integers;
    if (walk.n == 0 && integers == 3)
        return integer_size(c, __LINE__);
    if (!skip_integer(c))
        invalid_encoding(__LINE__);
    return integer_size(c, __LINE__);
}

// ---- Bit strings ----

PYXBuffer PYXKRYUtility::convertBitString(const PYXASNBitString& bits) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertBitString");
    return bit_string_bytes(bits, __LINE__);
}

void PYXKRYUtility::convertBitString(const PYXASNCBuffer& bytes, PYXASNBitString& bits) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_KRY, "convertBitString");
    int r = bits.set_value(bytes.current, bytes.remaining * 8);
    if (r != 0)
        throw PYXASNException(kSource, __LINE__, r, "");
}

// ---- Helpers ----

namespace {

void invalid_encoding(int line) {
    throw PYXASNException(kSource, line, ASN_INVALID_ENCODING, "");
}

// An element's length: below 0x80 the byte itself, 0x81 to 0x83 one to
// three bytes after it; false for any other form or a truncated one.
bool read_length(Cursor& c, std::uint32_t& length) {
    if (c.n == 0)
        return false;
    unsigned char first = *c.p++;
    --c.n;
    if (first < 0x80) {
        length = first;
        return true;
    }
    if (first < 0x81 || first > 0x83)
        return false;
    std::uint32_t k = first - 0x80u;
    if (c.n < k)
        return false;
    length = 0;
    for (std::uint32_t i = 0; i < k; ++i) length = (length << 8) | *c.p++;
    c.n -= k;
    return true;
}

// The size of the INTEGER at c in whole nibbles; bytes may follow it, but
// none of it may lie beyond c.
unsigned int integer_size(Cursor c, int line) {
    if (c.n == 0 || *c.p != 0x02)
        invalid_encoding(line);
    ++c.p;
    --c.n;
    std::uint32_t length = 0;
    if (!read_length(c, length) || length == 0 || length > c.n)
        invalid_encoding(line);
    const unsigned char* v = c.p;
    while (*v == 0x00 && length > 1) {
        ++v;
        --length;
    }
    return 8 * length - (*v < 0x10 ? 4 : 0);
}

unsigned int integer_size(const PYXASNInteger& i) {
    PYXBuffer der = PYXASNUtility::getDEREncoding(i);
    return integer_size(Cursor{der.getValue(), der.getLength()}, __LINE__);
}

// Steps over one whole INTEGER; false, with c unchanged, when there is none.
bool skip_integer(Cursor& c) {
    Cursor t = c;
    if (t.n == 0 || *t.p != 0x02)
        return false;
    ++t.p;
    --t.n;
    std::uint32_t length = 0;
    if (!read_length(t, length) || length > t.n)
        return false;
    t.p += length;
    t.n -= length;
    c = t;
    return true;
}

// The contents of the SEQUENCE that der holds, bounded by its length (by
// the end of the bytes for the indefinite form).
Cursor sequence_contents(const PYXASNBuffer& der, int line) {
    Cursor c{der.current, der.remaining};
    if (c.n < 2 || c.p[0] != 0x30)
        invalid_encoding(line);
    unsigned char first = c.p[1];
    c.p += 2;
    c.n -= 2;
    if (first == 0x80)
        return c;
    std::uint32_t length = first;
    if (first > 0x80) {
        std::uint32_t k = first - 0x80u;
        if (k > 4 || c.n < k)
            invalid_encoding(line);
        length = 0;
        for (std::uint32_t i = 0; i < k; ++i) length = (length << 8) | *c.p++;
        c.n -= k;
    }
    if (length > c.n)
        invalid_encoding(line);
    c.n = length;
    return c;
}

void write_parameters(const PYXASNAlgorithmID& id, PYXASNBuffer& der) {
    int r = id.parameters.write(der);
    if (r != 0)
        throw PYXASNException(kSource, __LINE__, r, "");
}

bool is_rsa(const PYXASNAlgorithmID& id) {
    return id.algorithm.is_equal(PYXASNOID::VALUE_RSA, 7);
}

bool is_dsa(const PYXASNAlgorithmID& id) {
    return id.algorithm.is_equal(PYXASNOID::VALUE_DSA, 6);
}

PYXKRYKey::Algorithm key_algorithm(const PYXASNAlgorithmID& id, int line) {
    if (is_rsa(id))
        return PYXKRYKey::ALGORITHM_RSA;
    if (is_dsa(id))
        return PYXKRYKey::ALGORITHM_DSA;
    throw PYXKRYException(kSource, line, PYX_ERR_INVALID_ARGUMENT,
                          "asnKey contains invalid key algorithm");
}

// The BIT STRING's bytes, unused trailing bits as stored.
PYXBuffer bit_string_bytes(const PYXASNBitString& s, int line) {
    unsigned char* p = nullptr;
    std::uint32_t bits = 0;
    int r = s.get_value(p, bits);
    if (r != 0)
        throw PYXASNException(kSource, line, r, "");
    return PYXBuffer(static_cast<unsigned>((std::uint64_t(bits) + 7) / 8), p);
}

}  // namespace
