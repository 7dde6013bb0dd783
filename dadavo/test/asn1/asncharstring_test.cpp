#include "asncharstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pyxasnutility.h"
#include "pyxexception.h"
#include "testsupport.h"
#include "x500testutil.h"

using x500test::bytes;
using x500test::unhex;
using x500test::view;

namespace {

std::string value_hex(const PYXASNCharString& s) {
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    if (s.get_value(p, n) != 0)
        return "absent";
    return pyxtest::hex(std::string(reinterpret_cast<char*>(p), n));
}

std::string der_hex(const PYXASNObject& o) {
    PYXASNBuffer out;
    int r = o.write(out);
    return r == 0 ? pyxtest::hex(bytes(out)) : "error " + std::to_string(r);
}

enum Kind { DIRECTORY, IA5, PRINTABLE, VISIBLE, TELETEX, BMP, UNIVERSAL, UTF8 };

std::unique_ptr<PYXASNCharString> make(Kind k) {
    switch (k) {
        case DIRECTORY:
            return std::make_unique<PYXASNDirectoryString>();
        case IA5:
            return std::make_unique<PYXASNIA5String>();
        case PRINTABLE:
            return std::make_unique<PYXASNPrintableString>();
        case VISIBLE:
            return std::make_unique<PYXASNVisibleString>();
        case TELETEX:
            return std::make_unique<PYXASNTeletexString>();
        case BMP:
            return std::make_unique<PYXASNBMPString>();
        case UNIVERSAL:
            return std::make_unique<PYXASNUniversalString>();
        case UTF8:
            return std::make_unique<PYXASNUTF8String>();
    }
    return nullptr;
}

// Stores bytes raw in the given code set.
int set_raw(PYXASNCharString& s, std::uint32_t cs, const std::string& b) {
    PYXASNCBuffer v = view(b);
    switch (cs) {
        case PYXASN_CODESET_UTF8:
            return s.set_value_UTF8(v);
        case PYXASN_CODESET_PRINTABLE:
            return s.set_value_printable(v);
        case PYXASN_CODESET_T61:
            return s.set_value_T61(v);
        case PYXASN_CODESET_IA5:
            return s.set_value_IA5(v, false);
        case PYXASN_CODESET_VISIBLE:
            return s.set_value_visible(v);
        case PYXASN_CODESET_UNIVERSAL:
            return s.set_value_Univ(v);
        case PYXASN_CODESET_BMP:
            return s.set_value_BMP(v);
    }
    return -1;
}

int get(const PYXASNCharString& s, std::uint32_t cs, PYXASNBuffer& out) {
    switch (cs) {
        case PYXASN_CODESET_UTF8:
            return s.get_value_UTF8(out);
        case PYXASN_CODESET_PRINTABLE:
            return s.get_value_printable(out);
        case PYXASN_CODESET_T61:
            return s.get_value_T61(out);
        case PYXASN_CODESET_IA5:
            return s.get_value_IA5(out);
        case PYXASN_CODESET_VISIBLE:
            return s.get_value_visible(out);
        case PYXASN_CODESET_UNIVERSAL:
            return s.get_value_Univ(out);
        case PYXASN_CODESET_BMP:
            return s.get_value_BMP(out);
    }
    return -1;
}

int convert(PYXASNCharString& s, std::uint32_t cs) {
    switch (cs) {
        case PYXASN_CODESET_UTF8:
            return s.convert2UTF8();
        case PYXASN_CODESET_PRINTABLE:
            return s.convert2printable();
        case PYXASN_CODESET_T61:
            return s.convert2T61();
        case PYXASN_CODESET_IA5:
            return s.convert2IA5();
        case PYXASN_CODESET_VISIBLE:
            return s.convert2visible();
        case PYXASN_CODESET_UNIVERSAL:
            return s.convert2Univ();
        case PYXASN_CODESET_BMP:
            return s.convert2BMP();
    }
    return -1;
}

}  // namespace

// Setting from IA5 text with code-set choice.
TEST(PYXASNCharString, ChoosesTheCodeSetForIA5Text) {
    struct Case {
        const char* name;
        Kind kind;
        const char* text;  // hex
        int rc;
        std::uint32_t codeset;
        const char* der;  // hex of the element after the call
    };
    const Case cases[] = {
        {"printable text", DIRECTORY, "4E6F727468204C74642E", 0, PYXASN_CODESET_PRINTABLE,
         "13 0A 4E 6F 72 74 68 20 4C 74 64 2E"},
        {"ampersand: Teletex", DIRECTORY, "522644", 0, PYXASN_CODESET_T61, "14 03 52 26 44"},
        {"tilde: UTF-8", DIRECTORY, "787E79", 0, PYXASN_CODESET_UTF8, "0C 03 78 7E 79"},
        {"accented letter in T.61", DIRECTORY, "E9", 0, PYXASN_CODESET_T61, "14 02 C2 65"},
        {"number sign moves in T.61", DIRECTORY, "612362", 0, PYXASN_CODESET_T61, "14 03 61 A6 62"},
        {"empty text is printable", DIRECTORY, "", 0, PYXASN_CODESET_PRINTABLE, "13 00"},
        {"backslash and high byte: UTF-8", DIRECTORY, "5CFF", 0, PYXASN_CODESET_UTF8,
         "0C 03 5C C3 BF"},
        {"PrintableString refuses an ampersand", PRINTABLE, "522644", ASN_CODESET_NOT_PERMITTED,
         PYXASN_CODESET_PRINTABLE, ""},
        {"IA5String takes anything", IA5, "5226447EE9", 0, PYXASN_CODESET_IA5,
         "16 05 52 26 44 7E E9"},
        {"VisibleString", VISIBLE, "617E", 0, PYXASN_CODESET_VISIBLE, "1A 02 61 7E"},
        {"VisibleString refuses a control", VISIBLE, "6101", ASN_CODESET_NOT_PERMITTED,
         PYXASN_CODESET_VISIBLE, ""},
        {"TeletexString refuses a tilde", TELETEX, "787E79", ASN_CODESET_NOT_PERMITTED,
         PYXASN_CODESET_T61, ""},
        {"BMPString widens", BMP, "41E9", 0, PYXASN_CODESET_BMP, "1E 04 00 41 00 E9"},
        {"UniversalString widens", UNIVERSAL, "41", 0, PYXASN_CODESET_UNIVERSAL,
         "1C 04 00 00 00 41"},
        {"UTF8String", UTF8, "E9", 0, PYXASN_CODESET_UTF8, "0C 02 C3 A9"},
    };
    for (const Case& c : cases) {
        auto s = make(c.kind);
        std::string text = unhex(c.text);
        EXPECT_EQ(c.rc, s->set_value_IA5(view(text), true)) << c.name;
        EXPECT_EQ(c.codeset, s->get_codeset()) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(c.der, der_hex(*s)) << c.name;
        } else {
            EXPECT_EQ("absent", value_hex(*s)) << c.name << ": the value stays unset";
        }
    }
}

TEST(PYXASNCharString, RawSettersStoreWithoutCheckingCharacters) {
    PYXASNPrintableString p;
    EXPECT_EQ(ASN_CODESET_NOT_PERMITTED, p.set_value_IA5("R&D", true));
    EXPECT_EQ(0, p.set_value_printable("R&D")) << "the raw setter does not look at the text";
    EXPECT_EQ("13 03 52 26 44", der_hex(p));
    EXPECT_EQ(ASN_CODESET_NOT_PERMITTED, p.set_value_UTF8("x"));
    EXPECT_EQ(ASN_CODESET_NOT_PERMITTED, p.set_value_IA5("x", false));
    EXPECT_EQ(ASN_CODESET_NOT_PERMITTED, p.set_codeset(PYXASN_CODESET_UTF8));
    EXPECT_EQ("52 26 44", value_hex(p)) << "refusals leave the value";
    EXPECT_EQ(PYXASN_CODESET_PRINTABLE, p.get_tag());

    const std::uint16_t units[] = {0x0041, 0x4E2D, 0};
    PYXASNBMPString b;
    EXPECT_EQ(0, b.set_value_BMP(units));
    EXPECT_EQ("00 41 4E 2D", value_hex(b));
    const std::uint32_t chars[] = {0x41, 0x10FFFF, 0};
    PYXASNUniversalString u;
    EXPECT_EQ(0, u.set_value_Univ(chars));
    EXPECT_EQ("00 00 00 41 00 10 FF FF", value_hex(u));

    PYXASNDirectoryString d;
    EXPECT_EQ(PYXASN_CODESET_NONE, d.get_codeset());
    EXPECT_EQ(0, d.set_value_visible("a~"));
    EXPECT_EQ(PYXASN_CODESET_VISIBLE, d.get_codeset());
    EXPECT_EQ(PYXASN_CODESET_VISIBLE, d.get_tag()) << "code set and tag go together";
}

TEST(PYXASNCharString, HostCharacters) {
    PYXASNDirectoryString d;
    EXPECT_EQ(0, d.set_value_C("R&D"));
    EXPECT_EQ(PYXASN_CODESET_T61, d.get_codeset());
    EXPECT_EQ(ASN_CANT_CONVERT, d.set_value_C("caf\xE9")) << "no host mapping above 0x7F";
    EXPECT_EQ("52 26 44", value_hex(d)) << "the value is unchanged";

    PYXASNIA5String s;
    s.set_value_IA5(
        "ab\xE9"
        "c",
        false);
    PYXASNBuffer out;
    out.append("\xF0>");
    EXPECT_EQ(ASN_CANT_CONVERT, s.get_value_C(out, 0));
    EXPECT_EQ("\xF0>ab", bytes(out)) << "cut before the unmapped byte; earlier bytes kept";
    out.clear();
    out.append("\xF0>");
    EXPECT_EQ(0, s.get_value_C(out, '?'));
    EXPECT_EQ("\xF0>ab?c", bytes(out));
}

// Every route from each code set to each form.
TEST(PYXASNCharString, GettersFollowTheRouteTable) {
    struct Case {
        const char* name;
        std::uint32_t from;
        const char* value;  // hex
        std::uint32_t to;
        int rc;
        const char* out;  // hex
    };
    const std::uint32_t U8 = PYXASN_CODESET_UTF8, PR = PYXASN_CODESET_PRINTABLE,
                        T61 = PYXASN_CODESET_T61, I5 = PYXASN_CODESET_IA5,
                        VI = PYXASN_CODESET_VISIBLE, UN = PYXASN_CODESET_UNIVERSAL,
                        BM = PYXASN_CODESET_BMP;
    const int CC = ASN_CANT_CONVERT;
    const Case cases[] = {
        {"UTF-8 to IA5", U8, "41 C3A9", I5, 0, "41 E9"},
        {"UTF-8 beyond Latin-1 to IA5", U8, "E4B8AD", I5, CC, ""},
        {"UTF-8 to printable", U8, "4142", PR, 0, "41 42"},
        {"UTF-8 accent to printable", U8, "C3A9", PR, CC, ""},
        {"UTF-8 to visible", U8, "7E", VI, 0, "7E"},
        {"UTF-8 to T.61", U8, "C3A9 23", T61, 0, "C2 65 A6"},
        {"UTF-8 to BMP", U8, "E4B8AD", BM, 0, "4E 2D"},
        {"UTF-8 to Universal", U8, "F0908080", UN, 0, "00 01 00 00"},
        {"UTF-8 copied", U8, "F0908080", U8, 0, "F0 90 80 80"},
        {"printable to visible copies", PR, "41", VI, 0, "41"},
        {"printable to T.61 copies", PR, "41", T61, 0, "41"},
        {"printable to BMP", PR, "41", BM, 0, "00 41"},
        {"printable to Universal", PR, "41", UN, 0, "00 00 00 41"},
        {"raw printable with an ampersand copies to visible", PR, "26", VI, 0, "26"},
        {"T.61 to IA5", T61, "C265", I5, 0, "E9"},
        {"T.61 to printable checks its bytes", T61, "C265", PR, CC, ""},
        {"T.61 to visible", T61, "A6", VI, 0, "23"},
        {"T.61 to visible refuses a letter beyond", T61, "C265", VI, CC, ""},
        {"T.61 to BMP", T61, "E0", BM, 0, "21 26"},
        {"T.61 to Universal", T61, "E0", UN, 0, "00 00 21 26"},
        {"T.61 to UTF-8", T61, "C265", U8, 0, "C3 A9"},
        {"IA5 to printable", I5, "2641", PR, CC, ""},
        {"IA5 to visible", I5, "26", VI, 0, "26"},
        {"IA5 to T.61", I5, "E9", T61, 0, "C2 65"},
        {"IA5 to T.61 refuses a tilde", I5, "7E", T61, CC, ""},
        {"IA5 to UTF-8", I5, "E9", U8, 0, "C3 A9"},
        {"visible to printable checks", VI, "26", PR, CC, ""},
        {"visible to UTF-8 copies", VI, "7E", U8, 0, "7E"},
        {"visible to T.61", VI, "7E", T61, CC, ""},
        {"Universal to IA5", UN, "000000E9", I5, 0, "E9"},
        {"Universal to printable", UN, "00000041", PR, 0, "41"},
        {"Universal to visible", UN, "0000007F", VI, CC, ""},
        {"Universal to T.61", UN, "000000E9", T61, 0, "C2 65"},
        {"Universal to BMP", UN, "00010000", BM, CC, ""},
        {"Universal to UTF-8", UN, "0010FFFF", U8, 0, "F4 8F BF BF"},
        {"BMP to IA5", BM, "00E9", I5, 0, "E9"},
        {"BMP to printable", BM, "0041", PR, 0, "41"},
        {"BMP to visible", BM, "00E9", VI, CC, ""},
        {"BMP to T.61", BM, "0151", T61, 0, "CD 6F"},
        {"BMP to Universal", BM, "4E2D", UN, 0, "00 00 4E 2D"},
        {"BMP to UTF-8", BM, "4E2D", U8, 0, "E4 B8 AD"},
        {"BMP with a cut-short unit", BM, "4E2D00", U8, CC, ""},
    };
    for (const Case& c : cases) {
        PYXASNDirectoryString s;
        ASSERT_EQ(0, set_raw(s, c.from, unhex(c.value))) << c.name;
        PYXASNBuffer out;
        EXPECT_EQ(c.rc, get(s, c.to, out)) << c.name << " on " << c.value;
        EXPECT_EQ(pyxtest::hex(unhex(c.out)), pyxtest::hex(bytes(out))) << c.name;
        EXPECT_EQ(c.from, s.get_codeset()) << c.name << ": getters leave the object";
    }

    PYXASNDirectoryString unset;
    PYXASNBuffer out;
    EXPECT_EQ(ASN_VALUE_NOT_SET, unset.get_value_UTF8(out));
}

TEST(PYXASNCharString, ConvertsInPlace) {
    struct Case {
        const char* name;
        std::uint32_t from;
        const char* value;
        std::uint32_t to;
        int rc;
        std::uint32_t codeset;  // after
        const char* after;      // value hex after
    };
    const std::uint32_t U8 = PYXASN_CODESET_UTF8, PR = PYXASN_CODESET_PRINTABLE,
                        T61 = PYXASN_CODESET_T61, I5 = PYXASN_CODESET_IA5,
                        VI = PYXASN_CODESET_VISIBLE, UN = PYXASN_CODESET_UNIVERSAL,
                        BM = PYXASN_CODESET_BMP;
    const Case cases[] = {
        {"UTF-8 ASCII to printable keeps the bytes", U8, "4142", PR, 0, PR, "41 42"},
        {"UTF-8 with an ampersand to printable", U8, "4126", PR, ASN_CANT_CONVERT, U8, "41 26"},
        {"IA5 to visible", I5, "7E", VI, 0, VI, "7E"},
        {"IA5 with a control to visible", I5, "01", VI, ASN_CANT_CONVERT, I5, "01"},
        {"visible to IA5 relabels", VI, "7E", I5, 0, I5, "7E"},
        {"printable to UTF-8 relabels", PR, "41", U8, 0, U8, "41"},
        {"T.61 to UTF-8 converts", T61, "C265", U8, 0, U8, "C3 A9"},
        {"UTF-8 to T.61 converts", U8, "C3A9", T61, 0, T61, "C2 65"},
        {"UTF-8 tilde to T.61 fails", U8, "7E", T61, ASN_CANT_CONVERT, U8, "7E"},
        {"BMP to BMP", BM, "4E2D", BM, 0, BM, "4E 2D"},
        {"BMP to Universal", BM, "4E2D", UN, 0, UN, "00 00 4E 2D"},
        {"Universal to IA5", UN, "000000E9", I5, 0, I5, "E9"},
    };
    for (const Case& c : cases) {
        PYXASNDirectoryString s;
        ASSERT_EQ(0, set_raw(s, c.from, unhex(c.value))) << c.name;
        EXPECT_EQ(c.rc, convert(s, c.to)) << c.name;
        EXPECT_EQ(c.codeset, s.get_codeset()) << c.name;
        EXPECT_EQ(pyxtest::hex(unhex(c.after)), value_hex(s)) << c.name;
        EXPECT_EQ(c.codeset, s.get_tag()) << c.name;
    }

    PYXASNPrintableString p;
    p.set_value_printable("A");
    EXPECT_EQ(ASN_CODESET_NOT_PERMITTED, p.convert2UTF8());
    PYXASNDirectoryString unset;
    EXPECT_EQ(ASN_VALUE_NOT_SET, unset.convert2UTF8());
}

TEST(PYXASNDirectoryString, NormalizesToTheMostRestrictiveCodeSet) {
    struct Case {
        const char* name;
        std::uint32_t from;
        const char* value;
        std::uint32_t codeset;
        const char* after;
    };
    const Case cases[] = {
        {"ASCII UTF-8", PYXASN_CODESET_UTF8, "616263", PYXASN_CODESET_PRINTABLE, "61 62 63"},
        {"accent", PYXASN_CODESET_UTF8, "C3A9", PYXASN_CODESET_T61, "C2 65"},
        {"tilde stays UTF-8", PYXASN_CODESET_UTF8, "7E", PYXASN_CODESET_UTF8, "7E"},
        {"BMP beyond Latin", PYXASN_CODESET_BMP, "4E2D", PYXASN_CODESET_UTF8, "E4 B8 AD"},
        {"Universal astral", PYXASN_CODESET_UNIVERSAL, "00010000", PYXASN_CODESET_UTF8,
         "F0 90 80 80"},
        {"IA5 ampersand", PYXASN_CODESET_IA5, "26", PYXASN_CODESET_T61, "26"},
    };
    for (const Case& c : cases) {
        PYXASNDirectoryString s;
        ASSERT_EQ(0, set_raw(s, c.from, unhex(c.value))) << c.name;
        EXPECT_EQ(0, s.normalize()) << c.name;
        EXPECT_EQ(c.codeset, s.get_codeset()) << c.name;
        EXPECT_EQ(pyxtest::hex(unhex(c.after)), value_hex(s)) << c.name;
    }
    PYXASNDirectoryString unset;
    EXPECT_EQ(ASN_VALUE_NOT_SET, unset.normalize());
}

TEST(PYXASNDirectoryString, ReadsEveryDirectoryStringButVisible) {
    struct Case {
        const char* name;
        const char* der;
        int rc;
        std::uint32_t codeset;
    };
    const Case cases[] = {
        {"PrintableString", "13 02 55 53", 0, PYXASN_CODESET_PRINTABLE},
        {"TeletexString", "14 02 C2 65", 0, PYXASN_CODESET_T61},
        {"IA5String", "16 01 40", 0, PYXASN_CODESET_IA5},
        {"UniversalString", "1C 04 00 00 00 41", 0, PYXASN_CODESET_UNIVERSAL},
        {"BMPString", "1E 02 00 41", 0, PYXASN_CODESET_BMP},
        {"UTF8String", "0C 03 61 62 63", 0, PYXASN_CODESET_UTF8},
        {"VisibleString", "1A 01 41", ASN_WRONG_TYPE, PYXASN_CODESET_NONE},
        {"OCTET STRING", "04 01 41", ASN_WRONG_TYPE, PYXASN_CODESET_NONE},
        {"context tag 12", "8C 01 41", ASN_WRONG_TYPE, PYXASN_CODESET_NONE},
    };
    for (const Case& c : cases) {
        PYXASNDirectoryString s;
        std::string der = unhex(c.der);
        PYXASNCBuffer in = view(der);
        EXPECT_EQ(c.rc, s.read(in)) << c.name;
        EXPECT_EQ(c.codeset, s.get_codeset()) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(pyxtest::hex(der), der_hex(s)) << c.name << " writes back";
        }
    }
}

TEST(PYXASNIA5String, FoldsCaseAndComparesByDifference) {
    struct Fold {
        std::uint32_t in, ia5, bmp;
    };
    const Fold folds[] = {
        {'a', 'A', 'A'},     {'z', 'Z', 'Z'},    {'A', 'A', 'A'},    {'{', '{', '{'},
        {0xE0, 0xC0, 0xC0},  {0xF6, 0xD6, 0xD6}, {0xF7, 0xF7, 0xF7}, {0xFE, 0xDE, 0xDE},
        {0xFF, 0xFF, 0x178}, {0x101, 0, 0x100},  {0x100, 0, 0x100},  {0x137, 0, 0x136},
        {0x138, 0, 0x138},   {0x13A, 0, 0x139},  {0x139, 0, 0x139},  {0x148, 0, 0x147},
        {0x149, 0, 0x149},   {0x14B, 0, 0x14A},  {0x177, 0, 0x176},  {0x178, 0, 0x178},
        {0x17E, 0, 0x17D},   {0x17F, 0, 0x17F},  {0x3B1, 0, 0x3B1},
    };
    for (const Fold& f : folds) {
        if (f.in < 0x100) {
            EXPECT_EQ(f.ia5, PYXASNIA5String::toUpper(static_cast<unsigned char>(f.in)))
                << std::hex << f.in;
        }
        EXPECT_EQ(f.bmp, PYXASNBMPString::toUpper(f.in)) << std::hex << f.in;
        EXPECT_EQ(f.bmp, PYXASNUniversalString::toUpper(f.in)) << std::hex << f.in;
    }
    EXPECT_EQ(0x10061u, PYXASNUniversalString::toUpper(0x10061));

    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"abc", "ABD", -1}, {"ab", "abc", -1}, {"abc", "ab", 1},    {"Ab", "aB", 0},
        {"a", "c", -2},     {"", "", 0},       {"\xE9", "\xC9", 0}, {"b", "A", 1},
    };
    for (const Case& c : cases) {
        std::string a = c.a, b = c.b;
        EXPECT_EQ(c.expected, PYXASNIA5String::compareCaseInsensitive(view(a), view(b)))
            << c.a << " / " << c.b;
        PYXASNIA5String sa, sb;
        sa.set_value_IA5(c.a, false);
        sb.set_value_IA5(c.b, false);
        EXPECT_EQ(c.expected, PYXASNIA5String::compareCaseInsensitive(sa, sb)) << c.a;
    }
    PYXASNIA5String unset, set;
    set.set_value_IA5("a", false);
    EXPECT_EQ(PYXASNObject::compare(unset, set),
              PYXASNIA5String::compareCaseInsensitive(unset, set))
        << "without a value, the DER order";
}

TEST(PYXASNCharString, ClassesAndPolymorphism) {
    PYXASNDirectoryString d;
    PYXASNUTF8String u;
    PYXASNPrintableString p;
    EXPECT_TRUE(d.is_polymorphic());
    EXPECT_FALSE(u.is_polymorphic());
    EXPECT_FALSE(p.is_polymorphic());
    EXPECT_TRUE(PYXASNUTF8String::isSameClass(u));
    EXPECT_FALSE(PYXASNUTF8String::isSameClass(d));
    EXPECT_EQ(PYXASN_CODESET_PRINTABLE, p.get_tag()) << "a fresh fixed type carries its tag";
}

TEST(PYXASNUtility, GetAsStringKeepsTheWholeText) {
    PYXASNPrintableString p;
    p.set_value_printable(view(std::string("ab\0c", 4)));
    PYXString s = PYXASNUtility::getAsString(p);
    EXPECT_EQ(4u, s.length()) << "a zero byte does not end the text";
    EXPECT_EQ(std::string("ab\0c", 4), std::string(s.data(), s.length()));

    PYXASNVisibleString v;
    v.set_value_visible("a~b");
    EXPECT_EQ("a~b", std::string(PYXASNUtility::getAsString(v).c_str()));

    PYXASNPrintableString unset;
    try {
        PYXASNUtility::getAsString(unset);
        ADD_FAILURE() << "an unset string has no text";
    } catch (const PYXASNException& e) {
        EXPECT_EQ(ASN_VALUE_NOT_SET, e.getError());
        EXPECT_EQ("pyxasnutility", std::string(e.getFile().c_str()));
        EXPECT_EQ(172, e.getLine());
    }
}
