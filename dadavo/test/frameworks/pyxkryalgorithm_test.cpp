#include "pyxkryalgorithm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// The smallest providers' classes: each answers its operations trivially and
// keeps the base's names.
struct Digest : PYXKRYDigestAlgorithm {
    PYXBuffer digestData(const PYXASNCBuffer&) override { return PYXBuffer(); }
    void digestDataInit() override {}
    void digestDataUpdate(const PYXASNCBuffer&) override {}
    PYXBuffer digestDataFinal() override { return PYXBuffer(); }
};
struct Signature : PYXKRYSignatureAlgorithm {
    PYXBuffer signData(const PYXASNCBuffer&) override { return PYXBuffer(); }
    void signDataInit() override {}
    void signDataUpdate(const PYXASNCBuffer&) override {}
    PYXBuffer signDataFinal() override { return PYXBuffer(); }
};
struct Verification : PYXKRYVerificationAlgorithm {
    bool verifyData(const PYXASNCBuffer&, const PYXASNCBuffer&) override { return false; }
    void verifyDataInit() override {}
    void verifyDataUpdate(const PYXASNCBuffer&) override {}
    bool verifyDataFinal(const PYXASNCBuffer&) override { return false; }
};
struct Encryption : PYXKRYEncryptionAlgorithm {
    PYXBuffer encryptData(const PYXASNCBuffer&) override { return PYXBuffer(); }
    void encryptDataInit() override {}
    PYXBuffer encryptDataUpdate(const PYXASNCBuffer&) override { return PYXBuffer(); }
    PYXBuffer encryptDataFinal() override { return PYXBuffer(); }
    const PYXBuffer* getKeyRecoveryBlock() override { return nullptr; }
};
struct Decryption : PYXKRYDecryptionAlgorithm {
    PYXBuffer decryptData(const PYXASNCBuffer&) override { return PYXBuffer(); }
    void decryptDataInit() override {}
    PYXBuffer decryptDataUpdate(const PYXASNCBuffer&) override { return PYXBuffer(); }
    PYXBuffer decryptDataFinal() override { return PYXBuffer(); }
};
struct Encode : PYXKRYEncodeAlgorithm {
    PYXBuffer encodeData(const PYXASNCBuffer&) override { return PYXBuffer(); }
    void encodeDataInit() override {}
    PYXBuffer encodeDataUpdate(const PYXASNCBuffer&) override { return PYXBuffer(); }
    PYXBuffer encodeDataFinal() override { return PYXBuffer(); }
};
struct Decode : PYXKRYDecodeAlgorithm {
    PYXBuffer decodeData(const PYXASNCBuffer&) override { return PYXBuffer(); }
    void decodeDataInit() override {}
    PYXBuffer decodeDataUpdate(const PYXASNCBuffer&) override { return PYXBuffer(); }
    PYXBuffer decodeDataFinal() override { return PYXBuffer(); }
};
struct PublicKeyGen : PYXKRYPublicKeyGenAlgorithm {
    PYXKRYKeyPair generateKeyPair() override { return PYXKRYKeyPair(); }
};
struct RandomDataGen : PYXKRYRandomDataGenAlgorithm {
    PYXBuffer generateRandomData(unsigned int) override { return PYXBuffer(); }
    void updateSeed(const PYXASNCBuffer&) override {}
};
struct SecretKeyGen : PYXKRYSecretKeyGenAlgorithm {
    PYXKRYKey generateKey() override { return PYXKRYKey(); }
    PYXBuffer generateInitVector(unsigned int) override { return PYXBuffer(); }
};

}  // namespace

TEST(PYXKRYAlgorithm, EveryOperationClassKnowsItsOwnAndTheRootName) {
    struct Case {
        std::string name;
        std::unique_ptr<PYXKRYAlgorithm> object;
        PYXString className;
    };
    std::vector<Case> cases;
    cases.push_back({"digest", std::make_unique<Digest>(), PYXKRYDigestAlgorithm::getClassName()});
    cases.push_back(
        {"signature", std::make_unique<Signature>(), PYXKRYSignatureAlgorithm::getClassName()});
    cases.push_back({"verification", std::make_unique<Verification>(),
                     PYXKRYVerificationAlgorithm::getClassName()});
    cases.push_back(
        {"encryption", std::make_unique<Encryption>(), PYXKRYEncryptionAlgorithm::getClassName()});
    cases.push_back(
        {"decryption", std::make_unique<Decryption>(), PYXKRYDecryptionAlgorithm::getClassName()});
    cases.push_back({"encode", std::make_unique<Encode>(), PYXKRYEncodeAlgorithm::getClassName()});
    cases.push_back({"decode", std::make_unique<Decode>(), PYXKRYDecodeAlgorithm::getClassName()});
    cases.push_back({"key pair", std::make_unique<PublicKeyGen>(),
                     PYXKRYPublicKeyGenAlgorithm::getClassName()});
    cases.push_back({"random", std::make_unique<RandomDataGen>(),
                     PYXKRYRandomDataGenAlgorithm::getClassName()});
    cases.push_back({"secret key", std::make_unique<SecretKeyGen>(),
                     PYXKRYSecretKeyGenAlgorithm::getClassName()});
    const char* names[] = {"PYXKRYDigestAlgorithm",        "PYXKRYSignatureAlgorithm",
                           "PYXKRYVerificationAlgorithm",  "PYXKRYEncryptionAlgorithm",
                           "PYXKRYDecryptionAlgorithm",    "PYXKRYEncodeAlgorithm",
                           "PYXKRYDecodeAlgorithm",        "PYXKRYPublicKeyGenAlgorithm",
                           "PYXKRYRandomDataGenAlgorithm", "PYXKRYSecretKeyGenAlgorithm"};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(names[i], std::string(c.className.c_str())) << c.name;
        EXPECT_TRUE(c.object->isKindOf("PYXKRYAlgorithm")) << c.name;
        EXPECT_TRUE(c.object->isKindOf(c.className)) << c.name;
        EXPECT_EQ(c.className, c.object->getInstanceName()) << c.name;
        for (size_t j = 0; j < cases.size(); ++j) {
            if (j != i) {
                EXPECT_FALSE(c.object->isKindOf(names[j])) << c.name << " as " << names[j];
            }
        }
        EXPECT_FALSE(c.object->isKindOf("PYXKRYAlgorithmFactory")) << c.name;
    }
}

TEST(PYXKRYAlgorithm, TheRootAcceptsOnlyItsOwnName) {
    struct Root : PYXKRYAlgorithm {};
    Root r;
    EXPECT_TRUE(r.isKindOf("PYXKRYAlgorithm"));
    EXPECT_FALSE(r.isKindOf("PYXKRYDigestAlgorithm"));
    EXPECT_FALSE(r.isKindOf(""));
    EXPECT_EQ(PYXString("PYXKRYAlgorithm"), r.getInstanceName());
    EXPECT_EQ(PYXString("PYXKRYAlgorithm"), PYXKRYAlgorithm::getClassName());
}

// Providers in other libraries derive from these classes and callers catch
// and test their objects across libraries.
TEST(PYXKRYAlgorithm, TheClassesAreExportedFromTheCore) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run("nm -D --defined-only -C '" + pyxtest::bin_dir() + "/libpyxcore.so'",
                              &out));
    const char* expected[] = {
        "typeinfo for PYXKRYAlgorithm",
        "typeinfo for PYXKRYDigestAlgorithm",
        "typeinfo for PYXKRYSignatureAlgorithm",
        "typeinfo for PYXKRYVerificationAlgorithm",
        "typeinfo for PYXKRYEncryptionAlgorithm",
        "typeinfo for PYXKRYDecryptionAlgorithm",
        "typeinfo for PYXKRYEncodeAlgorithm",
        "typeinfo for PYXKRYDecodeAlgorithm",
        "typeinfo for PYXKRYPublicKeyGenAlgorithm",
        "typeinfo for PYXKRYRandomDataGenAlgorithm",
        "typeinfo for PYXKRYSecretKeyGenAlgorithm",
        "PYXKRYKey::PYXKRYKey()",
        "PYXKRYKeyPair::PYXKRYKeyPair()",
    };
    for (const char* name : expected) {
        EXPECT_NE(std::string::npos, out.find(std::string(" ") + name + "\n")) << name;
    }
}
