// The token's algorithm factory: signatures, type-1 blocks and decryption
// with a SoftHSM2 key, checked with the openssl command; the keys it leaves
// to other providers; the composite with the software provider beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pyxkryattachinfo.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "tokentestutil.h"

using namespace tokentest;

namespace {

const std::string kMessage = "abc";

class TokenFactory : public ::testing::Test {
protected:
    void SetUp() override {
        token_.reset(new SoftToken("factorytok"));
        token_->addKey("k", "01", "/CN=signer", "k");
        std::unique_ptr<PYXPKCS11Manager> manager = connect();
        slotId_ = slot_of(*manager, token_->label());
        std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(slotId_));
        slot->login(buffer_of(kPin));
        factory_.reset(slot->getPYXKRYAlgorithmFactory());
        // The factory works on without them.
        slot.reset();
        manager.reset();
        pyxtest::write_file(token_->file("msg"), kMessage);
    }
    void TearDown() override {
        factory_.reset();
        token_.reset();
    }

    PYXKRYKey key() const { return token_key(token_->label(), "\x01"); }

    // openssl's verdict on a signature of the message.
    bool verifies(const char* digest, const PYXBuffer& signature) {
        pyxtest::write_file(token_->file("sig"), bytes_of(signature));
        std::string out;
        return pyxtest::run(std::string("openssl dgst -") + digest + " -verify " +
                                token_->file("k.pub.pem") + " -signature " + token_->file("sig") +
                                " " + token_->file("msg") + " 2>&1",
                            &out) == 0;
    }

    // What the public key recovers from a type-1 block.
    std::string recovered(const PYXBuffer& block) {
        pyxtest::write_file(token_->file("blk"), bytes_of(block));
        must_run("openssl pkeyutl -verifyrecover -pubin -inkey " + token_->file("k.pub.pem") +
                 " -in " + token_->file("blk") + " -out " + token_->file("rec"));
        return pyxtest::read_file(token_->file("rec"));
    }

    PYXBuffer sign(PYXKRYSignatureAlgorithm* made) {
        std::unique_ptr<PYXKRYSignatureAlgorithm> s(made);
        EXPECT_TRUE(s);
        if (!s)
            return PYXBuffer();
        return s->signData(buffer_of(kMessage).get());
    }

    std::unique_ptr<SoftToken> token_;
    std::uint32_t slotId_ = 0;
    std::unique_ptr<PYXKRYAlgorithmFactory> factory_;
};

}  // namespace

TEST_F(TokenFactory, SignaturesVerifyWithThePublicKey) {
    EXPECT_STREQ("PKCS11KRYAlgorithmFactory", factory_->getInstanceName().c_str());
    EXPECT_TRUE(verifies("sha1", sign(factory_->make_SHA1WithRSA_SignatureAlgorithm(key()))));
    EXPECT_TRUE(verifies("md5", sign(factory_->make_MD5WithRSA_SignatureAlgorithm(key()))));
    // In pieces, through the duplicate of the factory.
    std::unique_ptr<PYXKRYAlgorithmFactory> copy(factory_->duplicate());
    factory_.reset();
    std::unique_ptr<PYXKRYSignatureAlgorithm> s(copy->make_SHA1WithRSA_SignatureAlgorithm(key()));
    ASSERT_TRUE(s);
    s->signDataInit();
    s->signDataUpdate(buffer_of("a").get());
    s->signDataUpdate(buffer_of("bc").get());
    EXPECT_TRUE(verifies("sha1", s->signDataFinal()));
}

TEST_F(TokenFactory, TheMD2SignatureRecoversTheMD2DigestInfo) {
    // MD2("abc") from the algorithm's published test vectors.
    const std::string digestInfo =
        std::string("\x30\x20\x30\x0c\x06\x08\x2a\x86\x48\x86\xf7\x0d\x02\x02\x05\x00\x04\x10", 18) +
        std::string("\xda\x85\x3b\x0d\x3f\x88\xd9\x9b\x30\x28\x3a\x69\xe6\xde\xd6\xbb", 16);
    PYXBuffer signature = sign(factory_->make_MD2WithRSA_SignatureAlgorithm(key()));
    EXPECT_EQ(pyxtest::hex(digestInfo), pyxtest::hex(recovered(signature)));
}

TEST_F(TokenFactory, DecryptsWhatThePublicKeyEncryptedAndMakesTypeOneBlocks) {
    const std::string plain = "the premaster secret";
    pyxtest::write_file(token_->file("plain"), plain);
    must_run("openssl pkeyutl -encrypt -pubin -inkey " + token_->file("k.pub.pem") + " -in " +
             token_->file("plain") + " -out " + token_->file("ct"));
    std::unique_ptr<PYXKRYDecryptionAlgorithm> d(factory_->make_RSAPKCS_DecryptionAlgorithm(key()));
    ASSERT_TRUE(d);
    PYXBuffer got = d->decryptData(buffer_of(pyxtest::read_file(token_->file("ct"))).get());
    EXPECT_EQ(plain, bytes_of(got));

    std::unique_ptr<PYXKRYEncryptionAlgorithm> e(factory_->make_RSAPKCS_EncryptionAlgorithm(key()));
    ASSERT_TRUE(e);
    EXPECT_EQ(nullptr, e->getKeyRecoveryBlock());
    EXPECT_EQ(plain, recovered(e->encryptData(buffer_of(plain).get())));
}

TEST_F(TokenFactory, LeavesOtherKeysToOtherProviders) {
    PYXBuffer der = buffer_of(pyxtest::read_file(token_->file("k.cert.der")));
    struct Case {
        const char* name;
        PYXKRYKey key;
    } cases[] = {
        {"subject public key info",
         PYXKRYKey(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::ALGORITHM_RSA,
                   PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, der.get())},
        {"private key info",
         PYXKRYKey(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RSA,
                   PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, der.get())},
        {"another token", token_key("othertoken", "\x01")},
        {"public key of the token",
         PYXKRYKey(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::ALGORITHM_RSA, PYXKRYKey::FORMAT_PKCS11,
                   key().getKeyBlob().get())},
        {"not a token reference",
         PYXKRYKey(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RSA, PYXKRYKey::FORMAT_PKCS11,
                   der.get())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nullptr, factory_->make_SHA1WithRSA_SignatureAlgorithm(c.key)) << c.name;
        EXPECT_EQ(nullptr, factory_->make_MD5WithRSA_SignatureAlgorithm(c.key)) << c.name;
        EXPECT_EQ(nullptr, factory_->make_MD2WithRSA_SignatureAlgorithm(c.key)) << c.name;
        EXPECT_EQ(nullptr, factory_->make_RSAPKCS_EncryptionAlgorithm(c.key)) << c.name;
        EXPECT_EQ(nullptr, factory_->make_RSAPKCS_DecryptionAlgorithm(c.key)) << c.name;
    }
    // What it does not offer at all.
    EXPECT_EQ(nullptr, factory_->make_SHA1_DigestAlgorithm());
    EXPECT_EQ(nullptr, factory_->make_SHA1WithRSA_VerificationAlgorithm(key()));
}

TEST_F(TokenFactory, AnUnknownObjectIdIsRefused) {
    Raised r = raised([&] {
        delete factory_->make_SHA1WithRSA_SignatureAlgorithm(token_key(token_->label(), "\x7f"));
    });
    EXPECT_EQ(577005, r.code);
    EXPECT_EQ("PYXPKCS11Exception", r.kind);
}

TEST_F(TokenFactory, EightThreadsSignAtOnce) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    std::vector<PYXBuffer> signatures(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                std::unique_ptr<PYXKRYSignatureAlgorithm> s(
                    factory_->make_SHA1WithRSA_SignatureAlgorithm(key()));
                signatures[t] = s->signData(buffer_of(kMessage).get());
                ++good;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(32, good.load());
    for (const PYXBuffer& s : signatures)
        EXPECT_TRUE(verifies("sha1", s));
}

TEST(TokenFactoryLogin, AKeyOfATokenNobodyLoggedInToIsRefused) {
    SoftToken token("nologin");
    token.addKey("k", "01", "/CN=k", "k");
    std::unique_ptr<PYXPKCS11Manager> manager = connect();
    std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(slot_of(*manager, token.label())));
    std::unique_ptr<PYXKRYAlgorithmFactory> factory(slot->getPYXKRYAlgorithmFactory());
    Raised r = raised(
        [&] { delete factory->make_SHA1WithRSA_SignatureAlgorithm(token_key("nologin", "\x01")); });
    EXPECT_EQ(577007, r.code);
}

TEST(Composite, AnswersTheTokenSignatureFromTheTokenAndDigestsFromSoftware) {
    SoftToken token("composite");
    token.addKey("k", "01", "/CN=k", "k");
    std::uint32_t id = slot_of(*connect(), token.label());
    PYXKRYCompositeAlgorithmFactory composite;
    const PYXKRYAlgorithmFactory* software = composite.attachImpl(PYXKRYAttachInfo::SOFTWARE());
    const PYXKRYAlgorithmFactory* onToken =
        composite.attachImpl(PYXKRYAttachInfo::PKCS11(kSoftHSM, id, buffer_of(kPin)));
    ASSERT_TRUE(onToken);
    EXPECT_TRUE(onToken->isKindOf("PKCS11KRYAlgorithmFactory"));

    std::unique_ptr<PYXKRYSignatureAlgorithm> s(
        composite.make_SHA1WithRSA_SignatureAlgorithm(token_key("composite", "\x01")));
    ASSERT_TRUE(s);
    EXPECT_EQ(onToken, composite.getLastImplHandler(
                           PYXKRYCompositeAlgorithmFactory::ID_SHA1WithRSA_SignatureAlgorithm));
    pyxtest::write_file(token.file("msg"), kMessage);
    pyxtest::write_file(token.file("sig"), bytes_of(s->signData(buffer_of(kMessage).get())));
    must_run("openssl dgst -sha1 -verify " + token.file("k.pub.pem") + " -signature " +
             token.file("sig") + " " + token.file("msg"));

    std::unique_ptr<PYXKRYDigestAlgorithm> d(composite.make_SHA1_DigestAlgorithm());
    ASSERT_TRUE(d);
    EXPECT_EQ(software,
              composite.getLastImplHandler(PYXKRYCompositeAlgorithmFactory::ID_SHA1_DigestAlgorithm));
    std::string sha1 = "\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d";
    EXPECT_EQ(pyxtest::hex(sha1), pyxtest::hex(bytes_of(d->digestData(buffer_of(kMessage).get()))));
}
