#include "asnx500name.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "asncharstring.h"
#include "pyxasnoid.h"
#include "x500gen.h"
#include "x500testutil.h"

using x500test::bytes;
using x500test::der;
using x500test::describe;
using x500test::unhex;
using x500test::view;

namespace {

const char kCN[] = "06 03 55 04 03";
const char kO[] = "06 03 55 04 0A";

// An element of tag t around the given contents (under 64 KiB).
std::string tlv(unsigned char t, const std::string& contents) {
    std::string head(1, static_cast<char>(t));
    const std::size_t n = contents.size();
    if (n >= 0x100)
        head += {'\x82', static_cast<char>(n >> 8), static_cast<char>(n)};
    else if (n >= 0x80)
        head += {'\x81', static_cast<char>(n)};
    else
        head += static_cast<char>(n);
    return head + contents;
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
        {"an order found before a character that does not convert still goes by DER",
         ava_der(kCN, 0x0C, "a\xFF"), ava_der(kCN, 0x13, "b"), 1},
        {"a cut-short Universal unit compares as its bytes",
         ava_der(kCN, 0x1C, std::string("\0\0\0a\0", 5)), ava_der(kCN, 0x0C, "a"), 1},
        {"a cut-short Universal unit that is a prefix is less",
         ava_der(kCN, 0x1C, std::string("\0\0\0a\0", 5)), ava_der(kCN, 0x0C, "ab"), -1},
        {"a cut-short Universal unit decides by its bytes",
         ava_der(kCN, 0x1C, std::string("\0\0\0a\x01", 5)), ava_der(kCN, 0x0C, "ab"), 1},
        {"odd BMP against UTF-8 goes by DER", ava_der(kCN, 0x1E, std::string("\0a\0", 3)),
         ava_der(kCN, 0x0C, "a"), 1},
        {"characters beyond the BMP", ava_der(kCN, 0x1C, std::string("\0\x01\xF6\0", 4)),
         ava_der(kCN, 0x0C, "\xF0\x9F\x98\x80"), 0},
        {"T.61 pair against UTF-8",
         ava_der(kCN, 0x14,
                 "x\xC2"
                 "e"),
         ava_der(kCN, 0x0C, "x\xC3\xA9"), 0},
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

namespace {

// The orderings as the rules give them, through the public string classes
// and with every value converted into a buffer.
int reference_printable(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    while (i < a.size() && j < b.size()) {
        if (a[i] == ' ' && b[j] == ' ') {
            while (i < a.size() && a[i] == ' ') ++i;
            while (j < b.size() && b[j] == ' ') ++j;
            continue;
        }
        int d = PYXASNIA5String::toUpper(static_cast<unsigned char>(a[i])) -
                PYXASNIA5String::toUpper(static_cast<unsigned char>(b[j]));
        if (d != 0)
            return d;
        ++i, ++j;
    }
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

int reference_bytes(const std::string& a, const std::string& b) {
    int d = a.compare(0, std::string::npos, b);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int reference_ava(const PYXASNAVA& a, const PYXASNAVA& b) {
    int r = PYXASNObjectID::compare(a.type, b.type);
    if (r != 0)
        return r;
    PYXASNDirectoryString sa, sb;
    if (x500test::read(sa, der(a.value)) == 0 && x500test::read(sb, der(b.value)) == 0) {
        PYXASNBuffer ta, tb;
        if (sa.get_codeset() == PYXASN_CODESET_PRINTABLE &&
            sb.get_codeset() == PYXASN_CODESET_PRINTABLE) {
            if (sa.get_value_printable(ta) == 0 && sb.get_value_printable(tb) == 0)
                return reference_printable(bytes(ta), bytes(tb));
        } else if (sa.get_value_Univ(ta) == 0 && sb.get_value_Univ(tb) == 0) {
            return reference_bytes(bytes(ta), bytes(tb));
        }
    }
    return PYXASNObject::compare(a, b);
}

int reference_rdn(const PYXASNRDN& a, const PYXASNRDN& b) {
    if (a.get_child_count() != b.get_child_count())
        return a.get_child_count() < b.get_child_count() ? -1 : 1;
    for (unsigned int i = 0; i < a.get_child_count(); ++i) {
        int r = reference_ava(*a.get_child(i), *b.get_child(i));
        if (r != 0)
            return r;
    }
    return 0;
}

int reference_name(const PYXASNx500Name& a, const PYXASNx500Name& b) {
    if (a.get_child_count() != b.get_child_count())
        return a.get_child_count() < b.get_child_count() ? -1 : 1;
    for (unsigned int i = 0; i < a.get_child_count(); ++i) {
        int r = reference_rdn(*a.get_child(i), *b.get_child(i));
        if (r != 0)
            return r;
    }
    return 0;
}

}  // namespace

// Generated pairs of names, most of them a small change apart: the results
// (not only their signs) are those of the rules, for names fresh from DER,
// for the same names once their encodings are kept, and for their RDNs.
TEST(PYXASNx500Name, ComparisonsAgreeWithTheRules) {
    x500gen::Generator gen(20240611);
    int equal = 0;
    for (int k = 0; k < 3000; ++k) {
        x500gen::Name na = gen.name();
        x500gen::Name nb = gen.chance(85) ? gen.variant(na) : gen.name();
        std::string da = x500gen::name_der(na), db = x500gen::name_der(nb);
        PYXASNx500Name a, b, ra, rb;
        ASSERT_EQ(0, x500test::read(a, da)) << pyxtest::hex(da);
        ASSERT_EQ(0, x500test::read(b, db)) << pyxtest::hex(db);
        ASSERT_EQ(0, x500test::read(ra, da));
        ASSERT_EQ(0, x500test::read(rb, db));
        int expected = reference_name(ra, rb);
        int reversed = reference_name(rb, ra);
        equal += expected == 0;
        std::string what =
            "pair " + std::to_string(k) + ": " + pyxtest::hex(da) + " / " + pyxtest::hex(db);
        EXPECT_EQ(expected, PYXASNx500Name::compare(a, b)) << what << " (fresh)";
        der(a);
        der(b);
        EXPECT_EQ(expected, PYXASNx500Name::compare(a, b)) << what << " (encodings kept)";
        EXPECT_EQ(reversed, PYXASNx500Name::compare(b, a)) << what << " (reversed)";
        EXPECT_EQ(0, PYXASNx500Name::compare(a, ra)) << what << " (the same DER)";
        unsigned int n = std::min(a.get_child_count(), b.get_child_count());
        for (unsigned int i = 0; i < n; ++i)
            EXPECT_EQ(reference_rdn(*ra.get_child(i), *rb.get_child(i)),
                      PYXASNRDN::compare(*a.get_child(i), *b.get_child(i)))
                << what << " RDN " << i;
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(equal, 300) << "the pairs also hold equal names";
}

// Pairs whose values hold zero bytes, characters beyond ASCII, blanks or
// other code sets: the results are the rules' on the first comparison and on
// every later one, from either side.
TEST(PYXASNx500Name, RepeatedComparisonsOfUnusualValues) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string a, b;  // the DER of one AVA each
    };
    const Case cases[] = {
        {"a zero byte after a prefix", ava_der(kCN, 0x0C, "ab"), ava_der(kCN, 0x0C, "ab\0"s)},
        {"zero bytes inside both", ava_der(kCN, 0x0C, "a\0b"s), ava_der(kCN, 0x0C, "a\0c"s)},
        {"a prefix", ava_der(kCN, 0x0C, "ab"), ava_der(kCN, 0x0C, "abc")},
        {"a later letter", ava_der(kCN, 0x16, "abd"), ava_der(kCN, 0x16, "abc")},
        {"beyond ASCII", ava_der(kCN, 0x0C, "\xC3\xA9"), ava_der(kCN, 0x0C, "e")},
        {"beyond ASCII on both", ava_der(kCN, 0x0C, "\xC3\xA9"), ava_der(kCN, 0x0C, "\xC3\xA8")},
        {"printable, blanks and case", ava_der(kCN, 0x13, "ab "), ava_der(kCN, 0x13, "AB")},
        {"printable, a blank before a letter", ava_der(kCN, 0x13, "x "), ava_der(kCN, 0x13, "xy")},
        {"printable against UTF-8", ava_der(kCN, 0x13, "ab"), ava_der(kCN, 0x0C, "Ab")},
        {"two-byte units against UTF-8", ava_der(kCN, 0x1E, "\0a"s), ava_der(kCN, 0x0C, "a")},
        {"another type", ava_der(kCN, 0x0C, "a"), ava_der(kO, 0x0C, "a")},
        {"an octet string", ava_der(kCN, 0x04, "a"), ava_der(kCN, 0x04, "b")},
    };
    for (const Case& c : cases) {
        for (bool second : {false, true}) {
            // The case's pair as the second RDN, after an equal first one.
            std::string first = ava_der(kO, 0x13, "Org");
            auto a = second ? make_name({first, c.a}) : make_name({c.a});
            auto b = second ? make_name({first, c.b}) : make_name({c.b});
            auto ra = second ? make_name({first, c.a}) : make_name({c.a});
            auto rb = second ? make_name({first, c.b}) : make_name({c.b});
            const int expected = reference_name(*ra, *rb);
            const std::string what = std::string(c.name) + (second ? " (second RDN)" : "");
            for (int round = 0; round < 3; ++round) {
                EXPECT_EQ(expected, PYXASNx500Name::compare(*a, *b)) << what << " round " << round;
                EXPECT_EQ(reference_name(*rb, *ra), PYXASNx500Name::compare(*b, *a))
                    << what << " reversed, round " << round;
            }
        }
    }
}

// A kept encoding is dropped with every change below it.
TEST(PYXASNx500Name, ChangedNamesAreComparedAgain) {
    auto a = make_name({ava_der(kCN, 0x13, "a"), ava_der(kO, 0x13, "b")});
    auto b = make_name({ava_der(kCN, 0x13, "a"), ava_der(kO, 0x13, "b")});
    ASSERT_EQ(0, PYXASNx500Name::compare(*a, *b));
    PYXASNAVA* o = b->get_child(1)->get_child(0);
    ASSERT_EQ(0, x500test::read(o->value, tlv(0x13, "c")));
    EXPECT_EQ(-1, PYXASNx500Name::compare(*a, *b));
    EXPECT_EQ(-1, PYXASNRDN::compare(*a->get_child(1), *b->get_child(1)));
    o->type.set_value(PYXASNOID::VALUE_CommonName, 4);
    EXPECT_EQ(1, sign(PYXASNx500Name::compare(*a, *b)));
    b->delete_child(1);
    EXPECT_EQ(1, PYXASNx500Name::compare(*a, *b));
}

// Each kind of change below a name once compared, at every level, is seen by
// its next comparison, from either side.
TEST(PYXASNx500Name, ComparisonsSeeEveryLaterChange) {
    struct Case {
        const char* name;
        std::function<void(PYXASNx500Name&)> change;
        int expected;  // compare(a, changed b)
    };
    const Case cases[] = {
        {"a value read anew",
         [](PYXASNx500Name& n) {
             x500test::read(n.get_child(0)->get_child(0)->value, tlv(0x13, "b"));
         },
         -1},
        {"a value in another case, still equal",
         [](PYXASNx500Name& n) {
             x500test::read(n.get_child(0)->get_child(0)->value, tlv(0x13, "A"));
         },
         0},
        {"an AVA added to an RDN",
         [](PYXASNx500Name& n) {
             x500test::read(*n.get_child(1)->add_child(), ava_der(kCN, 0x13, "z"));
         },
         -1},
        {"an RDN added", [](PYXASNx500Name& n) { n.add_child(); }, -1},
        {"an RDN deleted", [](PYXASNx500Name& n) { n.delete_child(1); }, 1},
    };
    for (const Case& c : cases) {
        auto a = make_name({ava_der(kCN, 0x13, "a"), ava_der(kO, 0x13, "b")});
        auto b = make_name({ava_der(kCN, 0x13, "a"), ava_der(kO, 0x13, "b")});
        ASSERT_EQ(0, PYXASNx500Name::compare(*a, *b)) << c.name;
        ASSERT_EQ(0, PYXASNx500Name::compare(*b, *a)) << c.name;
        c.change(*b);
        EXPECT_EQ(c.expected, sign(PYXASNx500Name::compare(*a, *b))) << c.name;
        EXPECT_EQ(-c.expected, sign(PYXASNx500Name::compare(*b, *a))) << c.name << " reversed";
    }
}

// Names whose keys first differ at every offset of values of many lengths,
// around the widths the scan steps by: repeated comparisons find the rules'
// order wherever the difference lies, and equal names equal.
TEST(PYXASNx500Name, RepeatedComparisonsFindTheFirstDifferenceAnywhere) {
    struct Change {
        const char* name;
        std::function<std::string(std::string, std::size_t)> apply;
    };
    const Change changes[] = {
        {"a later byte", [](std::string v, std::size_t at) { return v.replace(at, 1, "z"); }},
        {"an earlier byte", [](std::string v, std::size_t at) { return v.replace(at, 1, "A"); }},
        {"cut short", [](std::string v, std::size_t at) { return v.substr(0, at); }},
        {"a byte more", [](std::string v, std::size_t at) { return v.insert(at, "q"); }},
        {"a character beyond ASCII",
         [](std::string v, std::size_t at) { return v.replace(at, 1, "\xC3\xA9"); }},
    };
    const std::string first = ava_der(kO, 0x13, "Example Organisation");
    for (std::size_t length : {1,  8,  12, 13, 14, 15, 16, 17, 28, 29, 30, 31,
                               32, 33, 45, 61, 62, 63, 64, 65, 93, 96, 100}) {
        std::string value;
        for (std::size_t i = 0; i < length; ++i) value += static_cast<char>('a' + i % 26);
        for (const Change& c : changes)
            for (std::size_t at = 0; at < length; ++at) {
                const std::string other = c.apply(value, at);
                for (unsigned char tag : {0x0C, 0x13}) {
                    auto a = make_name({first, ava_der(kCN, tag, value), first});
                    auto b = make_name({first, ava_der(kCN, tag, other), first});
                    const int expected = reference_name(*a, *b);
                    const std::string what = std::string(c.name) + " at " + std::to_string(at) +
                                             " of " + std::to_string(length) + ", tag " +
                                             std::to_string(tag);
                    for (int round = 0; round < 2; ++round) {
                        ASSERT_EQ(expected, PYXASNx500Name::compare(*a, *b)) << what;
                        ASSERT_EQ(reference_name(*b, *a), PYXASNx500Name::compare(*b, *a))
                            << what << " reversed";
                    }
                    auto same = make_name({first, ava_der(kCN, tag, other), first});
                    ASSERT_EQ(0, PYXASNx500Name::compare(*b, *same)) << what << " equal";
                    ASSERT_EQ(0, PYXASNx500Name::compare(*b, *same)) << what << " equal again";
                }
            }
    }
}

namespace {

typedef std::vector<std::vector<std::string>> Rdns;  // the DER of each RDN's AVAs

std::string rdns_der(const Rdns& rdns) {
    std::string out;
    for (const auto& rdn : rdns) {
        std::string avas;
        for (const std::string& a : rdn) avas += a;
        out += tlv(0x31, avas);
    }
    return tlv(0x30, out);
}

// compare on names just read, again once both keep their keys, and from the
// other side, each against the rules on copies that never compared.
void expect_rule_order(const std::string& da, const std::string& db, const std::string& what) {
    PYXASNx500Name a, b, ra, rb;
    ASSERT_EQ(0, x500test::read(a, da)) << what;
    ASSERT_EQ(0, x500test::read(b, db)) << what;
    ASSERT_EQ(0, x500test::read(ra, da)) << what;
    ASSERT_EQ(0, x500test::read(rb, db)) << what;
    const int expected = reference_name(ra, rb), reversed = reference_name(rb, ra);
    EXPECT_EQ(expected, PYXASNx500Name::compare(a, b)) << what << " (first)";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(expected, PYXASNx500Name::compare(a, b)) << what << " (kept keys)";
        EXPECT_EQ(reversed, PYXASNx500Name::compare(b, a)) << what << " (reversed)";
    }
}

std::vector<std::string> avas(std::size_t n, const std::string& ava) {
    return std::vector<std::string>(n, ava);
}

}  // namespace

// Pairs of names whose comparison keys meet at the places where bytes stop
// telling the order: case and blanks, a text cut short or followed by blanks,
// code sets, types, RDNs of several AVAs, counts of many bytes, values the
// objects compare, equal names whose keys differ in length.
TEST(PYXASNx500Name, KeyedComparisonsAgreeWithTheRules) {
    using namespace std::string_literals;
    const std::string org = ava_der(kO, 0x13, "Example Org");
    const std::string cnA = ava_der(kCN, 0x13, "a"), cnB = ava_der(kCN, 0x13, "b");
    const std::string dc = ava_der("06 0A 09 92 26 89 93 F2 2C 64 01 19", 0x16, "com");
    const std::string pseudonym = ava_der("06 03 55 04 41", 0x0C, "x");  // 2.5.4.65
    const std::string private1 = ava_der("06 03 2A 03 04", 0x0C, "x");   // 1.2.3.4
    const std::string private2 = ava_der("06 04 2A 03 04 05", 0x0C, "x");
    std::string longText(300, 'q');
    // The values of a CN after an equal first RDN.
    struct ValueCase {
        const char* name;
        unsigned char tagA;
        std::string a;
        unsigned char tagB;
        std::string b;
    };
    const ValueCase values[] = {
        {"printable, case", 0x13, "Name", 0x13, "nAME"},
        {"printable, blanks around and inside", 0x13, "  a  b c ", 0x13, "A B  C"},
        {"printable, a blank against none", 0x13, "a b", 0x13, "ab"},
        {"printable, a text with blanks after it against a longer one", 0x13, "x  ", 0x13, "xy"},
        {"printable, a text with blanks after it against an inner blank", 0x13, "x ", 0x13, "x y"},
        {"printable, a text cut short", 0x13, "Name", 0x13, "names"},
        {"printable, only blanks against a text", 0x13, "   ", 0x13, "y"},
        {"printable, empty against blanks", 0x13, "", 0x13, "  "},
        {"printable, a blank after the text against a control character", 0x13, "x ", 0x13,
         "x\x01"},
        {"printable, a zero byte inside", 0x13, "a\0b"s, 0x13, "A\0c"s},
        {"printable, a zero byte against blanks after the text", 0x13, "a \0"s, 0x13, "a "},
        {"printable, Latin-1 letters fold", 0x13, "\xE9t\xE9", 0x13, "\xC9T\xC9"},
        {"printable against UTF-8, the same text", 0x13, "Name", 0x0C, "Name"},
        {"printable against UTF-8, another case", 0x13, "name", 0x0C, "Name"},
        {"printable with blanks against UTF-8", 0x13, "a  b ", 0x0C, "a  b "},
        {"printable against IA5", 0x13, "b", 0x16, "B"},
        {"UTF-8 beyond ASCII against ASCII", 0x0C, "\xC3\xA9", 0x0C, "f"},
        {"UTF-8 cut short", 0x0C, "abc", 0x0C, "ab"},
        {"IA5 beyond ASCII", 0x16, "\xE9", 0x16, "e"},
        {"BMP against UTF-8, the same text: keys of other lengths", 0x1E, "\0N\0a\0m\0e"s, 0x0C,
         "Name"},
        {"Universal against printable, the same text", 0x1C, "\0\0\0N\0\0\0a"s, 0x13, "Na"},
        {"BMP against BMP", 0x1E, "\0a\0b"s, 0x1E, "\0a\0c"s},
        {"T.61 against UTF-8", 0x14, "ab", 0x0C, "ac"},
    };
    for (const ValueCase& c : values)
        expect_rule_order(rdns_der({{org}, {ava_der(kCN, c.tagA, c.a)}}),
                          rdns_der({{org}, {ava_der(kCN, c.tagB, c.b)}}), c.name);
    struct Case {
        const char* name;
        Rdns a, b;
    };
    const Case cases[] = {
        {"types: CN against O", {{org}, {cnA}}, {{org}, {ava_der(kO, 0x13, "a")}}},
        {"types: a pilot attribute against CN", {{dc}, {cnA}}, {{cnA}, {cnA}}},
        {"types: beyond the short forms", {{org}, {pseudonym}}, {{org}, {private1}}},
        {"types: one arc more", {{org}, {private1}}, {{org}, {private2}}},
        {"two AVAs against one", {{org}, {cnA, cnB}}, {{org}, {cnA}}},
        {"two AVAs against one that sorts after them", {{org}, {cnA, cnB}}, {{org}, {cnB}}},
        {"two AVAs against three", {{org}, {cnB, cnB}}, {{org}, {cnA, cnA, cnA}}},
        {"the same AVAs in another order", {{org}, {cnA, cnB}}, {{org}, {cnB, cnA}}},
        {"an empty RDN against one AVA", {{org}, {}}, {{org}, {cnA}}},
        {"254 AVAs against 255", {{org}, avas(254, cnA)}, {{org}, avas(255, cnA)}},
        {"255 AVAs against 256", {{org}, avas(255, cnB)}, {{org}, avas(256, cnA)}},
        {"256 AVAs against 300", {{org}, avas(300, cnA)}, {{org}, avas(256, cnB)}},
        {"a difference past the 63rd AVA",
         {{org}, avas(70, cnA), {cnA}},
         {{org}, avas(69, cnA), {cnA}}},
        {"the 70th AVA differs",
         {{org}, avas(70, cnA)},
         {{org},
          [&] {
              auto v = avas(70, cnA);
              v[69] = cnB;
              return v;
          }()}},
        {"the same 70 AVAs, one in another case",
         {{org}, avas(70, cnA)},
         {{org},
          [&] {
              auto v = avas(70, cnA);
              v[68] = ava_der(kCN, 0x13, "A");
              return v;
          }()}},
        {"one RDN more", {{org}, {cnA}}, {{org}, {cnA}, {cnA}}},
        {"an octet string decides before a later string",
         {{ava_der(kCN, 0x04, "b")}, {cnA}},
         {{ava_der(kCN, 0x04, "a")}, {cnB}}},
        {"equal octet strings, then strings",
         {{ava_der(kCN, 0x04, "a")}, {cnA}},
         {{ava_der(kCN, 0x04, "a")}, {cnB}}},
        {"equal octet strings, then a fold",
         {{ava_der(kCN, 0x04, "a")}, {cnA}},
         {{ava_der(kCN, 0x04, "a")}, {ava_der(kCN, 0x13, "A ")}}},
        {"a visible string against a printable one",
         {{org}, {ava_der(kCN, 0x1A, "a")}},
         {{org}, {cnA}}},
        {"long values, the last byte differs",
         {{org}, {ava_der(kCN, 0x0C, longText)}},
         {{org}, {ava_der(kCN, 0x0C, longText.substr(1) + "r")}}},
        {"long printable values, the case differs at the end",
         {{org}, {ava_der(kCN, 0x13, longText + "a")}},
         {{org}, {ava_der(kCN, 0x13, longText + "A")}}},
    };
    for (const Case& c : cases) expect_rule_order(rdns_der(c.a), rdns_der(c.b), c.name);
    // Names of many RDNs: the count of RDNs too takes more than one byte.
    for (std::size_t na : {254, 255, 256}) {
        Rdns a(na, {cnA}), b(255, {cnA});
        expect_rule_order(rdns_der(a), rdns_der(b), std::to_string(na) + " RDNs against 255");
    }
}

// Random names over a few characters, code sets and shapes chosen to meet
// the folding and the counts: the keyed order is the rules' order.
TEST(PYXASNx500Name, RandomNamesCompareAsTheRulesSay) {
    std::mt19937 rng(20261227);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const unsigned char tags[] = {0x13, 0x13, 0x13, 0x0C, 0x0C, 0x16, 0x1E, 0x04};
    const char* const types[] = {kCN, kO, "06 0A 09 92 26 89 93 F2 2C 64 01 19"};
    auto value = [&](unsigned char tag) {
        static const char kChars[] = {'a', 'A', 'b', ' ', ' ', 'z', '.', '\x01', '\xE9'};
        std::string v;
        for (int n = pick(5); n > 0; --n) {
            char c = kChars[pick(sizeof kChars)];
            if (tag == 0x1E)
                v += '\0';
            v += c;
        }
        return v;
    };
    auto ava = [&] {
        unsigned char tag = tags[pick(sizeof tags)];
        return ava_der(types[pick(3)], tag, value(tag));
    };
    auto name = [&] {
        Rdns n(1 + pick(3));
        for (auto& rdn : n)
            for (int k = pick(4) ? 1 : pick(3); k > 0; --k) rdn.push_back(ava());
        return n;
    };
    // A small change: one AVA anew, one more or one fewer.
    auto variant = [&](Rdns n) {
        auto& rdn = n[pick(static_cast<int>(n.size()))];
        switch (pick(3)) {
            case 0:
                if (!rdn.empty()) {
                    rdn[pick(static_cast<int>(rdn.size()))] = ava();
                    break;
                }
                // fall through
            case 1:
                rdn.push_back(ava());
                break;
            default:
                if (!rdn.empty())
                    rdn.pop_back();
        }
        return n;
    };
    for (int k = 0; k < 4000; ++k) {
        Rdns a = name();
        Rdns b = pick(100) < 80 ? variant(a) : name();
        expect_rule_order(rdns_der(a), rdns_der(b),
                          "pair " + std::to_string(k) + ": " + pyxtest::hex(rdns_der(a)) + " / " +
                              pyxtest::hex(rdns_der(b)));
        if (::testing::Test::HasFailure())
            return;
    }
}
