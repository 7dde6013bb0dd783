// The container pages seen as the lines they change: create, edit, move,
// copy and delete, and the current container that follows them.
#include <gtest/gtest.h>

#include <string>

#include "adminmod.h"
#include "augeaspeer.h"
#include "configtest.h"
#include "httpcore_harness.h"

namespace {

const char* kConf =
    "<VirtualHost *:80>\n"
    "ServerName a\n"
    "</VirtualHost>\n"
    "<Directory /docs>\n"
    "DirectoryIndex index.html\n"
    "<Files x.html>\n"
    "Order allow,deny\n"
    "</Files>\n"
    "</Directory>\n"
    "<Location /loc>\n"
    "SetHandler none\n"
    "</Location>\n"
    "Port 80\n";

struct ContainerCase {
    const char* name;
    const char* args;
    const char* cont;  // the current container before
    int rc;
    const char* report;  // "<id> <op>", "" for none
    int severity;
    const char* file;  // null: unchanged
    const char* cont_after;
    int cont_changed;
};

void PrintTo(const ContainerCase& c, std::ostream* os) {
    *os << c.name;
}

class ContainerPages : public ::testing::TestWithParam<ContainerCase> {};

std::string apache_check(const std::string& file) {
    std::string out;
    int rc = pyxtest::run(httpcoretest::apache_binary() + " -t -f " + file + " 2>&1", &out);
    return rc == 0 ? "ok" : out;
}

TEST_P(ContainerPages, Change) {
    const ContainerCase& c = GetParam();
    AdminSession s;
    s.write("httpd.conf", kConf);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr) << s.report();
    ac_state st{};
    st.cont = ap_pstrdup(s.req.p, c.cont);
    s.r->args = ap_pstrdup(s.req.p, c.args);
    EXPECT_EQ(c.rc, ac_process_form_data(s.r, root, &st, 1));
    EXPECT_EQ(c.report, s.report());
    if (*c.report) {
        EXPECT_EQ(c.severity, s.severity());
    }
    EXPECT_EQ(c.file ? c.file : kConf, s.read("httpd.conf"));
    EXPECT_STREQ(c.cont_after, st.cont);
    EXPECT_EQ(c.cont_changed, st.cont_changed);
    // Both readers of the format take what was written; the core program
    // knows only Directory, Location and VirtualHost sections.
    std::string written = s.read("httpd.conf");
    if (written.find("<Files") == std::string::npos && written.find("Match") == std::string::npos) {
        EXPECT_EQ("ok", apache_check(s.path("httpd.conf")));
    }
    bool ok = false;
    EXPECT_EQ(augeas_structure(s.path("httpd.conf"), &ok),
              model_structure(s.r, s.path("httpd.conf")));
    EXPECT_TRUE(ok);
}

INSTANTIATE_TEST_SUITE_P(
    Config, ContainerPages,
    ::testing::Values(
        ContainerCase{"SecondVirtualHostForTheSameAddress",
                      "cccreatecont=VirtualHost&cccreatecontargs=*:80&ccparentpath=%26"
                      "&cccreatepath=%26vh%3D*:80%26",
                      "&", 0, "", 0,
                      "<VirtualHost *:80>\nServerName a\n</VirtualHost>\n"
                      "<Directory /docs>\nDirectoryIndex index.html\n<Files x.html>\nOrder "
                      "allow,deny\n</Files>\n"
                      "</Directory>\n<Location /loc>\nSetHandler none\n</Location>\nPort 80\n"
                      "<VirtualHost *:80>\n</VirtualHost>\n",
                      "&vh=*:80&", 0},
        ContainerCase{"SecondDirectoryOfTheSameName",
                      "cccreatecont=Directory&cccreatecontargs=/docs&ccparentpath=%26"
                      "&cccreatepath=%26di%3D/docs%26",
                      "&", -1, "AC_E_COPY_CLASH CreateContainer", 3, nullptr, "&", 0},
        ContainerCase{"EmptyArgument",
                      "cccreatecont=Directory&cccreatecontargs=&ccparentpath=%26"
                      "&cccreatepath=%26di%3D%26",
                      "&", -1, "AC_E_NO_CONT_NAME CreateContainer", 3, nullptr, "&", 0},
        ContainerCase{"DirectoryInsideFiles",
                      "cccreatecont=Directory&cccreatecontargs=/in&ccparentpath="
                      "%26di%3D/docs%26fi%3Dx.html%26&cccreatepath=%26di%3D/docs%26fi%3Dx.html%26"
                      "di%3D/in%26",
                      "&", -1, "AC_E_BADCTXT CreateContainer", 3, nullptr, "&", 0},
        ContainerCase{"EditDirectoryArgumentWithABlank",
                      "etcreatecont=Directory&etcreatecontargs=/my+docs", "&di=/docs&", 0, "", 0,
                      "<VirtualHost *:80>\nServerName a\n</VirtualHost>\n"
                      "<Directory \"/my docs\">\nDirectoryIndex index.html\n<Files x.html>\nOrder "
                      "allow,deny\n"
                      "</Files>\n</Directory>\n<Location /loc>\nSetHandler none\n</Location>\n"
                      "Port 80\n",
                      "&di=/my docs&", 1},
        ContainerCase{"EditLocationArgumentWithABlankIsNotQuoted",
                      "etcreatecont=Location&etcreatecontargs=/a+b", "&lo=/loc&", 0, "", 0,
                      "<VirtualHost *:80>\nServerName a\n</VirtualHost>\n"
                      "<Directory /docs>\nDirectoryIndex index.html\n<Files x.html>\nOrder "
                      "allow,deny\n</Files>\n"
                      "</Directory>\n<Location /a b>\nSetHandler none\n</Location>\nPort 80\n",
                      "&lo=/a b&", 1},
        ContainerCase{
            "EditDirectoryIntoDirectoryMatch",
            "etcreatecont=DirectoryMatch&etcreatecontargs=%5E/docs", "&di=/docs&", 0, "", 0,
            "<VirtualHost *:80>\nServerName a\n</VirtualHost>\n"
            "<DirectoryMatch ^/docs>\nDirectoryIndex index.html\n<Files x.html>\nOrder allow,deny\n"
            "</Files>\n</DirectoryMatch>\n<Location /loc>\nSetHandler none\n"
            "</Location>\nPort 80\n",
            "&dm=^/docs&", 1},
        ContainerCase{"EditLocationIntoFilesHoldingNothingItCannot",
                      "etcreatecont=Files&etcreatecontargs=/loc", "&lo=/loc&", 0, "", 0,
                      "<VirtualHost *:80>\nServerName a\n</VirtualHost>\n"
                      "<Directory /docs>\nDirectoryIndex index.html\n<Files x.html>\nOrder "
                      "allow,deny\n</Files>\n"
                      "</Directory>\n<Files /loc>\nSetHandler none\n</Files>\nPort 80\n",
                      "&fi=/loc&", 1},
        ContainerCase{"EditDirectoryHoldingFilesIntoFilesIsRefused",
                      "etcreatecont=Files&etcreatecontargs=/docs", "&di=/docs&", -1,
                      "AC_E_BADCTXT EditContainer", 3, nullptr, "&di=/docs&", 0},
        ContainerCase{
            "MoveWithinATargetHoldingTheSame",
            "dcmovewhere=within&dcmovecont=%26di%3D/docs%26fi%3Dx.html%26+%26di%3D/docs%26", "&",
            -1, "AC_E_COPY_CLASH MoveContainer", 2, nullptr, "&", 0},
        ContainerCase{"MoveTheRoot", "dcmovewhere=after&dcmovecont=%26+%26lo%3D/loc%26", "&", -1,
                      "AC_E_MOVE_ROOT MoveContainer", 2, nullptr, "&", 0},
        ContainerCase{"MoveAfterTheRoot", "dcmovewhere=after&dcmovecont=%26lo%3D/loc%26+%26", "&",
                      -1, "AC_E_MOVE_ROOT MoveContainer", 2, nullptr, "&", 0},
        ContainerCase{
            "MoveIntoItsOwnChild",
            "dcmovewhere=within&dcmovecont=%26di%3D/docs%26+%26di%3D/docs%26fi%3Dx.html%26", "&",
            -1, "AC_E_BAD_FORM_DATA MoveContainer", 3, nullptr, "&", 0},
        ContainerCase{"MoveAfter",
                      "dcmovewhere=after&dcmovecont=%22%26vh%3D*:80+(a)%26%22+%26lo%3D/loc%26", "&",
                      0, "", 0,
                      "<Directory /docs>\nDirectoryIndex index.html\n<Files x.html>\nOrder "
                      "allow,deny\n</Files>\n"
                      "</Directory>\n<Location /loc>\nSetHandler none\n</Location>\n"
                      "<VirtualHost *:80>\nServerName a\n</VirtualHost>\nPort 80\n",
                      "&", 0},
        ContainerCase{"MoveWithin",
                      "dcmovewhere=within&dcmovecont=%26lo%3D/loc%26+%22%26vh%3D*:80+(a)%26%22",
                      "&", 0, "", 0,
                      "<VirtualHost *:80>\nServerName a\n<Location /loc>\nSetHandler none\n"
                      "</Location>\n</VirtualHost>\n"
                      "<Directory /docs>\nDirectoryIndex index.html\n<Files x.html>\nOrder "
                      "allow,deny\n</Files>\n"
                      "</Directory>\nPort 80\n",
                      "&", 0},
        ContainerCase{"MoveWhereIsNeitherAfterNorWithin",
                      "dcmovewhere=under&dcmovecont=%26lo%3D/loc%26+%22%26vh%3D*:80+(a)%26%22", "&",
                      -1, "AC_E_BAD_FORM_DATA MoveContainer", 3, nullptr, "&", 0},
        ContainerCase{"CopyTheRoot", "dcduplicatecont=%26+%26di%3D/b%26", "&", -1,
                      "AC_E_COPY_ROOT CopyContainer", 2, nullptr, "&", 0},
        ContainerCase{"CopyOntoAnExistingPath", "dcduplicatecont=%26di%3D/docs%26+%26lo%3D/loc%26",
                      "&", -1, "AC_E_COPY_CLASH CopyContainer", 2, nullptr, "&", 0},
        ContainerCase{"CopyWritesAfterTheSource", "dcduplicatecont=%26di%3D/docs%26+%26di%3D/b%26",
                      "&", 0, "", 0,
                      "<VirtualHost *:80>\nServerName a\n</VirtualHost>\n"
                      "<Directory /docs>\nDirectoryIndex index.html\n<Files x.html>\nOrder "
                      "allow,deny\n</Files>\n"
                      "</Directory>\n<Directory /b>\nDirectoryIndex index.html\n<Files x.html>\n"
                      "Order allow,deny\n</Files>\n</Directory>\n"
                      "<Location /loc>\nSetHandler none\n</Location>\nPort 80\n",
                      "&", 0},
        ContainerCase{"CopyIntoAnotherClass", "dcduplicatecont=%26lo%3D/loc%26+%26lm%3D%5E/l%26",
                      "&", 0, "", 0,
                      "<VirtualHost *:80>\nServerName a\n</VirtualHost>\n"
                      "<Directory /docs>\nDirectoryIndex index.html\n<Files x.html>\nOrder "
                      "allow,deny\n</Files>\n"
                      "</Directory>\n<Location /loc>\nSetHandler none\n</Location>\n"
                      "<LocationMatch ^/l>\nSetHandler none\n</LocationMatch>\nPort 80\n",
                      "&", 0},
        ContainerCase{"DeleteTheRootChangesNothing", "dcdeletecont=%26", "&", 0, "", 0, nullptr,
                      "&", 0},
        ContainerCase{"DeleteTheCurrentMakesItsParentCurrent",
                      "dcdeletecont=%26di%3D/docs%26fi%3Dx.html%26", "&di=/docs&fi=x.html&", 0, "",
                      0,
                      "<VirtualHost *:80>\nServerName a\n</VirtualHost>\n"
                      "<Directory /docs>\nDirectoryIndex index.html\n</Directory>\n"
                      "<Location /loc>\nSetHandler none\n</Location>\nPort 80\n",
                      "&di=/docs&", 1},
        ContainerCase{"DeleteAnotherKeepsTheCurrent", "dcdeletecont=%26vh%3D*:80+(a)%26",
                      "&lo=/loc&", 0, "", 0,
                      "<Directory /docs>\nDirectoryIndex index.html\n<Files x.html>\nOrder "
                      "allow,deny\n</Files>\n"
                      "</Directory>\n<Location /loc>\nSetHandler none\n</Location>\nPort 80\n",
                      "&lo=/loc&", 0},
        ContainerCase{"DeleteMissing", "dcdeletecont=%26di%3D/none%26", "&", -1,
                      "AC_E_GET_CONTAINER DeleteContainer", 3, nullptr, "&", 0}));

// A section moved out of an included file leaves that file and joins the main one.
TEST(ContainerMove, OutOfAnIncludedFileRewritesBoth) {
    AdminSession s;
    s.write("httpd.conf", "Include extra.conf\n<VirtualHost *:80>\nServerName a\n</VirtualHost>\n");
    s.write("extra.conf", "<Location /x>\nSetHandler none\n</Location>\nPort 81\n");
    std::string main = s.path("httpd.conf");
    s.write("httpd.conf", "ServerRoot " + s.dir.path() + "\n" + s.read("httpd.conf"));
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr) << s.report();
    ac_state st{};
    st.cont = ap_pstrdup(s.req.p, "&");
    s.r->args = ap_pstrdup(s.req.p,
                           "dcmovewhere=within&dcmovecont=%26lo%3D/x%26+%22%26vh%3D*:80+(a)%26%22");
    ASSERT_EQ(0, ac_process_form_data(s.r, root, &st, 1)) << s.report();
    EXPECT_EQ("ServerRoot " + s.dir.path() +
                  "\nInclude extra.conf\n<VirtualHost *:80>\nServerName a\n<Location /x>\n"
                  "SetHandler none\n</Location>\n</VirtualHost>\n",
              s.read("httpd.conf"));
    EXPECT_EQ("Port 81\n", s.read("extra.conf"));
    for (const std::string& f : {main, s.path("extra.conf")}) {
        bool ok = false;
        augeas_structure(f, &ok);
        EXPECT_TRUE(ok) << f;
    }
}

}  // namespace
