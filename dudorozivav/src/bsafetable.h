// The provider's names for the kit's algorithms (the rows of the algorithm
// table) and the method choosers it hands to the kit's init calls.
#ifndef BSAFETABLE_H
#define BSAFETABLE_H

#include "kit.h"

enum BSAFERow {
    BSAFE_ROW_MD2 = 0,
    BSAFE_ROW_MD5 = 1,
    BSAFE_ROW_SHA1 = 2,
    BSAFE_ROW_MD2_WITH_RSA = 3,
    BSAFE_ROW_MD5_WITH_RSA = 4,
    BSAFE_ROW_SHA1_WITH_RSA = 5,
    BSAFE_ROW_SHA1_WITH_DSA = 6,
    BSAFE_ROW_RSA_PUBLIC_PKCS = 7,
    BSAFE_ROW_RSA_PRIVATE_PKCS = 8,
    BSAFE_ROW_DES_CBC_PAD = 9,
    BSAFE_ROW_DES_CBC = 10,
    BSAFE_ROW_DES_EDE3_CBC_PAD = 11,
    BSAFE_ROW_DES_EDE3_CBC = 12,
    BSAFE_ROW_RC2_CBC_PAD = 13,
    BSAFE_ROW_RC2_CBC = 14,
    BSAFE_ROW_RC4 = 15,
    BSAFE_ROW_BASE64 = 16,
    BSAFE_ROW_RSA_KEYGEN = 17,
    BSAFE_ROW_DSA_KEYGEN = 18,
    BSAFE_ROW_DSA_PARAMGEN = 19,
    BSAFE_ROW_RANDOM = 20,
    BSAFE_ROW_COUNT = 21
};

// The kit's algorithm-info type of a row; null for a number outside the table.
KIT_ALGORITHM_INFO_TYPE bsafeAlgorithmInfoType(int row);

// Null-terminated method lists, one per kind of operation.
extern const KIT_CHOOSER BSAFE_RANDOM_CHOOSER;
extern const KIT_CHOOSER BSAFE_DIGEST_CHOOSER;
extern const KIT_CHOOSER BSAFE_ENCRYPTION_CHOOSER;
extern const KIT_CHOOSER BSAFE_DECRYPTION_CHOOSER;
extern const KIT_CHOOSER BSAFE_KEYGEN_CHOOSER;
extern const KIT_CHOOSER BSAFE_SIGNATURE_CHOOSER;
extern const KIT_CHOOSER BSAFE_VERIFICATION_CHOOSER;

#endif
