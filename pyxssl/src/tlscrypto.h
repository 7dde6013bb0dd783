// The SSL engine's primitives, each taken from a crypto provider (the
// environment's composite factory): digests, keyed digests, the TLS PRF and
// the SSL 3.0 MAC, record ciphers, RSA and random bytes. Every byte
// string here is wiped when freed, so secrets never linger on the heap.
// Failures raise nothing: each operation answers false or an empty result.
#ifndef TLSCRYPTO_H
#define TLSCRYPTO_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string.h>
#include <vector>

#include "tlsbytes.h"

class PYXKRYAlgorithmFactory;
class PYXKRYDigestAlgorithm;
struct evp_md_ctx_st;
struct evp_cipher_ctx_st;
class PYXKRYEncryptionAlgorithm;
class PYXKRYDecryptionAlgorithm;

enum class TLSHash { MD5, SHA1 };

namespace tlscrypto {

std::size_t hashLength(TLSHash hash);
TLSBytes digest(const PYXKRYAlgorithmFactory& f, TLSHash hash, const unsigned char* data,
                std::size_t length);
TLSBytes hmac(const PYXKRYAlgorithmFactory& f, TLSHash hash, const TLSBytes& key,
              const unsigned char* data, std::size_t length);
// TLS 1.0: P_MD5 over the first half of the secret XOR P_SHA1 over the second;
// HMACs over libcrypto's digests (as the RSA below), else over the provider's.
TLSBytes prf(const PYXKRYAlgorithmFactory& f, const TLSBytes& secret, const std::string& label,
             const unsigned char* seed, std::size_t seedLength, std::size_t length);
// SSL 3.0 key expansion: MD5(secret + SHA1("A" + secret + seed)) ...
TLSBytes ssl3Expand(const PYXKRYAlgorithmFactory& f, const TLSBytes& secret,
                    const unsigned char* seed, std::size_t seedLength, std::size_t length);
TLSBytes random(const PYXKRYAlgorithmFactory& f, std::size_t length);

// RSA on DER keys: a PrivateKeyInfo or a SubjectPublicKeyInfo.
// The raw private-key operation (no padding): out is as long as the modulus.
// False only for what the block shows in the clear: a key that cannot be
// read, a block longer than the modulus or not below it.
bool rsaDecryptRaw(const std::string& privateKeyInfo, const unsigned char* block,
                   std::size_t length, TLSBytes& out);

// Raw decryption of one private key, the key read once and its contexts kept
// for later handshakes: reading the key costs more than the decryption.
class RSADecryptors {
public:
    RSADecryptors();
    ~RSADecryptors();
    RSADecryptors(const RSADecryptors&) = delete;
    RSADecryptors& operator=(const RSADecryptors&) = delete;
    // As rsaDecryptRaw; privateKeyInfo is the key of every call.
    bool decrypt(const std::string& privateKeyInfo, const unsigned char* block,
                 std::size_t length, TLSBytes& out);

private:
    struct Key;
    std::once_flag m_read;
    std::unique_ptr<Key> m_key;
};

// The checks of a PKCS #1 type-2 block of k bytes that must carry exactly
// length bytes: 00 02, at least eight nonzero bytes, 00, then the data. All
// ones when it holds, else 0; no branch depends on the block's bytes.
unsigned pkcs1Type2Mask(const unsigned char* block, std::size_t k, std::size_t length);
// out[i] = mask ? a[i] : b[i] for n bytes, without a branch.
void selectBytes(unsigned mask, const unsigned char* a, const unsigned char* b, std::size_t n,
                 unsigned char* out);

bool rsaEncrypt(const PYXKRYAlgorithmFactory& f, const std::string& publicKeyInfo,
                const unsigned char* data, std::size_t length, std::string& out);
// Type-1 signing of raw bytes (the 36-byte MD5 and SHA-1 hash) and its recovery.
bool rsaSign(const PYXKRYAlgorithmFactory& f, const std::string& privateKeyInfo,
             const unsigned char* data, std::size_t length, std::string& out);
bool rsaRecover(const PYXKRYAlgorithmFactory& f, const std::string& publicKeyInfo,
                const unsigned char* signature, std::size_t length, std::string& out);
bool rsaKeyGenerate(const PYXKRYAlgorithmFactory& f, unsigned bits, std::string& publicKeyInfo,
                    std::string& privateKeyInfo);

// DER of RSA public keys: the modulus and exponent (no leading zeros) of a
// SubjectPublicKeyInfo, and the other way round.
bool rsaPublicParts(const std::string& publicKeyInfo, std::string& modulus, std::string& exponent);
std::string rsaPublicKeyInfo(const std::string& modulus, const std::string& exponent);
unsigned modulusBits(const std::string& modulus);
// The SubjectPublicKeyInfo of a DER certificate; false when it does not decode.
bool certificatePublicKey(const std::string& certificate, std::string& publicKeyInfo);

}  // namespace tlscrypto

// A running digest (for the handshake hash of one message flight):
// libcrypto's, else the provider's.
class TLSDigest {
public:
    TLSDigest(const PYXKRYAlgorithmFactory& f, TLSHash hash);
    ~TLSDigest();
    TLSDigest(const TLSDigest&) = delete;
    TLSDigest& operator=(const TLSDigest&) = delete;
    bool valid() const { return m_ctx != nullptr || m_algorithm != nullptr; }
    void update(const unsigned char* data, std::size_t length);
    TLSBytes final();  // starts anew afterwards

private:
    evp_md_ctx_st* m_ctx = nullptr;
    std::unique_ptr<PYXKRYDigestAlgorithm> m_algorithm;
};

// A keyed hash of the shape H(outer || H(inner || data)) whose two prefixes
// are hashed once and their states copied for every use: HMAC (the key's
// ipad and opad blocks) and the SSL 3.0 MAC (secret + pad_1, secret +
// pad_2). Over libcrypto's plain MD5 and SHA-1, whose states copy as values,
// many uses under one key cost what their digests cost.
class TLSPrefixedHash {
public:
    struct Part {
        const unsigned char* data;
        std::size_t length;
    };
    // Null for a key or secret longer than a block.
    static std::unique_ptr<TLSPrefixedHash> hmac(TLSHash hash, const unsigned char* key,
                                                 std::size_t length);
    static std::unique_ptr<TLSPrefixedHash> ssl3Mac(TLSHash hash, const unsigned char* secret,
                                                    std::size_t length);
    ~TLSPrefixedHash();
    TLSPrefixedHash(const TLSPrefixedHash&) = delete;
    TLSPrefixedHash& operator=(const TLSPrefixedHash&) = delete;
    std::size_t length() const { return tlscrypto::hashLength(m_hash); }
    // Over the parts in order, into out (length() bytes); out may be one of them.
    void run(std::initializer_list<Part> parts, unsigned char* out) const;
    // Hashes that many 64-byte blocks more in a scratch state, so that a
    // short MAC takes the time of a long one.
    void burn(std::size_t blocks) const;

private:
    struct States;
    TLSPrefixedHash(TLSHash hash, const unsigned char* inner, std::size_t innerLength,
                    const unsigned char* outer, std::size_t outerLength);
    TLSHash m_hash;
    std::unique_ptr<States> m_states;
};

// A record cipher of one direction and key change: every update continues
// the same stream or CBC chain. Block ciphers take whole blocks only.
// RC4, DES and triple DES run on libcrypto's ciphers, in place; RC2, and
// any that libcrypto cannot give, on the provider's.
class TLSCipher {
public:
    enum class Kind { Null, RC4, RC2, DES, DES3 };
    // Null for a key or vector of the wrong length.
    static std::unique_ptr<TLSCipher> make(const PYXKRYAlgorithmFactory& f, Kind kind,
                                           bool encrypt, const TLSBytes& key, const TLSBytes& iv);
    ~TLSCipher();
    static std::size_t blockLength(Kind kind);
    std::size_t blockLength() const { return blockLength(m_kind); }
    // Writes exactly length bytes to out (which may be data); false on failure.
    bool update(const unsigned char* data, std::size_t length, unsigned char* out);

private:
    TLSCipher() = default;
    bool startLibcrypto(bool encrypt, const TLSBytes& key, const TLSBytes& iv);
    Kind m_kind = Kind::Null;
    evp_cipher_ctx_st* m_ctx = nullptr;
    std::unique_ptr<PYXKRYEncryptionAlgorithm> m_encrypt;
    std::unique_ptr<PYXKRYDecryptionAlgorithm> m_decrypt;
};

#endif
