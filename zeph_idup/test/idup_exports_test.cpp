#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport.h"
#include "zephexports.h"

namespace {

const std::set<std::string> kExports = {
    "zeph_establish_creds", "zeph_abolish_creds", "idup_acquire_cred_with_auth",
    "gss_release_cred", "gss_inquire_cred", "gss_inquire_cred_by_mech", "convert_name_to_dn",
    "convert_dn_to_user_name", "idup_establish_env", "idup_inquire_env", "idup_abolish_env",
    "pyxzeph_set_signer_cert_callback", "idup_se_singlebuffer_protect",
    "idup_se_singlebuffer_unprotect", "idup_se_multibuffer_startprotect",
    "idup_se_process_buffer", "idup_se_multibuffer_endprotect",
    "idup_se_multibuffer_startunprotect", "idup_se_multibuffer_endunprotect",
    "idup_se_alloc_protect_options", "idup_se_alloc_pidu_information", "idup_alloc_target_info",
    "idup_se_release_protect_options", "idup_se_release_pidu_information",
    "idup_release_target_info", "gss_import_name", "gss_display_name", "gss_compare_name",
    "gss_duplicate_name", "gss_canonicalize_name", "gss_release_name", "idup_release_name",
    "gss_export_name", "idup_release_name_content", "idup_create_empty_name_set",
    "idup_add_name_set_member", "idup_remove_name_set_member", "idup_release_name_set",
    "gss_create_empty_oid_set", "gss_release_oid_set", "gss_add_oid_set_member",
    "gss_test_oid_set_member", "gss_release_oid", "gss_oid_to_str", "gss_str_to_oid",
    "gss_indicate_mechs", "gss_inquire_mechs_for_name", "gss_inquire_names_for_mech",
    "gss_release_buffer", "idup_release_buffer_content", "idup_release_buffer", "test1",
};

TEST(IdupExports, ExactlyTheCallsUnderTheirOwnVersion) {
    ASSERT_EQ(kExports.size(), 52u);
    auto syms = zephtest::exported_symbols("libpyxzephprotect.so");
    std::set<std::string> names;
    for (const auto& s : syms) {
        names.insert(s.first);
        EXPECT_EQ(s.second.version, "PYXZEPH_1") << s.first;
        EXPECT_EQ(s.second.type, "FUNC") << s.first;
    }
    EXPECT_EQ(names, kExports);
}

TEST(IdupExports, NmListsTheSameNames) {
    std::string out;
    ASSERT_EQ(pyxtest::run("nm -D --defined-only " + pyxtest::bin_dir() +
                               "/libpyxzephprotect.so",
                           &out),
              0);
    std::set<std::string> names;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        std::size_t space = line.rfind(' ');
        std::string type = line.size() > 17 ? line.substr(17, 1) : "";
        std::string name = line.substr(space + 1);
        // The version node's own absolute symbol.
        if (type == "A" && name == "PYXZEPH_1")
            continue;
        names.insert(name.substr(0, name.find('@')));
    }
    EXPECT_EQ(names, kExports);
}

// Every call from the library to one of the 52 names would be a relocation
// against that name; there must be none.
TEST(IdupExports, NoExportCallsAnotherByItsName) {
    std::string out;
    ASSERT_EQ(pyxtest::run("readelf -r -W " + pyxtest::bin_dir() + "/libpyxzephprotect.so", &out),
              0);
    for (const std::string& name : kExports) {
        EXPECT_EQ(out.find(" " + name + "@"), std::string::npos) << name;
        EXPECT_EQ(out.find(" " + name + " "), std::string::npos) << name;
        EXPECT_EQ(out.find(" " + name + "\n"), std::string::npos) << name;
    }
}

TEST(IdupExports, NotLinkedSymbolically) {
    std::string out;
    ASSERT_EQ(pyxtest::run("readelf -d " + pyxtest::bin_dir() + "/libpyxzephprotect.so", &out), 0);
    EXPECT_EQ(out.find("SYMBOLIC"), std::string::npos);
}

// Our calls answer with our names and the system library's with its own,
// whichever of the two was loaded first.
TEST(IdupSystemLibrary, SideBySide) {
    const std::string expected =
        "ours import 0 0 display 0 \"keys.kdb\nsigner\" type-row-1 1 compare 0 equal 1\n"
        "ours release 0 0\n"
        "ours mechs 0 count 1 pkcs7 1\n"
        "system mechs 0 some 1 test 0 pkcs7 0\n"
        "system release 0 null 1\n";
    for (const char* order : {"system-first", "ours-first"}) {
        std::string out;
        EXPECT_EQ(pyxtest::run(pyxtest::bin_dir() + "/zephgssprobe " + order, &out), 0) << order;
        EXPECT_EQ(out, expected) << order;
    }
}

}  // namespace
