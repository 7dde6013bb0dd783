// RSA and DSA through the factory against the openssl command, public
// vectors, crafted blocks and the built-in CA certificates.
#include <gtest/gtest.h>
#include <nettle/md2.h>
#include <openssl/x509.h>

#include "jsonreader.h"
#include "softcryptfixture.h"

using namespace softcrypt;

namespace {

const std::string kMD2Prefix = from_hex("3020300c06082a864886f70d020205000410");
const std::string kMD5Prefix = from_hex("3020300c06082a864886f70d020505000410");
const std::string kSHA1Prefix = from_hex("3021300906052b0e03021a05000414");

typedef PYXKRYSignatureAlgorithm* (SoftwareKRYAlgorithmFactory::*MakeSignature)(
    const PYXKRYKey&) const;
typedef PYXKRYVerificationAlgorithm* (SoftwareKRYAlgorithmFactory::*MakeVerification)(
    const PYXKRYKey&) const;

struct Scheme {
    const char* name;
    const char* dgst;  // the openssl dgst option
    MakeSignature sign;
    MakeVerification verify;
};

const Scheme kMD2RSA = {"MD2 with RSA", nullptr,
                        &SoftwareKRYAlgorithmFactory::make_MD2WithRSA_SignatureAlgorithm,
                        &SoftwareKRYAlgorithmFactory::make_MD2WithRSA_VerificationAlgorithm};
const Scheme kMD5RSA = {"MD5 with RSA", "-md5",
                        &SoftwareKRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm,
                        &SoftwareKRYAlgorithmFactory::make_MD5WithRSA_VerificationAlgorithm};
const Scheme kSHA1RSA = {"SHA-1 with RSA", "-sha1",
                         &SoftwareKRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm,
                         &SoftwareKRYAlgorithmFactory::make_SHA1WithRSA_VerificationAlgorithm};
const Scheme kSHA1DSA = {"SHA-1 with DSA", "-sha1",
                         &SoftwareKRYAlgorithmFactory::make_SHA1WithDSA_SignatureAlgorithm,
                         &SoftwareKRYAlgorithmFactory::make_SHA1WithDSA_VerificationAlgorithm};

std::string sign(const Scheme& s, const PYXKRYKey& key, const std::string& data) {
    auto signer = own((factory().*s.sign)(key));
    EXPECT_NE(nullptr, signer) << s.name;
    return signer ? str(signer->signData(view(data))) : "";
}

bool verify(const Scheme& s, const PYXKRYKey& key, const std::string& data,
            const std::string& signature) {
    auto verifier = own((factory().*s.verify)(key));
    EXPECT_NE(nullptr, verifier) << s.name;
    return verifier && verifier->verifyData(view(data), view(signature));
}

PYXKRYKey rsa_public(const KeyFiles& k) {
    return public_key(PYXKRYKey::ALGORITHM_RSA, k.publicDer);
}
PYXKRYKey rsa_private(const KeyFiles& k) {
    return private_key(PYXKRYKey::ALGORITHM_RSA, k.privateDer);
}

std::string md2(const std::string& data) {
    md2_ctx ctx;
    md2_init(&ctx);
    md2_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    std::string out(MD2_DIGEST_SIZE, '\0');
    md2_digest(&ctx, MD2_DIGEST_SIZE, reinterpret_cast<uint8_t*>(&out[0]));
    return out;
}

std::string sha1(const std::string& data) {
    auto d = own(factory().make_SHA1_DigestAlgorithm());
    return str(d->digestData(view(data)));
}

std::string encrypt_rsa(const PYXKRYKey& key, const std::string& data) {
    auto e = own(factory().make_RSAPKCS_EncryptionAlgorithm(key));
    EXPECT_NE(nullptr, e);
    return e ? str(e->encryptData(view(data))) : "";
}

std::string decrypt_rsa(const PYXKRYKey& key, const std::string& data) {
    auto d = own(factory().make_RSAPKCS_DecryptionAlgorithm(key, nullptr));
    EXPECT_NE(nullptr, d);
    return d ? str(d->decryptData(view(data))) : "";
}

jsonreader::Value vectors(const std::string& file) {
    std::string path = pyxtest::data_dir() + "/vectors/" + file;
    jsonreader::Value v;
    size_t error = 0;
    EXPECT_TRUE(jsonreader::parse(pyxtest::read_file(path), &v, &error)) << path << " at " << error;
    return v;
}

}  // namespace

TEST(SoftwareKRYRSASignature, SignaturesPassTheOpensslCommandAndTheOtherWay) {
    const KeyFiles& k = rsa_key(1024);
    pyxtest::TempDir dir;
    std::string message = random_bytes(300, 21);
    pyxtest::write_file(dir.file("m"), message);
    for (const Scheme* s : {&kSHA1RSA, &kMD5RSA}) {
        SCOPED_TRACE(s->name);
        std::string signature = sign(*s, rsa_private(k), message);
        EXPECT_EQ(128u, signature.size());
        pyxtest::write_file(dir.file("s"), signature);
        EXPECT_NE(std::string::npos, openssl(dir, std::string("dgst ") + s->dgst + " -verify " +
                                                      k.publicPem + " -signature s m")
                                         .find("Verified OK"));
        openssl(dir, std::string("dgst ") + s->dgst + " -sign " + k.privatePem + " -out t m");
        std::string theirs = pyxtest::read_file(dir.file("t"));
        EXPECT_EQ(to_hex(theirs), to_hex(signature));  // PKCS #1 v1.5 is deterministic
        EXPECT_TRUE(verify(*s, rsa_public(k), message, theirs));
        std::string changed = message;
        changed[17] ^= 1;
        EXPECT_FALSE(verify(*s, rsa_public(k), changed, theirs));
    }
}

TEST(SoftwareKRYRSASignature, MD2SignaturesCarryTheMD2DigestInfo) {
    const KeyFiles& k = rsa_key(1024);
    pyxtest::TempDir dir;
    std::string message = random_bytes(100, 22);
    std::string signature = sign(kMD2RSA, rsa_private(k), message);
    pyxtest::write_file(dir.file("s"), signature);
    openssl(dir, "pkeyutl -verifyrecover -pubin -inkey " + k.publicPem + " -in s -out r");
    EXPECT_EQ(to_hex(kMD2Prefix + md2(message)), to_hex(pyxtest::read_file(dir.file("r"))));

    pyxtest::write_file(dir.file("di"), kMD2Prefix + md2(message));
    openssl(dir, "pkeyutl -sign -inkey " + k.privatePem + " -in di -out t");
    EXPECT_TRUE(verify(kMD2RSA, rsa_public(k), message, pyxtest::read_file(dir.file("t"))));
}

TEST(SoftwareKRYRSASignature, BuiltInCertificatesVerifyTheirOwnSignatures) {
    std::string base = pyxtest::data_dir() + "/builtin-ca/";
    for (const char* name : {"ca-01.der", "ca-02.der", "ca-03.der", "ca-07.der", "ca-09.der",
                             "ca-10.der", "ca-11.der", "ca-12.der", "ca-13.der"}) {
        SCOPED_TRACE(name);
        std::string der = pyxtest::read_file(base + name);
        Tlv outer = read_tlv(der, 0);
        ASSERT_TRUE(outer.ok);
        size_t at = outer.header;
        Tlv tbs = read_tlv(der, at);
        std::string tbsBytes = tbs.whole(der, at);
        at += tbs.header + tbs.length;
        at += read_tlv(der, at).header + read_tlv(der, at).length;  // signatureAlgorithm
        Tlv bits = read_tlv(der, at);
        ASSERT_TRUE(bits.ok && bits.tag == 0x03 && bits.length > 1);
        std::string signature = der.substr(at + bits.header + 1, bits.length - 1);

        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(nullptr, cert);
        unsigned char* spki = nullptr;
        int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &spki);
        std::string spkiBytes(reinterpret_cast<char*>(spki), n);
        OPENSSL_free(spki);
        int nid = X509_get_signature_nid(cert);
        X509_free(cert);

        const Scheme& s = nid == NID_md2WithRSAEncryption ? kMD2RSA : kMD5RSA;
        ASSERT_TRUE(nid == NID_md2WithRSAEncryption || nid == NID_md5WithRSAEncryption);
        PYXKRYKey key = public_key(PYXKRYKey::ALGORITHM_RSA, spkiBytes);
        EXPECT_TRUE(verify(s, key, tbsBytes, signature));
        tbsBytes[tbsBytes.size() / 2] ^= 0x40;
        EXPECT_FALSE(verify(s, key, tbsBytes, signature));
    }
}

TEST(SoftwareKRYRSASignature, PublicVectorsSignToTheExpectedBytes) {
    unsigned checked = 0;
    for (const char* file :
         {"rsa_pkcs1_1024_sig_gen_test.json", "rsa_pkcs1_2048_sig_gen_test.json"}) {
        jsonreader::Value doc = vectors(file);
        for (const jsonreader::Value& group : doc["testGroups"].items) {
            if (group["sha"].text != "SHA-1") {
                continue;
            }
            PYXKRYKey priv =
                private_key(PYXKRYKey::ALGORITHM_RSA, from_hex(group["privateKeyPkcs8"].text));
            PYXKRYKey pub = public_key(PYXKRYKey::ALGORITHM_RSA, from_hex(group["keyDer"].text));
            for (const jsonreader::Value& test : group["tests"].items) {
                SCOPED_TRACE(std::string(file) + " case " + test["tcId"].text);
                std::string message = from_hex(test["msg"].text);
                std::string expected = test["sig"].text;
                EXPECT_EQ(expected, to_hex(sign(kSHA1RSA, priv, message)));
                EXPECT_TRUE(verify(kSHA1RSA, pub, message, from_hex(expected)));
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 10u);
}

TEST(SoftwareKRYRSASignature, CraftedBlocksDoNotVerify) {
    const KeyFiles& k = rsa_key(1024);
    pyxtest::TempDir dir;
    const std::string message = "crafted";
    const std::string digest = sha1(message);
    auto block = [](const std::string& type, size_t padding, bool separator,
                    const std::string& content) {
        std::string b =
            std::string(1, '\0') + type + std::string(padding, type == "\x01" ? '\xff' : '\x5a');
        if (separator) {
            b += '\0';
        }
        return b + content;
    };
    const std::string good = kSHA1Prefix + digest;
    const std::string longForm = from_hex("308121") + good.substr(2);  // not DER
    const std::string otherIdentifier = from_hex("3024300c06082a864886f70d020505000414") + digest;
    struct Case {
        const char* name;
        std::string block;
    } cases[] = {
        {"the proper block, for reference", block("\x01", 128 - 3 - good.size(), true, good)},
        {"block type 2", block("\x02", 128 - 3 - good.size(), true, good)},
        {"no zero separator", block("\x01", 128 - 2 - good.size(), false, good)},
        {"another digest identifier",
         block("\x01", 128 - 3 - otherIdentifier.size(), true, otherIdentifier)},
        {"a byte after the digest",
         block("\x01", 128 - 4 - good.size(), true, good + std::string(1, '\0'))},
        {"a long-form length", block("\x01", 128 - 3 - longForm.size(), true, longForm)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(128u, c.block.size()) << c.name;
        pyxtest::write_file(dir.file("b"), c.block);
        // The raw private-key operation; pkeyutl -sign takes digests only.
        openssl(dir, "pkeyutl -decrypt -inkey " + k.privatePem +
                         " -pkeyopt rsa_padding_mode:none -in b -out s");
        bool reference = c.block == cases[0].block;
        EXPECT_EQ(reference,
                  verify(kSHA1RSA, rsa_public(k), message, pyxtest::read_file(dir.file("s"))))
            << c.name;
    }
}

TEST(SoftwareKRYRSASignature, WrongLengthsAndFormsAreFalse) {
    const KeyFiles& k = rsa_key(1024);
    std::string signature = sign(kSHA1RSA, rsa_private(k), "m");
    struct Case {
        const char* name;
        std::string signature;
    } cases[] = {
        {"empty", ""},
        {"one byte short", signature.substr(1)},
        {"one byte long", signature + "x"},
        {"garbage", std::string(128, '\x7f')},
        {"the signature of another message", sign(kSHA1RSA, rsa_private(k), "n")},
        {"an MD5 signature", sign(kMD5RSA, rsa_private(k), "m")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(verify(kSHA1RSA, rsa_public(k), "m", c.signature)) << c.name;
    }
    EXPECT_TRUE(verify(kSHA1RSA, rsa_public(k), "m", signature));
}

// Verification contexts are kept for reuse by key: whatever came before,
// with this key or another, after a failure or a success, each verdict is
// that of a fresh context.
TEST(SoftwareKRYRSASignature, KeptContextsAnswerLikeFreshOnes) {
    const KeyFiles& a = rsa_key(1024);
    const KeyFiles& b = rsa_key(2048);
    const std::string sa = sign(kSHA1RSA, rsa_private(a), "m");
    const std::string sb = sign(kSHA1RSA, rsa_private(b), "m");
    struct Step {
        const char* name;
        const KeyFiles* key;
        std::string signature;
        bool expected;
    } steps[] = {
        {"a, good", &a, sa, true},
        {"a, the other key's signature", &a, sb, false},
        {"a, good after a failure", &a, sa, true},
        {"b, good", &b, sb, true},
        {"b, garbage", &b, std::string(256, '\x7f'), false},
        {"a, good after b", &a, sa, true},
        {"b, good after a", &b, sb, true},
        {"b, short", &b, sb.substr(1), false},
        {"b, good again", &b, sb, true},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Step& s : steps) {
            EXPECT_EQ(s.expected, verify(kSHA1RSA, rsa_public(*s.key), "m", s.signature))
                << s.name;
        }
    }
    // One verifier over several verdicts.
    auto verifier = own(factory().make_SHA1WithRSA_VerificationAlgorithm(rsa_public(a)));
    ASSERT_NE(nullptr, verifier);
    EXPECT_TRUE(verifier->verifyData(view("m"), view(sa)));
    EXPECT_FALSE(verifier->verifyData(view("n"), view(sa)));
    EXPECT_TRUE(verifier->verifyData(view("m"), view(sa)));
}

TEST(SoftwareKRYRSASignature, UpdatesGiveTheOneCallSignature) {
    const KeyFiles& k = rsa_key(1024);
    std::string data = random_bytes(1000, 23);
    std::string whole = sign(kSHA1RSA, rsa_private(k), data);
    auto signer = own(factory().make_SHA1WithRSA_SignatureAlgorithm(rsa_private(k)));
    auto verifier = own(factory().make_SHA1WithRSA_VerificationAlgorithm(rsa_public(k)));
    signer->signDataInit();
    verifier->verifyDataInit();
    for (size_t at = 0; at < data.size(); at += 333) {
        signer->signDataUpdate(view(data.substr(at, 333)));
        verifier->verifyDataUpdate(view(data.substr(at, 333)));
    }
    EXPECT_EQ(whole, str(signer->signDataFinal()));
    EXPECT_TRUE(verifier->verifyDataFinal(view(whole)));
    // Out of order: the kit refuses, the final of a verification says false.
    auto fresh = own(factory().make_SHA1WithRSA_SignatureAlgorithm(rsa_private(k)));
    EXPECT_EQ(572014, code_of([&] { fresh->signDataUpdate(view(data)); }));
    auto freshVerifier = own(factory().make_SHA1WithRSA_VerificationAlgorithm(rsa_public(k)));
    EXPECT_EQ(572015, code_of([&] { freshVerifier->verifyDataUpdate(view(data)); }));
    EXPECT_FALSE(freshVerifier->verifyDataFinal(view(whole)));
}

TEST(SoftwareKRYRSAEncryption, BlocksInteroperateWithTheOpensslCommand) {
    const KeyFiles& k = rsa_key(1024);
    pyxtest::TempDir dir;
    std::string message = random_bytes(117, 24);  // the longest a 1024-bit block takes
    std::string c1 = encrypt_rsa(rsa_public(k), message);
    std::string c2 = encrypt_rsa(rsa_public(k), message);
    EXPECT_EQ(128u, c1.size());
    EXPECT_NE(c1, c2);
    pyxtest::write_file(dir.file("c"), c1);
    openssl(dir, "pkeyutl -decrypt -inkey " + k.privatePem + " -in c -out p");
    EXPECT_EQ(message, pyxtest::read_file(dir.file("p")));
    EXPECT_EQ(message, decrypt_rsa(rsa_private(k), c2));

    pyxtest::write_file(dir.file("m"), message);
    openssl(dir, "pkeyutl -encrypt -pubin -inkey " + k.publicPem + " -in m -out c");
    EXPECT_EQ(message, decrypt_rsa(rsa_private(k), pyxtest::read_file(dir.file("c"))));

    // A private key makes type 1 blocks, which the public key recovers.
    std::string b = encrypt_rsa(rsa_private(k), message);
    pyxtest::write_file(dir.file("b"), b);
    openssl(dir, "pkeyutl -verifyrecover -pubin -inkey " + k.publicPem + " -in b -out r");
    EXPECT_EQ(message, pyxtest::read_file(dir.file("r")));
    EXPECT_EQ(message, decrypt_rsa(rsa_public(k), b));
}

TEST(SoftwareKRYRSAEncryption, OneBlockOnlyAndUpdatesGiveNothing) {
    const KeyFiles& k = rsa_key(1024);
    auto e = own(factory().make_RSAPKCS_EncryptionAlgorithm(rsa_public(k)));
    e->encryptDataInit();
    EXPECT_EQ(0u, e->encryptDataUpdate(view(std::string(100, 'a'))).getLength());
    EXPECT_EQ(0u, e->encryptDataUpdate(view(std::string(17, 'b'))).getLength());
    EXPECT_EQ(128u, e->encryptDataFinal().getLength());
    std::string tooLong(118, 'c');
    EXPECT_EQ(572016, code_of([&] { e->encryptData(view(tooLong)); }));
    EXPECT_EQ(nullptr, e->getKeyRecoveryBlock());
    auto d = own(factory().make_RSAPKCS_DecryptionAlgorithm(rsa_private(k), nullptr));
    EXPECT_EQ(572017, code_of([&] { d->decryptDataFinal(); }));
    EXPECT_EQ(572017, code_of([&] { d->decryptData(view(std::string(127, 'x'))); }));
    EXPECT_EQ(572017, code_of([&] { d->decryptData(view(std::string(129, 'x'))); }));
}

TEST(SoftwareKRYRSAEncryption, CraftedBlocksFailToDecrypt) {
    const KeyFiles& k = rsa_key(1024);
    pyxtest::TempDir dir;
    const std::string m(20, 'm');
    struct Case {
        const char* name;
        std::string block;
        bool valid;
    } cases[] = {
        {"the proper block, for reference",
         std::string("\x00\x02", 2) + std::string(105, '\x5a') + std::string(1, '\0') + m, true},
        {"block type 1",
         std::string("\x00\x01", 2) + std::string(105, '\xff') + std::string(1, '\0') + m, false},
        {"no zero separator", std::string("\x00\x02", 2) + std::string(126, '\x5a'), false},
        {"fewer than 8 padding bytes",
         std::string("\x00\x02", 2) + std::string(7, '\x5a') + std::string(1, '\0') +
             std::string(118, 'm'),
         false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(128u, c.block.size()) << c.name;
        pyxtest::write_file(dir.file("b"), c.block);
        openssl(dir, "pkeyutl -encrypt -pubin -inkey " + k.publicPem +
                         " -pkeyopt rsa_padding_mode:none -in b -out c");
        std::string ct = pyxtest::read_file(dir.file("c"));
        std::string out;
        int code = code_of([&] { out = decrypt_rsa(rsa_private(k), ct); });
        EXPECT_EQ(c.valid ? 0 : 572017, code) << c.name;
        if (c.valid) {
            EXPECT_EQ(m, out);
        }
    }
}

TEST(SoftwareKRYRSAEncryption, PublicVectorsDecryptOrFail) {
    jsonreader::Value doc = vectors("rsa_pkcs1_2048_test.json");
    unsigned valid = 0, invalid = 0;
    for (const jsonreader::Value& group : doc["testGroups"].items) {
        PYXKRYKey priv =
            private_key(PYXKRYKey::ALGORITHM_RSA, from_hex(group["privateKeyPkcs8"].text));
        for (const jsonreader::Value& test : group["tests"].items) {
            SCOPED_TRACE("case " + test["tcId"].text + " " + test["comment"].text);
            std::string out;
            int code = code_of([&] { out = decrypt_rsa(priv, from_hex(test["ct"].text)); });
            if (test["result"].text == "valid") {
                EXPECT_EQ(0, code);
                EXPECT_EQ(test["msg"].text, to_hex(out));
                ++valid;
            } else {
                EXPECT_EQ(572017, code);
                ++invalid;
            }
        }
    }
    EXPECT_GT(valid, 0u);
    EXPECT_GT(invalid, 0u);
}

TEST(SoftwareKRYDSASignature, SignaturesInteroperateWithTheOpensslCommand) {
    const KeyFiles& k = dsa_key();
    PYXKRYKey priv = private_key(PYXKRYKey::ALGORITHM_DSA, k.privateDer);
    PYXKRYKey pub = public_key(PYXKRYKey::ALGORITHM_DSA, k.publicDer);
    pyxtest::TempDir dir;
    std::string message = random_bytes(200, 25);
    pyxtest::write_file(dir.file("m"), message);
    std::string s1 = sign(kSHA1DSA, priv, message);
    std::string s2 = sign(kSHA1DSA, priv, message);
    EXPECT_NE(s1, s2);
    for (const std::string& s : {s1, s2}) {
        EXPECT_LE(s.size(), 48u);
        pyxtest::write_file(dir.file("s"), s);
        EXPECT_NE(std::string::npos,
                  openssl(dir, "dgst -sha1 -verify " + k.publicPem + " -signature s m")
                      .find("Verified OK"));
        std::string parsed = openssl(dir, "asn1parse -inform DER -in s");
        EXPECT_NE(std::string::npos, parsed.find("cons: SEQUENCE")) << parsed;
        size_t first = parsed.find("prim: INTEGER");
        ASSERT_NE(std::string::npos, first) << parsed;
        EXPECT_NE(std::string::npos, parsed.find("prim: INTEGER", first + 1)) << parsed;
        EXPECT_TRUE(verify(kSHA1DSA, pub, message, s));
    }
    openssl(dir, "dgst -sha1 -sign " + k.privatePem + " -out t m");
    std::string theirs = pyxtest::read_file(dir.file("t"));
    EXPECT_TRUE(verify(kSHA1DSA, pub, message, theirs));
    struct Case {
        const char* name;
        std::string signature;
    } bad[] = {
        {"empty", ""},
        {"garbage", "garbage"},
        {"trailing byte", theirs + '\0'},
        {"cut short", theirs.substr(0, theirs.size() - 1)},
        {"another message's", sign(kSHA1DSA, priv, "other")},
    };
    for (const Case& c : bad) {
        EXPECT_FALSE(verify(kSHA1DSA, pub, message, c.signature)) << c.name;
    }
}
