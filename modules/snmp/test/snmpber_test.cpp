// The BER primitives: the encodings the agent writes and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snmpengine.h"

namespace {

std::string hex(const std::uint8_t* p, const std::uint8_t* end) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (; p && p < end; ++p) {
        if (!s.empty())
            s += ' ';
        s += digits[*p >> 4];
        s += digits[*p & 15];
    }
    return s;
}

std::vector<std::uint8_t> bytes(const std::string& h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size() + 1; i += 3)
        out.push_back(static_cast<std::uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(SnmpBer, Encodings) {
    struct Case {
        const char* name;
        std::uint8_t* (*build)(std::uint8_t*, const std::uint8_t*);
        const char* expected;
    };
    static std::uint8_t big[300];
    const Case cases[] = {
        {"integer 128", [](std::uint8_t* p, const std::uint8_t* e) { return ber_build_int(p, e, 2, 128); },
         "02 02 00 80"},
        {"integer -1", [](std::uint8_t* p, const std::uint8_t* e) { return ber_build_int(p, e, 2, -1); },
         "02 01 FF"},
        {"integer -129",
         [](std::uint8_t* p, const std::uint8_t* e) { return ber_build_int(p, e, 2, -129); },
         "02 02 FF 7F"},
        {"counter of all ones",
         [](std::uint8_t* p, const std::uint8_t* e) {
             return ber_build_unsigned(p, e, 0x41, 0xFFFFFFFFu);
         },
         "41 05 00 FF FF FF FF"},
        {"timeticks 9000",
         [](std::uint8_t* p, const std::uint8_t* e) { return ber_build_unsigned(p, e, 0x43, 9000); },
         "43 02 23 28"},
        {"counter64 high bit",
         [](std::uint8_t* p, const std::uint8_t* e) {
             return ber_build_unsigned64(p, e, 0x46, 0x80000000u, 1);
         },
         "46 09 00 80 00 00 00 00 00 00 01"},
        {"counter64 small",
         [](std::uint8_t* p, const std::uint8_t* e) { return ber_build_unsigned64(p, e, 0x46, 0, 5); },
         "46 01 05"},
        {"oid 1.3.6.1",
         [](std::uint8_t* p, const std::uint8_t* e) {
             static const std::uint32_t s[] = {1, 3, 6, 1};
             return ber_build_oid(p, e, 6, s, 4);
         },
         "06 03 2B 06 01"},
        {"sub-identifier 8080",
         [](std::uint8_t* p, const std::uint8_t* e) {
             static const std::uint32_t s[] = {1, 3, 8080};
             return ber_build_oid(p, e, 6, s, 3);
         },
         "06 03 2B BF 10"},
        {"length 0x81",
         [](std::uint8_t* p, const std::uint8_t* e) { return ber_build_string(p, e, 4, big, 200); },
         nullptr},
        {"fixed header",
         [](std::uint8_t* p, const std::uint8_t* e) { return ber_build_header(p, e, 0x30, 5); },
         "30 82 00 05"},
        {"end of mib view",
         [](std::uint8_t* p, const std::uint8_t* e) { return ber_build_null(p, e, 0x82); }, "82 00"},
    };
    for (const Case& c : cases) {
        std::uint8_t buf[400];
        std::uint8_t* end = c.build(buf, buf + sizeof buf);
        ASSERT_NE(end, nullptr) << c.name;
        if (c.expected)
            EXPECT_EQ(hex(buf, end), c.expected) << c.name;
        else
            EXPECT_EQ(hex(buf, buf + 2), "04 81") << c.name;
    }
}

TEST(SnmpBer, LengthForms) {
    struct Case {
        const char* name;
        std::uint32_t length;
        const char* encoded;
    };
    const Case cases[] = {
        {"short", 127, "7F"},
        {"one byte", 200, "81 C8"},
        {"two bytes", 300, "82 01 2C"},
    };
    for (const Case& c : cases) {
        std::uint8_t buf[8];
        std::uint8_t* end = ber_build_length(buf, buf + sizeof buf, c.length);
        EXPECT_EQ(hex(buf, end), c.encoded) << c.name;
        std::uint32_t len = 0;
        EXPECT_EQ(ber_parse_length(buf, end, &len), end) << c.name;
        EXPECT_EQ(len, c.length) << c.name;
    }
}

TEST(SnmpBer, DecodesAndRefuses) {
    enum Kind { INT, UNSIGNED, UNSIGNED64, STRING, BITS, OID };
    struct Case {
        const char* name;
        Kind kind;
        const char* input;
        bool accepted;
        const char* value;  // the decoded value as text
    };
    const Case cases[] = {
        {"integer -1", INT, "02 01 FF", true, "-1"},
        {"integer 4 bytes", INT, "02 04 80 00 00 00", true, "-2147483648"},
        {"integer of 5 bytes", INT, "02 05 00 FF FF FF FF", false, ""},
        {"empty integer", INT, "02 00", false, ""},
        {"unsigned with leading zero", UNSIGNED, "41 05 00 FF FF FF FF", true, "4294967295"},
        {"unsigned of 5 bytes", UNSIGNED, "41 05 01 00 00 00 00", false, ""},
        {"counter64 of 9 bytes", UNSIGNED64, "46 09 00 80 00 00 00 00 00 00 01", true,
         "2147483648:1"},
        {"indefinite length", STRING, "04 80 00 00", false, ""},
        {"five length bytes", STRING, "04 85 00 00 00 00 01 41", false, ""},
        {"length 0x81", STRING, "04 81 01 41", true, "A"},
        {"length 0x82", STRING, "04 82 00 02 41 42", true, "AB"},
        {"length past the data", STRING, "04 05 41", false, ""},
        {"multi-byte tag", STRING, "1F 01 00", false, ""},
        {"bit string of 7 padding bits", BITS, "03 02 07 80", true, "2"},
        {"bit string of 8 padding bits", BITS, "03 02 08 00", false, ""},
        {"empty bit string", BITS, "03 00", false, ""},
        {"oid 1.3.6.1", OID, "06 03 2B 06 01", true, "1.3.6.1"},
        {"oid 8080", OID, "06 03 2B BF 10", true, "1.3.8080"},
        {"first arc 2.100", OID, "06 02 81 34", true, "2.100"},
        {"first arc 0.39", OID, "06 01 27", true, "0.39"},
        {"empty oid", OID, "06 00", true, "0.0"},
        {"sub-identifier 2^32-1", OID, "06 06 2B 8F FF FF FF 7F", true, "1.3.4294967295"},
        {"sub-identifier 2^32", OID, "06 06 2B 90 80 80 80 00", false, ""},
        {"sub-identifier of 6 bytes", OID, "06 07 2B 80 80 80 80 80 01", false, ""},
        {"unterminated sub-identifier", OID, "06 02 2B 86", false, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> in = bytes(c.input);
        const std::uint8_t* b = in.data();
        const std::uint8_t* e = b + in.size();
        std::uint8_t tag = 0;
        const std::uint8_t* r = nullptr;
        std::string got;
        switch (c.kind) {
        case INT: {
            std::int32_t v = 0;
            r = ber_parse_int(b, e, &tag, &v);
            got = std::to_string(v);
            break;
        }
        case UNSIGNED: {
            std::uint32_t v = 0;
            r = ber_parse_unsigned(b, e, &tag, &v);
            got = std::to_string(v);
            break;
        }
        case UNSIGNED64: {
            std::uint32_t hi = 0, lo = 0;
            r = ber_parse_unsigned64(b, e, &tag, &hi, &lo);
            got = std::to_string(hi) + ":" + std::to_string(lo);
            break;
        }
        case STRING:
        case BITS: {
            std::uint8_t out[16];
            int n = sizeof out;
            r = c.kind == STRING ? ber_parse_string(b, e, &tag, out, &n)
                                 : ber_parse_bitstring(b, e, &tag, out, &n);
            got = c.kind == STRING ? std::string(reinterpret_cast<char*>(out), r ? n : 0)
                                   : std::to_string(n);
            break;
        }
        case OID: {
            std::uint32_t sub[8];
            int n = 8;
            r = ber_parse_oid(b, e, &tag, sub, &n);
            for (int i = 0; r && i < n; ++i)
                got += (i ? "." : "") + std::to_string(sub[i]);
            break;
        }
        }
        EXPECT_EQ(r != nullptr, c.accepted) << c.name;
        if (c.accepted && r) {
            EXPECT_EQ(r, e) << c.name;
            EXPECT_EQ(got, c.value) << c.name;
        }
    }
}

TEST(SnmpBer, OidKeepsItsFirstSubIdentifiersAtCapacity) {
    std::vector<std::uint8_t> in = bytes("06 05 2B 06 01 02 01");
    std::uint32_t sub[3];
    int n = 3;
    std::uint8_t tag;
    EXPECT_EQ(ber_parse_oid(in.data(), in.data() + in.size(), &tag, sub, &n), in.data() + in.size());
    ASSERT_EQ(n, 3);
    EXPECT_EQ(sub[2], 6u);
}

TEST(SnmpBer, OidOrder) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> a, b;
        int compare, prefix;
    };
    const Case cases[] = {
        {"equal", {1, 3, 6}, {1, 3, 6}, 0, 0},
        {"shorter first", {1, 3}, {1, 3, 6}, -1, -1},
        {"longer inside", {1, 3, 6, 1}, {1, 3, 6}, 1, 0},
        {"unsigned", {1, 0xFFFFFFFFu}, {1, 2}, 1, 1},
        {"first difference", {1, 2, 9}, {1, 3}, -1, -1},
    };
    for (const Case& c : cases) {
        int an = static_cast<int>(c.a.size()), bn = static_cast<int>(c.b.size());
        EXPECT_EQ(oid_compare(c.a.data(), an, c.b.data(), bn), c.compare) << c.name;
        EXPECT_EQ(oid_compare_prefix(c.a.data(), an, c.b.data(), bn), c.prefix) << c.name;
    }
}

}  // namespace
