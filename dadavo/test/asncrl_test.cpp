// The CRL schema: reason flags, distribution points, entries, the lists.
#include <gtest/gtest.h>

#include <string>

#include "asncrl.h"
#include "asntestutil.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

TEST(AsnReasonFlags, LongValues) {
    struct Case {
        const char* name;
        std::int32_t set;
        const char* written;
        std::int32_t readBack;
    };
    const Case cases[] = {
        {"all seven", 0x7F, "03 02 01 FE", 0x7F},
        {"0x80 is not carried", 0x80, "03 01 00", 0},
        {"keyCompromise", 0x02, "03 02 06 40", 0x02},
        {"unused bit", 0x01, "03 02 07 80", 0x01},
        {"certificateHold and superseded", 0x50, "03 02 01 0A", 0x50},
    };
    for (const Case& c : cases) {
        PYXASNReasonFlags f;
        EXPECT_EQ(f.set_value(c.set), 0) << c.name;
        std::int32_t v = -1;
        EXPECT_EQ(f.get_value(v), 0) << c.name;
        EXPECT_EQ(v, c.readBack) << c.name;
        EXPECT_EQ(hex(der(f)), hex(bytes(c.written))) << c.name;
    }
}

TEST(AsnReasonFlags, HighBitsOnlyThroughNamedBits) {
    const char* cases[] = {"03 02 00 01", "03 03 07 00 80"};  // bit 7, bit 8
    unsigned bit = 7;
    for (const char* input : cases) {
        PYXASNReasonFlags f;
        ASSERT_EQ(read_hex(f, input), 0) << input;
        std::int32_t v = -1;
        EXPECT_EQ(f.get_value(v), 0) << input;
        EXPECT_EQ(v, 0) << input;
        bool on = false;
        EXPECT_EQ(f.get_bit(bit, on), 0) << input;
        EXPECT_TRUE(on) << input;
        EXPECT_EQ(hex(der(f)), hex(bytes(input))) << input;
        ++bit;
    }
}

// Under an IMPLICIT tag the flags are written in DER form as well.
TEST(AsnReasonFlags, TrimmedUnderImplicitTag) {
    struct Case {
        const char* name;
        std::int32_t set;
        const char* written;
    };
    const Case cases[] = {
        {"empty", 0, "81 01 00"},
        {"only dropped bits", 0x80, "81 01 00"},
        {"keyCompromise", 0x02, "81 02 06 40"},
    };
    for (const Case& c : cases) {
        PYXASNImplicit<PYXASNReasonFlags, 2, 1> tagged;
        tagged.inner.set_value(c.set);
        EXPECT_EQ(hex(der(tagged)), hex(bytes(c.written))) << c.name;
    }
    PYXASNImplicit<PYXASNReasonFlags, 2, 1> cleared;
    cleared.inner.set_bit(3, true);
    cleared.inner.clear_bit(3);
    EXPECT_EQ(hex(der(cleared)), hex(bytes("81 01 00")));
}

TEST(AsnRevokedCertificate, ExtensionsOnlyWhenThere) {
    PYXASNRevokedCertificate built;
    built.userCertificate.set_value(0x1234);
    PYXASNUTCDateTime when = {2024, 5, 6, 7, 8, 9, 0};
    built.revocationDate.set_value(when);
    const char* plain = "30 13 02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A";
    EXPECT_EQ(hex(der(built)), hex(bytes(plain)));

    const char* withReason =
        "30 21 02 02 12 34 17 0D 32 34 30 35 30 36 30 37 30 38 30 39 5A"
        "30 0C 30 0A 06 03 55 1D 15 04 03 0A 01 01";
    PYXASNRevokedCertificate read;
    ASSERT_EQ(read_hex(read, withReason), 0);
    ASSERT_TRUE(read.crlEntryExtensions.is_present());
    ASSERT_EQ(read.crlEntryExtensions.get_child_count(), 1u);
    const std::uint32_t reasonCode[] = {2, 5, 29, 21};
    EXPECT_TRUE(read.crlEntryExtensions[0]->extnID.is_equal(reasonCode, 4));
    EXPECT_EQ(hex(der(read)), hex(bytes(withReason)));

    ASSERT_EQ(read_hex(read, plain), 0);
    EXPECT_FALSE(read.crlEntryExtensions.is_present());
    EXPECT_EQ(hex(der(read)), hex(bytes(plain)));
}

}  // namespace
