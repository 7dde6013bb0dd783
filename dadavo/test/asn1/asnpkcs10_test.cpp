#include "asnpkcs10.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "pkcstestutil.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using pkcstest::read_all;
using pkcstest::tlv;

namespace {

const std::string kSubject =
    tlv(0x30, tlv(0x31, tlv(0x30, bytes("06 03 55 04 03") + tlv(0x0C, "Req"))));
const std::string kSpki = tlv(0x30, tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 01 01 05 00")) +
                                        tlv(0x03, bytes("00 30 03 02 01 05")));

}  // namespace

TEST(AsnPkcs10, RequestInfoAttributesAreRequired) {
    const std::string attr =
        tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 09 07") + tlv(0x31, tlv(0x0C, "pw")));
    struct Case {
        const char* name;
        std::string input;
        int result;
        unsigned int attributes;
    };
    const Case cases[] = {
        {"empty attributes", tlv(0x30, bytes("02 01 00") + kSubject + kSpki + bytes("A0 00")), 0,
         0},
        {"one attribute", tlv(0x30, bytes("02 01 00") + kSubject + kSpki + tlv(0xA0, attr)), 0, 1},
        {"no attributes element", tlv(0x30, bytes("02 01 00") + kSubject + kSpki), ASN_NO_MORE_DATA,
         0},
    };
    for (const Case& c : cases) {
        PYXASNCertificationRequestInfo info;
        EXPECT_EQ(c.result, read_all(info, c.input)) << c.name << ": " << hex(c.input);
        if (c.result != 0)
            continue;
        EXPECT_EQ(c.attributes, info.attributes.inner.get_child_count()) << c.name;
        EXPECT_EQ(hex(c.input), hex(der(info))) << c.name;
    }

    PYXASNCertificationRequestInfo built;
    ASSERT_EQ(0, built.version.set_value(0));
    ASSERT_EQ(0, read_all(built.subject, kSubject));
    ASSERT_EQ(0, read_all(built.subjectPublicKeyInfo, kSpki));
    EXPECT_EQ(hex(cases[0].input), hex(der(built)));

    PYXASNCertificationRequest req;
    const std::string signed_ =
        tlv(0x30, cases[1].input + tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 01 0B")) +
                      tlv(0x03, bytes("00 AA BB")));
    ASSERT_EQ(0, read_all(req, signed_));
    EXPECT_EQ(hex(signed_), hex(der(req)));
}

TEST(AsnPkcs10, OptionalCertListLeftOutWhileEmpty) {
    PYXASNCertList list;
    EXPECT_TRUE(list.is_present());
    EXPECT_EQ("30 00", hex(der(list)));
    list.set_optional(true);
    EXPECT_FALSE(list.is_present());
    PYXASNBuffer out(PYXASN_ORDINARY);
    EXPECT_EQ(0, list.write(out));
    EXPECT_EQ(0u, out.remaining);
    const std::string cert = pkcstest::data_file("record_cert.der");
    ASSERT_EQ(0, read_all(*list.add_child(), cert));
    EXPECT_TRUE(list.is_present());
    EXPECT_EQ(hex(tlv(0x30, cert)), hex(der(list)));
}
