// Edits of the tree, seen as the lines they change in the written file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "augeaspeer.h"
#include "configtest.h"

namespace {

const char* const kEditConf =
    "# main\n"
    "ServerAdmin a@x\n"
    "ServerAdmin b@x\n"
    "\n"
    "<Directory /d>\n"
    "Options None\n"
    "Order allow,deny\n"
    "Allow from env=ok\n"
    "Allow from 10.0.0.1\n"
    "Deny from env=!bad\n"
    "AddType text/html \\\n"
    "  .a \\\n"
    "  .b\n"
    "</Directory>\n"
    "# end\n";

using Edit = std::function<int(AdminSession&, ac_obj*)>;

struct EditCase {
    const char* name;
    Edit edit;
    std::string diff;    // the changed lines as diff -U0 shows them, no headers
    std::string report;  // "" for success
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

ac_string_list* list_of(pool* p, std::initializer_list<const char*> texts) {
    ac_string_list* head = nullptr;
    ac_string_list** tail = &head;
    for (const char* t : texts) {
        *tail = static_cast<ac_string_list*>(ap_pcalloc(p, sizeof(ac_string_list)));
        (*tail)->text = ap_pstrdup(p, t);
        tail = &(*tail)->next;
    }
    return head;
}

Edit insert(const char* path, const char* text, int flags,
            std::vector<const char*> anchors = {}) {
    return [=](AdminSession& s, ac_obj* root) {
        return ac_insert_obj(s.r, root, path, text, flags, anchors.data(), static_cast<int>(anchors.size()));
    };
}

class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, ChangedLines) {
    const EditCase& c = GetParam();
    AdminSession s;
    s.write("httpd.conf", kEditConf);
    s.write("before.conf", kEditConf);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr) << s.report();
    int rc = c.edit(s, root);
    EXPECT_EQ(s.report(), c.report);
    if (!c.report.empty()) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(s.read("httpd.conf"), kEditConf);
        return;
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(ac_update_files(s.r, 0), 0) << s.report();
    std::string diff;
    pyxtest::run("cd " + s.dir.path() + " && diff -U0 before.conf httpd.conf | grep -v '^@@' | tail -n +3", &diff);
    EXPECT_EQ(diff, c.diff);
    // The written text reads back, and an independent reader sees the same structure.
    ac_begin_request(&s.conf, "probe");
    ac_obj* again = s.build();
    ASSERT_NE(again, nullptr) << s.report();
    bool ok = false;
    std::vector<std::string> peer = augeas_structure(s.path("httpd.conf"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(peer, model_structure(s.r, s.path("httpd.conf")));
}

INSTANTIATE_TEST_SUITE_P(
    Config, Edits,
    ::testing::Values(
        EditCase{"ReplaceLast", insert("&", "ServerAdmin c@x", 0x05), "-ServerAdmin b@x\n+ServerAdmin c@x\n", ""},
        EditCase{"ReplaceAll", insert("&", "ServerAdmin c@x", 0x07),
                 "-ServerAdmin a@x\n-ServerAdmin b@x\n+ServerAdmin c@x\n", ""},
        EditCase{"AddAfterLastOfName", insert("&", "ServerAdmin c@x", 0x04), "+ServerAdmin c@x\n", ""},
        EditCase{"FirstWordOnlyWithoutWhole", insert("&di=/d&", "Timeout 30", 0), "+Timeout\n", ""},
        EditCase{"NameAloneRemovesAll", insert("&", "ServerAdmin", 0x04),
                 "-ServerAdmin a@x\n-ServerAdmin b@x\n", ""},
        EditCase{"NewBeforeClosingTag", insert("&di=/d&", "Timeout 30", 0x04), "+Timeout 30\n", ""},
        EditCase{"NewAfterOpeningTag", insert("&di=/d&", "Timeout 30", 0x14), "+Timeout 30\n", ""},
        EditCase{"RootAfterLastTopLevelLine", insert("&", "Timeout 30", 0x04), "+Timeout 30\n", ""},
        EditCase{"AnchorBefore", insert("&di=/d&", "Timeout 30", 0x24, {"Allow", "Order"}), "+Timeout 30\n", ""},
        EditCase{"AnchorAfter", insert("&di=/d&", "Timeout 30", 0x44, {"Allow", "Order"}), "+Timeout 30\n", ""},
        EditCase{"ListReplace",
                 [](AdminSession& s, ac_obj* root) {
                     return ac_insert_directive_list(s.r, root, "&di=/d&", "Options",
                                                     list_of(s.req.p, {"Options Indexes", "Options +Includes"}));
                 },
                 "-Options None\n+Options Indexes\n+Options +Includes\n", ""},
        EditCase{"AllowByEnvironment",
                 [](AdminSession& s, ac_obj* root) {
                     return ac_insert_allow_deny(s.r, root, "&di=/d&", "allow", 1,
                                                 list_of(s.req.p, {"Allow from env=new"}));
                 },
                 "-Allow from env=ok\n+Allow from env=new\n", ""},
        EditCase{"DenyNegatedByEnvironment",
                 [](AdminSession& s, ac_obj* root) {
                     return ac_insert_allow_deny(s.r, root, "&di=/d&", "Deny", 0, nullptr);
                 },
                 "-Deny from env=!bad\n", ""},
        EditCase{"NotAllowOrDeny",
                 [](AdminSession& s, ac_obj* root) { return ac_insert_allow_deny(s.r, root, "&di=/d&", "Order", 1, nullptr); },
                 "", "AC_E_BAD_DIRECTIVE ac_insert_allow_deny"},
        EditCase{"LimitUnquoted",
                 [](AdminSession& s, ac_obj* root) {
                     return ac_create_container(s.r, root, "&di=/d&", "limit", "GET POST") ? 0 : -1;
                 },
                 "+<Limit GET POST>\n+</Limit>\n", ""},
        EditCase{"DirectoryWithBlankQuoted",
                 [](AdminSession& s, ac_obj* root) {
                     return ac_create_container(s.r, root, "&", "Directory", "/a b") ? 0 : -1;
                 },
                 "+<Directory \"/a b\">\n+</Directory>\n", ""},
        EditCase{"UnknownClass",
                 [](AdminSession& s, ac_obj* root) { return ac_create_container(s.r, root, "&", "Proxy", "*") ? 0 : -1; },
                 "", "AC_E_BADNAME_INT ac_create_container"},
        EditCase{"RemoveThreePhysicalLines",
                 [](AdminSession& s, ac_obj* root) {
                     ac_obj_list* found = nullptr;
                     if (ac_get_directives(s.r, root, &found, "&di=/d&", "AddType", 'd') != 0 || !found)
                         return -1;
                     return ac_remove_obj(found->obj);
                 },
                 "-AddType text/html \\\n-  .a \\\n-  .b\n", ""},
        EditCase{"RemoveContainer",
                 [](AdminSession& s, ac_obj* root) { return ac_remove_obj(ac_get_container(s.r, root, "&di=/d&")); },
                 "-<Directory /d>\n-Options None\n-Order allow,deny\n-Allow from env=ok\n-Allow from 10.0.0.1\n"
                 "-Deny from env=!bad\n-AddType text/html \\\n-  .a \\\n-  .b\n-</Directory>\n",
                 ""},
        EditCase{"TextWithLineFeedRefused", insert("&", "Timeout 30\nListen 1", 0x04), "",
                 "AC_E_BAD_FORM_DATA ac_insert_obj"},
        EditCase{"NoSuchContainer", insert("&di=/none&", "Timeout 30", 0x04), "",
                 "AC_E_GET_CONTAINER ac_insert_obj"},
        EditCase{"EmptyText", insert("&", "  ", 0x04), "", "AC_E_NODATA ac_insert_directive"}),
    [](const ::testing::TestParamInfo<EditCase>& i) { return std::string(i.param.name); });

TEST(ConfigEdits, PlacementInTheFile) {
    struct Case {
        const char* name;
        const char* path;
        int flags;
        std::vector<const char*> anchors;
        const char* after;  // the line before the new one
    } cases[] = {
        {"BeforeClosingTag", "&di=/d&", 0x04, {}, "  .b\n"},
        {"AfterOpeningTag", "&di=/d&", 0x14, {}, "<Directory /d>\n"},
        {"RootEnd", "&", 0x04, {}, "# end\n"},
        {"AnchorBefore", "&di=/d&", 0x24, {"Allow"}, "Order allow,deny\n"},
        {"AnchorAfter", "&di=/d&", 0x44, {"Allow", "Order"}, "Allow from 10.0.0.1\n"},
        {"AnchorAfterNone", "&di=/d&", 0x44, {"Nothing"}, "  .b\n"},
    };
    for (const Case& c : cases) {
        AdminSession s;
        s.write("httpd.conf", kEditConf);
        ac_obj* root = s.build();
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(ac_insert_obj(s.r, root, c.path, "Timeout 30", c.flags, c.anchors.data(),
                                static_cast<int>(c.anchors.size())),
                  0)
            << c.name;
        ASSERT_EQ(ac_update_files(s.r, 0), 0) << c.name;
        std::string text = s.read("httpd.conf");
        EXPECT_NE(text.find(std::string(c.after) + "Timeout 30\n"), std::string::npos) << c.name << "\n" << text;
    }
}

// The Include's own node stands on the directive's lines: a new line after
// it goes after the last of them, not into the middle of the directive.
TEST(ConfigEdits, InsertAfterAnIncludeOverTwoLines) {
    AdminSession s;
    s.write("inc.conf", "Listen 1\n");
    s.write("httpd.conf", "Port 80\nInclude \\\n inc.conf\n");
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(ac_insert_directive(s.r, root, "&", "Timeout 30", 0x04), 0);
    ASSERT_EQ(ac_update_files(s.r, 0), 0);
    EXPECT_EQ(s.read("httpd.conf"), "Port 80\nInclude \\\n inc.conf\nTimeout 30\n");
    EXPECT_EQ(s.read("inc.conf"), "Listen 1\n");
}

TEST(ConfigEdits, EditWithoutCommitWritesNothing) {
    AdminSession s;
    s.write("httpd.conf", kEditConf);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(ac_insert_directive(s.r, root, "&", "Timeout 30", 0x04), 0);
    EXPECT_EQ(s.read("httpd.conf"), kEditConf);
    EXPECT_EQ(ac_loaded_files()->modified, 1);
}

TEST(ConfigEdits, InsertIntoEmptyConfiguration) {
    AdminSession s;
    s.write("httpd.conf", "");
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(ac_insert_directive(s.r, root, "&", "Port 80", 0x04), 0);
    ASSERT_EQ(ac_insert_directive(s.r, root, "&", "Listen 1", 0x04), 0);
    ASSERT_EQ(ac_update_files(s.r, 0), 0);
    EXPECT_EQ(s.read("httpd.conf"), "Port 80\nListen 1\n");
}

TEST(ConfigEdits, NewContainerTakesDirectives) {
    AdminSession s;
    s.write("httpd.conf", kEditConf);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ac_obj* c = ac_create_container(s.r, root, "&", "VirtualHost", "*:8080");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->path, "&vh=*:8080&");
    ASSERT_EQ(ac_insert_directive(s.r, root, "&vh=*:8080&", "ServerName v", 0x04), 0);
    ASSERT_EQ(ac_insert_directive(s.r, root, "&", "Timeout 30", 0x04), 0);
    ASSERT_EQ(ac_update_files(s.r, 0), 0);
    std::string text = s.read("httpd.conf");
    EXPECT_EQ(text.substr(text.find("# end\n")), "# end\n<VirtualHost *:8080>\nServerName v\n</VirtualHost>\nTimeout 30\n");
}

TEST(ConfigEdits, ContainmentBrokenByAnEditIsNotWritten) {
    AdminSession s;
    s.write("httpd.conf", "<Files x>\n</Files>\n");
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(ac_create_container(s.r, root, "&fi=x&", "Directory", "/d"), nullptr);
    EXPECT_EQ(ac_update_files(s.r, 0), -1);
    EXPECT_EQ(s.report(), "AC_E_BADCTXT ac_relink_objects");
    EXPECT_EQ(s.read("httpd.conf"), "<Files x>\n</Files>\n");
}

TEST(ConfigEdits, CopyIsDetachedAndDeep) {
    AdminSession s;
    s.write("httpd.conf", kEditConf);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr);
    ac_obj* d = ac_get_container(s.r, root, "&di=/d&");
    ac_obj* copy = ac_copy_container(s.r, d);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_STREQ(copy->args[0], "/d");
    std::string lines;
    const ac_obj* last = copy->first_child;
    while (last->next) last = last->next;
    EXPECT_EQ(copy->first_line, last->first_line);
    const ac_line* l = copy->first_child->first_line;
    for (; l; l = l->next) {
        EXPECT_EQ(l->line_number, -1);
        lines += l->text;
    }
    EXPECT_EQ(lines, std::string(kEditConf).substr(std::string(kEditConf).find("<Directory"),
                                                   std::string(kEditConf).find("# end") - std::string(kEditConf).find("<Directory")));
    copy->first_child->next->args[0][0] = 'X';
    EXPECT_STREQ(d->first_child->next->args[0], "Options");
    EXPECT_EQ(ac_loaded_files()->modified, 0);
}

}  // namespace
