#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pyxzephoids.h"
#include "zephexports.h"

namespace {

// The DER that the openssl command makes of a dotted OID, tag and length cut off.
std::vector<unsigned char> contents_octets_from_openssl(const std::string& dotted) {
    std::string command = "openssl asn1parse -genstr OID:" + dotted + " -noout -out /dev/stdout";
    FILE* p = popen(command.c_str(), "r");
    std::vector<unsigned char> der;
    if (!p)
        return der;
    int c;
    while ((c = std::fgetc(p)) != EOF)
        der.push_back(static_cast<unsigned char>(c));
    pclose(p);
    if (der.size() < 2 || der[0] != 0x06 || der[1] != der.size() - 2)
        return {};
    return std::vector<unsigned char>(der.begin() + 2, der.end());
}

const char* const kRows[ZEPH_OID_COUNT] = {
    "1.3.6.1.5.6.4",          "1.2.840.113554.1.2.1.1", "1.2.840.113554.1.2.1.2",
    "1.2.840.113554.1.2.1.3", "1.3.6.1.5.6.2",          "1.2.840.113554.1.2.1.4",
    "1.3.6.1.5.6.3",          "1.2.840.113549.1.7",     "1.2.840.113549.1.7.1",
    "1.2.840.113549.1.7.2",   "1.2.840.113549.1.7.3",   "1.2.840.113549.1.7.4",
    "1.2.840.113549.1.7.5",   "1.2.840.113549.1.7.6",   "1.2.840.113549.1.9.3",
    "1.2.840.113549.1.9.4",   "1.2.840.113549.1.9.5",   "1.2.840.113549.3.2",
    "1.2.840.113549.3.7",     "1.3.14.3.2.7",           "1.2.840.113549.1.1.5",
    "1.3.14.3.2.26",          "1.3.6.1.5.7.1.1",        "1.3.6.1.5.7.1.3",
    "1.3.6.1.5.7.3.1",        "1.3.6.1.5.7.3.3",        "1.3.6.1.5.7.4.1",
    "1.3.6.1.5.7.4.3",        "1.3.6.1.5.7.1.2",        "1.3.6.1.5.7.1.4",
    "1.3.6.1.5.7.3.2",        "1.3.6.1.5.7.3.4",        "1.3.6.1.5.7.4.2",
    "1.3.6.1.5.7.4.4",        "1.3.6.1.5.7.7.1",        "1.3.6.1.5.7.7.2",
    "1.2.840.113549.3.4",     "1.2.840.113549.2.5",     "1.2.840.113549.1.1.1",
    "1.2.840.113549.2.2",
};

TEST(OIDTable, EveryRowIsTheEncodingOpensslMakes) {
    for (int i = 0; i < ZEPH_OID_COUNT; ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + kRows[i]);
        gss_OID row = ZEPHGetOID(i);
        ASSERT_NE(row, nullptr);
        std::vector<unsigned char> expected = contents_octets_from_openssl(kRows[i]);
        ASSERT_FALSE(expected.empty());
        const unsigned char* p = static_cast<const unsigned char*>(row->elements);
        EXPECT_EQ(std::vector<unsigned char>(p, p + row->length), expected);
    }
}

TEST(OIDTable, IndexOutsideTheTable) {
    struct Case {
        const char* name;
        int index;
    } cases[] = {{"just past the end", 40}, {"minus one", -1}, {"far out", 1 << 20},
                 {"most negative", -2147483647 - 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ZEPHGetOID(c.index), nullptr) << c.name;
}

TEST(OIDTable, RowsAreTheSameAddressEachTime) {
    EXPECT_EQ(ZEPHGetOID(7), ZEPHGetOID(7));
    EXPECT_NE(ZEPHGetOID(7), ZEPHGetOID(8));
}

TEST(OIDTableExports, OnlyTheLookupAndTheDataObject) {
    auto syms = zephtest::exported_symbols("libpyxzephoids.so");
    ASSERT_EQ(syms.size(), 2u);
    ASSERT_TRUE(syms.count("ZEPHGetOID"));
    EXPECT_EQ(syms["ZEPHGetOID"].type, "FUNC");
    ASSERT_TRUE(syms.count("external_lookup"));
    EXPECT_EQ(syms["external_lookup"].type, "OBJECT");
    EXPECT_EQ(syms["external_lookup"].size, 24u);
}

}  // namespace
