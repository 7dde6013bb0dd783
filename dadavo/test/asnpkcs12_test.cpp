#include "asnpkcs12.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "pkcstestutil.h"

using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

// keyBag identifier, a [0] around an INTEGER, a friendlyName attribute.
const char kBagId[] = "06 0B 2A 86 48 86 F7 0D 01 0C 0A 01 01";
const char kValue[] = "A0 03 02 01 05";
const char kAttrs[] = "31 0D 30 0B 06 03 55 04 03 31 04 0C 02 68 69";

}  // namespace

TEST(AsnPkcs12, SafeBagAttributesOnlyWhenGiven) {
    struct Case {
        const char* name;
        std::string input;
        int expected;
        unsigned int attributes;
    };
    const Case cases[] = {
        {"no attributes", std::string("30 12 ") + kBagId + " " + kValue, 0, 0},
        {"one attribute", std::string("30 21 ") + kBagId + " " + kValue + " " + kAttrs, 0, 1},
        {"value not wrapped", std::string("30 10 ") + kBagId + " 02 01 05", ASN_WRONG_TYPE, 0},
        {"value missing", std::string("30 0D ") + kBagId, ASN_NO_MORE_DATA, 0},
    };
    for (const Case& c : cases) {
        PYXASNSafeBag bag;
        EXPECT_EQ(c.expected, read_hex(bag, c.input)) << c.name << ": " << c.input;
        if (c.expected != 0)
            continue;
        EXPECT_EQ(c.attributes, bag.bagAttributes.get_child_count()) << c.name;
        EXPECT_EQ(c.input, hex(der(bag))) << c.name;
    }
}

TEST(AsnPkcs12, BuiltSafeBag) {
    PYXASNSafeBag bag;
    int r = 0;
    der(bag, &r);
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);
    ASSERT_EQ(0, pkcstest::set_oid(bag.bagId, {1, 2, 840, 113549, 1, 12, 10, 1, 1}));
    ASSERT_EQ(0, read_hex(bag.bagValue.inner, "02 01 05"));
    EXPECT_EQ(std::string("30 12 ") + kBagId + " " + kValue, hex(der(bag)));
    ASSERT_EQ(0,
              read_hex(*bag.bagAttributes.add_child(), "30 0B 06 03 55 04 03 31 04 0C 02 68 69"));
    EXPECT_EQ(std::string("30 21 ") + kBagId + " " + kValue + " " + kAttrs, hex(der(bag)));
}

TEST(AsnPkcs12, BagsAndParametersRoundTrip) {
    struct Case {
        const char* name;
        PYXASNObject* schema;
        const char* input;
        int expected;
    };
    PYXASNCertBag cert;
    PYXASNCRLBag crl;
    PYXASNSecretBag secret;
    PYXASNPKCS12PBEParams pbe, pbeShort;
    PYXASNSafeContents contents;
    const Case cases[] = {
        {"cert bag", &cert, "30 0D 06 03 2A 03 04 A0 06 04 04 30 02 05 00", 0},
        {"crl bag", &crl, "30 08 06 03 2A 03 05 A0 01 00", ASN_NO_MORE_DATA},
        {"secret bag", &secret, "30 0A 06 03 2A 03 06 A0 03 04 01 FF", 0},
        {"pbe parameters", &pbe, "30 0E 04 08 01 02 03 04 05 06 07 08 02 02 08 00", 0},
        {"pbe without iterations", &pbeShort, "30 0A 04 08 01 02 03 04 05 06 07 08",
         ASN_NO_MORE_DATA},
        {"two bags", &contents,
         "30 2B 30 19 06 03 2A 03 04 A0 03 02 01 05 31 0D 30 0B 06 03 55 04 03 31 04 0C 02 68 "
         "69 30 0E 06 03 2A 03 04 A0 07 04 05 68 65 6C 6C 6F",
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, read_hex(*c.schema, c.input)) << c.name << ": " << c.input;
        if (c.expected == 0) {
            EXPECT_EQ(c.input, hex(der(*c.schema))) << c.name;
        }
    }
    ASSERT_EQ(2u, contents.get_child_count());
    EXPECT_EQ(1u, contents[0]->bagAttributes.get_child_count());
    EXPECT_EQ(0u, contents[1]->bagAttributes.get_child_count());
    pbeShort.salt.set_value(reinterpret_cast<const unsigned char*>("salt"), 4);
    int r = 0;
    der(pbeShort, &r);
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);
}
