// The extension value types: key usage and its long accessors, constraints,
// policies, key identifiers, access descriptions.
#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "asnx509certificate.h"
#include "asnx509extensions.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

TEST(AsnKeyUsage, LongValues) {
    struct Case {
        const char* name;
        std::int32_t set;
        const char* written;
        std::int32_t readBack;
    };
    const Case cases[] = {
        {"digitalSignature, keyCertSign, encipherOnly", 0x0A1, "03 02 00 85", 0x0A1},
        {"decipherOnly", 0x100, "03 03 07 00 80", 0x100},
        {"none", 0, "03 01 00", 0},
        {"bits from 0x200 are dropped", 0x7E00 | 0x004, "03 02 05 20", 0x004},
        {"only high bits", 0x200, "03 01 00", 0},
        {"keyCertSign and cRLSign", 0x060, "03 02 01 06", 0x060},
        {"all nine", 0x1FF, "03 03 07 FF 80", 0x1FF},
    };
    for (const Case& c : cases) {
        PYXASNXKeyUsage ku;
        EXPECT_EQ(ku.set_value(c.set), 0) << c.name;
        std::int32_t v = -1;
        EXPECT_EQ(ku.get_value(v), 0) << c.name;
        EXPECT_EQ(v, c.readBack) << c.name;
        EXPECT_EQ(hex(der(ku)), hex(bytes(c.written))) << c.name;
        PYXASNXKeyUsage again;
        ASSERT_EQ(read_hex(again, c.written), 0) << c.name;
        EXPECT_EQ(again.get_value(v), 0) << c.name;
        EXPECT_EQ(v, c.readBack) << c.name;
    }
}

TEST(AsnKeyUsage, DecodedBitsBeyondEightAreNotReported) {
    PYXASNXKeyUsage ku;
    ASSERT_EQ(read_hex(ku, "03 03 06 00 40"), 0);
    std::int32_t v = -1;
    EXPECT_EQ(ku.get_value(v), 0);
    EXPECT_EQ(v, 0);
    bool on = false;
    EXPECT_EQ(ku.get_bit(9, on), 0);
    EXPECT_TRUE(on);

    PYXASNXKeyUsage absent;
    EXPECT_EQ(absent.get_value(v), ASN_VALUE_NOT_SET);
}

TEST(AsnBasicConstraints, DefaultAndOptionalMembers) {
    struct Case {
        const char* name;
        int ca;  // -1: not set
        int pathLen;
        const char* written;
    };
    const Case cases[] = {
        {"nothing set", -1, -1, "30 00"},
        {"cA FALSE is left out", 0, -1, "30 00"},
        {"cA TRUE", 1, -1, "30 03 01 01 FF"},
        {"pathLenConstraint 0 is written", 1, 0, "30 06 01 01 FF 02 01 00"},
        {"pathLenConstraint alone", -1, 3, "30 03 02 01 03"},
    };
    for (const Case& c : cases) {
        PYXASNXBasicConstraints bc;
        if (c.ca >= 0)
            bc.cA.set_value(c.ca != 0);
        if (c.pathLen >= 0)
            bc.pathLenConstraint.set_value(c.pathLen);
        EXPECT_EQ(hex(der(bc)), hex(bytes(c.written))) << c.name;
        PYXASNXBasicConstraints back;
        ASSERT_EQ(read_hex(back, c.written), 0) << c.name;
        bool ca = true;
        EXPECT_EQ(back.cA.get_value(ca), 0) << c.name;
        EXPECT_EQ(ca, c.ca == 1) << c.name;
        EXPECT_EQ(back.pathLenConstraint.is_present(), c.pathLen >= 0) << c.name;
        EXPECT_EQ(hex(der(back)), hex(bytes(c.written))) << c.name;
    }
}

TEST(AsnExtensionValues, RoundTrips) {
    struct Case {
        const char* name;
        PYXASNObject* schema;
        const char* input;
    };
    PYXASNXPolicyConstraints pc1, pc2, pc3;
    PYXASNXPrivateKeyUsagePeriod pkup1, pkup2;
    PYXASNSequenceOf<PYXASNPolicyMapping> mappings;
    const Case cases[] = {
        {"policy constraints, both", &pc1, "30 06 80 01 00 81 01 02"},
        {"policy constraints, inhibit only", &pc2, "30 03 81 01 05"},
        {"policy constraints, none", &pc3, "30 00"},
        {"private key usage period, both", &pkup1,
         "30 22 80 0F 32 30 32 34 30 31 30 31 30 30 30 30 30 30 5A"
         "81 0F 32 30 33 34 30 31 30 31 30 30 30 30 30 30 5A"},
        {"private key usage period, notAfter", &pkup2,
         "30 11 81 0F 32 30 33 34 30 31 30 31 30 30 30 30 30 30 5A"},
        {"policy mappings", &mappings,
         "30 1A 30 0A 06 03 2A 03 04 06 03 2A 03 05 30 0C 06 04 2A 03 04 01 06 04 2A 03 05 01"},
    };
    for (const Case& c : cases) {
        std::uint32_t consumed = 0;
        ASSERT_EQ(read_hex(*c.schema, c.input, &consumed), 0) << c.name;
        EXPECT_EQ(consumed, bytes(c.input).size()) << c.name;
        EXPECT_EQ(hex(der(*c.schema)), hex(bytes(c.input))) << c.name;
    }
    EXPECT_TRUE(pc2.inhibitPolicyMapping.is_present());
    EXPECT_FALSE(pc2.requireExplicitPolicy.is_present());
    std::int32_t skip = -1;
    EXPECT_EQ(pc2.inhibitPolicyMapping.inner.get_value(skip), 0);
    EXPECT_EQ(skip, 5);
    unsigned y, mo, d, h, mi, s, ms;
    int zh, zm;
    EXPECT_EQ(pkup2.notAfter.inner.get_value(y, mo, d, h, mi, s, ms, zh, zm), 0);
    EXPECT_EQ(y, 2034u);
    EXPECT_FALSE(pkup2.notBefore.is_present());
    ASSERT_EQ(mappings.get_child_count(), 2u);
    const std::uint32_t arcs[] = {1, 2, 3, 5, 1};
    EXPECT_TRUE(mappings[1]->subjectDomainPolicy.is_equal(arcs, 5));

    PYXASNXPolicyConstraints wrongTag;
    EXPECT_EQ(read_hex(wrongTag, "30 03 82 01 00"), ASN_UNCONSUMED_DATA);
}

TEST(AsnDisplayText, StringTypesReadAndKept) {
    struct Case {
        const char* name;
        const char* input;
        int result;
        std::uint32_t codeset;
    };
    const Case cases[] = {
        {"PrintableString", "13 02 41 42", 0, 19},
        {"VisibleString", "1A 02 41 26", 0, 26},
        {"IA5String", "16 02 41 40", 0, 22},
        {"BMPString", "1E 04 00 41 00 E9", 0, 30},
        {"UTF8String", "0C 03 41 C3 A9", 0, 12},
        {"TeletexString", "14 02 41 42", ASN_WRONG_TYPE, 0},
        {"UniversalString", "1C 04 00 00 00 41", ASN_WRONG_TYPE, 0},
        {"context tag 19", "93 02 41 42", ASN_WRONG_TYPE, 0},
        {"OCTET STRING", "04 02 41 42", ASN_WRONG_TYPE, 0},
    };
    for (const Case& c : cases) {
        PYXASNDisplayText t;
        EXPECT_EQ(read_hex(t, c.input), c.result) << c.name;
        if (c.result != 0)
            continue;
        EXPECT_EQ(t.get_codeset(), c.codeset) << c.name;
        EXPECT_EQ(hex(der(t)), hex(bytes(c.input))) << c.name;
    }
    PYXASNDisplayText utf8;
    ASSERT_EQ(read_hex(utf8, "0C 03 41 C3 A9"), 0);
    PYXASNBuffer out;
    ASSERT_EQ(utf8.get_value_BMP(out), 0);
    EXPECT_EQ(hex(asntest::str(out)), hex(bytes("00 41 00 E9")));
}

TEST(AsnDisplayText, TextSettersPreferPrintableAndVisible) {
    struct Case {
        const char* text;
        std::uint32_t codeset;
        const char* written;
    };
    const Case cases[] = {
        {"CPS 1", 19, "13 05 43 50 53 20 31"},
        {"R&D", 26, "1A 03 52 26 44"},
        // Neither preferred set holds it: the first accepted one that does.
        {"caf\xE9", 22, "16 04 63 61 66 E9"},
        {"", 19, "13 00"},
    };
    for (const Case& c : cases) {
        PYXASNDisplayText t;
        EXPECT_EQ(t.set_value_IA5(c.text, true), 0) << c.text;
        EXPECT_EQ(t.get_codeset(), c.codeset) << c.text;
        EXPECT_EQ(hex(der(t)), hex(bytes(c.written))) << c.text;
    }
    PYXASNDisplayText t;
    EXPECT_EQ(t.set_value_T61("x"), ASN_CODESET_NOT_PERMITTED);
    EXPECT_EQ(t.set_codeset(28), ASN_CODESET_NOT_PERMITTED);
    EXPECT_EQ(t.set_value_UTF8("x"), 0);
    EXPECT_EQ(hex(der(t)), hex(bytes("0C 01 78")));
}

TEST(AsnUserNotice, ExplicitTextAndReference) {
    struct Case {
        const char* name;
        const char* input;
        int result;
    };
    const Case cases[] = {
        {"VisibleString text, no reference", "30 04 1A 02 48 69", 0},
        {"UTF8String text", "30 04 0C 02 48 69", 0},
        {"BMPString text", "30 06 1E 04 00 48 00 69", 0},
        {"reference and text", "30 14 30 0E 16 04 4F 72 67 2E 30 06 02 01 01 02 01 02 1A 02 48 69",
         0},
        {"empty", "30 00", 0},
        // An optional text of another string type is left unread.
        {"TeletexString text", "30 04 14 02 48 69", ASN_UNCONSUMED_DATA},
        {"TeletexString organization", "30 10 30 0E 14 04 4F 72 67 2E 30 06 02 01 01 02 01 02",
         ASN_WRONG_TYPE},
    };
    for (const Case& c : cases) {
        PYXASNUserNotice n;
        EXPECT_EQ(read_hex(n, c.input), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(hex(der(n)), hex(bytes(c.input))) << c.name;
        }
    }
    PYXASNUserNotice n;
    ASSERT_EQ(read_hex(n, cases[3].input), 0);
    ASSERT_EQ(n.noticeRef.noticeNumbers.get_child_count(), 2u);
    std::int32_t second = 0;
    n.noticeRef.noticeNumbers[1]->get_value(second);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(n.noticeRef.organization.get_codeset(), 22u);
}

TEST(AsnPolicyQualifier, ChosenByTagNotIdentifier) {
    // id-qt-cps (1.3.6.1.5.5.7.2.1) with a user notice in it, and id-qt-unotice with a URI.
    const char* noticeUnderCps = "30 0E 06 08 2B 06 01 05 05 07 02 01 30 02 1A 00";
    const char* uriUnderNotice = "30 0F 06 08 2B 06 01 05 05 07 02 02 16 03 78 3A 79";
    PYXASNPolicyQualifierInfo a;
    ASSERT_EQ(read_hex(a, noticeUnderCps), 0);
    EXPECT_EQ(a.qualifier.selected(), PYXASNPolicyQualifier::USER_NOTICE);
    EXPECT_EQ(hex(der(a)), hex(bytes(noticeUnderCps)));
    PYXASNPolicyQualifierInfo b;
    ASSERT_EQ(read_hex(b, uriUnderNotice), 0);
    EXPECT_EQ(b.qualifier.selected(), PYXASNPolicyQualifier::CPS_URI);
    PYXASNPolicyQualifierInfo c;
    EXPECT_EQ(read_hex(c, "30 0D 06 08 2B 06 01 05 05 07 02 01 02 01 05"), ASN_WRONG_TYPE);
}

TEST(AsnPolicyInformation, QualifiersOnlyWhenThere) {
    PYXASNPolicyInformation p;
    const std::uint32_t anyPolicy[] = {2, 5, 29, 32, 0};
    p.policyIdentifier.set_value(anyPolicy, 5);
    EXPECT_EQ(hex(der(p)), hex(bytes("30 06 06 04 55 1D 20 00")));
    PYXASNPolicyQualifierInfo* q = p.policyQualifiers.add_child();
    ASSERT_NE(q, nullptr);
    // An incomplete qualifier leaves the optional list absent.
    EXPECT_FALSE(p.policyQualifiers.is_present());
    EXPECT_EQ(hex(der(p)), hex(bytes("30 06 06 04 55 1D 20 00")));
    const std::uint32_t cps[] = {1, 3, 6, 1, 5, 5, 7, 2, 1};
    q->policyQualifierId.set_value(cps, 9);
    q->qualifier.select(PYXASNPolicyQualifier::CPS_URI);
    q->qualifier.cPSuri.set_value_IA5("x:y", false);
    const char* written =
        "30 19 06 04 55 1D 20 00 30 11 30 0F 06 08 2B 06 01 05 05 07 02 01 16 03 78 3A 79";
    EXPECT_EQ(hex(der(p)), hex(bytes(written)));
    PYXASNSequenceOf<PYXASNPolicyInformation> policies;
    std::string list = std::string("30 1B ") + written;
    ASSERT_EQ(read_hex(policies, list), 0);
    EXPECT_EQ(hex(der(policies)), hex(bytes(list)));
}

TEST(AsnAuthorityKeyID, MembersOnlyWhenSet) {
    PYXASNXAuthorityKeyID aki;
    EXPECT_EQ(hex(der(aki)), hex(bytes("30 00")));
    const unsigned char id[] = {1, 2, 3};
    aki.keyIdentifier.inner.set_value(id, 3);
    EXPECT_EQ(hex(der(aki)), hex(bytes("30 05 80 03 01 02 03")));
    PYXASNGeneralName* issuer = aki.authorityCertIssuer.inner.add_child();
    ASSERT_NE(issuer, nullptr);
    issuer->select(PYXASNGeneralName::DNS_NAME);
    issuer->dNSName.inner.set_value_IA5("a", false);
    aki.authorityCertSerialNumber.inner.set_value(7);
    EXPECT_EQ(hex(der(aki)), hex(bytes("30 0D 80 03 01 02 03 A1 03 82 01 61 82 01 07")));

    PYXASNXAuthorityKeyID read;
    ASSERT_EQ(read_hex(read, "30 0D 80 03 01 02 03 A1 03 82 01 61 82 01 07"), 0);
    EXPECT_TRUE(read.authorityCertIssuer.is_present());
    ASSERT_EQ(read_hex(read, "30 05 80 03 01 02 03"), 0);
    EXPECT_FALSE(read.authorityCertIssuer.is_present());
    EXPECT_FALSE(read.authorityCertSerialNumber.is_present());
    EXPECT_EQ(hex(der(read)), hex(bytes("30 05 80 03 01 02 03")));
}

TEST(AsnNameConstraints, SubtreesAndTheirBounds) {
    PYXASNXNameConstraints nc;
    EXPECT_EQ(hex(der(nc)), hex(bytes("30 00")));
    PYXASNGeneralSubtree* s = nc.permittedSubtrees.inner.add_child();
    s->base.select(PYXASNGeneralName::DNS_NAME);
    s->base.dNSName.inner.set_value_IA5(".a", false);
    s->minimum.inner.set_value(0);
    EXPECT_EQ(hex(der(nc)), hex(bytes("30 08 A0 06 30 04 82 02 2E 61")));
    s->maximum.inner.set_value(2);
    EXPECT_EQ(hex(der(nc)), hex(bytes("30 0B A0 09 30 07 82 02 2E 61 81 01 02")));

    struct Case {
        const char* name;
        const char* input;
        std::int32_t minimum;
        bool maximum;
    };
    const Case cases[] = {
        {"no bounds", "30 0A A1 08 30 06 87 04 0A 00 00 00", 0, false},
        {"minimum 1", "30 0B A0 09 30 07 82 02 2E 61 80 01 01", 1, false},
        {"both", "30 0E A0 0C 30 0A 82 02 2E 61 80 01 01 81 01 03", 1, true},
    };
    for (const Case& c : cases) {
        PYXASNXNameConstraints read;
        ASSERT_EQ(read_hex(read, c.input), 0) << c.name;
        bool permitted = read.permittedSubtrees.is_present();
        auto& list = permitted ? read.permittedSubtrees.inner : read.excludedSubtrees.inner;
        EXPECT_NE(permitted, read.excludedSubtrees.is_present()) << c.name;
        ASSERT_EQ(list.get_child_count(), 1u) << c.name;
        std::int32_t minimum = -1;
        EXPECT_EQ(list[0]->minimum.inner.get_value(minimum), 0) << c.name;
        EXPECT_EQ(minimum, c.minimum) << c.name;
        EXPECT_EQ(list[0]->maximum.is_present(), c.maximum) << c.name;
        EXPECT_EQ(hex(der(read)), hex(bytes(c.input))) << c.name;
    }
}

TEST(AsnAccessDescription, RoundTrip) {
    // OCSP at http://o
    const char* input =
        "30 1A 30 18 06 08 2B 06 01 05 05 07 30 01 86 0C 68 74 74 70 3A 2F 2F 6F 2F 61 2F 62";
    PYXASNSequenceOf<PYXASNAccessDescription> aia;
    ASSERT_EQ(read_hex(aia, input), 0);
    ASSERT_EQ(aia.get_child_count(), 1u);
    EXPECT_EQ(aia[0]->accessLocation.selected(), PYXASNGeneralName::URI);
    EXPECT_EQ(hex(der(aia)), hex(bytes(input)));
}

}  // namespace
