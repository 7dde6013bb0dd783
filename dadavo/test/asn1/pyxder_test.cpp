// The quick DER reader under each length rule, and the header writer.
#include "pyxder.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"

using asntest::bytes;
using asntest::hex;

namespace {

const unsigned char* u8(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The rules the toolkit's quick readers use.
const PYXDERLengthRule kUpTo3 = {3, false, false};
const PYXDERLengthRule kToEnd = {4, false, true};

TEST(PYXDERReader, LengthFormsUnderEachRule) {
    struct Case {
        const char* name;
        PYXDERLengthRule rule;
        const char* input;
        bool read;
        const char* contents;  // when read
    };
    const std::string big(0x100, '\x11');
    const Case cases[] = {
        {"short form", kPYXDERMinimal, "04 02 AA BB", true, "AA BB"},
        {"empty contents", kPYXDERMinimal, "05 00", true, ""},
        {"long form, contents missing", kPYXDERMinimal, "04 81 80", false, ""},
        {"long form for a short length, minimal rule", kPYXDERMinimal, "04 81 02 AA BB", false, ""},
        {"long form for a short length, up to 4", kPYXDERUpTo4Bytes, "04 81 02 AA BB", true,
         "AA BB"},
        {"leading zero length byte, minimal rule", kPYXDERMinimal, "04 82 00 02 AA BB", false, ""},
        {"leading zero length byte, up to 4", kPYXDERUpTo4Bytes, "04 82 00 02 AA BB", true,
         "AA BB"},
        {"four length bytes", kPYXDERUpTo4Bytes, "04 84 00 00 00 01 AA", true, "AA"},
        {"four length bytes, up to 3", kUpTo3, "04 84 00 00 00 01 AA", false, ""},
        {"three length bytes, up to 3", kUpTo3, "04 83 00 00 01 AA", true, "AA"},
        {"five length bytes", kPYXDERUpTo4Bytes, "04 85 00 00 00 00 01 AA", false, ""},
        {"indefinite, refused", kPYXDERUpTo4Bytes, "30 80 02 01 05 00 00", false, ""},
        {"indefinite, to the end", kToEnd, "30 80 02 01 05 00 00", true, "02 01 05 00 00"},
        {"length bytes cut short", kPYXDERUpTo4Bytes, "04 82 01", false, ""},
        {"contents cut short", kPYXDERUpTo4Bytes, "04 03 AA BB", false, ""},
        {"tag alone", kPYXDERUpTo4Bytes, "04", false, ""},
        {"nothing", kPYXDERUpTo4Bytes, "", false, ""},
    };
    for (const Case& c : cases) {
        std::string in = bytes(c.input);
        PYXDERReader r(u8(in), in.size(), c.rule), contents;
        unsigned char tag = 0;
        bool read = r.nextAny(tag, contents);
        EXPECT_EQ(read, c.read) << c.name;
        if (read) {
            EXPECT_EQ(tag, static_cast<unsigned char>(in[0])) << c.name;
            EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(contents.data()),
                                      contents.size())),
                      hex(bytes(c.contents)))
                << c.name;
            EXPECT_TRUE(r.done()) << c.name;
        } else {
            // A failed call leaves the reader where it was.
            EXPECT_EQ(r.data(), u8(in)) << c.name;
            EXPECT_EQ(r.size(), in.size()) << c.name;
        }
    }
    std::string longer = bytes("04 82 01 00") + big;
    PYXDERReader r(u8(longer), longer.size(), kPYXDERMinimal), contents;
    ASSERT_TRUE(r.next(0x04, contents));
    EXPECT_EQ(contents.size(), 0x100u);
}

TEST(PYXDERReader, WalksNestedElementsAndKnownBytes) {
    // SEQUENCE { SEQUENCE { OID, NULL }, BIT STRING { 00, 01 } } then a trailing byte
    std::string in = bytes("30 0B 30 05 06 01 2A 05 00 03 02 00 01 FF");
    PYXDERReader all(u8(in), in.size(), kPYXDERMinimal), info, algorithm, bits;
    ASSERT_TRUE(all.next(0x30, info));
    EXPECT_FALSE(all.done());
    EXPECT_FALSE(info.next(0x03, algorithm)) << "a tag other than the one asked for";
    ASSERT_TRUE(info.next(0x30, algorithm));
    const std::string oid = bytes("06 01 2A"), null = bytes("05 00"), other = bytes("06 01 2B");
    EXPECT_FALSE(algorithm.skip(u8(other), other.size()));
    EXPECT_TRUE(algorithm.skip(u8(oid), oid.size()));
    EXPECT_FALSE(algorithm.skip(u8(oid), oid.size()));
    EXPECT_TRUE(algorithm.skip(u8(null), null.size()));
    EXPECT_TRUE(algorithm.done());
    EXPECT_FALSE(algorithm.skip(u8(null), null.size())) << "past the end";
    ASSERT_TRUE(info.next(0x03, bits));
    EXPECT_TRUE(info.done());
    EXPECT_EQ(bits.size(), 2u);
    PYXDERReader none;
    EXPECT_FALSE(info.next(0x30, none)) << "nothing left";
}

TEST(PYXDERHeader, WritesTheShortestLength) {
    struct Case {
        std::size_t length;
        const char* expected;
    };
    const Case cases[] = {
        {0, "30 00"},
        {0x7F, "30 7F"},
        {0x80, "30 81 80"},
        {0xFF, "30 81 FF"},
        {0x100, "30 82 01 00"},
        {0xFFFF, "30 82 FF FF"},
        {0x10000, "30 83 01 00 00"},
        {0x1000000, "30 84 01 00 00 00"},
        {0xFFFFFFFFu, "30 84 FF FF FF FF"},
    };
    for (const Case& c : cases) {
        PYXDERHeader h(0x30, c.length);
        EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(h.data()), h.size())),
                  hex(bytes(c.expected)))
            << c.length;
        // What the writer writes, the strictest reader takes back.
        std::string element(reinterpret_cast<const char*>(h.data()), h.size());
        if (c.length <= 0x10000) {
            element += std::string(c.length, '\0');
            PYXDERReader r(u8(element), element.size(), kPYXDERMinimal), contents;
            EXPECT_TRUE(r.next(0x30, contents)) << c.length;
            EXPECT_EQ(contents.size(), c.length);
        }
    }
}

}  // namespace
