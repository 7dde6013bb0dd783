// Tokens made to deceive: signatures over DigestInfos a lax reader would
// take, and content keys that would make unprotect a padding oracle.
#include <gtest/gtest.h>

#include "p7builder.h"
#include "testsupport.h"

using namespace p7test;

namespace {

const std::vector<std::string> kToSecond = {"second"};

std::string derOf(const PYXASNObject& o) {
    return textOf(PYXASNUtility::getDEREncoding(o).get());
}

TEST(Forgery, OnlyAStrictDigestInfoVerifies) {
    Pki7& pki = Pki7::get();
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    std::string token = protect(alice, 1, 0, 0x300, "signed content", nullptr).token;
    PYXZEPHContentInfo info;
    PYXASNUtility::setDEREncoding(viewOf(token), info);
    PYXZEPHSignerInfo& si = *info.content.inner.signedData.signerInfos.get_child(0);
    std::string attributes = derOf(si.authenticatedAttributes);
    attributes[0] = 0x31;
    pki.write("attrs.bin", attributes);
    std::string digest = bytesOf(pki.sh("openssl dgst -sha1 -r attrs.bin").substr(0, 40));
    const std::string sha1 = "30 09 06 05 2B 0E 03 02 1A 05 00 04 14";
    struct Case {
        const char* name;
        std::string digestInfo;
        bool verifies;
    } cases[] = {
        {"the DigestInfo itself", bytesOf("30 21 " + sha1) + digest, true},
        {"parameters left out", bytesOf("30 1F 30 07 06 05 2B 0E 03 02 1A 04 14") + digest, true},
        {"another digest algorithm named",
         bytesOf("30 21 30 09 06 05 2B 0E 03 02 1D 05 00 04 14") + digest, false},
        {"a byte after it", bytesOf("30 21 " + sha1) + digest + std::string(1, '\0'), false},
        {"a length in the long form", bytesOf("30 81 21 " + sha1) + digest, false},
        {"parameters other than NULL",
         bytesOf("30 23 30 0B 06 05 2B 0E 03 02 1A 04 02 00 00 04 14") + digest, false},
        {"the bare digest", digest, false},
    };
    for (const Case& c : cases) {
        pki.write("di.bin", c.digestInfo);
        pki.sh("openssl pkeyutl -sign -inkey signer.key -in di.bin -out sig.bin");
        std::string sig = pki.read("sig.bin");
        si.encryptedDigest.set_value(reinterpret_cast<const unsigned char*>(sig.data()),
                                     static_cast<std::uint32_t>(sig.size()));
        Bound reader(bob);
        Parsed p = parse(reader.builder, derOf(info));
        EXPECT_EQ(p.status, 0u) << c.name;
        EXPECT_EQ(p.signers.size(), c.verifies ? 1u : 0u) << c.name;
    }
}

TEST(Forgery, ContentKeysGiveNoPaddingOracle) {
    Pki7& pki = Pki7::get();
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    const std::string data = "enveloped content of some length";
    std::string token = protect(alice, 2, 0x100, 0xF00, data, &kToSecond).token;
    pki.sh("openssl x509 -in second.pem -pubkey -noout -out second.pub");
    struct Case {
        const char* name;
        std::function<void(PYXASNRecipientInfo&)> change;
        unsigned status;  // 26: the content does not decrypt (or decrypts to other bytes)
    } cases[] = {
        {"a flipped key byte",
         [](PYXASNRecipientInfo& ri) {
             unsigned char* k = nullptr;
             std::uint32_t n = 0;
             ri.encryptedKey.get_value(k, n);
             std::string key(reinterpret_cast<char*>(k), n);
             key[n / 2] ^= 0x40;
             ri.encryptedKey.set_value(reinterpret_cast<const unsigned char*>(key.data()), n);
         },
         26},
        {"a well-padded key of 16 bytes for triple DES",
         [&](PYXASNRecipientInfo& ri) {
             pki.write("k16.bin", std::string(16, '\x5a'));
             pki.sh("openssl pkeyutl -encrypt -pubin -inkey second.pub -in k16.bin -out k.bin");
             std::string key = pki.read("k.bin");
             ri.encryptedKey.set_value(reinterpret_cast<const unsigned char*>(key.data()),
                                       static_cast<std::uint32_t>(key.size()));
         },
         26},
        {"a key-encryption algorithm other than RSA",
         [](PYXASNRecipientInfo& ri) { setRow(ri.keyEncryptionAlgorithm.algorithm, ZEPH_OID_MD5); },
         27},
    };
    for (const Case& c : cases) {
        PYXZEPHContentInfo info;
        PYXASNUtility::setDEREncoding(viewOf(token), info);
        c.change(*info.content.inner.envelopedData.recipientInfos.get_child(0));
        Bound reader(bob);
        Parsed p = parse(reader.builder, derOf(info));
        if (c.status == 26 && p.status == 0) {
            // A random key that happens to leave valid padding: other bytes.
            EXPECT_NE(p.data, data) << c.name;
        } else {
            EXPECT_EQ(p.status, c.status) << c.name;
            EXPECT_FALSE(p.hasData) << c.name;
        }
    }
}

}  // namespace
