// The provider's binding to the kit: wrapper failures, holder sharing and
// their trace records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "bsafeutility.h"
#include "kitinternal.h"
#include "providertestutil.h"
#include "testsupport.h"

using namespace providertest;

namespace {

bool has_record(const std::vector<TraceRecord>& records, std::uint32_t event,
                const std::string& text) {
    return std::any_of(records.begin(), records.end(),
                       [&](const TraceRecord& r) { return r.event == event && r.text == text; });
}

}  // namespace

// Every wrapper turns a failing kit call into its code and message, and
// writes its exit record on the way out.
TEST(BSAFEUtility, AFailedKitCallRaisesTheWrappersCodeAndNamesTheCall) {
    BSAFEUtility::Algorithm a(BSAFE_ROW_MD5, nullptr);
    BSAFEUtility::Key k;
    KIT_ALGORITHM_OBJ o = a.getObject();
    KIT_ALGORITHM_OBJ created = nullptr;
    KIT_KEY_OBJ createdKey = nullptr;
    unsigned char buf[32];
    unsigned int n = 0;
    void* info = nullptr;
    struct Case {
        const char* wrapper;
        int code;
        const char* call;
        std::function<void()> run;
    } cases[] = {
        {"createAlgorithmObject", 572005, "B_CreateAlgorithmObject",
         [&] { BSAFEUtility::createAlgorithmObject(&created); }},
        {"createKeyObject", 572008, "B_CreateKeyObject",
         [&] { BSAFEUtility::createKeyObject(&createdKey); }},
        {"getKeyInfo", 572007, "B_GetKeyInfo",
         [&] { BSAFEUtility::getKeyInfo(&info, k.getObject(), &KIT_KI_BYTES); }},
        {"digestInit", 572012, "B_DigestInit",
         [&] { BSAFEUtility::digestInit(o, nullptr, BSAFE_DIGEST_CHOOSER, nullptr); }},
        {"digestUpdate", 572012, "B_DigestUpdate",
         [&] { BSAFEUtility::digestUpdate(o, buf, 1, nullptr); }},
        {"digestFinal", 572012, "B_DigestFinal",
         [&] { BSAFEUtility::digestFinal(o, buf, &n, 32, nullptr); }},
        {"generateInit", 572010, "B_GenerateInit",
         [&] { BSAFEUtility::generateInit(o, BSAFE_KEYGEN_CHOOSER, nullptr); }},
        {"generateKeypair", 572010, "B_GenerateKeypair",
         [&] { BSAFEUtility::generateKeypair(o, k.getObject(), k.getObject(), nullptr, nullptr); }},
        {"generateParameters", 572010, "B_GenerateParameters",
         [&] { BSAFEUtility::generateParameters(o, o, nullptr, nullptr); }},
        {"randomInit", 572009, "B_RandomInit",
         [&] { BSAFEUtility::randomInit(o, BSAFE_RANDOM_CHOOSER, nullptr); }},
        {"randomUpdate", 572009, "B_RandomUpdate",
         [&] { BSAFEUtility::randomUpdate(o, buf, 1, nullptr); }},
        {"generateRandomBytes", 572009, "B_GenerateRandomBytes",
         [&] { BSAFEUtility::generateRandomBytes(o, buf, 1, nullptr); }},
        {"encryptInit", 572016, "B_EncryptInit",
         [&] { BSAFEUtility::encryptInit(o, k.getObject(), BSAFE_ENCRYPTION_CHOOSER, nullptr); }},
        {"encryptUpdate", 572016, "B_EncryptUpdate",
         [&] { BSAFEUtility::encryptUpdate(o, buf, &n, 32, buf, 1, nullptr, nullptr); }},
        {"encryptFinal", 572016, "B_EncryptFinal",
         [&] { BSAFEUtility::encryptFinal(o, buf, &n, 32, nullptr, nullptr); }},
        {"decryptInit", 572017, "B_DecryptInit",
         [&] { BSAFEUtility::decryptInit(o, k.getObject(), BSAFE_DECRYPTION_CHOOSER, nullptr); }},
        {"decryptUpdate", 572017, "B_DecryptUpdate",
         [&] { BSAFEUtility::decryptUpdate(o, buf, &n, 32, buf, 1, nullptr, nullptr); }},
        {"decryptFinal", 572017, "B_DecryptFinal",
         [&] { BSAFEUtility::decryptFinal(o, buf, &n, 32, nullptr, nullptr); }},
        {"signInit", 572014, "B_SignInit",
         [&] { BSAFEUtility::signInit(o, k.getObject(), BSAFE_SIGNATURE_CHOOSER, nullptr); }},
        {"signUpdate", 572014, "B_SignUpdate",
         [&] { BSAFEUtility::signUpdate(o, buf, 1, nullptr); }},
        {"signFinal", 572014, "B_SignFinal",
         [&] { BSAFEUtility::signFinal(o, buf, &n, 32, nullptr, nullptr); }},
        {"verifyInit", 572015, "B_VerifyInit",
         [&] { BSAFEUtility::verifyInit(o, k.getObject(), BSAFE_VERIFICATION_CHOOSER, nullptr); }},
        {"verifyUpdate", 572015, "B_VerifyUpdate",
         [&] { BSAFEUtility::verifyUpdate(o, buf, 1, nullptr); }},
        {"encodeInit", 572018, "B_EncodeInit", [&] { BSAFEUtility::encodeInit(o); }},
        {"encodeUpdate", 572018, "B_EncodeUpdate",
         [&] { BSAFEUtility::encodeUpdate(o, buf, &n, 32, buf, 1); }},
        {"encodeFinal", 572018, "B_EncodeFinal",
         [&] { BSAFEUtility::encodeFinal(o, buf, &n, 32); }},
        {"decodeInit", 572019, "B_DecodeInit", [&] { BSAFEUtility::decodeInit(o); }},
        {"decodeUpdate", 572019, "B_DecodeUpdate",
         [&] { BSAFEUtility::decodeUpdate(o, buf, &n, 32, buf, 1); }},
        {"decodeFinal", 572019, "B_DecodeFinal",
         [&] { BSAFEUtility::decodeFinal(o, buf, &n, 32); }},
    };
    pyxtest::TempDir dir;
    TraceCapture trace(dir.file("kit.trc"));
    for (const Case& c : cases) {
        kit_fail_after(0, 515);
        try {
            c.run();
            ADD_FAILURE() << c.wrapper << " did not throw";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(c.code, e.getError()) << c.wrapper;
            EXPECT_EQ(std::string(c.call) + "() returned error 515", message(e)) << c.wrapper;
            EXPECT_EQ(PYXString("dudorozivav/src/bsafeutility"), e.getFile()) << c.wrapper;
        }
    }
    kit_fail_after(0, 0);
    std::vector<TraceRecord> records = trace.records();
    for (const Case& c : cases) {
        EXPECT_TRUE(has_record(records, PYXTRACE_ENTRY, c.wrapper)) << c.wrapper;
        EXPECT_TRUE(has_record(records, PYXTRACE_EXIT, c.wrapper)) << c.wrapper;
    }
    auto entry = std::find_if(records.begin(), records.end(), [](const TraceRecord& r) {
        return r.event == PYXTRACE_ENTRY && r.text == "digestUpdate";
    });
    ASSERT_NE(records.end(), entry);
    EXPECT_EQ("bsafeutility", entry->file);
}

TEST(BSAFEUtility, VerifyFinalAnswersFalseAndTraces) {
    pyxtest::TempDir dir;
    TraceCapture trace(dir.file("kit.trc"));
    BSAFEUtility::Algorithm a(BSAFE_ROW_SHA1, nullptr);
    const unsigned char signature[4] = {1, 2, 3, 4};
    EXPECT_FALSE(BSAFEUtility::verifyFinal(a.getObject(), signature, 4, nullptr, nullptr));
    std::vector<TraceRecord> records = trace.records();
    EXPECT_TRUE(has_record(records, PYXTRACE_ENTRY, "verifyFinal"));
    EXPECT_TRUE(has_record(records, PYXTRACE_EXIT, "verifyFinal"));
}

TEST(BSAFEUtility, TheDigestUpdateBeforeInitNamesTheKitStatus) {
    BSAFEUtility::Algorithm a(BSAFE_ROW_MD2, nullptr);
    unsigned char data[1] = {0};
    try {
        BSAFEUtility::digestUpdate(a.getObject(), data, 1, nullptr);
        FAIL() << "no exception";
    } catch (const PYXKRYException& e) {
        EXPECT_EQ(572012, e.getError());
        EXPECT_EQ("B_DigestUpdate() returned error " + std::to_string(KIT_ERR_NOT_INITIALISED),
                  message(e));
    }
}

TEST(BSAFEUtilityAlgorithm, SetUpFailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        int row;
        int failAfter;  // status-answering kit calls that succeed before the failure
        int status;
        const char* message;
    } cases[] = {
        {"object not created", BSAFE_ROW_SHA1, 0, 515,
         "B_CreateAlgorithmObject() returned error 515"},
        {"info refused", BSAFE_ROW_SHA1, 1, 516, "B_SetAlgorithmInfo() returned error 516"},
        {"CBC row without its vector", BSAFE_ROW_DES_CBC, -1, 0,
         "B_SetAlgorithmInfo() returned error 110"},
        {"row outside the table", 21, -1, 0, "B_SetAlgorithmInfo() returned error 102"},
    };
    for (const Case& c : cases) {
        if (c.failAfter >= 0) {
            kit_fail_after(c.failAfter, c.status);
        }
        try {
            BSAFEUtility::Algorithm a(c.row, nullptr);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(572005, e.getError()) << c.name;
            EXPECT_EQ(c.message, message(e)) << c.name;
        }
        kit_fail_after(0, 0);
    }
}

TEST(BSAFEUtilityAlgorithm, DSAKeyGenerationWithoutInfoGetsNoInfo) {
    BSAFEUtility::Algorithm bare(BSAFE_ROW_DSA_KEYGEN, nullptr);
    ASSERT_NE(nullptr, bare.getObject());
    EXPECT_EQ(BSAFE_ROW_DSA_KEYGEN, bare.getRow());
    EXPECT_EQ(nullptr, bare.getObject()->type);

    BSAFEUtility::Algorithm md5(BSAFE_ROW_MD5, nullptr);
    EXPECT_EQ(&KIT_AI_MD5, md5.getObject()->type);

    BSAFEUtility::Algorithm later(BSAFE_ROW_RANDOM);
    EXPECT_EQ(nullptr, later.getObject());
    EXPECT_EQ(BSAFE_ROW_RANDOM, later.getRow());
}

TEST(BSAFEUtilityAlgorithm, CopiesShareTheKitObjectUntilTheLastGoes) {
    pyxtest::TempDir dir;
    TraceCapture trace(dir.file("kit.trc"));
    auto destroyed = [&] {
        std::vector<TraceRecord> r = trace.records();
        return std::count_if(r.begin(), r.end(), [](const TraceRecord& t) {
            return t.event == PYXTRACE_ENTRY && t.text == "destroyAlgorithmObject";
        });
    };
    std::unique_ptr<BSAFEUtility::Algorithm> first(
        new BSAFEUtility::Algorithm(BSAFE_ROW_SHA1, nullptr));
    BSAFEUtility::Algorithm copy(*first);
    EXPECT_EQ(first->getObject(), copy.getObject());
    first.reset();
    EXPECT_EQ(0, destroyed());
    // The copy still digests.
    std::unique_ptr<PYXKRYDigestAlgorithm> d(new SoftwareKRYDigestAlgorithm(copy));
    EXPECT_EQ(20u, d->digestData(view("abc")).getLength());
    d.reset();

    copy = copy;  // changes nothing
    EXPECT_NE(nullptr, copy.getObject());
    EXPECT_EQ(0, destroyed());

    // Assigning over the last holder of a body destroys its kit object.
    BSAFEUtility::Algorithm other(BSAFE_ROW_MD5, nullptr);
    copy = other;
    EXPECT_EQ(1, destroyed());
    EXPECT_EQ(other.getObject(), copy.getObject());
    std::vector<TraceRecord> r = trace.records();
    EXPECT_TRUE(has_record(r, PYXTRACE_ENTRY, "operator="));
    EXPECT_TRUE(has_record(r, PYXTRACE_ENTRY, "BSAFEUtility::Algorithm::ctor"));
    EXPECT_TRUE(has_record(r, PYXTRACE_EXIT, "BSAFEUtility::Algorithm::dtor"));
}

TEST(BSAFEUtilityKey, KeysAreSharedAndRefusedDataRaises) {
    KitItem item{reinterpret_cast<unsigned char*>(const_cast<char*>("0123456789abcdef")), 16};
    std::unique_ptr<BSAFEUtility::Key> first(new BSAFEUtility::Key(&KIT_KI_BYTES, &item));
    BSAFEUtility::Key copy(*first);
    first.reset();
    void* info = nullptr;
    BSAFEUtility::getKeyInfo(&info, copy.getObject(), &KIT_KI_BYTES);
    EXPECT_EQ(16u, static_cast<KitItem*>(info)->len);

    BSAFEUtility::Key empty;
    EXPECT_NE(nullptr, empty.getObject());

    const unsigned char weak[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    try {
        BSAFEUtility::Key k(&KIT_KI_DES8_STRONG, weak);
        FAIL() << "a weak key was taken";
    } catch (const PYXKRYException& e) {
        EXPECT_EQ(572008, e.getError());
        EXPECT_EQ("B_SetKeyInfo() returned error " + std::to_string(KIT_ERR_WEAK_KEY), message(e));
    }
    kit_fail_after(0, 515);
    try {
        BSAFEUtility::Key k;
        FAIL() << "no exception";
    } catch (const PYXKRYException& e) {
        EXPECT_EQ(572008, e.getError());
        EXPECT_EQ("B_CreateKeyObject() returned error 515", message(e));
    }
}
