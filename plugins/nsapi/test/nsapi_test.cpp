// netsplug in nshost, with the test router's scripted engine and protected
// prefixes (and a router that calls back from another thread).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostharness.h"
#include "httpcore_harness.h"
#include "testsupport.h"

using hostharness::Harness;
using hostharness::has;
using httpcoretest::curl;
using httpcoretest::exchange;

namespace {

const char* kFuncs = "init_exit,auth_exit,service_exit,term_exit,printpblocks";

// An obj.conf for netsplug; service adds to the Service line.
std::string conf(Harness& h, const std::string& boot, const std::string& service = "",
                 const std::string& listen = "Listen 127.0.0.1:0\n") {
    return listen + "ServerName ns.test\nDocumentRoot " + h.file("htdocs") + "\nErrorLog " +
           h.file("errors.log") + "\nInit fn=\"load-modules\" shlib=\"" + pyxtest::bin_dir() +
           "/libnetsplug.so\" funcs=\"" + kFuncs + "\"\nInit fn=\"init_exit\" " +
           "bootstrap.properties=\"" + boot + "\"\nPathCheck fn=\"auth_exit\"\n" +
           "Service fn=\"service_exit\" usepath=\"no\" root=\"" + h.file("htdocs") + "\"" +
           service + "\n";
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct NsapiTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

}  // namespace

TEST_F(NsapiTest, TheStubComesFromTheBlocks) {
    Harness h("nshost");
    std::string boot = h.engine({"script.1.prefix=/s/", "script.1.1=stub", "script.1.2=docroot",
                                 "script.1.3=alias|/a/b.html|512", "script.1.4=prepare|200|OK",
                                 "script.1.5=report"});
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    std::string page = curl("'" + h.url("/s/x?a=1") + "' -H 'Host: name:8080' -H 'X-Test: v'");
    EXPECT_TRUE(has(page, "scheme=http\nmethod=GET\nprotocol=HTTP/1.1\nreq_uri=/s/x\n")) << page;
    EXPECT_TRUE(has(page, "remote_addr=127.0.0.1\nremote_host=127.0.0.1\n")) << page;
    EXPECT_TRUE(has(page, "query_string=a=1\nserver_name=name\nserver_port=" +
                              std::to_string(h.port()) + "\n"))
        << page;
    EXPECT_TRUE(has(page, "is_ssl=0\nssl_cert_len=0\nssl_cert=\ncipher=(null)\n")) << page;
    EXPECT_TRUE(has(page, "header x-test=v\n")) << page;
    EXPECT_TRUE(has(page, "cred_buf_len=0\n")) << page;
    EXPECT_TRUE(has(page, "docroot " + h.file("htdocs") + "\n")) << page;
    EXPECT_TRUE(has(page, "alias 0 " + h.file("htdocs") + "/a/b.html\n")) << page;
    // A request the engine does not serve: the router was asked about the host without its port.
    std::string file = curl("'" + h.url("/index.html") + "' -H 'Host: name:8080'");
    EXPECT_EQ("<p>index</p>\n", file);
    std::string init = pyxtest::read_file(h.file("eng/tmp/init.log"));
    EXPECT_TRUE(has(init, "kind=8\nversion=1\nnumbers=-1 -1 1\n")) << init;
    EXPECT_TRUE(has(init, "port=" + std::to_string(h.port()) + "\nserver_name=ns.test\n")) << init;
    EXPECT_EQ(0, h.stop());
    std::string trace = h.trace();
    EXPECT_TRUE(has(trace, "service_exit:  qvl_is_servlet_uri(/index.html,name) is FALSE\n"))
        << trace;
    EXPECT_TRUE(has(trace, "Enterred DllMain\n")) << "the unload is traced";
    std::string errors = pyxtest::read_file(h.file("errors.log"));
    EXPECT_TRUE(has(errors, "INIT DONE")) << errors;
}

TEST_F(NsapiTest, UsepathTakesThePathVariable) {
    Harness h("nshost");
    std::string boot = h.engine({"script.1.prefix=" + h.file("htdocs") + "/s/", "script.1.1=stub",
                                 "script.1.2=prepare|200|OK", "script.1.3=report"});
    ASSERT_TRUE(h.start(conf(h, boot)
                            .replace(conf(h, boot).find("usepath=\"no\""), 12, "usepath=\"YES\"")))
        << h.errors();
    std::string page = curl(h.url("/s/y"));
    EXPECT_TRUE(has(page, "req_uri=" + h.file("htdocs") + "/s/y\n")) << page;
    EXPECT_EQ(0, h.stop());
    std::string trace = h.trace();
    // One Inform line per service call, none from the authorisation step.
    EXPECT_EQ(1, count(trace, "ns_plugin: as_handler: Using the NSAPI path variable\n")) << trace;
    EXPECT_EQ(0, count(trace, "Using the NSAPI uri variable")) << trace;
}

TEST_F(NsapiTest, ResponseHeadersAndOrder) {
    Harness h("nshost");
    std::string boot = h.engine(
        {"script.1.prefix=/c/",
         "script.1.1=prepare|200|OK|Set-Cookie: a=1|Set-Cookie: b=2|X-Dup: 1|X-Dup: 2",
         "script.1.2=write|body", "script.2.prefix=/twice/", "script.2.1=prepare|200|OK",
         "script.2.2=prepare|201|Again", "script.2.3=report", "script.3.prefix=/early/",
         "script.3.1=write|x", "script.3.2=send_error|404|Gone|not here",
         "script.3.3=write|after"});
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    std::string head = curl("-i " + h.url("/c/"));
    EXPECT_TRUE(has(head, "set-cookie: a=1\r\n")) << head;
    EXPECT_TRUE(has(head, "set-cookie: b=2\r\n")) << head;
    EXPECT_TRUE(has(head, "x-dup: 2\r\n")) << head;
    EXPECT_FALSE(has(head, "x-dup: 1\r\n")) << head;
    EXPECT_TRUE(has(head, "\r\n\r\nbody")) << head;
    std::string twice = curl("-i " + h.url("/twice/"));
    EXPECT_TRUE(has(twice, "HTTP/1.1 200 OK\r\n")) << twice;
    EXPECT_TRUE(has(twice, "prepare 0\nprepare 7\n")) << twice;
    std::string early = curl("-i " + h.url("/early/"));
    EXPECT_TRUE(has(early, "HTTP/1.1 404 Gone\r\n")) << early;
    EXPECT_TRUE(has(early, "content-type: text/html\r\n")) << early;
    EXPECT_TRUE(has(early, "\r\n\r\nnot hereafter")) << early;
    EXPECT_EQ(0, h.stop());
    EXPECT_TRUE(has(h.script_log(), "service /early/\nwrite 7 0\nsend_error 0\n")) << h.script_log();
}

TEST_F(NsapiTest, SecureListeners) {
    Harness h("nshost");
    ASSERT_EQ(0, pyxtest::run("openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=client "
                              "-keyout " + h.file("k.pem") + " -out " + h.file("c.pem") +
                              " -days 2 2>/dev/null"));
    std::string der;
    pyxtest::run("openssl x509 -in " + h.file("c.pem") + " -outform DER | xxd -p | tr -d '\\n'",
                 &der);
    std::string boot = h.engine({"script.1.prefix=/s/", "script.1.1=stub", "script.1.2=prepare|200|OK",
                         "script.1.3=report"});
    std::string listen = "Listen 127.0.0.1:0\nSecure 127.0.0.1:0 RC4-MD5 - 40\n";
    ASSERT_TRUE(h.start(conf(h, boot, "", listen))) << h.errors();
    std::string out = h.output();
    int secure_port = std::atoi(out.c_str() + out.rfind("port ") + 5);
    std::string plain = curl(h.url("/s/"));
    EXPECT_TRUE(has(plain, "is_ssl=0\n")) << plain;
    std::string nocert = curl("http://127.0.0.1:" + std::to_string(secure_port) + "/s/");
    EXPECT_TRUE(has(nocert, "scheme=https\n")) << nocert;
    EXPECT_TRUE(has(nocert, "is_ssl=1\nssl_cert_len=0\nssl_cert=\ncipher=RC4-MD5_40\n")) << nocert;
    EXPECT_EQ(0, h.stop());

    Harness c("nshost");
    boot = c.engine({"script.1.prefix=/s/", "script.1.1=stub", "script.1.2=prepare|200|OK",
                         "script.1.3=report"});
    ASSERT_TRUE(c.start(conf(c, boot, "", "Secure 127.0.0.1:0 AES128-SHA " + h.file("c.pem") + "\n")))
        << c.errors();
    std::string withcert = curl(c.url("/s/"));
    EXPECT_TRUE(has(withcert, "is_ssl=1\nssl_cert_len=" + std::to_string(der.size() / 2) +
                                  "\nssl_cert=" + der + "\ncipher=AES128-SHA_128\n"))
        << withcert << "\n" << der;
    EXPECT_EQ(0, c.stop());
    EXPECT_FALSE(has(c.trace(), der.substr(0, 40))) << "no certificate bytes in the trace";
}

TEST_F(NsapiTest, ProtectedPrefixes) {
    Harness h("nshost");
    std::string boot = h.engine(
        {"protect.1.prefix=/p/", "protect.1.1=add_header|WWW-Authenticate|Basic realm=\"r\"",
         "protect.1.2=reject|401|No|Denied", "protect.2.prefix=/ok/",
         "protect.2.1=set_security_variables|alice|form|c2VjcmV0LWNyZWQ=",
         "script.1.prefix=/", "script.1.1=stub", "script.1.2=prepare|200|OK",
         "script.1.3=report"});
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    std::string rejected = curl("-i " + h.url("/p/x"));
    EXPECT_TRUE(has(rejected,
                    "HTTP/1.1 401 Failure during Authentication Process detected by Halvane\r\n"))
        << rejected;
    EXPECT_TRUE(has(rejected, "WWW-Authenticate: Basic realm=\"r\"\r\n")) << rejected;
    EXPECT_FALSE(has(rejected, "service")) << rejected;
    std::string allowed = curl("-u bob:pw -b 'sess=topsecret' " + h.url("/ok/y"));
    EXPECT_TRUE(has(allowed, "remote_user=alice\nauth_type=form\n")) << allowed;
    EXPECT_TRUE(has(allowed, "cred_buf_len=11\ncred_buf=7365637265742d63726564\n")) << allowed;
    std::string basic = curl("-u bob:pw " + h.url("/z"));
    EXPECT_TRUE(has(basic, "remote_user=bob\nauth_type=basic\n")) << basic;
    EXPECT_EQ(0, h.stop());
    EXPECT_TRUE(has(h.script_log(), "protect /p/x\nadd_header 0\nreject 0\n")) << h.script_log();
    std::string trace = h.trace();
    EXPECT_TRUE(has(trace, "is protected\n")) << trace;
    // (the test router lists its own rules, the Base64 credential among them)
    for (const char* secret : {"secret-cred", "topsecret", "Ym9iOnB3"})
        EXPECT_FALSE(has(trace, secret)) << secret;
    EXPECT_TRUE(has(trace, "authorization: (14 bytes)\n")) << trace;
    EXPECT_TRUE(has(trace, "PRIVATE_CREDENTIAL=(11 bytes)")) << trace;
}

TEST_F(NsapiTest, CallbacksRefuseOtherThreads) {
    Harness h("nshost");
    std::string boot = h.engine({}, "", "nsapithreadrouter.dll");
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    std::string page = curl("-d 12345678 " + h.url("/t"));
    EXPECT_EQ("read 1\nalias 1\n", page);
    EXPECT_EQ(0, h.stop());
    std::string trace = h.trace();
    EXPECT_TRUE(has(trace, "ThreadID Error in ns_read_cb\n")) << trace;
    EXPECT_TRUE(has(trace, "ThreadID Error in ns_alias_translation_cb\n")) << trace;
}

TEST_F(NsapiTest, RequestBodiesAndBadLengths) {
    Harness h("nshost");
    std::string boot = h.engine({"script.1.prefix=/e/", "script.1.1=read|5",
                                 "script.1.2=prepare|200|OK", "script.1.3=write_body",
                                 "script.2.prefix=/n/", "script.2.1=stub", "script.2.2=prepare|200|OK",
                                 "script.2.3=report"});
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    EXPECT_EQ("0123456789", curl("--data-binary 0123456789 " + h.url("/e/")));
    struct Case {
        const char* name;
        const char* length;
    } cases[] = {{"negative", "-5"}, {"not a number", "12abc"}, {"above 2^31-1", "2147483648"}};
    for (const Case& c : cases) {
        std::string reply = exchange(h.port(), std::string("GET /n/ HTTP/1.0\r\nContent-Length: ") +
                                                   c.length + "\r\n\r\n");
        EXPECT_TRUE(has(reply, "content_length=0\n")) << c.name << "\n" << reply;
    }
    EXPECT_EQ(0, h.stop());
}

TEST_F(NsapiTest, TheHostKitAnswersBadRequests) {
    Harness h("nshost");
    std::string boot = h.engine({"script.1.prefix=/s/", "script.1.1=prepare|200|OK|Content-Length: 2",
                                 "script.1.2=write|ok"});
    ASSERT_TRUE(h.start(conf(h, boot))) << h.errors();
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"no protocol", "GET /\r\n\r\n", "HTTP/1.1 400 "},
        {"another major version", "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 "},
        {"a request line too long", "GET /" + std::string(9000, 'a') + " HTTP/1.0\r\n\r\n",
         "HTTP/1.1 414 "},
        {"a chunked body", "POST /s/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 411 "},
        {"a missing file", "GET /nothing.html HTTP/1.0\r\n\r\n", "HTTP/1.1 404 "},
        {"a path out of the root", "GET /../boot HTTP/1.0\r\n\r\n", "HTTP/1.1 404 "},
    };
    for (const Case& c : cases) {
        std::string reply = exchange(h.port(), c.request);
        EXPECT_EQ(0u, reply.find(c.status)) << c.name << "\n" << reply.substr(0, 200);
    }
    // Two requests on one connection, the second closing it.
    std::string two = exchange(h.port(),
                               "GET /s/ HTTP/1.1\r\nHost: x\r\n\r\nGET /index.html HTTP/1.1\r\n"
                               "Host: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(0u, two.find("HTTP/1.1 200 OK\r\n")) << two;
    EXPECT_TRUE(has(two, "\r\n\r\nokHTTP/1.1 200 OK\r\n")) << two;
    EXPECT_TRUE(has(two, "<p>index</p>\n")) << two;
    EXPECT_EQ(0, h.stop());
}

TEST_F(NsapiTest, AFailedInitAbortsEveryRequest) {
    Harness h("nshost");
    h.engine({});
    ASSERT_TRUE(h.start(conf(h, h.file("eng/none.properties")))) << h.errors();
    std::string reply = curl("-i " + h.url("/index.html"));
    EXPECT_TRUE(has(reply, "HTTP/1.1 500 ")) << reply;
    EXPECT_EQ(0, h.stop());
    std::string errors = pyxtest::read_file(h.file("errors.log"));
    EXPECT_TRUE(has(errors, "[failure] [hva error]: Failed to load bootstrap properties file: " +
                                h.file("eng/none.properties")))
        << errors;
    EXPECT_TRUE(has(errors, "[failure] [hva error]: ORVO Halvane Initialization Error occurred.\n"))
        << errors;
}
