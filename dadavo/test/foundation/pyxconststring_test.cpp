#include "pyxconststring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pyxexception.h"

TEST(PYXConstString, WholeCopiesShareTheBodyAndPartsDoNot) {
    PYXConstString a("abcd");
    PYXConstString whole(a);
    EXPECT_EQ(a.data(), whole.data()) << "a whole copy shares the body";
    PYXConstString alsoWhole(a, 0, 100);
    EXPECT_EQ(a.data(), alsoWhole.data());
    PYXConstString part(a, 1);
    EXPECT_NE(a.data(), part.data());
    EXPECT_STREQ("bcd", part.data());
    EXPECT_THROW(PYXConstString(a, 5), PYXOutOfRange);

    PYXConstString assigned;
    assigned = a;
    EXPECT_EQ(a.data(), assigned.data());
    assigned = "other";
    EXPECT_STREQ("other", assigned.data());
    EXPECT_STREQ("abcd", a.data()) << "assigning a new text leaves the shared body alone";
}

TEST(PYXConstString, KeepsItsTextWhenTheSourceChanges) {
    PYXString s("before");
    PYXConstString c(s);
    s.replace(0, 6, "after!");
    EXPECT_STREQ("before", c.data());
}

TEST(PYXConstString, ReadingAnswersAsPYXString) {
    PYXConstString c("abcabc");
    PYXString t("abcabc");
    EXPECT_EQ(t.find("ca"), c.find("ca"));
    EXPECT_EQ(t.rfind('a'), c.rfind('a'));
    EXPECT_EQ(t.find_first_not_of("ab"), c.find_first_not_of(PYXConstString("ab")));
    EXPECT_EQ(t.find_last_of(PYXString("b")), c.find_last_of(PYXString("b")));
    EXPECT_EQ(t.find("", 7), c.find("", 7));
    EXPECT_EQ(0, c.compare(t));
    EXPECT_EQ(-1, c.compare(PYXConstString("abd")));
    EXPECT_EQ(0, c.compare(3, 3, "abc", 3));
    EXPECT_EQ("bca", std::string(c.substr(1, 3).c_str()));
    EXPECT_EQ(0xFFFFFFFFu, c.max_size());
    EXPECT_EQ(PYXConstString::npos, c.find('z'));
    std::ostringstream out;
    out << c;
    EXPECT_EQ("abcabc", out.str());
}

TEST(PYXConstString, BothAccessorsTestThePosition) {
    PYXConstString c("abc");
    EXPECT_EQ('c', c[2]);
    EXPECT_THROW(c[3], PYXOutOfRange);
    EXPECT_THROW(c.at(3), PYXOutOfRange);
}

TEST(PYXConstString, AsCStringCopiesAPartAndATerminator) {
    PYXConstString c("abcd");
    struct Case {
        const char* name;
        unsigned n, pos;
        const char* expected;
    } cases[] = {
        {"two from 1", 2, 1, "bc"},
        {"ten from 3", 10, 3, "d"},
        {"none at the end", 5, 4, ""},
    };
    for (const Case& k : cases) {
        char buf[16];
        std::memset(buf, 'X', sizeof buf);
        EXPECT_STREQ(k.expected, c.asCString(buf, k.n, k.pos)) << k.name;
    }
    char buf[16];
    EXPECT_STREQ("abcd", c.asCString(buf));
    EXPECT_THROW(c.asCString(buf, 1, 5), PYXOutOfRange);
    try {
        c.asCString(nullptr);
        ADD_FAILURE() << "a null buffer must raise";
    } catch (const PYXException& e) {
        EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError());
        EXPECT_TRUE(e.getMessage().empty());
    }
}

TEST(PYXConstString, SharedBodiesSurviveConcurrentCopies) {
    PYXConstString source("shared by many threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                PYXConstString copy(source);
                PYXConstString other;
                other = copy;
                if (other.data() != source.data())
                    std::abort();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_STREQ("shared by many threads", source.data());
}
