#include "asndss.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"

using asntest::der;
using asntest::hex;
using asntest::read_hex;

TEST(AsnDss, SignatureValueWritesTwoIntegers) {
    PYXASNDssSigValue sig;
    int r = 0;
    EXPECT_EQ("", hex(der(sig, &r)));
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);
    sig.r.set_value(1);
    sig.s.set_value(2);
    EXPECT_EQ("30 06 02 01 01 02 01 02", hex(der(sig)));
}

TEST(AsnDss, MemberCountIsExact) {
    struct Case {
        const char* name;
        const char* input;
        int expected;
    };
    const Case cases[] = {
        {"three", "30 09 02 01 07 02 01 05 02 01 02", 0},
        {"two", "30 06 02 01 07 02 01 05", ASN_NO_MORE_DATA},
        {"four", "30 0C 02 01 07 02 01 05 02 01 02 02 01 09", ASN_UNCONSUMED_DATA},
        {"not integers", "30 09 02 01 07 04 01 05 02 01 02", ASN_WRONG_TYPE},
    };
    for (const Case& c : cases) {
        PYXASNDssParms parms;
        EXPECT_EQ(c.expected, read_hex(parms, c.input)) << c.name << ": " << c.input;
        if (c.expected == 0) {
            EXPECT_EQ(c.input, hex(der(parms))) << c.name;
        } else {
            EXPECT_FALSE(parms.is_present()) << c.name;
        }
    }
}

TEST(AsnDss, PrivateStructuresRoundTrip) {
    PYXASNDssPrivateParms parms;
    const char kParms[] = "30 0C 02 01 00 02 01 17 02 01 0B 02 01 04";
    ASSERT_EQ(0, read_hex(parms, kParms));
    std::int32_t prime = 0;
    ASSERT_EQ(0, parms.p.get_value(prime));
    EXPECT_EQ(23, prime);
    EXPECT_EQ(kParms, hex(der(parms)));

    PYXASNDssPrivateKey key(PYXASN_SENSITIVE);
    EXPECT_EQ(PYXASN_SENSITIVE, key.x.get_secure());
    ASSERT_EQ(0, read_hex(key, "30 03 02 01 09"));
    EXPECT_EQ("30 03 02 01 09", hex(der(key)));
    PYXASNDssPrivateKey plain;
    EXPECT_EQ(PYXASN_ORDINARY, plain.x.get_secure());
}
