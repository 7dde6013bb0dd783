// Key pairs, random secret keys and vectors, and password-derived keys.
#include <gtest/gtest.h>
#include <nettle/hmac.h>
#include <nettle/md2.h>
#include <nettle/sha1.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "softcryptfixture.h"
#include "softwarekrysecretkeygenalgorithm.h"

using namespace softcrypt;

namespace {

PYXKRYKeyPair generate(PYXKRYPublicKeyGenAlgorithm* generator) {
    auto g = own(generator);
    EXPECT_NE(nullptr, g);
    return g->generateKeyPair();
}

bool odd_parity(const std::string& key) {
    for (unsigned char b : key) {
        if (__builtin_popcount(b) % 2 == 0) {
            return false;
        }
    }
    return true;
}

std::string blob(const PYXKRYKey& key) {
    return str(key.getKeyBlob());
}

// Every test of the weak-key seam gives its bytes from here.
std::vector<std::string> g_draws;
unsigned g_drawn = 0;
PYXBuffer scripted(unsigned int length) {
    std::string next = g_drawn < g_draws.size() ? g_draws[g_drawn] : std::string(length, '\x55');
    ++g_drawn;
    return PYXBuffer(view(next.substr(0, length)));
}

std::string md2(const std::string& data) {
    md2_ctx c;
    md2_init(&c);
    md2_update(&c, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    std::string out(16, '\0');
    md2_digest(&c, 16, reinterpret_cast<uint8_t*>(&out[0]));
    return out;
}

std::string sha1(const std::string& data) {
    sha1_ctx c;
    sha1_init(&c);
    sha1_update(&c, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    std::string out(20, '\0');
    sha1_digest(&c, 20, reinterpret_cast<uint8_t*>(&out[0]));
    return out;
}

std::string hmac_sha1(const std::string& key, const std::string& data) {
    hmac_sha1_ctx c;
    hmac_sha1_set_key(&c, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    hmac_sha1_update(&c, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    std::string out(20, '\0');
    hmac_sha1_digest(&c, 20, reinterpret_cast<uint8_t*>(&out[0]));
    return out;
}

std::string with_parity(std::string key) {
    for (char& c : key) {
        unsigned char high = static_cast<unsigned char>(c) & 0xFE;
        c = static_cast<char>(high | ((__builtin_popcount(high) & 1) ? 0 : 1));
    }
    return key;
}

// The PFX derivation by its steps, on Nettle.
struct Derived {
    std::string key, vector;
};
Derived pfx_reference(const std::string& password, const std::string& salt, unsigned count,
                      unsigned n, unsigned v) {
    std::string input = password + salt;
    if (input.size() < 20) {
        input += std::string(20 - input.size(), '\0');
    }
    std::string a = sha1(input);
    for (unsigned i = 1; i < count; ++i) {
        a = sha1(a);
    }
    unsigned blocks = (n + v + 19) / 20;
    std::string d = a;
    if (blocks > 1) {
        d.clear();
        std::string s = salt.substr(0, 20);
        s += std::string(20 - s.size(), '\0');
        for (unsigned i = 0; i < blocks; ++i) {
            d += hmac_sha1(a, s + salt);
            s = hmac_sha1(a, s);
        }
    }
    return {d.substr(0, n), d.substr(d.size() - v)};
}

}  // namespace

TEST(SoftwareKRYKeyPair, RSAKeysAreStandardAndWork) {
    pyxtest::TempDir dir;
    for (unsigned bits : {512u, 1024u, 2048u}) {
        SCOPED_TRACE(bits);
        PYXKRYKeyPair pair = generate(factory().make_RSA_PublicKeyGenAlgorithm(bits));
        const PYXKRYKey& pub = pair.getPublicKey();
        const PYXKRYKey& priv = pair.getPrivateKey();
        EXPECT_EQ(PYXKRYKey::TYPE_PUBLIC, pub.getType());
        EXPECT_EQ(PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, pub.getFormat());
        EXPECT_EQ(PYXKRYKey::TYPE_PRIVATE, priv.getType());
        EXPECT_EQ(PYXKRYKey::ALGORITHM_RSA, priv.getAlgorithm());
        EXPECT_EQ(PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, priv.getFormat());
        pyxtest::write_file(dir.file("pub"), blob(pub));
        pyxtest::write_file(dir.file("key"), blob(priv));
        std::string text = openssl(dir, "pkey -pubin -inform DER -in pub -text -noout");
        EXPECT_NE(std::string::npos, text.find("(" + std::to_string(bits) + " bit)")) << text;
        EXPECT_NE(std::string::npos, text.find("Exponent: 65537")) << text;
        EXPECT_NE(std::string::npos,
                  openssl(dir, "pkey -inform DER -in key -check -noout").find("valid"));
        auto s = own(factory().make_SHA1WithRSA_SignatureAlgorithm(priv));
        auto v = own(factory().make_SHA1WithRSA_VerificationAlgorithm(pub));
        EXPECT_TRUE(v->verifyData(view("data"), s->signData(view("data")).get()));
    }
    auto small = own(factory().make_RSA_PublicKeyGenAlgorithm(511));
    EXPECT_EQ(572010, code_of([&] { small->generateKeyPair(); }));
}

TEST(SoftwareKRYKeyPair, DSAKeysCarryTheirParametersUnderTheOldIdentifier) {
    pyxtest::TempDir dir;
    PYXKRYKeyPair pair = generate(factory().make_DSA_PublicKeyGenAlgorithm(1024));
    const PYXKRYKey& pub = pair.getPublicKey();
    const PYXKRYKey& priv = pair.getPrivateKey();
    EXPECT_EQ(PYXKRYKey::ALGORITHM_DSA, pub.getAlgorithm());
    std::string der = blob(pub);
    EXPECT_NE(std::string::npos, der.find(from_hex("06052b0e03020c")));
    EXPECT_NE(std::string::npos, blob(priv).find(from_hex("06052b0e03020c")));
    pyxtest::write_file(dir.file("pub"), der);
    std::string parsed = openssl(dir, "asn1parse -inform DER -in pub");
    EXPECT_NE(std::string::npos, parsed.find("dsaEncryption-old")) << parsed;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_PUBKEY* spki = d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(nullptr, spki);
    X509_ALGOR* algorithm = nullptr;
    ASSERT_EQ(1, X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algorithm, spki));
    const void* parameter = nullptr;
    int type = 0;
    X509_ALGOR_get0(nullptr, &type, &parameter, algorithm);
    ASSERT_EQ(V_ASN1_SEQUENCE, type);
    const ASN1_STRING* seq = static_cast<const ASN1_STRING*>(parameter);
    std::string params(reinterpret_cast<const char*>(ASN1_STRING_get0_data(seq)),
                       ASN1_STRING_length(seq));
    X509_PUBKEY_free(spki);
    size_t at = read_tlv(params, 0).header;
    Tlv pTlv = read_tlv(params, at);
    Tlv qTlv = read_tlv(params, at + pTlv.header + pTlv.length);
    size_t gAt = at + pTlv.header + pTlv.length + qTlv.header + qTlv.length;
    Tlv gTlv = read_tlv(params, gAt);
    EXPECT_TRUE(pTlv.tag == 2 && qTlv.tag == 2 && gTlv.tag == 2 && gTlv.ok);
    EXPECT_EQ(129u, pTlv.length);                         // 1024 bits and a leading zero
    EXPECT_TRUE(qTlv.length == 21 || qTlv.length == 20);  // 160 bits
    std::string q = params.substr(at + pTlv.header + pTlv.length + qTlv.header, qTlv.length);
    EXPECT_EQ(20u, q[0] == '\0' ? q.size() - 1 : q.size());

    auto s = own(factory().make_SHA1WithDSA_SignatureAlgorithm(priv));
    auto v = own(factory().make_SHA1WithDSA_VerificationAlgorithm(pub));
    std::string signature = str(s->signData(view("message")));
    EXPECT_TRUE(v->verifyData(view("message"), view(signature)));
    pyxtest::write_file(dir.file("m"), "message");
    pyxtest::write_file(dir.file("s"), signature);
    EXPECT_NE(
        std::string::npos,
        openssl(dir, "dgst -sha1 -verify pub -keyform DER -signature s m").find("Verified OK"));

    for (unsigned bits : {511u, 1025u, 2048u}) {
        auto g = own(factory().make_DSA_PublicKeyGenAlgorithm(bits));
        EXPECT_EQ(572010, code_of([&] { g->generateKeyPair(); })) << bits;
    }
}

TEST(SoftwareKRYSecretKey, RandomKeysHaveTheirSizesAndParity) {
    struct Case {
        const char* name;
        PYXKRYSecretKeyGenAlgorithm* generator;
        PYXKRYKey::Algorithm algorithm;
        unsigned length;
        bool des;
        unsigned vector;
    } cases[] = {
        {"DES", factory().make_DES_SecretKeyGenAlgorithm(), PYXKRYKey::ALGORITHM_DES, 8, true, 8},
        {"DES2KEY", factory().make_DES2KEY_SecretKeyGenAlgorithm(), PYXKRYKey::ALGORITHM_DES2KEY,
         16, true, 8},
        {"DES3KEY", factory().make_DES3KEY_SecretKeyGenAlgorithm(), PYXKRYKey::ALGORITHM_DES3KEY,
         24, true, 8},
        {"RC2 40", factory().make_RC2_SecretKeyGenAlgorithm(40), PYXKRYKey::ALGORITHM_RC2, 5, false,
         8},
        {"RC4 128", factory().make_RC4_SecretKeyGenAlgorithm(128), PYXKRYKey::ALGORITHM_RC4, 16,
         false, 0},
    };
    for (const Case& c : cases) {
        auto g = own(c.generator);
        ASSERT_NE(nullptr, g) << c.name;
        PYXKRYKey a = g->generateKey();
        PYXKRYKey b = g->generateKey();
        EXPECT_EQ(PYXKRYKey::TYPE_SECRET, a.getType()) << c.name;
        EXPECT_EQ(c.algorithm, a.getAlgorithm()) << c.name;
        EXPECT_EQ(PYXKRYKey::FORMAT_CLEAR_BUFFER, a.getFormat()) << c.name;
        EXPECT_EQ(c.length, blob(a).size()) << c.name;
        EXPECT_NE(blob(a), blob(b)) << c.name;
        if (c.des) {
            EXPECT_TRUE(odd_parity(blob(a))) << c.name;
        }
        EXPECT_EQ(c.vector, g->generateInitVector(0).getLength()) << c.name;
        EXPECT_EQ(16u, g->generateInitVector(16).getLength()) << c.name;
    }
}

TEST(SoftwareKRYSecretKey, WeakDESKeysAreDrawnAgainTenTimesAtMost) {
    const std::string weak = from_hex("0101010101010101");
    const std::string semiWeak = from_hex("01fe01fe01fe01fe");
    const std::string good = from_hex("0123456789abcdef");
    SecretKeyRandomSource previous = setSecretKeyRandomSource(&scripted);
    auto g = own(factory().make_DES_SecretKeyGenAlgorithm());

    g_draws = {weak, semiWeak, from_hex("0000000000000000"), good};
    g_drawn = 0;
    EXPECT_EQ(to_hex(with_parity(good)), to_hex(blob(g->generateKey())));
    EXPECT_EQ(4u, g_drawn);

    g_draws = std::vector<std::string>(9, weak);
    g_draws.push_back(good);
    g_drawn = 0;
    EXPECT_EQ(to_hex(with_parity(good)), to_hex(blob(g->generateKey())));
    EXPECT_EQ(10u, g_drawn);

    g_draws = std::vector<std::string>(11, weak);
    g_drawn = 0;
    EXPECT_EQ(572008, code_of([&] { g->generateKey(); }));
    EXPECT_EQ(10u, g_drawn);
    setSecretKeyRandomSource(previous);
}

// A two- or three-part key and its vector come from one draw, whichever is
// asked for first; a refused part alone is drawn again, ten times at most.
TEST(SoftwareKRYSecretKey, MultiPartDESKeysDrawPartsAndVectorAtOnce) {
    const std::string weak = from_hex("0101010101010101");
    const std::string a = from_hex("0123456789abcdef"), b = from_hex("fedcba9876543210"),
                      c = from_hex("1032547698badcfe"), iv = from_hex("a1a2a3a4a5a6a7a8");
    struct Case {
        const char* name;
        bool three;
        bool vectorFirst;
        std::vector<std::string> draws;
        std::string key;  // empty: the generation fails with 572008
        unsigned drawn;
    } cases[] = {
        {"three parts in one draw", true, false, {a + b + c + iv}, a + b + c, 1},
        {"two parts in one draw", false, false, {a + b + iv}, a + b, 1},
        {"vector asked for first", true, true, {a + b + c + iv}, a + b + c, 1},
        {"a weak middle part drawn again", true, false, {a + weak + c + iv, weak, b}, a + b + c,
         3},
        {"a weak first part drawn again", false, true, {weak + b + iv, a}, a + b, 2},
        {"a part refused ten times", true, false,
         {a + weak + c + iv, weak, weak, weak, weak, weak, weak, weak, weak, weak, b}, "", 10},
    };
    SecretKeyRandomSource previous = setSecretKeyRandomSource(&scripted);
    for (const Case& k : cases) {
        auto g = own(k.three ? factory().make_DES3KEY_SecretKeyGenAlgorithm()
                             : factory().make_DES2KEY_SecretKeyGenAlgorithm());
        g_draws = k.draws;
        g_drawn = 0;
        if (k.key.empty()) {
            EXPECT_EQ(572008, code_of([&] { g->generateKey(); })) << k.name;
            EXPECT_EQ(k.drawn, g_drawn) << k.name;
            continue;
        }
        std::string vector, key;
        if (k.vectorFirst)
            vector = str(g->generateInitVector(0));
        key = blob(g->generateKey());
        if (!k.vectorFirst)
            vector = str(g->generateInitVector(0));
        EXPECT_EQ(to_hex(with_parity(k.key)), to_hex(key)) << k.name;
        EXPECT_EQ(to_hex(iv), to_hex(vector)) << k.name;
        EXPECT_EQ(k.drawn, g_drawn) << k.name;
        // Each drawn part serves once: the next asks draw again.
        EXPECT_NE(to_hex(iv), to_hex(str(g->generateInitVector(8)))) << k.name;
        EXPECT_NE(to_hex(key), to_hex(blob(g->generateKey()))) << k.name;
        EXPECT_EQ(k.drawn + 1, g_drawn) << k.name;
    }
    setSecretKeyRandomSource(previous);
}

TEST(SoftwareKRYPasswordKey, PBKDF1MatchesTheOpensslPKCS8Files) {
    pyxtest::TempDir dir;
    const KeyFiles& k = rsa_key(512);
    for (const char* scheme : {"PBE-MD5-DES", "PBE-SHA1-DES"}) {
        SCOPED_TRACE(scheme);
        openssl(dir, std::string("pkcs8 -topk8 -provider legacy -provider default -v1 ") + scheme +
                         " -passout pass:secret -in " + k.privatePem + " -outform DER -out p8");
        std::string der = pyxtest::read_file(dir.file("p8"));
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(nullptr, sig);
        const X509_ALGOR* algorithm = nullptr;
        const ASN1_OCTET_STRING* encrypted = nullptr;
        X509_SIG_get0(sig, &algorithm, &encrypted);
        const void* parameter = nullptr;
        int type = 0;
        X509_ALGOR_get0(nullptr, &type, &parameter, algorithm);
        ASSERT_EQ(V_ASN1_SEQUENCE, type);
        const ASN1_STRING* seq = static_cast<const ASN1_STRING*>(parameter);
        const unsigned char* q = ASN1_STRING_get0_data(seq);
        PBEPARAM* pbe = d2i_PBEPARAM(nullptr, &q, ASN1_STRING_length(seq));
        ASSERT_NE(nullptr, pbe);
        std::string salt(reinterpret_cast<const char*>(ASN1_STRING_get0_data(pbe->salt)),
                         ASN1_STRING_length(pbe->salt));
        long iterations = ASN1_INTEGER_get(pbe->iter);
        std::string ciphertext(reinterpret_cast<const char*>(ASN1_STRING_get0_data(encrypted)),
                               ASN1_STRING_length(encrypted));
        PBEPARAM_free(pbe);
        X509_SIG_free(sig);

        auto g = own(std::string(scheme) == "PBE-MD5-DES"
                         ? factory().make_PBEDESWithMD5_SecretKeyGenAlgorithm(
                               view("secret"), view(salt), static_cast<unsigned>(iterations))
                         : factory().make_PBEDESWithSHA1_SecretKeyGenAlgorithm(
                               view("secret"), view(salt), static_cast<unsigned>(iterations)));
        ASSERT_NE(nullptr, g);
        PYXKRYKey key = g->generateKey();
        PYXBuffer iv = g->generateInitVector(0);
        EXPECT_EQ(iv.getLength(), g->generateInitVector(99).getLength());
        auto d = own(factory().make_DESCBCIV8_DecryptionAlgorithm(key, iv.get(), true, nullptr));
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(to_hex(k.privateDer), to_hex(str(d->decryptData(view(ciphertext)))));
    }
}

TEST(SoftwareKRYPasswordKey, PBKDF1WithMD2AndCountsZeroAndOne) {
    const std::string password = "pass word", salt = from_hex("0102030405060708");
    for (unsigned count : {0u, 1u, 2u, 1000u}) {
        std::string t = md2(password + salt);
        for (unsigned i = 1; i < count; ++i) {
            t = md2(t);
        }
        auto g = own(
            factory().make_PBEDESWithMD2_SecretKeyGenAlgorithm(view(password), view(salt), count));
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(to_hex(with_parity(t.substr(0, 8))), to_hex(blob(g->generateKey()))) << count;
        EXPECT_EQ(to_hex(t.substr(8, 8)), to_hex(str(g->generateInitVector(0)))) << count;
    }
}

TEST(SoftwareKRYPasswordKey, PFXDerivationFollowsItsSteps) {
    const std::string salt = from_hex("a1a2a3a4a5a6a7a8");
    struct Case {
        const char* name;
        PYXKRYKey::Algorithm algorithm;
        unsigned bits;
        unsigned vector;
        std::string password;
        unsigned count;
    } cases[] = {
        {"DES3KEY", PYXKRYKey::ALGORITHM_DES3KEY, 192, 8, "virtual password", 1},
        {"DES3KEY, count 0", PYXKRYKey::ALGORITHM_DES3KEY, 192, 8, "virtual password", 0},
        {"RC2 40", PYXKRYKey::ALGORITHM_RC2, 40, 8, "virtual password", 5},
        {"RC2 128", PYXKRYKey::ALGORITHM_RC2, 128, 8, "virtual password", 2},
        {"RC4 128", PYXKRYKey::ALGORITHM_RC4, 128, 0, "virtual password", 3},
        {"a 12-byte password and salt", PYXKRYKey::ALGORITHM_RC4, 128, 0, "four", 1},
        {"a 20-byte password and salt", PYXKRYKey::ALGORITHM_RC2, 40, 8, "twelve bytes", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PYXKRYSecretKeyGenAlgorithm* made = nullptr;
        if (c.algorithm == PYXKRYKey::ALGORITHM_DES3KEY) {
            made = factory().make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(view(c.password),
                                                                           view(salt), c.count);
        } else if (c.algorithm == PYXKRYKey::ALGORITHM_RC2) {
            made = factory().make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(c.bits, view(c.password),
                                                                       view(salt), c.count);
        } else {
            made = factory().make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(c.bits, view(c.password),
                                                                       view(salt), c.count);
        }
        auto g = own(made);
        ASSERT_NE(nullptr, g);
        Derived expected = pfx_reference(c.password, salt, c.count, c.bits / 8, c.vector);
        std::string key = blob(g->generateKey());
        if (c.algorithm == PYXKRYKey::ALGORITHM_DES3KEY) {
            expected.key = with_parity(expected.key);
        }
        EXPECT_EQ(to_hex(expected.key), to_hex(key));
        EXPECT_EQ(to_hex(expected.vector), to_hex(str(g->generateInitVector(0))));
        EXPECT_EQ(key, blob(g->generateKey()));  // the same key every time
    }
    // The one-block and the short-input shapes, spelt out.
    Derived rc2 = pfx_reference("virtual password", salt, 1, 5, 8);
    std::string a = sha1("virtual password" + salt);
    EXPECT_EQ(a.substr(0, 5), rc2.key);
    EXPECT_EQ(a.substr(12, 8), rc2.vector);
    EXPECT_EQ(sha1("four" + salt + std::string(8, '\0')).substr(0, 16),
              pfx_reference("four", salt, 1, 16, 0).key);
}
