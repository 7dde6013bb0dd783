// The crypto kit under the software provider against OpenSSL, in one run: MD5
// and SHA-1 against EVP, the provider's keyed-digest class against HMAC() and
// EVP_MAC for HMAC-SHA1, on 64-byte and 16 KB messages, and Base64 encoding
// against EVP_EncodeBlock; DES, triple DES, RC2 and RC4 through the factory's
// objects against EVP at 64 bytes and 16 KB; RSA-1024 and RSA-2048 signing and
// verification and DSA-1024 signing on 1 and 8 threads against EVP_PKEY_sign
// and EVP_PKEY_verify on the same keys; RSA-2048 key generation against
// EVP_PKEY_keygen and 32 random bytes against RAND_bytes_ex, and the random
// object of a signature or encryption on 1 and 8 threads, for information.
// The NewObject rows make the provider's object from the key's DER per
// operation, as its callers do, against the peer's held key. Ends with the time ratio of each pair
// (kit / peer) and a `pair` line with its goal for each row
// with a set goal.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bsafetable.h"
#include "bsafeutility.h"
#include "benchutil.h"
#include "kit.h"
#include "pyxkryattachinfo.h"
#include "randomutility.h"
#include "softwarekryalgorithmfactory.h"
#include "softwarekrydigestalgorithm.h"

namespace {

std::vector<unsigned char> message(size_t n) {
    std::vector<unsigned char> m(n);
    for (size_t i = 0; i < n; ++i) {
        m[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    return m;
}

struct KitObject {
    explicit KitObject(const KitAlgorithmInfoType& type) {
        kit_CreateAlgorithmObject(&obj);
        kit_SetAlgorithmInfo(obj, &type, nullptr);
    }
    ~KitObject() { kit_DestroyAlgorithmObject(&obj); }
    KIT_ALGORITHM_OBJ obj = nullptr;
};

void kit_digest_once(KIT_ALGORITHM_OBJ obj, const unsigned char* data, unsigned int n,
                     unsigned char* out, unsigned int* outLength) {
    kit_DigestInit(obj, nullptr, BSAFE_DIGEST_CHOOSER, nullptr);
    kit_DigestUpdate(obj, data, n, nullptr);
    kit_DigestFinal(obj, out, outLength, 20, nullptr);
}

void Kit_Digest(benchmark::State& state, const KitAlgorithmInfoType* type) {
    std::vector<unsigned char> m = message(state.range(0));
    KitObject d(*type);
    unsigned char out[20];
    unsigned int n = 0;
    for (auto _ : state) {
        kit_digest_once(d.obj, m.data(), static_cast<unsigned int>(m.size()), out, &n);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

void EVP_Digest(benchmark::State& state, const char* name) {
    std::vector<unsigned char> m = message(state.range(0));
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, m.data(), m.size());
        EVP_DigestFinal_ex(ctx, out, &n);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * m.size());
}

const unsigned char kHmacKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                    0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};

// The provider's own keyed digest, made as the factory makes it: the class
// over a SHA-1 digest object, one digestData call per message.
void Kit_HMAC_SHA1(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    PYXASNCBuffer key(const_cast<unsigned char*>(kHmacKey), sizeof kHmacKey);
    SoftwareKRYKeyedDigestAlgorithm hmac(
        new SoftwareKRYDigestAlgorithm(BSAFEUtility::Algorithm(BSAFE_ROW_SHA1, nullptr)), key);
    PYXASNCBuffer data(m.data(), static_cast<std::uint32_t>(m.size()));
    for (auto _ : state) {
        PYXBuffer out = hmac.digestData(data);
        benchmark::DoNotOptimize(out.getValue());
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

// OpenSSL's one-call HMAC() on the same key and message.
void HMAC_HMAC_SHA1(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        HMAC(EVP_sha1(), kHmacKey, sizeof kHmacKey, m.data(), m.size(), out, &n);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

// Keyed once, as the provider's object is: each message starts from the
// key's prepared state (EVP_MAC_init without a key).
void EVP_HMAC_SHA1(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_CTX_set_params(ctx, params);
    EVP_MAC_init(ctx, kHmacKey, sizeof kHmacKey, nullptr);
    unsigned char out[20];
    size_t n = 0;
    for (auto _ : state) {
        EVP_MAC_init(ctx, nullptr, 0, nullptr);
        EVP_MAC_update(ctx, m.data(), m.size());
        EVP_MAC_final(ctx, out, &n, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    state.SetBytesProcessed(state.iterations() * m.size());
}

void Kit_Base64(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    KitObject b(KIT_AI_BASE64);
    unsigned int room = 4 * static_cast<unsigned int>(m.size() / 3) + 20;
    std::vector<unsigned char> out(room + 20);
    for (auto _ : state) {
        unsigned int n = 0, last = 0;
        kit_EncodeInit(b.obj);
        kit_EncodeUpdate(b.obj, out.data(), &n, room, m.data(),
                         static_cast<unsigned int>(m.size()));
        kit_EncodeFinal(b.obj, out.data() + n, &last, 20);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

void EVP_Base64(benchmark::State& state) {
    std::vector<unsigned char> m = message(state.range(0));
    std::vector<unsigned char> out(4 * ((m.size() + 2) / 3) + 1);
    for (auto _ : state) {
        EVP_EncodeBlock(out.data(), m.data(), static_cast<int>(m.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

BENCHMARK_CAPTURE(Kit_Digest, MD5, &KIT_AI_MD5)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(EVP_Digest, MD5, "MD5")->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(Kit_Digest, SHA1, &KIT_AI_SHA1)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(EVP_Digest, SHA1, "SHA1")->Arg(64)->Arg(16384);
BENCHMARK(Kit_HMAC_SHA1)->Arg(64)->Arg(16384);
BENCHMARK(EVP_HMAC_SHA1)->Arg(64)->Arg(16384);
BENCHMARK(HMAC_HMAC_SHA1)->Arg(64)->Arg(16384);
BENCHMARK(Kit_Base64)->Arg(64)->Arg(16384);
BENCHMARK(EVP_Base64)->Arg(64)->Arg(16384);

const SoftwareKRYAlgorithmFactory& factory() {
    static SoftwareKRYAlgorithmFactory f{PYXKRYAttachInfo::SOFTWARE()};
    return f;
}

// The peer's own library context, with the legacy ciphers.
OSSL_LIB_CTX* peer_context() {
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
        OSSL_PROVIDER_load(c, "default");
        OSSL_PROVIDER_load(c, "legacy");
        return c;
    }();
    return context;
}

struct CipherCase {
    PYXKRYKey::Algorithm algorithm;
    unsigned keyLength;
    const char* evpName;
};

const CipherCase kDES = {PYXKRYKey::ALGORITHM_DES, 8, "DES-CBC"};
const CipherCase kDES3 = {PYXKRYKey::ALGORITHM_DES3KEY, 24, "DES-EDE3-CBC"};
const CipherCase kRC2 = {PYXKRYKey::ALGORITHM_RC2, 16, "RC2-CBC"};
const CipherCase kRC4 = {PYXKRYKey::ALGORITHM_RC4, 16, "RC4"};

// One encryptData per iteration: an init, an update and the final.
void Kit_Cipher(benchmark::State& state, const CipherCase* c) {
    std::vector<unsigned char> m = message(state.range(0));
    std::vector<unsigned char> key = message(c->keyLength);
    unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PYXKRYKey k(PYXKRYKey::TYPE_SECRET, c->algorithm, PYXKRYKey::FORMAT_CLEAR_BUFFER,
                PYXASNCBuffer(key.data(), c->keyLength));
    PYXASNCBuffer ivView(iv, 8);
    std::unique_ptr<PYXKRYEncryptionAlgorithm> e(
        c->algorithm == PYXKRYKey::ALGORITHM_DES
            ? factory().make_DESCBCIV8_EncryptionAlgorithm(k, ivView, true)
        : c->algorithm == PYXKRYKey::ALGORITHM_DES3KEY
            ? factory().make_DES3KEYEDECBCIV8_EncryptionAlgorithm(k, ivView, true)
        : c->algorithm == PYXKRYKey::ALGORITHM_RC2
            ? factory().make_RC2CBCIV8_EncryptionAlgorithm(k, ivView, true)
            : factory().make_RC4_EncryptionAlgorithm(k));
    PYXASNCBuffer data(m.data(), static_cast<std::uint32_t>(m.size()));
    for (auto _ : state) {
        PYXBuffer out = e->encryptData(data);
        benchmark::DoNotOptimize(out.getValue());
    }
    state.SetBytesProcessed(state.iterations() * m.size());
}

void EVP_Cipher(benchmark::State& state, const CipherCase* c) {
    std::vector<unsigned char> m = message(state.range(0));
    std::vector<unsigned char> key = message(c->keyLength);
    unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<unsigned char> out(m.size() + 16);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(peer_context(), c->evpName, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0, f = 0;
        EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(c->keyLength));
        EVP_EncryptInit_ex2(ctx, nullptr, key.data(), iv, nullptr);
        EVP_EncryptUpdate(ctx, out.data(), &n, m.data(), static_cast<int>(m.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + n, &f);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * m.size());
}

BENCHMARK_CAPTURE(Kit_Cipher, DES, &kDES)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(EVP_Cipher, DES, &kDES)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(Kit_Cipher, DES3, &kDES3)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(EVP_Cipher, DES3, &kDES3)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(Kit_Cipher, RC2, &kRC2)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(EVP_Cipher, RC2, &kRC2)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(Kit_Cipher, RC4, &kRC4)->Arg(64)->Arg(16384);
BENCHMARK_CAPTURE(EVP_Cipher, RC4, &kRC4)->Arg(64)->Arg(16384);

// Key pairs made once by the provider; the peer reads the same DER.
struct KeyCase {
    PYXKRYKey::Algorithm algorithm;
    unsigned bits;
};
const KeyCase kRSA1024 = {PYXKRYKey::ALGORITHM_RSA, 1024};
const KeyCase kRSA2048 = {PYXKRYKey::ALGORITHM_RSA, 2048};
const KeyCase kDSA1024 = {PYXKRYKey::ALGORITHM_DSA, 1024};

const PYXKRYKeyPair& key_pair(const KeyCase* c) {
    static std::mutex lock;
    static std::map<const KeyCase*, PYXKRYKeyPair> pairs;
    std::lock_guard<std::mutex> hold(lock);
    auto it = pairs.find(c);
    if (it == pairs.end()) {
        std::unique_ptr<PYXKRYPublicKeyGenAlgorithm> g(
            c->algorithm == PYXKRYKey::ALGORITHM_RSA
                ? factory().make_RSA_PublicKeyGenAlgorithm(c->bits)
                : factory().make_DSA_PublicKeyGenAlgorithm(c->bits));
        it = pairs.emplace(c, g->generateKeyPair()).first;
    }
    return it->second;
}

EVP_PKEY* peer_key(const PYXKRYKey& key, bool isPrivate) {
    const unsigned char* p = key.getKeyBlob().getValue();
    long n = static_cast<long>(key.getKeyBlob().getLength());
    if (!isPrivate) {
        return d2i_PUBKEY_ex(nullptr, &p, n, peer_context(), nullptr);
    }
    PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, n);
    EVP_PKEY* pkey = EVP_PKCS82PKEY_ex(p8, peer_context(), nullptr);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return pkey;
}

const unsigned char kSHA1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                     0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};

void Kit_Sign(benchmark::State& state, const KeyCase* c) {
    const PYXKRYKeyPair& pair = key_pair(c);
    std::unique_ptr<PYXKRYSignatureAlgorithm> s(
        c->algorithm == PYXKRYKey::ALGORITHM_RSA
            ? factory().make_SHA1WithRSA_SignatureAlgorithm(pair.getPrivateKey())
            : factory().make_SHA1WithDSA_SignatureAlgorithm(pair.getPrivateKey()));
    std::vector<unsigned char> m = message(64);
    PYXASNCBuffer data(m.data(), 64);
    for (auto _ : state) {
        PYXBuffer signature = s->signData(data);
        benchmark::DoNotOptimize(signature.getValue());
    }
}

// SHA-1, the DigestInfo for RSA, then EVP_PKEY_sign: the same work. The
// contexts are kept and the signing one initialised once, as the kit keeps
// its digest and signing contexts.
void EVP_Sign(benchmark::State& state, const KeyCase* c) {
    const PYXKRYKeyPair& pair = key_pair(c);
    EVP_PKEY* pkey = peer_key(pair.getPrivateKey(), true);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(peer_context(), pkey, nullptr);
    EVP_MD* sha1 = EVP_MD_fetch(peer_context(), "SHA1", nullptr);
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    std::vector<unsigned char> m = message(64);
    const bool rsa = c->algorithm == PYXKRYKey::ALGORITHM_RSA;
    unsigned char tbs[64];
    unsigned char signature[512];
    EVP_PKEY_sign_init(ctx);
    if (rsa) {
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    }
    for (auto _ : state) {
        unsigned int at = 0;
        if (rsa) {
            std::memcpy(tbs, kSHA1Prefix, sizeof kSHA1Prefix);
            at = sizeof kSHA1Prefix;
        }
        unsigned int n = 0;
        EVP_DigestInit_ex2(digest, sha1, nullptr);
        EVP_DigestUpdate(digest, m.data(), m.size());
        EVP_DigestFinal_ex(digest, tbs + at, &n);
        size_t length = sizeof signature;
        EVP_PKEY_sign(ctx, signature, &length, tbs, at + n);
        benchmark::DoNotOptimize(signature);
    }
    EVP_MD_CTX_free(digest);
    EVP_MD_free(sha1);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
}

void Kit_Verify(benchmark::State& state, const KeyCase* c) {
    const PYXKRYKeyPair& pair = key_pair(c);
    std::unique_ptr<PYXKRYSignatureAlgorithm> s(
        factory().make_SHA1WithRSA_SignatureAlgorithm(pair.getPrivateKey()));
    std::unique_ptr<PYXKRYVerificationAlgorithm> v(
        factory().make_SHA1WithRSA_VerificationAlgorithm(pair.getPublicKey()));
    std::vector<unsigned char> m = message(64);
    PYXASNCBuffer data(m.data(), 64);
    PYXBuffer signature = s->signData(data);
    for (auto _ : state) {
        benchmark::DoNotOptimize(v->verifyData(data, signature.get()));
    }
}

void EVP_Verify(benchmark::State& state, const KeyCase* c) {
    const PYXKRYKeyPair& pair = key_pair(c);
    std::unique_ptr<PYXKRYSignatureAlgorithm> s(
        factory().make_SHA1WithRSA_SignatureAlgorithm(pair.getPrivateKey()));
    std::vector<unsigned char> m = message(64);
    PYXBuffer signature = s->signData(PYXASNCBuffer(m.data(), 64));
    EVP_PKEY* pkey = peer_key(pair.getPublicKey(), false);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(peer_context(), pkey, nullptr);
    EVP_MD* sha1 = EVP_MD_fetch(peer_context(), "SHA1", nullptr);
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    unsigned char tbs[64];
    std::memcpy(tbs, kSHA1Prefix, sizeof kSHA1Prefix);
    // Initialised once, with a kept digest context, as the kit keeps its
    // verification and digest contexts.
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    for (auto _ : state) {
        unsigned int n = 0;
        EVP_DigestInit_ex2(digest, sha1, nullptr);
        EVP_DigestUpdate(digest, m.data(), m.size());
        EVP_DigestFinal_ex(digest, tbs + sizeof kSHA1Prefix, &n);
        benchmark::DoNotOptimize(EVP_PKEY_verify(ctx, signature.getValue(), signature.getLength(),
                                                 tbs, sizeof kSHA1Prefix + n));
    }
    EVP_MD_CTX_free(digest);
    EVP_MD_free(sha1);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
}

BENCHMARK_CAPTURE(Kit_Sign, RSA1024, &kRSA1024)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_Sign, RSA1024, &kRSA1024)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(Kit_Sign, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_Sign, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(Kit_Verify, RSA1024, &kRSA1024)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_Verify, RSA1024, &kRSA1024)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(Kit_Verify, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_Verify, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(Kit_Sign, DSA1024, &kDSA1024)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_Sign, DSA1024, &kDSA1024)->Threads(1)->Threads(8)->UseRealTime();

// The callers' own pattern: a new algorithm object from the key's DER for
// each operation (a certificate's signature, a handshake's key exchange).
void Kit_VerifyNewObject(benchmark::State& state, const KeyCase* c) {
    const PYXKRYKeyPair& pair = key_pair(c);
    std::unique_ptr<PYXKRYSignatureAlgorithm> s(
        factory().make_SHA1WithRSA_SignatureAlgorithm(pair.getPrivateKey()));
    std::vector<unsigned char> m = message(64);
    PYXASNCBuffer data(m.data(), 64);
    PYXBuffer signature = s->signData(data);
    for (auto _ : state) {
        std::unique_ptr<PYXKRYVerificationAlgorithm> v(
            factory().make_SHA1WithRSA_VerificationAlgorithm(pair.getPublicKey()));
        benchmark::DoNotOptimize(v->verifyData(data, signature.get()));
    }
}

void Kit_SignNewObject(benchmark::State& state, const KeyCase* c) {
    const PYXKRYKeyPair& pair = key_pair(c);
    std::vector<unsigned char> m = message(64);
    PYXASNCBuffer data(m.data(), 64);
    for (auto _ : state) {
        std::unique_ptr<PYXKRYSignatureAlgorithm> s(
            factory().make_SHA1WithRSA_SignatureAlgorithm(pair.getPrivateKey()));
        PYXBuffer signature = s->signData(data);
        benchmark::DoNotOptimize(signature.getValue());
    }
}

// A 48-byte secret under the public key, opened by the private one.
PYXBuffer rsa_block(const PYXKRYKeyPair& pair) {
    std::unique_ptr<PYXKRYEncryptionAlgorithm> e(
        factory().make_RSAPKCS_EncryptionAlgorithm(pair.getPublicKey()));
    std::vector<unsigned char> m = message(48);
    return e->encryptData(PYXASNCBuffer(m.data(), 48));
}

void Kit_DecryptNewObject(benchmark::State& state, const KeyCase* c) {
    const PYXKRYKeyPair& pair = key_pair(c);
    PYXBuffer block = rsa_block(pair);
    for (auto _ : state) {
        std::unique_ptr<PYXKRYDecryptionAlgorithm> d(
            factory().make_RSAPKCS_DecryptionAlgorithm(pair.getPrivateKey(), nullptr));
        PYXBuffer out = d->decryptData(block.get());
        benchmark::DoNotOptimize(out.getValue());
    }
}

void Kit_Decrypt(benchmark::State& state, const KeyCase* c) {
    const PYXKRYKeyPair& pair = key_pair(c);
    PYXBuffer block = rsa_block(pair);
    std::unique_ptr<PYXKRYDecryptionAlgorithm> d(
        factory().make_RSAPKCS_DecryptionAlgorithm(pair.getPrivateKey(), nullptr));
    for (auto _ : state) {
        PYXBuffer out = d->decryptData(block.get());
        benchmark::DoNotOptimize(out.getValue());
    }
}

void EVP_Decrypt(benchmark::State& state, const KeyCase* c) {
    const PYXKRYKeyPair& pair = key_pair(c);
    PYXBuffer block = rsa_block(pair);
    EVP_PKEY* pkey = peer_key(pair.getPrivateKey(), true);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(peer_context(), pkey, nullptr);
    unsigned char out[512];
    for (auto _ : state) {
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        size_t length = sizeof out;
        EVP_PKEY_decrypt(ctx, out, &length, block.getValue(), block.getLength());
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
}

void EVP_DecryptNewObject(benchmark::State& state, const KeyCase* c) {
    EVP_Decrypt(state, c);
}
void EVP_SignNewObject(benchmark::State& state, const KeyCase* c) {
    EVP_Sign(state, c);
}
void EVP_VerifyNewObject(benchmark::State& state, const KeyCase* c) {
    EVP_Verify(state, c);
}

BENCHMARK_CAPTURE(Kit_VerifyNewObject, RSA1024, &kRSA1024)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_VerifyNewObject, RSA1024, &kRSA1024)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(Kit_VerifyNewObject, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_VerifyNewObject, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(Kit_SignNewObject, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_SignNewObject, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(Kit_Decrypt, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_Decrypt, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(Kit_DecryptNewObject, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(EVP_DecryptNewObject, RSA2048, &kRSA2048)->Threads(1)->Threads(8)->UseRealTime();

void Kit_KeyGen_RSA2048(benchmark::State& state) {
    std::unique_ptr<PYXKRYPublicKeyGenAlgorithm> g(factory().make_RSA_PublicKeyGenAlgorithm(2048));
    for (auto _ : state) {
        PYXKRYKeyPair pair = g->generateKeyPair();
        benchmark::DoNotOptimize(pair.getPublicKey().getKeyBlob().getValue());
    }
}

void EVP_KeyGen_RSA2048(benchmark::State& state) {
    for (auto _ : state) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(peer_context(), "RSA", nullptr);
        EVP_PKEY* pkey = nullptr;
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048);
        EVP_PKEY_generate(ctx, &pkey);
        benchmark::DoNotOptimize(pkey);
        EVP_PKEY_free(pkey);
        EVP_PKEY_CTX_free(ctx);
    }
}

BENCHMARK(Kit_KeyGen_RSA2048)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(EVP_KeyGen_RSA2048)->Unit(benchmark::kMillisecond)->Iterations(10);

// 32 random bytes as the SSL engine asks for a hello's random: a generator
// from the factory per request, against RAND_bytes_ex on the peer's context.
void Kit_Random(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<PYXKRYRandomDataGenAlgorithm> r(
            factory().make_Default_RandomDataGenAlgorithm(nullptr));
        PYXBuffer out = r->generateRandomData(32);
        benchmark::DoNotOptimize(out.getValue());
    }
}

void EVP_Random(benchmark::State& state) {
    unsigned char out[32];
    for (auto _ : state) {
        RAND_bytes_ex(peer_context(), out, sizeof out, 0);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(Kit_Random)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(EVP_Random)->Threads(1)->Threads(8)->UseRealTime();

// The random object each DSA signature and RSA encryption takes, seeded
// with 256 bytes of the process-wide generator, for information (libcrypto
// draws its nonces and padding itself): on 8 threads the generator's lock.
void Kit_RandomObject(benchmark::State& state) {
    for (auto _ : state) {
        BSAFEUtility::Algorithm r = getBSAFERandomDataGenAlgorithm();
        benchmark::DoNotOptimize(r.getObject());
    }
}
BENCHMARK(Kit_RandomObject)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

// Every "Kit_X" run beside its "EVP_X" or "HMAC_X" peer.
int main(int argc, char** argv) {
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    std::printf(
        "\nkit / peer (1.10 is the limit for ciphers at 16384 bytes; RSA rates at least "
        "0.95 of the peer's, that is at most 1.05x its time)\n");
    for (const auto& entry : reporter.times()) {
        const std::string& name = entry.first;
        if (name.rfind("Kit_", 0) != 0) {
            continue;
        }
        for (const char* peer : {"EVP_", "HMAC_"}) {
            reporter.print_ratio(name, peer + name.substr(4), 6);
        }
    }
    std::printf("\n");
    struct Row {
        const char* what;
        const char* name;  // after "Kit_" and "EVP_"
    } rows[] = {
        {"RSA-2048 decryption, new key object, 1 thread",
         "DecryptNewObject/RSA2048/real_time/threads:1"},
        {"RSA-2048 signature, new key object, 1 thread",
         "SignNewObject/RSA2048/real_time/threads:1"},
        {"DSA-1024 signing, 1 thread", "Sign/DSA1024/real_time/threads:1"},
        {"DSA-1024 signing, 8 threads", "Sign/DSA1024/real_time/threads:8"},
        {"keyed SHA-1 digest of 64 B vs EVP_MAC", "HMAC_SHA1/64"},
    };
    for (const Row& r : rows) {
        reporter.print_pair(r.what, std::string("Kit_") + r.name, std::string("EVP_") + r.name,
                            0.95);
    }
    return rc;
}
