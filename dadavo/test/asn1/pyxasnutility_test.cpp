// The DER utility functions.
#include "pyxasnutility.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "asntestutil.h"
#include "pyxexception.h"

using asntest::bytes;
using asntest::hex;

namespace {

std::string str(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

struct Pair : PYXASNSequence {
    PYXASNInteger a, b;
    Pair() {
        register_child(&a);
        register_child(&b);
    }
};

TEST(AsnUtility, DerInAndOut) {
    PYXASNInteger five;
    five.set_value(5);
    EXPECT_EQ(hex(str(PYXASNUtility::getDEREncoding(five))), hex(bytes("02 01 05")));

    Pair unset;
    unset.a.set_value(1);
    try {
        PYXASNUtility::getDEREncoding(unset);
        FAIL() << "no exception";
    } catch (const PYXASNException& e) {
        EXPECT_EQ(e.getError(), ASN_VALUE_NOT_SET);
        EXPECT_EQ(e.getFile(), PYXString("pyxasnutility"));
        EXPECT_EQ(e.getLine(), 67);
        EXPECT_EQ(e.getMessage(), PYXString(""));
    }

    std::string in = bytes("02 01 05 FF");
    PYXASNCBuffer v = asntest::view(in);
    PYXASNInteger i;
    PYXASNUtility::setDEREncoding(v, i);
    std::int32_t value = 0;
    i.get_value(value);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(v.remaining, 4u) << "the caller's view does not move";

    std::string wrong = bytes("04 01 05");
    try {
        PYXASNUtility::setDEREncoding(asntest::view(wrong), i);
        FAIL() << "no exception";
    } catch (const PYXASNException& e) {
        EXPECT_EQ(e.getError(), ASN_WRONG_TYPE);
        EXPECT_EQ(e.getLine(), 85);
    }
    EXPECT_FALSE(i.is_present());

    Pair src, dst;
    src.a.set_value(300);
    src.b.set_value(-2);
    EXPECT_EQ(&PYXASNUtility::asncpy(dst, src), &dst);
    EXPECT_EQ(hex(asntest::der(dst)), hex(asntest::der(src)));
}

TEST(AsnUtility, WriteToFile) {
    pyxtest::TempDir dir;
    PYXASNInteger five;
    five.set_value(5);
    std::string path = dir.file("five.der");
    PYXASNUtility::writeDEREncodingToFile(PYXString(path.c_str()), five);
    EXPECT_EQ(hex(pyxtest::read_file(path)), hex(bytes("02 01 05")));

    struct Case {
        const char* name;
        std::string path;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"missing directory", dir.file("none/five.der"), 101, "fopen() returned error 2"},
        {"full disk", "/dev/full", 0, "() returned error 28"},
    };
    for (const Case& c : cases) {
        if (c.path == "/dev/full" && access("/dev/full", W_OK) != 0)
            continue;
        try {
            PYXASNUtility::writeDEREncodingToFile(PYXString(c.path.c_str()), five);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const PYXException& e) {
            EXPECT_EQ(e.getError(), PYX_ERR_INVALID_RETURN_VALUE) << c.name;
            std::string message = e.getMessage().c_str();
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
            if (c.line != 0) {
                EXPECT_EQ(e.getLine(), c.line) << c.name;
                EXPECT_EQ(e.getFile(), PYXString("pyxasnutility")) << c.name;
            }
        }
    }
}

TEST(AsnUtility, SettersFromBuffers) {
    std::string raw = bytes("00 05 FF");
    PYXBuffer b(3, reinterpret_cast<const unsigned char*>(raw.data()));
    PYXASNInteger i;
    PYXASNUtility::setASNInteger(i, b);
    EXPECT_EQ(hex(asntest::der(i)), hex(bytes("02 03 00 05 FF"))) << "taken as they are";
    PYXASNBitString s;
    PYXASNUtility::setASNBitString(s, b);
    EXPECT_EQ(hex(asntest::der(s)), hex(bytes("03 04 00 00 05 FF")));
    PYXASNOctetString o;
    PYXASNUtility::setASNOctetString(o, b);
    EXPECT_EQ(hex(asntest::der(o)), hex(bytes("04 03 00 05 FF")));

    void* p = pyxasn_calloc(4, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(p)[31], 0);
    p = pyxasn_realloc(p, 64);
    ASSERT_NE(p, nullptr);
    pyxasn_free(p);
    p = pyxasn_malloc(16);
    ASSERT_NE(p, nullptr);
    pyxasn_free(p);
}

}  // namespace
