// The factory's checks and results, and the library's entry function.
#include <gtest/gtest.h>

#include <functional>

#include "dudorozivavglobal.h"
#include "pyxkryattachinfo.h"
#include "pyxlibrarymanager.h"
#include "softcryptfixture.h"
#include "softwarekryencryptionalgorithm.h"

using namespace softcrypt;
using providertest::TraceCapture;

namespace {

// The trace keeps the last component of the source the factory names.
const char kFactorySource[] = "softwarekryalgorithmfactory";

// The factory's trace messages written since `from`.
std::vector<std::string> messages(const TraceCapture& trace, size_t* from) {
    std::vector<std::string> out;
    std::vector<coretest::TraceRecord> records = trace.records();
    for (size_t i = *from; i < records.size(); ++i) {
        if (records[i].event == PYXTRACE_KRYALGORITHM) {
            EXPECT_EQ(kFactorySource, records[i].file);
            out.push_back(records[i].text);
        }
    }
    *from = records.size();
    return out;
}

}  // namespace

TEST(SoftwareKRYAlgorithmFactory, ChecksRunInOrderAndRefuseWithOneMessage) {
    const SoftwareKRYAlgorithmFactory& f = factory();
    const KeyFiles& rsa = rsa_key(1024);
    const KeyFiles& dsa = dsa_key();
    PYXKRYKey rsaPrivate = private_key(PYXKRYKey::ALGORITHM_RSA, rsa.privateDer);
    PYXKRYKey rsaPublic = public_key(PYXKRYKey::ALGORITHM_RSA, rsa.publicDer);
    PYXKRYKey dsaPublic = public_key(PYXKRYKey::ALGORITHM_DSA, dsa.publicDer);
    PYXKRYKey dsaPrivate = private_key(PYXKRYKey::ALGORITHM_DSA, dsa.privateDer);
    PYXKRYKey des = secret_key(PYXKRYKey::ALGORITHM_DES, from_hex("0123456789abcdef"));
    PYXKRYKey rc4 = secret_key(PYXKRYKey::ALGORITHM_RC4, "key");
    PYXKRYKey rsaAsSecret(PYXKRYKey::TYPE_SECRET, PYXKRYKey::ALGORITHM_RSA,
                          PYXKRYKey::FORMAT_CLEAR_BUFFER, view(rsa.privateDer));
    PYXKRYKey rsaWrongFormat(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::ALGORITHM_RSA,
                             PYXKRYKey::FORMAT_CLEAR_BUFFER, view(rsa.publicDer));
    PYXKRYKey emptyRSA(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::ALGORITHM_RSA,
                       PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, view(""));
    PYXKRYKey desAsPrivate(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_DES,
                           PYXKRYKey::FORMAT_CLEAR_BUFFER, view(from_hex("0123456789abcdef")));
    PYXKRYKey desAsDER(PYXKRYKey::TYPE_SECRET, PYXKRYKey::ALGORITHM_DES,
                       PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, view(from_hex("0123456789abcdef")));
    const std::string iv8(8, 'i'), iv16(16, 'i'), salt8(8, 's'), salt7(7, 's'), salt9(9, 's');
    typedef std::function<PYXKRYAlgorithm*()> Make;
    struct Case {
        const char* name;
        Make make;
        const char* message;  // null: a result; "": null without a message
    } cases[] = {
        {"random, no seed", [&] { return f.make_Default_RandomDataGenAlgorithm(nullptr); },
         nullptr},
        {"RSA 0 bits", [&] { return f.make_RSA_PublicKeyGenAlgorithm(0); },
         "modulusBits is invalid"},
        {"RSA 1 bit", [&] { return f.make_RSA_PublicKeyGenAlgorithm(1); }, nullptr},
        {"DSA 0 bits", [&] { return f.make_DSA_PublicKeyGenAlgorithm(0); }, "primeBits is invalid"},
        {"DES key", [&] { return f.make_DES_SecretKeyGenAlgorithm(); }, nullptr},
        {"RC2 0 bits", [&] { return f.make_RC2_SecretKeyGenAlgorithm(0); }, "Invalid key bit size"},
        {"RC2 7 bits", [&] { return f.make_RC2_SecretKeyGenAlgorithm(7); }, "Invalid key bit size"},
        {"RC2 41 bits", [&] { return f.make_RC2_SecretKeyGenAlgorithm(41); },
         "Invalid key bit size"},
        {"RC2 40 bits", [&] { return f.make_RC2_SecretKeyGenAlgorithm(40); }, nullptr},
        {"RC2 128 bits", [&] { return f.make_RC2_SecretKeyGenAlgorithm(128); }, nullptr},
        {"RC4 12 bits", [&] { return f.make_RC4_SecretKeyGenAlgorithm(12); },
         "Invalid key bit size"},
        {"PBE 7-byte salt",
         [&] { return f.make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view("pw"), view(salt7), 1); },
         "Invalid salt"},
        {"PBE 9-byte salt",
         [&] { return f.make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view("pw"), view(salt9), 1); },
         "Invalid salt"},
        {"PBE empty password before the salt",
         [&] { return f.make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view(""), view(salt7), 1); },
         "Invalid password"},
        {"PBE MD2",
         [&] { return f.make_PBEDESWithMD2_SecretKeyGenAlgorithm(view("pw"), view(salt8), 0); },
         nullptr},
        {"PFX empty virtual password",
         [&] { return f.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(view(""), view(salt8), 1); },
         "Invalid virtual password"},
        {"PFX bad salt",
         [&] {
             return f.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(40, view("pw"), view(salt9), 1);
         },
         "Invalid salt"},
        {"PFX RC4 0 bits before the password",
         [&] { return f.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(0, view(""), view(salt7), 1); },
         "Invalid key bit size"},
        {"keyed digest, empty key", [&] { return f.make_SHA1_KeyedDigestAlgorithm(view("")); },
         "Invalid key blob"},
        {"keyed digest", [&] { return f.make_MD2_KeyedDigestAlgorithm(view("k")); }, nullptr},
        {"DSA signature, RSA key",
         [&] { return f.make_SHA1WithDSA_SignatureAlgorithm(rsaPrivate); },
         "Invalid key algorithm"},
        {"DSA signature, public key",
         [&] { return f.make_SHA1WithDSA_SignatureAlgorithm(dsaPublic); }, "Invalid key type"},
        {"DSA signature", [&] { return f.make_SHA1WithDSA_SignatureAlgorithm(dsaPrivate); },
         nullptr},
        {"RSA verification, empty blob",
         [&] { return f.make_SHA1WithRSA_VerificationAlgorithm(emptyRSA); }, "Invalid key blob"},
        {"RSA verification, wrong format",
         [&] { return f.make_MD5WithRSA_VerificationAlgorithm(rsaWrongFormat); },
         "Invalid key format"},
        {"RSA encryption, secret key",
         [&] { return f.make_RSAPKCS_EncryptionAlgorithm(rsaAsSecret); }, "Invalid key type"},
        {"DES, 16-byte vector before the key",
         [&] { return f.make_DESCBCIV8_EncryptionAlgorithm(rc4, view(iv16), true); },
         "Invalid init vector"},
        {"DES, 7-byte key",
         [&] {
             return f.make_DESCBCIV8_EncryptionAlgorithm(
                 secret_key(PYXKRYKey::ALGORITHM_DES, "1234567"), view(iv8), true);
         },
         "Invalid key blob"},
        {"DES, RC4 key",
         [&] { return f.make_DESCBCIV8_DecryptionAlgorithm(rc4, view(iv8), true, nullptr); },
         "Invalid key algorithm"},
        {"DES, private key",
         [&] { return f.make_DESCBCIV8_EncryptionAlgorithm(desAsPrivate, view(iv8), false); },
         "Invalid key type"},
        {"DES, DER format",
         [&] { return f.make_DESCBCIV8_EncryptionAlgorithm(desAsDER, view(iv8), false); },
         "Invalid key format"},
        {"DES3KEY, 16-byte key",
         [&] {
             return f.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(
                 secret_key(PYXKRYKey::ALGORITHM_DES3KEY, std::string(16, 'k')), view(iv8), true);
         },
         "Invalid key blob"},
        {"RC2, empty key",
         [&] {
             return f.make_RC2CBCIV8_EncryptionAlgorithm(secret_key(PYXKRYKey::ALGORITHM_RC2, ""),
                                                         view(iv8), true);
         },
         "Invalid key blob"},
        {"RC4, DES key", [&] { return f.make_RC4_EncryptionAlgorithm(des); },
         "Invalid key algorithm"},
        {"RC4, private key",
         [&] {
             return f.make_RC4_DecryptionAlgorithm(
                 PYXKRYKey(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RC4,
                           PYXKRYKey::FORMAT_CLEAR_BUFFER, view("k")),
                 nullptr);
         },
         "Invalid key type"},
        {"RC4, any length", [&] { return f.make_RC4_EncryptionAlgorithm(rc4); }, nullptr},
        {"Base64", [&] { return f.make_BASE64_DecodeAlgorithm(); }, nullptr},
    };
    pyxtest::TempDir dir;
    TraceCapture trace(dir.file("factory.trc"));
    size_t from = 0;
    messages(trace, &from);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PYXKRYAlgorithm> a(c.make());
        std::unique_ptr<PYXKRYAlgorithm> b(c.make());
        std::vector<std::string> written = messages(trace, &from);
        if (!c.message) {
            EXPECT_NE(nullptr, a);
            EXPECT_NE(a.get(), b.get());
            EXPECT_TRUE(written.empty());
        } else {
            EXPECT_EQ(nullptr, a);
            std::vector<std::string> expected;
            if (*c.message) {
                expected = {c.message, c.message};
            }
            EXPECT_EQ(expected, written);
        }
    }
}

TEST(SoftwareKRYAlgorithmFactory, BadKeysFromPeersAre572008) {
    const KeyFiles& rsa = rsa_key(1024);
    const KeyFiles& dsa = dsa_key();
    struct Case {
        const char* name;
        PYXKRYKey key;
    } cases[] = {
        {"garbage", public_key(PYXKRYKey::ALGORITHM_RSA, "garbage")},
        {"a DSA key declared RSA", public_key(PYXKRYKey::ALGORITHM_RSA, dsa.publicDer)},
        {"a trailing byte", public_key(PYXKRYKey::ALGORITHM_RSA, rsa.publicDer + "x")},
        {"cut short", public_key(PYXKRYKey::ALGORITHM_RSA, rsa.publicDer.substr(0, 60))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(572008,
                  code_of([&] { delete factory().make_SHA1WithRSA_VerificationAlgorithm(c.key); }))
            << c.name;
        EXPECT_EQ(572008,
                  code_of([&] { delete factory().make_RSAPKCS_EncryptionAlgorithm(c.key); }))
            << c.name;
    }
    EXPECT_EQ(572008, code_of([&] {
                  delete factory().make_MD5WithRSA_SignatureAlgorithm(
                      private_key(PYXKRYKey::ALGORITHM_RSA, rsa.privateDer + "x"));
              }));
}

TEST(SoftwareKRYAlgorithmFactory, RSABlocksFollowTheKeyType) {
    const KeyFiles& rsa = rsa_key(1024);
    auto withPublic = own(factory().make_RSAPKCS_EncryptionAlgorithm(
        public_key(PYXKRYKey::ALGORITHM_RSA, rsa.publicDer)));
    auto withPrivate = own(factory().make_RSAPKCS_EncryptionAlgorithm(
        private_key(PYXKRYKey::ALGORITHM_RSA, rsa.privateDer)));
    ASSERT_NE(nullptr, withPublic);
    ASSERT_NE(nullptr, withPrivate);
    // Type 2 blocks are random, type 1 blocks are not.
    std::string m = "message";
    EXPECT_NE(str(withPublic->encryptData(view(m))), str(withPublic->encryptData(view(m))));
    EXPECT_EQ(str(withPrivate->encryptData(view(m))), str(withPrivate->encryptData(view(m))));
}

TEST(SoftwareKRYAlgorithmFactory, NamesAndCopies) {
    const SoftwareKRYAlgorithmFactory& f = factory();
    EXPECT_TRUE(f.isKindOf("SoftwareKRYAlgorithmFactory"));
    EXPECT_TRUE(f.isKindOf("PYXKRYAlgorithmFactory"));
    EXPECT_FALSE(f.isKindOf("PYXKRYAttachInfo::SOFTWARE"));
    EXPECT_EQ(PYXString("SoftwareKRYAlgorithmFactory"), f.getInstanceName());
    std::unique_ptr<PYXKRYAlgorithmFactory> copy(f.duplicate());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(PYXString("SoftwareKRYAlgorithmFactory"), copy->getInstanceName());
    auto d = own(copy->make_MD5_DigestAlgorithm());
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", to_hex(str(d->digestData(view("abc")))));
}

TEST(SoftcryptEntry, TheEntryAnswersTheDefaultNewFactoriesOrRefuses) {
    PYXLibraryEntry entry = PYXLibraryManager::loadLibrary("dudorozivav", "pyxsoftcrypt.dll");
    EXPECT_EQ(&dudorozivav::libraryFunction, entry);
    void* first = dudorozivav::libraryFunction(nullptr);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, dudorozivav::libraryFunction(nullptr));
    PYXKRYAttachInfo::SOFTWARE software;
    std::unique_ptr<PYXKRYAlgorithmFactory> a(
        static_cast<PYXKRYAlgorithmFactory*>(dudorozivav::libraryFunction(&software)));
    std::unique_ptr<PYXKRYAlgorithmFactory> b(
        static_cast<PYXKRYAlgorithmFactory*>(dudorozivav::libraryFunction(&software)));
    ASSERT_NE(nullptr, a);
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(first, a.get());
    a.reset();
    b.reset();
    auto d = own(static_cast<const PYXKRYAlgorithmFactory*>(first)->make_SHA1_DigestAlgorithm());
    EXPECT_EQ(20u, d->digestData(view("x")).getLength());

    PYXKRYAttachInfo::PKCS11 token("token.dll", 0, PYXBuffer());
    try {
        dudorozivav::libraryFunction(&token);
        ADD_FAILURE() << "no exception";
    } catch (const PYXKRYException& e) {
        EXPECT_EQ(571002, e.getError());
        EXPECT_EQ(PYXString("args is invalid"), e.getMessage());
        EXPECT_EQ(PYXString("dudorozivav/src/dudorozivavglobal"), e.getFile());
    }
    EXPECT_EQ(first, dudorozivav::libraryFunction(nullptr));
}
