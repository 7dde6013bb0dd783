// The leaf types: their contents octets, accessors and error codes.
#include "asnprimitive.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "asntestutil.h"
#include "coretestsupport.h"
#include "pyxasnoid.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

const unsigned char* u8(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string text(const PYXASNObject& o) {
    PYXASNBuffer out(PYXASN_ORDINARY);
    int r = o.display(out);
    return r == 0 ? asntest::str(out) : "error " + std::to_string(r);
}

// Wraps the contents in n levels of the constructed form of a string type.
std::string nest(unsigned char constructed, int levels, const std::string& inner) {
    std::string s = inner;
    for (int i = 0; i < levels; ++i) {
        s = std::string(1, static_cast<char>(constructed)) + std::string(1, '\x80') + s +
            std::string(2, '\0');
    }
    return s;
}

TEST(AsnInteger, SetValueWritesMinimalContents) {
    struct Case {
        std::int32_t value;
        const char* expected;
    };
    const Case cases[] = {
        {127, "02 01 7F"},
        {128, "02 02 00 80"},
        {-128, "02 01 80"},
        {-129, "02 02 FF 7F"},
        {0, "02 01 00"},
        {-1, "02 01 FF"},
        {255, "02 02 00 FF"},
        {256, "02 02 01 00"},
        {32768, "02 03 00 80 00"},
        {-32769, "02 03 FF 7F FF"},
        {2147483647, "02 04 7F FF FF FF"},
        {-2147483647 - 1, "02 04 80 00 00 00"},
    };
    for (const Case& c : cases) {
        PYXASNInteger i;
        i.set_value(c.value);
        EXPECT_EQ(hex(der(i)), hex(bytes(c.expected))) << c.value;
        std::int32_t back = 0;
        EXPECT_EQ(i.get_value(back), 0);
        EXPECT_EQ(back, c.value);
    }
}

TEST(AsnInteger, DecodeWith32BitValues) {
    struct Case {
        const char* input;
        int expected;
        std::int32_t value;
    };
    const Case cases[] = {
        {"02 04 80 00 00 00", 0, -2147483647 - 1},
        {"02 04 FF FF FF FF", 0, -1},
        {"02 04 7F FF FF FF", 0, 2147483647},
        {"02 01 FF", 0, -1},
        {"02 03 80 00 00", 0, -8388608},
        {"02 02 00 80", 0, 128},
        {"02 00", 0, 0},
        {"02 05 00 FF FF FF FF", ASN_VALUE_OVERFLOW, 0},
        {"02 09 01 02 03 04 05 06 07 08 09", ASN_VALUE_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        PYXASNInteger i;
        ASSERT_EQ(read_hex(i, c.input), 0) << c.input;
        EXPECT_TRUE(i.is_present()) << c.input;
        std::int32_t v = 0;
        EXPECT_EQ(i.get_value(v), c.expected) << c.input;
        if (c.expected == 0) {
            EXPECT_EQ(v, c.value) << c.input;
        }
        // The contents are kept as they are, so the element writes back unchanged.
        EXPECT_EQ(hex(der(i)), hex(bytes(c.input))) << c.input;
    }
    PYXASNInteger big;
    read_hex(big, "02 05 00 FF FF FF FF");
    unsigned char* p;
    std::uint32_t n;
    ASSERT_EQ(big.get_value(p, n), 0);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(p), n)), hex(bytes("00 FF FF FF FF")));
}

TEST(AsnInteger, EnumeratedAndDefaults) {
    PYXASNEnumerated e;
    e.set_value(3);
    EXPECT_EQ(hex(der(e)), hex(bytes("0A 01 03")));
    PYXASNInteger i;
    std::int32_t v;
    EXPECT_EQ(i.get_value(v), ASN_VALUE_NOT_SET);
    std::string raw = bytes("01 00");
    i.set_default_value(u8(raw), 2);
    EXPECT_EQ(i.get_value(v), 0);
    EXPECT_EQ(v, 256);
    i.set_value(u8(raw), 2);
    EXPECT_EQ(hex(der(i)), "") << "bytes equal to the default's";
}

TEST(AsnBitString, ValuesAndErrors) {
    struct Case {
        const char* name;
        const char* input;
        int expected;
        const char* value;
        std::uint32_t bits;
        const char* rewritten;
    };
    const Case cases[] = {
        {"five unused", "03 02 05 E7", 0, "E0", 3, "03 02 05 E0"},
        {"whole bytes", "03 03 00 AA BB", 0, "AA BB", 16, "03 03 00 AA BB"},
        {"empty", "03 01 00", 0, "", 0, "03 01 00"},
        {"seven unused", "03 02 07 FF", 0, "80", 1, "03 02 07 80"},
        {"no contents", "03 00", ASN_BAD_UNUSED_BITCOUNT, "", 0, ""},
        {"unused above 7", "03 02 08 00", ASN_BAD_UNUSED_BITCOUNT, "", 0, ""},
        {"unused without bytes", "03 01 03", ASN_BAD_UNUSED_BITCOUNT, "", 0, ""},
        {"segments", "23 08 03 02 00 AA 03 02 04 B7", 0, "AA B0", 12, "03 03 04 AA B0"},
        {"partial segment first", "23 08 03 02 04 A0 03 02 00 BB", ASN_SEGMENTED_BITCOUNT_ERROR, "",
         0, ""},
        {"no segment", "23 00", ASN_BAD_UNUSED_BITCOUNT, "", 0, ""},
        {"bad segment", "23 03 03 01 09", ASN_BAD_UNUSED_BITCOUNT, "", 0, ""},
        {"indefinite segments", "23 80 03 02 00 AA 00 00", ASN_INDEFINITE_NOT_ALLOWED, "", 0, ""},
    };
    for (const Case& c : cases) {
        PYXASNBitString b;
        std::uint32_t consumed;
        int r = read_hex(b, c.input, &consumed);
        EXPECT_EQ(r, c.expected) << c.name << ": " << c.input;
        if (r != 0) {
            EXPECT_EQ(consumed, 0u) << c.name;
            continue;
        }
        unsigned char* p;
        std::uint32_t bits;
        ASSERT_EQ(b.get_value(p, bits), 0) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;
        EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(p), (bits + 7) / 8)), hex(bytes(c.value)))
            << c.name;
        EXPECT_EQ(hex(der(b)), hex(bytes(c.rewritten))) << c.name;
    }
}

TEST(AsnBitString, SetValueKeepsLeadingBits) {
    PYXASNBitString b;
    const unsigned char ff[] = {0xFF, 0xFF};
    b.set_value(ff, 3);
    EXPECT_EQ(hex(der(b)), hex(bytes("03 02 05 E0")));
    unsigned char* p;
    std::uint32_t bits;
    b.get_value(p, bits);
    EXPECT_EQ(bits, 3u);
    b.set_value(ff, 16);
    EXPECT_EQ(hex(der(b)), hex(bytes("03 03 00 FF FF")));
}

TEST(AsnNamedBits, WrittenInDerForm) {
    struct Case {
        const char* name;
        std::vector<unsigned> set;
        std::vector<unsigned> cleared;
        const char* expected;
    };
    const Case cases[] = {
        {"bits 0 and 2", {0, 2}, {}, "03 02 05 A0"},
        {"bit 5", {5}, {}, "03 02 02 04"},
        {"bit 6", {6}, {}, "03 02 01 02"},
        {"bit 9", {9}, {}, "03 03 06 00 40"},
        {"bit 7 after bit 9", {9, 7}, {}, "03 03 06 01 40"},
        {"none left", {3}, {3}, "03 01 00"},
        {"high bit cleared", {1, 12}, {12}, "03 02 06 40"},
    };
    for (const Case& c : cases) {
        PYXASNNamedBits n;
        for (unsigned i : c.set) n.set_bit(i, true);
        for (unsigned i : c.cleared) n.clear_bit(i);
        EXPECT_EQ(hex(der(n)), hex(bytes(c.expected))) << c.name;
        for (unsigned i : c.set) {
            bool on = false;
            EXPECT_EQ(n.get_bit(i, on), 0);
            bool wanted = true;
            for (unsigned k : c.cleared) wanted = wanted && k != i;
            EXPECT_EQ(on, wanted) << c.name << " bit " << i;
        }
        bool far = true;
        EXPECT_EQ(n.get_bit(100, far), 0);
        EXPECT_FALSE(far) << c.name;
    }
    PYXASNNamedBits absent;
    bool on;
    EXPECT_EQ(absent.get_bit(0, on), ASN_VALUE_NOT_SET);
}

TEST(AsnBoolean, Values) {
    struct Case {
        const char* input;
        int expected;
        bool value;
        const char* rewritten;
    };
    const Case cases[] = {
        {"01 01 FF", 0, true, "01 01 FF"},
        {"01 01 01", 0, true, "01 01 FF"},
        {"01 01 00", 0, false, "01 01 00"},
        {"01 00", ASN_INVALID_ENCODING, false, ""},
        {"01 02 00 00", ASN_INVALID_ENCODING, false, ""},
    };
    for (const Case& c : cases) {
        PYXASNBoolean b;
        EXPECT_EQ(read_hex(b, c.input), c.expected) << c.input;
        if (c.expected != 0)
            continue;
        bool v = !c.value;
        EXPECT_EQ(b.get_value(v), 0);
        EXPECT_EQ(v, c.value) << c.input;
        EXPECT_EQ(hex(der(b)), hex(bytes(c.rewritten))) << c.input;
    }
}

TEST(AsnOctetString, PrimitiveAndSegmentedForms) {
    struct Case {
        const char* name;
        std::string input;
        int expected;
        std::string value;
        std::uint32_t consumed;
    };
    const Case cases[] = {
        {"primitive", bytes("04 02 41 42"), 0, "AB", 4},
        {"empty", bytes("04 00"), 0, "", 2},
        {"indefinite segments", bytes("24 80 04 01 41 04 01 42 00 00"), 0, "AB", 10},
        {"definite segments", bytes("24 06 04 01 41 04 01 42"), 0, "AB", 8},
        {"no segment", bytes("24 00"), 0, "", 2},
        {"nested segments", bytes("24 80 24 80 04 01 41 00 00 04 01 42 00 00"), 0, "AB", 14},
        {"end-of-contents inside definite contents", bytes("24 08 04 01 41 00 00 04 01 42"),
         ASN_WRONG_TYPE, "", 0},
        {"end-of-contents closing definite contents", bytes("24 05 04 01 41 00 00"), ASN_WRONG_TYPE,
         "", 0},
        {"segment beyond the contents", bytes("24 04 04 03 41 42 43"), ASN_NO_MORE_DATA, "", 0},
        {"indefinite without end", bytes("24 80 04 01 41"), ASN_INVALID_ENCODING, "", 0},
        {"segment of another type", bytes("24 03 02 01 05"), ASN_WRONG_TYPE, "", 0},
        {"32 levels", nest(0x24, 32, bytes("04 01 41")), 0, "A", 3 + 32 * 4},
        {"33 levels", nest(0x24, 33, bytes("04 01 41")), ASN_INVALID_ENCODING, "", 0},
        {"thousands of levels", nest(0x24, 5000, bytes("04 01 41")), ASN_INVALID_ENCODING, "", 0},
    };
    for (const Case& c : cases) {
        PYXASNOctetString s;
        std::string in = c.input;
        PYXASNCBuffer v = asntest::view(in);
        int r = s.read(v);
        EXPECT_EQ(r, c.expected) << c.name << ": " << hex(c.input.substr(0, 40));
        EXPECT_EQ(in.size() - v.remaining, c.consumed) << c.name;
        if (r != 0) {
            EXPECT_FALSE(s.is_present()) << c.name;
            continue;
        }
        unsigned char* p;
        std::uint32_t n;
        ASSERT_EQ(s.get_value(p, n), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), c.value) << c.name;
        EXPECT_EQ(p[n], 0) << c.name << ": the zero byte after the contents";
        std::string expected =
            std::string(1, '\x04') + std::string(1, static_cast<char>(c.value.size())) + c.value;
        EXPECT_EQ(hex(der(s)), hex(expected)) << c.name;
    }
}

TEST(AsnBitString, SegmentNestingIsLimited) {
    // BIT STRING segments have definite lengths.
    auto definite = [](int levels) {
        std::string s = bytes("03 02 00 AA");
        for (int i = 0; i < levels; ++i) {
            s = std::string(1, '\x23') + std::string(1, static_cast<char>(s.size())) + s;
        }
        return s;
    };
    PYXASNBitString b;
    std::string in = definite(32);
    PYXASNCBuffer v = asntest::view(in);
    EXPECT_EQ(b.read(v), 0);
    in = definite(33);
    v = asntest::view(in);
    EXPECT_EQ(b.read(v), ASN_INVALID_ENCODING);
}

TEST(AsnOctetString, ZeroByteFollowsSetValues) {
    PYXASNOctetString s;
    for (unsigned n = 0; n < 200; ++n) {
        std::string value(n, 'v');
        s.set_value(u8(value), n);
        unsigned char* p;
        std::uint32_t len;
        s.get_value(p, len);
        ASSERT_EQ(len, n);
        ASSERT_EQ(p[n], 0) << n;
    }
}

// Short values live in the leaf itself, longer ones in a block: a value
// moving between the two keeps its bytes, and a sensitive one leaves no copy
// in the leaf's memory or in any block it freed.
TEST(AsnOctetString, ValuesAcrossTheInlineSize) {
    struct Case {
        const char* name;
        std::vector<unsigned> lengths;  // set one after the other
    };
    const Case cases[] = {
        {"short", {10}},
        {"one short of the inline size", {15}},
        {"the inline size", {16}},
        {"one past the inline size", {17}},
        {"short, then long", {10, 40}},
        {"long, then short", {40, 10}},
        {"short, long, short, longer", {10, 40, 3, 300}},
    };
    for (const Case& c : cases) {
        for (PYXASNSecurityType t : {PYXASN_SENSITIVE, PYXASN_ORDINARY}) {
            bool sensitive = t == PYXASN_SENSITIVE;
            std::string label = std::string(c.name) + (sensitive ? ", sensitive" : ", ordinary");
            alignas(PYXASNOctetString) unsigned char storage[sizeof(PYXASNOctetString)];
            std::string secret;
            std::vector<std::string> freed;
            {
                coretest::HeapSpy spy;
                PYXASNOctetString* s = new (storage) PYXASNOctetString(t);
                for (unsigned n : c.lengths) {
                    secret = std::string(n, 'S');
                    // Read as well as set: decoding fills the same bytes.
                    std::string in = std::string(1, '\x04') + std::string(1, '\x82') +
                                     std::string(1, static_cast<char>(n >> 8)) +
                                     std::string(1, static_cast<char>(n)) + secret;
                    PYXASNCBuffer v = asntest::view(in);
                    ASSERT_EQ(s->read(v), 0) << label;
                    unsigned char* p;
                    std::uint32_t len;
                    ASSERT_EQ(s->get_value(p, len), 0) << label;
                    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), len), secret) << label;
                    EXPECT_EQ(p[len], 0) << label << ": the zero byte after the contents";
                    ASSERT_EQ(s->set_value(u8(secret), n), 0) << label;
                    ASSERT_EQ(s->get_value(p, len), 0) << label;
                    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), len), secret) << label;
                }
                s->~PYXASNOctetString();
                freed = spy.freedBlocks;
            }
            std::string left(reinterpret_cast<char*>(storage), sizeof storage);
            bool inLeaf = left.find(std::string(std::min<std::size_t>(secret.size(), 8), 'S')) !=
                          std::string::npos;
            bool inBlocks = false;
            for (const std::string& b : freed)
                inBlocks = inBlocks || b.find(std::string(8, 'S')) != std::string::npos;
            if (sensitive) {
                EXPECT_FALSE(inLeaf) << label << ": the leaf's own memory is wiped";
                EXPECT_FALSE(inBlocks) << label << ": every freed block is wiped";
            } else if (c.lengths.size() == 1 && c.lengths[0] <= 15) {
                EXPECT_TRUE(inLeaf) << label << ": a short value lives in the leaf";
                EXPECT_TRUE(freed.empty()) << label << ": and needs no block";
            }
        }
    }
}

TEST(AsnValueBytes, AppendingItsOwnBytesAcrossAGrowth) {
    struct Case {
        const char* name;
        unsigned length, from, count;
    };
    const Case cases[] = {
        {"inline, fits", 4, 0, 4},
        {"inline, grows into a block", 10, 2, 8},
        {"inline, all of it twice over", 16, 0, 16},
        {"block, fits", 20, 5, 3},
        {"block, grows", 40, 39, 1},
        {"block, all of it", 40, 0, 40},
    };
    for (const Case& c : cases) {
        for (PYXASNSecurityType t : {PYXASN_SENSITIVE, PYXASN_ORDINARY}) {
            PYXASNValueBytes b(t);
            std::string value;
            for (unsigned i = 0; i < c.length; ++i) value += static_cast<char>('a' + i % 26);
            ASSERT_EQ(b.append(u8(value), c.length), 0) << c.name;
            ASSERT_EQ(b.append(b.data() + c.from, c.count), 0) << c.name;
            std::string expected = value + value.substr(c.from, c.count);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), b.remaining), expected)
                << c.name;
            EXPECT_GE(b.get_capacity(), b.remaining) << c.name;
            ASSERT_EQ(b.assign(u8(value), 3, 1), 0) << c.name;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), b.remaining), value.substr(0, 3))
                << c.name;
        }
    }
}

TEST(AsnNullAndNothing, AlwaysPresent) {
    PYXASNNull null;
    EXPECT_TRUE(null.is_present());
    EXPECT_EQ(hex(der(null)), hex(bytes("05 00")));
    EXPECT_EQ(read_hex(null, "05 00"), 0);
    EXPECT_EQ(read_hex(null, "05 01 00"), ASN_INVALID_ENCODING);
    EXPECT_TRUE(null.is_valid(false));

    PYXASNNothing nothing;
    std::uint32_t consumed = 9;
    EXPECT_EQ(read_hex(nothing, "02 01 05", &consumed), 0);
    EXPECT_EQ(consumed, 0u);
    PYXASNBuffer out(PYXASN_ORDINARY);
    out.append("x");
    EXPECT_EQ(nothing.write(out), 0);
    EXPECT_EQ(asntest::str(out), "x");
    EXPECT_TRUE(nothing.is_present());
}

TEST(AsnObjectID, DecodeAndEncode) {
    struct Case {
        const char* name;
        const char* input;
        int expected;
        const char* dotted;
        int rewrite;
    };
    const Case cases[] = {
        {"key usage", "06 03 55 1D 0F", 0, "2.5.29.15", 0},
        {"rsa", "06 09 2A 86 48 86 F7 0D 01 01 01", 0, "1.2.840.113549.1.1.1", 0},
        {"two arcs", "06 01 2A", 0, "1.2", 0x04E8001C},
        {"large first subidentifier", "06 03 81 34 03", 0, "2.100.3", 0},
        {"largest arc", "06 06 2A 8F FF FF FF 7F", 0, "1.2.4294967295", 0},
        {"arc above 32 bits", "06 06 2A 90 80 80 80 00", ASN_VALUE_OVERFLOW, "", 0},
        {"empty", "06 00", ASN_NO_MORE_DATA, "", 0},
        {"unfinished subidentifier", "06 02 2A 86", ASN_INVALID_ENCODING, "", 0},
        {"leading 80 in a subidentifier", "06 03 2A 80 01", ASN_INVALID_ENCODING, "", 0},
        {"leading 80 in the first subidentifier", "06 03 80 2A 01", ASN_INVALID_ENCODING, "", 0},
        {"subidentifier 0", "06 02 2A 00", 0, "1.2.0", 0},
        {"constructed", "26 03 06 01 2A", ASN_MUST_BE_PRIMITIVE, "", 0},
    };
    for (const Case& c : cases) {
        PYXASNObjectID id;
        std::uint32_t consumed;
        int r = read_hex(id, c.input, &consumed);
        EXPECT_EQ(r, c.expected) << c.name;
        if (r != 0) {
            EXPECT_EQ(consumed, 0u) << c.name;
            EXPECT_FALSE(id.is_present()) << c.name;
            continue;
        }
        EXPECT_EQ(text(id), c.dotted) << c.name;
        int w;
        std::string out = der(id, &w);
        EXPECT_EQ(w, c.rewrite) << c.name;
        if (w == 0) {
            EXPECT_EQ(hex(out), hex(bytes(c.input))) << c.name;
        }
    }
}

TEST(AsnObjectID, ArcsThatCannotBeWritten) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> arcs;
        int expected;
    };
    const Case cases[] = {
        {"second arc 40 under 1", {1, 40, 5}, 0x04E8001E},
        {"second arc 39 under 0", {0, 39, 5}, 0},
        {"first arc 3", {3, 1, 1}, 0x04E8001D},
        {"one arc", {2}, 0x04E8001C},
        {"largest combined arc", {2, 4294967215u, 1}, 0},
        {"combined arc above 32 bits", {2, 4294967216u, 1}, ASN_VALUE_OVERFLOW},
    };
    for (const Case& c : cases) {
        PYXASNObjectID id;
        id.set_value(c.arcs.data(), static_cast<unsigned>(c.arcs.size()));
        int r;
        std::string out = der(id, &r);
        EXPECT_EQ(r, c.expected) << c.name;
        if (r != 0)
            continue;
        PYXASNObjectID back;
        std::string in = out;
        PYXASNCBuffer v = asntest::view(in);
        ASSERT_EQ(back.read(v), 0) << c.name;
        EXPECT_TRUE(back.is_equal(c.arcs.data(), static_cast<unsigned>(c.arcs.size()))) << c.name;
    }
}

TEST(AsnObjectID, CompareEqualAndBuild) {
    auto make = [](std::vector<std::uint32_t> arcs) {
        auto id = std::make_unique<PYXASNObjectID>();
        id->set_value(arcs.data(), static_cast<unsigned>(arcs.size()));
        return id;
    };
    EXPECT_EQ(PYXASNObjectID::compare(*make({2, 5, 4, 3}), *make({1, 2, 840, 113549, 1})), -1);
    EXPECT_EQ(PYXASNObjectID::compare(*make({2, 5, 4, 3}), *make({2, 5, 4, 2})), 1);
    EXPECT_EQ(PYXASNObjectID::compare(*make({2, 5, 4, 3}), *make({2, 5, 4, 3})), 0);

    PYXASNObjectID aia;
    ASSERT_EQ(read_hex(aia, "06 08 2B 06 01 05 05 07 01 01"), 0);
    EXPECT_TRUE(aia.is_equal(PYXASNOID::VALUE_AuthorityInfoAccess, 9));
    EXPECT_FALSE(aia.is_equal(PYXASNOID::VALUE_AuthorityInfoAccess, 8));

    PYXASNObjectID rsa;
    rsa.set_value(PYXASNOID::VALUE_RSA, 7);
    EXPECT_EQ(hex(der(rsa)), hex(bytes("06 09 2A 86 48 86 F7 0D 01 01 01")));

    PYXASNObjectID built;
    built.append_subident(1);
    built.append_subident(2);
    built.append_subident(840);
    EXPECT_TRUE(built.is_present());
    EXPECT_EQ(hex(der(built)), hex(bytes("06 03 2A 86 48")));
    for (std::uint32_t i = 0; i < 30; ++i) built.append_subident(i);
    EXPECT_EQ(text(built).substr(0, 12), "1.2.840.0.1.");

    std::string contents = bytes("55 1D 0F");
    PYXASNObjectID fromDer;
    EXPECT_EQ(fromDer.set_value(reinterpret_cast<const unsigned char*>(contents.data()), 3u), 0);
    EXPECT_EQ(text(fromDer), "2.5.29.15");
    PYXASNBuffer out(PYXASN_ORDINARY);
    EXPECT_EQ(fromDer.get_value(out), 0);
    EXPECT_EQ(hex(asntest::str(out)), hex(contents));
}

// Up to ten arcs live in the object itself: one object takes values of every
// length, one after the other, read or set, and from its own arcs.
TEST(AsnObjectID, ValuesAcrossTheInlineArcs) {
    auto arcs_of = [](unsigned n) {
        std::vector<std::uint32_t> arcs = {1, 3};
        for (unsigned i = 2; i < n; ++i) arcs.push_back(i * 1000 + 7);
        return arcs;
    };
    struct Case {
        const char* name;
        std::vector<unsigned> lengths;  // arcs of each value in turn
    };
    const Case cases[] = {
        {"short", {4}},
        {"ten", {10}},
        {"eleven", {11}},
        {"short, long, short", {4, 30, 3}},
        {"nine, ten, eleven", {9, 10, 11}},
    };
    for (const Case& c : cases) {
        PYXASNObjectID read, set;
        for (unsigned n : c.lengths) {
            std::vector<std::uint32_t> arcs = arcs_of(n);
            set.set_value(arcs.data(), n);
            std::string written = der(set);
            PYXASNCBuffer v = asntest::view(written);
            ASSERT_EQ(read.read(v), 0) << c.name << " " << n;
            EXPECT_TRUE(read.is_equal(arcs.data(), n)) << c.name << " " << n;
            EXPECT_EQ(PYXASNObjectID::compare(read, set), 0) << c.name << " " << n;
        }
        // A value made of its own first arcs.
        std::uint32_t* own;
        unsigned int n;
        ASSERT_EQ(read.get_value(own, n), 0);
        ASSERT_EQ(read.set_value(own, n - 1), 0) << c.name;
        std::vector<std::uint32_t> prefix = arcs_of(c.lengths.back());
        EXPECT_TRUE(read.is_equal(prefix.data(), n - 1)) << c.name;
        // Grown an arc at a time past the inline room.
        for (unsigned i = n - 1; i < 12; ++i) {
            read.append_subident(i);
            prefix.resize(i);
            prefix.push_back(i);
        }
        EXPECT_TRUE(read.is_equal(prefix.data(), 12)) << c.name;
        std::string written = der(read);
        PYXASNCBuffer v = asntest::view(written);
        ASSERT_EQ(set.read(v), 0) << c.name;
        EXPECT_TRUE(set.is_equal(prefix.data(), 12)) << c.name;
    }
}

TEST(AsnObjectID, NamesAreNotKnown) {
    PYXASNObjectID id;
    id.set_value(PYXASNOID::VALUE_CommonName, 4);
    PYXASNBuffer out(PYXASN_ORDINARY);
    EXPECT_EQ(id.display_name(out), ASN_CANT_CONVERT);
    EXPECT_EQ(id.display_name_printable(out), ASN_CANT_CONVERT);
    EXPECT_EQ(id.set_value("commonName"), ASN_CANT_CONVERT);
    EXPECT_EQ(text(id), "2.5.4.3") << "a failed lookup changes nothing";
    EXPECT_EQ(out.remaining, 0u);
    EXPECT_EQ(id.display_printable(out), 0);
    EXPECT_EQ(asntest::str(out), "2.5.4.3");
}

TEST(AsnObjectID, Constants) {
    struct Case {
        const char* name;
        const std::uint32_t* arcs;
        unsigned count;
        const char* dotted;
    };
#define OID(n, c, d) \
    { #n, PYXASNOID::VALUE_##n, c, d }
    const Case cases[] = {
        OID(AuthorityKeyIdentifier, 4, "2.5.29.35"),
        OID(SubjectKeyIdentifier, 4, "2.5.29.14"),
        OID(KeyUsage, 4, "2.5.29.15"),
        OID(PrivateKeyUsagePeriod, 4, "2.5.29.16"),
        OID(SubjectAlternativeName, 4, "2.5.29.17"),
        OID(IssuerAlternativeName, 4, "2.5.29.18"),
        OID(BasicConstraints, 4, "2.5.29.19"),
        OID(CRLDistributionPoints, 4, "2.5.29.31"),
        OID(ExtendedKeyUsage, 4, "2.5.29.37"),
        OID(IssuingDistributionPoint, 4, "2.5.29.28"),
        OID(CertificatePolicies, 4, "2.5.29.32"),
        OID(PolicyMappings, 4, "2.5.29.33"),
        OID(NameConstraints, 4, "2.5.29.30"),
        OID(PolicyConstraints, 4, "2.5.29.36"),
        OID(AuthorityInfoAccess, 9, "1.3.6.1.5.5.7.1.1"),
        OID(SubjectDirectoryAttributes, 4, "2.5.29.9"),
        OID(CRLNumber, 4, "2.5.29.20"),
        OID(DeltaCRLIndicator, 4, "2.5.29.27"),
        OID(CommonName, 4, "2.5.4.3"),
        OID(CountryName, 4, "2.5.4.6"),
        OID(LocalityName, 4, "2.5.4.7"),
        OID(StateOrProvinceName, 4, "2.5.4.8"),
        OID(OrganizationName, 4, "2.5.4.10"),
        OID(OrganizationUnitName, 4, "2.5.4.11"),
        OID(PostalCode, 4, "2.5.4.17"),
        OID(EmailAddress, 7, "1.2.840.113549.1.9.1"),
        OID(RSA, 7, "1.2.840.113549.1.1.1"),
        OID(DSA, 6, "1.3.14.3.2.12"),
        OID(MD2WithRSASignature, 7, "1.2.840.113549.1.1.2"),
        OID(MD5WithRSASignature, 7, "1.2.840.113549.1.1.4"),
        OID(SHA1WithRSASignature, 7, "1.2.840.113549.1.1.5"),
        OID(SHA1WithDSASignature, 6, "1.2.840.10040.4.3"),
        OID(PBEWithMD2AndDESCBC, 7, "1.2.840.113549.1.5.1"),
        OID(PBEWithMD5AndDESCBC, 7, "1.2.840.113549.1.5.3"),
        OID(PBEWithSHA1AndDESCBC, 7, "1.2.840.113549.1.5.10"),
        OID(PBEWithSHA1And40BitRC2, 9, "1.2.840.113549.1.12.5.1.5"),
        OID(PBEWithSHA1And128BitRC2, 9, "1.2.840.113549.1.12.5.1.4"),
        OID(PBEWithSHA1And40BitRC4, 9, "1.2.840.113549.1.12.5.1.2"),
        OID(PBEWithSHA1And128BitRC4, 9, "1.2.840.113549.1.12.5.1.1"),
        OID(PBEWithSHA1And3DESCBC, 9, "1.2.840.113549.1.12.5.1.3"),
        OID(MD5DigestAlgorithm, 6, "1.2.840.113549.2.5"),
        OID(SHA1DigestAlgorithm, 6, "1.3.14.3.2.26"),
        OID(SSLStepUpApproval, 7, "2.16.840.1.113730.4.1"),
        OID(PKCS7SignedDataID, 7, "1.2.840.113549.1.7.2"),
    };
#undef OID
    EXPECT_EQ(sizeof cases / sizeof cases[0], 44u);
    for (const Case& c : cases) {
        PYXASNObjectID id;
        id.set_value(c.arcs, c.count);
        EXPECT_EQ(text(id), c.dotted) << c.name;
        std::string out = der(id);
        PYXASNObjectID back;
        PYXASNCBuffer v = asntest::view(out);
        ASSERT_EQ(back.read(v), 0) << c.name;
        EXPECT_TRUE(back.is_equal(c.arcs, c.count)) << c.name;
    }
    EXPECT_EQ(sizeof PYXASNOID::VALUE_AuthorityInfoAccess / sizeof(std::uint32_t), 9u);
}

}  // namespace
