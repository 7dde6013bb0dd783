// The extension value types: key usage and its long accessors, constraints,
// policies, key identifiers, access descriptions.
#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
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

}  // namespace
