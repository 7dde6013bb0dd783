#include "asnx500name.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "asncharstring.h"
#include "pyxasnoid.h"
#include "x500testutil.h"

using x500test::bytes;
using x500test::der;
using x500test::describe;
using x500test::unhex;
using x500test::view;

namespace {

const char kCN[] = "06 03 55 04 03";
const char kO[] = "06 03 55 04 0A";

// An element of tag t around the given contents.
std::string tlv(unsigned char t, const std::string& contents) {
    return std::string(1, static_cast<char>(t)) +
           std::string(1, static_cast<char>(contents.size())) + contents;
}

std::string ava_der(const char* type, unsigned char valueTag, const std::string& value) {
    return tlv(0x30, unhex(type) + tlv(valueTag, value));
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

// A name of one RDN per AVA, from the DER of the AVAs.
std::unique_ptr<PYXASNx500Name> make_name(std::initializer_list<std::string> avas) {
    std::string rdns;
    for (const std::string& a : avas) rdns += tlv(0x31, a);
    auto name = std::make_unique<PYXASNx500Name>();
    EXPECT_EQ(0, x500test::read(*name, tlv(0x30, rdns)));
    return name;
}

}  // namespace

TEST(PYXASNx500Name, StartsPresentAndEmpty) {
    PYXASNx500Name a, b;
    EXPECT_TRUE(a.is_present());
    EXPECT_EQ("30 00", pyxtest::hex(der(a)));
    EXPECT_EQ(0, PYXASNx500Name::compare(a, b));
    PYXASNRDN rdn;
    EXPECT_EQ("31 00", pyxtest::hex(der(rdn)));
    EXPECT_TRUE(PYXASNx500Name::isSameClass(a));
    EXPECT_FALSE(PYXASNx500Name::isSameClass(rdn));
}

TEST(PYXASNx500Name, BuildsFromParts) {
    PYXASNx500Name name;
    PYXASNRDN* rdn = name.add_child();
    ASSERT_NE(nullptr, rdn);
    PYXASNAVA* ava = rdn->add_child();
    ASSERT_NE(nullptr, ava);
    ava->type.set_value(PYXASNOID::VALUE_CountryName, 4);
    PYXASNPrintableString us;
    us.set_value_printable("US");
    std::string usDer = der(us);
    ASSERT_EQ(0, x500test::read(ava->value, usDer));

    PYXASNRDN* first = name.add_child_before();
    PYXASNAVA* cn = first->add_child();
    cn->type.set_value(PYXASNOID::VALUE_CommonName, 4);
    PYXASNUTF8String n;
    n.set_value_UTF8("N");
    ASSERT_EQ(0, x500test::read(cn->value, der(n)));

    EXPECT_EQ("30 19 31 0A 30 08 06 03 55 04 03 0C 01 4E 31 0B 30 09 06 03 55 04 06 13 02 55 53",
              pyxtest::hex(der(name)))
        << "the order of the collection is the order of the encoding";

    PYXASNx500Name copy;
    ASSERT_EQ(0, x500test::read(copy, der(name)));
    EXPECT_EQ("{2.5.4.3=12'N'}{2.5.4.6=19'US'}", describe(copy));
    EXPECT_EQ(0, PYXASNx500Name::compare(name, copy));
}

TEST(PYXASNAVA, ComparesStringsByTheirText) {
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        int sign;
    };
    const Case cases[] = {
        {"printable: case and blanks do not count", ava_der(kCN, 0x13, "ab c"),
         ava_der(kCN, 0x13, "AB  C "), 0},
        {"printable: leading blanks", ava_der(kCN, 0x13, "  x"), ava_der(kCN, 0x13, "X"), 0},
        {"printable: a blank is not no blank", ava_der(kCN, 0x13, "a b"), ava_der(kCN, 0x13, "ab"),
         -1},
        {"printable: the difference decides", ava_der(kCN, 0x13, "abd"), ava_der(kCN, 0x13, "ABC"),
         1},
        {"printable: a prefix is less", ava_der(kCN, 0x13, "ab"), ava_der(kCN, 0x13, "abc"), -1},
        {"UTF-8 is exact", ava_der(kCN, 0x0C, "ab c"), ava_der(kCN, 0x0C, "AB  C "), 1},
        {"printable against UTF-8 is exact", ava_der(kCN, 0x13, "ab c"),
         ava_der(kCN, 0x0C, "AB  C "), 1},
        {"same characters in two code sets", ava_der(kCN, 0x13, "Name"), ava_der(kCN, 0x0C, "Name"),
         0},
        {"T.61 against BMP",
         ava_der(kCN, 0x14,
                 "\xC2"
                 "e"),
         ava_der(kCN, 0x1E, std::string("\0\xE9", 2)), 0},
        {"T.61 compares as characters, not bytes", ava_der(kCN, 0x14, "\xA6"),
         ava_der(kCN, 0x14, "A"), -1},
        {"overlong UTF-8 equals its short form", ava_der(kCN, 0x0C, "\xC1\x81"),
         ava_der(kCN, 0x0C, "A"), 0},
        {"UTF-8 that does not decode goes by DER", ava_der(kCN, 0x0C, "\xFF"),
         ava_der(kCN, 0x0C, "\xFE"), 1},
        {"the same undecodable UTF-8", ava_der(kCN, 0x0C, "a\xFF"), ava_der(kCN, 0x0C, "a\xFF"), 0},
        {"the same T.61 that does not convert", ava_der(kCN, 0x14, "#"), ava_der(kCN, 0x14, "#"),
         0},
        {"BMP of odd length goes by DER", ava_der(kCN, 0x1E, std::string("\0a\0", 3)),
         ava_der(kCN, 0x1E, std::string("\0b", 2)), 1},
        {"segmented PrintableString",
         ava_der(kCN, 0x33,
                 "\x04\x01"
                 "a"
                 "\x04\x01"
                 "B"),
         ava_der(kCN, 0x13, "Ab"), 0},
        {"types first", ava_der(kCN, 0x13, "z"), ava_der(kO, 0x13, "a"), -1},
        {"octet strings by DER", ava_der(kCN, 0x04, "b"), ava_der(kCN, 0x04, "a"), 1},
        {"visible strings by DER", ava_der(kCN, 0x1A, "a"), ava_der(kCN, 0x1A, "A"), 1},
    };
    for (const Case& c : cases) {
        PYXASNAVA a, b;
        ASSERT_EQ(0, x500test::read(a, c.a)) << c.name;
        ASSERT_EQ(0, x500test::read(b, c.b)) << c.name;
        EXPECT_EQ(c.sign, sign(PYXASNAVA::compare(a, b)))
            << c.name << ": " << pyxtest::hex(c.a) << " / " << pyxtest::hex(c.b);
        EXPECT_EQ(-c.sign, sign(PYXASNAVA::compare(b, a))) << c.name << " reversed";
    }
}

TEST(PYXASNRDN, OrderOfAVAsMatters) {
    std::string cn = ava_der(kCN, 0x13, "a"), o = ava_der(kO, 0x13, "b");
    PYXASNRDN cnThenO, oThenCN, cnOnly, same;
    ASSERT_EQ(0, x500test::read(cnThenO, tlv(0x31, cn + o)));
    ASSERT_EQ(0, x500test::read(oThenCN, tlv(0x31, o + cn)));
    ASSERT_EQ(0, x500test::read(cnOnly, tlv(0x31, cn)));
    ASSERT_EQ(0, x500test::read(same, tlv(0x31, ava_der(kCN, 0x13, "A") + o)));
    EXPECT_NE(0, PYXASNRDN::compare(cnThenO, oThenCN));
    EXPECT_EQ(0, PYXASNRDN::compare(cnThenO, same));
    EXPECT_EQ(-1, PYXASNRDN::compare(cnOnly, cnThenO)) << "fewer AVAs first";
}

TEST(PYXASNx500Name, MoreRDNsIsGreater) {
    auto two = make_name({ava_der(kCN, 0x13, "a"), ava_der(kCN, 0x13, "a")});
    auto one = make_name({ava_der(kO, 0x13, "zzzzzzzz")});
    EXPECT_EQ(1, PYXASNx500Name::compare(*two, *one));
    EXPECT_EQ(-1, PYXASNx500Name::compare(*one, *two));
    auto upper = make_name({ava_der(kCN, 0x13, "A"), ava_der(kCN, 0x13, " a ")});
    EXPECT_EQ(0, PYXASNx500Name::compare(*two, *upper));
    auto other = make_name({ava_der(kCN, 0x13, "a"), ava_der(kCN, 0x13, "b")});
    EXPECT_GT(0, PYXASNx500Name::compare(*two, *other));
}

TEST(PYXASNx500Name, SyntaxCharactersTravelDown) {
    auto name = make_name({ava_der(kCN, 0x13, "a")});
    PYXASNRDN* rdn = name->get_child(0);
    PYXASNAVA* second = rdn->add_child();
    second->type.set_value(PYXASNOID::VALUE_OrganizationName, 4);
    ASSERT_EQ(0, x500test::read(second->value, tlv(0x13, "b")));

    PYXASNBuffer out;
    ASSERT_EQ(0, rdn->get_value_IA5(out));
    EXPECT_EQ("CN=a,O=b", bytes(out)) << "a decoded RDN has its own defaults";

    name->set_syntax_1779();
    out.clear();
    ASSERT_EQ(0, rdn->get_value_IA5(out));
    EXPECT_EQ("CN=a+O=b", bytes(out));

    PYXASNRDN* later = name->add_child();
    PYXASNAVA* ava = later->add_child();
    ava->type.set_value(PYXASNOID::VALUE_CommonName, 4);
    x500test::read(ava->value, tlv(0x13, "c"));
    ava = later->add_child();
    ava->type.set_value(PYXASNOID::VALUE_CommonName, 4);
    x500test::read(ava->value, tlv(0x13, "d"));
    out.clear();
    later->get_value_IA5(out);
    EXPECT_EQ("CN=c,CN=d", bytes(out)) << "an RDN made later keeps the comma";
    name->set_attr_value_separator(':');
    out.clear();
    later->get_value_IA5(out);
    EXPECT_EQ("CN:c+CN:d", bytes(out)) << "until the next setter call";
}
