// What the kit's own files share: the descriptions behind the info types and
// methods, the object layouts, the library context and the engines.
#ifndef KITINTERNAL_H
#define KITINTERNAL_H

#include <nettle/md2.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <openssl/types.h>

#include <cstdint>

#include "kit.h"
#include "softcrypttesthooks.h"

enum KitFamily {
    KIT_FAMILY_DIGEST,
    KIT_FAMILY_SIGNATURE,
    KIT_FAMILY_CIPHER,
    KIT_FAMILY_BASE64,
    KIT_FAMILY_KEYGEN,
    KIT_FAMILY_PARAMGEN,
    KIT_FAMILY_RANDOM,
};

// Method identifiers; a chooser must hold a method for each one an algorithm needs.
enum KitMethodId {
    KIT_MID_NONE,
    KIT_MID_MD2,
    KIT_MID_MD5,
    KIT_MID_SHA1,
    KIT_MID_RANDOM,
    KIT_MID_RSA_ENCRYPT,
    KIT_MID_RSA_PRIVATE_ENCRYPT,
    KIT_MID_RSA_DECRYPT,
    KIT_MID_RSA_PRIVATE_DECRYPT,
    KIT_MID_DES_CBC_ENCRYPT,
    KIT_MID_DES_CBC_DECRYPT,
    KIT_MID_DES_EDE3_CBC_ENCRYPT,
    KIT_MID_DES_EDE3_CBC_DECRYPT,
    KIT_MID_RC2_CBC_ENCRYPT,
    KIT_MID_RC2_CBC_DECRYPT,
    KIT_MID_RC4_ENCRYPT,
    KIT_MID_RC4_DECRYPT,
    KIT_MID_RSA_SIGN,
    KIT_MID_RSA_VERIFY,
    KIT_MID_DSA_SIGN,
    KIT_MID_DSA_VERIFY,
    KIT_MID_RSA_KEYGEN,
    KIT_MID_DSA_PARAMGEN,
    KIT_MID_DSA_KEYGEN,
};

enum KitDigestKind { KIT_DIGEST_NONE, KIT_DIGEST_MD2, KIT_DIGEST_MD5, KIT_DIGEST_SHA1 };

struct KitMethod {
    const char* name;
    KitMethodId id;
};

enum KitCipherKind {
    KIT_CIPHER_NONE,
    KIT_CIPHER_DES,
    KIT_CIPHER_DES_EDE3,
    KIT_CIPHER_RC2,
    KIT_CIPHER_RC4,
    KIT_CIPHER_RSA_PUBLIC,   // public-key blocks of type 2, recovered from type 1
    KIT_CIPHER_RSA_PRIVATE,  // private-key blocks of type 1, recovered from type 2
};

enum KitPublicKind { KIT_PK_NONE, KIT_PK_RSA, KIT_PK_DSA };

struct KitAlgorithmInfoType {
    const char* name;
    KitFamily family;
    KitDigestKind digest;  // the digest a digest or signature algorithm runs
    bool available;        // an engine exists for it in this kit
    KitPublicKind pk;      // the key kind of a signature or generation algorithm
    KitCipherKind cipher;
    bool pad;  // PKCS #5 padding of a CBC cipher
};

enum KitKeyForm {
    KIT_FORM_BYTES,
    KIT_FORM_DES8,
    KIT_FORM_DES8_STRONG,
    KIT_FORM_DES24_STRONG,
    KIT_FORM_RSA_PUBLIC_DER,
    KIT_FORM_RSA_PRIVATE_DER,
    KIT_FORM_DSA_PUBLIC_DER,
    KIT_FORM_DSA_PRIVATE_DER,
    KIT_FORM_RSA_PUBLIC_COMPONENTS,
    KIT_FORM_RSA_PRIVATE_COMPONENTS,
    KIT_FORM_DSA_PUBLIC_COMPONENTS,
    KIT_FORM_DSA_PRIVATE_COMPONENTS,
};

struct KitKeyInfoType {
    const char* name;
    KitKeyForm form;
};

// The process's one OpenSSL library context of the kit, with the default and
// the legacy providers loaded and the algorithms the engines use fetched once.
struct KitLibrary {
    OSSL_LIB_CTX* context;
    EVP_MD* md5;
    EVP_MD* sha1;
    EVP_MD* sha256;
    EVP_MAC* hmac;
    bool ready;   // the default provider and the fetches above
    bool legacy;  // ready, and the legacy provider too
};
const KitLibrary& kit_library();
// Whether the providers an algorithm's engine needs are there.
bool kit_engine_ready(KIT_ALGORITHM_INFO_TYPE type);

// Makes an engine's pkey and pctx those of key, reusing them when key is the
// one they were made for; the engine holds a reference on the key.
int kit_bind_pkey(EVP_PKEY*& pkey, EVP_PKEY_CTX*& pctx, EVP_PKEY* key);

// Storage taken through the host callbacks; wiped before it is released when
// it held key material or generator state.
void* kit_alloc_zeroed(std::size_t size);
void kit_release(void* block, std::size_t size, bool wipe);

// Digest engine: MD5 and SHA-1 on libcrypto's plain functions (offered only
// while the library context has them), MD2 on Nettle. A plain state is
// copied as a value, where copying an EVP context allocates and frees one.
union KitDigestState {
    md2_ctx md2;
    MD5_CTX md5;
    SHA_CTX sha1;
};
struct KitDigestEngine {
    KitDigestKind kind;
    bool restart;  // the previous cycle ended with a final
    KitDigestState state;
    // The saved states.
    bool saved[2];
    KitDigestState savedState[2];
};
int kit_digest_create(KitDigestEngine** engine, KitDigestKind kind);
void kit_digest_destroy(KitDigestEngine* engine);
int kit_digest_start(KitDigestEngine* engine);
int kit_digest_update(KitDigestEngine* engine, const unsigned char* data, unsigned int length);
int kit_digest_save(KitDigestEngine* engine, unsigned int slot);
int kit_digest_from_state(KitDigestEngine* engine, unsigned int slot, const unsigned char* data,
                          unsigned int length, unsigned char* out, unsigned int* outLength,
                          unsigned int maxOutLength);
int kit_digest_finish(KitDigestEngine* engine, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength);
unsigned int kit_digest_length(KitDigestKind kind);

// Base64 coder state, one per direction.
struct KitBase64Encoder {
    unsigned char pending[2];
    unsigned int pendingCount;
};
struct KitBase64Decoder {
    std::uint32_t bits;    // sextets of the group read so far
    unsigned int count;    // characters of the group read so far, 0 to 3
    unsigned int padding;  // '=' read in the current group
    bool ended;            // a padded group closed the data
};
void kit_base64_encoder_start(KitBase64Encoder* e);
int kit_base64_encode_update(KitBase64Encoder* e, unsigned char* out, unsigned int* outLength,
                             unsigned int maxOutLength, const unsigned char* in,
                             unsigned int inLength);
int kit_base64_encode_final(KitBase64Encoder* e, unsigned char* out, unsigned int* outLength,
                            unsigned int maxOutLength);
void kit_base64_decoder_start(KitBase64Decoder* d);
int kit_base64_decode_update(KitBase64Decoder* d, unsigned char* out, unsigned int* outLength,
                             unsigned int maxOutLength, const unsigned char* in,
                             unsigned int inLength);
int kit_base64_decode_final(KitBase64Decoder* d, unsigned char* out, unsigned int* outLength,
                            unsigned int maxOutLength);

// Deterministic random generator: HMAC-DRBG with SHA-256 (libcrypto's plain
// functions, offered while the library context has SHA-256), seeded only by
// its caller.
struct KitRandomEngine {
    // What a draw reads and writes, kept together: the process-wide
    // generator's lines move between the cores of the threads that draw.
    unsigned char key[32];
    unsigned char value[32];
    // HMAC: SHA-256's words after the inner and the outer pad of key, valid
    // while keyed is set; every step of the generator that changes key sets
    // them again.
    std::uint32_t inner[8];
    std::uint32_t outer[8];
    bool keyed;
    bool seeded;
    // The last mix, applied at the next mix or draw: a private generator
    // that is seeded and never drawn from costs no update.
    bool hasPending;
    unsigned int pendingLength;
    unsigned char pending[256];
};
int kit_random_create(KitRandomEngine** engine);
void kit_random_destroy(KitRandomEngine* engine);
void kit_random_start(KitRandomEngine* engine);
int kit_random_mix(KitRandomEngine* engine, const unsigned char* seed, unsigned int length);
int kit_random_generate(KitRandomEngine* engine, unsigned char* out, unsigned int length);

// Cipher engine: DES, triple DES, RC2 and RC4 through the library context,
// and RSA PKCS #1 v1.5, whose input is collected until the final.
struct KitCipherEngine {
    KitCipherKind kind;
    bool pad;
    unsigned char iv[8];
    unsigned int rc2Bits;
    EVP_CIPHER* cipher;
    EVP_CIPHER_CTX* ctx;
    EVP_PKEY* pkey;  // the key pctx was made for, held by a reference
    EVP_PKEY_CTX* pctx;
    bool encrypt;  // direction of the running cycle
    unsigned char* input;
    unsigned int inputLength;
    unsigned int inputRoom;
};
int kit_cipher_create(KitCipherEngine** engine, const KitAlgorithmInfoType* type, const void* info);
void kit_cipher_destroy(KitCipherEngine* engine);
int kit_cipher_start(KitCipherEngine* engine, KitKeyObject* key, bool encrypt);
int kit_cipher_update(KitCipherEngine* engine, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength, const unsigned char* in, unsigned int inLength);
int kit_cipher_finish(KitCipherEngine* engine, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength, KitAlgorithmObject* random);

// Signature engine: the kit's digest, then RSA over the DigestInfo or DSA over
// the SHA-1 value, without a digest of OpenSSL's.
struct KitSignatureEngine {
    KitPublicKind pk;
    KitDigestEngine* digest;
    EVP_PKEY* pkey;
    EVP_PKEY_CTX* pctx;
    bool verifyReady;  // pctx is initialised for verification with pkey
    bool keepable;     // and may be kept for reuse after this engine
    bool signReady;    // pctx is initialised for signing with pkey
    // With a reference, the key object's key when pkey is the engine's own
    // copy of it; copied tells that a copy was tried.
    EVP_PKEY* copiedFrom;
    bool copied;
};
int kit_signature_create(KitSignatureEngine** engine, const KitAlgorithmInfoType* type);
void kit_signature_destroy(KitSignatureEngine* engine);
int kit_signature_start(KitSignatureEngine* engine, KitKeyObject* key, bool sign);
int kit_signature_sign(KitSignatureEngine* engine, unsigned char* signature,
                       unsigned int* signatureLength, unsigned int maxSignatureLength);
int kit_signature_verify(KitSignatureEngine* engine, const unsigned char* signature,
                         unsigned int signatureLength);

// Key and parameter generation.
struct KitGenerateEngine {
    KitPublicKind pk;
    unsigned int bits;  // modulus or prime size
    unsigned char* exponent;
    unsigned int exponentLength;
    EVP_PKEY* parameters;  // DSA p, q and g, once generated
};
int kit_generate_create(KitGenerateEngine** engine, const KitAlgorithmInfoType* type,
                        const void* info);
void kit_generate_destroy(KitGenerateEngine* engine);
int kit_generate_parameters(KitGenerateEngine* engine, EVP_PKEY** parameters);
int kit_generate_keypair(KitGenerateEngine* engine, EVP_PKEY** pair);

struct KitAlgorithmObject {
    const KitAlgorithmInfoType* type;
    // Per direction where the algorithm has two (Base64, ciphers, signatures),
    // otherwise the first.
    bool initialised[2];
    KitDigestEngine* digest;
    KitRandomEngine* random;
    KitBase64Encoder encoder;
    KitBase64Decoder decoder;
    KitCipherEngine* cipher;
    KitSignatureEngine* signature;
    KitGenerateEngine* generate;
};

// A random object that kit calls can take: a seeded generator in its cycle.
bool kit_random_ready(const KitAlgorithmObject* random);

enum { KIT_FORM_COUNT = KIT_FORM_DSA_PRIVATE_COMPONENTS + 1 };

struct KitKeyBlock;  // storage a key object owns until it is destroyed

struct KitKeyObject {
    const KitKeyInfoType* type;  // the form the key data was set in; null while empty
    // Secret keys (byte string and DES forms).
    unsigned char* bytes;
    unsigned int length;
    // Asymmetric keys.
    EVP_PKEY* pkey;
    bool hasPrivate;
    // What kit_GetKeyInfo handed out, per form, kept for the key's life.
    void* forms[KIT_FORM_COUNT];
    KitKeyBlock* blocks;
};

// Fills two empty key objects from a generated key pair: the public one with
// its public half only. Takes no reference of its own from the caller.
int kit_key_set_pair(KitKeyObject* publicKey, KitKeyObject* privateKey, EVP_PKEY* pair);

// Drops the public keys kept for reuse, before the library context goes;
// none are kept after it.
void kit_key_cache_close();
// The same for the verification contexts kept for reuse.
void kit_signature_cache_close();

#endif
