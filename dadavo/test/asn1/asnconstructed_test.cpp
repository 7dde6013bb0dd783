// SEQUENCE, SET, the lists, the tag wrappers, CHOICE and ANY.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "asnbase.h"
#include "asnprimitive.h"
#include "asntestutil.h"
#include "pyxexception.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

std::int32_t value_of(const PYXASNInteger& i) {
    std::int32_t v = -999;
    i.get_value(v);
    return v;
}

struct IntBool : PYXASNSequence {
    PYXASNInteger a;
    PYXASNBoolean b;
    IntBool() {
        register_child(&a);
        register_child(&b);
        b.set_optional(true);
    }
};

TEST(AsnSequence, MembersInOrder) {
    IntBool s;
    std::uint32_t consumed;
    EXPECT_EQ(read_hex(s, "30 03 02 01 05", &consumed), 0);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(value_of(s.a), 5);
    EXPECT_FALSE(s.b.is_present());
    EXPECT_EQ(read_hex(s, "30 06 02 01 05 02 01 07", &consumed), ASN_UNCONSUMED_DATA);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(read_hex(s, "30 06 02 01 05 01 01 FF"), 0);
    EXPECT_EQ(hex(der(s)), hex(bytes("30 06 02 01 05 01 01 FF")));
}

TEST(AsnSequence, PresenceFollowsMembers) {
    IntBool s;
    int r;
    der(s, &r);
    EXPECT_EQ(r, ASN_VALUE_NOT_SET) << "required member never set";
    s.a.set_value(1);
    EXPECT_TRUE(s.is_present());
    s.a.empty();
    EXPECT_FALSE(s.is_present());

    struct AllOptional : PYXASNSequence {
        PYXASNInteger x, y;
        AllOptional() {
            register_child(&x);
            register_child(&y);
            x.set_optional(true);
            y.set_optional(true);
        }
    } o;
    EXPECT_EQ(hex(der(o)), hex(bytes("30 00")));
    EXPECT_EQ(read_hex(o, "30 00"), 0);
    EXPECT_TRUE(o.is_present());
}

struct TwoTagged : PYXASNSet {
    PYXASNImplicit<PYXASNInteger, 2, 1> x;
    PYXASNImplicit<PYXASNInteger, 2, 0> y;
    TwoTagged() {
        register_child(&x);
        register_child(&y);
    }
};

TEST(AsnSet, WrittenByTagReadInAnyOrder) {
    TwoTagged s;
    s.x.inner.set_value(1);
    s.y.inner.set_value(2);
    EXPECT_EQ(hex(der(s)), hex(bytes("31 06 80 01 02 81 01 01")));

    struct Case {
        const char* name;
        const char* input;
        int expected;
    };
    const Case cases[] = {
        {"tag order", "31 06 80 01 02 81 01 01", 0},
        {"registration order", "31 06 81 01 01 80 01 02", 0},
        {"indefinite", "31 80 81 01 01 80 01 02 00 00", 0},
        {"member twice", "31 06 80 01 02 80 01 03", ASN_WRONG_TYPE},
        {"member missing", "31 03 81 01 01", ASN_ELEMENTS_MISSING},
        {"unknown element", "31 06 80 01 02 82 01 03", ASN_WRONG_TYPE},
    };
    for (const Case& c : cases) {
        TwoTagged t;
        EXPECT_EQ(read_hex(t, c.input), c.expected) << c.name;
        if (c.expected != 0)
            continue;
        EXPECT_EQ(value_of(t.x.inner), 1) << c.name;
        EXPECT_EQ(value_of(t.y.inner), 2) << c.name;
        EXPECT_EQ(hex(der(t)), hex(bytes("31 06 80 01 02 81 01 01"))) << c.name;
    }
}

TEST(AsnSet, OptionalMembers) {
    struct Opt : PYXASNSet {
        PYXASNImplicit<PYXASNInteger, 2, 0> a;
        PYXASNImplicit<PYXASNInteger, 2, 1> b;
        Opt() {
            register_child(&a);
            register_child(&b);
            a.set_optional(true);
            b.set_optional(true);
        }
    } s;
    EXPECT_EQ(read_hex(s, "31 00"), 0);
    EXPECT_TRUE(s.is_present());
    s.b.inner.set_value(5);
    EXPECT_EQ(hex(der(s)), hex(bytes("31 03 81 01 05"))) << "an absent optional member";
    EXPECT_EQ(read_hex(s, "31 03 81 01 07"), 0);
    EXPECT_FALSE(s.a.is_present());
    EXPECT_EQ(value_of(s.b.inner), 7);
}

TEST(AsnSetOf, InsertionOrder) {
    PYXASNSetOf<PYXASNInteger> s;
    for (int v : {5, 1, 3}) s.add_child()->set_value(v);
    EXPECT_EQ(hex(der(s)), hex(bytes("31 09 02 01 05 02 01 01 02 01 03")));
    EXPECT_EQ(value_of(*s.get_child_sorted(0)), 5);
    EXPECT_EQ(s.get_child_sorted(3), nullptr);
    s.add_child_before()->set_value(9);
    EXPECT_EQ(hex(der(s)), hex(bytes("31 0C 02 01 09 02 01 05 02 01 01 02 01 03")));
    EXPECT_EQ(s.delete_child(1), 0);
    EXPECT_EQ(hex(der(s)), hex(bytes("31 09 02 01 09 02 01 01 02 01 03")));
    EXPECT_EQ(s.delete_child(5), ASN_INVALID_PARAMETER);
}

TEST(AsnLists, DeletingTheIncompleteElementMakesTheListWritableAgain) {
    PYXASNSequenceOf<PYXASNInteger> l;
    l.add_child()->set_value(1);
    l.add_child();  // no value yet: the list cannot be written
    EXPECT_FALSE(l.is_present());
    ASSERT_EQ(l.delete_child(1), 0);
    EXPECT_TRUE(l.is_present());
    EXPECT_EQ(hex(der(l)), hex(bytes("30 03 02 01 01")));
    ASSERT_EQ(l.delete_child(0), 0);
    EXPECT_EQ(hex(der(l)), hex(bytes("30 00")));
}

TEST(AsnLists, OptionalEmptyLists) {
    struct Lists : PYXASNSequence {
        PYXASNSequenceOf<PYXASNInteger> seq;
        PYXASNSetOf<PYXASNInteger> set;
        Lists() {
            register_child(&seq);
            register_child(&set);
            seq.set_optional(true);
            set.set_optional(true);
        }
    } l;
    EXPECT_TRUE(l.is_present());
    EXPECT_EQ(hex(der(l)), hex(bytes("30 02 31 00")))
        << "an empty optional SEQUENCE OF is absent, an empty SET OF is not";
    l.seq.add_child()->set_value(4);
    EXPECT_EQ(hex(der(l)), hex(bytes("30 07 30 03 02 01 04 31 00")));
    EXPECT_EQ(read_hex(l, "30 02 31 00"), 0);
    EXPECT_FALSE(l.seq.is_present());
    EXPECT_EQ(hex(der(l)), hex(bytes("30 02 31 00")));
}

TEST(AsnLists, DecodeOwnsElements) {
    PYXASNSequenceOf<PYXASNInteger> l;
    EXPECT_EQ(read_hex(l, "30 06 02 01 01 02 01 02"), 0);
    ASSERT_EQ(l.get_child_count(), 2u);
    EXPECT_EQ(value_of(*l[0]), 1);
    EXPECT_EQ(value_of(*l.get_child(1)), 2);
    EXPECT_EQ(read_hex(l, "30 06 02 01 01 04 01 02"), ASN_WRONG_TYPE);
    EXPECT_EQ(l.get_child_count(), 1u) << "the element read before the bad one stays";
    EXPECT_FALSE(l.is_present());
    EXPECT_EQ(read_hex(l, "30 80 02 01 01 02 01 02 02 01 03 00 00"), 0);
    EXPECT_EQ(l.get_child_count(), 3u);
    EXPECT_EQ(hex(der(l)), hex(bytes("30 09 02 01 01 02 01 02 02 01 03")));
    EXPECT_EQ(read_hex(l, "30 00"), 0);
    EXPECT_EQ(l.get_child_count(), 0u);
}

// An element type whose read succeeds without consuming anything.
struct OptionalInteger : PYXASNInteger {
    explicit OptionalInteger(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNInteger(t) {
        set_optional(true);
    }
};

TEST(AsnLists, ElementThatConsumesNothingEndsTheDecode) {
    PYXASNSequenceOf<OptionalInteger> seq;
    EXPECT_EQ(read_hex(seq, "30 03 04 01 00"), ASN_WRONG_TYPE);
    PYXASNSetOf<OptionalInteger> set;
    EXPECT_EQ(read_hex(set, "31 03 04 01 00"), ASN_WRONG_TYPE);
    EXPECT_EQ(read_hex(seq, "30 03 02 01 07"), 0);
    EXPECT_EQ(value_of(*seq[0]), 7);
}

TEST(AsnWrappers, ImplicitAndExplicit) {
    PYXASNImplicit<PYXASNInteger, 2, 0> imp;
    imp.inner.set_value(5);
    EXPECT_EQ(hex(der(imp)), hex(bytes("80 01 05")));
    PYXASNExplicit<PYXASNInteger, 2, 0> exp;
    exp.inner.set_value(5);
    EXPECT_EQ(hex(der(exp)), hex(bytes("A0 03 02 01 05")));

    PYXASNImplicit<PYXASNInteger, 2, 0> imp2;
    EXPECT_EQ(read_hex(imp2, "80 01 07"), 0);
    EXPECT_EQ(value_of(imp2.inner), 7);
    EXPECT_EQ(read_hex(imp2, "02 01 07"), ASN_WRONG_TYPE);
    PYXASNExplicit<PYXASNInteger, 2, 0> exp2;
    EXPECT_EQ(read_hex(exp2, "A0 03 02 01 07"), 0);
    EXPECT_EQ(value_of(exp2.inner), 7);
    EXPECT_EQ(read_hex(exp2, "A0 03 04 01 07"), ASN_WRONG_TYPE);

    PYXASNImplicit<PYXASNInteger, 2, 200> high;
    EXPECT_EQ(read_hex(high, "9F 81 48 01 05"), 0);
    EXPECT_EQ(hex(der(high)), hex(bytes("9F 81 48 01 05")));
}

TEST(AsnWrappers, OptionalAndDefaultForwarded) {
    struct S : PYXASNSequence {
        PYXASNExplicit<PYXASNInteger, 2, 0> version;
        PYXASNImplicit<PYXASNBoolean, 2, 1> flag;
        PYXASNInteger serial;
        S() {
            register_child(&version);
            register_child(&flag);
            register_child(&serial);
            version.set_optional(true);
            flag.inner.set_default_value(false);
        }
    } s;
    EXPECT_TRUE(s.version.inner.is_optional());
    EXPECT_TRUE(s.flag.is_defaultable());
    s.serial.set_value(9);
    EXPECT_EQ(hex(der(s)), hex(bytes("30 03 02 01 09")));
    s.flag.inner.set_value(true);
    s.version.inner.set_value(2);
    EXPECT_EQ(hex(der(s)), hex(bytes("30 0B A0 03 02 01 02 81 01 FF 02 01 09")));
    s.flag.inner.set_value(false);
    EXPECT_EQ(hex(der(s)), hex(bytes("30 08 A0 03 02 01 02 02 01 09")));

    EXPECT_EQ(read_hex(s, "30 03 02 01 04"), 0);
    EXPECT_FALSE(s.version.is_present());
    bool flag = true;
    EXPECT_EQ(s.flag.inner.get_value(flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(value_of(s.serial), 4);
}

TEST(AsnWrappers, ImplicitHandsTheFormToItsMember) {
    struct Case {
        const char* name;
        const char* input;
        const char* value;
    };
    const Case cases[] = {
        {"primitive", "80 02 41 42", "AB"},
        {"constructed indefinite", "A0 80 04 01 41 04 01 42 00 00", "AB"},
        {"constructed definite", "A0 06 04 01 41 04 01 42", "AB"},
    };
    for (const Case& c : cases) {
        PYXASNImplicit<PYXASNOctetString, 2, 0> s;
        std::uint32_t consumed;
        ASSERT_EQ(read_hex(s, c.input, &consumed), 0) << c.name;
        EXPECT_EQ(consumed, bytes(c.input).size()) << c.name;
        unsigned char* p;
        std::uint32_t n;
        ASSERT_EQ(s.inner.get_value(p, n), 0) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), c.value) << c.name;
        EXPECT_EQ(hex(der(s)), hex(bytes("80 02 41 42"))) << c.name;
    }
    PYXASNImplicit<PYXASNSequenceOf<PYXASNInteger>, 2, 1> list;
    ASSERT_EQ(read_hex(list, "A1 80 02 01 01 02 01 02 00 00"), 0);
    EXPECT_EQ(list.get_child_count(), 2u);
    EXPECT_EQ(hex(der(list)), hex(bytes("A1 06 02 01 01 02 01 02")));
}

struct IntOrBool : PYXASNChoice {
    PYXASNInteger i;
    PYXASNBoolean b;
    explicit IntOrBool(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNChoice(t) {
        register_child(&i);
        register_child(&b);
    }
};

TEST(AsnWrappers, ImplicitRefusesPolymorphicMembers) {
    try {
        PYXASNImplicit<IntOrBool, 2, 0> bad;
        FAIL() << "no exception";
    } catch (const PYXASNException& e) {
        EXPECT_EQ(e.getError(), ASN_WRONG_TYPE);
        EXPECT_EQ(e.getLine(), 1024);
        EXPECT_EQ(e.getFile(), PYXString("asnbase"));
        EXPECT_EQ(e.getMessage(), PYXString("Attempted to implicitly tag polymorphic object"));
    }
    PYXASNExplicit<IntOrBool, 2, 0> fine;
    fine.inner.b.set_value(true);
    fine.inner.select(1);
    EXPECT_EQ(hex(der(fine)), hex(bytes("A0 03 01 01 FF")));
}

TEST(AsnChoice, ReadSelectWrite) {
    IntOrBool c;
    EXPECT_EQ(c.selected(), -1);
    int r;
    der(c, &r);
    EXPECT_EQ(r, ASN_NO_SELECTION);
    EXPECT_EQ(read_hex(c, "01 01 FF"), 0);
    EXPECT_EQ(c.selected(), 1);
    EXPECT_EQ(hex(der(c)), hex(bytes("01 01 FF")));
    std::uint32_t consumed;
    EXPECT_EQ(read_hex(c, "04 00", &consumed), ASN_WRONG_TYPE);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(c.selected(), -1);
    c.set_optional(true);
    EXPECT_EQ(read_hex(c, "04 00"), 0);
    EXPECT_EQ(c.select(2), ASN_SELECTION_OUT_OF_RANGE);
    c.i.set_value(3);
    EXPECT_EQ(c.select(0), 0);
    EXPECT_TRUE(c.is_present());
    EXPECT_EQ(hex(der(c)), hex(bytes("02 01 03")));
    EXPECT_TRUE(c.is_encoding_valid());
}

TEST(AsnChoice, MisuseThrows) {
    IntOrBool c;
    struct Case {
        const char* name;
        std::function<void()> call;
        int line;
        const char* message;
    };
    PYXASNBuffer out(PYXASN_ORDINARY);
    std::string in = bytes("02 01 05");
    PYXASNCBuffer v = asntest::view(in);
    const Case cases[] = {
        {"set_tag", [&] { c.set_tag(3); }, 2862,
         "PYXASNChoice::set_tag() called, can't change tag of ASN.1 CHOICE object"},
        {"decode_value", [&] { c.decode_value(v, 3); }, 2904,
         "PYXASNChoice::decode_value() called"},
        {"encode_value", [&] { c.encode_value(out); }, 2914, "PYXASNChoice::encode_value() called"},
    };
    for (const Case& k : cases) {
        try {
            k.call();
            ADD_FAILURE() << k.name << ": no exception";
        } catch (const PYXASNException& e) {
            EXPECT_EQ(e.getError(), ASN_WRONG_TYPE) << k.name;
            EXPECT_EQ(e.getLine(), k.line) << k.name;
            EXPECT_EQ(e.getMessage(), PYXString(k.message)) << k.name;
        }
    }
    EXPECT_EQ(c.set_tag_unchecked(7), 0);
    EXPECT_EQ(c.get_tag(), 7u);
}

TEST(AsnChoice, MemberOfASet) {
    struct S : PYXASNSet {
        IntOrBool c;
        PYXASNImplicit<PYXASNInteger, 2, 3> n;
        S() {
            register_child(&c);
            register_child(&n);
        }
    } s;
    s.c.b.set_value(false);
    s.c.select(1);
    s.n.inner.set_value(1);
    EXPECT_EQ(hex(der(s)), hex(bytes("31 06 01 01 00 83 01 01")));
    S t;
    EXPECT_EQ(read_hex(t, "31 06 83 01 01 02 01 05"), 0);
    EXPECT_EQ(t.c.selected(), 0);
}

int g_preparseCalls;
PYXASNInteger* g_syntax;
int install_integer(PYXASNAny* any) {
    ++g_preparseCalls;
    return any->set_syntax(g_syntax);
}
int refuse(PYXASNAny*) {
    return ASN_INVALID_PARAMETER;
}

TEST(AsnAny, RawContentsKeepTheirIdentifier) {
    struct Case {
        const char* name;
        const char* input;
        int expected;
    };
    const Case cases[] = {
        {"constructed context tag", "A3 03 02 01 01", 0},
        {"high tag primitive", "9F 81 48 01 05", 0},
        {"application constructed", "7F 81 00 02 05 00", 0},
        {"empty", "04 00", 0},
        {"indefinite", "30 80 00 00", ASN_INDEFINITE_NOT_ALLOWED},
        {"truncated", "30 05 02 01", ASN_NO_MORE_DATA},
    };
    for (const Case& c : cases) {
        PYXASNAny any;
        EXPECT_EQ(read_hex(any, c.input), c.expected) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(hex(der(any)), hex(bytes(c.input))) << c.name;
        }
    }
    PYXASNAny any;
    read_hex(any, "A3 03 02 01 01");
    unsigned char* p;
    std::uint32_t n;
    ASSERT_EQ(any.get_value(p, n), 0);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(p), n)), hex(bytes("02 01 01")));
}

TEST(AsnAny, SyntaxObjectAndCallbacks) {
    struct AlgorithmId : PYXASNSequence {
        PYXASNObjectID algorithm;
        PYXASNAny parameters;
        AlgorithmId() {
            register_child(&algorithm);
            register_child(&parameters);
            parameters.set_optional(true);
        }
    };
    AlgorithmId raw;
    const char* rsa = "30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00";
    ASSERT_EQ(read_hex(raw, rsa), 0);
    EXPECT_EQ(hex(der(raw)), hex(bytes(rsa)));

    AlgorithmId typed;
    PYXASNInteger param;
    g_syntax = &param;
    g_preparseCalls = 0;
    typed.parameters.set_preparse(install_integer);
    ASSERT_EQ(read_hex(typed, "30 07 06 02 2A 03 02 01 07"), 0);
    EXPECT_EQ(g_preparseCalls, 1);
    EXPECT_EQ(value_of(param), 7);
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    EXPECT_EQ(typed.parameters.get_value(p, n), ASN_SPECIFIC_SYNTAX_ESTABLISHED);
    EXPECT_EQ(typed.parameters.set_value(p, 0), ASN_SPECIFIC_SYNTAX_ESTABLISHED);
    EXPECT_EQ(hex(der(typed)), hex(bytes("30 07 06 02 2A 03 02 01 07")));
    param.set_value(300);
    EXPECT_FALSE(typed.is_encoding_valid()) << "a change in the syntax object reaches up";
    EXPECT_EQ(hex(der(typed)), hex(bytes("30 08 06 02 2A 03 02 02 01 2C")));

    typed.parameters.set_preencode(refuse);
    int r;
    der(typed.parameters, &r);
    EXPECT_EQ(r, ASN_INVALID_PARAMETER);
    typed.parameters.set_preencode(nullptr);
    typed.parameters.set_preparse(refuse);
    EXPECT_EQ(read_hex(typed.parameters, "02 01 01"), ASN_INVALID_PARAMETER);
    typed.parameters.set_preparse(nullptr);
    typed.parameters.set_syntax(nullptr);
    EXPECT_EQ(read_hex(typed.parameters, "05 00"), 0);
    EXPECT_EQ(hex(der(typed.parameters)), hex(bytes("05 00")));
}

TEST(AsnAny, SyntaxObjectsInASetOf) {
    PYXASNSetOf<PYXASNAny> values;
    PYXASNInteger a, b;
    a.set_value(2);
    b.set_value(1);
    values.add_child()->set_syntax(&a);
    values.add_child()->set_syntax(&b);
    EXPECT_EQ(hex(der(values)), hex(bytes("31 06 02 01 02 02 01 01")));
    values.get_child(0)->set_syntax(nullptr);
    values.get_child(1)->set_syntax(nullptr);
}

}  // namespace

namespace {

// A structure with members of every kind of presence behaviour.
struct Mixed : PYXASNSequence {
    PYXASNInteger required;
    PYXASNInteger optional;
    PYXASNBoolean defaulted;
    PYXASNSequenceOf<PYXASNInteger> list;
    PYXASNExplicit<PYXASNInteger, 2, 0> tagged;
    PYXASNImplicit<PYXASNOctetString, 2, 1> implicit;
    PYXASNNull null;
    Mixed() {
        PYXASNObject* members[] = {&required, &optional, &defaulted, &list,
                                   &tagged,   &implicit, &null};
        for (PYXASNObject* m : members) register_child(m);
        optional.set_optional(true);
        defaulted.set_default_value(false);
        implicit.set_optional(true);
    }
};

// The presence rule, computed from the members' current answers.
bool expected_presence(const PYXASNComposite& c, bool emptyPermitted) {
    unsigned counted = 0;
    for (unsigned i = 0; i < c.get_child_count(); ++i) {
        const PYXASNObject* m = c.get_child(i);
        if (!m->is_valid(false))
            return false;
        if (m->is_present() || m->is_defaultable())
            ++counted;
    }
    return counted != 0 || emptyPermitted;
}

TEST(AsnPresence, KeptInStepWithTheMembers) {
    Mixed m;
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const unsigned char bytes2[] = {0x41, 0x42};
    std::string outside = bytes("30 0B 02 01 05 02 01 06 30 03 02 01 07 05 00");
    for (int step = 0; step < 5000; ++step) {
        unsigned op = next(18);
        switch (op) {
            case 0:
                m.required.set_value(static_cast<std::int32_t>(step));
                break;
            case 1:
                m.required.empty();
                break;
            case 2:
                m.optional.set_value(1);
                break;
            case 3:
                m.optional.empty();
                break;
            case 4:
                m.optional.set_optional(next(2) == 0);
                break;
            case 5:
                m.defaulted.set_value(next(2) == 0);
                break;
            case 6:
                m.defaulted.empty();
                break;
            case 7:
                m.list.add_child()->set_value(static_cast<std::int32_t>(step));
                break;
            case 8:
                m.list.add_child();
                break;
            case 9:
                m.list.delete_child(next(4));
                break;
            case 10:
                m.list.set_optional(next(2) == 0);
                break;
            case 11:
                m.tagged.inner.set_value(2);
                break;
            case 12:
                m.tagged.inner.empty();
                break;
            case 13:
                m.implicit.inner.set_value(bytes2, 2);
                break;
            case 14:
                m.implicit.inner.empty();
                break;
            case 15: {
                PYXASNCBuffer v = asntest::view(outside);
                m.read(v);
                break;
            }
            // Straight to the members of the wrappers, past the wrappers.
            case 16:
                m.implicit.inner.set_optional(next(2) == 0);
                break;
            case 17:
                m.tagged.inner.set_optional(next(2) == 0);
                break;
        }
        const PYXASNInteger& inner = m.tagged.inner;
        ASSERT_EQ(m.tagged.is_present(),
                  inner.is_valid(false) && (inner.is_present() || inner.is_defaultable()))
            << "step " << step;
        ASSERT_EQ(m.is_present(), expected_presence(m, true))
            << "step " << step << ", operation " << op;
    }
}

}  // namespace

namespace {

using asntest::shown;

TEST(AsnDisplay, CompositesAndChoices) {
    IntBool s;
    s.a.set_value(5);
    EXPECT_EQ(shown(s, false),
              "COMPOSITE-OBJECT(tag=16, class=0) {OBJECT(tag=2, class=0) / error " +
                  std::to_string(ASN_VALUE_NOT_SET))
        << "an absent member without a default ends the display";
    s.b.set_value(true);
    EXPECT_EQ(shown(s, false),
              "COMPOSITE-OBJECT(tag=16, class=0) {OBJECT(tag=2, class=0)OBJECT(tag=1, class=0)");
    EXPECT_EQ(shown(s, true),
              "PYXASNObject(valid=Y, present=Y, optional=N, defaultable=N, enc_valid=N)\n"
              "  PYXASNObject(valid=Y, present=Y, optional=N, defaultable=N, enc_valid=N)\n"
              "  PYXASNObject(valid=Y, present=Y, optional=Y, defaultable=N, enc_valid=N)\n");

    IntOrBool c;
    c.b.set_value(false);
    c.select(1);
    EXPECT_EQ(shown(c, true),
              "PYXASNObject(valid=Y, present=Y, optional=N, defaultable=N, enc_valid=N)\n"
              "  PYXASNObject(valid=N, present=N, optional=N, defaultable=N, enc_valid=N)\n"
              " SELECTED:\n"
              "  PYXASNObject(valid=Y, present=Y, optional=N, defaultable=N, enc_valid=N)\n");
}

}  // namespace

namespace {

// Links between objects that live apart: an object linked into a structure
// from outside is let go when the structure goes or drops it, and a change of
// it afterwards reaches nothing that is gone.
struct Alternatives : PYXASNChoice {
    explicit Alternatives(PYXASNObject& a, PYXASNObject& b) {
        register_child(&a);
        register_child(&b);
    }
};

TEST(AsnLinks, AnySyntaxObjectOutlivesOrIsReplaced) {
    PYXASNInteger outlives;
    {
        PYXASNAny any;
        any.set_syntax(&outlives);
        outlives.set_value(1);
        EXPECT_EQ(hex(der(any)), hex(bytes("02 01 01")));
    }
    EXPECT_EQ(outlives.get_parent(), nullptr);
    outlives.set_value(2);
    EXPECT_EQ(hex(der(outlives)), hex(bytes("02 01 02")));

    PYXASNAny any;
    PYXASNInteger first, second;
    any.set_syntax(&first);
    any.set_syntax(&second);
    EXPECT_EQ(first.get_parent(), nullptr);
    first.set_value(3);
    second.set_value(4);
    EXPECT_EQ(hex(der(any)), hex(bytes("02 01 04")));

    // The syntax object goes first: the ANY stops being its proxy.
    {
        PYXASNInteger shortLived;
        shortLived.set_value(5);
        any.set_syntax(&shortLived);
        EXPECT_EQ(hex(der(any)), hex(bytes("02 01 05")));
    }
    EXPECT_EQ(any.get_syntax(), nullptr);
    EXPECT_FALSE(any.is_present());
    EXPECT_EQ(read_hex(any, "05 00"), 0);
    EXPECT_EQ(hex(der(any)), hex(bytes("05 00")));
}

TEST(AsnLinks, ChoiceAlternativesFromOutside) {
    PYXASNInteger i;
    PYXASNBoolean b;
    {
        Alternatives c(i, b);
        b.set_value(true);
        c.select(1);
        EXPECT_EQ(hex(der(c)), hex(bytes("01 01 FF")));
    }
    EXPECT_EQ(i.get_parent(), nullptr);
    EXPECT_EQ(b.get_parent(), nullptr);
    i.set_value(7);
    b.set_value(false);
    EXPECT_EQ(hex(der(b)), hex(bytes("01 01 00")));

    // An alternative that goes first leaves the CHOICE without it.
    PYXASNInteger kept;
    auto* gone = new PYXASNBoolean;
    Alternatives c(kept, *gone);
    gone->set_value(true);
    c.select(1);
    delete gone;
    EXPECT_EQ(c.get_child_count(), 1u);
    EXPECT_EQ(c.selected(), -1);
    kept.set_value(9);
    EXPECT_EQ(c.select(0), 0);
    EXPECT_EQ(hex(der(c)), hex(bytes("02 01 09")));
}

TEST(AsnLinks, WrapperInnerObjects) {
    PYXASNInteger typedExplicit, typedImplicit;
    {
        PYXASNExplicit<PYXASNAny, 2, 0> e;
        PYXASNImplicit<PYXASNAny, 2, 1> m;
        e.inner.set_syntax(&typedExplicit);
        m.inner.set_syntax(&typedImplicit);
        typedExplicit.set_value(1);
        typedImplicit.set_value(2);
        EXPECT_EQ(hex(der(e)), hex(bytes("A0 03 02 01 01")));
        EXPECT_EQ(hex(der(m)), hex(bytes("81 01 02")));
    }
    typedExplicit.set_value(3);
    typedImplicit.set_value(4);
    EXPECT_EQ(typedExplicit.get_parent(), nullptr);
    EXPECT_EQ(typedImplicit.get_parent(), nullptr);
}

TEST(AsnLinks, ListElements) {
    PYXASNInteger deleted, emptied, destroyed;
    {
        PYXASNSequenceOf<PYXASNAny> list;
        list.add_child()->set_syntax(&deleted);
        list.add_child()->set_syntax(&emptied);
        deleted.set_value(1);
        emptied.set_value(2);
        EXPECT_EQ(hex(der(list)), hex(bytes("30 06 02 01 01 02 01 02")));
        list.delete_child(0);
        deleted.set_value(3);
        EXPECT_EQ(deleted.get_parent(), nullptr);
        // Decoding replaces the elements.
        EXPECT_EQ(read_hex(list, "30 03 05 01 00"), 0);
        emptied.set_value(4);
        EXPECT_EQ(emptied.get_parent(), nullptr);
        list.get_child(0)->set_syntax(&destroyed);
    }
    destroyed.set_value(5);
    EXPECT_EQ(destroyed.get_parent(), nullptr);
}

}  // namespace

namespace {

// An end-of-contents closes indefinite contents: no ANY takes it as a value.
struct AnyOrInteger : PYXASNChoice {
    PYXASNInteger i;
    PYXASNAny any;
    AnyOrInteger() {
        register_child(&i);
        register_child(&any);
    }
};

struct OidThenAny : PYXASNSequence {
    PYXASNObjectID algorithm;
    PYXASNAny parameters;
    OidThenAny() {
        register_child(&algorithm);
        register_child(&parameters);
        parameters.set_optional(true);
    }
};

struct OidThenChoice : PYXASNSequence {
    PYXASNObjectID algorithm;
    AnyOrInteger parameters;
    OidThenChoice() {
        register_child(&algorithm);
        register_child(&parameters);
        parameters.set_optional(true);
    }
};

TEST(AsnAny, EndOfContentsIsNoValue) {
    const char* streamed = "30 80 06 03 55 1D 0F 00 00";
    OidThenAny a;
    ASSERT_EQ(read_hex(a, streamed), 0);
    EXPECT_TRUE(a.algorithm.is_present());
    EXPECT_FALSE(a.parameters.is_present());
    EXPECT_EQ(hex(der(a)), hex(bytes("30 05 06 03 55 1D 0F")));

    OidThenChoice c;
    ASSERT_EQ(read_hex(c, streamed), 0);
    EXPECT_EQ(c.parameters.selected(), -1);
    EXPECT_EQ(hex(der(c)), hex(bytes("30 05 06 03 55 1D 0F")));

    // Present parameters before the end-of-contents still read.
    ASSERT_EQ(read_hex(a, "30 80 06 03 55 1D 0F 05 00 00 00"), 0);
    EXPECT_EQ(hex(der(a)), hex(bytes("30 07 06 03 55 1D 0F 05 00")));
    ASSERT_EQ(read_hex(c, "30 80 06 03 55 1D 0F 04 01 AA 00 00"), 0);
    EXPECT_EQ(c.parameters.selected(), 1);
    EXPECT_EQ(hex(der(c)), hex(bytes("30 08 06 03 55 1D 0F 04 01 AA")));

    // Identifier 00 with a long-form zero length would be written back as
    // 00 00, which reads differently: it is no value either.
    for (const char* zero : {"00 81 00", "00 82 00 00", "00 84 00 00 00 00"}) {
        PYXASNAny any;
        EXPECT_EQ(read_hex(any, zero), ASN_WRONG_TYPE) << zero;
        EXPECT_FALSE(any.is_present()) << zero;
    }
}

}  // namespace

namespace {

// A CHOICE in a SET takes its place by the tag of the alternative it holds.
struct TaggedChoice : PYXASNChoice {
    PYXASNImplicit<PYXASNBoolean, 2, 6> flag;
    PYXASNImplicit<PYXASNInteger, 2, 1> number;
    TaggedChoice() {
        register_child(&flag);
        register_child(&number);
    }
};

TEST(AsnChoice, SortedInASetByItsAlternative) {
    struct S : PYXASNSet {
        TaggedChoice c;
        PYXASNImplicit<PYXASNInteger, 2, 3> n;
        S() {
            register_child(&c);
            register_child(&n);
        }
    } s;
    s.n.inner.set_value(1);
    s.c.flag.inner.set_value(true);
    s.c.select(0);
    EXPECT_EQ(hex(der(s)), hex(bytes("31 06 83 01 01 86 01 FF")));
    // Another selection moves it.
    s.c.number.inner.set_value(2);
    s.c.select(1);
    EXPECT_EQ(hex(der(s)), hex(bytes("31 06 81 01 02 83 01 01")));

    S t;
    ASSERT_EQ(read_hex(t, "31 06 86 01 FF 83 01 01"), 0);
    EXPECT_EQ(hex(der(t)), hex(bytes("31 06 83 01 01 86 01 FF")));
}

}  // namespace

namespace {

// Long decoded lists share allocations among their elements; deleting,
// adding and decoding again behave as for any list.
TEST(AsnLists, LongDecodedListsChangeLikeAnyOther) {
    auto list_of = [](int from, int n) {
        std::string contents;
        for (int i = 0; i < n; ++i)
            contents += "\x02\x01" + std::string(1, static_cast<char>(from + i));
        return "\x30" + std::string(1, static_cast<char>(contents.size())) + contents;
    };
    PYXASNSequenceOf<PYXASNInteger> list;
    for (int round = 0; round < 3; ++round) {
        std::string in = list_of(round, 40);
        PYXASNCBuffer v = asntest::view(in);
        ASSERT_EQ(list.read(v), 0) << round;
        ASSERT_EQ(list.get_child_count(), 40u);
        EXPECT_EQ(der(list), in) << round;
        for (int i = 0; i < 10; ++i) list.delete_child(5);
        list.add_child()->set_value(100);
        ASSERT_EQ(list.get_child_count(), 31u);
        EXPECT_EQ(value_of(*list.get_child(5)), round + 15);
        EXPECT_EQ(value_of(*list.get_child(30)), 100);
    }
    EXPECT_EQ(read_hex(list, "30 03 02 01 07"), 0);
    EXPECT_EQ(list.get_child_count(), 1u);
    EXPECT_EQ(read_hex(list, "30 05 02 01 07 04 00"), ASN_WRONG_TYPE);
}

// A list made with room for its members decodes, changes and goes like one
// made without.
TEST(AsnLists, ListsMadeWithRoom) {
    struct Case {
        const char* name;
        unsigned room;
        int elements;
    };
    const Case cases[] = {
        {"no room, short", 0, 2},       {"room inside the object", 3, 40},
        {"room for a few, short", 4, 2}, {"room for a few, long", 4, 40},
        {"room for many, long", 64, 40},
    };
    for (const Case& c : cases) {
        std::string contents;
        for (int i = 0; i < c.elements; ++i)
            contents += "\x02\x01" + std::string(1, static_cast<char>(i));
        std::string in = "\x30" + std::string(1, static_cast<char>(contents.size())) + contents;
        auto* list = new PYXASNSequenceOf<PYXASNInteger>(c.room);
        for (int round = 0; round < 2; ++round) {
            PYXASNCBuffer v = asntest::view(in);
            ASSERT_EQ(list->read(v), 0) << c.name;
            ASSERT_EQ(list->get_child_count(), static_cast<unsigned>(c.elements)) << c.name;
            EXPECT_EQ(der(*list), in) << c.name;
        }
        list->delete_child(0);
        list->add_child()->set_value(100);
        EXPECT_EQ(value_of(*list->get_child(static_cast<unsigned>(c.elements) - 1)), 100)
            << c.name;
        delete list;
    }
}

// A decoded list keeps no spare room; it grows again at either end as
// elements are added.
TEST(AsnLists, DecodedListsGrowAgain) {
    struct Case {
        const char* name;
        int elements;
    };
    const Case cases[] = {
        {"inside the object", 3}, {"one past the object", 4}, {"eleven", 11},
        {"a few dozen", 40},      {"two hundred", 200},
    };
    for (const Case& c : cases) {
        std::string contents;
        for (int i = 0; i < c.elements; ++i)
            contents += "\x02\x02\x01" + std::string(1, static_cast<char>(i));
        std::string in = "\x30\x82" + std::string(1, static_cast<char>(contents.size() >> 8)) +
                         std::string(1, static_cast<char>(contents.size())) + contents;
        PYXASNSequenceOf<PYXASNInteger> list;
        PYXASNCBuffer v = asntest::view(in);
        ASSERT_EQ(list.read(v), 0) << c.name;
        const int added = 20;
        for (int i = 0; i < added; ++i) {
            list.add_child()->set_value(1000 + i);
            list.add_child_before()->set_value(-1 - i);
        }
        ASSERT_EQ(list.get_child_count(), static_cast<unsigned>(c.elements + 2 * added)) << c.name;
        for (int i = 0; i < added; ++i) {
            EXPECT_EQ(value_of(*list.get_child(static_cast<unsigned>(i))), i - added) << c.name;
            EXPECT_EQ(value_of(*list.get_child(static_cast<unsigned>(added + c.elements + i))),
                      1000 + i)
                << c.name;
        }
        for (int i = 0; i < c.elements; ++i)
            EXPECT_EQ(value_of(*list.get_child(static_cast<unsigned>(added + i))), 256 + i)
                << c.name;
    }
}

}  // namespace
