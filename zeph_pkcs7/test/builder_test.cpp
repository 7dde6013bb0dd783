// The PKCS #7 builder on environments of the fixture's databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "p7builder.h"
#include "testsupport.h"
#include "zephsignint.h"

using namespace p7test;

namespace {

std::string stripNul(std::string s) {
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// Single-label names of the environment's database.
struct Recipients {
    Recipients(const Env& env, std::initializer_list<const char*> labels) {
        for (const char* l : labels) {
            std::string text = env.path() + "\n" + l;
            gss_buffer_desc b = {text.size(), const_cast<char*>(text.c_str())};
            PYXZEPHInternalName n;
            EXPECT_EQ(n.Set(ZEPHGetOID(ZEPH_OID_USER_NAME), &b), 0u);
            int index = 0;
            EXPECT_EQ(set.AddMember(&n, index), 0u);
        }
    }
    ~Recipients() { set.RemoveAllMembers(); }
    PYXZEPHInternalNameSet set;
};

std::string tokenOf(PYXASNBuffer* b) {
    std::string s = b ? textOf(*b) : std::string();
    delete b;
    return s;
}

std::string signOnly(const Env& env, const std::string& data, int digestRow = ZEPH_OID_SHA1,
                     bool certs = true) {
    Bound b(env);
    b.builder.setSendCertFlag(certs ? 1 : 0);
    Digest digest(digestRow);
    Chain chain({data});
    PYXASNBuffer* token = nullptr;
    EXPECT_EQ(b.builder.buildSignOnly(&digest.a, &chain.chain, 0, &token, nullptr), 0u);
    return tokenOf(token);
}

// The contents octets of the outer ContentInfo's [0] element: the content.
std::string asn1parse(const std::string& der) {
    Pki7& pki = Pki7::get();
    pki.write("parse.der", der);
    return pki.sh("openssl asn1parse -inform DER -in parse.der");
}

TEST(Builder, BuildsByOperationAndParsesBack) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    Bound b(alice);
    Recipients to(alice, {"second"});
    const std::string data = "builder data";
    struct Case {
        const char* name;
        int kind;  // 1 sign, 2 encrypt, 3 sign then encrypt, 6 encrypt then sign, 7 detached
        unsigned qop;
        int digestRow;
        unsigned operation;
        int contentRow;
    } cases[] = {
        {"sign only sha1", 1, 0, ZEPH_OID_SHA1, 1, -1},
        {"sign only md5", 1, 0, ZEPH_OID_MD5, 1, -1},
        {"sign only md2", 1, 0, ZEPH_OID_MD2, 1, -1},
        {"encrypt only default", 2, 0, -1, 2, ZEPH_OID_DES_EDE3_CBC},
        {"encrypt only triple DES", 2, 0x100, -1, 2, ZEPH_OID_DES_EDE3_CBC},
        {"encrypt only DES", 2, 0x200, -1, 2, ZEPH_OID_DES_CBC},
        {"encrypt only RC2", 2, 0x300, -1, 2, ZEPH_OID_RC2_CBC},
        {"sign then encrypt", 3, 0x300, ZEPH_OID_MD5, 3, ZEPH_OID_RC2_CBC},
        {"encrypt then sign", 6, 0x200, ZEPH_OID_SHA1, 6, ZEPH_OID_DES_CBC},
        {"detached", 7, 0, ZEPH_OID_MD5, 7, -1},
    };
    for (const Case& c : cases) {
        Digest digest(c.digestRow < 0 ? ZEPH_OID_SHA1 : c.digestRow);
        Chain chain({"builder ", "data"});
        PYXASNBuffer* token = nullptr;
        PYXASNBuffer* detached = nullptr;
        unsigned rc = 0;
        switch (c.kind) {
        case 1:
            rc = b.builder.buildSignOnly(&digest.a, &chain.chain, 0, &token, &detached);
            break;
        case 2:
            rc = b.builder.buildEncryptOnly(c.qop, &to.set, &chain.chain, &token);
            break;
        case 3:
            rc = b.builder.buildSignThenEncrypt(c.qop, &digest.a, &to.set, &chain.chain, &token);
            break;
        case 6:
            rc = b.builder.buildEncryptThenSign(c.qop, &digest.a, &to.set, &chain.chain, &token);
            break;
        default:
            rc = b.builder.buildSignOnly(&digest.a, &chain.chain, 1, &token, &detached);
            break;
        }
        ASSERT_EQ(rc, 0u) << c.name;
        // Only the output of the mode is written.
        EXPECT_EQ(c.kind == 7, detached != nullptr) << c.name;
        EXPECT_EQ(c.kind != 7, token != nullptr) << c.name;
        std::string t = tokenOf(token), d = tokenOf(detached);
        Bound reader(bob);
        Parsed p = c.kind == 7 ? parse(reader.builder, data, &d) : parse(reader.builder, t);
        ASSERT_EQ(p.status, 0u) << c.name;
        EXPECT_EQ(p.operation, c.operation) << c.name;
        EXPECT_EQ(p.contentRow, c.contentRow) << c.name;
        EXPECT_EQ(p.digestRow, c.digestRow) << c.name;
        EXPECT_EQ(p.hasData, c.kind != 7) << c.name;
        if (c.kind != 7) {
            EXPECT_EQ(p.data, data) << c.name;
        }
        if (c.kind != 2) {
            ASSERT_EQ(p.signers.size(), 1u) << c.name;
            EXPECT_EQ(stripNul(p.signers[0]), "retreived from cert\n/CN=P7 Signer/O=P7") << c.name;
        }
    }
}

TEST(Builder, ContentsThatAreNoMessage) {
    Env alice("alice.kdb");
    Bound b(alice);
    struct Case {
        const char* name;
        std::string token;
        unsigned status;
    } cases[] = {
        {"garbage", "not a content info at all", 44},
        {"empty", "", 44},
        {"a SEQUENCE without a type", bytesOf("30 03 02 01 00"), 44},
        {"digestedData", bytesOf("30 0b 06 09 2a 86 48 86 f7 0d 01 07 05"), 20},
        {"signedAndEnvelopedData", bytesOf("30 0b 06 09 2a 86 48 86 f7 0d 01 07 04"), 20},
        {"encryptedData", bytesOf("30 0b 06 09 2a 86 48 86 f7 0d 01 07 06"), 20},
        {"a type of no kind", bytesOf("30 05 06 03 2a 03 04"), 0},
        {"signedData whose content is no SignedData",
         bytesOf("30 11 06 09 2a 86 48 86 f7 0d 01 07 02 a0 04 04 02 41 42"), 44},
        {"envelopedData without recipients",
         bytesOf("30 2d 06 09 2a 86 48 86 f7 0d 01 07 03 a0 20 30 1e 02 01 00 31 00 30 17 06 09"
                 "2a 86 48 86 f7 0d 01 07 01 30 0a 06 08 2a 86 48 86 f7 0d 03 07"),
         10},
    };
    for (const Case& c : cases) {
        Parsed p = parse(b.builder, c.token);
        EXPECT_EQ(p.status, c.status) << c.name;
        EXPECT_FALSE(p.hasOperation) << c.name;
        EXPECT_FALSE(p.hasData) << c.name;
        EXPECT_EQ(p.digestRow, -1) << c.name;
        EXPECT_EQ(p.contentRow, -1) << c.name;
    }
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Builder, SendCertificatesFlag) {
    Env alice("alice.kdb");
    std::string with = signOnly(alice, "abc", ZEPH_OID_SHA1, true);
    std::string without = signOnly(alice, "abc", ZEPH_OID_SHA1, false);
    // The certificate travels as the SignedData's [0] member only with the flag.
    EXPECT_EQ(count(asn1parse(with), "cont [ 0 ]"), count(asn1parse(without), "cont [ 0 ]") + 1);
    for (const std::string* t : {&with, &without}) {
        PYXZEPHContentInfo info;
        PYXASNUtility::setDEREncoding(viewOf(*t), info);
        EXPECT_EQ(info.content.inner.signedData.certificates.inner.get_child_count(),
                  t == &with ? 1u : 0u);
    }
}

TEST(Builder, InteropFlagChoosesTheEnvelopedFormat) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    Recipients to(alice, {"second"});
    const std::string data = "twelve bytes";
    for (bool interop : {true, false}) {
        pyxzeph_set_entrust_interop(interop);
        Bound b(alice);
        Chain chain({data});
        PYXASNBuffer* token = nullptr;
        ASSERT_EQ(b.builder.buildEncryptOnly(0x200, &to.set, &chain.chain, &token), 0u);
        std::string t = tokenOf(token);
        PYXZEPHContentInfo info;
        PYXASNUtility::setDEREncoding(viewOf(t), info);
        const PYXZEPHEnvelopedData& ed = info.content.inner.envelopedData;
        std::int32_t version = -1;
        ed.version.get_value(version);
        EXPECT_EQ(version, interop ? 0 : 1);
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        ed.encryptedContentInfo.encryptedContent.inner.get_value(bytes, n);
        // DES pads to whole blocks: the bare 12 bytes give 16, the DER of
        // the data ContentInfo (12 + 17) gives 32.
        EXPECT_EQ(n, interop ? 16u : 32u);
        Bound reader(bob);
        Parsed p = parse(reader.builder, t);
        EXPECT_EQ(p.status, 0u);
        EXPECT_EQ(p.data, data);
    }
    pyxzeph_set_entrust_interop(true);
}

TEST(Builder, SignThenEncryptEncryptsTheSignedDataWhateverTheFlag) {
    Env alice("alice.kdb");
    Env dave("dave.kdb");
    Recipients to(alice, {"second"});
    for (bool interop : {true, false}) {
        pyxzeph_set_entrust_interop(interop);
        Bound b(alice);
        Digest digest(ZEPH_OID_SHA1);
        Chain chain({"signed inside"});
        PYXASNBuffer* token = nullptr;
        ASSERT_EQ(b.builder.buildSignThenEncrypt(0x100, &digest.a, &to.set, &chain.chain, &token),
                  0u);
        std::string t = tokenOf(token);
        // The recipient's key opens it to a ContentInfo of type signedData.
        Pki7& pki = Pki7::get();
        pki.write("ste.der", t);
        pki.sh("openssl cms -decrypt -inform DER -in ste.der -recip second.pem -inkey second.key "
               "-out ste.inner");
        std::string inner = pki.read("ste.inner");
        EXPECT_NE(asn1parse(inner).find(":pkcs7-signedData"), std::string::npos);
        Bound reader(dave);
        Parsed p = parse(reader.builder, t);
        EXPECT_EQ(p.status, 0u);
        EXPECT_EQ(p.operation, 3u);
        EXPECT_EQ(p.data, "signed inside");
    }
    pyxzeph_set_entrust_interop(true);
}

// The envelope's ContentInfo framing is written without the object model:
// around contents whose lengths cross each length form, it is the DER the
// object model writes, and so is the data ContentInfo encrypted inside.
TEST(Builder, EnvelopeFramingIsTheObjectModelsDER) {
    Env alice("alice.kdb");
    Recipients to(alice, {"second"});
    struct Case {
        const char* name;
        std::size_t size;
    } cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"data element just short form", 125},
        {"data element just long form", 126},
        {"data ContentInfo one length byte", 200},
        {"255 bytes", 255},
        {"256 bytes", 256},
        {"three length bytes", 70000},
    };
    Pki7& pki = Pki7::get();
    for (bool interop : {true, false}) {
        pyxzeph_set_entrust_interop(interop);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (interop ? " interop" : ""));
            std::string data(c.size, '\0');
            for (std::size_t i = 0; i < c.size; ++i)
                data[i] = static_cast<char>(i * 7 + 1);
            Bound b(alice);
            Chain chain({data});
            PYXASNBuffer* token = nullptr;
            ASSERT_EQ(b.builder.buildEncryptOnly(0x100, &to.set, &chain.chain, &token), 0u);
            std::string t = tokenOf(token);
            PYXZEPHContentInfo info;
            PYXASNCBuffer in = viewOf(t);
            ASSERT_EQ(info.read(in), 0);
            PYXASNBuffer again;
            ASSERT_EQ(info.write(again), 0);
            EXPECT_EQ(pyxtest::hex(textOf(again)), pyxtest::hex(t));

            pki.write("frame.der", t);
            pki.sh("openssl cms -decrypt -inform DER -in frame.der -recip second.pem -inkey "
                   "second.key -out frame.inner");
            std::string inner = pki.read("frame.inner");
            if (interop) {
                EXPECT_EQ(inner, data);
                continue;
            }
            PYXZEPHContentInfo* made = nullptr;
            ASSERT_EQ(b.builder.buildData(viewOf(data), made), 0u);
            std::unique_ptr<PYXZEPHContentInfo> owned(made);
            PYXASNBuffer expected;
            ASSERT_EQ(made->write(expected), 0);
            EXPECT_EQ(pyxtest::hex(inner), pyxtest::hex(textOf(expected)));
        }
    }
    pyxzeph_set_entrust_interop(true);
}

// The contents of the DER element at the start of der.
std::string contentsOf(const std::string& der) {
    auto* pos = reinterpret_cast<unsigned char*>(const_cast<char*>(der.data()));
    std::uint32_t remaining = static_cast<std::uint32_t>(der.size());
    std::uint32_t tag = 0, constructed = 0, cls = 0, definite = 0, length = 0;
    EXPECT_EQ(pyxasn_GetType(&pos, &remaining, &tag, &constructed, &cls), 0);
    EXPECT_EQ(pyxasn_GetLength(&pos, &remaining, &definite, &length), 0);
    return std::string(reinterpret_cast<const char*>(pos), std::min(length, remaining));
}

// The EnvelopedData is written without the object model: it is the DER the
// object model writes for the same fields, whatever the QOP, the recipients,
// the format and the lengths. The random fields are taken from the token.
TEST(Builder, EnvelopeIsTheObjectModelsDER) {
    Env alice("alice.kdb");
    Pki7& pki = Pki7::get();
    struct Case {
        const char* name;
        OM_uint32 qop;
        std::vector<const char*> to;
        bool interop;
        std::size_t size;
    } cases[] = {
        {"triple DES to one", 0x100, {"second"}, true, 20},
        {"DES to one", 0x200, {"second"}, true, 20},
        {"RC2 to one", 0x300, {"second"}, true, 20},
        {"to two in set order", 0, {"signer", "second"}, true, 300},
        {"to two the other way", 0, {"second", "signer"}, true, 300},
        {"to three: the set just in the long form", 0, {"second", "signer", "stranger"}, true, 5},
        {"version 1 around the data ContentInfo", 0x100, {"second"}, false, 20},
        {"content of two length bytes", 0x100, {"second"}, true, 70000},
        {"no content", 0x100, {"second"}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxzeph_set_entrust_interop(c.interop);
        Recipients to(alice, {});
        for (const char* label : c.to) {
            std::string text = alice.path() + "\n" + label;
            gss_buffer_desc b = {text.size(), const_cast<char*>(text.c_str())};
            PYXZEPHInternalName n;
            ASSERT_EQ(n.Set(ZEPHGetOID(ZEPH_OID_USER_NAME), &b), 0u);
            int index = 0;
            ASSERT_EQ(to.set.AddMember(&n, index), 0u);
        }
        Bound b(alice);
        Chain chain({std::string(c.size, 'e')});
        PYXASNBuffer* token = nullptr;
        ASSERT_EQ(b.builder.buildEncryptOnly(c.qop, &to.set, &chain.chain, &token), 0u);
        std::string t = tokenOf(token);
        PYXZEPHContentInfo info;
        PYXASNCBuffer in = viewOf(t);
        ASSERT_EQ(info.read(in), 0);
        const PYXZEPHEnvelopedData& got = info.content.inner.envelopedData;
        ASSERT_EQ(got.recipientInfos.get_child_count(), c.to.size());

        PYXZEPHEnvelopedData made;
        made.version.set_value(c.interop ? 0 : 1);
        for (unsigned i = 0; i < c.to.size(); ++i) {
            PYXASNRecipientInfo* ri = made.recipientInfos.add_child();
            ri->version.set_value(0);
            auto cert = pki.pki.cert(c.to[i]);
            PYXASNUtility::getIssuerAndSerialNumber(cert->tbsCertificate.issuer,
                                                    cert->tbsCertificate.serialNumber,
                                                    ri->issuerAndSerialNumber);
            setRow(ri->keyEncryptionAlgorithm.algorithm, ZEPH_OID_RSA_ENCRYPTION);
            ASSERT_EQ(b.builder.setAlgorithmIDParametersToNull(ri->keyEncryptionAlgorithm), 0u);
            unsigned char* key = nullptr;
            std::uint32_t keyLength = 0;
            got.recipientInfos.get_child(i)->encryptedKey.get_value(key, keyLength);
            ri->encryptedKey.set_value(key, keyLength);
        }
        PYXASNEncryptedContentInfo& eci = made.encryptedContentInfo;
        setRow(eci.contentType, ZEPH_OID_PKCS7_DATA);
        PYXASNUtility::asncpy(eci.contentEncryptionAlgorithm,
                              got.encryptedContentInfo.contentEncryptionAlgorithm);
        unsigned char* cipher = nullptr;
        std::uint32_t cipherLength = 0;
        got.encryptedContentInfo.encryptedContent.inner.get_value(cipher, cipherLength);
        eci.encryptedContent.inner.set_value(cipher, cipherLength);
        PYXASNBuffer expected;
        ASSERT_EQ(made.write(expected), 0);
        // The token: SEQUENCE { type, [0] { EnvelopedData } }.
        std::string body = contentsOf(t);
        std::string explicitTag = body.substr(2 + static_cast<unsigned char>(body[1]));
        EXPECT_EQ(pyxtest::hex(contentsOf(explicitTag)), pyxtest::hex(textOf(expected)));
    }
    pyxzeph_set_entrust_interop(true);
}

TEST(Builder, TwoRecipientsEachOpenItAlone) {
    Env carol("carol.kdb");  // holds signer's key
    Env bob("bob.kdb");      // holds second's key
    Env alice("alice.kdb");
    Recipients to(alice, {"signer", "second"});
    Bound b(alice);
    Chain chain({"for two"});
    PYXASNBuffer* token = nullptr;
    ASSERT_EQ(b.builder.buildEncryptOnly(0, &to.set, &chain.chain, &token), 0u);
    std::string t = tokenOf(token);
    struct Case {
        const char* name;
        const Env& env;
        const char* label;
    } cases[] = {{"signer's key", carol, "signer"}, {"second's key", bob, "second"}};
    for (const Case& c : cases) {
        Bound reader(c.env);
        Chain in({t});
        PYXZEPHProtectOperation* op = nullptr;
        PYXASNAlgorithmID *content = nullptr, *digest = nullptr;
        PYXASNBuffer* data = nullptr;
        PYXZEPHInternalNameSet* signers = nullptr;
        std::tm when{};
        ASSERT_EQ(reader.builder.parse(&in.chain, nullptr, op, content, digest, data, signers,
                                       when, true),
                  0u)
            << c.name;
        EXPECT_EQ(textOf(*data), "for two") << c.name;
        delete op;
        delete content;
        delete digest;
        delete data;
    }
}

TEST(Builder, RecipientsTheEnvironmentCannotOpen) {
    Env alice("alice.kdb");  // second has no key here
    Env bob("bob.kdb");
    Recipients toSecond(bob, {"second"});
    Bound sender(bob);
    Chain chain({"x"});
    PYXASNBuffer* token = nullptr;
    ASSERT_EQ(sender.builder.buildEncryptOnly(0, &toSecond.set, &chain.chain, &token), 0u);
    Bound reader(alice);
    EXPECT_EQ(parse(reader.builder, tokenOf(token)).status, 43u);
    // An empty recipient set makes an EnvelopedData no one can open.
    PYXZEPHInternalNameSet none;
    token = nullptr;
    ASSERT_EQ(sender.builder.buildEncryptOnly(0, &none, &chain.chain, &token), 0u);
    EXPECT_EQ(parse(reader.builder, tokenOf(token)).status, 10u);
    // A confidentiality QOP outside the table.
    token = nullptr;
    EXPECT_EQ(sender.builder.buildEncryptOnly(0x400, &toSecond.set, &chain.chain, &token), 7u);
    EXPECT_EQ(token, nullptr);
}

TEST(Builder, FlippedContentByteAddsNoSigner) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    const std::string data = "flip one byte of me";
    std::string t = signOnly(alice, data);
    std::size_t at = t.find(data);
    ASSERT_NE(at, std::string::npos);
    t[at] ^= 1;
    Bound reader(bob);
    Parsed p = parse(reader.builder, t);
    EXPECT_EQ(p.status, 0u);
    EXPECT_TRUE(p.signers.empty());
    EXPECT_EQ(p.digestRow, -1);
    EXPECT_EQ(p.data[0], data[0] ^ 1);
}

TEST(Builder, DetachedSignatureCoversExactlyItsBytes) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    const std::string data(1000, 'd');
    Bound b(alice);
    Digest digest(ZEPH_OID_SHA1);
    Chain chain({data});
    PYXASNBuffer* token = nullptr;
    PYXASNBuffer* detached = nullptr;
    ASSERT_EQ(b.builder.buildSignOnly(&digest.a, &chain.chain, 1, nullptr, &detached), 0u);
    std::string d = tokenOf(detached);
    EXPECT_EQ(d.find(data.substr(0, 50)), std::string::npos);
    struct Case {
        const char* name;
        std::string content;
        std::size_t signers;
    } cases[] = {
        {"the same bytes", data, 1},
        {"one byte fewer", data.substr(1), 0},
        {"one byte more", data + "d", 0},
        {"nothing", "", 0},
    };
    for (const Case& c : cases) {
        Bound reader(bob);
        Parsed p = parse(reader.builder, c.content, &d);
        EXPECT_EQ(p.status, 0u) << c.name;
        EXPECT_EQ(p.operation, 7u) << c.name;
        EXPECT_EQ(p.signers.size(), c.signers) << c.name;
        EXPECT_EQ(p.digestRow, c.signers ? ZEPH_OID_SHA1 : -1) << c.name;
        EXPECT_FALSE(p.hasData) << c.name;
    }
    (void)token;
}

TEST(Builder, SigningTimeReadsBackToTheSecond) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    const std::time_t when = valtest::kNow + 12 * 3600 + 34 * 60 + 56;  // 2030-06-01 12:34:56
    std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    bool hadTZ = std::getenv("TZ") != nullptr;
    for (const char* zone : {"UTC", "America/New_York"}) {
        setenv("TZ", zone, 1);
        tzset();
        fixClock(when);
        std::string t = signOnly(alice, "timed");
        fixClock(0);
        Bound reader(bob);
        Parsed p = parse(reader.builder, t);
        ASSERT_EQ(p.signers.size(), 1u) << zone;
        std::tm utc{};
        gmtime_r(&when, &utc);
        EXPECT_EQ(p.time.tm_year, utc.tm_year) << zone;
        EXPECT_EQ(p.time.tm_mon, utc.tm_mon) << zone;
        EXPECT_EQ(p.time.tm_mday, utc.tm_mday) << zone;
        EXPECT_EQ(p.time.tm_hour, utc.tm_hour) << zone;
        EXPECT_EQ(p.time.tm_min, utc.tm_min) << zone;
        EXPECT_EQ(p.time.tm_sec, utc.tm_sec) << zone;
        EXPECT_EQ(p.time.tm_wday, utc.tm_wday) << zone;
    }
    if (hadTZ)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Builder, SignedAttributesInDerOrder) {
    Env alice("alice.kdb");
    for (int row : {ZEPH_OID_MD5, ZEPH_OID_MD2, ZEPH_OID_SHA1}) {
        std::string parsed = asn1parse(signOnly(alice, "ordered", row));
        std::size_t type = parsed.find(":contentType");
        std::size_t time = parsed.find(":signingTime");
        std::size_t digest = parsed.find(":messageDigest");
        ASSERT_NE(type, std::string::npos) << row;
        EXPECT_LT(type, time) << row;
        EXPECT_LT(time, digest) << row;
    }
}

TEST(Builder, RC2ParametersByKeyBits) {
    PYXZEPHPKCS7Builder b;
    const std::string iv = bytesOf("0102030405060708");
    struct Case {
        const char* name;
        unsigned bits;
        const char* der;  // "" for a parameter left unset
    } cases[] = {
        {"32 bits: the IV alone", 32, "04 08 01 02 03 04 05 06 07 08"},
        {"40 bits", 40, "30 0E 02 02 00 A0 04 08 01 02 03 04 05 06 07 08"},
        {"64 bits", 64, "30 0D 02 01 78 04 08 01 02 03 04 05 06 07 08"},
        {"128 bits", 128, "30 0D 02 01 3A 04 08 01 02 03 04 05 06 07 08"},
        {"256 bits: the version is the bits", 256,
         "30 0E 02 02 01 00 04 08 01 02 03 04 05 06 07 08"},
        {"1024 bits", 1024, "30 0E 02 02 04 00 04 08 01 02 03 04 05 06 07 08"},
        {"0 bits", 0, ""},
        {"1025 bits", 1025, ""},
    };
    for (const Case& c : cases) {
        PYXZEPHRC2CBCParameter parameter;
        b.buildRC2Parms(parameter, viewOf(iv), c.bits);
        if (!*c.der) {
            EXPECT_LT(parameter.selected(), 0) << c.name;
            continue;
        }
        PYXASNBuffer out;
        ASSERT_EQ(parameter.write(out), 0) << c.name;
        EXPECT_EQ(pyxtest::hex(textOf(out)), c.der) << c.name;
    }
}

}  // namespace
