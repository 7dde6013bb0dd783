// General names: the alternatives and their tags, and the two orderings.
#include <gtest/gtest.h>

#include <string>

#include "asngeneralname.h"
#include "asntestutil.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

// CN=a (or the given text) as DER.
const char kNameA[] = "30 0C 31 0A 30 08 06 03 55 04 03 0C 01 61";
const char kNameB[] = "30 0C 31 0A 30 08 06 03 55 04 03 0C 01 62";

TEST(AsnGeneralName, AlternativesByTag) {
    struct Case {
        const char* name;
        const char* input;
        int result;
        int selected;
    };
    const Case cases[] = {
        {"otherName", "A0 0A 06 03 2A 03 04 A0 03 02 01 05", 0, 0},
        {"rfc822Name", "81 05 61 40 62 2E 63", 0, 1},
        {"dNSName", "82 03 61 2E 62", 0, 2},
        {"x400Address is refused", "A3 02 30 00", ASN_WRONG_TYPE, -1},
        {"directoryName", "A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 61", 0, 3},
        {"ediPartyName", "A5 07 A1 05 13 03 58 59 5A", 0, 4},
        {"uniformResourceIdentifier", "86 08 68 74 74 70 3A 2F 2F 78", 0, 5},
        {"iPAddress v4", "87 04 C0 00 02 01", 0, 6},
        {"iPAddress v6", "87 10 20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01", 0, 6},
        {"registeredID", "88 03 2A 03 04", 0, 7},
        {"universal tag", "16 03 61 2E 62", ASN_WRONG_TYPE, -1},
        {"tag beyond the alternatives", "89 01 00", ASN_WRONG_TYPE, -1},
    };
    for (const Case& c : cases) {
        PYXASNGeneralName g;
        std::uint32_t consumed = 99;
        EXPECT_EQ(read_hex(g, c.input, &consumed), c.result) << c.name;
        EXPECT_EQ(g.selected(), c.selected) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(consumed, bytes(c.input).size()) << c.name;
            EXPECT_EQ(hex(der(g)), hex(bytes(c.input))) << c.name;
        } else {
            EXPECT_EQ(consumed, 0u) << c.name;
        }
    }
}

TEST(AsnGeneralName, BuiltFromParts) {
    PYXASNGeneralName dns;
    ASSERT_EQ(dns.select(PYXASNGeneralName::DNS_NAME), 0);
    ASSERT_EQ(dns.dNSName.inner.set_value_IA5("a.b", false), 0);
    EXPECT_EQ(hex(der(dns)), hex(bytes("82 03 61 2E 62")));

    PYXASNGeneralName dir;
    dir.select(PYXASNGeneralName::DIRECTORY_NAME);
    std::string name = bytes(kNameA);
    PYXASNCBuffer v = asntest::view(name);
    ASSERT_EQ(dir.directoryName.inner.read(v), 0);
    EXPECT_EQ(hex(der(dir)), hex(bytes(std::string("A4 0E ") + kNameA)));

    PYXASNGeneralName none;
    int r = 0;
    der(none, &r);
    EXPECT_EQ(r, ASN_NO_SELECTION);
    EXPECT_EQ(none.select(8), ASN_SELECTION_OUT_OF_RANGE);

    // Without nameAssigner only the [1] partyName is written.
    PYXASNEDIPartyName edi;
    ASSERT_EQ(edi.partyName.inner.set_value_IA5("XYZ", true), 0);
    EXPECT_EQ(hex(der(edi)), hex(bytes("30 07 A1 05 13 03 58 59 5A")));
    ASSERT_EQ(edi.nameAssigner.inner.set_value_IA5("A", true), 0);
    EXPECT_EQ(hex(der(edi)), hex(bytes("30 0C A0 03 13 01 41 A1 05 13 03 58 59 5A")));
}

// Reads one general name from DER; no input leaves nothing selected.
struct Named {
    PYXASNGeneralName g;
    explicit Named(const char* input) {
        if (*input) {
            EXPECT_EQ(read_hex(g, input), 0) << input;
        }
    }
};

TEST(AsnGeneralName, Compare) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        int expected;  // exact value when exact, else the sign
        bool exact;
    };
    const Case cases[] = {
        {"rfc822Name before dNSName whatever the text", "81 01 7A", "82 01 61", -1, true},
        {"dNSName after rfc822Name", "82 01 61", "81 01 7A", 1, true},
        {"registeredID against otherName", "88 03 2A 03 04", "A0 0A 06 03 2A 03 04 A0 03 02 01 05",
         7, true},
        {"nothing selected sorts first", "", "81 01 61", -2, true},
        {"e-mail without case", "81 03 41 40 42", "81 03 61 40 62", 0, true},
        {"e-mail text differs", "81 01 61", "81 01 62", -1, true},
        {"DNS without case", "82 03 57 57 57", "82 03 77 77 77", 0, true},
        {"DNS prefix", "82 01 61", "82 02 61 62", -1, true},
        {"directory names equal", "A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 61",
         "A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 61", 0, true},
        {"directory names differ", "A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 61",
         "A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 62", -1, false},
        {"IPv4 before IPv6", "87 04 FF FF FF FF",
         "87 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01", -1, false},
        {"IPv4 byte by byte", "87 04 0A 00 00 02", "87 04 0A 00 00 01", 1, false},
        {"URIs by compareURI", "86 04 61 62 3A 78", "86 05 61 62 63 3A 78", -1, true},
        {"identifiers: fewer arcs first", "88 02 2A 03", "88 03 2A 03 04", -1, true},
        {"identifiers arc by arc", "88 03 2A 03 05", "88 03 2A 03 04", 1, true},
        {"other names by DER", "A0 0A 06 03 2A 03 04 A0 03 02 01 05",
         "A0 0A 06 03 2A 03 04 A0 03 02 01 06", -1, false},
        {"EDI party names by DER", "A5 07 A1 05 13 03 58 59 5A", "A5 07 A1 05 13 03 58 59 5A", 0,
         true},
    };
    for (const Case& c : cases) {
        Named a(c.a), b(c.b);
        int got = PYXASNGeneralName::compare(a.g, b.g);
        if (c.exact)
            EXPECT_EQ(got, c.expected) << c.name;
        else
            EXPECT_EQ(sign(got), c.expected) << c.name << " gave " << got;
    }

    // Nothing selected in either: the order of the whole objects, which
    // cannot be written, so by address and only equal to itself.
    Named x(""), y("");
    EXPECT_EQ(PYXASNGeneralName::compare(x.g, x.g), 0);
    EXPECT_NE(PYXASNGeneralName::compare(x.g, y.g), 0);
    EXPECT_EQ(sign(PYXASNGeneralName::compare(x.g, y.g)),
              -sign(PYXASNGeneralName::compare(y.g, x.g)));
}

TEST(AsnGeneralName, CompareWithX500Name) {
    struct Case {
        const char* name;
        const char* general;
        const char* x500;
        int expected;
        bool exact;
    };
    const Case cases[] = {
        {"equal names", "A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 61", kNameA, 0, true},
        {"different names", "A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 61", kNameB, -1, false},
        {"dNSName is 2 - 3", "82 01 61", kNameA, -1, true},
        {"rfc822Name is 1 - 3", "81 01 61", kNameA, -2, true},
        {"registeredID is 7 - 3", "88 03 2A 03 04", kNameA, 4, true},
        {"nothing selected", "", kNameA, -4, true},
    };
    for (const Case& c : cases) {
        Named a(c.general);
        PYXASNx500Name n;
        ASSERT_EQ(read_hex(n, c.x500), 0) << c.name;
        int got = PYXASNGeneralName::compare(a.g, n);
        if (c.exact)
            EXPECT_EQ(got, c.expected) << c.name;
        else
            EXPECT_EQ(sign(got), c.expected) << c.name << " gave " << got;
    }
}

TEST(AsnGeneralName, CompareURI) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"ab:cd", "AB:cd", 0},
        {"ab:Cd", "ab:cd", -1},
        {"abc", "ABC", 0},
        {"ab:x", "abc:x", -1},
        {"ab:c", "ab:cd", -1},
        {"ab:cd", "ab:c", 1},
        {"http://Host/", "HTTP://host/", -1},
        {"http://host/", "HTTP://host/", 0},
        // The scheme difference is returned as it is: 'A' - 'Z'.
        {"a:", "z:", 'A' - 'Z'},
        {"z", "a", 'Z' - 'A'},
        {"", "", 0},
        {"", "a", -1},
        {":", "a", -1},
        {"a:b", "a:b", 0},
        {"ldap://x/cn=A", "ldap://x/cn=a", -1},
    };
    for (const Case& c : cases) {
        PYXASNIA5String a, b;
        ASSERT_EQ(a.set_value_IA5(c.a, false), 0);
        ASSERT_EQ(b.set_value_IA5(c.b, false), 0);
        EXPECT_EQ(PYXASNGeneralName::compareURI(a, b), c.expected) << c.a << " vs " << c.b;
    }

    // A value without an IA5 form falls back to the DER order.
    PYXASNIA5String unset, set;
    set.set_value_IA5("a", false);
    int got = PYXASNGeneralName::compareURI(unset, set);
    EXPECT_NE(got, 0);
    EXPECT_EQ(sign(got), -sign(PYXASNGeneralName::compareURI(set, unset)));
}

TEST(AsnGeneralNames, ListRoundTrip) {
    const char* input =
        "30 21 82 03 61 2E 62 87 04 C0 00 02 01 81 05 61 40 62 2E 63"
        "86 08 68 74 74 70 3A 2F 2F 78 88 03 2A 03 04";
    PYXASNSequenceOf<PYXASNGeneralName> names;
    ASSERT_EQ(read_hex(names, input), 0);
    ASSERT_EQ(names.get_child_count(), 5u);
    const int selected[] = {2, 6, 1, 5, 7};
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(names[i]->selected(), selected[i]) << i;
    EXPECT_EQ(hex(der(names)), hex(bytes(input)));
    // An x400Address inside the list fails the list.
    EXPECT_EQ(read_hex(names, "30 09 82 03 61 2E 62 A3 02 30 00"), ASN_WRONG_TYPE);
    EXPECT_EQ(names.get_child_count(), 1u);
}

}  // namespace
