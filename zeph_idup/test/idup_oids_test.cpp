#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pyxtrace.h"
#include "pyxzephidup.h"
#include "testsupport.h"
#include "idup_trace.h"

namespace {

gss_OID row(int i) {
    return ZEPHGetOID(i);
}

gss_OID_set emptySet() {
    OM_uint32 minor = 0;
    gss_OID_set s = nullptr;
    gss_create_empty_oid_set(&minor, &s);
    return s;
}

std::string bytes(const gss_OID_desc& o) {
    return std::string(static_cast<const char*>(o.elements), o.length);
}

TEST(IdupOidSets, AddTestRelease) {
    OM_uint32 minor = 0;
    gss_OID_set set = emptySet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, 0u);
    unsigned char copy[16];
    std::memcpy(copy, row(7)->elements, row(7)->length);
    gss_OID_desc pkcs7ByValue = {row(7)->length, copy};
    gss_OID_desc noBytes = {0, copy};
    gss_OID_desc noElements = {4, nullptr};
    gss_OID_desc prefix = {row(7)->length - 1, copy};
    struct Step {
        const char* name;
        gss_OID member;
        OM_uint32 major, minor;
        std::size_t count;
    } steps[] = {
        {"pkcs-7", row(7), GSS_S_COMPLETE, 0, 1},
        {"pkcs-7 again", row(7), GSS_S_COMPLETE, 0, 1},
        {"pkcs-7 by value", &pkcs7ByValue, GSS_S_COMPLETE, 0, 1},
        {"pkcs-7 data", row(8), GSS_S_COMPLETE, 0, 2},
        {"null member", nullptr, GSS_S_FAILURE, 10, 2},
        {"member of length 0", &noBytes, GSS_S_FAILURE, 10, 2},
        {"member without elements", &noElements, GSS_S_FAILURE, 10, 2},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(gss_add_oid_set_member(&minor, s.member, &set), s.major) << s.name;
        EXPECT_EQ(minor, s.minor) << s.name;
        EXPECT_EQ(set->count, s.count) << s.name;
    }
    EXPECT_NE(set->elements[0].elements, row(7)->elements) << "members hold copies";
    EXPECT_EQ(bytes(set->elements[0]), bytes(*row(7)));
    EXPECT_EQ(bytes(set->elements[1]), bytes(*row(8)));

    struct Probe {
        const char* name;
        gss_OID member;
        int present;
    } probes[] = {
        {"the row itself", row(7), 1},
        {"a copy by value", &pkcs7ByValue, 1},
        {"second member", row(8), 1},
        {"a prefix of a member", &prefix, 0},
        {"not a member", row(9), 0},
    };
    for (const Probe& p : probes) {
        int present = -1;
        EXPECT_EQ(gss_test_oid_set_member(&minor, p.member, set, &present), GSS_S_COMPLETE);
        EXPECT_EQ(present, p.present) << p.name;
    }
    int present = -1;
    EXPECT_EQ(gss_test_oid_set_member(&minor, &noBytes, set, &present), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(gss_test_oid_set_member(&minor, row(7), nullptr, &present), GSS_S_FAILURE);
    EXPECT_EQ(gss_test_oid_set_member(&minor, row(7), set, nullptr), GSS_S_FAILURE);

    gss_OID_set none = nullptr;
    EXPECT_EQ(gss_add_oid_set_member(&minor, row(7), &none), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(gss_release_oid_set(&minor, &set), GSS_S_COMPLETE);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(gss_release_oid_set(&minor, &set), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(gss_create_empty_oid_set(&minor, nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 1u) << "a null output counts as no set made";
}

TEST(IdupOids, ReleaseOid) {
    OM_uint32 minor = 0;
    gss_OID tableRow = row(7);
    EXPECT_EQ(gss_release_oid(&minor, &tableRow), GSS_S_FAILURE);
    EXPECT_EQ(minor, 25u);
    EXPECT_EQ(tableRow, row(7)) << "a row is never freed";

    gss_OID_set mechs = nullptr;
    ASSERT_EQ(gss_indicate_mechs(&minor, &mechs), GSS_S_COMPLETE);
    EXPECT_NE(mechs->elements[0].elements, row(7)->elements)
        << "set members are copies, released with their set";
    gss_release_oid_set(&minor, &mechs);

    gss_buffer_desc text = {5, const_cast<char*>("1.2.3")};
    gss_OID made = nullptr;
    ASSERT_EQ(gss_str_to_oid(&minor, &text, &made), GSS_S_COMPLETE);
    EXPECT_EQ(gss_release_oid(&minor, &made), GSS_S_COMPLETE);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(gss_release_oid(&minor, &made), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(gss_release_oid(&minor, nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
}

std::string oidToStr(gss_OID oid, OM_uint32* minorOut = nullptr, OM_uint32* majorOut = nullptr) {
    OM_uint32 minor = 0;
    gss_buffer_t text = reinterpret_cast<gss_buffer_t>(&minor);
    OM_uint32 major = gss_oid_to_str(&minor, oid, &text);
    if (minorOut)
        *minorOut = minor;
    if (majorOut)
        *majorOut = major;
    if (major != GSS_S_COMPLETE)
        return text ? "<output written>" : "<failed>";
    std::string s(static_cast<const char*>(text->value), text->length);
    EXPECT_EQ(static_cast<const char*>(text->value)[text->length], '\0');
    idup_release_buffer(&minor, &text);
    return s;
}

TEST(IdupOids, OidToStr) {
    unsigned char bad[] = {0x2a, 0x86};
    gss_OID_desc undecodable = {sizeof bad, bad};
    struct Case {
        const char* name;
        gss_OID oid;
        std::string text;
        OM_uint32 minor;
    } cases[] = {
        {"pkcs-7", row(7), "{1 2 840 113549 1 7}", 0},
        {"md2", row(39), "{1 2 840 113549 2 2}", 0},
        {"undecodable", &undecodable, "<failed>", 38},
        {"null OID", nullptr, "<failed>", 10},
    };
    for (const Case& c : cases) {
        OM_uint32 minor = 0;
        EXPECT_EQ(oidToStr(c.oid, &minor), c.text) << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
    }
    EXPECT_EQ(oidToStr(row(7)).size(), 20u);
    OM_uint32 minor = 0;
    EXPECT_EQ(gss_oid_to_str(&minor, row(7), nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
}

TEST(IdupOids, StrToOidAndBack) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t length;  // the buffer's length field
        OM_uint32 minor;
        std::string back;
    } cases[] = {
        {"dotted", "1.2.840.113549.1.7", 18, 0, "{1 2 840 113549 1 7}"},
        {"braces", "{1 2 840 113549 1 7}", 20, 0, "{1 2 840 113549 1 7}"},
        {"arc above 2^31", "{1 2 3000000000}", 16, 0, "{1 2 3000000000}"},
        {"digits beyond the length", "1.2.3456", 5, 0, "{1 2 3}"},
        {"a NUL inside the length", std::string("1.2.3\0.9", 8), 8, 0, "{1 2 3}"},
        {"first arc 0", "0.2.3", 5, 38, ""},
        {"arc above 32 bits", "1.2.4294967296", 14, 38, ""},
        {"a letter", "1.x.3", 5, 38, ""},
        {"empty", "", 0, 38, ""},
        {"two arcs have no encoding", "1.2", 3, 38, ""},
    };
    for (const Case& c : cases) {
        OM_uint32 minor = 0;
        gss_buffer_desc text = {c.length, const_cast<char*>(c.bytes.data())};
        gss_OID oid = row(0);
        OM_uint32 major = gss_str_to_oid(&minor, &text, &oid);
        EXPECT_EQ(minor, c.minor) << c.name;
        if (c.minor != 0) {
            EXPECT_EQ(major, GSS_S_FAILURE) << c.name;
            EXPECT_EQ(oid, nullptr) << c.name;
            continue;
        }
        ASSERT_EQ(major, GSS_S_COMPLETE) << c.name;
        EXPECT_EQ(oidToStr(oid), c.back) << c.name;
        gss_release_oid(&minor, &oid);
    }
    OM_uint32 minor = 0;
    gss_OID oid = nullptr;
    EXPECT_EQ(gss_str_to_oid(&minor, nullptr, &oid), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    gss_buffer_desc text = {3, const_cast<char*>("1.2")};
    EXPECT_EQ(gss_str_to_oid(&minor, &text, nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
}

// The members of a set as their dotted texts.
std::vector<std::string> members(gss_OID_set s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; s && i < s->count; ++i)
        out.push_back(oidToStr(&s->elements[i]));
    return out;
}

TEST(IdupMechInquiries, Answers) {
    OM_uint32 minor = 0;
    gss_buffer_desc text = {3, const_cast<char*>("P\nA")};
    gss_name_t user = nullptr;
    ASSERT_EQ(gss_import_name(&minor, &text, nullptr, &user), GSS_S_COMPLETE);
    gss_buffer_desc anonText = {28, const_cast<char*>("!@#$%&:ZEPH-ANONYMOUS:!@#$%&")};
    gss_name_t anon = nullptr;
    ASSERT_EQ(gss_import_name(&minor, &anonText, nullptr, &anon), GSS_S_COMPLETE);
    const std::string pkcs7 = "{1 2 840 113549 1 7}";
    const std::string userName = "{1 2 840 113554 1 2 1 1}";
    struct Case {
        const char* name;
        std::function<OM_uint32(OM_uint32*, gss_OID_set*)> call;
        OM_uint32 major, minor;
        std::vector<std::string> set;
    } cases[] = {
        {"indicate mechs", [](OM_uint32* m, gss_OID_set* s) { return gss_indicate_mechs(m, s); },
         GSS_S_COMPLETE, 0, {pkcs7}},
        {"mechs for a user name",
         [&](OM_uint32* m, gss_OID_set* s) { return gss_inquire_mechs_for_name(m, user, s); },
         GSS_S_COMPLETE, 0, {pkcs7}},
        {"mechs for the anonymous name",
         [&](OM_uint32* m, gss_OID_set* s) { return gss_inquire_mechs_for_name(m, anon, s); },
         GSS_S_BAD_NAMETYPE, 0, {}},
        {"mechs for no name",
         [&](OM_uint32* m, gss_OID_set* s) { return gss_inquire_mechs_for_name(m, nullptr, s); },
         GSS_S_FAILURE, 10, {}},
        {"names for pkcs-7",
         [&](OM_uint32* m, gss_OID_set* s) { return gss_inquire_names_for_mech(m, row(7), s); },
         GSS_S_COMPLETE, 0, {userName}},
        {"names for md5",
         [&](OM_uint32* m, gss_OID_set* s) { return gss_inquire_names_for_mech(m, row(37), s); },
         GSS_S_FAILURE, 24, {}},
        {"names for no mechanism",
         [&](OM_uint32* m, gss_OID_set* s) { return gss_inquire_names_for_mech(m, nullptr, s); },
         GSS_S_FAILURE, 10, {}},
    };
    for (const Case& c : cases) {
        gss_OID_set set = nullptr;
        EXPECT_EQ(c.call(&minor, &set), c.major) << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
        EXPECT_EQ(members(set), c.set) << c.name;
        if (set)
            gss_release_oid_set(&minor, &set);
    }
    EXPECT_EQ(gss_indicate_mechs(&minor, nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    gss_release_name(&minor, &user);
    gss_release_name(&minor, &anon);
}

TEST(IdupMechInquiries, TraceRecords) {
    pyxtest::TempDir dir;
    std::string file = dir.file("idup.trc");
    PYXTrace& trace = PYXTrace::globalTrace();
    ASSERT_TRUE(trace.turnOn(PYXTRACE_OPTION_FLUSH, PYXTRACE_ZEPH, ~0UL, file.c_str(), 1 << 20, 1));
    OM_uint32 minor = 0;
    gss_OID_set set = nullptr;
    gss_indicate_mechs(&minor, &set);
    gss_release_oid_set(&minor, &set);
    gss_indicate_mechs(&minor, nullptr);
    gss_inquire_names_for_mech(&minor, row(37), &set);
    trace.turnOff();
    std::vector<std::string> seen = iduptest::traced(file);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "entry gss_indicate_mechs() @idup_support",
                        "exit gss_indicate_mechs()",
                        "entry gss_indicate_mechs() @idup_support",
                        "message one of the parameter is NULL @idup_support",
                        "exit gss_indicate_mechs()",
                        "entry gss_inquire_names_for_mech() @idup_support",
                        "message unsupported mechanism is specified @idup_support",
                        "exit gss_inquire_names_for_mech()",
                    }));
}

TEST(IdupBuffers, Release) {
    OM_uint32 minor = 0;
    struct Case {
        const char* name;
        OM_uint32 (*release)(OM_uint32*, gss_buffer_t);
    } cases[] = {{"gss_release_buffer", gss_release_buffer},
                 {"idup_release_buffer_content", idup_release_buffer_content}};
    for (const Case& c : cases) {
        gss_buffer_desc b = {3, std::malloc(3)};
        EXPECT_EQ(c.release(&minor, &b), GSS_S_COMPLETE) << c.name;
        EXPECT_EQ(b.length, 0u) << c.name;
        EXPECT_EQ(b.value, nullptr) << c.name;
        EXPECT_EQ(c.release(&minor, nullptr), GSS_S_FAILURE) << c.name;
        EXPECT_EQ(minor, 10u) << c.name;
    }
    auto* whole = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
    whole->length = 2;
    whole->value = std::malloc(2);
    EXPECT_EQ(idup_release_buffer(&minor, &whole), GSS_S_COMPLETE);
    EXPECT_EQ(whole, nullptr);
    EXPECT_EQ(idup_release_buffer(&minor, &whole), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(idup_release_buffer(&minor, nullptr), GSS_S_FAILURE);
}

}  // namespace
