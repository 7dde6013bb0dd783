// UTCTime, GeneralizedTime, the time CHOICE and the broken-down record.
#include "asntime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "asntestutil.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;

namespace {

std::string contents(const PYXASNOctetString& s) {
    unsigned char* p;
    std::uint32_t n;
    if (s.get_value(p, n) != 0)
        return "(absent)";
    return std::string(reinterpret_cast<char*>(p), n);
}

std::string element(unsigned char tag, const std::string& text) {
    return std::string(1, static_cast<char>(tag)) + std::string(1, static_cast<char>(text.size())) +
           text;
}

template <class T>
int read_text(T& t, unsigned char tag, const std::string& text) {
    std::string in = element(tag, text);
    PYXASNCBuffer v = asntest::view(in);
    return t.read(v);
}

std::time_t utc(int y, int mo, int d, int h, int mi, int s) {
    tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}

TEST(AsnUTCTime, Parse) {
    struct Case {
        const char* text;
        int expected;
        unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        int zh = 0, zm = 0;
    };
    const Case cases[] = {
        {"491231235959Z", 0, 2049, 12, 31, 23, 59, 59, 0, 0},
        {"500101000000Z", 0, 1950, 1, 1, 0, 0, 0, 0, 0},
        {"0001010830Z", 0, 2000, 1, 1, 8, 30, 0, 0, 0},
        {"000101083000+0130", 0, 2000, 1, 1, 8, 30, 0, 1, 30},
        {"0001010830-0500", 0, 2000, 1, 1, 8, 30, 0, -5, 0},
        {"491231235959", ASN_INVALID_ENCODING},
        {"4912312359+01", ASN_INVALID_ENCODING},
        {"4912312359+01300", ASN_INVALID_ENCODING},
        {"4912312359", ASN_INVALID_ENCODING},
        {"49123123595Z", ASN_INVALID_ENCODING},
        {"49123123x959Z", ASN_INVALID_ENCODING},
        {"491231235959.5Z", ASN_INVALID_ENCODING},
    };
    for (const Case& c : cases) {
        PYXASNUTCTime t;
        EXPECT_EQ(read_text(t, 23, c.text), c.expected) << c.text;
        if (c.expected != 0)
            continue;
        unsigned y, mo, d, h, mi, s;
        int zh, zm;
        ASSERT_EQ(t.get_value(y, mo, d, h, mi, s, zh, zm), 0) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
        EXPECT_EQ(mo, c.mo) << c.text;
        EXPECT_EQ(d, c.d) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
        EXPECT_EQ(mi, c.mi) << c.text;
        EXPECT_EQ(s, c.s) << c.text;
        EXPECT_EQ(zh, c.zh) << c.text;
        EXPECT_EQ(zm, c.zm) << c.text;
        EXPECT_EQ(der(t), element(23, c.text)) << c.text;
    }
}

TEST(AsnUTCTime, NormalizeAndSet) {
    struct Case {
        const char* text;
        const char* normal;
    };
    const Case cases[] = {
        {"0001010830Z", "000101083000Z"},       {"000101083000+0130", "000101070000Z"},
        {"000101003000+0100", "991231233000Z"}, {"000301001000+0130", "000229224000Z"},
        {"991231233000-0100", "000101003000Z"},
    };
    for (const Case& c : cases) {
        PYXASNUTCTime t;
        ASSERT_EQ(read_text(t, 23, c.text), 0) << c.text;
        EXPECT_EQ(t.normalize(), 0) << c.text;
        EXPECT_EQ(contents(t), c.normal) << c.text;
    }
    // Out of the UTCTime range once in UTC: kept as it was.
    PYXASNUTCTime early;
    ASSERT_EQ(read_text(early, 23, "500101003000+0100"), 0);
    EXPECT_EQ(early.normalize(), ASN_INVALID_VALUE);
    EXPECT_EQ(contents(early), "500101003000+0100");

    PYXASNUTCTime t;
    EXPECT_EQ(t.normalize(), ASN_VALUE_NOT_SET);
    t.set_optional(true);
    EXPECT_EQ(t.normalize(), 0);
    EXPECT_EQ(t.set_value(2000, 1, 2, 3, 4, 5, 0, 30), 0);
    EXPECT_EQ(contents(t), "000102030405+0030");
    EXPECT_EQ(t.set_value(2000, 1, 2, 3, 4, 5, -2, 0), 0);
    EXPECT_EQ(contents(t), "000102030405-0200");
    EXPECT_EQ(t.set_value(2000, 1, 2, 3, 4, 5, 0, 0), 0);
    EXPECT_EQ(hex(der(t)), hex(element(23, "000102030405Z")));

    struct Bad {
        const char* name;
        unsigned y, mo, s;
        int zh, zm;
    };
    const Bad bad[] = {
        {"year 2050", 2050, 1, 0, 0, 0},     {"year 1949", 1949, 1, 0, 0, 0},
        {"month 100", 2000, 100, 0, 0, 0},   {"second 100", 2000, 1, 100, 0, 0},
        {"zone signs", 2000, 1, 0, 1, -30},  {"zone hours", 2000, 1, 0, 15, 0},
        {"zone minutes", 2000, 1, 0, 0, 60},
    };
    for (const Bad& b : bad) {
        PYXASNUTCTime u;
        EXPECT_EQ(u.set_value(b.y, b.mo, 1, 0, 0, b.s, b.zh, b.zm), ASN_INVALID_VALUE) << b.name;
        EXPECT_FALSE(u.is_present()) << b.name;
    }
}

TEST(AsnGeneralizedTime, ParseAndWrite) {
    struct Case {
        const char* text;
        int expected;
        unsigned ms = 0;
        int zh = 0;
    };
    const Case cases[] = {
        {"20011231235959Z", 0, 0, 0},
        {"20011231235959.25Z", 0, 250, 0},
        {"20011231235959.5Z", 0, 500, 0},
        {"20011231235959,125Z", 0, 125, 0},
        {"20011231235959.1239", 0, 123, 100},
        {"20011231235959.25", 0, 250, 100},
        {"20011231235959", 0, 0, 100},
        {"20011231235959+0100", 0, 0, 1},
        {"20011231235959.Z", ASN_INVALID_ENCODING},
        {"200112312359Z", ASN_INVALID_ENCODING},
        {"20011231235959.12345Z", ASN_INVALID_ENCODING},
        {"20011231235959+01", ASN_INVALID_ENCODING},
    };
    for (const Case& c : cases) {
        PYXASNGeneralizedTime g;
        EXPECT_EQ(read_text(g, 24, c.text), c.expected) << c.text;
        if (c.expected != 0)
            continue;
        unsigned y, mo, d, h, mi, s, ms;
        int zh, zm;
        ASSERT_EQ(g.get_value(y, mo, d, h, mi, s, ms, zh, zm), 0);
        EXPECT_EQ(y, 2001u);
        EXPECT_EQ(s, 59u);
        EXPECT_EQ(ms, c.ms) << c.text;
        EXPECT_EQ(zh, c.zh) << c.text;
    }
    PYXASNGeneralizedTime local;
    read_text(local, 24, "20011231235959.25");
    EXPECT_EQ(local.normalize(), ASN_INVALID_VALUE) << "local time has no UTC form";

    PYXASNGeneralizedTime g;
    EXPECT_EQ(g.set_value(2001, 6, 1, 8, 30, 0, 500, -5, 0), 0);
    EXPECT_EQ(contents(g), "20010601133000.5Z");
    EXPECT_EQ(g.set_value(2001, 6, 1, 8, 30, 0, 120, 0, 0), 0);
    EXPECT_EQ(contents(g), "20010601083000.12Z");
    EXPECT_EQ(g.set_value(2001, 6, 1, 8, 30, 0, 5, 0, 0), 0);
    EXPECT_EQ(contents(g), "20010601083000.005Z");
    EXPECT_EQ(g.set_value(2001, 6, 1, 8, 30, 0, 1000, 0, 0), ASN_INVALID_VALUE);
    EXPECT_EQ(g.set_value(10000, 1, 1, 0, 0, 0, 0, 0, 0), ASN_INVALID_VALUE);
    unsigned y, mo, d, h, mi, s, ms;
    int zh, zm;
    EXPECT_EQ(g.get_value(y, mo, d, h, mi, s, ms, zh, zm), ASN_INVALID_ENCODING)
        << "absent after a failed set";

    PYXASNGeneralizedTime zoned;
    read_text(zoned, 24, "20000101003000+0100");
    EXPECT_EQ(zoned.normalize(), 0);
    EXPECT_EQ(contents(zoned), "19991231233000Z");
}

TEST(AsnMarritTime, TheYear2050Switch) {
    struct Case {
        int year, month, day;
        int selected;
        std::string der;
    };
    const Case cases[] = {
        {2049, 12, 31, 0, element(23, "491231000000Z")},
        {2050, 1, 1, 1, element(24, "20500101000000Z")},
        {1950, 1, 1, 0, element(23, "500101000000Z")},
        {2100, 3, 1, 1, element(24, "21000301000000Z")},
    };
    for (const Case& c : cases) {
        PYXASNMarritTime t;
        tm in;
        std::memset(&in, 0, sizeof in);
        in.tm_year = c.year - 1900;
        in.tm_mon = c.month - 1;
        in.tm_mday = c.day;
        ASSERT_EQ(t.set_value(&in), 0) << c.year;
        EXPECT_EQ(t.selected(), c.selected) << c.year;
        EXPECT_EQ(hex(der(t)), hex(c.der)) << c.year;
        std::time_t seconds = 0;
        ASSERT_EQ(t.get_value(seconds), 0);
        EXPECT_EQ(seconds, utc(c.year, c.month, c.day, 0, 0, 0)) << c.year;

        PYXASNMarritTime back;
        std::string bytesIn = c.der;
        PYXASNCBuffer v = asntest::view(bytesIn);
        ASSERT_EQ(back.read(v), 0);
        EXPECT_EQ(back.selected(), c.selected);
        EXPECT_EQ(PYXASNMarritTime::compare(t, back), 0);
    }
    tm early;
    std::memset(&early, 0, sizeof early);
    early.tm_year = 40;
    early.tm_mday = 1;
    PYXASNMarritTime t;
    EXPECT_EQ(t.set_value(&early), ASN_INVALID_VALUE);
}

TEST(AsnMarritTime, ValuesReadApplyTheirZone) {
    PYXASNMarritTime t;
    ASSERT_EQ(read_text(t, 23, "000101003000+0100"), 0);
    std::time_t seconds;
    ASSERT_EQ(t.get_value(seconds), 0);
    EXPECT_EQ(seconds, utc(1999, 12, 31, 23, 30, 0));
    PYXASNUTCDateTime dt;
    ASSERT_EQ(t.get_value(dt), 0);
    EXPECT_EQ(dt.year, 1999u);
    EXPECT_EQ(dt.day, 31u);
    EXPECT_EQ(dt.hour, 23u);

    PYXASNMarritTime g;
    ASSERT_EQ(read_text(g, 24, "20500101000000-0130"), 0);
    ASSERT_EQ(g.get_value(seconds), 0);
    EXPECT_EQ(seconds, utc(2050, 1, 1, 1, 30, 0));
    PYXASNGeneralizedTime out;
    ASSERT_EQ(g.get_value(out), 0);
    EXPECT_EQ(contents(out), "20500101013000Z");
}

TEST(AsnMarritTime, SetReplacesTheOtherAlternative) {
    PYXASNMarritTime t;
    PYXASNUTCDateTime late = {2060, 5, 6, 7, 8, 9, 0};
    PYXASNUTCDateTime early = {2001, 2, 3, 4, 5, 6, 0};
    ASSERT_EQ(t.set_value(late), 0);
    ASSERT_EQ(t.set_value(early), 0);
    std::time_t seconds;
    ASSERT_EQ(t.get_value(seconds), 0);
    EXPECT_EQ(seconds, utc(2001, 2, 3, 4, 5, 6));
    ASSERT_EQ(t.set_value(late), 0);
    ASSERT_EQ(t.get_value(seconds), 0);
    EXPECT_EQ(seconds, utc(2060, 5, 6, 7, 8, 9));
    EXPECT_EQ(hex(der(t)), hex(element(24, "20600506070809Z")));
}

TEST(AsnMarritTime, Arithmetic) {
    PYXASNMarritTime t;
    PYXASNUTCDateTime start = {2049, 12, 31, 23, 0, 0, 0};
    ASSERT_EQ(t.set_value(start), 0);
    ASSERT_EQ(t.add_hours(1), 0);
    EXPECT_EQ(t.selected(), 1);
    EXPECT_EQ(hex(der(t)), hex(element(24, "20500101000000Z")));
    ASSERT_EQ(t.add_seconds(-1), 0);
    EXPECT_EQ(hex(der(t)), hex(element(23, "491231235959Z")));
    ASSERT_EQ(t.add_hours(24 * 366), 0);
    std::time_t seconds;
    t.get_value(seconds);
    EXPECT_EQ(seconds, utc(2051, 1, 1, 23, 59, 59));

    PYXASNMarritTime a, b;
    PYXASNUTCDateTime x = {2001, 1, 1, 0, 0, 0, 0}, y = {2060, 1, 1, 0, 0, 0, 0};
    a.set_value(x);
    b.set_value(y);
    EXPECT_EQ(PYXASNMarritTime::compare(a, b), -1);
    EXPECT_EQ(PYXASNMarritTime::compare(b, a), 1);
    PYXASNMarritTime unset;
    EXPECT_EQ(unset.add_hours(1), ASN_INVALID_ENCODING);

    PYXASNMarritTime now;
    ASSERT_EQ(now.set_now(), 0);
    std::time_t nowSeconds;
    now.get_value(nowSeconds);
    EXPECT_LE(std::abs(static_cast<long long>(nowSeconds - std::time(nullptr))), 5);
}

TEST(AsnUTCDateTime, NormalizeAndCompare) {
    struct Case {
        const char* name;
        PYXASNUTCDateTime in;
        PYXASNUTCDateTime out;
    };
    const Case cases[] = {
        {"carry everything", {2000, 12, 31, 23, 59, 59, 1000}, {2001, 1, 1, 0, 0, 0, 0}},
        {"month zero", {2001, 0, 15, 0, 0, 0, 0}, {2000, 12, 15, 0, 0, 0, 0}},
        {"month 14", {2001, 14, 1, 0, 0, 0, 0}, {2002, 2, 1, 0, 0, 0, 0}},
        {"leap day", {2000, 2, 30, 0, 0, 0, 0}, {2000, 3, 1, 0, 0, 0, 0}},
        {"no leap day in 1900", {1900, 2, 29, 0, 0, 0, 0}, {1900, 3, 1, 0, 0, 0, 0}},
        {"hours into days", {2001, 1, 31, 48, 0, 0, 0}, {2001, 2, 2, 0, 0, 0, 0}},
        {"many days", {2000, 1, 146097 + 1, 0, 0, 0, 0}, {2400, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PYXASNUTCDateTime n = pyxasn_UTCCopy(c.in);
        EXPECT_TRUE(std::memcmp(&n, &c.out, sizeof n) == 0)
            << c.name << ": " << n.year << "-" << n.month << "-" << n.day << " " << n.hour;
    }
    PYXASNUTCDateTime ten = {2001, 5, 5, 10, 0, 0, 0}, eleven = {2001, 5, 5, 11, 0, 0, 0};
    EXPECT_FALSE(pyxasn_UTCEQ(ten, eleven));
    EXPECT_TRUE(pyxasn_UTCNE(ten, eleven));
    EXPECT_TRUE(pyxasn_UTCLT(ten, eleven));
    EXPECT_TRUE(pyxasn_UTCLE(ten, ten));
    EXPECT_TRUE(pyxasn_UTCGT(eleven, ten));
    EXPECT_TRUE(pyxasn_UTCGE(ten, ten));
    PYXASNUTCDateTime a = {2000, 12, 31, 23, 59, 59, 1000}, b = {2001, 1, 1, 0, 0, 0, 1};
    EXPECT_TRUE(pyxasn_UTCLT(a, b));

    PYXASNGeneralizedTime g;
    read_text(g, 24, "20011231235959Z");
    PYXASNUTCDateTime fromGen = pyxasn_Gen2UTC(g);
    EXPECT_EQ(fromGen.month, 12u);
    EXPECT_EQ(fromGen.second, 59u);
    PYXASNGeneralizedTime absent;
    EXPECT_EQ(pyxasn_Gen2UTC(absent).year, 0u);

    tm t = pyxasn_UTC2TM({2001, 13, 1, 0, 0, 0, 0});
    EXPECT_EQ(t.tm_year, 102);
    EXPECT_EQ(t.tm_mon, 0);
    PYXASNUTCDateTime back = pyxasn_TM2UTC(t);
    EXPECT_EQ(back.year, 2002u);
    EXPECT_EQ(back.month, 1u);
    PYXASNUTCDateTime now = pyxasn_UTCNow();
    EXPECT_GE(now.year, 2024u);
}

TEST(AsnUTCDateTime, UTCTextToLocalTime) {
    // Central European time, with summer time, without the zone database.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    struct Case {
        const char* text;
        int expected;
        int year = 0, hour = 0, minute = 0, second = 0;
    };
    const Case cases[] = {
        {"000615120000Z", 0, 100, 14, 0, 0},      {"000115120000Z", 0, 100, 13, 0, 0},
        {"0001151200Z", 0, 100, 13, 0, 0},        {"000115120000+0100", 0, 100, 12, 0, 0},
        {"491231235930-0030", 0, 150, 1, 29, 30}, {"000115120000X", ASN_INVALID_ENCODING},
        {"0001151200+01", ASN_INVALID_ENCODING},  {"00011512", ASN_INVALID_ENCODING},
    };
    for (const Case& c : cases) {
        tm out;
        std::memset(&out, 0, sizeof out);
        EXPECT_EQ(pyxasn_UTCStrToLocTime(c.text, &out), c.expected) << c.text;
        if (c.expected != 0)
            continue;
        EXPECT_EQ(out.tm_year, c.year) << c.text;
        EXPECT_EQ(out.tm_hour, c.hour) << c.text;
        EXPECT_EQ(out.tm_min, c.minute) << c.text;
        EXPECT_EQ(out.tm_sec, c.second) << c.text;
    }
    unsetenv("TZ");
    tzset();
}

}  // namespace

namespace {

TEST(AsnMarritTime, NormalizeThroughTheStructure) {
    struct Validity : PYXASNSequence {
        PYXASNMarritTime notBefore, notAfter;
        Validity() {
            register_child(&notBefore);
            register_child(&notAfter);
        }
    } v;
    std::string in = std::string("\x30\x24", 2) + element(23, "000101003000+0100") +
                     element(24, "20500101000000Z");
    PYXASNCBuffer view = asntest::view(in);
    ASSERT_EQ(v.read(view), 0);
    EXPECT_EQ(v.normalize(), 0);
    EXPECT_EQ(contents(v.notBefore.utcTime), "991231233000Z");
    EXPECT_EQ(hex(der(v)), hex(std::string("\x30\x20", 2) + element(23, "991231233000Z") +
                               element(24, "20500101000000Z")));
}

}  // namespace

namespace {

// The CHOICE with both alternatives as plain members: a time must answer as it does.
struct PlainTime : PYXASNChoice {
    PYXASNUTCTime utc;
    PYXASNGeneralizedTime general;
    explicit PlainTime(PYXASNSecurityType t = PYXASN_ORDINARY) : PYXASNChoice(t) {
        register_child(&utc);
        register_child(&general);
    }
};

std::string flags(const PYXASNObject& o) {
    return asntest::shown(o, true);
}

TEST(AsnTime, AlternativesMadeOnFirstUseAnswerAsMembers) {
    // Steps: u/g read a UTCTime/GeneralizedTime, x reads an INTEGER, 0/1
    // select, U/G touch that alternative, e empties the time.
    const char* cases[] = {"", "u", "g", "x", "0", "1", "gU", "Gu", "Ug", "uG", "ug", "gu",
                           "GUg", "ue", "uex", "1u", "gx0", "Ux1", "ugug"};
    const std::string utcText = element(23, "991231233000Z");
    const std::string genText = element(24, "20500101000000Z");
    const std::string intText("\x02\x01\x05", 3);
    for (const char* steps : cases) {
        PYXASNTime t;
        PlainTime p;
        for (const char* s = steps; *s; ++s) {
            switch (*s) {
            case 'u':
            case 'g':
            case 'x': {
                std::string in = *s == 'u' ? utcText : *s == 'g' ? genText : intText;
                std::string copy = in;
                PYXASNCBuffer a = asntest::view(in), b = asntest::view(copy);
                EXPECT_EQ(t.read(a), p.read(b)) << steps;
                EXPECT_EQ(a.remaining, b.remaining) << steps;
                break;
            }
            case '0':
            case '1':
                EXPECT_EQ(t.select(*s - '0'), p.select(*s - '0')) << steps;
                break;
            case 'U':
                EXPECT_EQ(t.utcTime.is_present(), p.utc.is_present()) << steps;
                break;
            case 'G':
                EXPECT_EQ(t.generalTime.is_present(), p.general.is_present()) << steps;
                break;
            case 'e':
                EXPECT_EQ(t.empty(), p.empty()) << steps;
                break;
            }
        }
        EXPECT_EQ(t.selected(), p.selected()) << steps;
        EXPECT_EQ(t.is_present(), p.is_present()) << steps;
        EXPECT_EQ(t.is_valid(true), p.is_valid(true)) << steps;
        EXPECT_EQ(t.is_encoding_valid(), p.is_encoding_valid()) << steps;
        EXPECT_EQ(t.get_child_count(), p.get_child_count()) << steps;
        EXPECT_EQ(flags(t), flags(p)) << steps;
        EXPECT_EQ(hex(der(t)), hex(der(p))) << steps;
        EXPECT_EQ(contents(t.utcTime), contents(p.utc)) << steps;
        EXPECT_EQ(contents(t.generalTime), contents(p.general)) << steps;
        EXPECT_EQ(t.get_child(0)->get_parent(), &t) << steps;
        EXPECT_EQ(t.get_child(1)->get_parent(), &t) << steps;
    }
}

TEST(AsnTime, AlternativesOfASensitiveTimeAreSensitive) {
    for (const char* order : {"ug", "gu"}) {
        PYXASNTime t(PYXASN_SENSITIVE);
        for (const char* s = order; *s; ++s) {
            PYXASNObject& o = *s == 'u' ? static_cast<PYXASNObject&>(t.utcTime)
                                        : static_cast<PYXASNObject&>(t.generalTime);
            EXPECT_EQ(o.get_secure(), PYXASN_SENSITIVE) << order;
        }
        PYXASNTime plain;
        EXPECT_EQ(plain.generalTime->get_secure(), PYXASN_ORDINARY) << order;
    }
}

}  // namespace

namespace {

// Every answer a caller can see of a time, and of the steps after.
std::string described(PYXASNMarritTime& t) {
    std::string out = " selected " + std::to_string(t.selected()) + " present " +
           std::to_string(t.is_present()) + " valid " + std::to_string(t.is_valid(true)) +
           " encoding " + std::to_string(t.is_encoding_valid());
    std::time_t seconds = 0;
    int r = t.get_value(seconds);
    out += " seconds " + std::to_string(r) + ":" + std::to_string(r == 0 ? seconds : 0);
    PYXASNBuffer written;
    out += " write " + std::to_string(t.write(written)) + " " +
           hex(std::string(reinterpret_cast<const char*>(written.current), written.remaining));
    out += " encoding " + std::to_string(t.is_encoding_valid()) + " flags " +
           std::to_string(t.check_encode_flags());
    out += " normalize " + std::to_string(t.normalize()) + " " + hex(der(t));
    out += "\n" + flags(t);
    out += " utc " + contents(t.utcTime) + " general " + contents(t.generalTime);
    tm later = {};
    if (t.get_value(later) == 0) {
        later.tm_year += 30;
        out += " set " + std::to_string(t.set_value(&later)) + " " + hex(der(t));
    }
    out += " empty " + std::to_string(t.empty()) + " present " + std::to_string(t.is_present());
    return out;
}

std::string observed(PYXASNMarritTime& t, const std::string& in) {
    std::string copy = in;
    PYXASNCBuffer v = asntest::view(copy);
    int r = t.read(v);
    return "read " + std::to_string(r) + " left " + std::to_string(v.remaining) + described(t);
}

TEST(AsnTime, AValueHeldInTheTimeAnswersAsItsAlternative) {
    struct Case {
        const char* name;
        std::string in;
    };
    const std::string text13 = "231114221320Z";
    const Case cases[] = {
        {"UTCTime in UTC", element(23, text13)},
        {"UTCTime without seconds", element(23, "2311142213Z")},
        {"UTCTime east of UTC", element(23, "231114221320+0130")},
        {"UTCTime west of UTC across the year", element(23, "991231233000-0800")},
        {"GeneralizedTime after 2049", element(24, "20501114221320Z")},
        {"GeneralizedTime with a fraction", element(24, "20231114221320.123Z")},
        {"GeneralizedTime in local time", element(24, "20231114221320")},
        {"GeneralizedTime with a zone", element(24, "20231114221320+0100")},
        {"UTCTime one digit short", element(23, "23111422132Z")},
        {"UTCTime with letters", element(23, "2311142213x0Z")},
        {"UTCTime empty", element(23, "")},
        {"UTCTime longer than any time", element(23, "231114221320Z231114221320Z")},
        {"GeneralizedTime with a bad zone", element(24, "20231114221320+1")},
        {"UTCTime with a long-form length", std::string("\x17\x81\x0D", 3) + text13},
        {"UTCTime in segments", std::string("\x37\x0F\x04\x0D", 4) + text13},
        {"UTCTime in segments of indefinite length",
         std::string("\x37\x80\x04\x0D", 4) + text13 + std::string(2, '\0')},
        {"UTCTime cut short", element(23, text13).substr(0, 8)},
        {"UTCTime under a context tag", std::string("\x80\x0D", 2) + text13},
        {"INTEGER", std::string("\x02\x01\x05", 3)},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        PYXASNMarritTime held, made;
        made.get_child(0);
        EXPECT_EQ(observed(held, c.in), observed(made, c.in)) << c.name;
        PYXASNMarritTime optionalHeld, optionalMade;
        optionalHeld.set_optional(true);
        optionalMade.set_optional(true);
        optionalMade.get_child(1);
        EXPECT_EQ(observed(optionalHeld, c.in), observed(optionalMade, c.in)) << c.name;
    }
}

TEST(AsnTime, ASetValueHeldInTheTimeAnswersAsItsAlternative) {
    struct Case {
        const char* name;
        int year, month, day;
    };
    const Case cases[] = {
        {"UTCTime", 2023, 11, 14},   {"last UTCTime year", 2049, 12, 31},
        {"first GeneralizedTime year", 2050, 1, 1}, {"before UTCTime", 1949, 12, 31},
        {"past four digits", 12000, 1, 1},
    };
    for (const Case& c : cases) {
        tm t = {};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = 10;
        PYXASNMarritTime held, made;
        made.get_child(1);
        EXPECT_EQ(held.set_value(&t), made.set_value(&t)) << c.name;
        std::string in = der(held);
        EXPECT_EQ(in, der(made)) << c.name;
        EXPECT_EQ(described(held), described(made)) << c.name;
        PYXASNMarritTime heldAgain, madeAgain;
        madeAgain.get_child(0);
        EXPECT_EQ(observed(heldAgain, in), observed(madeAgain, in)) << c.name;
    }
}

}  // namespace

namespace {

// A SET writes its members by their tags: a time by its alternative's.
TEST(AsnTime, SortedInASetByItsAlternative) {
    struct Case {
        const char* name;
        bool made;
        std::string time;
    };
    const std::string utcText = element(23, "231114221320Z");
    const std::string genText = element(24, "20501114221320Z");
    const Case cases[] = {
        {"UTCTime held", false, utcText},
        {"UTCTime made", true, utcText},
        {"GeneralizedTime held", false, genText},
        {"GeneralizedTime made", true, genText},
    };
    for (const Case& c : cases) {
        struct S : PYXASNSet {
            PYXASNMarritTime when;
            PYXASNOctetString text;
            S() {
                register_child(&when);
                register_child(&text);
                text.set_tag(20);
            }
        } s;
        if (c.made)
            s.when.get_child(0);
        std::string in = c.time;
        PYXASNCBuffer v = asntest::view(in);
        ASSERT_EQ(s.when.read(v), 0) << c.name;
        ASSERT_EQ(s.text.set_value(reinterpret_cast<const unsigned char*>("x"), 1), 0) << c.name;
        std::string contents = element(20, "x") + c.time;
        EXPECT_EQ(hex(der(s)), hex(element(0x31, contents))) << c.name;
    }
}

}  // namespace

namespace {

// A sensitive time wipes the value it holds in itself when it goes or changes.
TEST(AsnTime, ASensitiveTimeWipesTheValueItHolds) {
    struct Case {
        const char* name;
        PYXASNSecurityType type;
        bool readAgain;
        bool left;
    };
    const Case cases[] = {
        {"sensitive, gone", PYXASN_SENSITIVE, false, false},
        {"sensitive, read over with another kind", PYXASN_SENSITIVE, true, false},
        {"ordinary, gone", PYXASN_ORDINARY, false, true},
    };
    const std::string secret = element(23, "231114221320Z");
    for (const Case& c : cases) {
        alignas(PYXASNMarritTime) unsigned char storage[sizeof(PYXASNMarritTime)];
        auto* t = new (storage) PYXASNMarritTime(c.type);
        std::string in = secret;
        PYXASNCBuffer v = asntest::view(in);
        ASSERT_EQ(t->read(v), 0) << c.name;
        if (c.readAgain) {
            std::string other("\x02\x01\x05", 3);
            PYXASNCBuffer w = asntest::view(other);
            EXPECT_NE(t->read(w), 0) << c.name;
        }
        std::string whileThere(reinterpret_cast<char*>(storage), sizeof storage);
        t->~PYXASNMarritTime();
        std::string left(reinterpret_cast<char*>(storage), sizeof storage);
        bool found = left.find("231114221320") != std::string::npos;
        EXPECT_EQ(found, c.left) << c.name;
        if (c.readAgain) {
            EXPECT_EQ(whileThere.find("231114221320"), std::string::npos) << c.name;
        }
    }
}

}  // namespace
