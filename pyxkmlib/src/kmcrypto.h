// The library's crypto steps, each forwarded to the core's crypto utility
// with the library's algorithm factory, and the streaming digests of the
// key-ring file.
#ifndef KMCRYPTO_H
#define KMCRYPTO_H

#include <cstdint>

#include "asnbuffer.h"
#include "pyxbuffer.h"
#include "pyxkrykey.h"
#include "pyxstring.h"

class PYXASNAlgorithmID;
class PYXASNBitString;
class PYXASNEncryptedPrivateKeyInfo;
class PYXASNKeyRecord;
class PYXASNPrivateKeyInfo;
class PYXKRYDigestAlgorithm;

// A digest object: kind 4 and the algorithm, which the object owns.
struct KMCMS_Algorithm {
    std::int32_t kind;
    PYXKRYDigestAlgorithm* algorithm;
};
constexpr std::int32_t KMCMS_DIGEST_ALGORITHM = 4;

// Bytes from PYXKM_Calloc, zero-filled before they are freed.
struct KMCMS_Buffer {
    std::uint32_t length;
    unsigned char* data;
};

// These raise the core's exceptions on failure.
PYXBuffer KMCMS_GenerateRandomData(unsigned int length, const PYXBuffer* seed);
PYXKRYKeyPair KMCMS_RSA_GenerateKeyPair(unsigned int modulusBits);
// Both encrypt with pbeWithMD2AndDES-CBC, a fresh 8-byte salt and 5 iterations.
void KMCMS_GetEncryptedPrivateKeyInfo(const PYXASNPrivateKeyInfo& privateKeyInfo,
                                      const PYXBuffer& password,
                                      PYXASNEncryptedPrivateKeyInfo& out);
void KMCMS_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2(
    const PYXASNPrivateKeyInfo& privateKeyInfo, const PYXBuffer& password,
    PYXASNEncryptedPrivateKeyInfo& out);
// Any password scheme the utility knows.
void KMCMS_GetPrivateKeyInfo(const PYXASNEncryptedPrivateKeyInfo& epki, const PYXBuffer& password,
                             PYXASNPrivateKeyInfo& out);
void KMCMS_SignData(const PYXASNPrivateKeyInfo& signerKey, const PYXBuffer& data,
                    const PYXASNAlgorithmID& algorithm, PYXASNBitString& out);
// Bits of the RSA modulus of the record's certificate key.
unsigned int KMCMS_GetKeySizeInBits(const PYXASNKeyRecord& keyRecord);
unsigned int KMCMS_GetKeySizeInBits(const PYXKRYKey& key);

// These answer 0 or a code and never raise.
int KMCMS_Make_MD2_DigestAlgorithm(KMCMS_Algorithm* out);
int KMCMS_Make_MD5_DigestAlgorithm(KMCMS_Algorithm* out);
int KMCMS_Make_SHA1_DigestAlgorithm(KMCMS_Algorithm* out);
int KMCMS_DigestDataInit(KMCMS_Algorithm* algorithm);
int KMCMS_DigestDataUpdate(KMCMS_Algorithm* algorithm, const KMCMS_Buffer* data);
int KMCMS_DigestDataFinal(KMCMS_Algorithm* algorithm, KMCMS_Buffer* out);

void KMCMS_FreeAlgorithm(KMCMS_Algorithm* algorithm);
void KMCMS_ResetItem(KMCMS_Algorithm* algorithm);
void KMCMS_ResetItem(KMCMS_Buffer* buffer);
void KMCMS_FreeBuffer(KMCMS_Buffer* buffer);
PYXBuffer KMCMS_BufferFromItem(const KMCMS_Buffer* buffer);
// A copy of the bytes into out; raises 71 when it cannot be made.
void KMCMS_ItemFromBuffer(const PYXBuffer* buffer, KMCMS_Buffer* out);
// The text of the bytes, up to the first zero byte.
PYXString KMCMS_MakeString(const PYXASNBuffer& bytes);

#endif
