// The form-field table, the processing of posted form data, the write
// handlers seen as the lines they change, and the session cookies.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>

#include "adminmod.h"
#include "augeaspeer.h"
#include "configtest.h"

namespace {

// ---- The table ----

TEST(FormTable, NamesAreUniqueAndInCaseInsensitiveOrder) {
    std::set<std::string> seen;
    for (int i = 0; i < AC_FORM_FIELDS; ++i) {
        std::string name = ac_form_table[i].name;
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert(lower).second) << name;
        if (i > 0) {
            EXPECT_LT(strcasecmp(ac_form_table[i - 1].name, ac_form_table[i].name), 0) << name;
        }
    }
    EXPECT_EQ(seen.size(), 395u);
}

TEST(FormTable, HandlerCountsMatchTheFamilies) {
    const std::map<std::string, int> display = {
        {"GenTestValue", 121},     {"GenTextField", 98},
        {"GenSelectList", 46},     {"GenTestExist", 14},
        {"GenDirList", 10},        {"GenFormValue", 10},
        {"GenOrderedList", 8},     {"GenMIMEType", 6},
        {"GenMultiOptions", 6},    {"GenScriptAction", 4},
        {"GenAllowDenyEnv", 4},    {"GenParam", 3},
        {"GenAllowDenyAll", 2},    {"GenAllowDenyHost", 2},
        {"GenMIMEEncoding", 2},    {"GenErrorDocs", 1},
        {"GenLogFormats", 1},      {"GenLogList", 1},
        {"GenCommonLogFormat", 1}, {"GenContainerTree", 2},
        {"GenDirTree", 2},         {"GenVisibility", 2},
        {"GenContainerLabel", 2},  {"GenFileList", 1},
        {"GenHeraldMessage", 1},   {"GenSubtitle", 1},
        {"GenSeverity", 1},        {"GenObjectId", 1},
        {"GenEnabledItems", 1},    {"GenDisabledItems", 1},
        {"GenPropsChanged", 1},    {"GenConfigText", 1},
        {"GenLogFileOptions", 1},  {"GenLogFileText", 1},
        {"GenTableAuthUser", 1},   {"GenTableAuthDigestUser", 1},
        {"GenTableAuthGroup", 1},  {"GenTableAccess", 2},
        {"DoRestart", 2},          {"GenVerifyResult", 2},
        {"GenAdminDirectives", 1}, {"GenModules", 1},
        {"GenServerOptions", 1},   {"", 24}};
    const std::map<std::string, int> write = {{"WriteScalarField", 169},
                                              {"WriteArrayField", 44},
                                              {"WriteListField", 20},
                                              {"WriteDirectiveValue", 10},
                                              {"WriteMultiOptions", 6},
                                              {"WriteAllowDenyEnv", 4},
                                              {"WriteSetEnvIf", 1},
                                              {"WriteLoadedModules", 1},
                                              {"WriteLogList", 1},
                                              {"WriteConfigText", 1},
                                              {"WriteCookie", 1},
                                              {"PropagateRenamed", 3},
                                              {"WriteUserFile", 1},
                                              {"WriteDigestFile", 1},
                                              {"WriteTableFile", 1},
                                              {"CreateContainer", 1},
                                              {"EditContainer", 1},
                                              {"MoveContainer", 1},
                                              {"CopyContainer", 1},
                                              {"DeleteContainer", 1},
                                              {"DoRestart", 1},
                                              {"WriteAdminDirectives", 1},
                                              {"", 124}};
    std::map<std::string, int> got_display, got_write;
    for (const ac_form_field& f : ac_form_table) {
        ++got_display[ac_display_name(f.display)];
        ++got_write[ac_write_name(f.write)];
    }
    EXPECT_EQ(got_display, display);
    EXPECT_EQ(got_write, write);
}

TEST(FormTable, ModulesPointIntoTheModuleTable) {
    for (const ac_form_field& f : ac_form_table) {
        long row = f.module - ac_module_table;
        EXPECT_TRUE(row >= 0 && row < AC_MODULE_ROWS) << f.name;
    }
    struct Case {
        const char* field;
        int row;
    } cases[] = {{"csport", AC_ROW_CORE}, {"vlviewlog", AC_ROW_ADMIN}, {"aaaboveusers", 1},
                 {"msmodulelist", 37},    {"essslenablea", 10},        {"fcfcgiipcdir", 40}};
    for (const Case& c : cases) {
        const ac_form_field* f = ac_find_form_field(c.field);
        ASSERT_NE(f, nullptr) << c.field;
        EXPECT_EQ(f->module - ac_module_table, c.row) << c.field;
    }
    EXPECT_EQ(ac_module_active(&ac_module_table[AC_ROW_CORE]), 1);
    EXPECT_EQ(ac_module_active(&ac_module_table[AC_ROW_ADMIN]), 1);
}

TEST(FormTable, Lookup) {
    struct Case {
        const char* name;
        const char* found;  // null: none
    } cases[] = {{"aaaboveusers", "aaaboveusers"},
                 {"vlviewlog", "vlviewlog"},
                 {"CSPORT", "csport"},
                 {"csportx", nullptr},
                 {"vlviewlogs", nullptr},
                 {"aaaboveuserss", nullptr},
                 {"", nullptr},
                 {"zzz", nullptr},
                 {"a", nullptr},
                 {"MsModuleList", "msmodulelist"}};
    for (const Case& c : cases) {
        const ac_form_field* f = ac_find_form_field(c.name);
        if (!c.found) {
            EXPECT_EQ(f, nullptr) << c.name;
        } else {
            EXPECT_TRUE(f && std::string(f->name) == c.found) << c.name;
        }
    }
    EXPECT_EQ(ac_find_form_field(nullptr), nullptr);
}

TEST(FormTable, EveryDisplayRowHasItsHandler) {
    for (const ac_form_field& row : ac_form_table)
        if (row.display != AC_D_NONE)
            EXPECT_NE(ac_display_handler(row.display), nullptr) << row.name;
    AdminSession s;
    ac_state st;
    ac_read_cookies(s.r, &st);
    EXPECT_EQ(ac_display_field(s.r, nullptr, ac_find_form_field("ccallowoverridea"), &st), 0);
    EXPECT_EQ(s.report(), "");
}

// ---- Form processing ----

const char* const kConf = "Port 80\nServerName a\n";

struct FormCase {
    const char* name;
    const char* args;  // null: no argument string
    int writes;
    int rc;
    std::string report;  // "<id> <operation>", "" for none
    std::string file;    // the file afterwards
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

class FormProcessing : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormProcessing, Applies) {
    const FormCase& c = GetParam();
    AdminSession s;
    s.write("httpd.conf", kConf);
    struct stat before {};
    stat(s.path("httpd.conf").c_str(), &before);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr) << s.report();
    ac_state st;
    ac_read_cookies(s.r, &st);
    s.r->args = c.args ? ap_pstrdup(s.req.p, c.args) : nullptr;
    EXPECT_EQ(ac_process_form_data(s.r, root, &st, c.writes), c.rc);
    EXPECT_EQ(s.report(), c.report);
    EXPECT_EQ(s.read("httpd.conf"), c.file);
    struct stat after {};
    stat(s.path("httpd.conf").c_str(), &after);
    if (c.file == kConf) {
        EXPECT_EQ(before.st_ino, after.st_ino) << "the file was written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Config, FormProcessing,
    ::testing::Values(
        FormCase{"NoArgumentString", nullptr, 1, 0, "", kConf},
        FormCase{"EmptyArgumentStringIsOneEmptyElement", "", 1, -1,
                 "AC_E_BAD_QUERY_SYNTAX ac_process_form_data", kConf},
        FormCase{"EmptyElementBetweenAmpersands", "csport=8080&&csservername=b", 1, -1,
                 "AC_E_BAD_QUERY_SYNTAX ac_process_form_data", kConf},
        FormCase{"TrailingAmpersand", "csport=8080&", 1, -1,
                 "AC_E_BAD_QUERY_SYNTAX ac_process_form_data", kConf},
        FormCase{"ElementWithoutEquals", "csport", 1, -1,
                 "AC_E_BAD_QUERY_SYNTAX ac_process_form_data", kConf},
        FormCase{"UnknownFieldStillAppliesTheOthers", "nosuchfield=1&csport=8080", 1, 0,
                 "AC_E_BAD_VARNAME ac_process_form_data", "Port 8080\nServerName a\n"},
        FormCase{"FieldsWithoutWriteHandlerWriteNoFile", "cccreatepath=/x&dcmovewhere=y", 1, 0, "",
                 kConf},
        FormCase{"NameInCapitalsReadsItsOwnValue", "CSPORT=81", 1, 0, "",
                 "Port 81\nServerName a\n"},
        FormCase{"BlanksBeforeAnElement", "csport=81&  csservername=b", 1, 0, "",
                 "Port 81\nServerName b\n"},
        FormCase{"FailingHandlerStopsBeforeCommit", "csport=8080&mrservers=x", 1, -1,
                 "AC_E_ARRAY_SYNTAX ac_parse_array", kConf},
        FormCase{"WritesNotAllowedByTheCaller", "csport=8080", 0, AC_FORM_REFUSED, "", kConf},
        FormCase{"ReadOnlyFieldsNeedNoPermission", "dcmovewhere=y", 0, 0, "", kConf}));

TEST(FormOrigin, ForeignOriginOrRefererRefusesWrites) {
    struct Case {
        const char* name;
        const char* origin;
        const char* referer;
        int rc;
    } cases[] = {
        {"NoHeaders", nullptr, nullptr, 0},
        {"OwnOrigin", "http://admin.local:8008", nullptr, 0},
        {"OwnOriginCaseAndReferer", "HTTP://Admin.Local:8008", "http://admin.local:8008/x/y", 0},
        {"ForeignHost", "http://evil.example", nullptr, AC_FORM_REFUSED},
        {"ForeignPort", "http://admin.local:8009", nullptr, AC_FORM_REFUSED},
        {"ForeignScheme", "https://admin.local:8008", nullptr, AC_FORM_REFUSED},
        {"NullOrigin", "null", nullptr, AC_FORM_REFUSED},
        {"ForeignReferer", nullptr, "http://evil.example/page", AC_FORM_REFUSED},
        {"RefererWithUserOfAnotherHost", nullptr, "http://admin.local:8008@evil.example/",
         AC_FORM_REFUSED}};
    for (const Case& c : cases) {
        AdminSession s;
        s.write("httpd.conf", kConf);
        ac_obj* root = s.build();
        ASSERT_NE(root, nullptr);
        ap_table_set(s.r->headers_in, "Host", "admin.local:8008");
        if (c.origin)
            ap_table_set(s.r->headers_in, "Origin", c.origin);
        if (c.referer)
            ap_table_set(s.r->headers_in, "Referer", c.referer);
        ac_state st;
        ac_read_cookies(s.r, &st);
        s.r->args = ap_pstrdup(s.req.p, "csport=9");
        EXPECT_EQ(ac_process_form_data(s.r, root, &st, 1), c.rc) << c.name;
        EXPECT_EQ(s.read("httpd.conf") == kConf, c.rc != 0) << c.name;
        if (c.rc) {
            EXPECT_EQ(adminshim::log_lines().back().rfind("mod_orvo_admin: refused, request from "
                                                          "another origin: ",
                                                          0),
                      0u)
                << c.name;
        }
    }
}

// ---- Write handlers ----

struct WriteCase {
    const char* name;
    std::string file;
    const char* cont;
    const char* args;
    std::string diff;    // diff -U0 of the file, no headers
    std::string report;  // "<id> <operation>" of a failure or of a skipped row
    int rc;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteHandlers : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteHandlers, ChangedLines) {
    const WriteCase& c = GetParam();
    AdminSession s;
    s.write("httpd.conf", c.file);
    s.write("before.conf", c.file);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr) << s.report();
    ac_state st;
    ac_read_cookies(s.r, &st);
    st.cont = ap_pstrdup(s.req.p, c.cont);
    s.r->args = ap_pstrdup(s.req.p, c.args);
    EXPECT_EQ(ac_process_form_data(s.r, root, &st, 1), c.rc);
    EXPECT_EQ(s.report(), c.report);
    std::string diff;
    pyxtest::run(
        "cd " + s.dir.path() + " && diff -U0 before.conf httpd.conf | grep -v '^@@' | tail -n +3",
        &diff);
    EXPECT_EQ(diff, c.diff);
    if (c.rc != 0)
        return;
    bool ok = false;
    std::vector<std::string> peer = augeas_structure(s.path("httpd.conf"), &ok);
    ASSERT_TRUE(ok);
    ac_begin_request(&s.conf, "probe");
    EXPECT_EQ(peer, model_structure(s.r, s.path("httpd.conf")));
}

const char* const kFastCgi =
    "User u\nFastCgiServer /a\nFastCgiExternalServer /b -host h:1\nFastCgiIpcDir /old\n";
const char* const kHost =
    "Port 1\n<VirtualHost *>\nServerName v\n    DocumentRoot /d\n</VirtualHost>\nUser u\n";

INSTANTIATE_TEST_SUITE_P(
    Config, WriteHandlers,
    ::testing::Values(
        WriteCase{"PortEmptyRemovesEvery", "Port 80\nServerName a\nPort 81\n", "&",
                  "csport=", "-Port 80\n-Port 81\n", "", 0},
        WriteCase{"PortReplacesAtTheLast", "Port 80\nServerName a\nPort 81\n", "&", "csport=8080",
                  "-Port 80\n-Port 81\n+Port 8080\n", "", 0},
        WriteCase{"CanonicalValue", "User u\n", "&", "csserverpath=/a//b/../c",
                  "+ServerPath /a/c\n", "", 0},
        WriteCase{"ValueWithBlankQuoted", "User u\n", "&", "csserverpath=/a+b",
                  "+ServerPath \"/a b\"\n", "", 0},
        WriteCase{"TopGoesAfterTheOpening", "User u\n", "&", "csserverroot=/srv",
                  "+ServerRoot /srv\n", "", 0},
        WriteCase{"BeforeItsAnchors", "User u\nFastCgiServer /a\nFastCgiExternalServer /b\n", "&",
                  "fcfcgiipcdir=/tmp/ipc", "+FastCgiIpcDir /tmp/ipc\n", "", 0},
        WriteCase{"FlagWritesTheNameAlone", "User u\n", "&", "essslenablea=on", "+SSLEnable\n", "",
                  0},
        WriteCase{"FlagEmptyRemoves", "SSLEnable\nUser u\n", "&", "essslenablea=", "-SSLEnable\n",
                  "", 0},
        WriteCase{"DirectiveValueKeepsTheWords", "User u\n", "&", "rlrlimitcpu=60+120",
                  "+RLimitCPU 60 120\n", "", 0},
        WriteCase{"ArrayOfTwoRows", "Alias /a /x\nUser u\nAlias /b /y\n", "&",
                  "alalias=%7B/c+/z%7D+%7B/d+/w%7D",
                  "-Alias /a /x\n-Alias /b /y\n+Alias /c /z\n+Alias /d /w\n", "", 0},
        WriteCase{"ArrayOfNone", "Alias /a /x\nUser u\nAlias /b /y\n", "&",
                  "alalias=", "-Alias /a /x\n-Alias /b /y\n", "", 0},
        WriteCase{"ArrayBadSyntaxFails", "User u\n", "&", "alalias=%7B/c", "",
                  "AC_E_ARRAY_SYNTAX ac_parse_array", -1},
        WriteCase{"ListField", "DirectoryIndex a.html\nUser u\n", "&",
                  "ifindexfiles=%7Bindex.html%7D+%7Bhome.htm%7D",
                  "-DirectoryIndex a.html\n+DirectoryIndex index.html home.htm\n", "", 0},
        WriteCase{"MultiOptionsRowWithTooManyColumnsSkipped", kFastCgi, "&",
                  "fefcgiexternalserver=%7B/e1,h:9,a,b,c,d,e,f%7D+%7B/e2,h:2%7D",
                  "-FastCgiExternalServer /b -host h:1\n+FastCgiExternalServer /e2 -host h:2\n",
                  "AC_E_BAD_WRITE_ARG WriteMultiOptions", 0},
        WriteCase{"MultiOptionsFlagsAndWords", "User u\n", "&", "fcfcgiconfig=%7B5,1,2,,%7D",
                  "+FastCgiConfig -appconntimeout 5 -autoupdate -gainvalue 2\n", "", 0},
        WriteCase{"AllowByEnvironment", "Allow from env=OLD\nAllow from 10.0.0.1\n", "&",
                  "haaccess=%7BV1%7D+%7BV2%7D",
                  "-Allow from env=OLD\n+Allow from env = V1\n+Allow from env = V2\n", "", 0},
        WriteCase{"DenyByUnsetEnvironment", "Deny from env=!OLD\nDeny from env=KEEP\n", "&",
                  "hadenynot=%7BV1%7D", "-Deny from env=!OLD\n+Deny from env =! V1\n", "", 0},
        WriteCase{"SetEnvIfPairs", "SetEnvIf Old o\nUser u\nSetEnvIfNoCase X y\n", "&",
                  "svsetenvifnocaselist=%7BUser-Agent+x+a=1%7D&svsetenviflist=%7BReferer+y+b=2%7D",
                  "-SetEnvIf Old o\n-SetEnvIfNoCase X y\n+SetEnvIfNoCase User-Agent x a=1\n"
                  "+SetEnvIf Referer y b=2\n",
                  "", 0},
        WriteCase{"ModuleOrder", "ServerRoot /srv\nAddModule mod_x.c\nPort 80\n", "&",
                  "msmodulelist=%7Bmod_env.c+env_module+%22%22+1+0%7D+"
                  "%7Bmod_dav.c+dav_module+modules/mod_dav.dll+1+0%7D+"
                  "%7Bmod_ext.c+ext_module+modules/ext.dll+0+2%7D",
                  "-AddModule mod_x.c\n+LoadModule ext_module modules/ext.dll\n+ClearModuleList\n"
                  "+AddModule mod_env.c\n+LoadModule dav_module modules/mod_dav.dll\n",
                  "", 0},
        WriteCase{"ModuleItemWithFourWordsFails", "User u\n", "&",
                  "msmodulelist=%7Bmod_env.c+env_module+x+1%7D", "",
                  "AC_E_BAD_FORM_DATA WriteLoadedModules", -1},
        WriteCase{
            "Logs", "LoadModule a_module a.so\nUser u\nCustomLog old x\nLogFormat f g\n", "&",
            "elexistingloglist=%7BCustom+logs/access+common+%22%22+%22%22%7D+"
            "%7BTransfer+logs//t+%22%22+%22%22+%22%22%7D&"
            "elformatlist=%7B%22%25h+%25l%22+common+l%7D+%7B%22%25h%22+inh+i%7D",
            "+TransferLog logs/t\n+LogFormat \"%h %l\" common\n+CustomLog logs/access common\n"
            "-CustomLog old x\n-LogFormat f g\n",
            "", 0},
        WriteCase{"ConfigTextNotFirstFails", "User u\n", "&", "csport=1&ecviewcfg=Port+2", "",
                  "AC_E_BAD_FORM_DATA WriteConfigText", -1},
        WriteCase{"ConfigTextDropsIndentAndBlankLines", kHost, "&vh=* (v)&",
                  "ecviewcfg=ServerName+w%0D%0A++++ErrorLog+e%0D%0A%0D%0A%09Timeout+3%0D%0A",
                  "-ServerName v\n-    DocumentRoot /d\n+ServerName w\n+ErrorLog e\n+Timeout 3\n",
                  "", 0},
        WriteCase{"ConfigTextOfTheRoot", "Port 1\nUser u\n", "&", "ecviewcfg=Group+g%0D%0A++User+x",
                  "-Port 1\n-User u\n+Group g\n+User x\n", "", 0},
        WriteCase{"ConfigTextBareLineFeeds", "Port 1\n", "&", "ecviewcfg=Group+g%0A++User+x",
                  "-Port 1\n+Group g\n+User x\n", "", 0},
        WriteCase{"ConfigTextUnclosedSectionFails", "Port 1\n", "&",
                  "ecviewcfg=%3CDirectory+/x%3E%0D%0AUser+x", "", "AC_E_NOENDTAG ac_relink_section",
                  -1},
        WriteCase{"LineBreakInScalarRefused", "User u\n", "&", "csport=80%0APort+81", "",
                  "AC_E_BAD_FORM_DATA ac_insert_obj", -1}));

TEST(WriteCookie, ChangesTheSessionState) {
    struct Case {
        const char* write_arg;
        int rc;
        const char* cont;
        const char* task;
        const char* root;
    } cases[] = {{"alias", 0, "&", "", "site2"}, {"ALIAS", 0, "&", "", "site2"},
                 {"cont", 0, "site2", "", ""},   {"task", 0, "&", "site2", ""},
                 {"ask", 0, "&", "", ""},        {"other", -1, "&", "", ""},
                 {"cont task", -1, "&", "", ""}};
    for (const Case& c : cases) {
        AdminSession s;
        ac_state st;
        ac_read_cookies(s.r, &st);
        s.r->args = ap_pstrdup(s.req.p, "ssserverlist=site2");
        ac_form_field row = *ac_find_form_field("ssserverlist");
        row.write_arg = c.write_arg;
        EXPECT_EQ(WriteCookie(s.r, nullptr, &row, &st), c.rc) << c.write_arg;
        EXPECT_STREQ(st.cont, c.cont) << c.write_arg;
        EXPECT_STREQ(st.task, c.task) << c.write_arg;
        EXPECT_STREQ(st.root, c.root) << c.write_arg;
        EXPECT_EQ(st.root_changed + st.cont_changed + st.task_changed,
                  *c.root || *c.task || c.cont[1] ? 1 : 0)
            << c.write_arg;
    }
}

TEST(WriteHandlerArguments, RowsOfTheWrongFormFail) {
    struct Case {
        const char* field;
        const char* directive;  // null: the row's own
        const char* write_arg;
        std::string report;
    } cases[] = {
        {"csport", nullptr, "after", "AC_E_BAD_WRITE_ARG WriteScalarField"},
        {"csport", nullptr, "before", "AC_E_BAD_WRITE_ARG WriteScalarField"},
        {"csport", nullptr, "sideways", "AC_E_BAD_WRITE_ARG WriteScalarField"},
        {"csport", nullptr, "top canonical", "AC_E_BAD_WRITE_ARG WriteScalarField"},
        {"fcfcgiconfig", nullptr, "", "AC_E_BAD_WRITE_ARG WriteMultiOptions"},
        {"haaccess", nullptr, "yes", "AC_E_BAD_WRITE_ARG WriteAllowDenyEnv"},
        {"haaccess", nullptr, "1 0", "AC_E_BAD_WRITE_ARG WriteAllowDenyEnv"},
        {"svsetenvifnocaselist", "SetEnvIf", "svsetenviflist", "AC_E_BAD_DIRNAME WriteSetEnvIf"},
        {"svsetenvifnocaselist", nullptr, "", "AC_E_BAD_WRITE_ARG WriteSetEnvIf"},
        {"elexistingloglist", nullptr, "a b", "AC_E_BAD_WRITE_ARG WriteLogList"}};
    for (const Case& c : cases) {
        AdminSession s;
        s.write("httpd.conf", kConf);
        ac_obj* root = s.build();
        ac_state st;
        ac_read_cookies(s.r, &st);
        s.r->args = ap_pstrcat(s.req.p, c.field, "=1", nullptr);
        ac_form_field row = *ac_find_form_field(c.field);
        row.write_arg = c.write_arg;
        if (c.directive)
            row.directive = c.directive;
        EXPECT_EQ(ac_write_field(s.r, root, &row, &st), -1) << c.field << " " << c.write_arg;
        EXPECT_EQ(s.report(), c.report) << c.field << " " << c.write_arg;
    }
}

// ---- Cookies ----

TEST(Cookies, ValuesComeBackUnchanged) {
    const char* const conts[] = {"&vh=*:80 (a; b, 100%)&", "&di=/x y&", "&"};
    for (const char* cont : conts) {
        AdminSession s;
        ac_state st;
        ac_read_cookies(s.r, &st);
        st.cont = ap_pstrdup(s.req.p, cont);
        st.cont_changed = 1;
        st.root = ap_pstrdup(s.req.p, "site 1");
        st.root_changed = 1;
        ac_send_cookies(s.r, &st);
        EXPECT_EQ(st.cont_changed + st.root_changed, 0);
        // What a browser sends back: the values of the Set-Cookie lines.
        std::string header;
        const array_header* h = ap_table_elts(s.r->headers_out);
        const table_entry* e = reinterpret_cast<const table_entry*>(h->elts);
        for (int i = 0; i < h->nelts; ++i) {
            if (strcasecmp(e[i].key, "Set-Cookie") != 0)
                continue;
            std::string v = e[i].val;
            EXPECT_EQ(v.find_first_of(";, "), std::string::npos) << v;
            header += (header.empty() ? "" : "; ") + v;
        }
        adminshim::FakeRequest again;
        ap_table_set(again.rec.headers_in, "cookie", ("other=1; " + header).c_str());
        ac_state back;
        ac_read_cookies(&again.rec, &back);
        EXPECT_STREQ(back.cont, cont);
        EXPECT_STREQ(back.root, "site 1");
        EXPECT_STREQ(back.task, "");
        EXPECT_EQ(back.time, 0);
    }
}

TEST(Cookies, OnlyChangedValuesInTheirOrder) {
    AdminSession s;
    ac_state st;
    ac_read_cookies(s.r, &st);
    st.time = 42;
    st.time_changed = 1;
    st.task = ap_pstrdup(s.req.p, "apbasicsettings");
    st.task_changed = 1;
    st.cont = ap_pstrdup(s.req.p, "&x");
    st.cont_changed = 1;
    ac_send_cookies(s.r, &st);
    std::vector<std::string> lines;
    const array_header* h = ap_table_elts(s.r->headers_out);
    const table_entry* e = reinterpret_cast<const table_entry*>(h->elts);
    for (int i = 0; i < h->nelts; ++i) lines.push_back(std::string(e[i].key) + ": " + e[i].val);
    EXPECT_EQ(lines, (std::vector<std::string>{"Set-Cookie: AAT_CONT=&x",
                                               "Set-Cookie: AAT_TASK=apbasicsettings",
                                               "Set-Cookie: AAT_TIME=42"}));
}

TEST(Cookies, RefreshTimeAndTaskFromPage) {
    AdminSession s;
    s.write("httpd.conf", kConf);
    ac_state st;
    ac_read_cookies(s.r, &st);
    ac_refresh_time(s.r, "httpd.conf", &st);
    struct stat sb {};
    stat(s.path("httpd.conf").c_str(), &sb);
    EXPECT_EQ(st.time, static_cast<long>(sb.st_mtime));
    EXPECT_EQ(st.time_changed, 1);
    st.time_changed = 0;
    ac_refresh_time(s.r, s.path("httpd.conf").c_str(), &st);
    EXPECT_EQ(st.time_changed, 0);
    s.r->filename = ap_pstrdup(s.req.p, "/x/pages/APBasicSettings.html");
    ac_task_from_page(s.r, &st);
    EXPECT_STREQ(st.task, "apbasicsettings");
    EXPECT_EQ(st.task_changed, 1);
    ac_state other;
    ac_read_cookies(s.r, &other);
    s.r->filename = ap_pstrdup(s.req.p, "/x/nosuchtask.html");
    ac_task_from_page(s.r, &other);
    EXPECT_EQ(other.task_changed, 0);
}

// ---- Admin roots and remote denial ----

TEST(AdminRoots, ByAlias) {
    AdminSession s;
    ac_admin_root second{};
    second.server_root = ap_pstrdup(s.req.p, "/srv/two");
    second.alias = ap_pstrdup(s.req.p, "two");
    s.root.next = &second;
    struct Case {
        const char* alias;
        const ac_admin_root* root;
    } cases[] = {{"two", &second}, {"probe", &s.root},  {"", &s.root},
                 {"Two", &s.root}, {"nosuch", &s.root}, {nullptr, &s.root}};
    for (const Case& c : cases)
        EXPECT_EQ(ac_get_admin_root(s.r, c.alias), c.root) << (c.alias ? c.alias : "(null)");
    EXPECT_EQ(s.report(), "");
    admin_server_conf empty{};
    ac_begin_request(&empty, "");
    EXPECT_EQ(ac_get_admin_root(s.r, "two"), nullptr);
    EXPECT_EQ(s.report(), "AC_E_NOROOT ac_get_admin_root");
}

TEST(RemoteDenial, OnlyFromAnotherAddress) {
    struct Case {
        const char* name;
        const char* remote;
        const char* path;
        int denied;
    } cases[] = {{"RemoteFragment", "10.0.0.2", "/site/conf/page.html", 1},
                 {"RemoteSecondWord", "10.0.0.2", "/site/secret.html", 1},
                 {"RemoteOtherPage", "10.0.0.2", "/site/pages/basic.html", 0},
                 {"LocalFragment", "127.0.0.1", "/site/conf/page.html", 0}};
    for (const Case& c : cases) {
        AdminSession s;
        s.conf.deny_remote = ap_pstrdup(s.req.p, "conf/ secret");
        s.req.conn.local_ip = ap_pstrdup(s.req.p, "127.0.0.1");
        s.req.conn.remote_ip = ap_pstrdup(s.req.p, c.remote);
        EXPECT_EQ(ac_remote_denied(s.r, c.path), c.denied) << c.name;
        if (c.denied) {
            EXPECT_EQ(adminshim::log_lines().back(),
                      std::string("file permissions deny server access: ") + c.path);
        }
    }
}

}  // namespace
