#include "asnspkac.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "pkcstestutil.h"
#include "pyxasnoid.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using pkcstest::read_all;
using pkcstest::tlv;

namespace {

const std::string kSignedDataType = bytes("06 09 2A 86 48 86 F7 0D 01 07 02");
const std::string kSpki = tlv(0x30, tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 01 01 05 00")) +
                                        tlv(0x03, bytes("00 30 03 02 01 05")));
const std::string kMd5Rsa = tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 01 04 05 00"));

// A degenerate signed data: certificates and CRLs only.
std::string signed_data(const std::string& certs, const std::string& crls) {
    return tlv(0x30, bytes("02 01 01 31 00") +
                         tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 07 01")) + certs + crls +
                         bytes("31 00"));
}

}  // namespace

TEST(AsnSpkac, SignedPublicKeyAndChallenge) {
    const std::string pkac = tlv(0x30, kSpki + tlv(0x16, "challenge"));
    const std::string in = tlv(0x30, pkac + kMd5Rsa + tlv(0x03, bytes("00 01 02 03")));
    PYXASNSignedPublicKeyAndChallenge spkac;
    ASSERT_EQ(0, read_all(spkac, in));
    EXPECT_EQ("challenge", pkcstest::octets(spkac.publicKeyAndChallenge.challenge));
    EXPECT_EQ(hex(in), hex(der(spkac)));

    // The challenge is an IA5String and nothing else.
    PYXASNPublicKeyAndChallenge other;
    EXPECT_EQ(ASN_WRONG_TYPE, read_all(other, tlv(0x30, kSpki + tlv(0x13, "challenge"))));
}

TEST(AsnSpkac, SimpleSignedDataContentInfo) {
    PYXASNSignedDataContentInfo bare;
    ASSERT_EQ(0, read_all(bare, tlv(0x30, kSignedDataType)));
    EXPECT_FALSE(bare.content.is_present());
    EXPECT_EQ(hex(tlv(0x30, kSignedDataType)), hex(der(bare)));
    // No preset type.
    PYXASNSignedDataContentInfo fresh;
    int r = 0;
    der(fresh, &r);
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);

    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"octets", tlv(0x04, "abc")},
        {"a sequence", tlv(0x30, bytes("02 01 05"))},
        {"an integer", bytes("02 01 05")},
    };
    for (const Case& c : cases) {
        PYXASNSignedDataContentInfo info;
        const std::string in = tlv(0x30, kSignedDataType + tlv(0xA0, c.content));
        ASSERT_EQ(0, read_all(info, in)) << c.name;
        EXPECT_EQ(0, info.content.inner.selected()) << c.name;
        EXPECT_EQ(hex(c.content), hex(der(info.content.inner.data))) << c.name;
        EXPECT_EQ(hex(in), hex(der(info))) << c.name;
    }

    // Encrypted data is written when selected.
    PYXASNSignedDataContent content;
    ASSERT_EQ(0, content.select(1));
    ASSERT_EQ(0, content.encryptedData.version.set_value(0));
    ASSERT_EQ(0, pkcstest::set_oid(content.encryptedData.encryptedContentInfo.contentType,
                                   {1, 2, 840, 113549, 1, 7, 1}));
    ASSERT_EQ(0,
              pkcstest::set_oid(
                  content.encryptedData.encryptedContentInfo.contentEncryptionAlgorithm.algorithm,
                  {1, 2, 3}));
    EXPECT_EQ("30 16 02 01 00 30 11 06 09 2A 86 48 86 F7 0D 01 07 01 30 04 06 02 2A 03",
              hex(der(content)));
}

TEST(AsnSpkac, SimpleSignedDataCertificatesAndCRLs) {
    const std::string cert = pkcstest::data_file("record_cert.der");
    const std::string crl = pkcstest::data_file("record_crl.der");
    struct Case {
        const char* name;
        std::string input;
        unsigned int certs;
        int crls;  // -1: absent
    };
    const Case cases[] = {
        {"nothing", signed_data("", ""), 0, -1},
        {"two certificates", signed_data(tlv(0xA0, cert + cert), ""), 2, -1},
        {"one CRL", signed_data(tlv(0xA0, cert), tlv(0xA1, crl)), 1, 1},
        {"two CRLs", signed_data("", tlv(0xA1, crl + crl)), 0, 2},
        {"empty CRLs", signed_data("", bytes("A1 00")), 0, 0},
    };
    for (const Case& c : cases) {
        PYXASNSignedData sd;
        ASSERT_EQ(0, read_all(sd, c.input)) << c.name << ": " << hex(c.input);
        EXPECT_EQ(c.certs, sd.certificates.inner.get_child_count()) << c.name;
        EXPECT_EQ(c.certs != 0, sd.certificates.is_present()) << c.name;
        EXPECT_EQ(c.crls >= 0, sd.crls.is_present()) << c.name;
        if (c.crls >= 0) {
            ASSERT_EQ(static_cast<unsigned int>(c.crls), sd.crls.inner.get_child_count()) << c.name;
        }
        if (c.crls > 0) {
            EXPECT_EQ(hex(crl), hex(der(*sd.crls.inner[0]))) << c.name;
        }
        EXPECT_TRUE(sd.signerInfos.is_present()) << c.name;
        EXPECT_EQ(hex(c.input), hex(der(sd))) << c.name;
    }

    // Built: no certificates and no CRLs until one is added; one CRL is one member.
    PYXASNSignedData built;
    ASSERT_EQ(0, built.version.set_value(1));
    ASSERT_EQ(0, pkcstest::set_oid(built.contentInfo.contentType, {1, 2, 840, 113549, 1, 7, 1}));
    EXPECT_EQ(hex(cases[0].input), hex(der(built)));
    ASSERT_EQ(0, read_all(*built.crls.inner.add_child(), crl));
    ASSERT_EQ(0, read_all(*built.certificates.inner.add_child(), cert));
    EXPECT_EQ(hex(cases[2].input), hex(der(built)));
}
