#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "asnprimitive.h"
#include "pyxzephnames.h"

namespace {

std::string text_of(const PYXZEPHInternalOID& oid) {
    char* t = nullptr;
    if (oid.get(t) != 0)
        return "<failed>";
    std::string s(t);
    std::free(t);
    return s;
}

TEST(InternalOID, TextForms) {
    struct Case {
        const char* name;
        const char* text;
        unsigned status;
        const char* back;  // get's text on success
    } cases[] = {
        {"dotted", "1.2.840.113549", 0, "{1 2 840 113549}"},
        {"braces", "{1 2 840 113549}", 0, "{1 2 840 113549}"},
        {"one arc", "7", 0, "{7}"},
        {"largest arc", "1.2.4294967295", 0, "{1 2 4294967295}"},
        {"arc above 2^31 in braces", "{1 2 3000000000}", 0, "{1 2 3000000000}"},
        {"first arc 0", "0.9.2342", 38, nullptr},
        {"a later arc 0", "1.0.2", 38, nullptr},
        {"two dots in a row", "1..2", 38, nullptr},
        {"leading dot", ".1.2", 38, nullptr},
        {"trailing dot", "1.2.", 38, nullptr},
        {"no closing brace", "{1 2", 38, nullptr},
        {"braces with nothing between", "{}", 38, nullptr},
        {"lone opening brace", "{", 38, nullptr},
        {"two blanks in braces", "{1  2}", 38, nullptr},
        {"dots in braces", "{1.2}", 38, nullptr},
        {"a letter", "1.2.a", 38, nullptr},
        {"a sign", "1.-2", 38, nullptr},
        {"arc above 32 bits", "1.2.4294967296", 38, nullptr},
        {"a very long arc", "1.2.99999999999999999999999", 38, nullptr},
        {"empty text", "", 38, nullptr},
    };
    for (const Case& c : cases) {
        PYXZEPHInternalOID oid;
        oid.set("1.2.3");
        EXPECT_EQ(oid.set(c.text), c.status) << c.name;
        EXPECT_EQ(text_of(oid), c.back ? c.back : "}") << c.name << ": refused leaves it empty";
    }
    PYXZEPHInternalOID oid;
    EXPECT_EQ(oid.set(static_cast<const char*>(nullptr)), 10u);
    EXPECT_EQ(text_of(PYXZEPHInternalOID()), "}") << "the empty value";
}

TEST(InternalOID, ContentsOctetsBothWays) {
    unsigned char truncated[] = {0x2a, 0x86};
    unsigned char padded[] = {0x2a, 0x80, 0x01};
    unsigned char big[] = {0x2a, 0x8b, 0x96, 0xc1, 0xbc, 0x00};  // 1.2.3000000000
    struct Case {
        const char* name;
        gss_OID_desc oid;
        unsigned status;
        const char* text;
    } cases[] = {
        {"pkcs-7 row", *ZEPHGetOID(7), 0, "{1 2 840 113549 1 7}"},
        {"arc above 2^31", {sizeof big, big}, 0, "{1 2 3000000000}"},
        {"ends inside an arc", {sizeof truncated, truncated}, 38, "}"},
        {"padded arc", {sizeof padded, padded}, 38, "}"},
        {"no octets", {0, big}, 38, "}"},
        {"no elements", {3, nullptr}, 38, "}"},
    };
    for (const Case& c : cases) {
        PYXZEPHInternalOID oid;
        gss_OID_desc in = c.oid;
        EXPECT_EQ(oid.set(&in), c.status) << c.name;
        EXPECT_EQ(text_of(oid), c.text) << c.name;
        if (c.status != 0)
            continue;
        gss_OID out = nullptr;
        ASSERT_EQ(oid.get(out), 0u) << c.name;
        ASSERT_EQ(out->length, in.length) << c.name;
        EXPECT_EQ(std::memcmp(out->elements, in.elements, in.length), 0) << c.name;
        EXPECT_EQ(static_cast<unsigned char*>(out->elements)[out->length], 0) << "NUL after the octets";
        std::free(out->elements);
        std::free(out);
    }
    PYXZEPHInternalOID oid;
    EXPECT_EQ(oid.set(static_cast<gss_OID>(nullptr)), 10u);
    oid.set("{1}");
    gss_OID none = nullptr;
    EXPECT_EQ(oid.get(none), 38u) << "one arc has no encoding";
    EXPECT_EQ(none, nullptr);
}

TEST(InternalOID, ObjectIDForms) {
    PYXZEPHInternalOID oid;
    ASSERT_EQ(oid.set("1.2.840.113549.1.7"), 0u);
    PYXASNObjectID* made = nullptr;
    ASSERT_EQ(oid.get(made), 0u);
    PYXZEPHInternalOID back;
    ASSERT_EQ(back.set(made), 0u);
    EXPECT_TRUE(back.isEqual(&oid));
    EXPECT_TRUE(oid.isEqual(made));
    EXPECT_TRUE(oid.isEqual(ZEPHGetOID(7)));
    EXPECT_TRUE(oid.isEqual("{1 2 840 113549 1 7}"));
    EXPECT_FALSE(oid.isEqual("1.2.840.113549.1.7.1"));
    EXPECT_FALSE(oid.isEqual(ZEPHGetOID(8)));
    PYXASNObjectID target;
    EXPECT_EQ(oid.writeTo(target), 0u);
    EXPECT_EQ(PYXASNObjectID::compare(target, *made), 0);
    delete made;
    PYXASNObjectID unset;
    EXPECT_EQ(back.set(&unset), 0u);
    EXPECT_EQ(text_of(back), "}") << "an object without arcs";
    PYXZEPHInternalOID copy;
    copy = oid;
    EXPECT_EQ(text_of(copy), "{1 2 840 113549 1 7}");
}

TEST(InternalOID, CheckerAndTableMembership) {
    gss_OID pkcs7 = ZEPHGetOID(7);
    unsigned char bytes[16];
    std::memcpy(bytes, pkcs7->elements, pkcs7->length);
    gss_OID_desc heapCopy = {pkcs7->length, bytes};
    struct Case {
        const char* name;
        gss_OID a, b;
        bool same;
    } cases[] = {
        {"same row", pkcs7, pkcs7, true},
        {"copy by value", pkcs7, &heapCopy, true},
        {"other row", pkcs7, ZEPHGetOID(8), false},
        {"null first", nullptr, pkcs7, false},
        {"null second", pkcs7, nullptr, false},
        {"both null", nullptr, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PYXZEPHInternalOID::OIDChecker(c.a, c.b), c.same) << c.name;
    EXPECT_EQ(PYXZEPHInternalOID::GetMatchingOIDFromTable(pkcs7), pkcs7);
    EXPECT_EQ(PYXZEPHInternalOID::GetMatchingOIDFromTable(ZEPHGetOID(39)), ZEPHGetOID(39));
    EXPECT_EQ(PYXZEPHInternalOID::GetMatchingOIDFromTable(&heapCopy), nullptr);
    EXPECT_EQ(PYXZEPHInternalOID::GetMatchingOIDFromTable(nullptr), nullptr);
}

TEST(QOPMapping, ConfidentialityToAlgorithm) {
    struct Case {
        const char* name;
        unsigned qop;
        unsigned status;
        gss_OID byValue;  // null: no algorithm
        unsigned bits;
    } cases[] = {
        {"default", 0, 0, ZEPHGetOID(18), 64},
        {"triple DES", 0x100, 0, ZEPHGetOID(18), 64},
        {"single DES", 0x200, 0, ZEPHGetOID(19), 64},
        {"RC2 40", 0x300, 0, ZEPHGetOID(17), 40},
        {"no confidentiality", 0x1F00, 7, nullptr, 0},
        {"unknown", 0x400, 7, nullptr, 0},
        {"low bits", 0x101, 7, nullptr, 0},
    };
    for (const Case& c : cases) {
        gss_OID alg = ZEPHGetOID(0);
        unsigned bits = 99;
        EXPECT_EQ(PYXZEPHInternalOID::ConvertFromTSToOID(c.qop, &alg, &bits), c.status) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;
        if (c.byValue)
            EXPECT_TRUE(PYXZEPHInternalOID::OIDChecker(alg, c.byValue)) << c.name;
        else
            EXPECT_EQ(alg, nullptr) << c.name;
    }
}

TEST(QOPMapping, TripleDESIsARowOfItsOwn) {
    gss_OID first = nullptr, second = nullptr;
    unsigned bits = 0;
    ASSERT_EQ(PYXZEPHInternalOID::ConvertFromTSToOID(0, &first, &bits), 0u);
    ASSERT_EQ(PYXZEPHInternalOID::ConvertFromTSToOID(0x100, &second, &bits), 0u);
    EXPECT_EQ(first, second) << "one static OID";
    EXPECT_NE(first, ZEPHGetOID(18));
    EXPECT_TRUE(PYXZEPHInternalOID::OIDChecker(first, ZEPHGetOID(18)));
    EXPECT_EQ(PYXZEPHInternalOID::GetMatchingOIDFromTable(first), nullptr);
}

TEST(QOPMapping, AlgorithmToConfidentiality) {
    gss_OID des3 = nullptr;
    unsigned bits = 0;
    PYXZEPHInternalOID::ConvertFromTSToOID(0, &des3, &bits);
    struct Case {
        const char* name;
        gss_OID alg;
        unsigned status;
        unsigned qop;
    } cases[] = {
        {"triple DES row", ZEPHGetOID(18), 0, 0x100},
        {"the static triple DES", des3, 0, 0x100},
        {"single DES", ZEPHGetOID(19), 0, 0x200},
        {"RC2", ZEPHGetOID(17), 0, 0x300},
        {"rc4", ZEPHGetOID(36), 7, 0x1F00},
        {"md5", ZEPHGetOID(37), 7, 0x1F00},
        {"null", nullptr, 7, 0x1F00},
    };
    for (const Case& c : cases) {
        unsigned qop = 1;
        EXPECT_EQ(PYXZEPHInternalOID::ConvertFromOIDToTS(c.alg, &qop), c.status) << c.name;
        EXPECT_EQ(qop, c.qop) << c.name;
    }
}

}  // namespace
