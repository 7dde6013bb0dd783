// The SSL engine's primitives over a crypto provider (tlscrypto.h).
#include "tlscrypto.h"

#include <algorithm>
#include <cstring>
#include <string.h>

// The plain MD5 and SHA-1 of libcrypto, for states that copy as values
// (TLSPrefixedHash); everything else goes through EVP.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#include <openssl/sha.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxder.h"
#include "pyxexception.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkrykey.h"
#include "pyxkryutility.h"

template <class T>
void TLSWipingAllocator<T>::deallocate(T* p, std::size_t n) {
    if (p)
        explicit_bzero(p, n * sizeof(T));
    ::operator delete(p);
}
template struct TLSWipingAllocator<unsigned char>;

namespace {

PYXASNCBuffer view(const unsigned char* p, std::size_t n) {
    return PYXASNCBuffer(const_cast<unsigned char*>(p), static_cast<std::uint32_t>(n));
}

TLSBytes bytesOf(PYXBuffer& b) {
    b.setSensitiveData();
    return TLSBytes(b.getValue(), b.getValue() + b.getLength());
}

PYXKRYKey keyOf(PYXKRYKey::Type type, const std::string& der) {
    PYXKRYKey::Format format = type == PYXKRYKey::TYPE_PUBLIC
                                   ? PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER
                                   : PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER;
    return PYXKRYKey(type, PYXKRYKey::ALGORITHM_RSA, format,
                     view(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
}

std::unique_ptr<PYXKRYDigestAlgorithm> makeDigest(const PYXKRYAlgorithmFactory& f, TLSHash h) {
    return std::unique_ptr<PYXKRYDigestAlgorithm>(h == TLSHash::MD5 ? f.make_MD5_DigestAlgorithm()
                                                                    : f.make_SHA1_DigestAlgorithm());
}

std::unique_ptr<PYXKRYDigestAlgorithm> makeHmac(const PYXKRYAlgorithmFactory& f, TLSHash h,
                                                const TLSBytes& key) {
    PYXASNCBuffer k = view(key.data(), key.size());
    return std::unique_ptr<PYXKRYDigestAlgorithm>(h == TLSHash::MD5
                                                      ? f.make_MD5_KeyedDigestAlgorithm(k)
                                                      : f.make_SHA1_KeyedDigestAlgorithm(k));
}

// P_hash of RFC 2246 5, XORed into out.
bool pHashXor(const PYXKRYAlgorithmFactory& f, TLSHash h, const TLSBytes& secret,
              const TLSBytes& seed, TLSBytes& out) {
    // An empty key is a block of zeros to HMAC (the export IV block has one).
    auto mac = makeHmac(f, h, secret.empty() ? TLSBytes(64, 0) : secret);
    if (!mac)
        return false;
    auto run = [&](const TLSBytes& data) {
        mac->digestDataInit();
        mac->digestDataUpdate(view(data.data(), data.size()));
        PYXBuffer r = mac->digestDataFinal();
        return bytesOf(r);
    };
    TLSBytes a = run(seed);
    std::size_t done = 0;
    while (done < out.size()) {
        TLSBytes input(a);
        input.insert(input.end(), seed.begin(), seed.end());
        TLSBytes chunk = run(input);
        for (std::size_t i = 0; i < chunk.size() && done < out.size(); ++i)
            out[done++] ^= chunk[i];
        if (done < out.size())
            a = run(a);
    }
    return true;
}

// libcrypto's digest of a hash, fetched once; null where it has none.
const EVP_MD* libcryptoDigest(TLSHash h) {
    static EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return h == TLSHash::MD5 ? md5 : sha1;
}

// P_hash as pHashXor over libcrypto's HMAC states; false for a secret
// longer than a block.
bool fastPHashXor(TLSHash h, const TLSBytes& secret, const TLSBytes& seed, TLSBytes& out) {
    if (secret.size() > 64)
        return false;
    auto mac = TLSPrefixedHash::hmac(h, secret.data(), secret.size());
    if (!mac)
        return false;
    TLSSecretArray<20> a, chunk;
    const std::size_t n = mac->length();
    mac->run({{seed.data(), seed.size()}}, a.data());
    std::size_t done = 0;
    while (done < out.size()) {
        mac->run({{a.data(), n}, {seed.data(), seed.size()}}, chunk.data());
        for (std::size_t i = 0; i < n && done < out.size(); ++i)
            out[done++] ^= chunk[i];
        if (done < out.size())
            mac->run({{a.data(), n}}, a.data());
    }
    return true;
}

std::string derWrap(unsigned char tag, const std::string& body) {
    PYXDERHeader header(tag, body.size());
    return std::string(reinterpret_cast<const char*>(header.data()), header.size()) + body;
}

std::string derInteger(const std::string& magnitude) {
    std::size_t i = 0;
    while (i + 1 < magnitude.size() && magnitude[i] == 0)
        ++i;
    std::string v = magnitude.substr(i);
    if (v.empty() || (static_cast<unsigned char>(v[0]) & 0x80))
        v.insert(v.begin(), '\0');
    return derWrap(0x02, v);
}

std::string stripZeros(const unsigned char* p, std::size_t n) {
    while (n > 0 && *p == 0) {
        ++p;
        --n;
    }
    return std::string(reinterpret_cast<const char*>(p), n);
}

template <class Body>
bool guard(Body body) {
    try {
        return body();
    } catch (const PYXException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

namespace tlscrypto {

std::size_t hashLength(TLSHash hash) { return hash == TLSHash::MD5 ? 16 : 20; }

TLSBytes digest(const PYXKRYAlgorithmFactory& f, TLSHash hash, const unsigned char* data,
                std::size_t length) {
    TLSBytes out(hashLength(hash));
    if (const EVP_MD* md = libcryptoDigest(hash))
        if (EVP_Digest(data, length, out.data(), nullptr, md, nullptr) == 1)
            return out;
    out.clear();
    guard([&] {
        auto d = makeDigest(f, hash);
        if (!d)
            return false;
        PYXBuffer r = d->digestData(view(data, length));
        out = bytesOf(r);
        return true;
    });
    return out;
}

TLSBytes hmac(const PYXKRYAlgorithmFactory& f, TLSHash hash, const TLSBytes& key,
              const unsigned char* data, std::size_t length) {
    TLSBytes out;
    guard([&] {
        auto d = makeHmac(f, hash, key);
        if (!d)
            return false;
        PYXBuffer r = d->digestData(view(data, length));
        out = bytesOf(r);
        return true;
    });
    return out;
}

TLSBytes prf(const PYXKRYAlgorithmFactory& f, const TLSBytes& secret, const std::string& label,
             const unsigned char* seed, std::size_t seedLength, std::size_t length) {
    TLSBytes out(length, 0);
    std::size_t half = (secret.size() + 1) / 2;
    TLSBytes s1(secret.begin(), secret.begin() + half);
    TLSBytes s2(secret.end() - half, secret.end());
    TLSBytes fullSeed(label.begin(), label.end());
    fullSeed.insert(fullSeed.end(), seed, seed + seedLength);
    if (fastPHashXor(TLSHash::MD5, s1, fullSeed, out) &&
        fastPHashXor(TLSHash::SHA1, s2, fullSeed, out))
        return out;
    std::fill(out.begin(), out.end(), 0);
    bool ok = guard([&] {
        return pHashXor(f, TLSHash::MD5, s1, fullSeed, out) &&
               pHashXor(f, TLSHash::SHA1, s2, fullSeed, out);
    });
    if (!ok)
        out.clear();
    return out;
}

TLSBytes ssl3Expand(const PYXKRYAlgorithmFactory& f, const TLSBytes& secret,
                    const unsigned char* seed, std::size_t seedLength, std::size_t length) {
    TLSBytes out;
    bool ok = guard([&] {
        auto md5 = makeDigest(f, TLSHash::MD5);
        auto sha = makeDigest(f, TLSHash::SHA1);
        if (!md5 || !sha)
            return false;
        for (unsigned round = 0; out.size() < length; ++round) {
            if (round >= 26)
                return false;
            unsigned char salt[26];
            std::memset(salt, 'A' + round, round + 1);
            sha->digestDataInit();
            sha->digestDataUpdate(view(salt, round + 1));
            sha->digestDataUpdate(view(secret.data(), secret.size()));
            sha->digestDataUpdate(view(seed, seedLength));
            PYXBuffer inner = sha->digestDataFinal();
            inner.setSensitiveData();
            md5->digestDataInit();
            md5->digestDataUpdate(view(secret.data(), secret.size()));
            md5->digestDataUpdate(inner.get());
            PYXBuffer outer = md5->digestDataFinal();
            TLSBytes block = bytesOf(outer);
            out.insert(out.end(), block.begin(), block.end());
        }
        out.resize(length);
        return true;
    });
    if (!ok)
        out.clear();
    return out;
}

TLSBytes random(const PYXKRYAlgorithmFactory& f, std::size_t length) {
    TLSBytes out;
    guard([&] {
        std::unique_ptr<PYXKRYRandomDataGenAlgorithm> r(f.make_Default_RandomDataGenAlgorithm(nullptr));
        if (!r)
            return false;
        PYXBuffer b = r->generateRandomData(static_cast<unsigned>(length));
        if (b.getLength() != length)
            return false;
        out = bytesOf(b);
        return true;
    });
    return out;
}

struct RSADecryptors::Key {
    EVP_PKEY* key = nullptr;
    std::size_t k = 0;
    std::mutex mutex;
    std::vector<EVP_PKEY_CTX*> idle;
    ~Key() {
        for (EVP_PKEY_CTX* c : idle)
            EVP_PKEY_CTX_free(c);
        EVP_PKEY_free(key);
    }
};

RSADecryptors::RSADecryptors() = default;
RSADecryptors::~RSADecryptors() = default;

bool RSADecryptors::decrypt(const std::string& privateKeyInfo, const unsigned char* block,
                            std::size_t length, TLSBytes& out) {
    // Enough for the handshakes that decrypt at one moment, in the usual case.
    constexpr std::size_t kKept = 16;
    std::call_once(m_read, [&] {
        auto key = std::make_unique<Key>();
        const unsigned char* p = reinterpret_cast<const unsigned char*>(privateKeyInfo.data());
        key->key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(privateKeyInfo.size()));
        if (!key->key || !EVP_PKEY_is_a(key->key, "RSA"))
            return;
        key->k = static_cast<std::size_t>(EVP_PKEY_get_size(key->key));
        m_key = std::move(key);
    });
    out.clear();
    if (!m_key || length == 0 || length > m_key->k)
        return false;
    EVP_PKEY_CTX* ctx = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_key->mutex);
        if (!m_key->idle.empty()) {
            ctx = m_key->idle.back();
            m_key->idle.pop_back();
        }
    }
    if (!ctx) {
        ctx = EVP_PKEY_CTX_new(m_key->key, nullptr);
        if (ctx && (EVP_PKEY_decrypt_init(ctx) != 1 ||
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) != 1)) {
            EVP_PKEY_CTX_free(ctx);
            ctx = nullptr;
        }
        if (!ctx)
            return false;
    }
    out.resize(m_key->k);
    std::size_t n = m_key->k;
    // Fails only for a block not below the modulus, which the block shows.
    bool ok = EVP_PKEY_decrypt(ctx, out.data(), &n, block, length) == 1 && n == m_key->k;
    if (!ok)
        out.clear();
    {
        std::lock_guard<std::mutex> lock(m_key->mutex);
        if (m_key->idle.size() < kKept) {
            m_key->idle.push_back(ctx);
            ctx = nullptr;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

bool rsaDecryptRaw(const std::string& privateKeyInfo, const unsigned char* block,
                   std::size_t length, TLSBytes& out) {
    RSADecryptors once;
    return once.decrypt(privateKeyInfo, block, length, out);
}

unsigned pkcs1Type2Mask(const unsigned char* block, std::size_t k, std::size_t length) {
    if (k < length + 11)
        return 0;
    const std::size_t separator = k - length - 1;
    unsigned good = tlsct::zeroMask(block[0]) & tlsct::zeroMask(block[1] ^ 2u) & tlsct::zeroMask(block[separator]);
    for (std::size_t i = 2; i < separator; ++i)
        good &= ~tlsct::zeroMask(block[i]);
    return good;
}

void selectBytes(unsigned mask, const unsigned char* a, const unsigned char* b, std::size_t n,
                 unsigned char* out) {
    const unsigned char m = static_cast<unsigned char>(mask);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>((a[i] & m) | (b[i] & static_cast<unsigned char>(~m)));
}

namespace {
bool rsaCipher(const PYXKRYAlgorithmFactory& f, PYXKRYKey::Type type, const std::string& der,
               const unsigned char* data, std::size_t length, bool encrypt, std::string& out) {
    out.clear();
    return guard([&] {
        PYXBuffer r;
        if (encrypt) {
            std::unique_ptr<PYXKRYEncryptionAlgorithm> e(
                f.make_RSAPKCS_EncryptionAlgorithm(keyOf(type, der)));
            if (!e)
                return false;
            r = e->encryptData(view(data, length));
        } else {
            std::unique_ptr<PYXKRYDecryptionAlgorithm> d(
                f.make_RSAPKCS_DecryptionAlgorithm(keyOf(type, der)));
            if (!d)
                return false;
            r = d->decryptData(view(data, length));
        }
        out.assign(reinterpret_cast<const char*>(r.getValue()), r.getLength());
        return true;
    });
}
}  // namespace

bool rsaEncrypt(const PYXKRYAlgorithmFactory& f, const std::string& publicKeyInfo,
                const unsigned char* data, std::size_t length, std::string& out) {
    return rsaCipher(f, PYXKRYKey::TYPE_PUBLIC, publicKeyInfo, data, length, true, out);
}

bool rsaSign(const PYXKRYAlgorithmFactory& f, const std::string& privateKeyInfo,
             const unsigned char* data, std::size_t length, std::string& out) {
    return rsaCipher(f, PYXKRYKey::TYPE_PRIVATE, privateKeyInfo, data, length, true, out);
}

bool rsaRecover(const PYXKRYAlgorithmFactory& f, const std::string& publicKeyInfo,
                const unsigned char* signature, std::size_t length, std::string& out) {
    return rsaCipher(f, PYXKRYKey::TYPE_PUBLIC, publicKeyInfo, signature, length, false, out);
}

bool rsaKeyGenerate(const PYXKRYAlgorithmFactory& f, unsigned bits, std::string& publicKeyInfo,
                    std::string& privateKeyInfo) {
    return guard([&] {
        PYXKRYKeyPair pair = PYXKRYUtility::generateKeyPair_RSA(bits, &f);
        const PYXBuffer& pub = pair.getPublicKey().getKeyBlob();
        const PYXBuffer& priv = pair.getPrivateKey().getKeyBlob();
        publicKeyInfo.assign(reinterpret_cast<const char*>(pub.getValue()), pub.getLength());
        privateKeyInfo.assign(reinterpret_cast<const char*>(priv.getValue()), priv.getLength());
        return true;
    });
}

bool rsaPublicParts(const std::string& publicKeyInfo, std::string& modulus, std::string& exponent) {
    static const unsigned char kRSA[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    static const unsigned char kNoUnusedBits = 0;
    PYXDERReader all(reinterpret_cast<const unsigned char*>(publicKeyInfo.data()),
                     publicKeyInfo.size(), kPYXDERUpTo4Bytes);
    PYXDERReader info, algorithm, bits, key, m, e;
    if (!all.next(0x30, info) || !info.next(0x30, algorithm) ||
        !algorithm.skip(kRSA, sizeof kRSA) || !info.next(0x03, bits) ||
        !bits.skip(&kNoUnusedBits, 1) || !bits.next(0x30, key) || !key.next(0x02, m) ||
        !key.next(0x02, e))
        return false;
    modulus = stripZeros(m.data(), m.size());
    exponent = stripZeros(e.data(), e.size());
    return !modulus.empty() && !exponent.empty();
}

std::string rsaPublicKeyInfo(const std::string& modulus, const std::string& exponent) {
    static const char kAlgorithm[] = "\x30\x0d\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01\x05\x00";
    std::string key = derWrap(0x30, derInteger(modulus) + derInteger(exponent));
    return derWrap(0x30, std::string(kAlgorithm, sizeof kAlgorithm - 1) +
                             derWrap(0x03, std::string(1, '\0') + key));
}

unsigned modulusBits(const std::string& modulus) {
    std::string m = stripZeros(reinterpret_cast<const unsigned char*>(modulus.data()), modulus.size());
    if (m.empty())
        return 0;
    unsigned bits = static_cast<unsigned>(m.size() - 1) * 8;
    for (unsigned char top = static_cast<unsigned char>(m[0]); top; top >>= 1)
        ++bits;
    return bits;
}

bool certificatePublicKey(const std::string& certificate, std::string& publicKeyInfo) {
    return guard([&] {
        PYXASNx509Certificate c;
        PYXASNUtility::setDEREncoding(
            view(reinterpret_cast<const unsigned char*>(certificate.data()), certificate.size()), c);
        PYXBuffer der = PYXASNUtility::getDEREncoding(c.tbsCertificate.subjectPublicKeyInfo);
        publicKeyInfo.assign(reinterpret_cast<const char*>(der.getValue()), der.getLength());
        return true;
    });
}

}  // namespace tlscrypto

// ---- TLSDigest ----

TLSDigest::TLSDigest(const PYXKRYAlgorithmFactory& f, TLSHash hash) {
    if (const EVP_MD* md = libcryptoDigest(hash)) {
        m_ctx = EVP_MD_CTX_new();
        if (m_ctx && EVP_DigestInit_ex(m_ctx, md, nullptr) == 1)
            return;
        EVP_MD_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    guard([&] {
        m_algorithm = makeDigest(f, hash);
        if (m_algorithm)
            m_algorithm->digestDataInit();
        return true;
    });
}

TLSDigest::~TLSDigest() { EVP_MD_CTX_free(m_ctx); }

void TLSDigest::update(const unsigned char* data, std::size_t length) {
    if (!length)
        return;
    if (m_ctx) {
        EVP_DigestUpdate(m_ctx, data, length);
        return;
    }
    if (m_algorithm)
        guard([&] {
            m_algorithm->digestDataUpdate(view(data, length));
            return true;
        });
}

TLSBytes TLSDigest::final() {
    TLSBytes out;
    if (m_ctx) {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        if (EVP_DigestFinal_ex(m_ctx, value, &n) == 1)
            out.assign(value, value + n);
        explicit_bzero(value, sizeof value);
        EVP_DigestInit_ex(m_ctx, EVP_MD_CTX_get0_md(m_ctx), nullptr);
        return out;
    }
    if (m_algorithm)
        guard([&] {
            PYXBuffer r = m_algorithm->digestDataFinal();
            out = bytesOf(r);
            m_algorithm->digestDataInit();
            return true;
        });
    return out;
}

// ---- TLSPrefixedHash ----

struct TLSPrefixedHash::States {
    union State {
        MD5_CTX md5;
        SHA_CTX sha1;
    };
    State inner, outer;
    ~States() { explicit_bzero(this, sizeof *this); }
    static void start(TLSHash h, State& s, const unsigned char* data, std::size_t n) {
        if (h == TLSHash::MD5) {
            MD5_Init(&s.md5);
            MD5_Update(&s.md5, data, n);
        } else {
            SHA1_Init(&s.sha1);
            SHA1_Update(&s.sha1, data, n);
        }
    }
    static void update(TLSHash h, State& s, const unsigned char* data, std::size_t n) {
        if (h == TLSHash::MD5)
            MD5_Update(&s.md5, data, n);
        else
            SHA1_Update(&s.sha1, data, n);
    }
    static void finish(TLSHash h, State& s, unsigned char* out) {
        if (h == TLSHash::MD5)
            MD5_Final(out, &s.md5);
        else
            SHA1_Final(out, &s.sha1);
    }
};

TLSPrefixedHash::TLSPrefixedHash(TLSHash hash, const unsigned char* inner,
                                 std::size_t innerLength, const unsigned char* outer,
                                 std::size_t outerLength)
    : m_hash(hash), m_states(std::make_unique<States>()) {
    States::start(hash, m_states->inner, inner, innerLength);
    States::start(hash, m_states->outer, outer, outerLength);
}

TLSPrefixedHash::~TLSPrefixedHash() = default;

std::unique_ptr<TLSPrefixedHash> TLSPrefixedHash::hmac(TLSHash hash, const unsigned char* key,
                                                       std::size_t length) {
    if (length > 64)
        return nullptr;
    TLSSecretArray<64> ipad, opad;
    for (std::size_t i = 0; i < 64; ++i) {
        unsigned char k = i < length ? key[i] : 0;
        ipad[i] = k ^ 0x36;
        opad[i] = k ^ 0x5c;
    }
    return std::unique_ptr<TLSPrefixedHash>(
        new TLSPrefixedHash(hash, ipad.data(), 64, opad.data(), 64));
}

std::unique_ptr<TLSPrefixedHash> TLSPrefixedHash::ssl3Mac(TLSHash hash,
                                                          const unsigned char* secret,
                                                          std::size_t length) {
    const std::size_t padLength = hash == TLSHash::MD5 ? 48 : 40;
    if (length > 64)
        return nullptr;
    TLSSecretArray<64 + 48> inner, outer;
    if (length) {
        std::memcpy(inner.data(), secret, length);
        std::memcpy(outer.data(), secret, length);
    }
    std::memset(inner.data() + length, 0x36, padLength);
    std::memset(outer.data() + length, 0x5c, padLength);
    return std::unique_ptr<TLSPrefixedHash>(new TLSPrefixedHash(
        hash, inner.data(), length + padLength, outer.data(), length + padLength));
}

void TLSPrefixedHash::run(std::initializer_list<Part> parts, unsigned char* out) const {
    States::State work = m_states->inner;
    for (const Part& p : parts)
        if (p.length)
            States::update(m_hash, work, p.data, p.length);
    TLSSecretArray<20> inner;
    States::finish(m_hash, work, inner.data());
    work = m_states->outer;
    States::update(m_hash, work, inner.data(), length());
    States::finish(m_hash, work, out);
    explicit_bzero(&work, sizeof work);
}

void TLSPrefixedHash::burn(std::size_t blocks) const {
    static const unsigned char kZeros[64] = {0};
    if (blocks == 0)
        return;
    States::State work = m_states->inner;
    for (std::size_t i = 0; i < blocks; ++i)
        States::update(m_hash, work, kZeros, sizeof kZeros);
    unsigned char sink[20];
    States::finish(m_hash, work, sink);
}

// ---- TLSCipher ----

std::size_t TLSCipher::blockLength(Kind kind) {
    return kind == Kind::RC2 || kind == Kind::DES || kind == Kind::DES3 ? 8 : 0;
}

std::unique_ptr<TLSCipher> TLSCipher::make(const PYXKRYAlgorithmFactory& f, Kind kind,
                                           bool encrypt, const TLSBytes& key, const TLSBytes& iv) {
    std::unique_ptr<TLSCipher> c(new TLSCipher);
    c->m_kind = kind;
    if (kind == Kind::Null)
        return c;
    if (blockLength(kind) && iv.size() != 8)
        return nullptr;
    PYXKRYKey::Algorithm algorithm = PYXKRYKey::ALGORITHM_RC4;
    std::size_t keyLength = key.size();
    switch (kind) {
    case Kind::RC2: algorithm = PYXKRYKey::ALGORITHM_RC2; break;
    case Kind::DES: algorithm = PYXKRYKey::ALGORITHM_DES; keyLength = 8; break;
    case Kind::DES3: algorithm = PYXKRYKey::ALGORITHM_DES3KEY; keyLength = 24; break;
    default: break;
    }
    if (key.size() != keyLength || key.empty())
        return nullptr;
    if (c->startLibcrypto(encrypt, key, iv))
        return c;
    bool ok = guard([&] {
        PYXKRYKey k(PYXKRYKey::TYPE_SECRET, algorithm, PYXKRYKey::FORMAT_CLEAR_BUFFER,
                    view(key.data(), key.size()));
        PYXASNCBuffer v = view(iv.data(), iv.size());
        if (encrypt) {
            switch (kind) {
            case Kind::RC4: c->m_encrypt.reset(f.make_RC4_EncryptionAlgorithm(k)); break;
            case Kind::RC2: c->m_encrypt.reset(f.make_RC2CBCIV8_EncryptionAlgorithm(k, v, false)); break;
            case Kind::DES: c->m_encrypt.reset(f.make_DESCBCIV8_EncryptionAlgorithm(k, v, false)); break;
            default: c->m_encrypt.reset(f.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(k, v, false)); break;
            }
            if (c->m_encrypt)
                c->m_encrypt->encryptDataInit();
            return c->m_encrypt != nullptr;
        }
        switch (kind) {
        case Kind::RC4: c->m_decrypt.reset(f.make_RC4_DecryptionAlgorithm(k)); break;
        case Kind::RC2: c->m_decrypt.reset(f.make_RC2CBCIV8_DecryptionAlgorithm(k, v, false)); break;
        case Kind::DES: c->m_decrypt.reset(f.make_DESCBCIV8_DecryptionAlgorithm(k, v, false)); break;
        default: c->m_decrypt.reset(f.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(k, v, false)); break;
        }
        if (c->m_decrypt)
            c->m_decrypt->decryptDataInit();
        return c->m_decrypt != nullptr;
    });
    return ok ? std::move(c) : nullptr;
}

namespace {

// The record ciphers of libcrypto, from a context of the engine's own that
// holds the default and the legacy provider (RC4 and single DES live in
// the legacy one); loaded once, null where a cipher is missing.
struct RecordCiphers {
    OSSL_LIB_CTX* context = nullptr;
    OSSL_PROVIDER* base = nullptr;
    OSSL_PROVIDER* legacy = nullptr;
    EVP_CIPHER* rc4 = nullptr;
    EVP_CIPHER* des = nullptr;
    EVP_CIPHER* des3 = nullptr;
    RecordCiphers() {
        context = OSSL_LIB_CTX_new();
        if (!context)
            return;
        base = OSSL_PROVIDER_load(context, "default");
        legacy = OSSL_PROVIDER_load(context, "legacy");
        rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
        des = EVP_CIPHER_fetch(context, "DES-CBC", nullptr);
        des3 = EVP_CIPHER_fetch(context, "DES-EDE3-CBC", nullptr);
    }
    static const RecordCiphers& get() {
        static const RecordCiphers* ciphers = new RecordCiphers;
        return *ciphers;
    }
};

}  // namespace

bool TLSCipher::startLibcrypto(bool encrypt, const TLSBytes& key, const TLSBytes& iv) {
    const RecordCiphers& all = RecordCiphers::get();
    const EVP_CIPHER* cipher = m_kind == Kind::RC4    ? all.rc4
                               : m_kind == Kind::DES  ? all.des
                               : m_kind == Kind::DES3 ? all.des3
                                                      : nullptr;
    if (!cipher)
        return false;
    m_ctx = EVP_CIPHER_CTX_new();
    if (m_ctx && EVP_CipherInit_ex2(m_ctx, cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_key_length(m_ctx, static_cast<int>(key.size())) == 1 &&
        EVP_CIPHER_CTX_set_padding(m_ctx, 0) == 1 &&
        EVP_CipherInit_ex2(m_ctx, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), -1,
                           nullptr) == 1)
        return true;
    EVP_CIPHER_CTX_free(m_ctx);
    m_ctx = nullptr;
    return false;
}

TLSCipher::~TLSCipher() { EVP_CIPHER_CTX_free(m_ctx); }

bool TLSCipher::update(const unsigned char* data, std::size_t length, unsigned char* out) {
    if (m_kind == Kind::Null) {
        if (out != data && length)
            std::memmove(out, data, length);
        return true;
    }
    std::size_t block = blockLength();
    if (block && length % block != 0)
        return false;
    if (length == 0)
        return true;
    if (m_ctx) {
        int n = 0;
        return length <= 0x7fffffff &&
               EVP_CipherUpdate(m_ctx, out, &n, data, static_cast<int>(length)) == 1 &&
               static_cast<std::size_t>(n) == length;
    }
    return guard([&] {
        PYXBuffer r = m_encrypt ? m_encrypt->encryptDataUpdate(view(data, length))
                                : m_decrypt->decryptDataUpdate(view(data, length));
        r.setSensitiveData();
        if (r.getLength() != length)
            return false;
        std::memcpy(out, r.getValue(), length);
        return true;
    });
}
