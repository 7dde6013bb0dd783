#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pyxzephidup.h"

namespace {

gss_buffer_desc view(const char* s) {
    return gss_buffer_desc{std::strlen(s), const_cast<char*>(s)};
}

// A name imported with a null type; null when the import fails.
gss_name_t import(const char* text) {
    OM_uint32 minor = 0;
    gss_buffer_desc b = view(text);
    gss_name_t n = nullptr;
    return gss_import_name(&minor, &b, nullptr, &n) == GSS_S_COMPLETE ? n : nullptr;
}

void release(gss_name_t& n) {
    OM_uint32 minor = 0;
    if (n)
        gss_release_name(&minor, &n);
}

std::string displayed(gss_name_t n, gss_OID* type = nullptr) {
    OM_uint32 minor = 0;
    gss_buffer_desc b = {0, nullptr};
    if (gss_display_name(&minor, n, &b, type) != GSS_S_COMPLETE)
        return "<failed>";
    std::string s(static_cast<const char*>(b.value), b.length);
    gss_release_buffer(&minor, &b);
    return s;
}

TEST(IdupNames, Import) {
    gss_buffer_desc noValue = {3, nullptr};
    gss_buffer_desc text = view("keys.kdb\nsigner");
    struct Case {
        const char* name;
        gss_buffer_t input;
        gss_OID type;
        bool haveOut;
        OM_uint32 major;
        OM_uint32 minor;
    } cases[] = {
        {"null type is the user name", &text, nullptr, true, GSS_S_COMPLETE, 0},
        {"user-name row", &text, ZEPHGetOID(1), true, GSS_S_COMPLETE, 0},
        {"exported-name type", &text, ZEPHGetOID(0), true, GSS_S_BAD_NAME, 36},
        {"anonymous type asked for", &text, ZEPHGetOID(6), true, GSS_S_BAD_NAME, 36},
        {"null input", nullptr, nullptr, true, GSS_S_BAD_NAME, 10},
        {"input without value", &noValue, nullptr, true, GSS_S_BAD_NAME, 10},
        {"null output", &text, nullptr, false, GSS_S_FAILURE, 11},
    };
    for (const Case& c : cases) {
        OM_uint32 minor = 99;
        gss_name_t out = reinterpret_cast<gss_name_t>(&minor);
        EXPECT_EQ(gss_import_name(&minor, c.input, c.type, c.haveOut ? &out : nullptr), c.major)
            << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
        if (!c.haveOut)
            continue;
        if (c.major == GSS_S_COMPLETE) {
            gss_OID type = nullptr;
            EXPECT_EQ(displayed(out, &type), "keys.kdb\nsigner") << c.name;
            EXPECT_EQ(type, ZEPHGetOID(1)) << c.name;
            release(out);
        } else {
            EXPECT_EQ(out, nullptr) << c.name << ": no name handed out";
        }
    }
}

TEST(IdupNames, DisplayRefusals) {
    gss_name_t n = import("P\nA");
    gss_buffer_desc b = {0, nullptr};
    OM_uint32 minor = 0;
    EXPECT_EQ(gss_display_name(&minor, nullptr, &b, nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(gss_display_name(&minor, n, nullptr, nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(displayed(n), "P\nA") << "the type output may be null";
    release(n);
}

TEST(IdupNames, Compare) {
    gss_name_t a = import("P\nA");
    gss_name_t a2 = import("P\nA");
    gss_name_t b = import("P\nB");
    gss_name_t anon = import("!@#$%&:ZEPH-ANONYMOUS:!@#$%&");
    gss_name_t bound = nullptr;
    OM_uint32 minor = 0;
    ASSERT_EQ(gss_canonicalize_name(&minor, a, ZEPHGetOID(7), &bound), GSS_S_COMPLETE);
    struct Case {
        const char* name;
        gss_name_t x, y;
        OM_uint32 major;
        int equal;
    } cases[] = {
        {"equal texts", a, a2, GSS_S_COMPLETE, 1},
        {"itself", a, a, GSS_S_COMPLETE, 1},
        {"other labels", a, b, GSS_S_COMPLETE, 0},
        {"user and anonymous", a, anon, GSS_S_COMPLETE, 0},
        {"anonymous and itself", anon, anon, GSS_S_COMPLETE, 0},
        {"canonicalized and not", bound, a, GSS_S_COMPLETE, 0},
    };
    for (const Case& c : cases) {
        int equal = -1;
        EXPECT_EQ(gss_compare_name(&minor, c.x, c.y, &equal), c.major) << c.name;
        EXPECT_EQ(equal, c.equal) << c.name;
    }
    int equal = -1;
    EXPECT_EQ(gss_compare_name(&minor, a, nullptr, &equal), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(gss_compare_name(&minor, a, b, nullptr), GSS_S_FAILURE);
    for (gss_name_t* n : {&a, &a2, &b, &anon, &bound})
        release(*n);
}

TEST(IdupNames, DuplicateAndCanonicalize) {
    gss_name_t user = import("keys.kdb\nsigner");
    gss_name_t anon = import("!@#$%&:ZEPH-ANONYMOUS:!@#$%&");
    OM_uint32 minor = 0;
    gss_name_t copy = nullptr;
    ASSERT_EQ(gss_duplicate_name(&minor, user, &copy), GSS_S_COMPLETE);
    EXPECT_NE(copy, user);
    EXPECT_EQ(displayed(copy), "keys.kdb\nsigner");
    int equal = 0;
    gss_compare_name(&minor, user, copy, &equal);
    EXPECT_EQ(equal, 1);
    EXPECT_EQ(gss_duplicate_name(&minor, nullptr, &copy), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);

    unsigned char bad[] = {0x2a, 0x86};
    gss_OID_desc undecodable = {sizeof bad, bad};
    struct Case {
        const char* name;
        gss_name_t n;
        gss_OID mech;
        OM_uint32 major;
        OM_uint32 minor;
    } cases[] = {
        {"pkcs-7", user, ZEPHGetOID(7), GSS_S_COMPLETE, 0},
        {"md5 as mechanism", user, ZEPHGetOID(37), GSS_S_BAD_MECH, 24},
        {"undecodable mechanism", user, &undecodable, GSS_S_FAILURE, 23},
        {"anonymous name", anon, ZEPHGetOID(7), GSS_S_BAD_NAMETYPE, 36},
        {"null mechanism", user, nullptr, GSS_S_FAILURE, 10},
        {"null name", nullptr, ZEPHGetOID(7), GSS_S_FAILURE, 10},
    };
    for (const Case& c : cases) {
        gss_name_t out = reinterpret_cast<gss_name_t>(&minor);
        EXPECT_EQ(gss_canonicalize_name(&minor, c.n, c.mech, &out), c.major) << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
        if (c.major == GSS_S_COMPLETE) {
            EXPECT_NE(out, c.n) << "a copy";
            gss_compare_name(&minor, out, c.n, &equal);
            EXPECT_EQ(equal, 0) << "bound to the mechanism, unlike the original";
            release(out);
        } else if (c.n && c.mech) {
            EXPECT_EQ(out, nullptr) << c.name;
        }
    }
    release(copy);
    release(user);
    release(anon);
}

TEST(IdupNames, Release) {
    OM_uint32 minor = 0;
    gss_name_t none = nullptr;
    EXPECT_EQ(gss_release_name(&minor, nullptr), GSS_S_BAD_NAME);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(gss_release_name(&minor, &none), GSS_S_BAD_NAME);
    EXPECT_EQ(idup_release_name(&minor, &none), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    gss_name_t n = import("P\nA");
    EXPECT_EQ(idup_release_name(&minor, &n), GSS_S_COMPLETE);
    EXPECT_EQ(n, nullptr);
    n = import("P\nA");
    EXPECT_EQ(gss_release_name(&minor, &n), GSS_S_COMPLETE);
    EXPECT_EQ(n, nullptr);
}

TEST(IdupNames, ExportIsNotImplemented) {
    OM_uint32 minor = 0;
    EXPECT_EQ(gss_export_name(&minor), GSS_S_FAILURE);
    EXPECT_EQ(minor, 15u);
    minor = 0;
    EXPECT_EQ(idup_release_name_content(&minor), GSS_S_FAILURE);
    EXPECT_EQ(minor, 15u);
}

TEST(IdupNameSets, AddRemoveRelease) {
    OM_uint32 minor = 0;
    pyxzeph_name_set_t set = idup_create_empty_name_set(&minor);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, 0u);
    EXPECT_EQ(set->first, nullptr);
    gss_name_t a = import("P\nA");
    gss_name_t a2 = import("P\nA");
    gss_name_t b = import("P\nB");
    struct Step {
        const char* name;
        bool add;
        gss_name_t n;
        OM_uint32 major, minor;
        int position;
        OM_uint32 count;
    } steps[] = {
        {"add a", true, a, GSS_S_COMPLETE, 0, 1, 1},
        {"add a again", true, a, GSS_S_COMPLETE, 0, 1, 1},
        {"add an equal name", true, a2, GSS_S_COMPLETE, 0, 1, 1},
        {"add b", true, b, GSS_S_COMPLETE, 0, 2, 2},
        {"remove a", false, a, GSS_S_COMPLETE, 0, 0, 1},
        {"remove a again", false, a, GSS_S_FAILURE, 6, 0, 1},
        {"add a after b", true, a, GSS_S_COMPLETE, 0, 2, 2},
        {"add null", true, nullptr, GSS_S_FAILURE, 10, 0, 2},
        {"remove null", false, nullptr, GSS_S_FAILURE, 10, 0, 2},
    };
    for (const Step& s : steps) {
        int position = 0;
        OM_uint32 major = s.add ? idup_add_name_set_member(set, s.n, &minor, &position)
                                : idup_remove_name_set_member(set, s.n, &minor);
        EXPECT_EQ(major, s.major) << s.name;
        EXPECT_EQ(minor, s.minor) << s.name;
        EXPECT_EQ(position, s.position) << s.name;
        EXPECT_EQ(set->count, s.count) << s.name;
    }
    EXPECT_NE(set->first, b) << "members are copies";
    EXPECT_EQ(displayed(set->first), "P\nB");
    int position = 0;
    EXPECT_EQ(idup_add_name_set_member(nullptr, a, &minor, &position), GSS_S_FAILURE);
    EXPECT_EQ(idup_add_name_set_member(set, a, &minor, nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(idup_release_name_set(&minor, &set), GSS_S_COMPLETE);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(idup_release_name_set(&minor, &set), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(idup_release_name_set(&minor, nullptr), GSS_S_FAILURE);
    for (gss_name_t* n : {&a, &a2, &b})
        release(*n);
}

}  // namespace
