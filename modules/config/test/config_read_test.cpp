// Reading files into lines and logical lines, and the message record.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "configtest.h"

namespace {

struct ReadCase {
    const char* name;
    std::string text;
    std::string report;  // "" for success
    std::string args;    // words of the nodes, "|" between nodes, " " between words
    std::string written; // "" when the text is written back unchanged
};

std::string words(const ac_obj* first) {
    std::string out;
    for (const ac_obj* n = first; n; n = n->next) {
        if (!out.empty())
            out += "|";
        for (int i = 0; i < n->nargs; ++i) out += (i ? " " : "") + std::string(n->args[i]);
    }
    return out;
}

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Reading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reading, LinesNodesAndWriteBack) {
    const ReadCase& c = GetParam();
    AdminSession s;
    s.write("httpd.conf", c.text);
    ac_obj* top = nullptr;
    int rc = ac_get_obj_tree(s.r, &top, s.dir.path().c_str(), "httpd.conf");
    EXPECT_EQ(s.report(), c.report);
    if (!c.report.empty()) {
        EXPECT_EQ(rc, -1);
        return;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(words(top), c.args);
    ac_file* f = ac_loaded_files();
    ASSERT_NE(f, nullptr);
    f->modified = 1;
    ASSERT_EQ(ac_update_files(s.r, 0), 0) << s.report();
    EXPECT_EQ(s.read("httpd.conf"), c.written.empty() ? c.text : c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Config, Reading,
    ::testing::Values(
        ReadCase{"Line8190", "ServerName " + std::string(8179, 'a') + "\n", "",
                 "ServerName " + std::string(8179, 'a'), ""},
        ReadCase{"Line8191", "ServerName " + std::string(8180, 'a') + "\n",
                 "AC_E_TOOLONG ac_read_file", "", ""},
        ReadCase{"LastLineWithoutNewline", "Port 80\nServerName x", "", "Port 80|ServerName x",
                 "Port 80\nServerName x\n"},
        ReadCase{"SingleBackslashContinues", "AddType text/html \\\n .shtml\nPort 80\n", "",
                 "AddType text/html .shtml|Port 80", ""},
        ReadCase{"TwoBackslashesDoNot", "Alias /a /b\\\\\nPort 80\n", "",
                 "Alias /a /b\\\\|Port 80", ""},
        ReadCase{"OnlyABackslash", "Port 80\n\\\nListen 1\n", "AC_E_BLANKCONT ac_file_getline",
                 "", ""},
        ReadCase{"BlankAfterContinuation", "Port \\\n\nListen 1\n",
                 "AC_E_BLANKLINE ac_file_getline", "", ""},
        ReadCase{"EndsInBackslash", "Port 80\nListen 8080 \\", "", "Port 80|Listen 8080",
                 "Port 80\nListen 8080 \\\n"},
        ReadCase{"CommentsAndBlanksKept", "# head\n\n  \tPort   80  \n\n#tail  x\n", "",
                 "# head|Port 80|#tail x", ""},
        ReadCase{"CrLfCut", "Port 80\r\nListen 1\r\n", "", "Port 80|Listen 1", ""},
        ReadCase{"ContinuationBeyondCapacity",
                 "Alias " + std::string(5000, 'a') + " \\\n" + std::string(5000, 'b') + "\n",
                 "AC_E_OVERFLOW ac_file_getline", "", ""},
        ReadCase{"NulRefused", std::string("Port 8\0 0\n", 10), "AC_E_READFILE ac_read_file", "",
                 ""}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

TEST(ConfigRead, TooLongNamesLinePathAndCapacity) {
    AdminSession s;
    std::string path = s.write("httpd.conf", "Port 1\n" + std::string(8191, 'x') + "\n");
    ac_obj* top = nullptr;
    ASSERT_EQ(ac_get_obj_tree(s.r, &top, s.dir.path().c_str(), "httpd.conf"), -1);
    s.conf.messages = nullptr;
    ac_message_def def{ap_pstrdup(s.req.p, "AC_E_TOOLONG"), ap_pstrdup(s.req.p, "%d|%s|%d"), nullptr};
    s.conf.messages = &def;
    EXPECT_STREQ(ac_message_text(s.r, AC_E_TOOLONG, {2, path, 8192}), ("2|" + path + "|8192").c_str());
}

TEST(ConfigRead, OpenFailureNamesErrno) {
    AdminSession s;
    ac_file f{};
    ASSERT_EQ(ac_read_file(s.r, &f, s.path("missing.conf").c_str()), -1);
    EXPECT_EQ(s.report(), "AC_E_OPENFILE ac_read_file");
}

TEST(ConfigRead, ColonLinesForUserFiles) {
    AdminSession s;
    s.write("users", "anna:$apr1$x$y:extra\nbob:hash\n");
    ac_file* f = ac_get_file(s.r, s.path("users").c_str());
    ASSERT_NE(f, nullptr);
    ac_obj* first = nullptr;
    ASSERT_EQ(ac_parse_colon_lines(s.r, f, &first), 0);
    EXPECT_EQ(words(first), "anna $apr1$x$y|bob");
    EXPECT_EQ(first->next->prev, first);
}

// Messages: the record keeps the worst, the later of equal severity.
struct ReportCase {
    const char* name;
    std::vector<std::pair<const char*, int>> reports;
    std::string kept;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class Reports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reports, WorstKept) {
    AdminSession s;
    for (auto& [id, sev] : GetParam().reports) ac_report(s.r, id, sev, "op");
    EXPECT_EQ(s.report(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Config, Reports,
    ::testing::Values(
        ReportCase{"LaterOfEqualKept", {{AC_E_SYNTAX, 3}, {AC_E_BADDIR, 3}}, "AC_E_BADDIR op"},
        ReportCase{"LowerDropped", {{AC_E_SYNTAX, 3}, {AC_E_LOAD_MODULE, 1}}, "AC_E_SYNTAX op"},
        ReportCase{"HigherReplaces", {{AC_E_LOAD_MODULE, 1}, {AC_E_TASK_CONTEXT, 2}},
                   "AC_E_TASK_CONTEXT op"},
        ReportCase{"Nothing", {}, ""}),
    [](const ::testing::TestParamInfo<ReportCase>& i) { return std::string(i.param.name); });

struct FormatCase {
    const char* name;
    const char* format;
    std::vector<ac_arg> args;
    std::string text;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class MessageFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MessageFormats, NeverPrintf) {
    const FormatCase& c = GetParam();
    std::string text;
    switch (c.args.size()) {
    case 0: text = ac_format_message(c.format, {}); break;
    case 1: text = ac_format_message(c.format, {c.args[0]}); break;
    case 2: text = ac_format_message(c.format, {c.args[0], c.args[1]}); break;
    default: text = ac_format_message(c.format, {c.args[0], c.args[1], c.args[2]}); break;
    }
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Config, MessageFormats,
    ::testing::Values(
        FormatCase{"AllArguments", "%s at %s line %d", {"Syntax", "/a.conf", 7}, "Syntax at /a.conf line 7"},
        FormatCase{"TooFew", "%s at %s line %d", {"Syntax"}, "Syntax at  line "},
        FormatCase{"Mistyped", "%s at %s line %d", {7, 8, "x"}, "7 at 8 line x"},
        FormatCase{"LongForms", "%ld %li %u %i", {1, 2, 3}, "1 2 3 "},
        FormatCase{"PercentAndOthers", "100%% %n %x %", {}, "100% %n %x %"}),
    [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

TEST(ConfigMessages, DefinitionAndUnknownId) {
    AdminSession s;
    ac_message_def older{ap_pstrdup(s.req.p, "AC_E_BADDIR"), ap_pstrdup(s.req.p, "old %s"), nullptr};
    ac_message_def newer{ap_pstrdup(s.req.p, "AC_E_BADDIR"), ap_pstrdup(s.req.p, "Bad directory %s"), &older};
    s.conf.messages = &newer;
    EXPECT_STREQ(ac_message_text(s.r, AC_E_BADDIR, {"/x"}), "Bad directory /x");
    EXPECT_STREQ(ac_message_text(s.r, AC_E_SYNTAX, {"/x", 1}), "AC_E_SYNTAX (Unknown message id string)");
}

TEST(ConfigMessages, WarningAndErrorLogged) {
    AdminSession s;
    ac_message_def def{ap_pstrdup(s.req.p, "AC_E_OPENFILE"), ap_pstrdup(s.req.p, "%s %s%%"), nullptr};
    s.conf.messages = &def;
    ac_report(s.r, AC_E_LOAD_MODULE, 1, "ac_note");
    EXPECT_TRUE(adminshim::log_lines().empty());
    ac_report(s.r, AC_E_OPENFILE, 2, "ac_dir_to_view_list", {13, "/d"});
    ASSERT_EQ(adminshim::log_lines().size(), 1u);
    EXPECT_EQ(adminshim::log_lines()[0], "mod_orvo_admin: ac_dir_to_view_list: (AC_E_OPENFILE) 13 /d%\n");
    const char* id = nullptr;
    const char* op = nullptr;
    const char* text = nullptr;
    EXPECT_EQ(ac_get_report(s.req.p, &id, &op, &text, 1), 2);
    EXPECT_STREQ(text, "13 /d%");
    EXPECT_EQ(ac_get_report(s.req.p, &id, &op, &text, 0), 0);
    EXPECT_STREQ(id, "");
}

TEST(ConfigMessages, FiftySevenIdsNamedByThemselves) {
    std::set<std::string> seen;
    for (const char* id : ac_message_ids) {
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(std::string(id).rfind("AC_E_", 0), 0u);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 57u);
    EXPECT_STREQ(AC_E_ACCESS, "AC_E_ACCESS");
}

}  // namespace
