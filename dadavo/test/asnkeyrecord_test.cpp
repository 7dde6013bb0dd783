#include "asnkeyrecord.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "pkcstestutil.h"
#include "pyxasnutility.h"
#include "pyxexception.h"

using asntest::der;
using asntest::hex;
using asntest::read_hex;

using pkcstest::asn_error;

TEST(AsnKeyRecordFlags, ValueBitsAreNamedBits) {
    struct Case {
        const char* name;
        std::int32_t set;
        std::int32_t expected;
        const char* der;
    };
    const Case cases[] = {
        {"none", 0x00, 0x00, "03 01 00"},
        {"trusted", PYXASNKeyRecordFlags::TRUSTED, 0x01, "03 02 07 80"},
        {"default", PYXASNKeyRecordFlags::DEFAULT_KEY, 0x02, "03 02 06 40"},
        {"trusted and default", 0x03, 0x03, "03 02 06 C0"},
        {"all seven", 0x7F, 0x7F, "03 02 01 FE"},
        {"above the seven", 0x80, 0x00, "03 01 00"},
        {"high bits dropped", -1, 0x7F, "03 02 01 FE"},
    };
    for (const Case& c : cases) {
        PYXASNKeyRecordFlags flags;
        // A second set replaces the first.
        ASSERT_EQ(0, flags.set_value(0x7F)) << c.name;
        ASSERT_EQ(0, flags.set_value(c.set)) << c.name;
        std::int32_t v = -5;
        ASSERT_EQ(0, flags.get_value(v)) << c.name;
        EXPECT_EQ(c.expected, v) << c.name;
        EXPECT_EQ(c.der, hex(der(flags))) << c.name;
    }
}

TEST(AsnKeyRecordFlags, ReadBitsKept) {
    PYXASNKeyRecordFlags flags;
    std::int32_t v = 0;
    EXPECT_EQ(ASN_VALUE_NOT_SET, flags.get_value(v));
    // Bit 8 has no flag: it is not reported but survives a round trip.
    ASSERT_EQ(0, read_hex(flags, "03 03 07 A0 80"));
    ASSERT_EQ(0, flags.get_value(v));
    EXPECT_EQ(0x05, v);
    EXPECT_EQ("03 03 07 A0 80", hex(der(flags)));
}

TEST(AsnLabelString, EitherAlternative) {
    struct Case {
        const char* name;
        const char* input;
        int result;
        int selected;
        const char* text;
    };
    const Case cases[] = {
        {"printable", "13 05 41 6C 69 63 65", 0, 0, "Alice"},
        {"visible", "1A 06 62 6F 62 20 23 31", 0, 1, "bob #1"},
        {"empty visible", "1A 00", 0, 1, ""},
        {"IA5", "16 03 61 62 63", ASN_WRONG_TYPE, -1, nullptr},
        {"UTF8", "0C 03 61 62 63", ASN_WRONG_TYPE, -1, nullptr},
    };
    for (const Case& c : cases) {
        PYXASNLabelString label;
        EXPECT_EQ(c.result, read_hex(label, c.input)) << c.name << ": " << c.input;
        EXPECT_EQ(c.selected, label.selected()) << c.name;
        if (c.result != 0)
            continue;
        EXPECT_EQ(c.input, hex(der(label))) << c.name;
        EXPECT_EQ(PYXString(c.text), PYXASNUtility::getAsString(label)) << c.name;
    }
}

TEST(AsnLabelString, ClassTestAndMisuse) {
    PYXASNLabelString label;
    PYXASNPrintableString printable;
    EXPECT_TRUE(PYXASNLabelString::isSameClass(label));
    EXPECT_FALSE(PYXASNLabelString::isSameClass(printable));
    EXPECT_FALSE(PYXASNLabelString::isSameClass(label.printableString));

    EXPECT_EQ(ASN_SELECTION_OUT_OF_RANGE, asn_error([&] { PYXASNUtility::getAsString(label); }));
    int r = 0;
    der(label, &r);
    EXPECT_EQ(ASN_NO_SELECTION, r);

    ASSERT_EQ(0, label.select(1));
    ASSERT_EQ(0, label.visibleString.set_value_C("my key"));
    EXPECT_EQ("1A 06 6D 79 20 6B 65 79", hex(der(label)));
    EXPECT_EQ(PYXString("my key"), PYXASNUtility::getAsString(label));
}

TEST(AsnUserFields, OrderKept) {
    const char kFirst[] = "30 08 06 03 2A 03 04 02 01 01";
    const char kSecond[] = "30 06 06 02 2A 03 05 00";
    const std::string two = std::string("30 12 ") + kFirst + " " + kSecond;
    PYXASNUserFields fields;
    ASSERT_EQ(0, read_hex(fields, two));
    ASSERT_EQ(2u, fields.get_child_count());
    EXPECT_EQ(kFirst, hex(der(*fields[0])));
    EXPECT_EQ(two, hex(der(fields)));

    PYXASNUserFields built;
    PYXASNUserField* second = built.add_child();
    PYXASNUserField* first = built.add_child_before();
    ASSERT_EQ(0, read_hex(*second, kSecond));
    ASSERT_EQ(0, read_hex(*first, kFirst));
    EXPECT_EQ(two, hex(der(built)));
}
