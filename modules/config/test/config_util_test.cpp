// The text utilities, the task table and the file-name functions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

#include "configtest.h"

namespace {

std::string joined(char** words, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "|" : "") + std::string(words[i]);
    return out;
}

std::string words_of(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "w" + std::to_string(i) + " ";
    return out;
}

struct TokenCase {
    const char* name;
    std::string text;
    char sep;  // 0: configuration words
    std::string words;
    std::string report;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class Tokenizers : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizers, Words) {
    const TokenCase& c = GetParam();
    AdminSession s;
    int n = -1;
    char** w = c.sep ? ac_tokenize_list(s.r, c.text.c_str(), c.sep, &n) : ac_tokenize_args(s.r, c.text.c_str(), &n);
    EXPECT_EQ(s.report(), c.report);
    if (!c.report.empty()) {
        EXPECT_EQ(w, nullptr);
        return;
    }
    EXPECT_EQ(w ? joined(w, n) : "(none)", c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Config, Tokenizers,
    ::testing::Values(
        TokenCase{"Quoted", "Alias \"/a b\" /c", 0, "Alias|/a b|/c", ""},
        TokenCase{"Empty", "", 0, "", ""},
        TokenCase{"Words128", words_of(128), 0, words_of(128).substr(0, 0) + [] {
                      std::string o;
                      for (int i = 0; i < 128; ++i) o += (i ? "|w" : "w") + std::to_string(i);
                      return o;
                  }(), ""},
        TokenCase{"Words129", words_of(129), 0, "", "AC_E_TOO_MANY_ARGS ac_tokenize_args"},
        TokenCase{"ListRepeatedSeparatorsOne", "a,b,,c", ',', "a|b|c", ""},
        TokenCase{"ListStopsAtEmptyWord", ",a,b", ',', "(none)", ""},
        TokenCase{"ListNoWord", "", ',', "(none)", ""},
        TokenCase{"List129", [] {
                      std::string o;
                      for (int i = 0; i < 129; ++i) o += "x,";
                      return o;
                  }(), ',', "", "AC_E_TOO_MANY_ARGS ac_tokenize_list"}),
    [](const ::testing::TestParamInfo<TokenCase>& i) { return std::string(i.param.name); });

struct KeyValueCase {
    const char* name;
    std::string text;
    const char* key;
    char sep;
    std::string value;
    std::string report;
};

void PrintTo(const KeyValueCase& c, std::ostream* os) { *os << c.name; }

class KeyValues : public ::testing::TestWithParam<KeyValueCase> {};

TEST_P(KeyValues, Value) {
    const KeyValueCase& c = GetParam();
    AdminSession s;
    char* value = nullptr;
    int rc = ac_parse_key_value(s.r, c.text.c_str(), c.key, &value, c.sep);
    EXPECT_EQ(rc, c.report.empty() ? 0 : -1);
    EXPECT_EQ(s.report(), c.report);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Config, KeyValues,
    ::testing::Values(
        KeyValueCase{"Form", "a=1&bb=2&b=3", "b", '&', "3", ""},
        KeyValueCase{"Cookie", "AAT_CONT=&vh=x&; AAT_TASK=apusers", "AAT_TASK", ';', "apusers", ""},
        KeyValueCase{"Missing", "a=1", "b", '&', "", ""},
        KeyValueCase{"EmptyName", "a=1", "", '&', "", ""},
        KeyValueCase{"NoEquals", "a=1&junk&b=2", "b", '&', "", "AC_E_BAD_HTTP_ARG ac_parse_key_value"},
        KeyValueCase{"LongValueWhole", "x=1&v=" + std::string(20000, 'z') + "&y=2", "v", '&',
                     std::string(20000, 'z'), ""},
        KeyValueCase{"KeyBeyond8191", std::string(9000, 'p') + "=1&late=yes", "late", '&', "yes", ""}),
    [](const ::testing::TestParamInfo<KeyValueCase>& i) { return std::string(i.param.name); });

struct ArrayCase {
    const char* name;
    std::string text;
    const char* prefix;
    std::string items;  // "|" between entries
    std::string report;
};

void PrintTo(const ArrayCase& c, std::ostream* os) { *os << c.name; }

class Arrays : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(Arrays, Items) {
    const ArrayCase& c = GetParam();
    AdminSession s;
    ac_string_list* list = reinterpret_cast<ac_string_list*>(1);
    int rc = ac_parse_array(s.r, c.text.c_str(), c.prefix, &list);
    EXPECT_EQ(rc, c.report.empty() ? 0 : -1);
    EXPECT_EQ(s.report(), c.report);
    std::string out;
    for (ac_string_list* e = list; e; e = e->next) out += (out.empty() ? "" : "|") + std::string(e->text);
    EXPECT_EQ(out, c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Config, Arrays,
    ::testing::Values(
        ArrayCase{"Good", "{a b} {c}", "", "a b|c", ""},
        ArrayCase{"Prefixed", " {.gif} {.jpg}", "AddIcon /i.gif", "AddIcon /i.gif .gif|AddIcon /i.gif .jpg", ""},
        ArrayCase{"EscapedBraces", "{a\\}b\\{c\\&d} {e\\\\}", "", "a}b{c&d|e\\\\", ""},
        ArrayCase{"Empty", "", "", "", ""},
        ArrayCase{"MissingClosingBrace", "{a} {b", "", "", "AC_E_ARRAY_SYNTAX ac_parse_array"},
        ArrayCase{"NotABrace", "{a} b", "", "", "AC_E_ARRAY_SYNTAX ac_parse_array"}),
    [](const ::testing::TestParamInfo<ArrayCase>& i) { return std::string(i.param.name); });

TEST(ConfigUtil, Quoting) {
    AdminSession s;
    struct Case {
        const char* name;
        char* (*fn)(pool*, const char*);
        const char* in;
        const char* out;
    } cases[] = {
        {"QuoteNoBlank", ac_quote_value, "/a", "/a"},
        {"QuoteBlank", ac_quote_value, "/a b", "\"/a b\""},
        {"QuoteAlreadyQuoted", ac_quote_value, "\"/a b\"", "\"/a b\""},
        {"QuoteEscapesQuotes", ac_quote_value, "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"EscapeQuotes", ac_escape_quotes, "a\"b\"", "a\\\"b\\\""},
        {"EscapeBackslashes", ac_escape_backslashes, "c:\\dir\\x", "c:\\\\dir\\\\x"},
        {"EscapeBackslashesKeepsEscapes", ac_escape_backslashes, "a\\{b\\}c\\\"d\\\\e", "a\\{b\\}c\\\"d\\\\e"},
        {"EscapeBackslashAtEnd", ac_escape_backslashes, "end\\", "end\\\\"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.fn(s.req.p, c.in), c.out) << c.name;
}

TEST(ConfigUtil, InPlaceTexts) {
    struct Case {
        const char* name;
        void (*fn)(char*);
        std::string in;
        std::string out;
    } cases[] = {
        {"UnescapeForm", ac_unescape_form, "a+b%2Fc%26", "a b/c&"},
        {"StripWhite", ac_strip_white, " a \tb\nc ", "abc"},
        {"UnescapeBraces", ac_unescape_braces, "\\{x\\}\\&\\\\", "{x}&\\\\"},
    };
    for (Case& c : cases) {
        std::string buf = c.in;
        c.fn(&buf[0]);
        EXPECT_EQ(std::string(buf.c_str()), c.out) << c.name;
    }
}

TEST(ConfigUtil, SortedInsertAndReverse) {
    AdminSession s;
    ac_string_list* list = nullptr;
    for (const char* t : {"beta", "Alpha", "gamma", "ALPHA", "Delta"}) ac_sorted_insert(s.req.p, &list, t);
    std::string out;
    for (ac_string_list* e = list; e; e = e->next) out += std::string(e->text) + " ";
    EXPECT_EQ(out, "Alpha beta Delta gamma ");
    ac_reverse_list(s.req.p, &list);
    out.clear();
    for (ac_string_list* e = list; e; e = e->next) out += std::string(e->text) + " ";
    EXPECT_EQ(out, "gamma Delta beta Alpha ");
}

TEST(ConfigUtil, TaskTable) {
    ASSERT_EQ(sizeof ac_task_table / sizeof ac_task_table[0], 81u);
    EXPECT_STREQ(ac_task_table[0].task, "apgettingstarted");
    EXPECT_STREQ(ac_task_table[4].task, "apcoresettings");
    EXPECT_STREQ(ac_task_table[4].classes, "rt vh");
    EXPECT_STREQ(ac_task_table[80].task, "apdirectiveindex");
    std::set<std::string> names;
    for (const ac_task_row& row : ac_task_table) names.insert(row.task);
    EXPECT_EQ(names.size(), 81u);
}

TEST(ConfigUtil, TaskCheck) {
    struct Case {
        const char* name;
        const char* task;
        const char* path;
        int result;
    } cases[] = {
        {"Everywhere", "apgettingstarted", "&vh=x&di=/d&", 1},
        {"SnmpOnlyInSnmp", "apsnmpsettings", "&sn=1&", 1},
        {"SnmpNotInRoot", "apsnmpsettings", "&", 0},
        {"RootCode", "apenablesecurity", "&", 1},
        {"LastComponent", "apdirauthorize", "&vh=x&di=/d&", 1},
        {"NotOffered", "apdirauthorize", "&vh=x&", 0},
        {"UnknownTask", "apnothing", "&", 0},
        {"NotFramed", "apusers", "&vh=x", -1},
        {"Empty", "apusers", "", -1},
    };
    for (const Case& c : cases) {
        AdminSession s;
        EXPECT_EQ(ac_check_context(s.r, c.task, c.path), c.result) << c.name;
        EXPECT_EQ(s.report(), c.result < 0 ? "AC_E_PATH_SYNTAX ac_check_context" : "") << c.name;
    }
}

TEST(ConfigUtil, ResolvePath) {
    AdminSession s;
    s.write("httpd.conf", "<VirtualHost v>\nServerRoot /srv/v\n<Directory /d>\n</Directory>\n</VirtualHost>\n");
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* name;
        const char* path;
        const char* file;
        const char* out;
    } cases[] = {
        {"Default", "&", "logs/x", "/apache/logs/x"},
        {"FromEnclosing", "&vh=v&di=/d&", "logs/./x", "/srv/v/logs/x"},
        {"Absolute", "&", "/a//b/../c", "/a/c"},
    };
    for (const Case& c : cases) {
        char* out = ac_resolve_path(s.r, root, c.path, c.file);
        ASSERT_NE(out, nullptr) << c.name << s.report();
        EXPECT_STREQ(out, c.out) << c.name;
    }
}

TEST(ConfigUtil, FilesExistAndCreated) {
    AdminSession s;
    s.write("there", "x");
    EXPECT_EQ(ac_file_exists(s.req.p, s.dir.path().c_str(), "there"), 1);
    EXPECT_EQ(ac_file_exists(s.req.p, s.dir.path().c_str(), "absent"), 0);
    EXPECT_EQ(ac_create_empty_file(s.r, s.dir.path().c_str(), "there"), 0);
    EXPECT_EQ(s.read("there"), "x");
    EXPECT_EQ(ac_create_empty_file(s.r, s.dir.path().c_str(), "new"), 0);
    struct stat st {};
    ASSERT_EQ(stat(s.path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(ac_create_empty_file(s.r, s.dir.path().c_str(), "../outside-new"), -1);
    EXPECT_EQ(s.report(), "AC_E_ACCESS ac_create_empty_file");
}

TEST(ConfigUtil, Headers) {
    AdminSession s;
    ap_table_set(s.r->headers_in, "Cookie", "AAT_ROOT=x");
    EXPECT_STREQ(ac_get_header(s.r, "cookie"), "AAT_ROOT=x");
    EXPECT_EQ(ac_get_header(s.r, "Referer"), nullptr);
}

TEST(ConfigUtil, RequestBody) {
    struct Case {
        const char* name;
        bool present;
        size_t size;
        size_t block;
        int setup;
        bool ok;
    } cases[] = {
        {"NoBody", false, 0, 8192, 0, false},
        {"SmallBlocks", true, 20000, 100, 0, true},
        {"AtLimit", true, AC_BODY_LIMIT, 8192, 0, true},
        {"BeyondLimit", true, AC_BODY_LIMIT + 1, 8192, 0, false},
        {"SetupFails", true, 10, 8192, 411, false},
    };
    for (const Case& c : cases) {
        AdminSession s;
        adminshim::FakeBody& b = adminshim::fake_body();
        b = adminshim::FakeBody{};
        b.present = c.present;
        b.block = c.block;
        b.setup_status = c.setup;
        for (size_t i = 0; i < c.size; ++i) b.data += static_cast<char>('a' + i % 26);
        char* body = ac_get_request_body(s.r);
        EXPECT_EQ(body != nullptr, c.ok) << c.name;
        if (body) {
            EXPECT_EQ(std::string(body), b.data) << c.name;
        }
        bool failed = !c.ok && c.present;
        EXPECT_EQ(s.report(), failed ? "AC_E_SYSERR ac_get_request_body" : "") << c.name;
        if (std::string(c.name) == "BeyondLimit") {
            EXPECT_LE(b.offered, static_cast<size_t>(AC_BODY_LIMIT) + 8192) << c.name;
        }
    }
    adminshim::fake_body() = adminshim::FakeBody{};
}

}  // namespace

namespace {

TEST(ConfigCore, CanonicalFileNames) {
    adminshim::FakeRequest req;
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"Backslashes", "\\srv\\conf\\httpd.conf", "/srv/conf/httpd.conf"},
        {"RepeatedSeparators", "/srv//conf///x", "/srv/conf/x"},
        {"DotSegments", "/srv/./conf/.", "/srv/conf"},
        {"DotDot", "/srv/a/../conf/x", "/srv/conf/x"},
        {"AboveTheRoot", "/../x", "/x"},
        {"TrailingSeparator", "/srv/conf/", "/srv/conf"},
        {"Root", "/", "/"},
        {"CaseKept", "/Srv/Conf", "/Srv/Conf"},
        {"Relative", "conf/./httpd.conf", "conf/httpd.conf"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ap_os_canonical_filename(req.p, c.in), c.out) << c.name;
        EXPECT_STREQ(ap_os_case_canonical_filename(req.p, c.in), c.out) << c.name;
    }
}

TEST(ConfigCore, PatternMatch) {
    struct Case {
        const char* name;
        const char* str;
        const char* exp;
        bool match;
        bool nocase_match;
    } cases[] = {
        {"Exact", "abc", "abc", true, true},
        {"Star", "/srv/conf/x", "/srv/conf*", true, true},
        {"StarCrossesSeparators", "/srv/conf-evil", "/srv/conf*", true, true},
        {"Question", "a1c", "a?c", true, true},
        {"QuestionNeedsOne", "ac", "a?c", false, false},
        {"Case", "ABC", "abc", false, true},
        {"StarInMiddle", "abXYZcd", "ab*cd", true, true},
        {"Longer", "abcd", "abc", false, false},
        {"Shorter", "ab", "abc", false, false},
        {"EmptyStar", "", "*", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ap_strcmp_match(c.str, c.exp) == 0, c.match) << c.name;
        EXPECT_EQ(ap_strcasecmp_match(c.str, c.exp) == 0, c.nocase_match) << c.name;
    }
}

}  // namespace
