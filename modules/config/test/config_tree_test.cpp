// Relinking into containers, includes, the whole configuration, queries and views.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "augeaspeer.h"
#include "configtest.h"

namespace {

// "$D" stands for the session's directory.
std::string with_dir(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir);
    return text;
}

struct RelinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // the first is httpd.conf
    std::string report;                                        // "" for success
    std::string text;   // report text with definitions "%s|%s|%s" ("" for success)
    std::string find;   // a path that must be found
    std::string arg0;   // its argument 0
};

void PrintTo(const RelinkCase& c, std::ostream* os) { *os << c.name; }

class Relinking : public ::testing::TestWithParam<RelinkCase> {};

TEST_P(Relinking, TreeOrFailure) {
    const RelinkCase& c = GetParam();
    AdminSession s;
    std::vector<ac_message_def> defs;
    for (const char* id : ac_message_ids)
        defs.push_back({const_cast<char*>(id), ap_pstrdup(s.req.p, "%s|%s|%s"), nullptr});
    for (size_t i = 0; i + 1 < defs.size(); ++i) defs[i].next = &defs[i + 1];
    s.conf.messages = defs.data();
    for (auto& [name, text] : c.files) {
        std::string full = s.path(name);
        mkdir(full.substr(0, full.rfind('/')).c_str(), 0755);
        s.write(name, with_dir(text, s.dir.path()));
    }
    ac_obj* root = s.build();
    EXPECT_EQ(s.report(), c.report);
    if (!c.report.empty()) {
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(s.text(), with_dir(c.text, s.dir.path()));
        return;
    }
    ASSERT_NE(root, nullptr);
    ac_obj* found = ac_get_container(s.r, root, c.find.c_str());
    ASSERT_NE(found, nullptr) << adminshim::dump_tree(root);
    EXPECT_EQ(found->args[0], c.arg0);
    EXPECT_EQ(found->path, c.find);
}

INSTANTIATE_TEST_SUITE_P(
    Config, Relinking,
    ::testing::Values(
        RelinkCase{"VirtualHostGetsServerName",
                   {{"httpd.conf", "Port 80\n<VirtualHost *:80>\nServerName site1\n</VirtualHost>\n"}},
                   "", "", "&vh=*:80 (site1)&", "*:80 (site1)"},
        RelinkCase{"VirtualHostWithoutNameTakesNoOther",
                   {{"httpd.conf", "<VirtualHost a>\n</VirtualHost>\n<VirtualHost b>\nServerName n\n</VirtualHost>\n"}},
                   "", "", "&vh=a&", "a"},
        RelinkCase{"QuotedDirectory", {{"httpd.conf", "<Directory \"/a b\">\nOptions None\n</Directory>\n"}},
                   "", "", "&di=/a b&", "/a b"},
        RelinkCase{"NestedSameKind",
                   {{"httpd.conf", "<IfModule a>\n<IfModule b>\nPort 1\n</IfModule>\n</IfModule>\n"}},
                   "", "", "&im=a&im=b&", "b"},
        RelinkCase{"DirectoryInsideFiles",
                   {{"httpd.conf", "<Files x>\n<Directory /d>\n</Directory>\n</Files>\n"}},
                   "AC_E_BADCTXT ac_relink_objects", "$D/httpd.conf|2|", "", ""},
        RelinkCase{"VirtualHostInsideDirectory",
                   {{"httpd.conf", "#\n<Directory /d>\n<VirtualHost *>\n</VirtualHost>\n</Directory>\n"}},
                   "AC_E_BADCTXT ac_relink_objects", "$D/httpd.conf|3|", "", ""},
        RelinkCase{"LocationWithoutEndTag", {{"httpd.conf", "Port 1\n<Location /x>\nSetHandler a\n"}},
                   "AC_E_NOENDTAG ac_relink_section", "Location|$D/httpd.conf|2", "", ""},
        RelinkCase{"UnknownSection", {{"httpd.conf", "<Proxy *>\n</Proxy>\n"}},
                   "AC_E_BADNAME ac_relink_objects", "Proxy||", "", ""},
        RelinkCase{"ClosingTagOutOfPlace", {{"httpd.conf", "Port 1\n</Directory>\n"}},
                   "AC_E_SYNTAX ac_relink_objects", "$D/httpd.conf|2|", "", ""},
        RelinkCase{"TagWithoutGreaterThan", {{"httpd.conf", "<Directory /x\n</Directory>\n"}},
                   "AC_E_SYNTAX ac_relink_objects", "$D/httpd.conf|1|", "", ""},
        RelinkCase{"DirectoryInIncludedFile",
                   {{"httpd.conf", "Include conf/more.conf\n"},
                    {"conf/more.conf", "<Directory /inc>\nOptions All\n</Directory>\n"}},
                   "", "", "&di=/inc&", "/inc"},
        RelinkCase{"IncludeLoop",
                   {{"httpd.conf", "Include conf/a.conf\n"}, {"conf/a.conf", "Port 1\nInclude conf/a.conf\n"}},
                   "AC_E_SYNTAX ac_expand_includes", "$D/conf/a.conf|2|", "", ""},
        RelinkCase{"IncludeOfTheMainFile", {{"httpd.conf", "Include httpd.conf\n"}},
                   "AC_E_SYNTAX ac_expand_includes", "$D/httpd.conf|1|", "", ""},
        RelinkCase{"ServerRootTooLong", {{"httpd.conf", "ServerRoot /" + std::string(255, 'r') + "\n"}},
                   "AC_E_BADDIR ac_expand_includes", "/" + std::string(255, 'r') + "||", "", ""},
        RelinkCase{"ServerRootSteersInclude",
                   {{"httpd.conf", "ServerRoot $D/other\nInclude x.conf\n"}, {"other/x.conf", "<Location /o>\n</Location>\n"}},
                   "", "", "&lo=/o&", "/o"}),
    [](const ::testing::TestParamInfo<RelinkCase>& i) { return std::string(i.param.name); });

TEST(ConfigTree, IncludeChainDeeperThanSixteen) {
    AdminSession s;
    s.write("httpd.conf", "Include f1.conf\n");
    for (int i = 1; i <= 17; ++i)
        s.write("f" + std::to_string(i) + ".conf", "Include f" + std::to_string(i + 1) + ".conf\n");
    s.write("f18.conf", "Port 1\n");
    EXPECT_EQ(s.build(), nullptr);
    EXPECT_EQ(s.report(), "AC_E_SYNTAX ac_expand_includes");
}

TEST(ConfigTree, ResourceAndAccessFilesFollowTheirDirectives) {
    AdminSession s;
    mkdir(s.path("conf").c_str(), 0755);
    s.write("httpd.conf", "ResourceConfig conf/r.conf\nPort 1\n");
    s.write("conf/r.conf", "<Directory /from-r>\n</Directory>\n");
    s.write("conf/access.conf", "<Location /from-access>\n</Location>\n");
    s.write("conf/srm.conf", "<Location /srm-not-read>\n</Location>\n");
    ac_obj* root = ac_build_tree(s.r, s.dir.path().c_str(), "httpd.conf", "", "");
    ASSERT_NE(root, nullptr) << s.report();
    EXPECT_NE(ac_get_container(s.r, root, "&di=/from-r&"), nullptr);
    EXPECT_NE(ac_get_container(s.r, root, "&lo=/from-access&"), nullptr);
    EXPECT_EQ(ac_get_container(s.r, root, "&lo=/srm-not-read&"), nullptr);
    s.write("httpd.conf", "AccessConfig\n");
    ac_begin_request(&s.conf, "probe");
    EXPECT_EQ(ac_build_tree(s.r, s.dir.path().c_str(), "httpd.conf", "", ""), nullptr);
    EXPECT_EQ(s.report(), "AC_E_SYNTAX ac_load_conf_files");
}

TEST(ConfigTree, RootWrapsTheTopLevel) {
    AdminSession s;
    s.write("httpd.conf", "Port 80\n<VirtualHost *>\nServerName v\nDocumentRoot /v\n</VirtualHost>\n");
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    std::string d = s.dir.path();
    EXPECT_EQ(adminshim::dump_tree(root),
              "0\t&\t_RootContainer_\t-1\t0\tGlobal\n"
              "1\t&dv=<_RootContainer_ Global>\tDirective\t0\t0\t<_RootContainer_ Global>\n"
              "1\t&dv=Port\tDirective\t1\t1\tPort\n"
              "1\t&vh=* (v)&\tVirtualHost\t5\t0\t* (v)\n"
              "2\t&vh=* (v)&dv=<VirtualHost\tDirective\t2\t1\t<VirtualHost\n"
              "2\t&vh=* (v)&dv=ServerName\tDirective\t3\t1\tServerName\n"
              "2\t&vh=* (v)&dv=DocumentRoot\tDirective\t4\t1\tDocumentRoot\n"
              "2\t&vh=* (v)&dv=</VirtualHost>\tDirective\t5\t1\t</VirtualHost>\n"
              "1\t&dv=</_RootContainer_>\tDirective\t0\t0\t</_RootContainer_>\n");
}

// Queries against one fixture.
const char* const kQueryConf =
    "DocumentRoot /htdocs\n"
    "ServerRoot $D\n"
    "<Directory /docs>\nOptions None\n<Files a>\nOptions All\n</Files>\n</Directory>\n"
    "<VirtualHost *:80>\nServerName one\nDocumentRoot /one\n<Directory /docs>\nOptions One\n</Directory>\n</VirtualHost>\n"
    "<VirtualHost *:81>\nServerName two\nInclude two.conf\n</VirtualHost>\n";

struct QueryCase {
    const char* name;
    std::string path;
    std::string directive;  // "" for a container lookup
    int scope;
    std::string report;
    std::vector<std::string> found;  // paths
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class Queries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(Queries, Found) {
    const QueryCase& c = GetParam();
    AdminSession s;
    s.write("httpd.conf", with_dir(kQueryConf, s.dir.path()));
    s.write("two.conf", "DocumentRoot /two\n");
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr) << s.report();
    std::vector<std::string> found;
    if (c.directive.empty()) {
        if (ac_obj* n = ac_get_container(s.r, root, c.path.c_str()))
            found.push_back(n->path);
    } else {
        ac_obj_list* list = nullptr;
        ac_get_directives(s.r, root, &list, c.path.c_str(), c.directive.c_str(), c.scope);
        for (; list; list = list->next) found.push_back(list->obj->path);
    }
    EXPECT_EQ(s.report(), c.report);
    EXPECT_EQ(found, c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Config, Queries,
    ::testing::Values(
        QueryCase{"AnyVirtualHost", "&vh=*&", "", 0, "", {"&vh=*:80 (one)&"}},
        QueryCase{"DirectiveCaseInsensitive", "&dv=documentroot", "", 0, "", {"&dv=DocumentRoot"}},
        QueryCase{"DirectoryExact", "&di=/Docs&", "", 0, "", {}},
        QueryCase{"NestedFiles", "&di=/docs&fi=a&", "", 0, "", {"&di=/docs&fi=a&"}},
        QueryCase{"Malformed", "&xx=1&", "", 0, "AC_E_PARSE_QUERY ac_parse_query_string", {}},
        QueryCase{"NoLeadingSeparator", "vh=*&", "", 0, "AC_E_PARSE_QUERY ac_parse_query_string", {}},
        QueryCase{"ScopeDirect", "&vh=*:80 (one)&", "DocumentRoot", 'd', "", {"&vh=*:80 (one)&dv=DocumentRoot"}},
        QueryCase{"ScopeDirectThroughInclude", "&vh=*:81 (two)&", "documentroot", 'd', "",
                  {"&vh=*:81 (two)&dv=DocumentRoot"}},
        QueryCase{"ScopeDeepFromRoot", "&", "Options", 'e', "",
                  {"&di=/docs&dv=Options", "&di=/docs&fi=a&dv=Options", "&vh=*:80 (one)&di=/docs&dv=Options"}},
        QueryCase{"ScopeDeepInContainer", "&di=/docs&", "Options", 'e', "",
                  {"&di=/docs&dv=Options", "&di=/docs&fi=a&dv=Options"}},
        QueryCase{"ScopeFindOutwards", "&vh=*:80 (one)&di=/docs&", "ServerRoot", 'f', "", {"&dv=ServerRoot"}},
        QueryCase{"ScopeFindNearest", "&vh=*:80 (one)&di=/docs&", "DocumentRoot", 'f', "",
                  {"&vh=*:80 (one)&dv=DocumentRoot"}},
        QueryCase{"UnknownScope", "&", "Port", 'x', "AC_E_BADSCOPE ac_get_directives", {}},
        QueryCase{"NoPath", "", "Port", 'd', "AC_E_NO_DATA ac_get_directives", {}},
        QueryCase{"NoContainer", "&di=/none&", "Port", 'd', "AC_E_GET_CONTAINER ac_get_directives", {}}),
    [](const ::testing::TestParamInfo<QueryCase>& i) { return std::string(i.param.name); });

TEST(ConfigQueries, AnyVirtualHostSelectsEvery) {
    AdminSession s;
    s.write("httpd.conf", with_dir(kQueryConf, s.dir.path()));
    s.write("two.conf", "DocumentRoot /two\n");
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ac_obj_list* list = nullptr;
    ac_collect_objects(s.req.p, root, &list, AC_VIRTUALHOST, "*");
    int n = 0;
    for (; list; list = list->next) ++n;
    EXPECT_EQ(n, 2);
    ac_obj* hosts = ac_get_container(s.r, root, "&vh=*&dv=ServerName");
    ASSERT_NE(hosts, nullptr);
    EXPECT_STREQ(hosts->args[1], "one");
}

TEST(ConfigViews, ContainerTree) {
    AdminSession s;
    s.write("httpd.conf", with_dir(kQueryConf, s.dir.path()));
    s.write("two.conf", "<Directory /inc>\n</Directory>\n");
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ac_view_row* rows = nullptr;
    ASSERT_EQ(ac_container_view_list(s.r, root, &rows), 0);
    std::string out;
    for (; rows; rows = rows->next)
        out += std::to_string(rows->id) + " " + std::to_string(rows->parent_id) + " " + rows->label + " " +
               rows->icon + " " + rows->path + "\n";
    EXPECT_EQ(out,
              "0 -1 Global nontask.gif &\n"
              "1 0 Directory /docs nontask.gif &di=/docs&\n"
              "2 1 Files a nontask.gif &di=/docs&fi=a&\n"
              "3 0 VirtualHost *:80 (one) nontask.gif &vh=*:80 (one)&\n"
              "4 3 Directory /docs nontask.gif &vh=*:80 (one)&di=/docs&\n"
              "5 0 VirtualHost *:81 (two) nontask.gif &vh=*:81 (two)&\n"
              "6 5 Directory /inc nontask.gif &vh=*:81 (two)&di=/inc&\n");
}

std::string rows_text(const ac_view_row* rows, const std::string& base) {
    std::string out;
    for (; rows; rows = rows->next) {
        std::string path = rows->path;
        if (path.rfind(base, 0) == 0)
            path = "D" + path.substr(base.size());
        out += std::to_string(rows->id) + " " + std::to_string(rows->parent_id) + " " + path + " " +
               (rows->expandable ? "+" : "-") + "\n";
    }
    return out;
}

TEST(ConfigViews, DirectoryTreeModes) {
    AdminSession s;
    for (const char* d : {"a", "a/x", "b"}) mkdir(s.path(d).c_str(), 0755);
    s.write("file", "");
    struct Case {
        const char* name;
        int mode;
        std::string rows;
    } cases[] = {
        {"Shallow", AC_VIEW_SHALLOW, "0 -1 D +\n1 0 D/a +\n2 0 D/b +\n"},
        {"Deep", AC_VIEW_DEEP, "0 -1 D +\n1 0 D/a +\n2 1 D/a/x +\n3 0 D/b +\n"},
    };
    for (const Case& c : cases) {
        ac_view_row* rows = nullptr;
        int counter = 0;
        ASSERT_EQ(ac_dir_to_view_list(s.r, s.dir.path().c_str(), &rows, c.mode, -1, &counter), 0) << c.name;
        EXPECT_EQ(rows_text(rows, s.dir.path()), c.rows) << c.name;
    }
    ac_view_row* rows = nullptr;
    int counter = 0;
    EXPECT_EQ(ac_dir_to_view_list(s.r, s.path("none").c_str(), &rows, 100, -1, &counter), -1);
    EXPECT_EQ(s.report(), "AC_E_BADDIR ac_dir_to_view_list");
}

TEST(ConfigViews, UnreadableDirectoryIsAWarning) {
    AdminSession s;
    mkdir(s.path("closed").c_str(), 0);
    // Root reads every directory, so the listing runs in a child that is not root.
    auto listClosed = [&] {
        if (geteuid() == 0 && (chmod(s.dir.path().c_str(), 0711) != 0 || setuid(65534) != 0))
            _exit(2);
        ac_view_row* rows = nullptr;
        int counter = 0;
        bool ok = ac_dir_to_view_list(s.r, s.path("closed").c_str(), &rows, 100, -1, &counter) == 0 &&
                  s.report() == "AC_E_OPENFILE ac_dir_to_view_list" && s.severity() == 2 &&
                  rows != nullptr && rows->expandable == 0;
        if (!ok)
            std::fprintf(stderr, "report \"%s\" severity %d\n", s.report().c_str(), s.severity());
        _exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(listClosed(), testing::ExitedWithCode(0), "");
    chmod(s.path("closed").c_str(), 0755);
}

TEST(ConfigViews, DirectoryFiles) {
    AdminSession s;
    s.write("b.conf", "12345");
    s.write("a.conf", "1");
    s.write(".hidden", "");
    s.write("#backup", "");
    mkdir(s.path("sub").c_str(), 0755);
    ac_dirfile* files = nullptr;
    ASSERT_EQ(ac_get_dirfiles(s.r, s.dir.path().c_str(), &files), 0);
    std::string out;
    for (; files; files = files->next) out += std::string(files->name) + ":" + std::to_string(files->size) + " ";
    EXPECT_EQ(out, "a.conf:1 b.conf:5 ");
    EXPECT_EQ(ac_get_dirfiles(s.r, s.path("none").c_str(), &files), -1);
    EXPECT_EQ(s.report(), "AC_E_OPENFILE ac_get_dirfiles");
}

}  // namespace

namespace {

TEST(ConfigPeer, FixturesHaveTheIndependentReadersStructure) {
    const std::vector<std::string> fixtures = {
        kQueryConf,
        "Port 80\n<VirtualHost *:80>\nServerName site1\n</VirtualHost>\n",
        "<Directory \"/a b\">\nOptions None\n</Directory>\n",
        "<IfModule a>\n<IfModule b>\nPort 1\n</IfModule>\n</IfModule>\n",
        "# c\n\nAddType text/html \\\n .shtml\n<Location /x>\n<Limit GET POST>\nDeny from all\n</Limit>\n</Location>\n",
        "Alias /a \"/b c\"\nLogFormat \"%h %l \\\"%r\\\"\" common\n",
    };
    for (const std::string& text : fixtures) {
        AdminSession s;
        s.write("httpd.conf", with_dir(text, s.dir.path()));
        bool ok = false;
        std::vector<std::string> peer = augeas_structure(s.path("httpd.conf"), &ok);
        ASSERT_TRUE(ok) << text;
        EXPECT_EQ(peer, model_structure(s.r, s.path("httpd.conf"))) << text;
    }
}

}  // namespace

namespace {

TEST(ConfigProbe, TreeInsertAndReport) {
    AdminSession s;
    s.write("httpd.conf", "Port 80\n<VirtualHost *:80>\nServerName site1\n</VirtualHost>\n");
    std::string probe = pyxtest::bin_dir() + "/acprobe";
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string out;  // the whole output, "$D" for the directory
    } cases[] = {
        {"Tree", "tree $D httpd.conf", 0,
         "0\t&\t_RootContainer_\t-1\t0\tGlobal\n"
         "1\t&dv=<_RootContainer_ Global>\tDirective\t0\t0\t<_RootContainer_ Global>\n"
         "1\t&dv=Port\tDirective\t1\t1\tPort\n"
         "1\t&vh=*:80 (site1)&\tVirtualHost\t4\t0\t*:80 (site1)\n"
         "2\t&vh=*:80 (site1)&dv=<VirtualHost\tDirective\t2\t1\t<VirtualHost\n"
         "2\t&vh=*:80 (site1)&dv=ServerName\tDirective\t3\t1\tServerName\n"
         "2\t&vh=*:80 (site1)&dv=</VirtualHost>\tDirective\t4\t1\t</VirtualHost>\n"
         "1\t&dv=</_RootContainer_>\tDirective\t0\t0\t</_RootContainer_>\n"
         "report\t0\t\t\t\n"},
        {"Insert", "insert $D httpd.conf '&vh=*:80 (site1)&' 0x04 'DocumentRoot /x'", 0, "report\t0\t\t\t\n"},
        {"Create", "create $D httpd.conf '&' Directory '/a b'", 0, "report\t0\t\t\t\n"},
        {"RemoveMissing", "remove $D httpd.conf '&dv=Listen'", 1,
         "report\t3\tAC_E_GET_CONTAINER\tacprobe\tAC_E_GET_CONTAINER (Unknown message id string)\n"},
        {"OutsideTheAllowedDirectories", "tree $D/sub $D/httpd.conf", 1,
         "report\t3\tAC_E_ACCESS\tac_read_file\tAC_E_ACCESS (Unknown message id string)\n"},
        {"AllowedByOption", "--allow $D tree $D/sub $D/httpd.conf", 0, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        int status = pyxtest::run(probe + " " + with_dir(c.args, s.dir.path()) + " 2>&1", &out);
        EXPECT_EQ(status, c.status) << c.name << "\n" << out;
        if (!c.out.empty()) {
            EXPECT_EQ(out, c.out) << c.name;
        }
    }
    EXPECT_EQ(s.read("httpd.conf"),
              "Port 80\n<VirtualHost *:80>\nServerName site1\nDocumentRoot /x\n</VirtualHost>\n"
              "<Directory \"/a b\">\n</Directory>\n");
}

}  // namespace
