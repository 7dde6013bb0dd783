// Messages, requests, keys and key stores made by the openssl command,
// decoded and, where they are DER, written back byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "asndss.h"
#include "asnpkcs10.h"
#include "asnpkcs12.h"
#include "asnpkcs7.h"
#include "asnpkcs8.h"
#include "asnspkac.h"
#include "asntestutil.h"
#include "pkcstestutil.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"

using asntest::der;
using asntest::hex;
using pkcstest::int_value;
using pkcstest::octets;
using pkcstest::oid_is;
using pkcstest::openssl;
using pkcstest::read_all;

namespace {

// A directory with an RSA key, a self-signed certificate for it (PEM and
// DER) and a short message.
class Peer {
public:
    Peer() {
        openssl(dir,
                "req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 "
                "-subj '/CN=Signer/O=Pkcs Test' -set_serial 0x1234567890");
        openssl(dir, "x509 -in cert.pem -outform DER -out cert.der");
        pyxtest::write_file(dir.file("msg.txt"), "hello, world\n");
    }

    std::string file(const std::string& name) const { return pyxtest::read_file(dir.file(name)); }

    // A CRL signed by the certificate's key, numbered n.
    std::string crl(int n) {
        pyxtest::write_file(dir.file("ca.cnf"),
                            "[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\n"
                            "crlnumber = crlnumber\ndefault_md = sha256\ndefault_crl_days = 30\n");
        pyxtest::write_file(dir.file("index.txt"), "");
        pyxtest::write_file(dir.file("crlnumber"), "0" + std::to_string(n) + "\n");
        std::string name = "crl" + std::to_string(n) + ".der";
        openssl(dir, "ca -gencrl -config ca.cnf -keyfile key.pem -cert cert.pem -out crl.pem");
        openssl(dir, "crl -in crl.pem -outform DER -out " + name);
        return file(name);
    }

    pyxtest::TempDir dir;
};

// Decodes in into o, which must consume it exactly and write it back unchanged.
void expect_round_trip(PYXASNObject& o, const std::string& in, const char* what) {
    ASSERT_EQ(0, read_all(o, in)) << what << ": " << hex(in.substr(0, 64));
    EXPECT_EQ(hex(in), hex(der(o))) << what;
}

// The complete element that an ANY holds.
std::string any_element(const PYXASNAny& a) {
    return der(a);
}

// The personal-information-exchange outer structure, which the toolkit
// leaves to its callers.
class TestPFX : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNContentInfo authSafe;
    PYXASNMACData macData;

    TestPFX() {
        register_child(&version);
        register_child(&authSafe);
        register_child(&macData);
        macData.set_optional(true);
    }
};

}  // namespace

TEST(AsnPkcsInterop, SignedDataWithAuthenticatedAttributes) {
    Peer peer;
    openssl(peer.dir,
            "smime -sign -md sha1 -nodetach -in msg.txt -signer cert.pem -inkey key.pem "
            "-outform DER -out signed.der");
    std::string in = peer.file("signed.der");
    PYXASNContentInfo info;
    expect_round_trip(info, in, "signed data");
    EXPECT_TRUE(info.contentType.is_equal(PYXASNOID::VALUE_PKCS7SignedDataID, 7));
    ASSERT_EQ(3, info.content.inner.selected());
    PYXASNPKCSSignedData& sd = info.content.inner.signedData;
    EXPECT_EQ(1, int_value(sd.version));
    ASSERT_EQ(1u, sd.digestAlgorithms.get_child_count());
    EXPECT_TRUE(
        sd.digestAlgorithms[0]->algorithm.is_equal(PYXASNOID::VALUE_SHA1DigestAlgorithm, 6));
    ASSERT_EQ(0, sd.contentInfo.content.inner.selected());
    // The message travels in canonical text form.
    EXPECT_EQ("hello, world\r\n", octets(sd.contentInfo.content.inner.data));
    ASSERT_EQ(1u, sd.certificates.inner.get_child_count());
    EXPECT_EQ(hex(peer.file("cert.der")), hex(der(*sd.certificates.inner[0])));
    EXPECT_FALSE(sd.crls.is_present());
    ASSERT_EQ(1u, sd.signerInfos.get_child_count());
    PYXASNPKCSSignerInfo& si = *sd.signerInfos[0];
    EXPECT_EQ(1, int_value(si.version));
    EXPECT_EQ(hex(der(sd.certificates.inner[0]->tbsCertificate.issuer)),
              hex(der(si.issuerAndSerialNumber.issuer)));
    EXPECT_EQ("02 05 12 34 56 78 90", hex(der(si.issuerAndSerialNumber.serialNumber)));
    ASSERT_TRUE(si.authenticatedAttributes.is_present());
    // contentType, signingTime, messageDigest and the capabilities, in read order.
    ASSERT_GE(si.authenticatedAttributes.inner.get_child_count(), 3u);
    EXPECT_TRUE(oid_is(si.authenticatedAttributes.inner[0]->type, {1, 2, 840, 113549, 1, 9, 3}));
    EXPECT_EQ(17u, si.authenticatedAttributes.inner[0]->values.get_tag());
    EXPECT_FALSE(si.unauthenticatedAttributes.is_present());
    EXPECT_TRUE(si.digestEncryptionAlgorithm.algorithm.is_equal(PYXASNOID::VALUE_RSA, 7));
    EXPECT_EQ(256u, octets(si.encryptedDigest).size());

    // The degenerate form through the simple family: data is the whole signed data.
    PYXASNSignedDataContentInfo simple;
    expect_round_trip(simple, in, "simple family");
    ASSERT_EQ(0, simple.content.inner.selected());
    PYXASNSignedData inner;
    expect_round_trip(inner, any_element(simple.content.inner.data), "simple signed data");
    ASSERT_EQ(1u, inner.certificates.inner.get_child_count());
    ASSERT_EQ(1u, inner.signerInfos.get_child_count());
    EXPECT_TRUE(inner.signerInfos[0]->authenticatedAttributes.is_present());
}

TEST(AsnPkcsInterop, EnvelopedDataForOneRecipient) {
    Peer peer;
    openssl(peer.dir, "smime -encrypt -des3 -in msg.txt -outform DER -out env.der cert.pem");
    std::string in = peer.file("env.der");
    PYXASNContentInfo info;
    expect_round_trip(info, in, "enveloped data");
    ASSERT_EQ(4, info.content.inner.selected());
    PYXASNEnvelopedData& env = info.content.inner.envelopedData;
    EXPECT_EQ(0, int_value(env.version));
    ASSERT_EQ(1u, env.recipientInfos.get_child_count());
    PYXASNRecipientInfo& ri = *env.recipientInfos[0];
    EXPECT_EQ(0, int_value(ri.version));
    EXPECT_EQ("02 05 12 34 56 78 90", hex(der(ri.issuerAndSerialNumber.serialNumber)));
    EXPECT_TRUE(ri.keyEncryptionAlgorithm.algorithm.is_equal(PYXASNOID::VALUE_RSA, 7));
    EXPECT_EQ(256u, octets(ri.encryptedKey).size());
    PYXASNEncryptedContentInfo& eci = env.encryptedContentInfo;
    EXPECT_TRUE(oid_is(eci.contentType, {1, 2, 840, 113549, 1, 7, 1}));
    EXPECT_TRUE(oid_is(eci.contentEncryptionAlgorithm.algorithm, {1, 2, 840, 113549, 3, 7}));
    ASSERT_TRUE(eci.encryptedContent.is_present());
    EXPECT_EQ(0u, octets(eci.encryptedContent.inner).size() % 8);

    PYXASNx509Certificate cert;
    ASSERT_EQ(0, read_all(cert, peer.file("cert.der")));
    PYXASNIssuerAndSerialNumber expected;
    PYXASNUtility::getIssuerAndSerialNumber(cert.tbsCertificate.issuer,
                                            cert.tbsCertificate.serialNumber, expected);
    EXPECT_EQ(hex(der(expected)), hex(der(ri.issuerAndSerialNumber)));
}

TEST(AsnPkcsInterop, CertificatesOnlyThroughBothFamilies) {
    Peer peer;
    openssl(peer.dir, "crl2pkcs7 -nocrl -certfile cert.pem -outform DER -out certs.der");
    std::string in = peer.file("certs.der");
    std::string cert = peer.file("cert.der");

    PYXASNContentInfo full;
    expect_round_trip(full, in, "full family");
    ASSERT_EQ(3, full.content.inner.selected());
    PYXASNPKCSSignedData& sd = full.content.inner.signedData;
    ASSERT_EQ(1u, sd.certificates.inner.get_child_count());
    EXPECT_EQ(hex(cert), hex(der(*sd.certificates.inner[0])));
    EXPECT_EQ(0u, sd.signerInfos.get_child_count());
    EXPECT_FALSE(sd.contentInfo.content.is_present());

    PYXASNSignedDataContentInfo simple;
    expect_round_trip(simple, in, "simple family");
    EXPECT_TRUE(simple.contentType.is_equal(PYXASNOID::VALUE_PKCS7SignedDataID, 7));
    ASSERT_EQ(0, simple.content.inner.selected());
    PYXASNSignedData inner;
    expect_round_trip(inner, any_element(simple.content.inner.data), "simple signed data");
    ASSERT_EQ(1u, inner.certificates.inner.get_child_count());
    EXPECT_EQ(hex(cert), hex(der(*inner.certificates.inner[0])));
    EXPECT_EQ(0u, inner.signerInfos.get_child_count());
    EXPECT_TRUE(inner.signerInfos.is_present());
    EXPECT_FALSE(inner.crls.is_present());
}

TEST(AsnPkcsInterop, SimpleFamilyKeepsEveryCRL) {
    Peer peer;
    std::string crl1 = peer.crl(1);
    std::string crl2 = peer.crl(2);
    openssl(peer.dir,
            "crl2pkcs7 -in crl.pem -inform PEM -certfile cert.pem -outform DER "
            "-out one.der");
    std::string one = peer.file("one.der");

    PYXASNSignedDataContentInfo simple;
    expect_round_trip(simple, one, "one CRL");
    PYXASNSignedData sd;
    expect_round_trip(sd, any_element(simple.content.inner.data), "one CRL, signed data");
    ASSERT_EQ(1u, sd.crls.inner.get_child_count());
    EXPECT_EQ(hex(crl2), hex(der(*sd.crls.inner[0])));

    // A second CRL, written as a second member that an outside reader lists.
    ASSERT_EQ(0, read_all(*sd.crls.inner.add_child_before(), crl1));
    ASSERT_EQ(0, read_all(simple.content.inner.data, der(sd)));
    std::string two = der(simple);
    ASSERT_FALSE(two.empty());
    pyxtest::write_file(peer.dir.file("two.der"), two);
    std::string listed = openssl(peer.dir, "pkcs7 -inform DER -in two.der -print_certs -noout");
    EXPECT_NE(std::string::npos, listed.find("subject=")) << listed;
    PYXASNSignedData again;
    ASSERT_EQ(0, read_all(again, any_element(simple.content.inner.data)));
    ASSERT_EQ(2u, again.crls.inner.get_child_count());
    EXPECT_EQ(hex(crl1), hex(der(*again.crls.inner[0])));
    EXPECT_EQ(hex(crl2), hex(der(*again.crls.inner[1])));
    PYXASNContentInfo full;
    expect_round_trip(full, two, "two CRLs, full family");
    EXPECT_EQ(2u, full.content.inner.signedData.crls.inner.get_child_count());

    // An empty [1] reads as an empty set and is written back.
    ASSERT_EQ(0, again.crls.inner.delete_child(1));
    ASSERT_EQ(0, again.crls.inner.delete_child(0));
    std::string empty = der(again);
    ASSERT_NE(std::string::npos, empty.find(std::string("\xA1\x00", 2)));
    PYXASNSignedData emptyCrls;
    expect_round_trip(emptyCrls, empty, "empty [1]");
    EXPECT_TRUE(emptyCrls.crls.is_present());
    EXPECT_EQ(0u, emptyCrls.crls.inner.get_child_count());
}

TEST(AsnPkcsInterop, CertificationRequests) {
    struct Case {
        const char* name;
        const char* extra;
        unsigned int attributes;
    };
    const Case cases[] = {
        {"plain", "", 0},
        {"extension request", " -addext 'subjectAltName=DNS:example.com'", 1},
    };
    Peer peer;
    for (const Case& c : cases) {
        openssl(peer.dir, std::string("req -new -key key.pem -subj '/CN=Requester/C=DE' "
                                      "-outform DER -out req.der") +
                              c.extra);
        std::string in = peer.file("req.der");
        PYXASNCertificationRequest req;
        expect_round_trip(req, in, c.name);
        PYXASNCertificationRequestInfo& info = req.certificationRequestInfo;
        EXPECT_EQ(0, int_value(info.version)) << c.name;
        EXPECT_TRUE(info.subjectPublicKeyInfo.algorithm.algorithm.is_equal(PYXASNOID::VALUE_RSA, 7))
            << c.name;
        ASSERT_EQ(c.attributes, info.attributes.inner.get_child_count()) << c.name;
        if (c.attributes == 0)
            continue;
        PYXASNAttribute& ext = *info.attributes.inner[0];
        EXPECT_TRUE(oid_is(ext.type, {1, 2, 840, 113549, 1, 9, 14})) << c.name;
        // The values are kept raw: a SET around the extensions.
        std::string values = any_element(ext.values);
        ASSERT_FALSE(values.empty());
        EXPECT_EQ('\x31', values[0]) << c.name;
        EXPECT_NE(std::string::npos, values.find("example.com")) << c.name;
    }
}

TEST(AsnPkcsInterop, PrivateKeysClearAndEncrypted) {
    Peer peer;
    openssl(peer.dir, "pkcs8 -topk8 -nocrypt -in key.pem -outform DER -out clear.der");
    std::string clear = peer.file("clear.der");
    PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
    expect_round_trip(key, clear, "clear key");
    EXPECT_EQ(0, int_value(key.version));
    EXPECT_TRUE(key.privateKeyAlgorithm.algorithm.is_equal(PYXASNOID::VALUE_RSA, 7));
    EXPECT_FALSE(key.attributes.is_present());
    EXPECT_GT(octets(key.privateKey).size(), 1000u);
    EXPECT_EQ(PYXASN_SENSITIVE, key.privateKey.get_secure());

    openssl(peer.dir,
            "pkcs8 -topk8 -v1 PBE-MD5-DES -provider legacy -provider default "
            "-passout pass:secret -in key.pem -outform DER -out enc.der");
    std::string enc = peer.file("enc.der");
    PYXASNEncryptedPrivateKeyInfo epki;
    expect_round_trip(epki, enc, "encrypted key");
    EXPECT_TRUE(
        epki.encryptionAlgorithm.algorithm.is_equal(PYXASNOID::VALUE_PBEWithMD5AndDESCBC, 7));
    // The parameters have the shape of the salt-and-iterations pair.
    PYXASNPKCS12PBEParams params;
    ASSERT_EQ(0, read_all(params, any_element(epki.encryptionAlgorithm.parameters)));
    EXPECT_EQ(8u, octets(params.salt).size());
    EXPECT_EQ(2048, int_value(params.iterations));
    EXPECT_EQ(0u, octets(epki.encryptedData).size() % 8);
}

TEST(AsnPkcsInterop, PersonalInformationExchange) {
    Peer peer;
    openssl(peer.dir,
            "pkcs12 -export -legacy -in cert.pem -inkey key.pem -name mykey "
            "-passout pass:secret -out store.p12");
    std::string in = peer.file("store.p12");
    TestPFX pfx;
    expect_round_trip(pfx, in, "PFX");
    EXPECT_EQ(3, int_value(pfx.version));
    ASSERT_TRUE(pfx.macData.is_present());
    EXPECT_EQ(2048, int_value(pfx.macData.iterations));
    EXPECT_TRUE(pfx.macData.mac.digestAlgorithm.algorithm.is_equal(
        PYXASNOID::VALUE_SHA1DigestAlgorithm, 6));
    EXPECT_EQ(20u, octets(pfx.macData.mac.digest).size());
    ASSERT_EQ(0, pfx.authSafe.content.inner.selected());

    PYXASNAuthenticatedSafes safes;
    expect_round_trip(safes, octets(pfx.authSafe.content.inner.data), "authenticated safe");
    ASSERT_EQ(2u, safes.get_child_count());
    // The certificates encrypted under 40-bit RC2, the key in a data content;
    // the peer writes the final identifiers, not the draft ones.
    ASSERT_EQ(1, safes[0]->content.inner.selected());
    PYXASNEncryptedContentInfo& certs = safes[0]->content.inner.encryptedData.encryptedContentInfo;
    EXPECT_TRUE(
        oid_is(certs.contentEncryptionAlgorithm.algorithm, {1, 2, 840, 113549, 1, 12, 1, 6}));
    PYXASNPKCS12PBEParams params;
    ASSERT_EQ(0, read_all(params, any_element(certs.contentEncryptionAlgorithm.parameters)));
    EXPECT_EQ(2048, int_value(params.iterations));
    ASSERT_EQ(0, safes[1]->content.inner.selected());

    PYXASNSafeContents bags;
    expect_round_trip(bags, octets(safes[1]->content.inner.data), "safe contents");
    ASSERT_EQ(1u, bags.get_child_count());
    PYXASNSafeBag& bag = *bags[0];
    EXPECT_TRUE(oid_is(bag.bagId, {1, 2, 840, 113549, 1, 12, 10, 1, 2}));
    // localKeyID and friendlyName.
    EXPECT_EQ(2u, bag.bagAttributes.get_child_count());
    PYXASNEncryptedPrivateKeyInfo shrouded;
    ASSERT_EQ(0, read_all(shrouded, any_element(bag.bagValue.inner)));
    EXPECT_TRUE(oid_is(shrouded.encryptionAlgorithm.algorithm, {1, 2, 840, 113549, 1, 12, 1, 3}));
}

TEST(AsnPkcsInterop, SignedPublicKeyAndChallenge) {
    Peer peer;
    openssl(peer.dir, "spkac -key key.pem -challenge 'my challenge' -out spkac.txt");
    std::string text = peer.file("spkac.txt");
    ASSERT_EQ(0u, text.find("SPKAC="));
    pyxtest::write_file(peer.dir.file("spkac.b64"), text.substr(6));
    openssl(peer.dir, "base64 -d -A -in spkac.b64 -out spkac.der");
    std::string in = peer.file("spkac.der");
    PYXASNSignedPublicKeyAndChallenge spkac;
    expect_round_trip(spkac, in, "SPKAC");
    EXPECT_EQ("my challenge", octets(spkac.publicKeyAndChallenge.challenge));
    EXPECT_TRUE(
        spkac.publicKeyAndChallenge.spki.algorithm.algorithm.is_equal(PYXASNOID::VALUE_RSA, 7));
    PYXASNx509Certificate cert;
    ASSERT_EQ(0, read_all(cert, peer.file("cert.der")));
    EXPECT_EQ(hex(der(cert.tbsCertificate.subjectPublicKeyInfo)),
              hex(der(spkac.publicKeyAndChallenge.spki)));
}

TEST(AsnPkcsInterop, DsaParametersAndSignature) {
    Peer peer;
    openssl(peer.dir,
            "genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
            "-out dsaparam.pem");
    openssl(peer.dir, "genpkey -paramfile dsaparam.pem -out dsa.pem");
    openssl(peer.dir, "dsaparam -in dsaparam.pem -outform DER -out dsaparam.der");
    openssl(peer.dir, "dgst -sha1 -sign dsa.pem -out sig.der msg.txt");
    PYXASNDssParms parms;
    expect_round_trip(parms, peer.file("dsaparam.der"), "DSA parameters");
    PYXASNDssSigValue sig;
    expect_round_trip(sig, peer.file("sig.der"), "DSA signature");
    // r and s are below the subprime.
    unsigned char* bytes;
    std::uint32_t q, r, s;
    ASSERT_EQ(0, parms.q.get_value(bytes, q));
    ASSERT_EQ(0, sig.r.get_value(bytes, r));
    ASSERT_EQ(0, sig.s.get_value(bytes, s));
    EXPECT_GE(q, 20u);
    EXPECT_LE(r, q);
    EXPECT_LE(s, q);
}
