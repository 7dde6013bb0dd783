// The shipped library exports the C API and its version block, nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

TEST(TLSExports, ExactlyTheApi) {
    const char* bin = std::getenv("PYX_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::string command = std::string("nm -D --defined-only ") + bin + "/libpyxtls.so";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        names.insert(s.substr(s.rfind(' ') + 1));
    }
    ASSERT_EQ(pclose(p), 0);
    std::set<std::string> expected = {
        "pyx_environment_open", "pyx_environment_init", "pyx_environment_close",
        "pyx_secure_soc_open", "pyx_secure_soc_init", "pyx_secure_soc_read",
        "pyx_secure_soc_write", "pyx_secure_soc_close", "pyx_attribute_set_buffer",
        "pyx_attribute_get_buffer", "pyx_attribute_set_numeric_value", "pyx_attribute_set_enum",
        "pyx_attribute_get_enum", "pyx_attribute_get_cert_info", "vrel_get_cipher_info",
        "pyx_strerror", "pyxssl_SCCSInfo", "pyxssl_Copyright"};
    EXPECT_EQ(names, expected);
}

// The 16 functions in one order; the last two are vrel_get_cipher_info and
// pyx_strerror (406).
TEST(TLSExports, NotAttachedAnswers) {
    const char* bin = std::getenv("PYX_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    FILE* p = popen((std::string(bin) + "/tlsattachprobe").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::string> phases;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        std::size_t space = s.find(' ');
        phases[s.substr(0, space)] = space == std::string::npos ? "" : s.substr(space + 1);
    }
    ASSERT_EQ(pclose(p), 0);
    const std::string detached = "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 -32 null";
    EXPECT_EQ(phases["before"], detached) << "before the engine's global object is built";
    EXPECT_EQ(phases["after"], detached) << "after the engine's global object is gone";
    // Attached: open and close a fresh environment, 201 without a password,
    // 1 for every closed or zero handle, the built-in lists, a text.
    EXPECT_EQ(phases["during"], "0 201 0 1 1 1 1 1 1 1 1 1 1 1 1 0 text");
}

}  // namespace
