#include "pyxutility.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "pyxexception.h"
#include "testsupport.h"

namespace {

std::string str(const PYXString& s) {
    return std::string(s.data(), s.size());
}

std::string hex(const PYXBuffer& b) {
    return pyxtest::hex(b.getValue(), b.getLength());
}

}  // namespace

TEST(PYXUtility, NumbersAsTheCLibraryWritesThem) {
    struct Case {
        const char* name;
        PYXString got;
        const char* expected;
    } cases[] = {
        {"char 0xFF", PYXUtility::numToString(static_cast<char>(0xFF)), "-1"},
        {"unsigned char 0xFF", PYXUtility::numToString(static_cast<unsigned char>(0xFF)), "255"},
        {"short", PYXUtility::numToString(static_cast<short>(-32768)), "-32768"},
        {"unsigned short", PYXUtility::numToString(static_cast<unsigned short>(65535)), "65535"},
        {"int", PYXUtility::numToString(INT_MIN), "-2147483648"},
        {"unsigned int", PYXUtility::numToString(0xFFFFFFFFu), "4294967295"},
        {"unsigned long", PYXUtility::numToString(0xFFFFFFFFul), "4294967295"},
        {"long", PYXUtility::numToString(-7L), "-7"},
        {"zero", PYXUtility::numToString(0), "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, str(c.got)) << c.name;
}

TEST(PYXUtility, HexTextsBothWays) {
    unsigned char bytes[] = {0x00, 0x0A, 0xFF};
    EXPECT_EQ("000aff", str(PYXUtility::binaryToHexString(PYXASNCBuffer(bytes, 3))));
    EXPECT_EQ("", str(PYXUtility::binaryToHexString(PYXASNCBuffer())));

    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"0aFF", "0A FF"}, {"", ""},     {"zz", "00"},      {"5z", "05"},
        {" 7", "07"},      {"-1", "FF"}, {"AbcD", "AB CD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, hex(PYXUtility::hexStringToBinary(c.text))) << c.text;

    try {
        PYXUtility::hexStringToBinary("abc");
        ADD_FAILURE() << "an odd length must raise";
    } catch (const PYXException& e) {
        EXPECT_EQ(571002, e.getError());
        EXPECT_EQ("hexString.length() not divisible by 2 evenly", str(e.getMessage()));
    }

    for (const char* t : {"00", "0123456789abcdef", "DEADbeef", "ff00FF"}) {
        PYXBuffer b = PYXUtility::hexStringToBinary(t);
        std::string lower(t);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
        EXPECT_EQ(lower, str(PYXUtility::binaryToHexString(b.get()))) << t;
    }
    EXPECT_EQ("as is", str(PYXUtility::hostStringToNetString("as is")));
    EXPECT_EQ("as is", str(PYXUtility::netStringToHostString("as is")));
}
