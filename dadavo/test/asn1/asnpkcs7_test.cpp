#include "asnpkcs7.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "pkcstestutil.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using pkcstest::read_all;
using pkcstest::tlv;

namespace {

const std::string kData = bytes("06 09 2A 86 48 86 F7 0D 01 07 01");
const std::string kSignedDataType = bytes("06 09 2A 86 48 86 F7 0D 01 07 02");
const std::string kSha1 = tlv(0x30, bytes("06 05 2B 0E 03 02 1A"));
const std::string kDesCbc = tlv(0x30, bytes("06 05 2B 0E 03 02 07 04 08 01 02 03 04 05 06 07 08"));

std::string integer(int v) {
    return tlv(0x02, std::string(1, static_cast<char>(v)));
}

std::string octet(const std::string& s) {
    return tlv(0x04, s);
}

// The content kinds, as the trial tells them apart.
const std::string kEncrypted =
    tlv(0x30, integer(0) + tlv(0x30, kData + kDesCbc + tlv(0x80, "12345678")));
const std::string kDigested =
    tlv(0x30, integer(0) + kSha1 + tlv(0x30, kData + tlv(0xA0, octet("hi"))) +
                  octet("01234567890123456789"));
const std::string kSigned =
    tlv(0x30, integer(1) + tlv(0x31, kSha1) + tlv(0x30, kData) + tlv(0x31, ""));
const std::string kEnveloped = tlv(0x30, integer(0) + tlv(0x31, "") + tlv(0x30, kData + kDesCbc));

}  // namespace

TEST(AsnPkcs7, ContentReadByTrial) {
    struct Case {
        const char* name;
        std::string input;
        int result;
        int selected;  // -1: content absent
    };
    const Case cases[] = {
        {"no content", tlv(0x30, kData), 0, -1},
        {"data", tlv(0x30, kData + tlv(0xA0, octet("hello"))), 0, 0},
        {"data under another type", tlv(0x30, kSignedDataType + tlv(0xA0, octet("x"))), 0, 0},
        {"encrypted data", tlv(0x30, kData + tlv(0xA0, kEncrypted)), 0, 1},
        {"digested data", tlv(0x30, kData + tlv(0xA0, kDigested)), 0, 2},
        {"signed data", tlv(0x30, kSignedDataType + tlv(0xA0, kSigned)), 0, 3},
        {"enveloped data", tlv(0x30, kData + tlv(0xA0, kEnveloped)), 0, 4},
        {"none of the kinds", tlv(0x30, kData + tlv(0xA0, tlv(0x30, integer(5)))),
         ASN_UNCONSUMED_DATA, -1},
        {"digested data without its content",
         tlv(0x30,
             kData + tlv(0xA0, tlv(0x30, integer(0) + kSha1 + tlv(0x30, kData) + octet("0123")))),
         ASN_UNCONSUMED_DATA, -1},
        {"none of the kinds, indefinite",
         tlv(0x30, kData + bytes("A0 80") + tlv(0x30, integer(5)) + bytes("00 00")),
         ASN_INVALID_ENCODING, -1},
    };
    for (const Case& c : cases) {
        PYXASNContentInfo info;
        EXPECT_EQ(c.result, read_all(info, c.input)) << c.name << ": " << hex(c.input);
        if (c.result != 0)
            continue;
        EXPECT_EQ(c.selected >= 0, info.content.is_present()) << c.name;
        if (c.selected >= 0) {
            EXPECT_EQ(c.selected, info.content.inner.selected()) << c.name;
        }
        EXPECT_EQ(hex(c.input), hex(der(info))) << c.name;
    }
}

TEST(AsnPkcs7, SignedContentTrialOrder) {
    struct Case {
        const char* name;
        std::string content;
        int selected;
    };
    const Case cases[] = {
        {"data", octet("abc"), 0},
        {"digested data", kDigested, 1},
        {"encrypted data", kEncrypted, 2},
        {"enveloped data", kEnveloped, 3},
    };
    for (const Case& c : cases) {
        PYXASNSignedContentInfo info;
        const std::string in = tlv(0x30, kData + tlv(0xA0, c.content));
        ASSERT_EQ(0, read_all(info, in)) << c.name;
        EXPECT_EQ(c.selected, info.content.inner.selected()) << c.name;
        EXPECT_EQ(hex(in), hex(der(info))) << c.name;
    }
    // A signed data inside a signed data is none of the kinds.
    PYXASNSignedContentInfo nested;
    EXPECT_EQ(ASN_UNCONSUMED_DATA, read_all(nested, tlv(0x30, kData + tlv(0xA0, kSigned))));
}

TEST(AsnPkcs7, BuildingASignedData) {
    PYXASNSignedContentInfo preset;
    EXPECT_EQ("30 0B 06 09 2A 86 48 86 F7 0D 01 07 02", hex(der(preset)));

    PYXASNPKCSSignedData sd;
    int r = 0;
    der(sd, &r);
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);
    ASSERT_EQ(0, sd.version.set_value(1));
    ASSERT_EQ(0, pkcstest::set_oid(sd.contentInfo.contentType, {1, 2, 840, 113549, 1, 7, 1}));
    // The optional [0] and [1] sets are present while empty.
    EXPECT_EQ(hex(tlv(0x30, integer(1) + tlv(0x31, "") + tlv(0x30, kData) + bytes("A0 00 A1 00") +
                                tlv(0x31, ""))),
              hex(der(sd)));
    sd.certificates.empty();
    sd.crls.empty();
    EXPECT_EQ(hex(tlv(0x30, integer(1) + tlv(0x31, "") + tlv(0x30, kData) + tlv(0x31, ""))),
              hex(der(sd)));

    // Two digest algorithms added B, A are written B, A.
    PYXASNAlgorithmID* b = sd.digestAlgorithms.add_child();
    ASSERT_EQ(0, pkcstest::set_oid(b->algorithm, {2, 16, 840, 1, 101, 3, 4, 2, 1}));
    PYXASNAlgorithmID* a = sd.digestAlgorithms.add_child();
    ASSERT_EQ(0, pkcstest::set_oid(a->algorithm, {1, 3, 14, 3, 2, 26}));
    const std::string sha256 = tlv(0x30, bytes("06 09 60 86 48 01 65 03 04 02 01"));
    EXPECT_EQ(
        hex(tlv(0x30, integer(1) + tlv(0x31, sha256 + kSha1) + tlv(0x30, kData) + tlv(0x31, ""))),
        hex(der(sd)));
    EXPECT_EQ(ASN_INVALID_PARAMETER, sd.digestAlgorithms.delete_child(2));
    EXPECT_EQ(2u, sd.digestAlgorithms.get_child_count());
}

TEST(AsnPkcs7, SignerInfoAttributes) {
    PYXASNPKCSSignerInfo si;
    EXPECT_TRUE(si.authenticatedAttributes.is_present());
    EXPECT_TRUE(si.unauthenticatedAttributes.is_present());
    const std::string issuer =
        tlv(0x30, tlv(0x31, tlv(0x30, bytes("06 03 55 04 03") + tlv(0x0C, "CA"))));
    const std::string ias = tlv(0x30, issuer + integer(9));
    const std::string rsa = tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 01 01 05 00"));
    const std::string attr =
        tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 09 03") + tlv(0x31, kData));
    struct Case {
        const char* name;
        std::string input;
        bool authenticated;
        bool unauthenticated;
    };
    const Case cases[] = {
        {"no attributes", tlv(0x30, integer(1) + ias + kSha1 + rsa + octet("sig")), false, false},
        {"authenticated",
         tlv(0x30, integer(1) + ias + kSha1 + tlv(0xA0, attr) + rsa + octet("sig")), true, false},
        {"both",
         tlv(0x30,
             integer(1) + ias + kSha1 + tlv(0xA0, attr) + rsa + octet("sig") + tlv(0xA1, attr)),
         true, true},
    };
    for (const Case& c : cases) {
        PYXASNPKCSSignerInfo info;
        ASSERT_EQ(0, read_all(info, c.input)) << c.name << ": " << hex(c.input);
        EXPECT_EQ(c.authenticated, info.authenticatedAttributes.is_present()) << c.name;
        EXPECT_EQ(c.unauthenticated, info.unauthenticatedAttributes.is_present()) << c.name;
        EXPECT_TRUE(info.digestEncryptionAlgorithm.algorithm.is_equal(PYXASNOID::VALUE_RSA, 7))
            << c.name;
        EXPECT_EQ(hex(c.input), hex(der(info))) << c.name;
    }
}

TEST(AsnPkcs7, IssuerAndSerialNumber) {
    PYXASNIssuerAndSerialNumber ias;
    PYXASNx500Name name;
    EXPECT_TRUE(PYXASNIssuerAndSerialNumber::isSameClass(ias));
    EXPECT_FALSE(PYXASNIssuerAndSerialNumber::isSameClass(name));
    PYXASNDigestInfo notIt;
    EXPECT_FALSE(PYXASNIssuerAndSerialNumber::isSameClass(notIt));

    const std::string issuer =
        tlv(0x30, tlv(0x31, tlv(0x30, bytes("06 03 55 04 03") + tlv(0x0C, "CA"))));
    ASSERT_EQ(0, read_all(name, issuer));
    PYXASNInteger serial;
    ASSERT_EQ(0, serial.set_value(0x1234));
    PYXASNUtility::getIssuerAndSerialNumber(name, serial, ias);
    EXPECT_EQ(hex(tlv(0x30, issuer + bytes("02 02 12 34"))), hex(der(ias)));
    PYXASNInteger unset;
    EXPECT_EQ(ASN_VALUE_NOT_SET, pkcstest::asn_error([&] {
                  PYXASNUtility::getIssuerAndSerialNumber(name, unset, ias);
              }));
}

TEST(AsnPkcs7, RequiredMembersAndSelections) {
    PYXASNEncryptedData ed;
    int r = 0;
    der(ed, &r);
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);
    PYXASNContent content;
    der(content, &r);
    EXPECT_EQ(ASN_NO_SELECTION, r);
    ASSERT_EQ(0, content.select(0));
    ASSERT_EQ(0, content.data.set_value(reinterpret_cast<const unsigned char*>("x"), 1));
    EXPECT_EQ("04 01 78", hex(der(content)));

    // A digest content info needs its content.
    PYXASNDigestContentInfo dci;
    EXPECT_EQ(ASN_NO_MORE_DATA, read_all(dci, tlv(0x30, kData)));
    PYXASNDigestInfo di;
    ASSERT_EQ(0, read_all(di, tlv(0x30, kSha1 + octet("01234567890123456789"))));
    EXPECT_EQ(20u, pkcstest::octets(di.digest).size());
}
