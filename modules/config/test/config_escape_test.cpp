// Values written into page scripts and labels by their context.
#include <gtest/gtest.h>

#include <string>

#include "acescape.h"
#include "configtest.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string js;
    std::string label;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, ByContext) {
    const EscapeCase& c = GetParam();
    AdminSession s;
    EXPECT_EQ(ac_escape_js(s.req.p, c.text.c_str()), c.js);
    EXPECT_EQ(ac_escape_label(s.req.p, c.text.c_str()), c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Config, Escapes,
    ::testing::Values(
        EscapeCase{"Plain", "/srv/www", "/srv/www", "/srv/www"},
        EscapeCase{"DoubleQuote", "a\"b", "a\\x22b", "a\\x26quot;b"},
        EscapeCase{"EscapedQuoteGoesWhole", "a\\\"b", "a\\x22b", "a\\\\\\x26quot;b"},
        EscapeCase{"SingleQuote", "it's", "it\\x27s", "it\\x27s"},
        EscapeCase{"LoneBackslash", "\\", "\\\\", "\\\\"},
        EscapeCase{"WindowsPath", "C:\\srv\\x", "C:\\\\srv\\\\x", "C:\\\\srv\\\\x"},
        EscapeCase{"ScriptEnd", "</script><script>", "\\x3c/script\\x3e\\x3cscript\\x3e",
                   "\\x26lt;/script\\x26gt;\\x26lt;script\\x26gt;"},
        EscapeCase{"Ampersand", "a&b", "a\\x26b", "a\\x26amp;b"},
        EscapeCase{"CrLf", "a\r\nb", "a\\r\\nb", "a\\r\\nb"},
        EscapeCase{"ControlBytes", std::string("a\tb\x01", 4), "a\\x09b\\x01", "a\\x09b\\x01"},
        EscapeCase{"Latin1Kept", "caf\xe9", "caf\xe9", "caf\xe9"},
        EscapeCase{"Empty", "", "", ""}));

}  // namespace
