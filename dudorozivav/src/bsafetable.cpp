#include "bsafetable.h"

namespace {

const KIT_ALGORITHM_INFO_TYPE kTable[BSAFE_ROW_COUNT] = {
    &KIT_AI_MD2,
    &KIT_AI_MD5,
    &KIT_AI_SHA1,
    &KIT_AI_MD2_WITH_RSA,
    &KIT_AI_MD5_WITH_RSA,
    &KIT_AI_SHA1_WITH_RSA,
    &KIT_AI_SHA1_WITH_DSA,
    &KIT_AI_RSA_PUBLIC_PKCS,
    &KIT_AI_RSA_PRIVATE_PKCS,
    &KIT_AI_DES_CBC_PAD,
    &KIT_AI_DES_CBC,
    &KIT_AI_DES_EDE3_CBC_PAD,
    &KIT_AI_DES_EDE3_CBC,
    &KIT_AI_RC2_CBC_PAD,
    &KIT_AI_RC2_CBC,
    &KIT_AI_RC4,
    &KIT_AI_BASE64,
    &KIT_AI_RSA_KEYGEN,
    &KIT_AI_DSA_KEYGEN,
    &KIT_AI_DSA_PARAMGEN,
    &KIT_AI_RANDOM,
};

const KitMethod* const kRandom[] = {&KIT_METHOD_RANDOM, nullptr};
const KitMethod* const kDigest[] = {&KIT_METHOD_MD2, &KIT_METHOD_MD5, &KIT_METHOD_SHA1, nullptr};
const KitMethod* const kEncryption[] = {&KIT_METHOD_RSA_ENCRYPT,
                                        &KIT_METHOD_RSA_PRIVATE_ENCRYPT,
                                        &KIT_METHOD_DES_CBC_ENCRYPT,
                                        &KIT_METHOD_DES_EDE3_CBC_ENCRYPT,
                                        &KIT_METHOD_RC2_CBC_ENCRYPT,
                                        &KIT_METHOD_RC4_ENCRYPT,
                                        nullptr};
const KitMethod* const kDecryption[] = {&KIT_METHOD_RSA_DECRYPT,
                                        &KIT_METHOD_RSA_PRIVATE_DECRYPT,
                                        &KIT_METHOD_DES_CBC_DECRYPT,
                                        &KIT_METHOD_DES_EDE3_CBC_DECRYPT,
                                        &KIT_METHOD_RC2_CBC_DECRYPT,
                                        &KIT_METHOD_RC4_DECRYPT,
                                        nullptr};
const KitMethod* const kKeygen[] = {&KIT_METHOD_RSA_KEYGEN, &KIT_METHOD_DSA_PARAMGEN,
                                    &KIT_METHOD_DSA_KEYGEN, nullptr};
const KitMethod* const kSignature[] = {&KIT_METHOD_MD2,      &KIT_METHOD_MD5,      &KIT_METHOD_SHA1,
                                       &KIT_METHOD_RSA_SIGN, &KIT_METHOD_DSA_SIGN, nullptr};
const KitMethod* const kVerification[] = {&KIT_METHOD_MD2,        &KIT_METHOD_MD5,
                                          &KIT_METHOD_SHA1,       &KIT_METHOD_RSA_VERIFY,
                                          &KIT_METHOD_DSA_VERIFY, nullptr};

}  // namespace

const KIT_CHOOSER BSAFE_RANDOM_CHOOSER = kRandom;
const KIT_CHOOSER BSAFE_DIGEST_CHOOSER = kDigest;
const KIT_CHOOSER BSAFE_ENCRYPTION_CHOOSER = kEncryption;
const KIT_CHOOSER BSAFE_DECRYPTION_CHOOSER = kDecryption;
const KIT_CHOOSER BSAFE_KEYGEN_CHOOSER = kKeygen;
const KIT_CHOOSER BSAFE_SIGNATURE_CHOOSER = kSignature;
const KIT_CHOOSER BSAFE_VERIFICATION_CHOOSER = kVerification;

KIT_ALGORITHM_INFO_TYPE bsafeAlgorithmInfoType(int row) {
    return row >= 0 && row < BSAFE_ROW_COUNT ? kTable[row] : nullptr;
}
