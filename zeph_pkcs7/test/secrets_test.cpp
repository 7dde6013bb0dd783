// No freed block of the toolkit heap keeps a content key, a decrypted key
// block or a private key after protect and unprotect.
#include <gtest/gtest.h>

#include "heapwatch.h"
#include "p7builder.h"

using namespace p7test;

namespace {

const std::vector<std::string> kToSecond = {"second"};

TEST(Secrets, NoFreedBlockHoldsAKey) {
    Pki7& pki = Pki7::get();
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    // Pieces of both private keys, from the middle of their PKCS #8 form.
    std::vector<std::string> secrets;
    for (const char* who : {"signer", "second"}) {
        std::string p8 = pki.read(std::string(who) + ".p8");
        ASSERT_GT(p8.size(), 900u);
        secrets.push_back(p8.substr(400, 24));
        secrets.push_back(p8.substr(800, 24));
    }
    struct Case {
        const char* name;
        OM_uint32 operation, conf;
    } cases[] = {
        {"triple DES, sign then encrypt", 3, 0x100},
        {"RC2, encrypt then sign", 6, 0x300},
        {"triple DES, encrypt only", 2, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> freed;
        std::string token;
        {
            tokentest::HeapWatch watch;
            Outcome p = protect(alice, c.operation, c.conf, 0, "a secret message", &kToSecond);
            ASSERT_EQ(p.major, GSS_S_COMPLETE) << c.name;
            Outcome u = unprotect(bob, p.token);
            ASSERT_EQ(u.major, GSS_S_COMPLETE) << c.name;
            token = p.token;
            freed = watch.freed();
        }
        // The content key, as second's key opens it.
        PYXZEPHContentInfo info;
        PYXASNUtility::setDEREncoding(viewOf(token), info);
        const PYXZEPHEnvelopedData& ed =
            c.operation == 6 ? info.content.inner.signedData.contentInfo.content.inner.envelopedData
                             : info.content.inner.envelopedData;
        unsigned char* k = nullptr;
        std::uint32_t n = 0;
        ed.recipientInfos.get_child(0)->encryptedKey.get_value(k, n);
        pki.write("wrapped.bin", std::string(reinterpret_cast<char*>(k), n));
        pki.sh("openssl pkeyutl -decrypt -inkey second.key -in wrapped.bin -out cek.bin");
        std::string key = pki.read("cek.bin");
        ASSERT_EQ(key.size(), c.conf == 0x300 ? 5u : 24u) << c.name;
        EXPECT_FALSE(freed.empty()) << c.name;
        for (const std::string& block : freed) {
            EXPECT_EQ(block.find(key), std::string::npos) << c.name;
            for (const std::string& s : secrets)
                EXPECT_EQ(block.find(s), std::string::npos) << c.name;
        }
    }
}

}  // namespace
