#include "pyxstring.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>
#include <string>

#include "coretestsupport.h"
#include "pyxconststring.h"

namespace {

std::string str(const PYXString& s) {
    return std::string(s.data(), s.size());
}

// Runs op and answers which of the three structures it raised, if any.
std::string raised(const std::function<void()>& op) {
    try {
        op();
    } catch (PYXOutOfRange&) {
        return "PYXOutOfRange";
    } catch (PYXLengthError&) {
        return "PYXLengthError";
    } catch (PYXBadAlloc&) {
        return "PYXBadAlloc";
    }
    return "";
}

const unsigned npos = PYXString::npos;

}  // namespace

TEST(PYXString, SearchesAnswer32BitPositions) {
    const PYXString abc("abc");
    struct Case {
        const char* name;
        unsigned got;
        unsigned expected;
    } cases[] = {
        {"find abc", abc.find("abc"), 0},
        {"find c from 2", abc.find("c", 2), 2},
        {"find empty from 3", abc.find("", 3), 3},
        {"find empty from 4", abc.find("", 4), npos},
        {"find abcd", abc.find("abcd"), npos},
        {"find char past the end", abc.find('a', 3), npos},
        {"find string", abc.find(PYXString("bc")), 1},
        {"find chars with count", abc.find("bcx", 0, 2), 1},
        {"rfind empty from 10", abc.rfind("", 10), 3},
        {"rfind empty from 1", abc.rfind("", 1), 1},
        {"rfind b", abc.rfind('b'), 1},
        {"rfind bc from 0", abc.rfind("bc", 0), npos},
        {"rfind on empty", PYXString("").rfind('a'), npos},
        {"find_first_of", abc.find_first_of("xc"), 2},
        {"find_first_of from the end", abc.find_first_of("abc", 3), npos},
        {"find_first_of char is find", abc.find_first_of('b', 1), 1},
        {"find_last_of", abc.find_last_of("ab"), 1},
        {"find_last_of from 0", abc.find_last_of("c", 0), npos},
        {"find_last_of on empty", PYXString("").find_last_of("a"), npos},
        {"find_first_not_of", abc.find_first_not_of("a"), 1},
        {"find_first_not_of all", abc.find_first_not_of("abc"), npos},
        {"find_last_not_of", abc.find_last_not_of("c"), 1},
        {"find_last_not_of from 1", abc.find_last_not_of('z', 1), 1},
        {"find_last_not_of on empty", PYXString("").find_last_not_of('z'), npos},
        {"npos is 32 bits", npos, 0xFFFFFFFFu},
        {"max_size", abc.max_size(), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.got) << c.name;
}

TEST(PYXString, PositionsBeyondTheEndRaise) {
    struct Case {
        const char* name;
        std::function<PYXString()> op;
        const char* expected;  // the text, or the structure raised
    } cases[] = {
        {"insert at 4", [] { return PYXString("abc").insert(4, "x"); }, "PYXOutOfRange"},
        {"insert x at 3", [] { return PYXString("abc").insert(3, "x"); }, "abcx"},
        {"insert fill", [] { return PYXString("abc").insert(1, 2u, '-'); }, "a--bc"},
        {"insert part", [] { return PYXString("abc").insert(0, PYXString("xyz"), 1, 5); }, "yzabc"},
        {"insert part beyond", [] { return PYXString("abc").insert(0, PYXString("x"), 2, 1); },
         "PYXOutOfRange"},
        {"erase from 1", [] { return PYXString("abc").erase(1); }, "a"},
        {"erase 100 from 1", [] { return PYXString("abc").erase(1, 100); }, "a"},
        {"erase at the end", [] { return PYXString("abc").erase(3); }, "abc"},
        {"erase from 4", [] { return PYXString("abc").erase(4); }, "PYXOutOfRange"},
        {"replace", [] { return PYXString("abc").replace(1, 1, "XYZ"); }, "aXYZc"},
        {"replace shorter", [] { return PYXString("abcdef").replace(1, 4, "-"); }, "a-f"},
        {"replace with fill", [] { return PYXString("abc").replace(0, 2, 3u, '*'); }, "***c"},
        {"replace at 4", [] { return PYXString("abc").replace(4, 1, "x"); }, "PYXOutOfRange"},
        {"replace second range",
         [] { return PYXString("abc").replace(0, 1, PYXString("x"), 2, 1); }, "PYXOutOfRange"},
        {"substr", [] { return PYXString("abcdef").substr(2, 3); }, "cde"},
        {"substr at the end", [] { return PYXString("abc").substr(3); }, ""},
        {"substr beyond", [] { return PYXString("abc").substr(4); }, "PYXOutOfRange"},
        {"part constructor", [] { return PYXString(PYXString("abc"), 1); }, "bc"},
        {"part constructor beyond", [] { return PYXString(PYXString("abc"), 4); }, "PYXOutOfRange"},
        {"assign part beyond", [] { return PYXString("q").assign(PYXString("abc"), 5, 1); },
         "PYXOutOfRange"},
        {"append part", [] { return PYXString("q").append(PYXString("abc"), 1, 1); }, "qb"},
        {"append part beyond", [] { return PYXString("q").append(PYXString("abc"), 4, 1); },
         "PYXOutOfRange"},
        {"at 3", [] { return PYXString(1, PYXString("abc").at(3)); }, "PYXOutOfRange"},
        {"at 2", [] { return PYXString(1, PYXString("abc").at(2)); }, "c"},
        {"resize longer",
         [] {
             PYXString s("ab");
             s.resize(4, '.');
             return s;
         },
         "ab.."},
        {"resize shorter",
         [] {
             PYXString s("abcd");
             s.resize(1);
             return s;
         },
         "a"},
    };
    for (const Case& c : cases) {
        std::string got;
        std::string err = raised([&] { got = str(c.op()); });
        EXPECT_EQ(c.expected, err.empty() ? got : err) << c.name;
    }
    PYXString abc("abc");
    EXPECT_EQ('\0', abc[3]) << "operator[] at the size reads the terminator";
    char buf[8] = "-------";
    EXPECT_EQ(2u, abc.copy(buf, 5, 1));
    EXPECT_EQ("bc-----", std::string(buf)) << "copy writes no terminator";
    EXPECT_EQ("PYXOutOfRange", raised([&] { abc.copy(buf, 1, 4); }));
    EXPECT_EQ("PYXLengthError", raised([&] { abc.reserve(0xFFFFFFFFu); }));
}

TEST(PYXString, CapacityFollowsTheGrowthRule) {
    PYXString s;
    EXPECT_EQ(7u, s.capacity());
    for (int i = 0; i < 7; ++i) s += 'x';
    EXPECT_EQ(7u, s.capacity()) << "appends that fit never reallocate";
    s += 'x';
    EXPECT_EQ(14u, s.capacity()) << "old size plus the larger of old size and growth";
    s.append(20, 'y');
    EXPECT_EQ(28u, s.capacity()) << "8 + max(8, 20)";

    PYXString empty("");
    EXPECT_EQ(0u, empty.capacity()) << "constructors allocate exactly the length";
    empty.push_back('a');
    EXPECT_EQ(1u, empty.capacity());

    PYXString five("abcde");
    five.reserve(14);
    EXPECT_EQ(14u, five.capacity());
    five.reserve(1);
    EXPECT_EQ(5u, five.capacity()) << "reserve shrinks down to the size";
    five.clear();
    EXPECT_EQ(5u, five.capacity()) << "clear keeps the capacity";
    EXPECT_EQ(PYXString("hello").capacity(), 5u);
    EXPECT_EQ(PYXString(PYXString("hello world"), 6).capacity(), 5u);
}

TEST(PYXString, EditsFromItsOwnTextAreSafe) {
    PYXString s("abc");
    s.append(s);
    EXPECT_EQ("abcabc", str(s));
    s.insert(1, s.c_str() + 3, 3);
    EXPECT_EQ("aabcbcabc", str(s));
    PYXString t("0123456789");
    t.replace(2, 3, t.c_str() + 5, 5);
    EXPECT_EQ("015678956789", str(t));
    PYXString u("xy");
    u.reserve(40);
    u.insert(0, u.c_str(), 2);
    EXPECT_EQ("xyxy", str(u));
}

TEST(PYXString, FailedOperationsLeaveTheStringUnchanged) {
    PYXString s("abc");
    unsigned capacity = s.capacity();
    const char* data = s.data();
    EXPECT_EQ("PYXOutOfRange", raised([&] { s.insert(9, "zzz"); }));
    EXPECT_EQ("PYXLengthError", raised([&] { s.append(0xFFFFFFFEu, 'z'); }));
    EXPECT_EQ("PYXLengthError", raised([&] { s.resize(0xFFFFFFFFu); }));
    EXPECT_EQ("abc", str(s));
    EXPECT_EQ(capacity, s.capacity());
    EXPECT_EQ(data, s.data());
}

TEST(PYXString, ComparesAsUnsignedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"ab", "abc", -1}, {"b", "abc", 1},  {"abc", "abc", 0},
        {"", "", 0},       {"\xff", "a", 1}, {"a", "", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, PYXString(c.a).compare(PYXString(c.b))) << c.a << " vs " << c.b;
        EXPECT_EQ(c.expected, PYXString(c.a).compare(c.b)) << c.a << " vs " << c.b;
    }
    PYXString abc("abc");
    EXPECT_EQ(0, abc.compare(1, 2, PYXString("bc")));
    EXPECT_EQ(0, abc.compare(1, 5, PYXString("xbc"), 1, 9));
    EXPECT_EQ(-1, abc.compare(0, 1, "b", 1));
    EXPECT_EQ("PYXOutOfRange", raised([&] { abc.compare(4, 1, PYXString("a")); }));
    EXPECT_EQ("PYXOutOfRange", raised([&] { abc.compare(0, 1, PYXString("a"), 2, 1); }));
    PYXString withNul("a\0b", 3);
    EXPECT_EQ(3u, withNul.length());
    EXPECT_EQ(1, withNul.compare(PYXString("a")));
}

TEST(PYXString, DisplayCutsAndPadsToTheWidth) {
    struct Case {
        const char* name;
        int width;
        bool left;
        const char* expected;
    } cases[] = {
        {"no width", 0, false, "abcdef"},
        {"width 3 cuts", 3, false, "abc"},
        {"width 8 pads before", 8, false, "**abcdef"},
        {"width 8 left pads after", 8, true, "abcdef**"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        out.fill('*');
        if (c.left)
            out << std::left;
        out << std::setw(c.width) << PYXString("abcdef") << "|";
        EXPECT_EQ(std::string(c.expected) + "|", out.str()) << c.name << ": width is reset";
    }
    std::ostream none(nullptr);
    PYXString("x").display(none);
    EXPECT_TRUE(none.bad());
}

TEST(PYXString, GetlineAndGetstring) {
    struct Case {
        const char* name;
        const char* input;
        bool word;  // getstring instead of getline
        const char* text;
        bool fail, eof;
        const char* rest;
    } cases[] = {
        {"line", "x\ny", false, "x", false, false, "y"},
        {"empty input", "", false, "", true, true, ""},
        {"starts with the delimiter", "\nz", false, "", false, false, "z"},
        {"last line without delimiter", "tail", false, "tail", false, true, ""},
        {"word", "  alpha beta", true, "alpha", false, false, " beta"},
        {"word at the end", "omega", true, "omega", false, true, ""},
        {"only blanks", "   ", true, "old", true, true, ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        PYXString s("old");
        if (c.word)
            s.getstring(in);
        else
            s.getline(in, '\n');
        EXPECT_EQ(c.text, str(s)) << c.name;
        EXPECT_EQ(c.fail, in.fail()) << c.name;
        EXPECT_EQ(c.eof, in.eof()) << c.name;
        in.clear();
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(c.rest, rest) << c.name;
    }
    std::istringstream in("abcdef ghi");
    PYXString s;
    in >> std::setw(4) >> s;
    EXPECT_EQ("abcd", str(s)) << "the width limits a word";
    EXPECT_EQ(0, in.width());
    std::istringstream bad("x");
    bad.setstate(std::ios::failbit);
    PYXString keep("keep");
    keep.getline(bad);
    EXPECT_EQ("keep", str(keep)) << "a stream that is not good leaves the string untouched";
}

TEST(PYXString, ConvertsFromAndToConstStrings) {
    PYXConstString c("shared");
    PYXString s(c);
    EXPECT_EQ("shared", str(s));
    s = PYXConstString("other");
    EXPECT_EQ("other", str(s));
    EXPECT_TRUE(PYXString("a") + "b" + PYXString("c") == "abc");
    EXPECT_TRUE(PYXString("a") < PYXString("b"));
    PYXString* d = s.duplicate();
    EXPECT_EQ("other", str(*d));
    delete d;
}

TEST(PYXString, AFailedGrowthRaisesPYXBadAllocAndChangesNothing) {
    PYXString s("abc");
    const char* data = s.data();
    {
        coretest::HeapSpy spy;
        spy.failAllocations = true;
        EXPECT_EQ("PYXBadAlloc", raised([&] { s.append(100, 'x'); }));
        EXPECT_EQ("PYXBadAlloc", raised([&] { s.insert(0, "0123456789"); }));
        EXPECT_EQ("PYXBadAlloc", raised([&] { s.reserve(50); }));
        s += "";  // fits: no allocation needed
    }
    EXPECT_EQ("abc", str(s));
    EXPECT_EQ(data, s.data());
}
