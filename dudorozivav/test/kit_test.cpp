// The kit's object model: the algorithm table, info set-up, call order,
// choosers, statuses, the failure seam and the host callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bsafetable.h"
#include "kit.h"
#include "kitinternal.h"
#include "kittestutil.h"

using kittest::Alg;

TEST(KitTable, TwentyOneRowsNameTheKitAlgorithms) {
    struct Case {
        int row;
        const KitAlgorithmInfoType* type;
    } cases[] = {
        {0, &KIT_AI_MD2},
        {1, &KIT_AI_MD5},
        {2, &KIT_AI_SHA1},
        {3, &KIT_AI_MD2_WITH_RSA},
        {4, &KIT_AI_MD5_WITH_RSA},
        {5, &KIT_AI_SHA1_WITH_RSA},
        {6, &KIT_AI_SHA1_WITH_DSA},
        {7, &KIT_AI_RSA_PUBLIC_PKCS},
        {8, &KIT_AI_RSA_PRIVATE_PKCS},
        {9, &KIT_AI_DES_CBC_PAD},
        {10, &KIT_AI_DES_CBC},
        {11, &KIT_AI_DES_EDE3_CBC_PAD},
        {12, &KIT_AI_DES_EDE3_CBC},
        {13, &KIT_AI_RC2_CBC_PAD},
        {14, &KIT_AI_RC2_CBC},
        {15, &KIT_AI_RC4},
        {16, &KIT_AI_BASE64},
        {17, &KIT_AI_RSA_KEYGEN},
        {18, &KIT_AI_DSA_KEYGEN},
        {19, &KIT_AI_DSA_PARAMGEN},
        {20, &KIT_AI_RANDOM},
    };
    ASSERT_EQ(BSAFE_ROW_COUNT, static_cast<int>(sizeof cases / sizeof cases[0]));
    for (const Case& c : cases) {
        EXPECT_EQ(c.type, bsafeAlgorithmInfoType(c.row)) << "row " << c.row;
    }
    EXPECT_EQ(nullptr, bsafeAlgorithmInfoType(-1));
    EXPECT_EQ(nullptr, bsafeAlgorithmInfoType(21));
}

TEST(KitTable, ChoosersHoldTheirMethodsInOrder) {
    struct Case {
        const char* name;
        KIT_CHOOSER chooser;
        std::vector<const KitMethod*> methods;
    } cases[] = {
        {"random", BSAFE_RANDOM_CHOOSER, {&KIT_METHOD_RANDOM}},
        {"digest", BSAFE_DIGEST_CHOOSER, {&KIT_METHOD_MD2, &KIT_METHOD_MD5, &KIT_METHOD_SHA1}},
        {"encryption",
         BSAFE_ENCRYPTION_CHOOSER,
         {&KIT_METHOD_RSA_ENCRYPT, &KIT_METHOD_RSA_PRIVATE_ENCRYPT, &KIT_METHOD_DES_CBC_ENCRYPT,
          &KIT_METHOD_DES_EDE3_CBC_ENCRYPT, &KIT_METHOD_RC2_CBC_ENCRYPT, &KIT_METHOD_RC4_ENCRYPT}},
        {"decryption",
         BSAFE_DECRYPTION_CHOOSER,
         {&KIT_METHOD_RSA_DECRYPT, &KIT_METHOD_RSA_PRIVATE_DECRYPT, &KIT_METHOD_DES_CBC_DECRYPT,
          &KIT_METHOD_DES_EDE3_CBC_DECRYPT, &KIT_METHOD_RC2_CBC_DECRYPT, &KIT_METHOD_RC4_DECRYPT}},
        {"key generation",
         BSAFE_KEYGEN_CHOOSER,
         {&KIT_METHOD_RSA_KEYGEN, &KIT_METHOD_DSA_PARAMGEN, &KIT_METHOD_DSA_KEYGEN}},
        {"signature",
         BSAFE_SIGNATURE_CHOOSER,
         {&KIT_METHOD_MD2, &KIT_METHOD_MD5, &KIT_METHOD_SHA1, &KIT_METHOD_RSA_SIGN,
          &KIT_METHOD_DSA_SIGN}},
        {"verification",
         BSAFE_VERIFICATION_CHOOSER,
         {&KIT_METHOD_MD2, &KIT_METHOD_MD5, &KIT_METHOD_SHA1, &KIT_METHOD_RSA_VERIFY,
          &KIT_METHOD_DSA_VERIFY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t i = 0;
        for (; c.chooser[i]; ++i) {
            ASSERT_LT(i, c.methods.size());
            EXPECT_EQ(c.methods[i], c.chooser[i]) << "entry " << i;
        }
        EXPECT_EQ(c.methods.size(), i);
    }
}

TEST(KitObjects, InfoIsSetOnceAndOnlyWhereTheAlgorithmTakesIt) {
    KIT_ALGORITHM_OBJ o = nullptr;
    ASSERT_EQ(KIT_OK, kit_CreateAlgorithmObject(&o));
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(KIT_ERR_INFO, kit_SetAlgorithmInfo(o, &KIT_AI_MD5, "info"));
    EXPECT_EQ(KIT_OK, kit_SetAlgorithmInfo(o, &KIT_AI_MD5, nullptr));
    EXPECT_EQ(KIT_ERR_ALGORITHM_SET, kit_SetAlgorithmInfo(o, &KIT_AI_SHA1, nullptr));
    EXPECT_EQ(KIT_ERR_ARGUMENT, kit_SetAlgorithmInfo(nullptr, &KIT_AI_SHA1, nullptr));
    EXPECT_EQ(KIT_ERR_ARGUMENT, kit_CreateAlgorithmObject(nullptr));
    kit_DestroyAlgorithmObject(&o);
    EXPECT_EQ(nullptr, o);
    kit_DestroyAlgorithmObject(&o);  // a null object is left alone
    kit_DestroyAlgorithmObject(nullptr);

    // Every row has an engine; the CBC ciphers and the two generators that
    // are given sizes refuse to go without their info.
    for (int row = 0; row < BSAFE_ROW_COUNT; ++row) {
        const KitAlgorithmInfoType* type = bsafeAlgorithmInfoType(row);
        bool needsInfo = (row >= 9 && row <= 14) || row == 17 || row == 19;
        Alg a(*type);
        EXPECT_EQ(needsInfo ? KIT_ERR_INFO : KIT_OK, a.status()) << "row " << row;
    }
}

// Every update and final outside an init cycle is refused, on a fresh object
// and on one whose cycle broke.
TEST(KitObjects, CallsOutsideACycleAreRefused) {
    unsigned char out[64];
    unsigned int n = 0;
    const unsigned char in[3] = {1, 2, 3};
    struct Case {
        const char* name;
        const KitAlgorithmInfoType* type;
        std::function<int(KIT_ALGORITHM_OBJ)> call;
    } cases[] = {
        {"DigestUpdate", &KIT_AI_SHA1,
         [&](KIT_ALGORITHM_OBJ o) { return kit_DigestUpdate(o, in, 3, nullptr); }},
        {"DigestFinal", &KIT_AI_MD2,
         [&](KIT_ALGORITHM_OBJ o) { return kit_DigestFinal(o, out, &n, 64, nullptr); }},
        {"RandomUpdate", &KIT_AI_RANDOM,
         [&](KIT_ALGORITHM_OBJ o) { return kit_RandomUpdate(o, in, 3, nullptr); }},
        {"GenerateRandomBytes", &KIT_AI_RANDOM,
         [&](KIT_ALGORITHM_OBJ o) { return kit_GenerateRandomBytes(o, out, 8, nullptr); }},
        {"EncodeUpdate", &KIT_AI_BASE64,
         [&](KIT_ALGORITHM_OBJ o) { return kit_EncodeUpdate(o, out, &n, 64, in, 3); }},
        {"EncodeFinal", &KIT_AI_BASE64,
         [&](KIT_ALGORITHM_OBJ o) { return kit_EncodeFinal(o, out, &n, 64); }},
        {"DecodeUpdate", &KIT_AI_BASE64,
         [&](KIT_ALGORITHM_OBJ o) { return kit_DecodeUpdate(o, out, &n, 64, in, 3); }},
        {"DecodeFinal", &KIT_AI_BASE64,
         [&](KIT_ALGORITHM_OBJ o) { return kit_DecodeFinal(o, out, &n, 64); }},
    };
    for (const Case& c : cases) {
        Alg a(*c.type);
        ASSERT_EQ(KIT_OK, a.status()) << c.name;
        EXPECT_EQ(KIT_ERR_NOT_INITIALISED, c.call(a.get())) << c.name;
    }

    // The encoder's init does not start the decoder, nor the other way round.
    Alg b(KIT_AI_BASE64);
    ASSERT_EQ(KIT_OK, kit_EncodeInit(b.get()));
    EXPECT_EQ(KIT_ERR_NOT_INITIALISED, kit_DecodeFinal(b.get(), out, &n, 64));
    ASSERT_EQ(KIT_OK, kit_DecodeInit(b.get()));
    EXPECT_EQ(KIT_OK, kit_EncodeFinal(b.get(), out, &n, 64));

    // A broken cycle needs a new init.
    Alg d(KIT_AI_MD5);
    ASSERT_EQ(KIT_OK, kit_DigestInit(d.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr));
    EXPECT_EQ(KIT_ERR_OUTPUT_LENGTH, kit_DigestFinal(d.get(), out, &n, 15, nullptr));
    EXPECT_EQ(KIT_ERR_NOT_INITIALISED, kit_DigestUpdate(d.get(), in, 3, nullptr));
}

TEST(KitObjects, CallsCheckTheObjectChooserAndSurrender) {
    unsigned char out[64];
    unsigned int n = 0;
    int surrender = 0;
    Alg none;
    Alg md5(KIT_AI_MD5);
    Alg b64(KIT_AI_BASE64);
    Alg rnd(KIT_AI_RANDOM);
    const KitMethod* const onlyMd2[] = {&KIT_METHOD_MD2, nullptr};
    struct Case {
        const char* name;
        int status;
        std::function<int()> call;
    } cases[] = {
        {"no algorithm", KIT_ERR_NO_ALGORITHM,
         [&] { return kit_DigestInit(none.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr); }},
        {"null object", KIT_ERR_ARGUMENT,
         [&] { return kit_DigestInit(nullptr, nullptr, BSAFE_DIGEST_CHOOSER, nullptr); }},
        {"digest call on Base64", KIT_ERR_WRONG_ALGORITHM,
         [&] { return kit_DigestInit(b64.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr); }},
        {"Base64 call on a digest", KIT_ERR_WRONG_ALGORITHM,
         [&] { return kit_EncodeInit(md5.get()); }},
        {"random call on a digest", KIT_ERR_WRONG_ALGORITHM,
         [&] { return kit_RandomInit(md5.get(), BSAFE_RANDOM_CHOOSER, nullptr); }},
        {"cipher call on a digest", KIT_ERR_WRONG_ALGORITHM,
         [&] { return kit_EncryptInit(md5.get(), nullptr, BSAFE_ENCRYPTION_CHOOSER, nullptr); }},
        {"verify final on a digest", KIT_ERR_WRONG_ALGORITHM,
         [&] { return kit_VerifyFinal(md5.get(), out, 8, nullptr, nullptr); }},
        {"chooser without the method", KIT_ERR_METHOD,
         [&] { return kit_DigestInit(md5.get(), nullptr, onlyMd2, nullptr); }},
        {"null chooser", KIT_ERR_METHOD,
         [&] { return kit_RandomInit(rnd.get(), nullptr, nullptr); }},
        {"digest chooser for the generator", KIT_ERR_METHOD,
         [&] { return kit_RandomInit(rnd.get(), BSAFE_DIGEST_CHOOSER, nullptr); }},
        {"surrender context", KIT_ERR_SURRENDER,
         [&] { return kit_DigestInit(md5.get(), nullptr, BSAFE_DIGEST_CHOOSER, &surrender); }},
        {"digest with a key", KIT_ERR_ARGUMENT,
         [&] {
             kittest::Key k;
             return kit_DigestInit(md5.get(), k.get(), BSAFE_DIGEST_CHOOSER, nullptr);
         }},
        {"final without room", KIT_ERR_ARGUMENT,
         [&] {
             kit_DigestInit(md5.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr);
             return kit_DigestFinal(md5.get(), nullptr, &n, 64, nullptr);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, c.call()) << c.name;
    }
}

TEST(KitObjects, TheFailureSeamAnswersTheInjectedStatusOnce) {
    Alg md5(KIT_AI_MD5);
    unsigned char out[16];
    unsigned int n = 0;
    kit_fail_after(1, 515);
    EXPECT_EQ(KIT_OK, kit_DigestInit(md5.get(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr));
    EXPECT_EQ(515, kit_DigestUpdate(md5.get(), out, 0, nullptr));
    EXPECT_EQ(KIT_OK, kit_DigestFinal(md5.get(), out, &n, 16, nullptr));
    EXPECT_EQ(16u, n);

    KIT_ALGORITHM_OBJ o = nullptr;
    kit_fail_after(0, 7);
    EXPECT_EQ(7, kit_CreateAlgorithmObject(&o));
    EXPECT_EQ(nullptr, o);
    EXPECT_EQ(KIT_OK, kit_CreateAlgorithmObject(&o));
    kit_DestroyAlgorithmObject(&o);
}
