// The servlet-engine module in the apache program, with the test router's
// scripted engine and protected prefixes standing in for the servlet engine.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "httpcore_harness.h"
#include "testsupport.h"

using namespace httpcoretest;

namespace {

struct Build {
    const char* name;
    const char* record;
    const char* library;
    const char* plugin_id;
    const char* software;
};

const Build kOrvo = {"orvo", "orvo_app_server_module", "mod_orvo_enginelink", "orvohttp",
                     "ORVO_HTTP_Server/1.3.6.3 Apache/1.3.7-dev"};
const Build kStock = {"stock", "app_server_module", "mod_enginelink", "apache", "Apache/1.3.12"};

void append_conf(Server& s, const std::string& more) {
    pyxtest::write_file(s.conf_path(), pyxtest::read_file(s.conf_path()) + more + "\n");
}

// The engine's side of a server: a bootstrap file whose admin queue the link
// client verifies, and rules for the router (scripts, protected prefixes).
void put_engine(Server& s, const std::vector<std::string>& rules) {
    s.put("eng/lib/.keep", "");
    s.put("eng/logs/.keep", "");
    std::string boot = "server.root=" + s.file("eng") + "\nqvl.library.path=" +
                       pyxtest::bin_dir() +
                       "\nqvl.commonserv.lib=routercore.dll\nqvl.library.out=linkclient.dll\n"
                       "qvl.tmp.dir=" +
                       s.file("eng/tmp") + "\nqvl.logs.dir=" + s.file("eng/logs") +
                       "\nqvl.adminqueue=admin\nqvl.srvgrp.admin.type=FASTLINK\n"
                       "qvl.srvgrp.admin.clonescount=1\nqvl.srvgrp.admin.clone1.type=local\n"
                       "qvl.native.log.level=ERROR|INFORM|WARNING|TRACE\n";
    s.put("eng/boot.properties", boot);
    std::string text;
    for (const auto& r : rules) text += r + "\n";
    s.put("eng/tmp/rules.properties", text);
}

std::string module_conf(const Build& b, Server& s, const std::string& before = "") {
    return load(b.record, b.library) + before + "PdwRidAvidurConfig BootFile " +
           s.file("eng/boot.properties") + "\n";
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs the program to its end (bounded); its exit status.
int run_to_end(Server& s) {
    return pyxtest::run("timeout 30 " + apache_binary() + " -d " + s.root() + " -f " +
                        s.conf_path() + " 2>" + s.file("logs/stderr"));
}

struct ModuleTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

}  // namespace

TEST_F(ModuleTest, BothBuildsStartAndNameThemselves) {
    for (const Build* b : {&kOrvo, &kStock}) {
        Server s;
        put_engine(s, {"script.1.prefix=/s/", "script.1.1=stub", "script.1.2=report"});
        append_conf(s, module_conf(*b, s));
        ASSERT_TRUE(s.start()) << b->name << "\n" << s.error_log();
        std::string init = pyxtest::read_file(s.file("eng/tmp/init.log"));
        EXPECT_TRUE(has(init, "kind=2\n")) << b->name << "\n" << init;
        EXPECT_TRUE(has(init, std::string("server_software=") + b->software + "\n")) << init;
        EXPECT_TRUE(has(init, "port=" + std::to_string(s.port()) + "\n")) << init;
        EXPECT_TRUE(has(init, "numbers=" + std::to_string(getgid()) + " " +
                                  std::to_string(getuid()) + " 1\n"))
            << init;
        std::string out;
        pyxtest::run("ls " + s.file("eng/logs"), &out);
        EXPECT_TRUE(has(out, std::string("trace.log.") + b->plugin_id)) << b->name << ": " << out;
        std::string page = curl("'" + s.url("/s/x?a=1&b=2") + "' -H 'X-Test: v'");
        EXPECT_TRUE(has(page, "scheme=http\n")) << page;
        EXPECT_TRUE(has(page, "req_uri=/s/x\nremote_addr=127.0.0.1\n")) << page;
        EXPECT_TRUE(has(page, "query_string=a=1&b=2\n")) << page;
        EXPECT_TRUE(has(page, "header x-test=v\n")) << page;
        EXPECT_TRUE(has(page, "remote_user=\nauth_type=\n")) << page;
        EXPECT_EQ(0, s.stop());
    }
}

TEST_F(ModuleTest, TheTraceShowsNoSecrets) {
    Server s;
    put_engine(s, {"script.1.prefix=/s/", "script.1.1=report"});
    append_conf(s, module_conf(kOrvo, s));
    ASSERT_TRUE(s.start()) << s.error_log();
    curl("-H 'Authorization: Basic c2VjcmV0' -H 'Proxy-Authorization: Basic cHJveHk=' "
         "-b 'sessid=topsecret' -H 'X-Plain: shown' " +
         s.url("/s/x"));
    s.stop();
    std::string trace;
    pyxtest::run("cat " + s.file("eng/logs") + "/trace.log.*", &trace);
    EXPECT_TRUE(has(trace, "Service Rec")) << trace;
    EXPECT_TRUE(has(trace, ":x-plain = shown\n")) << trace;
    EXPECT_TRUE(has(trace, ":authorization = (14 bytes)\n")) << trace;
    EXPECT_TRUE(has(trace, ":cookie = (16 bytes)\n")) << trace;
    for (const char* secret : {"c2VjcmV0", "cHJveHk=", "topsecret"})
        EXPECT_FALSE(has(trace, secret)) << secret;
}

TEST_F(ModuleTest, ObservedDirectivesReachTheMaps) {
    struct Case {
        const char* name;
        std::string conf;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } cases[] = {
        {"AddType skips the dot and keeps the case",
         "AddType application/x-test .Abc def\n",
         {"mime 0 Abc=application/x-test\n", "mime 0 def=application/x-test\n"},
         {"mime 0 .Abc="}},
        {"an Alias of / outlives DocumentRoot", "Alias / /srv/alias/\nDocumentRoot /srv/doc\n",
         {"url 0 /=/srv/alias/\n"},
         {"url 0 /=/srv/doc"}},
        {"a second DocumentRoot is ignored", "DocumentRoot /srv/one\nDocumentRoot /srv/two\n",
         {"url 0 /=/srv/one\n"},
         {"/srv/two"}},
        {"the types file, then AddType over it",
         "TypesConfig conf/types.txt\nAddType application/x-over bar\n",
         {"mime 0 foo=application/x-foo\n", "mime 0 bar=application/x-over\n",
          "mime 0 baz=text/x-baz\n"},
         {"FOO=", "# comment", "application/x-foo="}},
        {"three virtual hosts give four entries",
         "Alias /a /srv/a\n<VirtualHost *>\nServerName a.test\n</VirtualHost>\n"
         "<VirtualHost *>\nServerName b.test\n</VirtualHost>\n"
         "<VirtualHost *>\nServerName c.test\n</VirtualHost>\n",
         {"url hosts=4 flag=0\n", "url host 0 id=0", "url host 1 id=1", "url host 2 id=2",
          "url host 3 id=3", "url 3 /a=/srv/a\n", "mime hosts=4 flag=0\n"},
         {"url host 4"}},
    };
    for (const Case& c : cases) {
        Server s;
        put_engine(s, {"script.1.prefix=/s/", "script.1.1=stub", "script.1.2=report"});
        s.put("conf/types.txt", "# comment\napplication/x-foo FOO bar\n\ntext/x-baz baz\n");
        append_conf(s, module_conf(kOrvo, s, c.conf));
        ASSERT_TRUE(s.start()) << c.name << "\n" << s.error_log();
        std::string init = pyxtest::read_file(s.file("eng/tmp/init.log"));
        for (const auto& e : c.expected) EXPECT_TRUE(has(init, e)) << c.name << ": " << e << "\n" << init;
        for (const auto& a : c.absent) EXPECT_FALSE(has(init, a)) << c.name << ": " << a;
        if (has(c.conf, "VirtualHost")) {
            // A request's stub carries the number of its server's configuration.
            EXPECT_TRUE(has(curl("-H 'Host: b.test' " + s.url("/s/x")), "host_id=2\n"));
            EXPECT_TRUE(has(curl("-H 'Host: localhost' " + s.url("/s/x")), "host_id=0\n"));
        }
        s.stop();
    }
}

TEST_F(ModuleTest, AddTypeStillReachesTheMimeModule) {
    Server s;
    put_engine(s, {"script.1.prefix=/s/", "script.1.1=mime|f.def|64", "script.1.2=report"});
    s.put("htdocs/f.def", "static bytes\n");
    append_conf(s, module_conf(kOrvo, s, "AddType application/x-test .Abc def\n"));
    ASSERT_TRUE(s.start()) << s.error_log();
    std::string head = curl("-D - -o /dev/null " + s.url("/f.def"));
    EXPECT_TRUE(has(head, "Content-Type: application/x-test")) << head;
    EXPECT_EQ("static bytes\n", curl(s.url("/f.def")));
    EXPECT_TRUE(has(curl(s.url("/s/m")), "mime 0 application/x-test\n"));
}

TEST_F(ModuleTest, CallbacksAnswerAsTheRouterDrivesThem) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string request;  // "" for a plain GET
        std::vector<std::string> expected;
        std::string absent = "";  // "" for nothing
    } cases[] = {
        {"content length of blanks and digits", {"stub", "report"},
         "POST /s/x HTTP/1.0\r\nContent-Length:  12 \r\n\r\n123456789012",
         {"content_length=12\n"}},
        {"content length with a letter", {"stub", "report"},
         "POST /s/x HTTP/1.0\r\nContent-Length: 12a\r\n\r\n",
         {"HTTP/1.1 400"}, "content_length="},
        {"a chunked body is refused before the engine runs", {"read|7", "report"},
         "POST /s/x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\n",
         {"HTTP/1.1 411"}, "read "},
        {"the whole body is read", {"read|7", "write_body", "report"},
         "POST /s/x HTTP/1.0\r\nContent-Length: 20\r\n\r\nabcdefghijklmnopqrst",
         {"abcdefghijklmnopqrst", "read 0 20\n"}},
        {"no body to read", {"read|64", "report"}, "", {"read 2 0\n"}},
        {"a type as long as the buffer", {"mime|f.def|18", "mime|f.def|19", "report"}, "",
         {"mime 1 \nmime 0 application/x-test\n"}},
        {"prepare twice", {"prepare|201|Made|X-A: 1", "prepare|200|OK", "report"}, "",
         {"HTTP/1.1 201 Made", "X-A: 1", "prepare 0\nprepare 7\n"}},
        {"write before prepare", {"write|hello!", "prepare|202|Late", "report"}, "",
         {"HTTP/1.1 200 OK", "hello!", "write 0 6\nprepare 7\n"}},
        {"content headers become the request's",
         {"prepare|200|OK|Content-Type: text/x-mine|Set-Cookie: a=1|Set-Cookie: b=2", "report"},
         "",
         {"Content-Type: text/x-mine", "Set-Cookie: a=1\r\n", "Set-Cookie: b=2\r\n"}},
        {"aliases", {"alias|nolead|100", "alias|/a/../b|100", "alias|/f.def|100",
                     "alias|/f.def|5", "report"},
         "",
         {"alias 3 \nalias 3 \nalias 0 /", "/htdocs/f.def\nalias 4 \n"}},
        {"the status gate", {"send_error|404|Gone|not here", "prepare|200|OK", "mime|f.def|64",
                             "alias|/f.def|100", "write|x", "report"},
         "",
         {"HTTP/1.1 404 Gone", "send_error 0\nprepare 7\nmime 7 \nalias 7 \nwrite 0 1\n"}},
        {"the document root", {"docroot", "report"}, "", {"docroot /", "/htdocs\n"}},
    };
    for (const Case& c : cases) {
        Server s;
        std::vector<std::string> rules = {"script.1.prefix=/s/"};
        for (size_t i = 0; i < c.steps.size(); ++i)
            rules.push_back("script.1." + std::to_string(i + 1) + "=" + c.steps[i]);
        put_engine(s, rules);
        s.put("htdocs/f.def", "x");
        s.put("htdocs/s/f.def", "x");  // beside the request's file
        append_conf(s, module_conf(kOrvo, s, "AddType application/x-test def\n"));
        ASSERT_TRUE(s.start()) << c.name << "\n" << s.error_log();
        std::string out = exchange(s.port(), c.request.empty() ? "GET /s/x HTTP/1.0\r\n\r\n"
                                                               : c.request);
        for (const auto& e : c.expected)
            EXPECT_TRUE(has(out, e)) << c.name << ": " << e << "\n" << out;
        if (!c.absent.empty()) {
            EXPECT_FALSE(has(out, c.absent)) << c.name << "\n" << out;
        }
        if (std::string(c.name) == "content length with a letter") {
            EXPECT_TRUE(has(s.error_log(), "Invalid Content-Length 12a")) << s.error_log();
        }
        s.stop();
    }
}

TEST_F(ModuleTest, RejectAndSendErrorSetTheChallenge) {
    Server s;
    put_engine(s, {"protect.1.prefix=/p401/", "protect.1.1=reject|401|Basic realm=\"r\"|Login please",
                   "protect.2.prefix=/p403/", "protect.2.1=reject|403|Basic realm=\"r\"|Go away",
                   "protect.3.prefix=/hdr/", "protect.3.1=add_header|X-Guard|seen",
                   "script.1.prefix=/e401/", "script.1.1=send_error|401|Unauthorized|Basic realm=\"m\"",
                   "script.2.prefix=/e404/", "script.2.1=send_error|404|Not Found|Basic realm=\"m\"",
                   "script.3.prefix=/hdr/", "script.3.1=report"});
    append_conf(s, module_conf(kOrvo, s));
    ASSERT_TRUE(s.start()) << s.error_log();
    struct Case {
        const char* name;
        const char* path;
        const char* status;
        const char* challenge;  // nullptr: none
    } cases[] = {
        {"reject 401", "/p401/x", "401", "WWW-Authenticate: Basic realm=\"r\""},
        {"reject 403", "/p403/x", "403", nullptr},
        {"send_error 401", "/e401/x", "401", "WWW-Authenticate: Basic realm=\"m\""},
        {"send_error 404", "/e404/x", "404", nullptr},
    };
    for (const Case& c : cases) {
        std::string head = curl("-D - -o /dev/null " + s.url(c.path));
        EXPECT_EQ(0u, head.find(std::string("HTTP/1.1 ") + c.status)) << c.name << "\n" << head;
        if (c.challenge)
            EXPECT_TRUE(has(head, c.challenge)) << c.name << "\n" << head;
        else
            EXPECT_FALSE(has(head, "WWW-Authenticate")) << c.name << "\n" << head;
    }
    std::string page = curl(s.url("/hdr/x"));
    EXPECT_TRUE(has(page, "service /hdr/x\n")) << page;
    EXPECT_TRUE(has(pyxtest::read_file(s.file("eng/tmp/script.log")), "add_header 0\n"));
}

TEST_F(ModuleTest, AFailedServiceIsAServerErrorAfterAPause) {
    Server s;
    put_engine(s, {"script.1.prefix=/s/", "script.1.1=result|9"});
    append_conf(s, module_conf(kStock, s));
    ASSERT_TRUE(s.start()) << s.error_log();
    auto started = pyxtest::Clock::now();
    std::string code = curl("-o /dev/null -w '%{http_code}' " + s.url("/s/x"));
    EXPECT_EQ("500", code);
    EXPECT_GE(pyxtest::elapsed_ms(started), 1000);
}

TEST_F(ModuleTest, TheCredentialOfTheProtectStepReachesTheService) {
    // 40 bytes with zero bytes inside.
    std::string cred;
    for (int i = 0; i < 40; ++i) cred += static_cast<char>(i % 5 == 0 ? 0 : 200 + i % 50);
    std::string coded;
    pyxtest::write_file(sandbox.root() + "/cred", cred);
    pyxtest::run("base64 -w0 " + sandbox.root() + "/cred", &coded);
    Server s;
    put_engine(s, {"protect.1.prefix=/s/", "protect.1.1=set_security_variables|alice|Basic|" + coded,
                   "script.1.prefix=/s/", "script.1.1=stub", "script.1.2=report"});
    append_conf(s, module_conf(kOrvo, s));
    ASSERT_TRUE(s.start()) << s.error_log();
    std::string page = curl(s.url("/s/secret"));
    EXPECT_TRUE(has(page, "remote_user=alice\nauth_type=Basic\n")) << page;
    EXPECT_TRUE(has(page, "cred_buf_len=40\n")) << page;
    std::string hex;
    for (unsigned char ch : cred) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", ch);
        hex += two;
    }
    EXPECT_TRUE(has(page, "cred_buf=" + hex + "\n")) << page;
}

namespace {

// A certificate body (Base64 of the DER, 64 characters a line as PEM has it)
// and the DER as hex, made by the openssl command.
struct Cert {
    std::string body;
    std::string der_hex;
};

Cert make_cert(const std::string& dir, const std::string& cn) {
    Cert c;
    std::string base = dir + "/c" + std::to_string(cn.size());
    pyxtest::run("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + base + ".key -out " +
                 base + ".pem -days 2 -subj /CN=" + cn + " 2>/dev/null");
    pyxtest::run("openssl x509 -in " + base + ".pem -outform DER -out " + base + ".der");
    std::string pem = pyxtest::read_file(base + ".pem");
    size_t a = pem.find("-----\n") + 6;
    size_t b = pem.find("-----END");
    c.body = pem.substr(a, b - a);
    std::string der = pyxtest::read_file(base + ".der");
    for (unsigned char ch : der) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", ch);
        c.der_hex += two;
    }
    return c;
}

}  // namespace

TEST_F(ModuleTest, TheClientCertificateComesFromTheSslEnvironment) {
    // Bodies that end with and without padding.
    std::vector<Cert> certs;
    bool padded = false, unpadded = false;
    for (int n = 1; n <= 12 && !(padded && unpadded); ++n) {
        Cert c = make_cert(sandbox.root(), std::string(static_cast<size_t>(n), 'a'));
        ASSERT_FALSE(c.der_hex.empty());
        bool p = c.body.find('=') != std::string::npos;
        if ((p && !padded) || (!p && !unpadded))
            certs.push_back(c);
        padded = padded || p;
        unpadded = unpadded || !p;
    }
    ASSERT_TRUE(padded && unpadded);
    struct Case {
        std::string name;
        std::string body;
        std::string length;
        std::string der_hex;
    };
    std::vector<Case> cases;
    for (const Cert& c : certs)
        cases.push_back({c.body.find('=') != std::string::npos ? "padded" : "unpadded", c.body, "",
                         c.der_hex});
    // Without line ends and padding the DER fills (length x 3) / 4 bytes exactly.
    for (const Cert& c : certs) {
        std::string one_line;
        for (char ch : c.body)
            if (ch != '\n')
                one_line += ch;
        cases.push_back({c.body.find('=') != std::string::npos ? "padded, one line"
                                                                : "unpadded, one line",
                         one_line, "", c.der_hex});
    }
    cases.push_back({"cut by the length", certs[0].body + "!!junk!!",
                     std::to_string(certs[0].body.size()), certs[0].der_hex});
    cases.push_back({"text that does not decode", "!!not base64!!", "", ""});
    for (const Case& c : cases) {
        for (const Build* b : {&kOrvo, &kStock}) {
            Server s;
            put_engine(s, {"script.1.prefix=/s/", "script.1.1=stub", "script.1.2=report"});
            s.put("cert.b64", c.body);
            append_conf(s, load("sslenv_module", "testmod_sslenv") + "TestSslEnv " +
                               s.file("cert.b64") + (c.length.empty() ? "" : " " + c.length) +
                               "\n" + module_conf(*b, s));
            ASSERT_TRUE(s.start()) << c.name << "\n" << s.error_log();
            std::string page = curl(s.url("/s/x"));
            if (b == &kStock) {
                EXPECT_TRUE(has(page, "scheme=http\n")) << c.name << "\n" << page;
                EXPECT_TRUE(has(page, "is_ssl=0\nssl_cert_len=0\nssl_cert=\ncipher=(null)\n"))
                    << c.name << "\n" << page;
            } else {
                EXPECT_TRUE(has(page, "scheme=https\n")) << c.name << "\n" << page;
                EXPECT_TRUE(has(page, "is_ssl=1\nssl_cert_len=" +
                                          std::to_string(c.der_hex.size() / 2) +
                                          "\nssl_cert=" + c.der_hex + "\ncipher=TEST-CIPHER-SHA\n"))
                    << c.name << "\n" << page;
            }
            s.stop();
        }
    }
}

TEST_F(ModuleTest, ConfigurationFailuresEndTheProgram) {
    struct Case {
        const char* name;
        std::string conf;  // after LoadModule
        std::string log;
    } cases[] = {
        {"unknown keyword", "PdwRidAvidurConfig Bootfile x\n",
         "as_config : Error directive unknown: Bootfile"},
        {"no BootFile", "", "as_init mod_enginelink: Error locating the qvl bootstrap file"},
        {"unreadable BootFile", "PdwRidAvidurConfig BootFile /nonexistent/boot\n",
         "as_init mod_enginelink: Error : Could not generate properties from given file"},
    };
    for (const Case& c : cases) {
        Server s;
        put_engine(s, {});
        append_conf(s, load(kOrvo.record, kOrvo.library) + c.conf);
        EXPECT_EQ(255, run_to_end(s)) << c.name << "\n" << s.error_log();
        EXPECT_TRUE(has(s.error_log(), c.log)) << c.name << "\n" << s.error_log();
    }
    // Before the core's logger takes over, messages go to the error log.
    Server s;
    append_conf(s, load(kOrvo.record, kOrvo.library) +
                       "PdwRidAvidurConfig BootFile /nonexistent/boot\n");
    EXPECT_EQ(255, run_to_end(s));
    EXPECT_TRUE(has(s.error_log(), "time is ")) << s.error_log();
    EXPECT_TRUE(has(s.error_log(), "Error : Could not generate properties from /nonexistent/boot."))
        << s.error_log();
}

TEST_F(ModuleTest, LevelFilesOpenWhenBothLevelAndFileAreKnown) {
    struct Case {
        const char* name;
        std::string conf;
        std::vector<std::string> opened;
    } cases[] = {
        {"level before file", "PdwRidAvidurConfig LogLevel ERROR|TRACE|WARNING\n"
                              "PdwRidAvidurConfig LogFile @\n",
         {"ERROR", "TRACE"}},  // WARNING's name is taken by a directory
        {"file before level", "PdwRidAvidurConfig LogFile @\n"
                              "PdwRidAvidurConfig LogLevel INFORM\n",
         {"INFORM"}},
        {"file only", "PdwRidAvidurConfig LogFile @\n", {}},
    };
    for (const Case& c : cases) {
        Server s;
        std::string base = s.file("logs/engine");
        std::string conf = c.conf;
        for (size_t at = conf.find('@'); at != std::string::npos; at = conf.find('@'))
            conf.replace(at, 1, base);
        append_conf(s, load(kOrvo.record, kOrvo.library) + conf);
        // The process id is in the names: the child waits until the blocker is made.
        int gate[2];
        ASSERT_EQ(0, pipe(gate));
        pid_t pid = fork();
        if (pid == 0) {
            char go;
            close(gate[1]);
            if (read(gate[0], &go, 1) != 1)
                _exit(99);
            std::string bin = apache_binary();
            execl(bin.c_str(), bin.c_str(), "-t", "-d", s.root().c_str(), "-f",
                  s.conf_path().c_str(), static_cast<char*>(nullptr));
            _exit(98);
        }
        close(gate[0]);
        mkdir((base + ".WARNING." + std::to_string(pid)).c_str(), 0755);
        ASSERT_EQ(1, write(gate[1], "g", 1));
        close(gate[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << "\n"
                                                                   << s.error_log();
        for (const char* level : {"ERROR", "INFORM", "TRACE"}) {
            bool want = false;
            for (const auto& o : c.opened) want = want || o == level;
            struct stat st;
            bool there = stat((base + "." + level + "." + std::to_string(pid)).c_str(), &st) == 0;
            EXPECT_EQ(want, there) << c.name << ": " << level;
        }
    }
}

TEST_F(ModuleTest, SlowHeadsAndIdleConnectionsStarveNoServlet) {
    Server s("", 8);
    put_engine(s, {"script.1.prefix=/s/", "script.1.1=report"});
    s.put("htdocs/a.html", "a");
    append_conf(s, module_conf(kOrvo, s));
    ASSERT_TRUE(s.start()) << s.error_log();
    Attack attack(s.port(), 80, 64);
    ASSERT_TRUE(attack.ready());
    for (const char* path : {"/a.html", "/s/x", "/a.html", "/s/x"}) {
        int rc = -1;
        EXPECT_EQ("200", curl("--max-time 10 -o /dev/null -w '%{http_code}' " + s.url(path), &rc))
            << path;
        EXPECT_EQ(0, rc) << path;
    }
    EXPECT_EQ(0, attack.closed());
}
