// DER and BER made by the openssl command, decoded and written back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "asngeneric.h"
#include "asnprimitive.h"
#include "asntestutil.h"
#include "asntime.h"

using asntest::der;
using asntest::hex;

namespace {

// Runs an openssl command in dir; fails the test when it fails.
std::string openssl(const pyxtest::TempDir& dir, const std::string& args) {
    std::string output;
    int status = pyxtest::run("cd '" + dir.path() + "' && openssl " + args + " 2>&1", &output);
    EXPECT_EQ(status, 0) << "openssl " << args << "\n" << output;
    return output;
}

std::string genstr(const pyxtest::TempDir& dir, const std::string& definition) {
    openssl(dir, "asn1parse -noout -out gen.der -genstr '" + definition + "'");
    return pyxtest::read_file(dir.file("gen.der"));
}

// Reads the whole input into o; the input must be consumed exactly.
int read_all(PYXASNObject& o, std::string in) {
    PYXASNCBuffer v = asntest::view(in);
    int r = o.read(v);
    if (r == 0 && v.remaining != 0)
        return -1;
    return r;
}

template <class T>
std::function<std::unique_ptr<PYXASNObject>()> make() {
    return [] { return std::make_unique<T>(); };
}

TEST(AsnInterop, GeneratedPrimitivesRoundTrip) {
    pyxtest::TempDir dir;
    struct Case {
        const char* definition;
        std::function<std::unique_ptr<PYXASNObject>()> schema;
    };
    const Case cases[] = {
        {"INTEGER:127", make<PYXASNInteger>()},
        {"INTEGER:128", make<PYXASNInteger>()},
        {"INTEGER:-128", make<PYXASNInteger>()},
        {"INTEGER:-129", make<PYXASNInteger>()},
        {"INTEGER:0", make<PYXASNInteger>()},
        {"INTEGER:-1", make<PYXASNInteger>()},
        {"INTEGER:2147483647", make<PYXASNInteger>()},
        {"INTEGER:-2147483648", make<PYXASNInteger>()},
        {"INTEGER:0x0102030405060708", make<PYXASNInteger>()},
        {"ENUMERATED:3", make<PYXASNEnumerated>()},
        {"FORMAT:HEX,BITSTRING:A5F0", make<PYXASNBitString>()},
        {"FORMAT:BITLIST,BITSTRING:0,2", make<PYXASNNamedBits>()},
        {"FORMAT:BITLIST,BITSTRING:1,5,9,17", make<PYXASNNamedBits>()},
        {"FORMAT:HEX,OCTETSTRING:00FF", make<PYXASNOctetString>()},
        {"OCTETSTRING:hello", make<PYXASNOctetString>()},
        {"BOOLEAN:TRUE", make<PYXASNBoolean>()},
        {"BOOLEAN:FALSE", make<PYXASNBoolean>()},
        {"NULL", make<PYXASNNull>()},
        {"OID:1.2.840.113549.1.1.11", make<PYXASNObjectID>()},
        {"OID:2.999.3", make<PYXASNObjectID>()},
        {"OID:0.9.2342.19200300.100.1.25", make<PYXASNObjectID>()},
        {"OID:1.3.6.1.4.1.311.21.20", make<PYXASNObjectID>()},
        {"OID:1.2.4294967295", make<PYXASNObjectID>()},
        {"IMPLICIT:200,INTEGER:5", make<PYXASNImplicit<PYXASNInteger, 2, 200>>()},
        {"IMPLICIT:5A,OCTETSTRING:x", make<PYXASNImplicit<PYXASNOctetString, 1, 5>>()},
        {"IMPLICIT:1000P,BOOLEAN:FALSE", make<PYXASNImplicit<PYXASNBoolean, 3, 1000>>()},
        {"EXPLICIT:0,INTEGER:5", make<PYXASNExplicit<PYXASNInteger, 2, 0>>()},
        {"EXPLICIT:300,OID:2.5.4.3", make<PYXASNExplicit<PYXASNObjectID, 2, 300>>()},
        {"UTCTIME:491231235959Z", make<PYXASNUTCTime>()},
        {"UTCTIME:500101000000Z", make<PYXASNMarritTime>()},
        {"GENTIME:20500101000000Z", make<PYXASNGeneralizedTime>()},
        {"GENTIME:20500101000000Z", make<PYXASNMarritTime>()},
    };
    for (const Case& c : cases) {
        std::string in = genstr(dir, c.definition);
        ASSERT_FALSE(in.empty()) << c.definition;
        auto typed = c.schema();
        EXPECT_EQ(read_all(*typed, in), 0) << c.definition << ": " << hex(in);
        EXPECT_EQ(hex(der(*typed)), hex(in)) << c.definition;
        ASNGenericNode generic;
        EXPECT_EQ(read_all(generic, in), 0) << c.definition;
        EXPECT_EQ(hex(der(generic)), hex(in)) << c.definition;
    }
}

TEST(AsnInterop, GeneratedValuesReadAsMeant) {
    pyxtest::TempDir dir;
    struct Case {
        const char* definition;
        std::int32_t value;
    };
    const Case cases[] = {
        {"INTEGER:-2147483648", -2147483647 - 1},
        {"INTEGER:2147483647", 2147483647},
        {"INTEGER:-129", -129},
        {"INTEGER:128", 128},
    };
    for (const Case& c : cases) {
        PYXASNInteger i;
        ASSERT_EQ(read_all(i, genstr(dir, c.definition)), 0) << c.definition;
        std::int32_t v = 0;
        EXPECT_EQ(i.get_value(v), 0) << c.definition;
        EXPECT_EQ(v, c.value) << c.definition;
    }
    PYXASNInteger big;
    read_all(big, genstr(dir, "INTEGER:0x0102030405060708"));
    std::int32_t v;
    EXPECT_EQ(big.get_value(v), ASN_VALUE_OVERFLOW);

    PYXASNMarritTime t;
    read_all(t, genstr(dir, "UTCTIME:491231235959Z"));
    std::time_t seconds;
    ASSERT_EQ(t.get_value(seconds), 0);
    EXPECT_EQ(seconds, 2524607999);
    read_all(t, genstr(dir, "GENTIME:20500101000000Z"));
    ASSERT_EQ(t.get_value(seconds), 0);
    EXPECT_EQ(seconds, 2524608000);
}

struct Inner : PYXASNSet {
    PYXASNObjectID a;
    PYXASNBoolean b;
    explicit Inner(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNSet(t) {
        register_child(&a);
        register_child(&b);
    }
};

struct Top : PYXASNSequence {
    PYXASNExplicit<PYXASNInteger, 2, 0> version;
    PYXASNInteger serial;
    PYXASNImplicit<PYXASNNamedBits, 2, 1> flags;
    PYXASNImplicit<PYXASNOctetString, 2, 300> name;
    PYXASNUTCTime when;
    Inner inner;
    Top() {
        register_child(&version);
        register_child(&serial);
        register_child(&flags);
        register_child(&name);
        register_child(&when);
        register_child(&inner);
        version.set_optional(true);
    }
};

TEST(AsnInterop, GeneratedStructure) {
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("gen.cnf"),
                        "asn1=SEQUENCE:top\n"
                        "[top]\n"
                        "version=EXPLICIT:0,INTEGER:2\n"
                        "serial=INTEGER:0x0102030405060708\n"
                        "flags=IMPLICIT:1,FORMAT:BITLIST,BITSTRING:1,5,9\n"
                        "name=IMPLICIT:300,OCTETSTRING:hello\n"
                        "when=UTCTIME:000101000000Z\n"
                        "inner=SET:inner\n"
                        "[inner]\n"
                        "a=OID:1.2.840.113549.1.1.11\n"
                        "b=BOOLEAN:FALSE\n");
    openssl(dir, "asn1parse -noout -genconf gen.cnf -out gen.der");
    std::string in = pyxtest::read_file(dir.file("gen.der"));
    Top top;
    ASSERT_EQ(read_all(top, in), 0) << hex(in);
    std::int32_t version = 0;
    top.version.inner.get_value(version);
    EXPECT_EQ(version, 2);
    bool on = false;
    top.flags.inner.get_bit(9, on);
    EXPECT_TRUE(on);
    top.flags.inner.get_bit(2, on);
    EXPECT_FALSE(on);
    const std::uint32_t sha256Rsa[] = {1, 2, 840, 113549, 1, 1, 11};
    EXPECT_TRUE(top.inner.a.is_equal(sha256Rsa, 7));
    EXPECT_EQ(hex(der(top)), hex(in));

    // The SET is written in tag order (BOOLEAN before OID), as it came.
    top.inner.b.set_value(true);
    std::string changed = der(top);
    EXPECT_NE(changed.find(std::string("\x31\x0e\x01\x01\xff", 5)), std::string::npos);

    ASNGenericNode generic;
    ASSERT_EQ(read_all(generic, in), 0);
    EXPECT_EQ(hex(der(generic)), hex(in));
}

TEST(AsnInterop, CertificateThroughTheGenericSchema) {
    pyxtest::TempDir dir;
    openssl(dir,
            "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout key.pem "
            "-subj '/CN=asn test/O=Pyx/OU=Object Model' -days 30 -outform DER -out cert.der "
            "-addext 'subjectAltName=DNS:a.invalid,DNS:b.invalid' -addext 'keyUsage=critical,"
            "digitalSignature,keyCertSign'");
    std::string in = pyxtest::read_file(dir.file("cert.der"));
    ASSERT_GT(in.size(), 300u);
    ASNGenericNode cert;
    ASSERT_EQ(read_all(cert, in), 0);
    EXPECT_EQ(cert.selected(), 0);
    EXPECT_EQ(cert.sequence.get_child_count(), 3u) << "tbsCertificate, algorithm, signature";
    EXPECT_EQ(cert.sequence[0]->selected(), 0);
    EXPECT_EQ(hex(der(cert)), hex(in));
}

// ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER, content [0] EXPLICIT T }
template <class T>
struct ContentInfo : PYXASNSequence {
    PYXASNObjectID contentType;
    PYXASNExplicit<T, 2, 0> content;
    ContentInfo() {
        register_child(&contentType);
        register_child(&content);
    }
};

struct EncapsulatedContentInfo : PYXASNSequence {
    PYXASNObjectID eContentType;
    PYXASNExplicit<PYXASNOctetString, 2, 0> eContent;
    explicit EncapsulatedContentInfo(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNSequence(t) {
        register_child(&eContentType);
        register_child(&eContent);
        eContent.set_optional(true);
    }
};

struct SignedData : PYXASNSequence {
    PYXASNInteger version;
    PYXASNSetOf<PYXASNAny> digestAlgorithms;
    EncapsulatedContentInfo encapContentInfo;
    PYXASNImplicit<PYXASNSetOf<PYXASNAny>, 2, 0> certificates;
    PYXASNImplicit<PYXASNSetOf<PYXASNAny>, 2, 1> crls;
    PYXASNSetOf<PYXASNAny> signerInfos;
    explicit SignedData(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNSequence(t) {
        register_child(&version);
        register_child(&digestAlgorithms);
        register_child(&encapContentInfo);
        register_child(&certificates);
        register_child(&crls);
        register_child(&signerInfos);
        certificates.set_optional(true);
        crls.set_optional(true);
    }
};

struct EncryptedContentInfo : PYXASNSequence {
    PYXASNObjectID contentType;
    PYXASNAny contentEncryptionAlgorithm;
    PYXASNImplicit<PYXASNOctetString, 2, 0> encryptedContent;
    explicit EncryptedContentInfo(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNSequence(t) {
        register_child(&contentType);
        register_child(&contentEncryptionAlgorithm);
        register_child(&encryptedContent);
        encryptedContent.set_optional(true);
    }
};

struct EnvelopedData : PYXASNSequence {
    PYXASNInteger version;
    PYXASNImplicit<PYXASNSequenceOf<PYXASNAny>, 2, 0> originatorInfo;
    PYXASNSetOf<PYXASNAny> recipientInfos;
    EncryptedContentInfo encryptedContentInfo;
    PYXASNImplicit<PYXASNSetOf<PYXASNAny>, 2, 1> unprotectedAttrs;
    explicit EnvelopedData(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNSequence(t) {
        register_child(&version);
        register_child(&originatorInfo);
        register_child(&recipientInfos);
        register_child(&encryptedContentInfo);
        register_child(&unprotectedAttrs);
        originatorInfo.set_optional(true);
        unprotectedAttrs.set_optional(true);
    }
};

std::string octets(const PYXASNOctetString& s) {
    unsigned char* p;
    std::uint32_t n;
    if (s.get_value(p, n) != 0)
        return "(absent)";
    return std::string(reinterpret_cast<char*>(p), n);
}

void make_signer(const pyxtest::TempDir& dir) {
    openssl(dir,
            "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout key.pem "
            "-subj '/CN=signer' -days 30 -out cert.pem");
}

TEST(AsnInterop, StreamedSignedDataInBer) {
    pyxtest::TempDir dir;
    make_signer(dir);
    const std::string content = "streamed content, read through indefinite lengths\n";
    pyxtest::write_file(dir.file("data.txt"), content);
    openssl(dir,
            "cms -sign -stream -nodetach -binary -outform DER -in data.txt -signer cert.pem -inkey "
            "key.pem -out signed.ber");
    std::string in = pyxtest::read_file(dir.file("signed.ber"));
    ASSERT_EQ(static_cast<unsigned char>(in[1]), 0x80u) << "indefinite length expected";

    ContentInfo<SignedData> ci;
    ASSERT_EQ(read_all(ci, in), 0) << hex(in.substr(0, 64));
    EXPECT_TRUE(ci.content.is_indefinite_length());
    const SignedData& sd = ci.content.inner;
    EXPECT_TRUE(sd.encapContentInfo.eContent.inner.is_constructed());
    EXPECT_EQ(octets(sd.encapContentInfo.eContent.inner), content);
    EXPECT_EQ(sd.signerInfos.get_child_count(), 1u);
    EXPECT_EQ(sd.certificates.get_child_count(), 1u);
    EXPECT_FALSE(sd.crls.is_present());

    // Rewritten in DER, the message still verifies: the signed parts are unchanged.
    std::string out = der(ci);
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out.size(), in.size());
    EXPECT_NE(static_cast<unsigned char>(out[1]), 0x80u);
    pyxtest::write_file(dir.file("signed.der"), out);
    openssl(dir, "cms -verify -noverify -binary -inform DER -in signed.der -out verified.txt");
    EXPECT_EQ(pyxtest::read_file(dir.file("verified.txt")), content);

    ContentInfo<SignedData> again;
    ASSERT_EQ(read_all(again, out), 0);
    EXPECT_EQ(hex(der(again)), hex(out));
}

TEST(AsnInterop, StreamedEnvelopedDataWithImplicitSegments) {
    pyxtest::TempDir dir;
    make_signer(dir);
    const std::string content = "encrypted content in a constructed [0] IMPLICIT OCTET STRING\n";
    pyxtest::write_file(dir.file("data.txt"), content);
    openssl(dir,
            "cms -encrypt -stream -binary -outform DER -in data.txt -aes128 -out enveloped.ber "
            "cert.pem");
    std::string in = pyxtest::read_file(dir.file("enveloped.ber"));

    ContentInfo<EnvelopedData> ci;
    ASSERT_EQ(read_all(ci, in), 0) << hex(in.substr(0, 64));
    const EncryptedContentInfo& eci = ci.content.inner.encryptedContentInfo;
    EXPECT_TRUE(eci.encryptedContent.is_constructed());
    std::string ciphertext = octets(eci.encryptedContent.inner);
    EXPECT_EQ(ciphertext.size() % 16, 0u);
    EXPECT_GE(ciphertext.size(), content.size());
    EXPECT_FALSE(ci.content.inner.originatorInfo.is_present());

    std::string out = der(ci);
    ASSERT_FALSE(out.empty());
    pyxtest::write_file(dir.file("enveloped.der"), out);
    openssl(dir,
            "cms -decrypt -binary -inform DER -in enveloped.der -inkey key.pem -recip cert.pem "
            "-out decrypted.txt");
    EXPECT_EQ(pyxtest::read_file(dir.file("decrypted.txt")), content);
}

}  // namespace
