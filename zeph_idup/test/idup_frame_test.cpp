#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "header_c.h"
#include "pyxtrace.h"
#include "pyxzephidup.h"
#include "testsupport.h"
#include "idup_trace.h"

namespace {

// Outputs filled with a pattern before each call, so a write shows.
struct Outputs {
    OM_uint32 u32[4];
    int flag;
    gss_name_t name;
    gss_OID oid[2];
    gss_OID_set oidSet;
    gss_buffer_t bufferPtr;
    gss_buffer_desc buffer[2];
    pyxzeph_pidu_information_desc pidu;
    pyxzeph_protect_options_t options;
    pyxzeph_pidu_information_t piduPtr;
    pyxzeph_target_info_t targetsPtr;
    pyxzeph_name_set_t nameSetPtr;
    gss_OID_set_desc oidSetDesc;

    Outputs() { std::memset(this, 0xA5, sizeof *this); }
    bool untouched() const {
        Outputs fresh;
        return std::memcmp(this, &fresh, sizeof *this) == 0;
    }
};

TEST(IdupFrame, NullMinorStatusTouchesNothing) {
    // Inputs that would pass every other check.
    unsigned char key[4] = {1, 0, 0, 0};
    gss_buffer_desc four = {4, key};
    gss_buffer_t fourPtr = &four;
    gss_buffer_desc text = {5, const_cast<char*>("P\nA\n")};
    gss_name_t name = reinterpret_cast<gss_name_t>(&four);  // never read
    pyxzeph_name_set_desc nameSet = {0, nullptr};
    pyxzeph_name_set_t nameSetPtr = &nameSet;
    pyxzeph_protect_options_desc options = {1, 0, 0, nullptr};
    pyxzeph_protect_options_t optionsPtr = &options;
    pyxzeph_pidu_information_t piduPtr = reinterpret_cast<pyxzeph_pidu_information_t>(&four);
    pyxzeph_target_info_t targetsPtr = reinterpret_cast<pyxzeph_target_info_t>(&four);
    gss_OID mech = ZEPHGetOID(7);
    gss_OID mechPtr = mech;
    gss_OID_set_desc set = {0, nullptr};
    gss_OID_set setPtr = &set;
    OM_uint32 handle = 1;
    using Call = std::function<OM_uint32(Outputs&)>;
    struct Row {
        const char* name;
        Call call;
    } rows[] = {
        {"zeph_establish_creds",
         [&](Outputs& o) { return zeph_establish_creds(&four, &four, mech, nullptr, &o.bufferPtr); }},
        {"zeph_abolish_creds", [&](Outputs&) { return zeph_abolish_creds(&fourPtr, nullptr); }},
        {"idup_acquire_cred_with_auth",
         [&](Outputs& o) {
             return idup_acquire_cred_with_auth(nullptr, &four, 0, nullptr, nullptr, nullptr,
                                                &o.u32[0], &o.oidSet, &o.bufferPtr, &o.u32[1]);
         }},
        {"gss_release_cred", [&](Outputs&) { return gss_release_cred(nullptr, &handle); }},
        {"gss_inquire_cred",
         [&](Outputs& o) {
             return gss_inquire_cred(nullptr, 1, &o.name, &o.u32[0], &o.bufferPtr, &o.oidSet);
         }},
        {"gss_inquire_cred_by_mech",
         [&](Outputs& o) {
             return gss_inquire_cred_by_mech(1, mech, nullptr, &o.name, &o.u32[0], &o.u32[1],
                                             &o.bufferPtr);
         }},
        {"convert_name_to_dn",
         [&](Outputs& o) { return convert_name_to_dn(nullptr, 1, &o.bufferPtr); }},
        {"convert_dn_to_user_name",
         [&](Outputs& o) { return convert_dn_to_user_name(nullptr, 1, &text, &o.buffer[0]); }},
        {"idup_establish_env",
         [&](Outputs& o) {
             return idup_establish_env(1, nullptr, nullptr, nullptr, nullptr, nullptr, &o.u32[0],
                                       &o.oid[0], &o.oid[1], &o.u32[1], &o.oidSetDesc);
         }},
        {"idup_inquire_env",
         [&](Outputs& o) {
             return idup_inquire_env(1, nullptr, &o.oid[0], &o.oid[1], &o.u32[0], &o.oidSet);
         }},
        {"idup_abolish_env", [&](Outputs&) { return idup_abolish_env(&handle, nullptr); }},
        {"idup_se_singlebuffer_protect",
         [&](Outputs& o) {
             return idup_se_singlebuffer_protect(1, &options, nullptr, &text, nullptr,
                                                 &o.buffer[0], &o.buffer[1]);
         }},
        {"idup_se_singlebuffer_unprotect",
         [&](Outputs& o) {
             return idup_se_singlebuffer_unprotect(1, &text, nullptr, nullptr, &o.buffer[0],
                                                   &o.pidu);
         }},
        {"idup_se_multibuffer_startprotect",
         [&](Outputs&) { return idup_se_multibuffer_startprotect(1, &options, nullptr, nullptr); }},
        {"idup_se_process_buffer",
         [&](Outputs&) { return idup_se_process_buffer(1, &text, nullptr); }},
        {"idup_se_multibuffer_endprotect",
         [&](Outputs& o) {
             return idup_se_multibuffer_endprotect(1, nullptr, &o.buffer[0], &o.buffer[1]);
         }},
        {"idup_se_multibuffer_startunprotect",
         [&](Outputs&) {
             return idup_se_multibuffer_startunprotect(1, &text, nullptr, nullptr, nullptr);
         }},
        {"idup_se_multibuffer_endunprotect",
         [&](Outputs& o) {
             return idup_se_multibuffer_endunprotect(1, nullptr, nullptr, &o.pidu, &o.buffer[0]);
         }},
        {"idup_se_release_protect_options",
         [&](Outputs&) { return idup_se_release_protect_options(nullptr, &optionsPtr); }},
        {"idup_se_release_pidu_information",
         [&](Outputs&) { return idup_se_release_pidu_information(nullptr, &piduPtr); }},
        {"idup_release_target_info",
         [&](Outputs&) { return idup_release_target_info(nullptr, &targetsPtr); }},
        {"gss_import_name",
         [&](Outputs& o) { return gss_import_name(nullptr, &text, nullptr, &o.name); }},
        {"gss_display_name",
         [&](Outputs& o) { return gss_display_name(nullptr, name, &o.buffer[0], &o.oid[0]); }},
        {"gss_compare_name",
         [&](Outputs& o) { return gss_compare_name(nullptr, name, name, &o.flag); }},
        {"gss_duplicate_name",
         [&](Outputs& o) { return gss_duplicate_name(nullptr, name, &o.name); }},
        {"gss_canonicalize_name",
         [&](Outputs& o) { return gss_canonicalize_name(nullptr, name, mech, &o.name); }},
        {"gss_release_name", [&](Outputs&) { return gss_release_name(nullptr, &name); }},
        {"idup_release_name", [&](Outputs&) { return idup_release_name(nullptr, &name); }},
        {"gss_export_name", [&](Outputs&) { return gss_export_name(nullptr); }},
        {"idup_release_name_content", [&](Outputs&) { return idup_release_name_content(nullptr); }},
        {"idup_add_name_set_member",
         [&](Outputs& o) { return idup_add_name_set_member(&nameSet, name, nullptr, &o.flag); }},
        {"idup_remove_name_set_member",
         [&](Outputs&) { return idup_remove_name_set_member(&nameSet, name, nullptr); }},
        {"idup_release_name_set",
         [&](Outputs&) { return idup_release_name_set(nullptr, &nameSetPtr); }},
        {"gss_create_empty_oid_set",
         [&](Outputs& o) { return gss_create_empty_oid_set(nullptr, &o.oidSet); }},
        {"gss_release_oid_set", [&](Outputs&) { return gss_release_oid_set(nullptr, &setPtr); }},
        {"gss_add_oid_set_member",
         [&](Outputs&) { return gss_add_oid_set_member(nullptr, mech, &setPtr); }},
        {"gss_test_oid_set_member",
         [&](Outputs& o) { return gss_test_oid_set_member(nullptr, mech, &set, &o.flag); }},
        {"gss_release_oid", [&](Outputs&) { return gss_release_oid(nullptr, &mechPtr); }},
        {"gss_oid_to_str", [&](Outputs& o) { return gss_oid_to_str(nullptr, mech, &o.bufferPtr); }},
        {"gss_str_to_oid", [&](Outputs& o) { return gss_str_to_oid(nullptr, &text, &o.oid[0]); }},
        {"gss_indicate_mechs", [&](Outputs& o) { return gss_indicate_mechs(nullptr, &o.oidSet); }},
        {"gss_inquire_mechs_for_name",
         [&](Outputs& o) { return gss_inquire_mechs_for_name(nullptr, name, &o.oidSet); }},
        {"gss_inquire_names_for_mech",
         [&](Outputs& o) { return gss_inquire_names_for_mech(nullptr, mech, &o.oidSet); }},
        {"gss_release_buffer",
         [&](Outputs& o) { return gss_release_buffer(nullptr, &o.buffer[0]); }},
        {"idup_release_buffer_content",
         [&](Outputs& o) { return idup_release_buffer_content(nullptr, &o.buffer[0]); }},
        {"idup_release_buffer", [&](Outputs&) { return idup_release_buffer(nullptr, &fourPtr); }},
    };
    for (const Row& r : rows) {
        Outputs o;
        EXPECT_EQ(r.call(o), GSS_S_FAILURE) << r.name;
        EXPECT_TRUE(o.untouched()) << r.name;
    }
    // Inputs the calls were handed are as they were.
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(fourPtr, &four);
    EXPECT_EQ(four.length, 4u);
    EXPECT_EQ(mechPtr, mech);
    EXPECT_EQ(setPtr, &set);
    EXPECT_EQ(nameSetPtr, &nameSet);
    EXPECT_EQ(optionsPtr, &options);
    EXPECT_EQ(set.count, 0u);
}

TEST(IdupFrame, RecordExportsWithoutMinorStatus) {
    EXPECT_EQ(idup_create_empty_name_set(nullptr), nullptr);
    EXPECT_EQ(idup_se_alloc_protect_options(nullptr), nullptr);
    EXPECT_EQ(idup_se_alloc_pidu_information(nullptr), nullptr);
    EXPECT_EQ(idup_alloc_target_info(nullptr), nullptr);
}

// The protection calls keep their state in the environment: on one that
// does not exist they answer as for an unknown environment, before any
// other check.
TEST(IdupFrame, ProtectionCallsOnNoEnvironment) {
    gss_buffer_desc text = {3, const_cast<char*>("P\nA")};
    pyxzeph_protect_options_desc options = {1, 0, 0, nullptr};
    pyxzeph_pidu_information_desc pidu = {};
    gss_buffer_desc b1 = {0, nullptr}, b2 = {0, nullptr};
    struct Row {
        const char* name;
        std::function<OM_uint32(OM_uint32*)> call;
    } rows[] = {
        {"idup_se_singlebuffer_protect",
         [&](OM_uint32* m) {
             return idup_se_singlebuffer_protect(77, &options, nullptr, &text, m, &b1, &b2);
         }},
        {"idup_se_singlebuffer_unprotect",
         [&](OM_uint32* m) { return idup_se_singlebuffer_unprotect(77, &text, nullptr, m, &b1, &pidu); }},
        {"idup_se_multibuffer_startprotect",
         [&](OM_uint32* m) { return idup_se_multibuffer_startprotect(77, &options, nullptr, m); }},
        {"idup_se_process_buffer", [&](OM_uint32* m) { return idup_se_process_buffer(77, &text, m); }},
        {"idup_se_multibuffer_endprotect",
         [&](OM_uint32* m) { return idup_se_multibuffer_endprotect(77, m, &b1, &b2); }},
        {"idup_se_multibuffer_startunprotect",
         [&](OM_uint32* m) {
             return idup_se_multibuffer_startunprotect(77, &text, nullptr, nullptr, m);
         }},
        {"idup_se_multibuffer_endunprotect",
         [&](OM_uint32* m) { return idup_se_multibuffer_endunprotect(77, nullptr, m, &pidu, &b1); }},
    };
    for (const Row& r : rows) {
        OM_uint32 minor = 0;
        EXPECT_EQ(r.call(&minor), ZEPH_S_NO_ENV) << r.name;
        EXPECT_EQ(minor, 6u) << r.name;
    }
    EXPECT_EQ(b1.value, nullptr);
    EXPECT_EQ(b2.value, nullptr);
}

TEST(IdupFrame, ArgumentChecksBeforeTheWork) {
    unsigned char key[4] = {1, 0, 0, 0};
    gss_buffer_desc four = {4, key};
    gss_buffer_desc noValue = {4, nullptr};
    gss_buffer_t fourPtr = &four, nullBuffer = nullptr, noValuePtr = &noValue;
    gss_OID mech = ZEPHGetOID(7), md5 = ZEPHGetOID(37);
    OM_uint32 zero = 0, u1 = 0, u2 = 0;
    gss_buffer_t outBuffer = nullptr;
    gss_OID_set outSet = nullptr;
    gss_name_t outName = nullptr;
    gss_buffer_desc b1 = {0, nullptr};
    struct Row {
        const char* name;
        std::function<OM_uint32(OM_uint32*)> call;
        OM_uint32 major;
        OM_uint32 minor;
    } rows[] = {
        {"establish creds without a keyring name",
         [&](OM_uint32* m) { return zeph_establish_creds(nullptr, &four, mech, m, &outBuffer); },
         GSS_S_BAD_NAME, 10},
        {"establish creds with a keyring name without value",
         [&](OM_uint32* m) { return zeph_establish_creds(&noValue, &four, mech, m, &outBuffer); },
         GSS_S_FAILURE, 10},
        {"establish creds without a keyring type",
         [&](OM_uint32* m) { return zeph_establish_creds(&four, &four, nullptr, m, &outBuffer); },
         GSS_S_FAILURE, 10},
        {"establish creds, password without value: minor left as it was",
         [&](OM_uint32* m) { return zeph_establish_creds(&four, &noValue, mech, m, &outBuffer); },
         GSS_S_FAILURE, 77},
        {"establish creds without an output: minor left as it was",
         [&](OM_uint32* m) { return zeph_establish_creds(&four, &four, mech, m, nullptr); },
         GSS_S_FAILURE, 77},
        {"abolish creds of a null handle",
         [&](OM_uint32* m) { return zeph_abolish_creds(&nullBuffer, m); }, GSS_S_NO_CRED, 10},
        {"abolish creds of a handle without value",
         [&](OM_uint32* m) { return zeph_abolish_creds(&noValuePtr, m); }, GSS_S_NO_CRED, 10},
        {"acquire without an authenticator",
         [&](OM_uint32* m) {
             return idup_acquire_cred_with_auth(nullptr, nullptr, 0, nullptr, nullptr, m, &u1,
                                                &outSet, &outBuffer, &u2);
         },
         GSS_S_FAILURE, 10},
        {"acquire without a time output",
         [&](OM_uint32* m) {
             return idup_acquire_cred_with_auth(nullptr, &four, 0, nullptr, nullptr, m, &u1,
                                                &outSet, &outBuffer, nullptr);
         },
         GSS_S_FAILURE, 10},
        {"release credential 0", [&](OM_uint32* m) { return gss_release_cred(m, &zero); },
         GSS_S_FAILURE, 10},
        {"inquire credential 0",
         [&](OM_uint32* m) { return gss_inquire_cred(m, 0, &outName, &u1, &outBuffer, &outSet); },
         GSS_S_FAILURE, 10},
        {"inquire by md5",
         [&](OM_uint32* m) {
             return gss_inquire_cred_by_mech(1, md5, m, &outName, &u1, &u2, &outBuffer);
         },
         GSS_S_BAD_MECH, 10},
        {"name to DN of credential 0",
         [&](OM_uint32* m) { return convert_name_to_dn(m, 0, &outBuffer); }, GSS_S_FAILURE, 10},
        {"DN to name without names",
         [&](OM_uint32* m) { return convert_dn_to_user_name(m, 1, nullptr, &b1); }, GSS_S_FAILURE,
         10},
        {"establish env on credential 0",
         [&](OM_uint32* m) {
             gss_OID a = nullptr, b = nullptr;
             gss_OID_set_desc s = {0, nullptr};
             return idup_establish_env(0, nullptr, nullptr, nullptr, nullptr, m, &u1, &a, &b, &u2,
                                       &s);
         },
         GSS_S_FAILURE, 10},
        {"inquire env 0",
         [&](OM_uint32* m) {
             gss_OID a = nullptr, b = nullptr;
             return idup_inquire_env(0, m, &a, &b, &u1, &outSet);
         },
         GSS_S_FAILURE, 10},
        {"abolish env 0", [&](OM_uint32* m) { return idup_abolish_env(&zero, m); }, GSS_S_FAILURE,
         10},
        {"release null options",
         [&](OM_uint32* m) {
             pyxzeph_protect_options_t none = nullptr;
             return idup_se_release_protect_options(m, &none);
         },
         GSS_S_FAILURE, 10},
    };
    (void)fourPtr;
    for (const Row& r : rows) {
        OM_uint32 minor = 77;
        EXPECT_EQ(r.call(&minor), r.major) << r.name;
        EXPECT_EQ(minor, r.minor) << r.name;
    }
    pyxzeph_signer_cert_callback_t callbacks = {nullptr, nullptr, nullptr};
    EXPECT_EQ(pyxzeph_set_signer_cert_callback(0, &callbacks), 10u);
    EXPECT_EQ(pyxzeph_set_signer_cert_callback(1, nullptr), 10u);
}

// Entry and exit records named after the export, and the check's message
// from the exporting module's source.
TEST(IdupFrame, TracingExportsRecordTheirChecks) {
    pyxtest::TempDir dir;
    std::string file = dir.file("frame.trc");
    PYXTrace& trace = PYXTrace::globalTrace();
    ASSERT_TRUE(trace.turnOn(PYXTRACE_OPTION_FLUSH, PYXTRACE_ZEPH, ~0UL, file.c_str(), 1 << 20, 1));
    OM_uint32 minor = 0, zero = 0;
    gss_buffer_t handle = nullptr;
    zeph_establish_creds(nullptr, nullptr, ZEPHGetOID(1), &minor, &handle);
    gss_release_cred(nullptr, &zero);
    idup_abolish_env(&zero, &minor);
    trace.turnOff();
    std::vector<std::string> seen = iduptest::traced(file);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "entry zeph_establish_creds() @zeph_ccon",
                        "message One of the pointer input parameters was NULL @zeph_ccon",
                        "exit zeph_establish_creds()",
                        "entry gss_release_cred() @idup_cred",
                        "message minor_status was NULL @idup_cred",
                        "exit gss_release_cred()",
                        "entry idup_abolish_env() @idup_env",
                        "message One of the pointer input parameters was NULL @idup_env",
                        "exit idup_abolish_env()",
                    }));
}

TEST(IdupFrame, Test1PrintsOncePerCall) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(test1(), 1);
    EXPECT_EQ(test1(), 1);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hello idup! \nHello idup! \n");
}

TEST(IdupHeader, CompilesAsCWithTheSameLayouts) {
    zeph_header_layout c = {};
    zeph_header_c_layout(&c);
    EXPECT_EQ(c.oid, sizeof(gss_OID_desc));
    EXPECT_EQ(c.oid_set, sizeof(gss_OID_set_desc));
    EXPECT_EQ(c.buffer, sizeof(gss_buffer_desc));
    EXPECT_EQ(c.name_set, sizeof(pyxzeph_name_set_desc));
    EXPECT_EQ(c.options, sizeof(pyxzeph_protect_options_desc));
    EXPECT_EQ(c.pidu, sizeof(pyxzeph_pidu_information_desc));
    EXPECT_EQ(c.target, sizeof(pyxzeph_target_info_desc));
    EXPECT_EQ(c.bad_target, sizeof(pyxzeph_bad_target_desc));
    EXPECT_EQ(c.callbacks, sizeof(pyxzeph_signer_cert_callback_t));
    EXPECT_EQ(c.test1, &test1);
    // The RFC 2744 records in their C types.
    EXPECT_EQ(sizeof(OM_uint32), 4u);
    EXPECT_EQ(offsetof(gss_OID_desc, elements), sizeof(void*));
    EXPECT_EQ(sizeof(gss_buffer_desc), sizeof(size_t) + sizeof(void*));
    EXPECT_EQ(sizeof(gss_OID_set_desc), sizeof(size_t) + sizeof(void*));
}

}  // namespace
