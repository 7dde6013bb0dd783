// The page engine in the HTTP server: the handler, the server-side-include
// tags, the page start with its form data, and the pages' scripts as a
// browser and a script engine read them.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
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

const char* const kUser = "admin";
const char* const kPassword = "pw pw";

using admintest::Reply;

using admintest::Target;

// The administration server: pages under htdocs with Includes, Basic
// authentication, admin-parsed for .html.
class Pages {
public:
    explicit Pages(const Target& t)
        : server_(load("orvo_admin_module", "modsiteadmin") + "<AdminRoot " + t.dir.path() +
                  ">\nAdminAlias t\n</AdminRoot>\n<AdminRoot " + t.dir.path() +
                  ">\nAdminAlias u\n</AdminRoot>\n"
                  "AdminMessage AC_E_FILECHANGED \"changed: %s\"\n"
                  "AdminMessage AC_E_LOAD_MODULE \"load: %s\"\n"
                  "AdminMessage AC_E_TASK_CONTEXT \"not here\"\n"
                  "DenyRemote secret\n"
                  "AddHandler admin-parsed .html\n") {
        const std::string h = server_.file("htdocs");
        std::string conf = "<Directory " + h +
                           ">\nOptions Includes\nAuthType Basic\nAuthName admin\n"
                           "AuthUserFile conf/users\nRequire valid-user\n</Directory>\n"
                           "<Directory " +
                           h +
                           "/noinc>\nOptions None\n</Directory>\n"
                           "<Directory " +
                           h +
                           "/noexec>\nOptions IncludesNOEXEC\n</Directory>\n"
                           "<Directory " +
                           h + "/xbit>\nXBitHack Full\n</Directory>\n";
        pyxtest::write_file(server_.conf_path(), pyxtest::read_file(server_.conf_path()) + conf);
        std::string line;
        pyxtest::run(std::string("htpasswd -n -b -m ") + kUser + " '" + kPassword + "'", &line);
        server_.put("conf/users", line);
        for (const char* d : {"ssi", "noinc", "noexec", "xbit", "outside"})
            mkdir(server_.file(std::string("htdocs/") + d).c_str(), 0755);
    }
    bool start() { return server_.start(); }
    Server& server() { return server_; }
    void put(const std::string& name, const std::string& text, bool executable = false) {
        server_.put("htdocs/" + name, text, executable);
    }

    // One request; extra is more curl words.
    Reply get(const std::string& path, const std::string& extra = "") {
        std::string args = "-D " + server_.file("reply.head") + " -o " +
                           server_.file("reply.body") + " -u '" + kUser + ":" + kPassword + "' " +
                           extra;
        unlink(server_.file("reply.body").c_str());
        unlink(server_.file("reply.head").c_str());
        std::string code = curl(args + " -w '%{http_code}' '" + server_.url(path) + "'");
        Reply r;
        r.status = std::atoi(code.c_str());
        if (access(server_.file("reply.head").c_str(), F_OK) == 0)
            r.headers = pyxtest::read_file(server_.file("reply.head"));
        if (access(server_.file("reply.body").c_str(), F_OK) == 0)
            r.body = pyxtest::read_file(server_.file("reply.body"));
        return r;
    }
    // The error-log lines written since the last call.
    std::string new_log() {
        std::string log = server_.error_log();
        std::string fresh = log.substr(seen_ < log.size() ? seen_ : log.size());
        seen_ = log.size();
        return fresh;
    }

private:
    Server server_;
    size_t seen_ = 0;
};

class PageServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        target =
            new Target("Port 80\nServerName one\n<Directory /x>\nOptions None\n</Directory>\n");
        pages = new Pages(*target);
        ASSERT_TRUE(pages->start()) << pages->server().error_log();
    }
    static void TearDownTestSuite() {
        delete pages;
        delete target;
        pages = nullptr;
        target = nullptr;
    }
    static Target* target;
    static Pages* pages;
};
Target* PageServer::target = nullptr;
Pages* PageServer::pages = nullptr;

std::string year_of(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    return std::to_string(tm.tm_year + 1900);
}

std::string logged(const std::string& log, const std::string& line) {
    return log.find(line) == std::string::npos ? "missing: " + line + "\nin: " + log : "";
}

TEST_F(PageServer, Handler) {
    pages->put("noinc/apcoresettings.html", "<!--#echo var=\"DOCUMENT_NAME\" -->");
    pages->put("ssi/apcoresettings.html", "<!--#echo var=\"DOCUMENT_NAME\" -->");
    pages->put("ssi/secret.html", "s");
    pages->put("xbit/apcoresettings.html", "x");
    const std::string h = pages->server().file("htdocs");
    struct Case {
        const char* name;
        std::string path;
        std::string extra;
        int status;
        std::string body;
        std::string header;  // a header line the reply must hold
        std::string log;
    } cases[] = {
        {"WithoutIncludesDeclines", "/noinc/apcoresettings.html", "", 200,
         "<!--#echo var=\"DOCUMENT_NAME\" -->", "", ""},
        {"Served", "/ssi/apcoresettings.html", "", 200, "apcoresettings.html", "", ""},
        {"MissingPage", "/ssi/none.html", "", 404, "~Not Found", "",
         "File does not exist: " + h + "/ssi/none.html"},
        {"DenyRemoteFromAnotherAddress", "/ssi/secret.html", "--interface 127.0.0.2", 403,
         "~Forbidden", "", "file permissions deny server access: " + h + "/ssi/secret.html"},
        {"DenyRemoteServedLocally", "/ssi/secret.html", "", 200, "s", "", ""},
        {"XBitHackFullLastModified", "/xbit/apcoresettings.html", "", 200, "x",
         "Last-Modified: ", ""},
        {"IfModifiedSince", "/xbit/apcoresettings.html",
         "-H 'If-Modified-Since: " + std::string("Fri, 31 Dec 2099 23:59:59 GMT") + "'", 200, "x",
         "", ""},
        {"HeadHeadersOnly", "/ssi/apcoresettings.html", "-I", 200,
         "~Content-Type: text/html\r\n\r\n", "", ""},
    };
    pages->new_log();
    for (const Case& c : cases) {
        Reply r = pages->get(c.path, c.extra);
        EXPECT_EQ(r.status, c.status) << c.name << r.headers;
        if (!c.body.empty() && c.body[0] == '~') {
            EXPECT_NE(r.body.find(c.body.substr(1)), std::string::npos) << c.name << r.body;
        } else {
            EXPECT_EQ(r.body, c.body) << c.name;
        }
        if (!c.header.empty()) {
            EXPECT_NE(r.headers.find(c.header), std::string::npos) << c.name << r.headers;
        }
        if (!c.log.empty()) {
            EXPECT_EQ(logged(pages->new_log(), c.log), "") << c.name;
        }
    }
    // A date after the file's change, before the request.
    Reply first = pages->get("/xbit/apcoresettings.html");
    size_t at = first.headers.find("Last-Modified: ");
    ASSERT_NE(at, std::string::npos);
    std::string date = first.headers.substr(at + 15, first.headers.find('\r', at) - at - 15);
    Reply again = pages->get("/xbit/apcoresettings.html", "-H 'If-Modified-Since: " + date + "'");
    EXPECT_EQ(again.status, 304) << again.headers;
    EXPECT_EQ(again.body, "");
}

struct SsiCase {
    const char* name;
    std::string page;
    std::string query;  // with its "?"
    std::string body;   // "~" first: the body holds the rest
    std::string log;    // a line the error log gets; %f is the page's file
};

void run_ssi_table(Pages& p, const std::vector<SsiCase>& cases, const std::string& dir = "ssi") {
    int n = 0;
    for (const SsiCase& c : cases) {
        std::string name = dir + "/p" + std::to_string(n++) + ".html";
        p.put(name, c.page);
        p.new_log();
        Reply r = p.get("/" + name + c.query, "-g");
        EXPECT_EQ(r.status, 200) << c.name;
        if (!c.body.empty() && c.body[0] == '~') {
            EXPECT_NE(r.body.find(c.body.substr(1)), std::string::npos) << c.name << ": " << r.body;
        } else {
            EXPECT_EQ(r.body, c.body) << c.name;
        }
        std::string log = p.new_log();
        if (!c.log.empty()) {
            std::string want = c.log;
            size_t f = want.find("%f");
            if (f != std::string::npos)
                want.replace(f, 2, p.server().file("htdocs/" + name));
            EXPECT_EQ(logged(log, want), "") << c.name;
        } else {
            // The page's own report (these pages are no tasks) is no template error.
            std::string rest;
            for (size_t at = 0; at < log.size();) {
                size_t nl = log.find('\n', at);
                std::string line = log.substr(at, nl == std::string::npos ? nl : nl - at + 1);
                at = nl == std::string::npos ? log.size() : nl + 1;
                if (line.find("mod_orvo_admin: send_parsed_content: (AC_E_TASK_CONTEXT)") ==
                    std::string::npos)
                    rest += line;
            }
            EXPECT_EQ(rest.find("[error]"), std::string::npos) << c.name << ": " << rest;
        }
    }
}

TEST_F(PageServer, IncludeTags) {
    pages->put("ssi/part.txt", "P");
    pages->put("outside/secret.txt", "S");
    pages->put("ssi/child.html", "[<!--#echo var=\"shared\" -->]");
    symlink(pages->server().file("htdocs/outside/secret.txt").c_str(),
            pages->server().file("htdocs/ssi/link.txt").c_str());
    pages->put("ssi/self.html", "a<!--#include file=\"self.html\" -->b");
    std::string chain;
    for (int i = 0; i < 20; ++i) {
        pages->put(
            "ssi/d" + std::to_string(i) + ".html",
            std::to_string(i) + "<!--#include file=\"d" + std::to_string(i + 1) + ".html\" -->");
        if (i < 15)
            chain += std::to_string(i);
    }
    run_ssi_table(
        *pages,
        {
            {"File", "a<!--#include file=\"part.txt\" -->b", "", "aPb", ""},
            {"Virtual", "<!--#include virtual=\"/ssi/part.txt\" -->", "", "P", ""},
            {"VirtualMissing", "<!--#include virtual=\"/ssi/none.txt\" -->.", "", ".",
             "unable to include \"/ssi/none.txt\" in parsed file %f"},
            {"DotDot", "<!--#include file=\"../outside/secret.txt\" -->.", "", ".",
             "unable to include file \"../outside/secret.txt\" in parsed file %f"},
            {"Absolute", "<!--#include file=\"/etc/hostname\" -->.", "", ".",
             "unable to include file \"/etc/hostname\" in parsed file %f"},
            {"SymbolicLinkOut", "<!--#include file=\"link.txt\" -->.", "", ".",
             "unable to include file \"link.txt\" in parsed file %f"},
            {"Recursion", "<!--#include virtual=\"/ssi/self.html\" -->.", "", "ab.",
             "Recursive include of \"self.html\" in parsed file"},
            {"NestingStopsAtSixteen", "<!--#include file=\"d0.html\" -->", "", chain,
             "Recursive include of \"d15.html\" in parsed file"},
            {"IncludedPageSharesVariables",
             "<!--#set var=\"shared\" value=\"yes\" --><!--#include file=\"child.html\" -->", "",
             "[yes]", ""},
            {"UnknownParameter", "<!--#include nofile=\"x\" -->.", "", ".",
             "unknown parameter \"nofile\" to tag include in %f"},
        });
}

TEST_F(PageServer, ExecTags) {
    std::string dir = pages->server().file("htdocs/ssi");
    pages->put("ssi/x.cgi",
               "#!/bin/sh\necho Content-Type: text/plain\necho\necho \"cgi $QUERY_STRING\"\n",
               true);
    run_ssi_table(*pages,
                  {
                      {"Cgi", "<!--#exec cgi=\"/ssi/x.cgi\" -->.", "?q;x", "cgi q;x\n.", ""},
                      {"Command", "<!--#exec cmd=\"echo hi\" -->.", "", "hi\n.", ""},
                      {"QueryStringCannotRunCommands", "<!--#exec cmd=\"echo $QUERY_STRING\" -->",
                       "?x;touch${IFS}marker", "x;touch${IFS}marker\n", ""},
                      {"UnescapedQueryString", "<!--#exec cmd=\"echo $QUERY_STRING_UNESCAPED\" -->",
                       "?y;touch%20marker2", "y\\;touch marker2\n", ""},
                      {"UnknownParameter", "<!--#exec argv=\"x\" -->.", "", ".",
                       "unknown parameter \"argv\" to tag exec in %f"},
                      {"CgiWithOwnArguments", "<!--#exec cgi=\"/ssi/x.cgi?a\" -->.", "", ".",
                       "invalid CGI ref \"/ssi/x.cgi?a\" in %f"},
                  });
    EXPECT_NE(access((dir + "/marker").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/marker2").c_str(), F_OK), 0);
    run_ssi_table(*pages,
                  {
                      {"NotAllowed", "a<!--#exec cmd=\"touch marker3\" -->b", "", "ab",
                       "httpd: exec used but not allowed in %f"},
                  },
                  "noexec");
    EXPECT_NE(access(pages->server().file("htdocs/noexec/marker3").c_str(), F_OK), 0);
}

TEST_F(PageServer, VariableTags) {
    run_ssi_table(
        *pages,
        {
            {"EchoUnset", "<!--#echo var=\"nothing\" -->", "", "(none)", ""},
            {"SetEscapedDollar", "<!--#set var=\"a\" value=\"\\$x\" --><!--#echo var=\"a\" -->", "",
             "$x", ""},
            {"SetBraces",
             "<!--#set var=\"x\" value=\"1\" --><!--#set var=\"b\" value=\"${x}2$x\" -->"
             "<!--#echo var=\"b\" -->",
             "", "121", ""},
            {"SetMissingBrace",
             "<!--#set var=\"x\" value=\"1\" --><!--#set var=\"b\" value=\"a${x\" -->"
             "<!--#echo var=\"b\" -->",
             "", "a", "Missing '}' on variable \"${x\""},
            {"SetValueFirst", "<!--#set value=\"1\" -->.", "", ".",
             "variable must precede value in set directive in %f"},
            {"SetOtherTag", "<!--#set name=\"1\" -->.", "", ".",
             "Invalid tag for set directive in %f"},
            {"PrintEnv", "<!--#set var=\"zz\" value=\"1\" --><!--#printenv -->", "", "~\nzz=1\n",
             ""},
            {"PrintEnvTakesNoTags", "<!--#printenv x=\"1\" -->.", "", ".",
             "printenv directive does not take tags in %f"},
            {"QuotingBackslashes",
             "<!--#set var=\"q\" value='a\\'b\\\"c' --><!--#echo var=\"q\" -->", "", "a'b\\\"c",
             ""},
            {"DecodeTabKept", "<!--#set var=\"d\" value=\"&#9;\" --><!--#echo var=\"d\" -->", "",
             "\t", ""},
            {"DecodeControlDropped",
             "<!--#set var=\"d\" value=\"a&#8;b\" --><!--#echo var=\"d\" -->", "", "ab", ""},
            {"DecodeNamed", "<!--#set var=\"d\" value=\"&lt;&Eacute;\" --><!--#echo var=\"d\" -->",
             "", "<\xc9", ""},
            {"DecodeUnknownNameKept",
             "<!--#set var=\"d\" value=\"&zz;\" --><!--#echo var=\"d\" -->", "", "&zz;", ""},
            {"UnknownDirective", "a<!--#frob x=\"1\" -->b", "", "ab",
             "httpd: unknown directive \"frob\" in parsed doc %f"},
            {"PrematureEnd", "a<!--#echo var=\"x\"", "", "a(none)",
             "httpd: premature EOF in parsed file %f"},
            {"UnquotedValueEndsThePage", "a<!--#echo var=x -->b", "", "a",
             "httpd: premature EOF in parsed file %f"},
            {"DirectiveUnreadable", "a<!--#", "", "a",
             "mod_orvo_admin: error reading directive in %f"},
        });
}

TEST_F(PageServer, ConfigAndFileTags) {
    std::string big(1234567, 'x');
    pages->put("ssi/big.txt", big);
    struct stat sb;
    stat(pages->server().file("htdocs/ssi/big.txt").c_str(), &sb);
    run_ssi_table(
        *pages,
        {
            {"TimeFormatReformatsDate",
             "<!--#config timefmt=\"%Y\" --><!--#echo var=\"DATE_LOCAL\" -->", "",
             year_of(time(nullptr)), ""},
            {"SizeBytes", "<!--#config sizefmt=\"bytes\" --><!--#fsize file=\"big.txt\" -->", "",
             "1,234,567", ""},
            {"SizeAbbrev",
             "<!--#config sizefmt=\"abbrev\" --><!--#fsize virtual=\"/ssi/big.txt\" -->", "",
             " 1.2M", ""},
            {"SizeMissingFile", "<!--#fsize file=\"none.txt\" -->.", "", ".",
             "unable to get information about \"none.txt\" in parsed file %f"},
            {"SizeMissingUri", "<!--#fsize virtual=\"/ssi/none.txt\" -->.", "", ".",
             "unable to lookup information about \"/ssi/none.txt\" in parsed file %f"},
            {"SizeUnknownParameter", "<!--#fsize url=\"x\" -->.", "", ".",
             "unknown parameter \"url\" to tag fsize in %f"},
            {"LastModified", "<!--#config timefmt=\"%Y\" --><!--#flastmod file=\"big.txt\" -->", "",
             year_of(sb.st_mtime), ""},
            {"ConfigUnknownParameter", "<!--#config color=\"x\" -->.", "", ".",
             "unknown parameter \"color\" to tag config in %f"},
            {"ErrorTextNotShown", "<!--#config errmsg=\"E\" --><!--#fsize file=\"none.txt\" -->.",
             "", ".", "unable to get information about"},
        });
}

std::string cond(const std::string& expr) {
    return "<!--#if expr=\"" + expr + "\" -->T<!--#else -->F<!--#endif -->";
}

TEST_F(PageServer, Conditions) {
    const std::string set = "<!--#set var=\"a\" value=\"abc\" -->";
    run_ssi_table(
        *pages,
        {
            {"Equal", set + cond("$a = abc"), "", "T", ""},
            {"NotEqual", set + cond("$a != abc"), "", "F", ""},
            {"Regex", set + cond("$a = /^a.c$/"), "", "T", ""},
            {"NotRegex", set + cond("$a != /^b/"), "", "T", ""},
            {"Less", set + cond("$a < abd"), "", "T", ""},
            {"GreaterEqual", set + cond("$a >= abd"), "", "F", ""},
            {"Not", set + cond("!$a"), "", "F", ""},
            {"AndOr", set + cond("$a = x || $a = abc && $a != y"), "", "T", ""},
            {"Parentheses", set + cond("!($a = x || $a = y)"), "", "T", ""},
            {"QuotedString", set + cond("'a b' = 'a b'"), "", "T", ""},
            {"EmptyStringFalse", cond("$unset"), "", "F", ""},
            {"Elif",
             set + "<!--#if expr=\"$a = x\" -->1<!--#elif expr=\"$a = abc\" -->2<!--#elif "
                   "expr=\"$a = abc\" -->3<!--#else -->4<!--#endif -->",
             "", "2", ""},
            {"NestedInFalseBranchNotEvaluated",
             set + "<!--#if expr=\"$a = x\" --><!--#if expr=\"$a = '/(/'\" -->X<!--#else -->Y"
                   "<!--#endif -->Z<!--#else -->E<!--#endif -->",
             "", "E", ""},
            {"InvalidExpression", cond("= a"), "", "F", "Invalid expression \"= a\" in file %f"},
            {"UnmatchedClose", cond("a )"), "", "F", "Unmatched ')' in \"a )\" in file %f"},
            {"UnmatchedOpen", cond("( a"), "", "F", "Unmatched '(' in \"( a\" in file %f"},
            {"InvalidRexp", cond("a = /x"), "", "F", "Invalid rexp \"/x\" in file %f"},
            {"PatternDoesNotCompile", cond("a = '/(/'"), "", "F",
             "unable to compile pattern \"(\""},
            {"UnmatchedQuote", cond("'a"), "", "F",
             "Unmatched ' character found while parsing expression"},
            {"MissingExpr", "<!--#if -->T<!--#endif -->.", "", ".",
             "missing expr in if statement: %f"},
            {"MissingElifExpr", "<!--#if expr=\"\" -->T<!--#elif -->U<!--#endif -->.", "", ".",
             "missing expr in elif statement: %f"},
            {"ElseTakesNoTags", "<!--#if expr=\"\" --><!--#else x=\"1\" -->E<!--#endif -->.", "",
             "E.", "else directive does not take tags in %f"},
            {"EndifTakesNoTags", "<!--#endif x=\"1\" -->.", "", ".",
             "endif directive does not take tags in %f"},
            {"IfUnknownParameter", "<!--#if test=\"1\" expr=\"a\" -->T<!--#endif -->", "", "T",
             "unknown parameter \"test\" to tag if in %f"},
        });
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(PageServer, PageStart) {
    const std::string msg =
        "<!--#cfgdata var=\"hpmessage\" -->|<!--#cfgdata var=\"hpseverity\" -->";
    pages->put("ssi/apcoresettings.html", msg + "|<!--#cfgdata var=\"csport\" -->");
    pages->put("ssi/apsnmpsettings.html", msg);
    pages->put("ssi/apserveroptions.html",
               "<!--#cfgdata var=\"csextstatusa\" --><!--#cfgdata var=\"csextstatusb\" -->" + msg);
    const std::string own = "http://127.0.0.1:" + std::to_string(pages->server().port());
    struct stat sb;

    // The page's file changed after the posting page was built.
    target->write("Port 80\nServerName one\n");
    stat(target->file().c_str(), &sb);
    Reply stale = pages->get(
        "/ssi/apcoresettings.html",
        "-H 'Cookie: AAT_TIME=" + std::to_string(sb.st_mtime - 10) + "' --data-binary csport=8080");
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body, "changed: " + target->file() + "|3|80");
    EXPECT_EQ(target->read(), "Port 80\nServerName one\n");
    EXPECT_NE(stale.headers.find("Set-Cookie: AAT_TIME=" + std::to_string(sb.st_mtime)),
              std::string::npos)
        << stale.headers;

    // The same post with the current time applies it.
    Reply fresh = pages->get(
        "/ssi/apcoresettings.html",
        "-H 'Cookie: AAT_TIME=" + std::to_string(sb.st_mtime) + "' --data-binary csport=8080");
    EXPECT_EQ(fresh.body.substr(fresh.body.rfind('|')), "|8080");
    EXPECT_EQ(target->read(), "Port 8080\nServerName one\n");

    // A task that the current container does not offer.
    target->write("Port 80\nServerName one\n<Directory /x>\nOptions None\n</Directory>\n");
    Reply context = pages->get("/ssi/apsnmpsettings.html",
                               "-H 'Cookie: AAT_CONT=%26di=/x%26' --data-binary csport=9000");
    EXPECT_EQ(context.body, "not here|2");
    EXPECT_EQ(target->read(),
              "Port 80\nServerName one\n<Directory /x>\nOptions None\n</Directory>\n");

    // A query string changes no file; only the admin-root navigation is taken.
    Reply query = pages->get("/ssi/apcoresettings.html?csport=9999");
    EXPECT_EQ(query.status, 200);
    EXPECT_EQ(target->read(),
              "Port 80\nServerName one\n<Directory /x>\nOptions None\n</Directory>\n");
    Reply nav = pages->get("/ssi/apcoresettings.html?ssserverlist=u");
    EXPECT_NE(nav.headers.find("Set-Cookie: AAT_ROOT=u\r\n"), std::string::npos) << nav.headers;

    // A post from another site's page.
    Reply foreign = pages->get("/ssi/apcoresettings.html",
                               "-H 'Origin: http://evil.example' --data-binary csport=9001");
    EXPECT_EQ(foreign.status, 403);
    Reply ownpost = pages->get("/ssi/apcoresettings.html",
                               "-H 'Origin: " + own + "' --data-binary csport=9002");
    EXPECT_EQ(ownpost.status, 200);
    EXPECT_NE(target->read().find("Port 9002"), std::string::npos);

    // Two fields of a module the target does not load name it once.
    Reply modules = pages->get("/ssi/apserveroptions.html");
    EXPECT_EQ(modules.body, "load: ApacheModuleStatus|1") << modules.body;
    EXPECT_EQ(count_of(modules.body, "ApacheModuleStatus"), 1);
}

// The flow a browser makes: the page, the form posted with the cookies of
// the page, the next page.
TEST_F(PageServer, CookieJarFlow) {
    target->write("Port 80\nServerName one\n");
    pages->put("ssi/apcoresettings.html",
               "<form><!--#cfgdata var=\"csport\" --></form><!--#cfgdata var=\"hpseverity\" -->");
    std::string jar = pages->server().file("jar.txt");
    Reply page = pages->get("/ssi/apcoresettings.html", "-c " + jar);
    EXPECT_EQ(page.body, "<form>80</form>0");
    Reply posted = pages->get("/ssi/apcoresettings.html",
                              "-b " + jar + " -c " + jar + " --data-binary csport=8181");
    EXPECT_EQ(posted.body, "<form>8181</form>0");
    Reply next = pages->get("/ssi/apcoresettings.html", "-b " + jar + " -c " + jar);
    EXPECT_EQ(next.body, "<form>8181</form>0");
    // A later post with the jar's time after someone else changed the file.
    sleep(1);
    target->write("Port 82\nServerName one\n");
    Reply late = pages->get("/ssi/apcoresettings.html", "-b " + jar + " --data-binary csport=8282");
    EXPECT_EQ(late.body, "<form>82</form>3");
    EXPECT_EQ(target->read(), "Port 82\nServerName one\n");
}

// Values that could end a string or a script, through the pages' script
// arrays, a script engine and a browser.
const std::vector<std::string>& hostile() {
    static const std::vector<std::string> v = {"a\"b",        "it's",
                                               "back\\slash", "</script><script>alert(1)</script>",
                                               "a&b",         "<img src=x onerror=alert(2)>",
                                               "C:\\srv\\x"};
    return v;
}

std::string quoted_conf(const std::string& v) {
    std::string out = "\"";
    for (char c : v) {
        if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

TEST_F(PageServer, EscapingThroughScriptEngineAndBrowser) {
    std::string conf = "Port 80\nServerName one\n";
    for (const std::string& v : hostile()) conf += "Alias /a " + quoted_conf(v) + "\n";
    target->write(conf);
    pages->put("ssi/apcoresettings.html",
               "<html><body><table id=\"t\"></table><script>\n"
               "<!--#cfgdata var=\"alalias\" -->"
               "var t = document.getElementById('t');\n"
               "for (var i = 0; i < asArray.length; i++) {\n"
               "  var row = t.insertRow(-1);\n"
               "  row.insertCell(-1).textContent = asArray[i][1];\n"
               "}\n"
               "</script></body></html>\n");
    Reply r = pages->get("/ssi/apcoresettings.html");
    ASSERT_EQ(r.status, 200);
    // The script alone, read by node.
    size_t a = r.body.find("<script>\n") + 9, b = r.body.find("var t =");
    std::string script = r.body.substr(a, b - a);
    std::string js = pages->server().file("arrays.js");
    pyxtest::write_file(js, script + "process.stdout.write(JSON.stringify(asArray));\n");
    std::string out;
    ASSERT_EQ(pyxtest::run("node " + js, &out), 0) << script;
    std::string want = "[";
    for (size_t i = 0; i < hostile().size(); ++i) {
        std::string json = "\"";
        for (char c : hostile()[i]) {
            if (c == '"' || c == '\\')
                json += '\\';
            json += c;
        }
        json += "\"";
        want += std::string(i ? "," : "") + "[\"/a\"," + json + "]";
    }
    want += "]";
    EXPECT_EQ(out, want);

    // The page as a browser builds it: the values are text in the table, and
    // none of them made an element.
    if (access("/usr/bin/chromium", X_OK) != 0)
        GTEST_SKIP() << "no chromium";
    std::string html = pages->server().file("page.html");
    pyxtest::write_file(html, r.body);
    std::string dom;
    pyxtest::run("HOME=" + pages->server().root() +
                     " timeout 60 chromium --headless --no-sandbox --disable-gpu "
                     "--user-data-dir=" +
                     pages->server().file("chrome") + " --dump-dom file://" + html + " 2>/dev/null",
                 &dom);
    EXPECT_EQ(count_of(dom, "<tr>"), static_cast<int>(hostile().size())) << dom;
    EXPECT_EQ(count_of(dom, "<img"), 0) << dom;
    EXPECT_EQ(count_of(dom, "<script>"), 1) << dom;
    EXPECT_NE(dom.find("<td>&lt;img src=x onerror=alert(2)&gt;</td>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<td>C:\\srv\\x</td>"), std::string::npos) << dom;
}

TEST_F(PageServer, HtmlContextsEscapeValues) {
    target->write("Port 80\nServerName \"<b>&'x\"\nIndexOptions IconWidth=<i>\n");
    pages->put("ssi/apcoresettings.html",
               "<input value=\"<!--#cfgdata var=\"csservername\" -->\">"
               "<!--#cfgdata var=\"ioiconwidth\" -->");
    Reply r = pages->get("/ssi/apcoresettings.html");
    EXPECT_EQ(r.body, "<input value=\"&lt;b&gt;&amp;'x\">&lt;i&gt;");
}

// A port of 127.0.0.1 that was free a moment ago.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    close(fd);
    return port;
}

// The tags both servers know give the same bytes from nginx's SSI.
TEST(PagePeer, SharedSubsetMatchesNginx) {
    if (access("/usr/sbin/nginx", X_OK) != 0)
        GTEST_SKIP() << "no nginx";
    const std::string page =
        "<html>\n"
        "<!--#set var=\"x\" value=\"one\" -->"
        "<!--#set var=\"y\" value=\"\\$x-${x}\" -->"
        "[<!--#echo var=\"y\" -->][<!--#echo var=\"nothing\" -->]\n"
        "<!--#if expr=\"$x = one\" -->A<!--#elif expr=\"$x = two\" -->B<!--#else -->C"
        "<!--#endif -->\n"
        "<!--#if expr=\"$x != one\" -->D<!--#else -->F<!--#endif -->\n"
        "<!--#if expr=\"$x = /^o/\" -->E<!--#endif -->\n"
        "<!--#if expr=\"$x != /^t/\" -->G<!--#endif -->\n"
        "<!--#if expr=\"$nothing\" -->H<!--#elif expr=\"$x\" -->I<!--#endif -->\n"
        "<!--#include virtual=\"/part.txt\" -->\n"
        "</html>\n";
    Target t("Port 80\n");
    Pages p(t);
    p.put("apcoresettings.html", page);
    p.put("part.txt", "included\n");
    ASSERT_TRUE(p.start()) << p.server().error_log();
    Reply ours = p.get("/apcoresettings.html");
    ASSERT_EQ(ours.status, 200);

    pyxtest::TempDir n;
    chmod(n.path().c_str(), 0755);  // nginx's workers may run as another user
    mkdir(n.file("html").c_str(), 0755);
    mkdir(n.file("logs").c_str(), 0755);
    pyxtest::write_file(n.file("html/page.html"), page);
    pyxtest::write_file(n.file("html/part.txt"), "included\n");
    pyxtest::write_file(n.file("nginx.conf"), "error_log " + n.file("logs/error.log") + ";\npid " +
                                                  n.file("nginx.pid") +
                                                  ";\nevents {}\nhttp {\n access_log off;\n"
                                                  " client_body_temp_path " +
                                                  n.file("tmp") +
                                                  ";\n"
                                                  " server {\n  listen 127.0.0.1:0;\n  root " +
                                                  n.file("html") + ";\n  ssi on;\n }\n}\n");
    int port = free_port();
    ASSERT_NE(port, 0);
    std::string conf = pyxtest::read_file(n.file("nginx.conf"));
    size_t at = conf.find("listen 127.0.0.1:0");
    conf.replace(at, 18, "listen 127.0.0.1:" + std::to_string(port));
    pyxtest::write_file(n.file("nginx.conf"), conf);
    ASSERT_EQ(pyxtest::run("nginx -e " + n.file("logs/error.log") + " -p " + n.path() + " -c " +
                           n.file("nginx.conf") + " -g 'daemon on;' 2>&1"),
              0)
        << pyxtest::read_file(n.file("logs/error.log"));
    std::string theirs = curl("http://127.0.0.1:" + std::to_string(port) + "/page.html");
    pyxtest::run("kill $(cat " + n.file("nginx.pid") + ")");
    EXPECT_EQ(ours.body, theirs);
}

}  // namespace
