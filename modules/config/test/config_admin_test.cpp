// The module in the HTTP server: its directives as the server reads them,
// the TEMO protocol over HTTP from curl, and who may ask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "adminservertest.h"
#include "httpcore_harness.h"
#include "testsupport.h"

using httpcoretest::curl;
using httpcoretest::load;
using httpcoretest::Server;

namespace {

const std::string kModule = load("orvo_admin_module", "modsiteadmin");

// apache -t of a configuration: its exit status and what it printed.
int check_config(const std::string& extra, std::string* out) {
    Server s(kModule + extra);
    return pyxtest::run(
        httpcoretest::apache_binary() + " -t -d " + s.root() + " -f " + s.conf_path() + " 2>&1",
        out);
}

TEST(AdminDirectives, Messages) {
    pyxtest::TempDir dir;
    const std::string d = dir.path();
    struct Case {
        const char* name;
        std::string lines;
        std::string message;  // "" for a configuration that reads
    } cases[] = {
        {"Unclosed", "<AdminRoot " + d + "\n",
         "mod_orvo_admin: unclosed AdminRoot directive: " + d},
        {"EmptyPath", "<AdminRoot >\n", "mod_orvo_admin: empty path in AdminRoot directive"},
        {"EmptyQuotedPath", "<AdminRoot \"\">\n",
         "mod_orvo_admin: empty path in AdminRoot directive"},
        {"UnmatchedClose", "</AdminRoot>\n", "mod_orvo_admin: unmatched </AdminRoot> directive"},
        {"CloseTwice", "<AdminRoot " + d + ">\n</AdminRoot>\n</AdminRoot>\n",
         "mod_orvo_admin: unmatched </AdminRoot> directive"},
        {"ServerConfigOutside", "TargetServerConfig x\n",
         "mod_orvo_admin: no open AdminRoot section for ServerConfig directive"},
        {"ResourceConfigOutside", "TargetResourceConfig x\n",
         "mod_orvo_admin: no open AdminRoot section for ResourceConfig directive"},
        {"AccessConfigOutside", "TargetAccessConfig x\n",
         "mod_orvo_admin: no open AdminRoot section for AccessConfig directive"},
        {"AllowDirOutside", "AdminAllowDir " + d + "\n",
         "mod_orvo_admin: no open AdminRoot section for AdminAllowDir directive"},
        {"AliasOutside", "<AdminRoot " + d + ">\n</AdminRoot>\nAdminAlias a\n",
         "mod_orvo_admin: no open AdminRoot section for AdminAlias directive"},
        {"AllowDirNotADirectory", "<AdminRoot " + d + ">\nAdminAllowDir " + d + "/none\n",
         "mod_orvo_admin: AdminAllowDir path is not a directory: " + d + "/none"},
        {"AllowDirDeepInCapitals",
         "<AdminRoot " + d + ">\nAdminAllowDir " + d + " DEEP\n</AdminRoot>\n", ""},
        {"AllowDirShallow",
         "<AdminRoot " + d + ">\nAdminAllowDir " + d + " shallow\n</AdminRoot>\n", ""},
        {"AllowDirOtherWord", "<AdminRoot " + d + ">\nAdminAllowDir " + d + " sideways\n",
         "mod_orvo_admin: invaid AdminAllowDir argument: sideways"},
        {"DenyRemoteEmpty", "DenyRemote\n",
         "mod_orvo_admin: no parameters specified for DenyRemote directive"},
        {"DenyRemote", "DenyRemote conf/ logs/\n", ""},
        {"XBitHackBad", "XBitHack maybe\n", "XBitHack must be set to Off, On, or Full"},
        {"XBitHackFull", "XBitHack FULL\n", ""},
        {"WholeSection",
         "<AdminRoot " + d +
             ">\nTargetServerConfig conf/t.conf\nTargetResourceConfig conf/r.conf\n"
             "TargetAccessConfig conf/a.conf\nAdminAlias site\n</AdminRoot>\n"
             "AdminMessage AC_E_NOROOT \"no root\"\n",
         ""},
    };
    for (const Case& c : cases) {
        std::string out;
        int rc = check_config(c.lines, &out);
        if (c.message.empty()) {
            EXPECT_EQ(rc, 0) << c.name << ": " << out;
            EXPECT_NE(out.find("Syntax OK"), std::string::npos) << c.name << ": " << out;
        } else {
            EXPECT_NE(rc, 0) << c.name;
            EXPECT_NE(out.find("\n" + c.message + "\n"), std::string::npos)
                << c.name << ": " << out;
        }
    }
}

// ---- A running administration server ----

const char* const kUser = "admin";
const char* const kPassword = "s3cret pass";

const char* const kLoopbackOnly = "Order deny,allow\nDeny from all\nAllow from 127.0.0.1\n";

using admintest::Target;

using admintest::Reply;

class AdminServer {
public:
    // sections: the <AdminRoot lines; extra: more of the server's configuration.
    AdminServer(const std::string& sections, const std::string& extra = "")
        : server_(kModule + sections +
                  "<Location /admin>\nSetHandler admin-temo\nAuthType Basic\nAuthName admin\n"
                  "AuthUserFile conf/users\nRequire valid-user\n" +
                  kLoopbackOnly + "</Location>\n" + "<Location /open>\nSetHandler admin-temo\n" +
                  kLoopbackOnly + "</Location>\n" + "<Location /pages>\nSetHandler admin-parsed\n" +
                  kLoopbackOnly + "</Location>\n" + extra) {
        std::string line;
        pyxtest::run(std::string("htpasswd -n -b -m ") + kUser + " '" + kPassword + "'", &line);
        server_.put("conf/users", line);
    }
    bool start() { return server_.start(); }
    Server& server() { return server_; }

    // One TEMO request; headers as curl -H words.
    Reply temo(const std::vector<std::string>& headers, const std::string* body = nullptr,
               const std::string& location = "/admin", bool user = true) {
        std::string args = "-D " + server_.file("reply.head") + " -o " + server_.file("reply.body");
        if (user)
            args += std::string(" -u '") + kUser + ":" + kPassword + "'";
        for (const std::string& h : headers) args += " -H '" + h + "'";
        if (body) {
            pyxtest::write_file(server_.file("request.body"), *body);
            args += " --data-binary @" + server_.file("request.body");
        }
        unlink(server_.file("reply.body").c_str());
        std::string code = curl(args + " -w '%{http_code}' " + server_.url(location));
        Reply r;
        r.status = std::atoi(code.c_str());
        r.headers = pyxtest::read_file(server_.file("reply.head"));
        if (access(server_.file("reply.body").c_str(), F_OK) == 0)
            r.body = pyxtest::read_file(server_.file("reply.body"));
        return r;
    }

    // Passes xmllint, and the text of an XPath expression in it.
    bool well_formed(const std::string& xml) {
        pyxtest::write_file(server_.file("reply.xml"), xml);
        return pyxtest::run("xmllint --noout " + server_.file("reply.xml") + " 2>/dev/null") == 0;
    }
    std::string xpath(const std::string& xml, const std::string& expr) {
        pyxtest::write_file(server_.file("reply.xml"), xml);
        std::string out;
        pyxtest::run("xmllint --xpath '" + expr + "' " + server_.file("reply.xml") + " 2>/dev/null",
                     &out);
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

private:
    Server server_;
};

std::string section(const Target& t, const std::string& alias = "") {
    return "<AdminRoot " + t.dir.path() + ">\n" +
           (alias.empty() ? "" : "AdminAlias " + alias + "\n") + "</AdminRoot>\n";
}

const std::string kProlog =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Data TEMO_Version=\"1.0\">\n";

TEST(Temo, ExpandMachine) {
    Target one(
        "ServerName one\nPort 80\nClearModuleList\nAddModule mod_mime.c\n"
        "LoadModule x_module modules/x.dll\n<Directory /d>\nOptions None\n</Directory>\n"
        "Listen 1.2.3.4:80\n");
    Target two("ServerName two\n");
    AdminServer a(section(one, "site1") + section(two) + "<AdminRoot null>\n</AdminRoot>\n");
    ASSERT_TRUE(a.start()) << a.server().error_log();
    Reply r = a.temo({"TEMOCmd: ExpandMachine"});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(a.well_formed(r.body)) << r.body;
    EXPECT_EQ(r.body.rfind(kProlog, 0), 0u) << r.body;
    EXPECT_EQ(r.body.substr(r.body.size() - 7), "</Data>");
    EXPECT_EQ(a.xpath(r.body, "count(//TEMO_Server)"), "2");
    EXPECT_EQ(a.xpath(r.body, "string(//TEMO_Server[1]/@Alias)"), "site1");
    // Without AdminAlias: the server root and "conf/httpd.conf", no separator.
    EXPECT_EQ(a.xpath(r.body, "string(//TEMO_Server[2]/@Alias)"),
              two.dir.path() + "conf/httpd.conf");
    EXPECT_EQ(a.xpath(r.body, "string(//TEMO_Server[2]/@SConf)"), "conf/httpd.conf");
    EXPECT_NE(
        r.body.find("<TEMO_Module Src=\"mod_mime.c\" Mod=\"mime_module\" SO=\"\" Active=\"1\" "
                    "Comp=\"1\" />\n"),
        std::string::npos)
        << r.body;
    // The rest of what the target's own program lists is there, inactive.
    EXPECT_NE(r.body.find("<TEMO_Module Src=\"mod_cgi.c\" Mod=\"cgi_module\" SO=\"\" Active=\"0\" "
                          "Comp=\"1\" />\n"),
              std::string::npos)
        << r.body;
    EXPECT_EQ(a.xpath(r.body, "string(//TEMO_Server[1]/ServerName/TEMO_Arg)"), "one");
    EXPECT_EQ(a.xpath(r.body, "string(//TEMO_Server[1]/Listen/TEMO_Arg)"), "1.2.3.4:80");
    for (const char* absent : {"AddModule", "LoadModule", "ClearModuleList", "Options"})
        EXPECT_EQ(a.xpath(r.body, std::string("count(//") + absent + ")"), "0") << absent;
    EXPECT_EQ(a.xpath(r.body, "string(//TEMO_Server[2]/ServerName/TEMO_Arg)"), "two");
}

TEST(Temo, TextsOfTheFilesComeBackUnchanged) {
    Target t(std::string("ServerName \"a<b&c\"\nServerAdmin x\"y@z\nServerTokens caf\xe9\n"
                         "Timeout 1\x01") +
             "2\n1Bad word\nUser \"]]> <!--\"\n");
    AdminServer a(section(t, "s&<\""));
    ASSERT_TRUE(a.start()) << a.server().error_log();
    Reply r = a.temo({"TEMOCmd: ExpandMachine"});
    ASSERT_EQ(r.status, 200);
    ASSERT_TRUE(a.well_formed(r.body)) << r.body;
    EXPECT_EQ(a.xpath(r.body, "string(//TEMO_Server/@Alias)"), "s&<\"");
    EXPECT_EQ(a.xpath(r.body, "string(//ServerName/TEMO_Arg)"), "a<b&c");
    EXPECT_EQ(a.xpath(r.body, "string(//ServerAdmin/TEMO_Arg)"), "x\"y@z");
    EXPECT_EQ(a.xpath(r.body, "string(//ServerTokens/TEMO_Arg)"), "caf\xc3\xa9");
    EXPECT_EQ(a.xpath(r.body, "string(//Timeout/TEMO_Arg)"), "12");
    EXPECT_EQ(a.xpath(r.body, "string(//User/TEMO_Arg)"), "]]> <!--");
    EXPECT_EQ(r.body.find("1Bad"), std::string::npos);
    for (const char* cmd : {"ExpandServer", "ExpandHost"}) {
        Reply more = a.temo({std::string("TEMOCmd: ") + cmd, "Path: &"});
        EXPECT_TRUE(a.well_formed(more.body)) << cmd << more.body;
    }
}

TEST(Temo, CommandsAndHeaders) {
    Target t("ServerName one\n");
    AdminServer a(section(t));
    ASSERT_TRUE(a.start()) << a.server().error_log();
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        int status;
        bool body;
    } cases[] = {
        {"MissingCommand", {}, 500, false},
        {"PrefixIsNoCommand", {"TEMOCmd: Expand"}, 500, false},
        {"UnknownCommand", {"TEMOCmd: ExpandEverything"}, 500, false},
        {"LowerCase", {"TEMOCmd: expandserver"}, 200, true},
        {"HeaderNamesWithoutCase", {"temocmd: EXPANDSERVER", "adminroot: Global"}, 200, true}};
    for (const Case& c : cases) {
        Reply r = a.temo(c.headers);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(!r.body.empty(), c.body) << c.name << r.body;
    }
}

TEST(Temo, WithoutAdminRoots) {
    AdminServer a("");
    ASSERT_TRUE(a.start()) << a.server().error_log();
    EXPECT_EQ(a.temo({"TEMOCmd: ExpandMachine"}).body, kProlog + "</Data>");
    EXPECT_EQ(a.temo({"TEMOCmd: ExpandServer"}).body, kProlog + "</Data>");
    std::string post = "csport=1";
    Reply w = a.temo({"TEMOCmd: WriteData"}, &post);
    EXPECT_EQ(w.status, 500);
    EXPECT_NE(w.body.find("<TEMO_Error Severity=\"3\""), std::string::npos) << w.body;
    std::string log = a.server().error_log();
    EXPECT_NE(log.find("orvo_mod_admin: error getting admin root"), std::string::npos) << log;
    EXPECT_NE(log.find("orvo_mod_admin: error building configuration tree"), std::string::npos);
}

TEST(Temo, ExpandServerAndHost) {
    Target t(
        "ServerName one\nDocumentRoot /srv/docs\nScriptAlias /cgi-bin/ /srv//cgi/\n"
        "ScriptAlias /x/\n"
        "<Directory /srv/docs>\nOptions None\n</Directory>\n"
        "<Directory /srv/other/>\nOptions None\n</Directory>\n"
        "<DirectoryMatch /m>\nOptions None\n</DirectoryMatch>\n"
        "<VirtualHost 10.0.0.1>\nServerName v\nDocumentRoot /srv/v\n"
        "<Directory /srv/vd>\n</Directory>\n</VirtualHost>\n");
    Target plain("ServerName plain\n");
    AdminServer a(section(t, "t") + section(plain, "plain"));
    ASSERT_TRUE(a.start()) << a.server().error_log();
    Reply only = a.temo({"TEMOCmd: ExpandServer", "AdminRoot: plain"});
    EXPECT_EQ(only.body, kProlog + "<TEMO_Host Path=\"&amp;\">Global</TEMO_Host>\n</Data>");
    Reply hosts = a.temo({"TEMOCmd: ExpandServer", "AdminRoot: t"});
    EXPECT_EQ(hosts.body,
              kProlog +
                  "<TEMO_Host Path=\"&amp;\">Global</TEMO_Host>\n"
                  "<TEMO_Host Path=\"&amp;vh=10.0.0.1 (v)&amp;\">10.0.0.1 (v)</TEMO_Host>\n"
                  "</Data>");
    Reply host = a.temo({"TEMOCmd: ExpandHost", "AdminRoot: t", "Path: Global"});
    EXPECT_EQ(host.body,
              kProlog +
                  "<DocumentRoot><TEMO_Arg>/srv/docs</TEMO_Arg></DocumentRoot>\n"
                  "<ScriptAlias><TEMO_Arg>/cgi-bin/</TEMO_Arg><TEMO_Arg>/srv/cgi</TEMO_Arg></"
                  "ScriptAlias>\n"
                  "<ScriptAlias><TEMO_Arg>/x/</TEMO_Arg><TEMO_Arg></TEMO_Arg></ScriptAlias>\n"
                  "<TEMO_Dir Path=\"&amp;di=/srv/other/&amp;\" "
                  "FSPath=\"/srv/other\">/srv/other</TEMO_Dir>\n"
                  "</Data>");
    Reply vhost = a.temo({"TEMOCmd: ExpandHost", "AdminRoot: t", "Path: &vh=10.0.0.1 (v)&"});
    EXPECT_EQ(vhost.body, kProlog +
                              "<DocumentRoot><TEMO_Arg>/srv/v</TEMO_Arg></DocumentRoot>\n"
                              "<TEMO_Dir Path=\"&amp;vh=10.0.0.1 (v)&amp;di=/srv/vd&amp;\" "
                              "FSPath=\"/srv/vd\">/srv/vd</TEMO_Dir>\n</Data>");
    Reply none = a.temo({"TEMOCmd: ExpandHost", "AdminRoot: t", "Path: &vh=nothere&"});
    EXPECT_EQ(none.body, kProlog + "</Data>");
}

TEST(Temo, ExpandDirectory) {
    Target t("ServerName one\n");
    pyxtest::write_file(t.dir.file("b.txt"), "");
    pyxtest::write_file(t.dir.file("..hidden"), "");
    pyxtest::write_file(t.dir.file("#save"), "");
    pyxtest::write_file(t.dir.file("caf\xe9"), "");
    mkdir(t.dir.file("sub").c_str(), 0755);
    pyxtest::TempDir outside;
    pyxtest::write_file(outside.file("secret"), "");
    AdminServer a(section(t, "t"));
    ASSERT_TRUE(a.start()) << a.server().error_log();
    Reply r = a.temo({"TEMOCmd: ExpandDirectory", "AdminRoot: t", "Path: " + t.dir.path()});
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(a.well_formed(r.body)) << r.body;
    EXPECT_EQ(r.body, kProlog +
                          "<TEMO_F>apache</TEMO_F>\n<TEMO_F>b.txt</TEMO_F>\n"
                          "<TEMO_F>caf&#233;</TEMO_F>\n"
                          "<TEMO_Dir FSPath=\"" +
                          t.dir.file("conf") +
                          "\">conf</TEMO_Dir>\n"
                          "<TEMO_Dir FSPath=\"" +
                          t.dir.file("sub") + "\">sub</TEMO_Dir>\n</Data>");
    Reply refused = a.temo({"TEMOCmd: ExpandDirectory", "AdminRoot: t", "Path: " + outside.path()});
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body, kProlog + "</Data>");
    EXPECT_NE(a.server().error_log().find("AC_E_ACCESS"), std::string::npos);
}

TEST(Temo, WriteData) {
    Target t("Port 80\nServerName one\n");
    AdminServer a(section(t, "t"),
                  "AdminMessage AC_E_BAD_VARNAME \"first %s\"\nAdminMessage AC_E_BAD_VARNAME "
                  "\"unknown field <%s>\"\n");
    ASSERT_TRUE(a.start()) << a.server().error_log();
    const std::string before = t.read();
    std::string unknown = "nosuch=1&other=2";
    Reply r = a.temo({"TEMOCmd: WriteData", "AdminRoot: t"}, &unknown);
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(a.well_formed(r.body)) << r.body;
    EXPECT_EQ(r.body, kProlog +
                          "<TEMO_Error Severity=\"3\" File=\"ac_process_form_data\" "
                          "ID=\"AC_E_BAD_VARNAME\" Msg=\"unknown field &lt;other&gt;\" /></Data>");
    EXPECT_EQ(t.read(), before);
    std::string post = "csport=8080&ssserverlist=t";
    Reply ok = a.temo({"TEMOCmd: WriteData", "AdminRoot: t", "Cookie: AAT_ROOT=t"}, &post);
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.body, "");
    EXPECT_EQ(t.read(), "Port 8080\nServerName one\n");
    size_t root = ok.headers.find("Set-Cookie: AAT_ROOT=t\r\n");
    size_t time = ok.headers.find("Set-Cookie: AAT_TIME=");
    EXPECT_NE(root, std::string::npos) << ok.headers;
    EXPECT_NE(time, std::string::npos) << ok.headers;
    EXPECT_LT(root, time);
    EXPECT_EQ(ok.headers.find("AAT_CONT"), std::string::npos) << ok.headers;
    std::string bad = "csport=1&&csservername=x";
    Reply failed = a.temo({"TEMOCmd: WriteData", "AdminRoot: t"}, &bad);
    EXPECT_EQ(failed.status, 500);
    EXPECT_NE(failed.body.find("ID=\"AC_E_BAD_QUERY_SYNTAX\""), std::string::npos) << failed.body;
    EXPECT_EQ(t.read(), "Port 8080\nServerName one\n");
    EXPECT_NE(a.server().error_log().find("mod_orvo_admin: error processsing mmc form data"),
              std::string::npos);
}

TEST(AdminSafeForms, WhoMayAskAndWrite) {
    Target t("Port 80\n");
    AdminServer a(section(t, "t"));
    ASSERT_TRUE(a.start()) << a.server().error_log();
    const std::string own = "http://127.0.0.1:" + std::to_string(a.server().port());
    struct Case {
        const char* name;
        const char* location;
        bool user;
        std::string extra_header;
        int status;
        bool applied;
    } cases[] = {
        {"TemoWithoutUser", "/open", false, "", 403, false},
        {"PagesWithoutUser", "/pages", false, "", 403, false},
        {"TemoUnderAuthWithoutUser", "/admin", false, "", 401, false},
        {"ForeignOrigin", "/admin", true, "Origin: http://evil.example", 403, false},
        {"NullOrigin", "/admin", true, "Origin: null", 403, false},
        {"ForeignReferer", "/admin", true, "Referer: http://evil.example/x", 403, false},
        {"OwnOrigin", "/admin", true, "Origin: " + own, 200, true},
        {"NoOriginHeaders", "/admin", true, "", 200, true},
    };
    int port = 81;
    for (const Case& c : cases) {
        t.write("Port 80\n");
        const std::string before = t.read();
        std::string post = "csport=" + std::to_string(port++);
        std::vector<std::string> headers = {"TEMOCmd: WriteData", "AdminRoot: t"};
        if (!c.extra_header.empty())
            headers.push_back(c.extra_header);
        Reply r = a.temo(headers, &post, c.location, c.user);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(t.read() != before, c.applied) << c.name << t.read();
    }
    std::string log = a.server().error_log();
    EXPECT_NE(log.find("mod_orvo_admin: refused, no authenticated user: /open"), std::string::npos)
        << log;
    EXPECT_NE(log.find("mod_orvo_admin: refused, no authenticated user: /pages"),
              std::string::npos);
    EXPECT_NE(log.find("mod_orvo_admin: refused, request from another origin: null"),
              std::string::npos);
}

}  // namespace
