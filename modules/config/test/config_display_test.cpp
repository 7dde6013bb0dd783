// The display handlers and the page generators on one fixture configuration.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "adminmod.h"
#include "configtest.h"

namespace {

const char* const kFixture =
    "ErrorLog logs/err.log\n"
    "TransferLog |rotatelogs\n"
    "RLimitCPU 60 120\n"
    "ExtendedStatus On\n"
    "Options All FollowSymLinks\n"
    "IndexOptions IconWidth=20 FancyIndexing\n"
    "Alias /a \"/b c\"\n"
    "AddEncoding x-gzip gz\n"
    "ErrorDocument 404 /old.html\n"
    "ErrorDocument 500 \"Server error\n"
    "ErrorDocument 404 /new.html\n"
    "Script GET /cgi/get\n"
    "Script POST /cgi/post\n"
    "FastCgiExternalServer /x -host h:1\n"
    "LogFormat \"%h %r\" common\n"
    "<VirtualHost 1.2.3.4>\n"
    "ServerRoot C:/srv\n"
    "AuthUserFile conf/users\n"
    "AuthUserFile conf/Users\n"
    "CustomLog logs/c.log common\n"
    "LogFormat \"%h\" short\n"
    "TransferLog logs/t.log\n"
    "<Directory /docs>\n"
    "Require user a b\n"
    "Deny from env=!x\n"
    "Allow from 10.0.0.1 all\n"
    "</Directory>\n"
    "<Directory /plain>\n"
    "Options None\n"
    "</Directory>\n"
    "</VirtualHost>\n";

const char* const kVhost = "&vh=1.2.3.4&";
const char* const kDocs = "&vh=1.2.3.4&di=/docs&";
const char* const kPlain = "&vh=1.2.3.4&di=/plain&";

struct DisplayCase {
    const char* name;
    int handler;
    const char* directive;
    const char* display_arg;
    const char* cont;
    const char* args;  // the posted form data
    int rc;
    std::string output;
    std::string report;  // "<id> <operation>"
};

void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class Displays : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(Displays, Golden) {
    const DisplayCase& c = GetParam();
    AdminSession s;
    s.write("httpd.conf", kFixture);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr) << s.report();
    ac_reset_report();
    ac_state st;
    ac_read_cookies(s.r, &st);
    st.cont = ap_pstrdup(s.req.p, c.cont);
    s.r->args = c.args ? ap_pstrdup(s.req.p, c.args) : nullptr;
    ac_form_field row{"field", c.handler, AC_W_NONE, c.directive, nullptr, c.display_arg, ""};
    adminshim::fake_response().body.clear();
    EXPECT_EQ(ac_display_field(s.r, root, &row, &st), c.rc);
    EXPECT_EQ(adminshim::fake_response().body, c.output);
    EXPECT_EQ(s.report(), c.report);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Config, Displays,
    ::testing::Values(
        DisplayCase{"TextFieldAll", AC_D_GenTextField, "RLimitCPU", "1 -1", "&", nullptr, 0, "60 120", ""},
        DisplayCase{"TextFieldFirst", AC_D_GenTextField, "RLimitCPU", "", "&", nullptr, 0, "60", ""},
        DisplayCase{"TextFieldBlankQuotedAmongSeveral", AC_D_GenTextField, "Alias", "1 2", "&", nullptr, 0, "/a \"/b c\"", ""},
        DisplayCase{"TextFieldBlankAloneAsItStands", AC_D_GenTextField, "Alias", "2 2", "&", nullptr, 0, "/b c", ""},
        DisplayCase{"TextFieldFirstAfterLast", AC_D_GenTextField, "RLimitCPU", "2 1", "&", nullptr, 0, "", ""},
        DisplayCase{"TextFieldBadWord", AC_D_GenTextField, "RLimitCPU", "one", "&", nullptr, -1, "", "AC_E_BAD_DISP_ARG GenTextField"},
        DisplayCase{"TestValueAbsent", AC_D_GenTestValue, "ExtendedStatus", "true last checked on", kDocs, nullptr, 0, "", ""},
        DisplayCase{"TestValueIgnoresCase", AC_D_GenTestValue, "ExtendedStatus", "true last checked on", "&", nullptr, 0, "checked", ""},
        DisplayCase{"TestValueFalseNotMatching", AC_D_GenTestValue, "ExtendedStatus", "false last checked off", "&", nullptr, 0, "checked", ""},
        DisplayCase{"TestValueNegativeWins", AC_D_GenTestValue, "Options", "true last checked FollowSymLinks !All !None", "&", nullptr, 0, " ", ""},
        DisplayCase{"TestValueOtherWord", AC_D_GenTestValue, "Options", "true first checked All", "&", nullptr, -1, "", "AC_E_BAD_DISP_ARG GenTestValue"},
        DisplayCase{"TestExistFalseAbsent", AC_D_GenTestExist, "ExtendedStatus", "false", kDocs, nullptr, 0, "checked", ""},
        DisplayCase{"TestExistBadWord", AC_D_GenTestExist, "ExtendedStatus", "maybe", "&", nullptr, -1, "", "AC_E_BAD_DISP_ARG GenTestExist"},
        DisplayCase{"SelectListNone", AC_D_GenSelectList, "Alias", "1 2 local all asArray", kDocs, nullptr, 0, "asArray = new Array();\n", ""},
        DisplayCase{"SelectListRow", AC_D_GenSelectList, "Alias", "1 2 local all asArray", "&", nullptr, 0, "asArray = new Array();\nasArray[0] = new Array(\"/a\", \"/b c\");\n", ""},
        DisplayCase{"SelectListFourWords", AC_D_GenSelectList, "Alias", "1 2 local all", "&", nullptr, -1, "", "AC_E_BAD_DISP_ARG GenSelectList"},
        DisplayCase{"DirListRows", AC_D_GenDirList, "Require", "2 local all authusers", kDocs, nullptr, 0, "authusers = new Array();\nauthusers[0] = new Array(\"a\");\nauthusers[1] = new Array(\"b\");\n", ""},
        DisplayCase{"DirListMatchWords", AC_D_GenDirList, "Require", "2 local all authusers group", kDocs, nullptr, 0, "authusers = new Array();\n", ""},
        DisplayCase{"DirListBadIndex", AC_D_GenDirList, "Require", "x local all a", kDocs, nullptr, -1, "", "AC_E_BAD_DISP_ARG GenOTableDirList"},
        DisplayCase{"DirListBadScope", AC_D_GenDirList, "Require", "1 nowhere all a", kDocs, nullptr, -1, "", "AC_E_BAD_DISP_ARG GenDirList"},
        DisplayCase{"OrderedListCaseDuplicateDropped", AC_D_GenOrderedList, "AuthUserFile", "local all aArray makefullpath", kVhost, nullptr, 0, "aArray = new Array();\naArray[0] = new Array(\"C:/srv/conf/users\");\n", ""},
        DisplayCase{"ParamKeyword", AC_D_GenParam, "IndexOptions", "IconWidth", "&", nullptr, 0, "20", ""},
        DisplayCase{"MultiOptionsColumns", AC_D_GenMultiOptions, "FastCgiExternalServer", "aArray * -host -socket", "&", nullptr, 0, "var aArray = new Array();\naArray[0] = new Array(\"/x\",\"h:1\",\"\");\n", ""},
        DisplayCase{"FormValuePosted", AC_D_GenFormValue, "", "", "&", "field=a%7Cb", 0, "a", ""},
        DisplayCase{"FormValueCarriageReturn", AC_D_GenFormValue, "", "", "&", "field=a%0Db%27", 0, "a\\rb\\x27", ""},
        DisplayCase{"FormValueEscaped", AC_D_GenFormValue, "", "", "&", "field=%3C%2Fscript%3E%22", 0, "\\x3c/script\\x3e\\x22", ""},
        DisplayCase{"ScriptActionGet", AC_D_GenScriptAction, "Script", "GET", "&", nullptr, 0, "/cgi/get", ""},
        DisplayCase{"ScriptActionNone", AC_D_GenScriptAction, "Script", "DELETE", "&", nullptr, 0, "\"\"", ""},
        DisplayCase{"AllowDenyAll", AC_D_GenAllowDenyAll, "Allow", "", kDocs, nullptr, 0, "true", ""},
        DisplayCase{"AllowDenyAllOtherDirective", AC_D_GenAllowDenyAll, "Require", "", kDocs, nullptr, -1, "", "AC_E_BAD_DIRECTIVE GenAllowDenyAll"},
        DisplayCase{"AllowDenyHost", AC_D_GenAllowDenyHost, "Allow", "hArray", kDocs, nullptr, 0, "hArray = new Array();\nhArray[0] = new Array(\"10.0.0.1\");\n", ""},
        DisplayCase{"AllowDenyEnvUnset", AC_D_GenAllowDenyEnv, "Deny", "0 denyvarunset", kDocs, nullptr, 0, "denyvarunset = new Array();\ndenyvarunset[0] = new Array(\"x\");\n", ""},
        DisplayCase{"AllowDenyEnvSet", AC_D_GenAllowDenyEnv, "Deny", "1 denyvarset", kDocs, nullptr, 0, "denyvarset = new Array();\n", ""},
        DisplayCase{"AllowDenyEnvBadNumber", AC_D_GenAllowDenyEnv, "Deny", "2 a", kDocs, nullptr, -1, "", "AC_E_BAD_DISP_ARG GenAllowDenyEnv"},
        DisplayCase{"MIMEEncodingSorted", AC_D_GenMIMEEncoding, "", "eArray", "&", nullptr, 0, "eArray = new Array();\neArray[0] = \"7bit\";\neArray[1] = \"8bit\";\neArray[2] = \"base64\";\neArray[3] = \"binary\";\neArray[4] = \"quoted-printable\";\neArray[5] = \"x-gzip\";\n", ""},
        DisplayCase{"ErrorDocsLaterWins", AC_D_GenErrorDocs, "ErrorDocument", "dArray", "&", nullptr, 0, "dArray = new Array();\ndArray[0] = new Array(404, \"/new.html\");\ndArray[1] = new Array(500, \"\\x22Server error\");\n", ""},
        DisplayCase{"LogFormatsLocal", AC_D_GenLogFormats, "", "fArray", "&", nullptr, 0, "fArray = new Array();\nfArray[0] = new Array(\"%h %r\", \"common\", \"l\");\n", ""},
        DisplayCase{"LogFormatsInherited", AC_D_GenLogFormats, "", "fArray", kDocs, nullptr, 0, "fArray = new Array();\nfArray[0] = new Array(\"%h\", \"short\", \"i\");\n", ""},
        DisplayCase{"LogList", AC_D_GenLogList, "", "lArray", kVhost, nullptr, 0, "lArray = new Array();\nlArray[0] = new Array(\"Custom\", \"logs/c.log\", \"common\", \"\", \"\");\nlArray[1] = new Array(\"Transfer\", \"logs/t.log\", \"short\", \"%h\", \"\");\n", ""},
        DisplayCase{"CommonLogFormat", AC_D_GenCommonLogFormat, "", "", "&", nullptr, 0, "%h %l %u %t \\\"%r\\\" %>s %b", ""},
        DisplayCase{"VisibilityInDirectory", AC_D_GenVisibility, "", "vh", kDocs, nullptr, 0, "hide", ""},
        DisplayCase{"VisibilityOwnClass", AC_D_GenVisibility, "", "di", kDocs, nullptr, 0, "show", ""},
        DisplayCase{"VisibilityTwoWords", AC_D_GenVisibility, "", "rt vh", kDocs, nullptr, -1, "", "AC_E_BAD_DISP_ARG GenVisibility"},
        DisplayCase{"ContainerLabel", AC_D_GenContainerLabel, "", "", kDocs, nullptr, 0, "&lt;Directory /docs&gt;", ""},
        DisplayCase{"ContainerLabelRoot", AC_D_GenContainerLabel, "", "", "&", nullptr, 0, "&lt;GLOBAL&gt;", ""},
        DisplayCase{"HeraldReady", AC_D_GenHeraldMessage, "", "basic", "&", nullptr, 0, "AC_E_READY (Unknown message id string)", ""},
        DisplayCase{"HeraldBadWord", AC_D_GenHeraldMessage, "", "a b", "&", nullptr, -1, "", "AC_E_BAD_DISP_ARG GenHeraldMessage"},
        DisplayCase{"DirTreeRootAlone", AC_D_GenDirTree, "", "", "&", nullptr, 0, "rt = addRoot(\"/admin/images/server.gif\", \"probe\", \"javascript:void(0)\");\n\n", ""},
        DisplayCase{"FileListNoBrowse", AC_D_GenFileList, "", "opfolderpane", "&", nullptr, -1, "", "AC_E_NOBROWSE GenFileList"},
        DisplayCase{"FileListOutside", AC_D_GenFileList, "", "opfolderpane", "&", "opfolderpane=/etc", -1, "", "AC_E_ACCESS GenFileList"},
        DisplayCase{"PropsChanged", AC_D_GenPropsChanged, "", "", "&", nullptr, 0, "0", ""},
        DisplayCase{"LogOptionsPipedSkippedNoDefault", AC_D_GenLogFileOptions, "", "", "&", "vlselectedlog=", 0, "<option>/apache/logs/err.log\n", ""},
        DisplayCase{"LogOptionsOrderAndSelection", AC_D_GenLogFileOptions, "", "", kVhost, "vlselectedlog=C%3A%2Fsrv%2Flogs%2Fc.log", 0, "<option>C:/srv/logs/t.log\n<option selected>C:/srv/logs/c.log\n<option>C:/srv/logs/err.log\n", ""},
        DisplayCase{"ConfigTextOptionsNone", AC_D_GenConfigText, "", "", kPlain, nullptr, 0, "Options None \n", ""}));
// clang-format on

TEST(Generators, LogOptionsDefaultsComeLast) {
    AdminSession s;
    s.write("httpd.conf", "CustomLog logs/c.log common\nCustomLog |pipe common\n");
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ac_state st;
    ac_read_cookies(s.r, &st);
    s.r->args = ap_pstrdup(s.req.p, "vlselectedlog=%2Fapache%2Flogs%2Ferror.log");
    ac_form_field row{"vllogfile", AC_D_GenLogFileOptions, AC_W_NONE, "", nullptr, "", ""};
    adminshim::fake_response().body.clear();
    ASSERT_EQ(ac_display_field(s.r, root, &row, &st), 0) << s.report();
    EXPECT_EQ(adminshim::fake_response().body,
              "<option>/apache/logs/c.log\n<option>/apache/logs/access.log\n"
              "<option selected>/apache/logs/error.log\n");
}

// Every script the handlers write reads as JavaScript.
TEST(Generators, ScriptsParse) {
    if (access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "no node";
    AdminSession s;
    s.write("httpd.conf", kFixture);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ac_state st;
    ac_read_cookies(s.r, &st);
    st.cont = ap_pstrdup(s.req.p, kDocs);
    std::string script = "function addRoot() { return {}; }\nfunction addItem() { return {}; }\n";
    for (const char* field : {"alalias", "ctcontainertree", "dbdirtree", "cemimeselectlist"}) {
        const ac_form_field* row = ac_find_form_field(field);
        ASSERT_NE(row, nullptr) << field;
        adminshim::fake_response().body.clear();
        ac_display_field(s.r, root, row, &st);
        script += adminshim::fake_response().body;
    }
    std::string file = s.write("page.js", script);
    std::string out;
    EXPECT_EQ(pyxtest::run("node " + file + " 2>&1", &out), 0) << out << script;
}

TEST(Generators, ContainerTreePreselectsTheCurrentContainer) {
    AdminSession s;
    s.write("httpd.conf", kFixture);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ac_state st;
    ac_read_cookies(s.r, &st);
    st.cont = ap_pstrdup(s.req.p, kDocs);
    st.task = ap_pstrdup(s.req.p, "apeditcontainer");
    ac_form_field row{"ctcontainertree", AC_D_GenContainerTree, AC_W_NONE, "", nullptr, "", ""};
    adminshim::fake_response().body.clear();
    ASSERT_EQ(ac_display_field(s.r, root, &row, &st), 0) << s.report();
    const std::string& out = adminshim::fake_response().body;
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "rt = addRoot(\"/admin/images/nontask.gif\", \"&lt;" + std::string(root->args[0]) +
                  "&gt;\", \"javascript:clk('&')\", 0);\n");
    EXPECT_NE(out.find("  var1 = addItem(rt, \"/admin/images/nontask.gif\", \"&lt;VirtualHost "
                       "1.2.3.4&gt;\", \"javascript:clk('\\x26vh=1.2.3.4\\x26')\", 1);\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  var2 = addItem(var1, "), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 26), "pre_selected_index = 2;\n}\n") << out;
}

TEST(Generators, HeraldThenSeverityClearsTheReport) {
    AdminSession s;
    ac_state st;
    ac_read_cookies(s.r, &st);
    ac_report(s.r, AC_E_GET_CONTAINER, AC_ERROR, "EditContainer", {"&di=/none&"});
    std::string text = s.text();
    ac_form_field herald{"hpmessage", AC_D_GenHeraldMessage, AC_W_NONE, "", nullptr, "full", ""};
    ac_form_field severity{"hpseverity", AC_D_GenSeverity, AC_W_NONE, "", nullptr, "", ""};
    adminshim::fake_response().body.clear();
    ASSERT_EQ(ac_display_field(s.r, nullptr, &herald, &st), 0);
    EXPECT_EQ(adminshim::fake_response().body, "EditContainer: (AC_E_GET_CONTAINER) " + text);
    adminshim::fake_response().body.clear();
    ac_display_field(s.r, nullptr, &severity, &st);
    ac_display_field(s.r, nullptr, &severity, &st);
    EXPECT_EQ(adminshim::fake_response().body, "30");
}

TEST(Generators, FilePaneListsAnAllowedDirectory) {
    AdminSession s;
    mkdir(s.path("pub").c_str(), 0755);
    s.write("pub/<b>.txt", "x");
    ac_allow_dir pub{ap_pstrdup(s.req.p, s.path("pub").c_str()), 0, nullptr};
    s.allow.next = &pub;
    ac_state st;
    ac_read_cookies(s.r, &st);
    ac_form_field row{"ipfilepane", AC_D_GenFileList, AC_W_NONE, "", nullptr, "opfolderpane", ""};
    adminshim::fake_response().body.clear();
    ASSERT_EQ(ac_display_field(s.r, nullptr, &row, &st), 0) << s.report();
    EXPECT_EQ(adminshim::fake_response().body,
              "  <a href=\"javascript:clk('\\x3cb\\x3e.txt')\">&lt;b&gt;.txt</a><br>\n");
}

}  // namespace
