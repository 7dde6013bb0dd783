// tessaroplug in txhost, with the test router's scripted engine and
// protected prefixes; the bootstrap path comes from the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostharness.h"
#include "httpcore_harness.h"
#include "platregistry.h"
#include "qvladapt.h"
#include "testsupport.h"

using hostharness::Harness;
using hostharness::has;
using httpcoretest::curl;
using httpcoretest::exchange;

namespace {

const char* kCredential = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJw==";
const char* kCredentialHex =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627";

void registry_boot(const std::string& path) {
    pyxplat::reg::Key key = nullptr;
    ASSERT_EQ(0, pyxplat::reg::create_key(pyxplat::reg::local_machine(), QVL_PRODUCT_KEY, &key));
    ASSERT_EQ(0, pyxplat::reg::set_value(key, "bootstrap.properties", pyxplat::reg::kTypeString,
                                         path.c_str(), static_cast<std::uint32_t>(path.size() + 1)));
    pyxplat::reg::close_key(key);
}

std::string conf(Harness& h, const std::string& more = "",
                 const std::string& listen = "Listen 127.0.0.1:0\n") {
    return listen + "ServerName tx.test\nDocumentRoot " + h.file("htdocs") + "\nFilter " +
           pyxtest::bin_dir() + "/libtessaroplug.so\nServerVersion 4\n" + more;
}

const std::vector<std::string> kReport = {"script.1.prefix=/s/", "script.1.1=stub",
                                          "script.1.2=prepare|200|OK", "script.1.3=report"};

struct TessaroTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

}  // namespace

TEST_F(TessaroTest, BannersAndTheStub) {
    Harness h("txhost");
    registry_boot(h.engine(kReport));
    ASSERT_TRUE(h.start(conf(h))) << h.errors();
    EXPECT_TRUE(has(h.output(), "\nHalvane TXAPI filter loaded\n")) << h.output();
    std::string page = curl("'" + h.url("/s/a%20b?x=1") + "' -H 'X-Last: yes'");
    EXPECT_TRUE(has(page, "scheme=http\nmethod=GET\nprotocol=HTTP/1.1\nreq_uri=/s/a b\n")) << page;
    EXPECT_TRUE(has(page, "remote_addr=127.0.0.1\nremote_host=127.0.0.1\n")) << page;
    EXPECT_TRUE(has(page, "query_string=x=1\nserver_name=tx.test\nserver_port=" +
                              std::to_string(h.port()) + "\nis_ssl=0\n"))
        << page;
    EXPECT_TRUE(has(page, "content_length=0\n")) << page;
    EXPECT_TRUE(has(page, "header Host=127.0.0.1:" + std::to_string(h.port()) + "\n")) << page;
    EXPECT_TRUE(has(page, "header X-Last=yes\n")) << page;
    EXPECT_FALSE(has(page, "header GET=")) << "the request line is no header\n" << page;
    std::string init = pyxtest::read_file(h.file("eng/tmp/init.log"));
    EXPECT_TRUE(has(init, "kind=8\nversion=1\nnumbers=-1 -1 1\n")) << init;
    EXPECT_TRUE(has(init, "port=80\nserver_name=localhost\nserver_software=Tessaro 4\n")) << init;
    EXPECT_EQ(0, h.stop());
    EXPECT_TRUE(has(h.output(), "\nHalvane TXAPI filter unloaded\n")) << h.output();
    EXPECT_TRUE(has(h.errors(), "version 2, events 34, \"Halvane TXAPI Filter\"")) << h.errors();
}

TEST_F(TessaroTest, NoRegistryValue) {
    Harness h("txhost");
    h.engine(kReport);
    ASSERT_TRUE(h.start(conf(h))) << h.errors();
    EXPECT_TRUE(has(h.output(), "\nHalvane TXAPI filter initialization failed. Return code = 1\n"))
        << h.output();
    EXPECT_TRUE(has(h.errors(), "FilterInit answered 3")) << h.errors();
    EXPECT_EQ("<p>index</p>\n", curl(h.url("/index.html")));
    EXPECT_EQ(0, h.stop());
}

TEST_F(TessaroTest, ProtectedRequests) {
    Harness h("txhost");
    registry_boot(h.engine(
        {"protect.1.prefix=/p/", "protect.1.1=add_header|WWW-Authenticate|Basic realm=\"r\"",
         "protect.1.2=reject|401|No|Denied",
         "protect.2.prefix=/index.html", "protect.2.1=add_header|X-Engine|yes",
         "protect.2.2=add_header|X-Two|2",
         "protect.3.prefix=/s/ok/",
         std::string("protect.3.1=set_security_variables|alice|form|") + kCredential,
         "protect.4.prefix=/s/two/", "protect.4.1=reject|200|Fine|Allowed",
         "script.1.prefix=/s/", "script.1.1=stub", "script.1.2=prepare|200|OK",
         "script.1.3=report"}));
    ASSERT_TRUE(h.start(conf(h))) << h.errors();
    std::string rejected = exchange(h.port(), "GET /p/x HTTP/1.0\r\n\r\n");
    EXPECT_EQ(0u, rejected.find("HTTP/1.1 401 Denied\r\n")) << rejected;
    EXPECT_TRUE(has(rejected, "WWW-Authenticate: Basic realm=\"r\"\r\n\r\n\r\n\r\n401 Access Denied\n"))
        << rejected;
    std::string file = curl("-i " + h.url("/index.html"));
    EXPECT_TRUE(has(file, "X-Engine: yes\r\nX-Two: 2\r\n")) << file;
    EXPECT_TRUE(has(file, "<p>index</p>\n")) << file;
    std::string allowed = curl("-u bob:pw -b 'sess=topsecret' " + h.url("/s/ok/y"));
    EXPECT_TRUE(has(allowed, "remote_user=alice\nauth_type=form\n")) << allowed;
    EXPECT_TRUE(has(allowed, std::string("cred_buf_len=40\ncred_buf=") + kCredentialHex + "\n"))
        << allowed;
    exchange(h.port(), "GET /s/two/ HTTP/1.0\r\n\r\n");
    EXPECT_EQ(0, h.stop());
    std::string log = h.script_log();
    EXPECT_TRUE(has(log, "protect /p/x\nadd_header 0\nreject 0\n")) << log;
    EXPECT_FALSE(has(log, "service /p/x")) << "a rejected request is not served\n" << log;
    EXPECT_TRUE(has(log, "service /s/two/")) << "a reject with 200 allows\n" << log;
    std::string t = h.trace();
    EXPECT_TRUE(has(t, "Service_Request: Saving header string: X-Engine: yes\r\nX-Two: 2\r\n\n")) << t;
    EXPECT_TRUE(has(t, "Response: Adding header string: ")) << t;
    std::string raw;
    for (int i = 0; i < 40; ++i) raw += static_cast<char>(i);
    EXPECT_FALSE(has(t, raw.substr(1, 20))) << "the credential's bytes";
    for (const char* secret : {"topsecret", "Ym9iOnB3"}) EXPECT_FALSE(has(t, secret)) << secret;
}

TEST_F(TessaroTest, TheServerServesWhatTheEngineLeaves) {
    Harness h("txhost");
    registry_boot(h.engine(kReport));
    ASSERT_TRUE(h.start(conf(h))) << h.errors();
    EXPECT_EQ("<p>index</p>\n", curl(h.url("/index.html")));
    EXPECT_EQ(0, h.stop());
    std::string t = h.trace();
    EXPECT_TRUE(has(t, "qvl_is_servlet_uri(): FALSE\n")) << t;
    EXPECT_TRUE(has(t, "Service_Request: No queued headers\n")) << "the slot stays NULL\n" << t;
    EXPECT_TRUE(has(t, "service_exit return_code: 0\n")) << t;
    EXPECT_TRUE(has(t, "Response: No queued headers\n")) << t;
}

TEST_F(TessaroTest, CallbacksAndVariables) {
    Harness h("txhost");
    registry_boot(h.engine(
        {"script.1.prefix=/auth/", "script.1.1=prepare|401|Unauthorized|WWW-Authenticate: Basic",
         "script.1.2=write|x", "script.2.prefix=/err/", "script.2.1=send_error|404|Gone|not here",
         "script.2.2=prepare|200|OK", "script.3.prefix=/s/", "script.3.1=stub",
         "script.3.2=alias|/a|64", "script.3.3=mime|a.html|64", "script.3.4=docroot",
         "script.3.5=prepare|200|OK", "script.3.6=report"}));
    ASSERT_TRUE(h.start(conf(h, "SetVar HTTPS on\nSetVar SERVER_PORT\n"))) << h.errors();
    std::string denied = exchange(h.port(), "GET /auth/ HTTP/1.0\r\n\r\n");
    EXPECT_EQ(0u, denied.find("HTTP/1.1 401 Unauthorized\r\n")) << denied;
    EXPECT_TRUE(has(denied, "WWW-Authenticate: Basic\r\n\r\n\r\n\r\n401 Access Denied\nx")) << denied;
    std::string gone = curl("-i " + h.url("/err/"));
    EXPECT_TRUE(has(gone, "HTTP/1.1 404 Gone\r\n")) << gone;
    EXPECT_TRUE(has(gone, "\r\n\r\nnot here")) << gone;
    std::string page = curl(h.url("/s/"));
    EXPECT_TRUE(has(page, "scheme=http\n")) << "\"on\" is not secure\n" << page;
    EXPECT_TRUE(has(page, "server_port=-1\nis_ssl=0\n")) << page;
    EXPECT_TRUE(has(page, "alias -1 \nmime -1 \ndocroot (null)\n")) << page;
    EXPECT_EQ(0, h.stop());
    EXPECT_TRUE(has(h.script_log(), "service /err/\nsend_error 0\nprepare 1\n")) << h.script_log();
}

TEST_F(TessaroTest, TheBodyIsHandedOutOnce) {
    Harness h("txhost");
    registry_boot(h.engine({}, "", "tessaroreadrouter.dll"));
    ASSERT_TRUE(h.start(conf(h))) << h.errors();
    EXPECT_EQ("counts 0:4 0:4 0:2 0:0\n", curl("--data-binary 0123456789 " + h.url("/b")));
    EXPECT_EQ("counts 0:0\n", curl(h.url("/b")));
    EXPECT_EQ(0, h.stop());
    EXPECT_TRUE(has(h.trace(), "tessaro_read_cb() = QVL_SUCCESS: attempted to read 4 bytes, "
                               "actually available 10 bytes\n"));
}

TEST_F(TessaroTest, SecureListener) {
    Harness h("txhost");
    ASSERT_EQ(0, pyxtest::run("openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=client "
                              "-keyout " + h.file("k.pem") + " -out " + h.file("c.pem") +
                              " -days 2 2>/dev/null"));
    std::string der;
    pyxtest::run("openssl x509 -in " + h.file("c.pem") + " -outform DER | xxd -p | tr -d '\\n'",
                 &der);
    registry_boot(h.engine(kReport));
    ASSERT_TRUE(h.start(conf(h, "", "Secure 127.0.0.1:0 AES128-SHA " + h.file("c.pem") + "\n")))
        << h.errors();
    std::string page = curl(h.url("/s/"));
    EXPECT_TRUE(has(page, "scheme=https\n")) << page;
    EXPECT_TRUE(has(page, "is_ssl=1\nssl_cert_len=" + std::to_string(der.size() / 2) +
                              "\nssl_cert=" + der + "\ncipher=128\n"))
        << page;
    EXPECT_EQ(0, h.stop());
}
