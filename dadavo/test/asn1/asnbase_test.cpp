// The read and write drivers, the cached encoding, defaults, display, order
// and the class test.
#include "asnbase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asnprimitive.h"
#include "asntestutil.h"
#include "pyxexception.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

struct Pair : PYXASNSequence {
    PYXASNInteger a;
    PYXASNBoolean b;
    explicit Pair(bool bOptional = true) {
        register_child(&a);
        register_child(&b);
        b.set_optional(bOptional);
    }
};

std::unique_ptr<PYXASNObject> integer(bool optional = false) {
    auto i = std::make_unique<PYXASNInteger>();
    i->set_optional(optional);
    return i;
}

TEST(AsnReadDriver, ResultsAndViewPosition) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<PYXASNObject>()> make;
        const char* input;
        int expected;
        std::uint32_t consumed;
        bool present;
    };
    const Case cases[] = {
        {"integer", [] { return integer(); }, "02 01 05", 0, 3, true},
        {"optional integer, other tag", [] { return integer(true); }, "04 01 00", 0, 0, false},
        {"required integer, other tag", [] { return integer(); }, "04 01 00", ASN_WRONG_TYPE, 0,
         false},
        {"optional integer, no input", [] { return integer(true); }, "", 0, 0, false},
        {"required integer, no input", [] { return integer(); }, "", ASN_NO_MORE_DATA, 0, false},
        {"constructed integer", [] { return integer(); }, "22 00", ASN_MUST_BE_PRIMITIVE, 0, false},
        {"primitive sequence", [] { return std::make_unique<Pair>(); }, "10 00",
         ASN_MUST_BE_CONSTRUCTED, 0, false},
        {"length beyond input", [] { return integer(); }, "02 05 01", ASN_NO_MORE_DATA, 0, false},
        {"length octets missing", [] { return integer(true); }, "02 81", ASN_NO_MORE_DATA, 0,
         false},
        {"indefinite integer", [] { return integer(); }, "02 80 01 00 00",
         ASN_INDEFINITE_NOT_ALLOWED, 0, false},
        {"indefinite primitive string", [] { return std::make_unique<PYXASNOctetString>(); },
         "04 80 00 00", ASN_INVALID_ENCODING, 0, false},
        {"long-form length", [] { return integer(); }, "02 82 00 01 05", 0, 5, true},
        {"four length octets", [] { return integer(); }, "02 84 00 00 00 01 05", 0, 7, true},
        {"indefinite sequence", [] { return std::make_unique<Pair>(); }, "30 80 02 01 05 00 00", 0,
         7, true},
        {"indefinite sequence without end", [] { return std::make_unique<Pair>(); },
         "30 80 02 01 05", ASN_INVALID_ENCODING, 0, false},
        {"indefinite sequence, junk before end", [] { return std::make_unique<Pair>(); },
         "30 80 02 01 05 01 01 00 04 00 00 00", ASN_INVALID_ENCODING, 0, false},
        {"trailing bytes stay", [] { return integer(); }, "02 01 05 FF FF", 0, 3, true},
    };
    for (const Case& c : cases) {
        auto o = c.make();
        std::uint32_t consumed = 99;
        int r = read_hex(*o, c.input, &consumed);
        EXPECT_EQ(r, c.expected) << c.name << ": " << c.input;
        EXPECT_EQ(consumed, c.consumed) << c.name << ": " << c.input;
        EXPECT_EQ(o->is_present(), c.present) << c.name << ": " << c.input;
    }
}

TEST(AsnReadDriver, FailedReadLeavesObjectAbsent) {
    Pair p;
    ASSERT_EQ(read_hex(p, "30 06 02 01 05 01 01 FF"), 0);
    ASSERT_TRUE(p.is_present());
    EXPECT_EQ(read_hex(p, "30 06 02 01 05 01 02 FF"), ASN_NO_MORE_DATA);
    EXPECT_FALSE(p.is_present());
    EXPECT_FALSE(p.a.is_present());
}

int g_hookCalls;
int g_postResult;
void pre_hook(PYXASNObject*, PYXASNCBuffer&) {
    ++g_hookCalls;
}
void post_hook(PYXASNObject*, PYXASNCBuffer&, int r) {
    ++g_hookCalls;
    g_postResult = r;
}

TEST(AsnReadDriver, HooksRunOncePerReadWithTheResult) {
    PYXASNInteger i;
    i.set_preread(pre_hook);
    i.set_postread(post_hook);
    g_hookCalls = 0;
    EXPECT_EQ(read_hex(i, "02 01 05"), 0);
    EXPECT_EQ(g_hookCalls, 2);
    EXPECT_EQ(g_postResult, 0);
    g_hookCalls = 0;
    EXPECT_EQ(read_hex(i, "04 01 05"), ASN_WRONG_TYPE);
    EXPECT_EQ(g_hookCalls, 2);
    EXPECT_EQ(g_postResult, ASN_WRONG_TYPE);
}

TEST(AsnWriteDriver, IdentifierAndLengthForms) {
    struct Case {
        const char* name;
        int cls;
        std::uint32_t tag;
        std::uint32_t contents;
        std::string expectedPrefix;
    };
    const Case cases[] = {
        {"low tag", 0, 4, 1, bytes("04 01")},
        {"tag 30", 2, 30, 1, bytes("9E 01")},
        {"tag 31", 2, 31, 1, bytes("9F 1F 01")},
        {"tag 200", 2, 200, 1, bytes("9F 81 48 01")},
        {"tag 0x3FFF", 1, 0x3FFF, 1, bytes("5F FF 7F 01")},
        {"tag 0x4000", 3, 0x4000, 1, bytes("DF 81 80 00 01")},
        {"tag 2^32-1", 2, 0xFFFFFFFF, 1, bytes("9F 8F FF FF FF 7F 01")},
        {"length 127", 0, 4, 127, bytes("04 7F")},
        {"length 128", 0, 4, 128, bytes("04 81 80")},
        {"length 255", 0, 4, 255, bytes("04 81 FF")},
        {"length 256", 0, 4, 256, bytes("04 82 01 00")},
        {"length 65536", 0, 4, 65536, bytes("04 83 01 00 00")},
        {"length 2^24", 0, 4, 1 << 24, bytes("04 84 01 00 00 00")},
    };
    for (const Case& c : cases) {
        PYXASNOctetString s;
        std::string value(c.contents, 'x');
        s.set_value(reinterpret_cast<const unsigned char*>(value.data()), c.contents);
        s.set_class(c.cls);
        s.set_tag(c.tag);
        std::string out = der(s);
        EXPECT_EQ(out.size(), c.expectedPrefix.size() + c.contents) << c.name;
        EXPECT_EQ(hex(out.substr(0, c.expectedPrefix.size())), hex(c.expectedPrefix)) << c.name;

        PYXASNOctetString back;
        back.set_class(c.cls);
        back.set_tag(c.tag);
        std::string in = out;
        PYXASNCBuffer v = asntest::view(in);
        EXPECT_EQ(back.read(v), 0) << c.name;
        EXPECT_EQ(v.remaining, 0u) << c.name;
    }
}

TEST(AsnWriteDriver, DefaultsAndPresence) {
    PYXASNInteger i;
    i.set_default_value(5);
    EXPECT_EQ(hex(der(i)), "") << "absent with a default";
    i.set_value(5);
    EXPECT_EQ(hex(der(i)), "") << "equal to its default";
    i.set_value(6);
    EXPECT_EQ(hex(der(i)), hex(bytes("02 01 06")));
    std::int32_t v = 0;
    i.empty();
    EXPECT_EQ(i.get_value(v), 0);
    EXPECT_EQ(v, 5) << "the getter follows the default";

    PYXASNInteger required;
    int r = 0;
    der(required, &r);
    EXPECT_EQ(r, ASN_VALUE_NOT_SET);
}

TEST(AsnWriteDriver, FailureCutsOutputBack) {
    // A two-arc identifier is present but cannot be encoded.
    struct Holder : PYXASNSequence {
        PYXASNInteger first;
        PYXASNObjectID id;
        Holder() {
            register_child(&first);
            register_child(&id);
        }
    } h;
    h.first.set_value(1);
    const std::uint32_t arcs[] = {1, 2};
    h.id.set_value(arcs, 2);
    ASSERT_TRUE(h.is_present());
    PYXASNBuffer out(PYXASN_ORDINARY);
    out.append("AB");
    EXPECT_EQ(h.write(out), 0x04E8001C);
    EXPECT_EQ(asntest::str(out), "AB");
    EXPECT_EQ(h.id.write(out), 0x04E8001C);
    EXPECT_EQ(asntest::str(out), "AB");
}

// An INTEGER that counts how often its contents are encoded.
struct CountingInteger : PYXASNInteger {
    mutable int encodes = 0;
    int encode_value(PYXASNBuffer& out) const override {
        ++encodes;
        return PYXASNInteger::encode_value(out);
    }
};

struct Inner : PYXASNSequence {
    CountingInteger x, y;
    Inner() {
        register_child(&x);
        register_child(&y);
    }
};

struct Outer : PYXASNSequence {
    Inner left, right;
    Outer() {
        register_child(&left);
        register_child(&right);
    }
};

TEST(AsnCachedEncoding, ChangingOneLeafReencodesOnlyItsPath) {
    Outer o;
    o.left.x.set_value(1);
    o.left.y.set_value(2);
    o.right.x.set_value(3);
    o.right.y.set_value(4);
    std::string first = der(o);
    EXPECT_EQ(hex(first), hex(bytes("30 10 30 06 02 01 01 02 01 02 30 06 02 01 03 02 01 04")));
    EXPECT_TRUE(o.is_encoding_valid());
    EXPECT_TRUE(o.check_encode_flags(true));

    o.left.x.set_value(300);
    EXPECT_FALSE(o.is_encoding_valid());
    EXPECT_FALSE(o.left.is_encoding_valid());
    EXPECT_TRUE(o.left.y.is_encoding_valid());
    EXPECT_TRUE(o.right.is_encoding_valid());

    int before[4] = {o.left.x.encodes, o.left.y.encodes, o.right.x.encodes, o.right.y.encodes};
    EXPECT_EQ(hex(der(o)), hex(bytes("30 11 30 07 02 02 01 2C 02 01 02 30 06 02 01 03 02 01 04")));
    EXPECT_EQ(o.left.x.encodes - before[0], 1);
    EXPECT_EQ(o.left.y.encodes - before[1], 0);
    EXPECT_EQ(o.right.x.encodes - before[2], 0);
    EXPECT_EQ(o.right.y.encodes - before[3], 0);
    EXPECT_TRUE(o.check_encode_flags(true));

    int again = o.left.x.encodes;
    der(o);
    EXPECT_EQ(o.left.x.encodes, again) << "an unchanged value reuses its cache";
}

TEST(AsnCachedEncoding, ValuesReadDropTheirCachesWhenChanged) {
    Outer o;
    const char* input = "30 80 30 06 02 01 01 02 01 02 30 80 02 01 03 02 01 04 00 00 00 00";
    ASSERT_EQ(read_hex(o, input), 0);
    EXPECT_EQ(hex(der(o)), hex(bytes("30 10 30 06 02 01 01 02 01 02 30 06 02 01 03 02 01 04")));
    struct Change {
        const char* name;
        CountingInteger* leaf;
        std::int32_t value;
        const char* expected;
    };
    const Change changes[] = {
        {"right.y", &o.right.y, 5, "30 10 30 06 02 01 01 02 01 02 30 06 02 01 03 02 01 05"},
        {"left.x", &o.left.x, -1, "30 10 30 06 02 01 FF 02 01 02 30 06 02 01 03 02 01 05"},
    };
    for (const Change& c : changes) {
        c.leaf->set_value(c.value);
        EXPECT_FALSE(o.is_encoding_valid()) << c.name;
        EXPECT_EQ(hex(der(o)), hex(bytes(c.expected))) << c.name;
    }
}

// A decoded value that keeps its contents answers them as they are, and
// drops them with any change below it.
TEST(AsnCachedEncoding, KeptContentsFollowTheValue) {
    Outer o;
    ASSERT_EQ(read_hex(o, "30 10 30 06 02 01 01 02 01 02 30 06 02 01 03 02 01 04"), 0);
    EXPECT_EQ(0u, o.kept_contents().remaining);
    ASSERT_EQ(0, o.keep_encoding());
    PYXASNCBuffer kept = o.kept_contents();
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(kept.current), kept.remaining)),
              hex(bytes("30 06 02 01 01 02 01 02 30 06 02 01 03 02 01 04")));
    int before = o.right.y.encodes;
    EXPECT_EQ(hex(der(o)), hex(bytes("30 10 30 06 02 01 01 02 01 02 30 06 02 01 03 02 01 04")));
    EXPECT_EQ(before, o.right.y.encodes) << "the kept contents are written as they are";

    o.right.y.set_value(5);
    EXPECT_EQ(0u, o.kept_contents().remaining);
    EXPECT_EQ(hex(der(o)), hex(bytes("30 10 30 06 02 01 01 02 01 02 30 06 02 01 03 02 01 05")));
}

TEST(AsnCachedEncoding, TagChangeDropsTheCache) {
    Outer o;
    o.left.x.set_value(1);
    o.left.y.set_value(2);
    o.right.x.set_value(3);
    o.right.y.set_value(4);
    der(o);
    o.right.y.set_tag(10);
    EXPECT_FALSE(o.is_encoding_valid());
    EXPECT_EQ(hex(der(o)), hex(bytes("30 10 30 06 02 01 01 02 01 02 30 06 02 01 03 0A 01 04")));
}

TEST(AsnObject, DisplayAndStateFlags) {
    PYXASNInteger i;
    PYXASNBuffer out(PYXASN_ORDINARY);
    EXPECT_EQ(i.display(out), ASN_VALUE_NOT_SET);
    i.display_state_flags(out, 2);
    EXPECT_EQ(asntest::str(out),
              "  PYXASNObject(valid=N, present=N, optional=N, defaultable=N, enc_valid=N)\n");

    out.clear();
    i.set_default_value(1);
    EXPECT_EQ(i.display(out), 0);
    EXPECT_EQ(asntest::str(out), "Default:OBJECT(tag=2, class=0)");

    out.clear();
    i.set_value(7);
    der(i);
    i.display(out);
    i.display_state_flags(out, 0);
    EXPECT_EQ(asntest::str(out),
              "OBJECT(tag=2, class=0)"
              "PYXASNObject(valid=Y, present=Y, optional=N, defaultable=Y, enc_valid=Y)\n");
}

TEST(AsnObject, CompareByDer) {
    PYXASNInteger one, big, alsoOne, unset1, unset2;
    one.set_value(1);
    big.set_value(256);
    alsoOne.set_value(1);
    EXPECT_EQ(PYXASNObject::compare(one, big), -1);
    EXPECT_EQ(PYXASNObject::compare(big, one), 1);
    EXPECT_EQ(PYXASNObject::compare(one, alsoOne), 0);
    // Unwritable objects are ordered by address, consistently.
    int ab = PYXASNObject::compare(unset1, unset2);
    EXPECT_NE(ab, 0);
    EXPECT_EQ(PYXASNObject::compare(unset2, unset1), -ab);
    EXPECT_EQ(PYXASNObject::compare(unset1, unset1), 0);
}

TEST(AsnObject, ChildCountOfALeafIsMisuse) {
    PYXASNInteger i;
    try {
        i.get_child_count();
        FAIL() << "no exception";
    } catch (const PYXASNException& e) {
        EXPECT_EQ(e.getError(), ASN_WRONG_TYPE);
        EXPECT_EQ(e.getFile(), PYXString("asnbase"));
        EXPECT_EQ(e.getLine(), 721);
        EXPECT_EQ(e.getMessage(),
                  PYXString("PYXASNObject::get_child_count() invoked on non-composite object"));
    }
}

TEST(AsnObject, ClassTests) {
    PYXASNInteger i;
    PYXASNEnumerated e;
    PYXASNBitString b;
    PYXASNNamedBits n;
    PYXASNOctetString o;
    EXPECT_TRUE(PYXASNInteger::isSameClass(i));
    EXPECT_TRUE(PYXASNInteger::isSameClass(e));
    EXPECT_FALSE(PYXASNInteger::isSameClass(b));
    EXPECT_TRUE(PYXASNBitString::isSameClass(n));
    EXPECT_FALSE(PYXASNBitString::isSameClass(i));
    EXPECT_TRUE(PYXASNObject::isSameClass(o));
    EXPECT_FALSE(PYXASNObject::isSameClass(i));
}

TEST(AsnObject, ClassTestsAcrossLibraries) {
    std::string output;
    int status = pyxtest::run(pyxtest::bin_dir() + "/asnrtti_check", &output);
    EXPECT_EQ(status, 0) << output;
}

TEST(AsnObject, SensitiveCompositeMakesMembersSensitive) {
    struct Secret : PYXASNSequence {
        PYXASNOctetString key;
        Secret() : PYXASNSequence(PYXASN_SENSITIVE) { register_child(&key); }
    } s;
    EXPECT_EQ(s.key.get_secure(), PYXASN_SENSITIVE);
}

}  // namespace

namespace {

// A structure is written in one pass into the output, whatever the size of
// its length field, and written again the same from its members' caches.
TEST(AsnWriteDriver, NestedLengthsGrowAndShrink) {
    PYXASNSequenceOf<PYXASNOctetString> list;
    PYXASNOctetString* s = list.add_child();
    const std::uint32_t sizes[] = {3, 125, 126, 200, 253, 254, 70000, 254, 1, 0};
    for (std::uint32_t n : sizes) {
        std::string value(n, 'x');
        s->set_value(reinterpret_cast<const unsigned char*>(value.data()), n);
        auto length = [](std::size_t len) {
            std::string out;
            if (len < 0x80)
                return std::string(1, static_cast<char>(len));
            for (std::size_t v = len; v != 0; v >>= 8)
                out.insert(out.begin(), static_cast<char>(v));
            return std::string(1, static_cast<char>(0x80 | out.size())) + out;
        };
        std::string inner = "\x04" + length(n) + value;
        std::string expected = "\x30" + length(inner.size()) + inner;
        EXPECT_EQ(asntest::der(list), expected) << n;
        EXPECT_TRUE(list.is_encoding_valid()) << n;
        EXPECT_EQ(asntest::der(list), expected) << n << ", again";
    }
}

}  // namespace
