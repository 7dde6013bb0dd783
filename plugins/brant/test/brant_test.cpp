// brantplug in branthost, with the test router's scripted engine and
// protected prefixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostharness.h"
#include "httpcore_harness.h"
#include "testsupport.h"

using hostharness::Harness;
using hostharness::has;
using httpcoretest::curl;

namespace {

// 40 bytes 00 .. 27: a credential with a zero byte first.
const char* kCredential = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJw==";
const char* kCredentialHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627";

std::string conf(Harness& h, const std::string& boot, const std::string& more = "",
                 const std::string& listen = "Listen 127.0.0.1:0\n") {
    return listen + "ServerName brant.test\nDocumentRoot " + h.file("htdocs") + "\nLibrary " +
           pyxtest::bin_dir() + "/libbrantplug.so\nInitString " + boot + "\nErrorLog " +
           h.file("errors.log") + "\nTraceLog " + h.file("brant-trace.log") + "\n" + more;
}

std::string traces(Harness& h) {
    return h.trace() + pyxtest::read_file(h.file("brant-trace.log"));
}

const std::vector<std::string> kReport = {"script.1.prefix=/s/", "script.1.1=stub",
                                          "script.1.2=prepare|200|OK", "script.1.3=report"};

struct BrantTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

}  // namespace

TEST_F(BrantTest, AServletUriIsMarkedThenServed) {
    Harness h("branthost");
    std::string boot = h.engine({"script.1.prefix=/s/", "script.1.1=stub",
                                 "script.1.2=alias|/a.html|512", "script.1.3=mime|x.html|64",
                                 "script.1.4=mime|x.html|5", "script.1.5=docroot",
                                 "script.1.6=prepare|200|OK", "script.1.7=report"});
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    std::string page = curl("'" + h.url("/s/x?q=1") + "' -H 'X-Last: yes'");
    EXPECT_TRUE(has(page, "scheme=http\nmethod=GET\nprotocol=HTTP/1.1\nreq_uri=/s/x\n")) << page;
    EXPECT_TRUE(has(page, "query_string=q=1\nserver_name=brant.test\nserver_port=" +
                              std::to_string(h.port()) + "\nis_ssl=0\n"))
        << page;
    EXPECT_TRUE(has(page, "header X-Last=yes\n")) << "the last REQHDR line is kept\n" << page;
    EXPECT_TRUE(has(page, "alias 0 " + h.file("htdocs") + "/a.html\n")) << page;
    EXPECT_TRUE(has(page, "mime 0 text/html\nmime 4 \n")) << page;
    EXPECT_TRUE(has(page, "docroot (null)\n")) << page;
    EXPECT_EQ("<p>index</p>\n", curl(h.url("/index.html")));
    std::string init = pyxtest::read_file(h.file("eng/tmp/init.log"));
    EXPECT_TRUE(has(init, "kind=8\nversion=1\nnumbers=-1 -1 1\n")) << init;
    EXPECT_TRUE(has(init, "server_name=brant.test\nserver_software=branthost/1.0\n")) << init;
    EXPECT_EQ(0, h.stop());
    std::string t = traces(h);
    // The name-translation exit asked; the service exit did not ask again.
    EXPECT_FALSE(has(t, "qvl_is_servlet_uri(): TRUE")) << t;
    EXPECT_TRUE(has(t, "service_exit return_code: 200\n")) << t;
    EXPECT_TRUE(has(pyxtest::read_file(h.file("brant-trace.log")), "[hva trace] qvl_destroy()\n"))
        << "term_exit ran";
}

TEST_F(BrantTest, VariablesFromTheServer) {
    Harness h("branthost");
    std::string boot = h.engine(kReport);
    std::string long_query(1024, 'q');
    ASSERT_TRUE(h.start(conf(h, boot, "SetVar HTTPS on\nSetVar QUERY_STRING " + long_query + "\n")))
        << h.errors();
    std::string page = curl("-d abc " + h.url("/s/"));
    EXPECT_TRUE(has(page, "is_ssl=0\n")) << "\"on\" is not SSL\n" << page;
    EXPECT_TRUE(has(page, "query_string=" + long_query + "\n")) << page;
    EXPECT_TRUE(has(page, "content_type=application/x-www-form-urlencoded\ncontent_length=3\n"))
        << page;
    EXPECT_EQ(0, h.stop());
}

TEST_F(BrantTest, SecureListenerAndCertificate) {
    Harness h("branthost");
    ASSERT_EQ(0, pyxtest::run("openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=client "
                              "-keyout " + h.file("k.pem") + " -out " + h.file("c.pem") +
                              " -days 2 2>/dev/null"));
    std::string der;
    pyxtest::run("openssl x509 -in " + h.file("c.pem") + " -outform DER | xxd -p | tr -d '\\n'",
                 &der);
    std::string boot = h.engine(kReport);
    ASSERT_TRUE(h.start(conf(h, boot, "", "Secure 127.0.0.1:0 AES128-SHA " + h.file("c.pem") + " 256\n")))
        << h.errors();
    std::string page = curl(h.url("/s/"));
    EXPECT_TRUE(has(page, "scheme=https\n")) << page;
    EXPECT_TRUE(has(page, "is_ssl=1\nssl_cert_len=" + std::to_string(der.size() / 2) +
                              "\nssl_cert=" + der + "\ncipher=256\n"))
        << page;
    EXPECT_EQ(0, h.stop());
}

TEST_F(BrantTest, ExitCodesFollowTheEngine) {
    Harness h("branthost");
    std::string boot = h.engine(
        {"script.1.prefix=/msg/", "script.1.1=send_error|404|Gone|not here",
         "script.2.prefix=/nomsg/", "script.2.1=send_error|404|Gone",
         "script.3.prefix=/five/", "script.3.1=prepare|500|Broken", "script.3.2=write|oops",
         "script.4.prefix=/twice/", "script.4.1=prepare|200|OK|Set-Cookie: a=1|Set-Cookie: b=2",
         "script.4.2=prepare|201|Again", "script.4.3=report",
         "script.5.prefix=/fail/", "script.5.1=result|1",
         "script.6.prefix=/early/", "script.6.1=write|x", "script.6.2=prepare|200|OK",
         "script.6.3=report"});
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    struct Case {
        const char* name;
        const char* path;
        const char* status;
        const char* body;
        const char* exit;
    } cases[] = {
        {"send_error with a message", "/msg/", "HTTP/1.1 404 Gone\r\n", "not here",
         "service_exit return_code: 200\n"},
        {"send_error without one", "/nomsg/", "HTTP/1.1 404 Gone\r\n", "",
         "service_exit return_code: 404\n"},
        {"500 through prepare", "/five/", "HTTP/1.1 500 Broken\r\n", "oops",
         "service_exit return_code: 200\n"},
        {"prepare twice", "/twice/", "HTTP/1.1 200 OK\r\n", "prepare 0\nprepare 1\n",
         "service_exit return_code: 200\n"},
        {"a failing service that sent nothing", "/fail/", "HTTP/1.1 500 ", "",
         "service_exit return_code: 500\n"},
        {"write before prepare", "/early/", "HTTP/1.1 200 OK\r\n", "write 1 0\nprepare 0\n",
         "service_exit return_code: 200\n"},
    };
    for (const Case& c : cases) {
        std::string reply = curl("-i " + h.url(c.path));
        EXPECT_EQ(0u, reply.find(c.status)) << c.name << "\n" << reply;
        EXPECT_TRUE(has(reply, c.body)) << c.name << "\n" << reply;
    }
    std::string cookies = curl("-i " + h.url("/twice/"));
    EXPECT_TRUE(has(cookies, "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n")) << cookies;
    EXPECT_EQ(0, h.stop());
    std::string t = traces(h);
    for (const Case& c : cases) EXPECT_TRUE(has(t, c.exit)) << c.name;
}

TEST_F(BrantTest, ProtectedPrefixes) {
    Harness h("branthost");
    std::string boot = h.engine(
        {"protect.1.prefix=/s/p/", "protect.1.1=add_header|WWW-Authenticate|Basic realm=\"r\"",
         "protect.1.2=reject|401|No|Denied", "protect.2.prefix=/s/ok/",
         std::string("protect.2.1=set_security_variables|alice|form|") + kCredential,
         "protect.3.prefix=/s/two/", "protect.3.1=reject|200|Fine|Allowed",
         "script.1.prefix=/s/", "script.1.1=stub", "script.1.2=prepare|200|OK",
         "script.1.3=report"});
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    std::string rejected = curl("-i " + h.url("/s/p/x"));
    EXPECT_EQ(0u, rejected.find("HTTP/1.1 401 ")) << rejected;
    EXPECT_TRUE(has(rejected, "WWW-Authenticate: Basic realm=\"r\"\r\n")) << rejected;
    EXPECT_FALSE(has(rejected, "scheme=")) << rejected;
    std::string allowed = curl("-u bob:pw -b 'sess=topsecret' " + h.url("/s/ok/y"));
    EXPECT_TRUE(has(allowed, "remote_user=bob\nauth_type=Basic\n")) << allowed;
    EXPECT_TRUE(has(allowed, std::string("cred_buf_len=40\ncred_buf=") + kCredentialHex + "\n"))
        << allowed;
    EXPECT_TRUE(has(curl(h.url("/s/two/")), "scheme=http\n")) << "a reject with 200 allows";
    EXPECT_EQ(0, h.stop());
    std::string t = traces(h);
    EXPECT_TRUE(has(t, "Request is protected\n")) << t;
    std::string raw;
    for (int i = 0; i < 40; ++i) raw += static_cast<char>(i);
    EXPECT_FALSE(has(t, raw.substr(1, 20))) << "the credential's bytes";
    for (const char* secret : {"topsecret", "Ym9iOnB3"}) EXPECT_FALSE(has(t, secret)) << secret;
}

TEST_F(BrantTest, WithoutARouterObject) {
    Harness h("branthost");
    std::string boot = h.engine(kReport);
    std::string text = pyxtest::read_file(boot);
    const std::string level = "qvl.plugin.log.level=";
    text.replace(text.find(level), level.size(), level + "NOISY|");
    pyxtest::write_file(boot, text);
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    EXPECT_EQ("<p>index</p>\n", curl(h.url("/index.html")));
    EXPECT_EQ(0, h.stop());
    std::string errors = pyxtest::read_file(h.file("errors.log"));
    const std::string line = "[hva error] No router object: the request is left to the server\n";
    EXPECT_TRUE(has(errors, line)) << errors;
    EXPECT_EQ(errors.find(line), errors.rfind(line)) << "one line for the request\n" << errors;
}
