#include "asnattributes.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "pkcstestutil.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

// contentType attribute with two values, then a one-valued one.
const char kTwoValues[] = "30 15 06 09 2A 86 48 86 F7 0D 01 09 03 31 08 06 03 2A 03 04 02 01 07";
const char kOneValue[] = "30 0B 06 03 55 04 03 31 04 0C 02 68 69";

void set_attribute(PYXASNAttribute& a, std::initializer_list<std::uint32_t> oid,
                   const char* valuesHex) {
    ASSERT_EQ(0, pkcstest::set_oid(a.type, oid));
    std::string v = bytes(valuesHex);
    PYXASNCBuffer in = asntest::view(v);
    ASSERT_EQ(0, a.values.read(in));
}

}  // namespace

TEST(AsnAttributes, EmptySetWrittenOnlyWhenRequired) {
    PYXASNAttributes set;
    EXPECT_TRUE(set.is_present());
    EXPECT_EQ("31 00", hex(der(set)));
    set.set_optional(true);
    PYXASNBuffer out(PYXASN_ORDINARY);
    EXPECT_EQ(0, set.write(out));
    EXPECT_EQ(0u, out.remaining);
    set_attribute(*set.add_child(), {2, 5, 4, 3}, "31 04 0C 02 68 69");
    EXPECT_EQ(std::string("31 0D ") + kOneValue, hex(der(set)));
}

TEST(AsnAttributes, ValuesStayOneRawElement) {
    PYXASNAttribute a;
    ASSERT_EQ(0, read_hex(a, kTwoValues));
    unsigned char* raw;
    std::uint32_t n;
    ASSERT_EQ(0, a.values.get_value(raw, n));
    EXPECT_EQ(17u, a.values.get_tag());
    EXPECT_EQ("06 03 2A 03 04 02 01 07", hex(std::string(reinterpret_cast<char*>(raw), n)));
    EXPECT_EQ(kTwoValues, hex(der(a)));

    PYXASNAttribute unset;
    ASSERT_EQ(0, pkcstest::set_oid(unset.type, {2, 5, 4, 3}));
    int r = 0;
    der(unset, &r);
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);
}

TEST(AsnAttributes, InsertionOrderAndDeletion) {
    PYXASNAttributes set;
    set_attribute(*set.add_child(), {2, 5, 4, 3}, "31 04 0C 02 68 69");
    set_attribute(*set.add_child_before(), {1, 2, 840, 113549, 1, 9, 3},
                  "31 08 06 03 2A 03 04 02 01 07");
    EXPECT_EQ(std::string("31 24 ") + kTwoValues + " " + kOneValue, hex(der(set)));
    EXPECT_EQ(set.get_child(1), set.get_child_sorted(1));
    EXPECT_EQ(nullptr, set.get_child_sorted(2));
    EXPECT_EQ(ASN_INVALID_PARAMETER, set.delete_child(2));
    EXPECT_EQ(0, set.delete_child(0));
    EXPECT_EQ(std::string("31 0D ") + kOneValue, hex(der(set)));
}

TEST(AsnAttributes, FailingElementEndsTheRead) {
    struct Case {
        const char* name;
        std::string input;
        int expected;
        unsigned int kept;
    };
    const Case cases[] = {
        {"two", std::string("31 24 ") + kTwoValues + " " + kOneValue, 0, 2},
        {"second without values", std::string("31 1C ") + kTwoValues + " 30 05 06 03 55 04 03",
         ASN_NO_MORE_DATA, 1},
        {"not a sequence", "31 03 02 01 05", ASN_WRONG_TYPE, 0},
    };
    for (const Case& c : cases) {
        PYXASNAttributes set;
        EXPECT_EQ(c.expected, read_hex(set, c.input)) << c.name << ": " << c.input;
        EXPECT_EQ(c.kept, set.get_child_count()) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(c.input, hex(der(set))) << c.name;
        }
    }
}
