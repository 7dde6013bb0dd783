// The crypto kit under the software provider: opaque algorithm and key
// objects, algorithm-info and key-info types, method choosers, and calls that
// answer an integer status (0 for success, one of the KIT_ERR_ numbers
// otherwise). The kit never throws and never writes past the maximum output
// length it is given.
//
// Every cycle starts with an init call: an update or final before the first
// init answers KIT_ERR_NOT_INITIALISED; a final ends the cycle and leaves the
// object ready for the next one; a failed update or final breaks the cycle, so
// the next call needs a new init.
//
// Objects are not locked: one object is used by one thread at a time.
#ifndef KIT_H
#define KIT_H

#include <cstddef>

struct KitAlgorithmObject;
struct KitKeyObject;
struct KitAlgorithmInfoType;
struct KitKeyInfoType;
struct KitMethod;

typedef KitAlgorithmObject* KIT_ALGORITHM_OBJ;
typedef KitKeyObject* KIT_KEY_OBJ;
typedef const KitAlgorithmInfoType* KIT_ALGORITHM_INFO_TYPE;
typedef const KitKeyInfoType* KIT_KEY_INFO_TYPE;
// A null-terminated list of the methods an operation may use.
typedef const KitMethod* const* KIT_CHOOSER;
// Progress callbacks of long operations; the kit accepts only null.
typedef void* KIT_SURRENDER_CTX;

// Statuses.
enum {
    KIT_OK = 0,
    KIT_ERR_MEMORY = 101,           // no memory for the kit's own storage
    KIT_ERR_ARGUMENT = 102,         // a null object, pointer or info where one is needed
    KIT_ERR_NOT_INITIALISED = 103,  // update or final outside an init cycle
    KIT_ERR_OUTPUT_LENGTH = 104,    // the output would pass the maximum length
    KIT_ERR_INPUT_LENGTH = 105,     // the input length does not fit the algorithm
    KIT_ERR_NO_ALGORITHM = 106,     // the object has no algorithm info yet
    KIT_ERR_ALGORITHM_SET = 107,    // the object has its algorithm info already
    KIT_ERR_WRONG_ALGORITHM = 108,  // the call does not apply to the object's algorithm
    KIT_ERR_NOT_AVAILABLE = 109,    // the algorithm has no engine in this kit
    KIT_ERR_INFO = 110,             // malformed algorithm info
    KIT_ERR_METHOD = 111,           // the chooser lacks a method the algorithm needs
    KIT_ERR_KEY_SET = 112,          // the key object holds key data already
    KIT_ERR_KEY_INFO = 113,         // key data that the key-info type cannot take or give
    KIT_ERR_WEAK_KEY = 114,         // a weak or semi-weak DES key given as a strong key
    KIT_ERR_KEY_PARITY = 115,       // a DES key read back without odd parity
    KIT_ERR_NO_KEY = 116,           // the key object holds no key data
    KIT_ERR_DATA = 117,             // malformed input (a Base64 character, group or padding)
    KIT_ERR_NOT_SEEDED = 118,       // random bytes asked of a generator nobody seeded
    KIT_ERR_ENGINE = 119,           // the engine underneath failed
    KIT_ERR_SIGNATURE = 120,        // a signature that does not verify
    KIT_ERR_SURRENDER = 121,        // a surrender context was given
};

// Key data of the byte-string key form, and the item form of key components.
struct KitItem {
    unsigned char* data;
    unsigned int len;
};

// Algorithm info of the RC2-CBC rows.
struct KitRC2Params {
    unsigned int effectiveBits;
    unsigned char* iv;  // 8 bytes
};

// Algorithm info of RSA key-pair generation.
struct KitRSAKeyGenParams {
    unsigned int modulusBits;
    KitItem publicExponent;
};

// Algorithm info of DSA parameter generation.
struct KitDSAParamGenParams {
    unsigned int primeBits;
};

// Key components read back from a key object; the bytes are unsigned
// big-endian numbers owned by the key object.
struct KitRSAPublicComponents {
    KitItem modulus;
    KitItem exponent;
};

struct KitRSAPrivateComponents {
    KitItem modulus;
    KitItem publicExponent;
    KitItem privateExponent;
};

struct KitDSAComponents {
    KitItem value;  // y for a public key, x for a private key
    KitItem prime;
    KitItem subPrime;
    KitItem base;
};

// Algorithm-info types. The comment gives the info pointer each takes.
extern const KitAlgorithmInfoType KIT_AI_MD2;               // none
extern const KitAlgorithmInfoType KIT_AI_MD5;               // none
extern const KitAlgorithmInfoType KIT_AI_SHA1;              // none
extern const KitAlgorithmInfoType KIT_AI_MD2_WITH_RSA;      // none
extern const KitAlgorithmInfoType KIT_AI_MD5_WITH_RSA;      // none
extern const KitAlgorithmInfoType KIT_AI_SHA1_WITH_RSA;     // none
extern const KitAlgorithmInfoType KIT_AI_SHA1_WITH_DSA;     // none
extern const KitAlgorithmInfoType KIT_AI_RSA_PUBLIC_PKCS;   // none
extern const KitAlgorithmInfoType KIT_AI_RSA_PRIVATE_PKCS;  // none
extern const KitAlgorithmInfoType KIT_AI_DES_CBC_PAD;       // 8 IV bytes
extern const KitAlgorithmInfoType KIT_AI_DES_CBC;           // 8 IV bytes
extern const KitAlgorithmInfoType KIT_AI_DES_EDE3_CBC_PAD;  // 8 IV bytes
extern const KitAlgorithmInfoType KIT_AI_DES_EDE3_CBC;      // 8 IV bytes
extern const KitAlgorithmInfoType KIT_AI_RC2_CBC_PAD;       // KitRC2Params
extern const KitAlgorithmInfoType KIT_AI_RC2_CBC;           // KitRC2Params
extern const KitAlgorithmInfoType KIT_AI_RC4;               // none
extern const KitAlgorithmInfoType KIT_AI_BASE64;            // none
extern const KitAlgorithmInfoType KIT_AI_RSA_KEYGEN;        // KitRSAKeyGenParams
extern const KitAlgorithmInfoType KIT_AI_DSA_KEYGEN;        // none
extern const KitAlgorithmInfoType KIT_AI_DSA_PARAMGEN;      // KitDSAParamGenParams
extern const KitAlgorithmInfoType KIT_AI_RANDOM;            // none

// Key-info types. The comment gives what the info pointer is.
extern const KitKeyInfoType KIT_KI_BYTES;                   // KitItem
extern const KitKeyInfoType KIT_KI_DES8;                    // 8 bytes
extern const KitKeyInfoType KIT_KI_DES8_STRONG;             // 8 bytes
extern const KitKeyInfoType KIT_KI_DES24_STRONG;            // 24 bytes
extern const KitKeyInfoType KIT_KI_RSA_PUBLIC_DER;          // KitItem: SubjectPublicKeyInfo
extern const KitKeyInfoType KIT_KI_RSA_PRIVATE_DER;         // KitItem: PrivateKeyInfo
extern const KitKeyInfoType KIT_KI_DSA_PUBLIC_DER;          // KitItem: SubjectPublicKeyInfo
extern const KitKeyInfoType KIT_KI_DSA_PRIVATE_DER;         // KitItem: PrivateKeyInfo
extern const KitKeyInfoType KIT_KI_RSA_PUBLIC_COMPONENTS;   // KitRSAPublicComponents, read only
extern const KitKeyInfoType KIT_KI_RSA_PRIVATE_COMPONENTS;  // KitRSAPrivateComponents, read only
extern const KitKeyInfoType KIT_KI_DSA_PUBLIC_COMPONENTS;   // KitDSAComponents, read only
extern const KitKeyInfoType KIT_KI_DSA_PRIVATE_COMPONENTS;  // KitDSAComponents, read only

// Methods for choosers.
extern const KitMethod KIT_METHOD_MD2;
extern const KitMethod KIT_METHOD_MD5;
extern const KitMethod KIT_METHOD_SHA1;
extern const KitMethod KIT_METHOD_RANDOM;
extern const KitMethod KIT_METHOD_RSA_ENCRYPT;          // public-key block type 2
extern const KitMethod KIT_METHOD_RSA_PRIVATE_ENCRYPT;  // private-key block type 1
extern const KitMethod KIT_METHOD_RSA_DECRYPT;
extern const KitMethod KIT_METHOD_RSA_PRIVATE_DECRYPT;
extern const KitMethod KIT_METHOD_DES_CBC_ENCRYPT;
extern const KitMethod KIT_METHOD_DES_CBC_DECRYPT;
extern const KitMethod KIT_METHOD_DES_EDE3_CBC_ENCRYPT;
extern const KitMethod KIT_METHOD_DES_EDE3_CBC_DECRYPT;
extern const KitMethod KIT_METHOD_RC2_CBC_ENCRYPT;
extern const KitMethod KIT_METHOD_RC2_CBC_DECRYPT;
extern const KitMethod KIT_METHOD_RC4_ENCRYPT;
extern const KitMethod KIT_METHOD_RC4_DECRYPT;
extern const KitMethod KIT_METHOD_RSA_SIGN;
extern const KitMethod KIT_METHOD_RSA_VERIFY;
extern const KitMethod KIT_METHOD_DSA_SIGN;
extern const KitMethod KIT_METHOD_DSA_VERIFY;
extern const KitMethod KIT_METHOD_RSA_KEYGEN;
extern const KitMethod KIT_METHOD_DSA_PARAMGEN;
extern const KitMethod KIT_METHOD_DSA_KEYGEN;

// Objects.
int kit_CreateAlgorithmObject(KIT_ALGORITHM_OBJ* object);
void kit_DestroyAlgorithmObject(KIT_ALGORITHM_OBJ* object);  // sets *object to null
// Copies the info and every byte it points to.
int kit_SetAlgorithmInfo(KIT_ALGORITHM_OBJ object, KIT_ALGORITHM_INFO_TYPE type, const void* info);
int kit_CreateKeyObject(KIT_KEY_OBJ* key);
void kit_DestroyKeyObject(KIT_KEY_OBJ* key);  // sets *key to null
// Copies the key data; a key object takes key data once.
int kit_SetKeyInfo(KIT_KEY_OBJ key, KIT_KEY_INFO_TYPE type, const void* info);
// *info points into storage of the key object, valid while the key lives.
int kit_GetKeyInfo(void** info, KIT_KEY_OBJ key, KIT_KEY_INFO_TYPE type);

// Digests.
int kit_DigestInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                   KIT_SURRENDER_CTX surrender);
int kit_DigestUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data, unsigned int length,
                     KIT_SURRENDER_CTX surrender);
int kit_DigestFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                    unsigned int maxOutLength, KIT_SURRENDER_CTX surrender);
// Two states kept beside the running one (slot 0 or 1): a save copies the
// running state of a started digest into the slot; a digest from a state is
// that of the slot's prefix followed by the data, in one cycle that ends as
// a final ends one.
int kit_DigestSaveState(KIT_ALGORITHM_OBJ object, unsigned int slot);
int kit_DigestFromState(KIT_ALGORITHM_OBJ object, unsigned int slot, const unsigned char* data,
                        unsigned int length, unsigned char* out, unsigned int* outLength,
                        unsigned int maxOutLength);
// The same taken count times over (count from 1): each further round digests
// the slot's prefix followed by the round before's digest.
int kit_DigestIterateFromState(KIT_ALGORITHM_OBJ object, unsigned int slot,
                               const unsigned char* data, unsigned int length, unsigned int count,
                               unsigned char* out, unsigned int* outLength,
                               unsigned int maxOutLength);

// The deterministic random generator: its output depends only on the bytes
// given to kit_RandomUpdate since its last init.
int kit_RandomInit(KIT_ALGORITHM_OBJ object, KIT_CHOOSER chooser, KIT_SURRENDER_CTX surrender);
int kit_RandomUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* seed, unsigned int length,
                     KIT_SURRENDER_CTX surrender);
int kit_GenerateRandomBytes(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int length,
                            KIT_SURRENDER_CTX surrender);
// Sets one random object to another's whole state (an init and every mix
// since), so that the two give the same bytes from here on.
int kit_RandomCopy(KIT_ALGORITHM_OBJ to, KIT_ALGORITHM_OBJ from);

// Base64, without line breaks; the decoder skips blanks, tabs and line ends.
int kit_EncodeInit(KIT_ALGORITHM_OBJ object);
int kit_EncodeUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength, const unsigned char* in, unsigned int inLength);
int kit_EncodeFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                    unsigned int maxOutLength);
int kit_DecodeInit(KIT_ALGORITHM_OBJ object);
int kit_DecodeUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength, const unsigned char* in, unsigned int inLength);
int kit_DecodeFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                    unsigned int maxOutLength);

// Ciphers.
int kit_EncryptInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                    KIT_SURRENDER_CTX surrender);
int kit_EncryptUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength, const unsigned char* in, unsigned int inLength,
                      KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender);
int kit_EncryptFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength, KIT_ALGORITHM_OBJ random,
                     KIT_SURRENDER_CTX surrender);
int kit_DecryptInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                    KIT_SURRENDER_CTX surrender);
int kit_DecryptUpdate(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                      unsigned int maxOutLength, const unsigned char* in, unsigned int inLength,
                      KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender);
int kit_DecryptFinal(KIT_ALGORITHM_OBJ object, unsigned char* out, unsigned int* outLength,
                     unsigned int maxOutLength, KIT_ALGORITHM_OBJ random,
                     KIT_SURRENDER_CTX surrender);

// Signatures.
int kit_SignInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                 KIT_SURRENDER_CTX surrender);
int kit_SignUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data, unsigned int length,
                   KIT_SURRENDER_CTX surrender);
int kit_SignFinal(KIT_ALGORITHM_OBJ object, unsigned char* signature, unsigned int* signatureLength,
                  unsigned int maxSignatureLength, KIT_ALGORITHM_OBJ random,
                  KIT_SURRENDER_CTX surrender);
int kit_VerifyInit(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ key, KIT_CHOOSER chooser,
                   KIT_SURRENDER_CTX surrender);
int kit_VerifyUpdate(KIT_ALGORITHM_OBJ object, const unsigned char* data, unsigned int length,
                     KIT_SURRENDER_CTX surrender);
int kit_VerifyFinal(KIT_ALGORITHM_OBJ object, const unsigned char* signature,
                    unsigned int signatureLength, KIT_ALGORITHM_OBJ random,
                    KIT_SURRENDER_CTX surrender);

// Key and parameter generation.
int kit_GenerateInit(KIT_ALGORITHM_OBJ object, KIT_CHOOSER chooser, KIT_SURRENDER_CTX surrender);
int kit_GenerateKeypair(KIT_ALGORITHM_OBJ object, KIT_KEY_OBJ publicKey, KIT_KEY_OBJ privateKey,
                        KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender);
int kit_GenerateParameters(KIT_ALGORITHM_OBJ object, KIT_ALGORITHM_OBJ result,
                           KIT_ALGORITHM_OBJ random, KIT_SURRENDER_CTX surrender);

// Host callbacks: the program that links the kit supplies these, and the kit
// takes all its memory through them.
void kit_host_fill(void* area, int value, unsigned int count);
void kit_host_copy(void* destination, const void* source, unsigned int count);
void kit_host_move(void* destination, const void* source, unsigned int count);
int kit_host_compare(const void* first, const void* second, unsigned int count);
void* kit_host_alloc(unsigned int size);
void* kit_host_realloc(void* block, unsigned int size);
void kit_host_free(void* block);
char* kit_host_strcpy(char* destination, const char* source);
unsigned int kit_host_strlen(const char* text);

#endif
