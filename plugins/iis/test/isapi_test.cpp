// isapiplug in isapihost with the test router's scripted engine: the filter's
// rewrite and authentication, the extension's stub and callbacks, the
// client certificate and the identities of concurrent requests.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hostharness.h"
#include "httpcore_harness.h"
#include "iistestenv.h"

using hostharness::Harness;
using hostharness::has;
using httpcoretest::curl;
using httpcoretest::exchange;

namespace {

constexpr const char* kExtension = "/scripts/isapiplug.dll";

std::string conf(Harness& h, const std::string& listen = "Listen 127.0.0.1:0\n",
                 const std::string& more = "") {
    return listen + "ServerName iis.test\nDocumentRoot " + h.file("htdocs") + "\nLibrary " +
           pyxtest::bin_dir() + "/libisapiplug.so\nWaitReady\n" + more;
}

const std::vector<std::string> kReport = {"script.1.prefix=/app/", "script.1.1=stub",
                                          "script.1.2=prepare|200|OK", "script.1.3=report",
                                          "script.2.prefix=/s/", "script.2.1=stub",
                                          "script.2.2=prepare|200|OK", "script.2.3=report"};

struct IsapiTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    Harness h{"isapihost"};
    void boot(const std::vector<std::string>& rules, const std::string& more = "") {
        iistest::product(h.engine(rules, more), kExtension);
        iistest::iis3();
    }
};

}  // namespace

TEST_F(IsapiTest, VersionsAndFlags) {
    struct Case {
        const char* name;
        const char* more;
        const char* flags;
    } cases[] = {
        {"security on", "", "flags 86203"},
        {"security off", "qvl.security.enabled=false\n", "flags 84203"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxtest::PlatformSandbox own;
        Harness one("isapihost");
        iistest::product(one.engine(kReport, c.more), kExtension);
        iistest::iis3();
        ASSERT_TRUE(one.start(conf(one))) << one.errors();
        EXPECT_EQ(0, one.stop());
        std::string e = one.errors();
        EXPECT_TRUE(has(e, std::string("filter loaded: version 00040000, ") + c.flags +
                               ", \"ORVO Halvane Application Server Engine\""))
            << e;
        EXPECT_TRUE(has(e, "extension loaded: version 00040000, \"ORVO Halvane Application "
                           "Server Engine\""))
            << e;
    }
}

TEST_F(IsapiTest, RewriteAndLog) {
    boot(kReport);
    ASSERT_TRUE(h.start(conf(h))) << h.errors();
    struct Case {
        const char* name;
        std::string request;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"servlet path and query", "/app/x?y=1",
         {"req_uri=/app/x\n", "query_string=y=1\n", "server_name=iis.test\n", "is_ssl=0\n"},
         {"x-orvo-old-url"}},
        {"escaped path keeps its query", "/s/a%20b?y=1",
         {"req_uri=/s/a b\n", "query_string=y=1\n"}, {}},
        {"old-URL header of a client", std::string(kExtension) + "?q=2' -H 'x-orvo-old-url: /app/evil",
         {}, {"/app/evil"}},
        {"not a servlet", "/index.html", {"<p>index</p>"}, {"req_uri="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = curl("'" + h.url(c.request) + "'");
        for (const auto& p : c.present) EXPECT_TRUE(has(page, p)) << p << "\n" << page;
        for (const auto& a : c.absent) EXPECT_FALSE(has(page, a)) << a << "\n" << page;
    }
    std::string secret = curl("-u bob:pw -b 'sess=topsecret' " + h.url("/app/secret"));
    EXPECT_TRUE(has(secret, "header cookie=sess=topsecret\n")) << "the engine gets it\n" << secret;
    EXPECT_EQ(0, h.stop());
    std::string t = h.trace();
    EXPECT_TRUE(has(t, "Service Request Parameters:")) << "trace is on";
    EXPECT_TRUE(has(t, "ALL_HTTP == ")) << t;
    for (const char* hidden : {"topsecret", "Ym9iOnB3"}) EXPECT_FALSE(has(t, hidden)) << hidden;
    std::string e = h.errors();
    EXPECT_TRUE(has(e, "isapihost: log GET /app/x?y=1\n")) << e;
    EXPECT_TRUE(has(e, "isapihost: log GET /s/a b?y=1\n")) << e;
    EXPECT_TRUE(has(e, "isapihost: log GET /index.html\n")) << e;
    EXPECT_TRUE(has(e, std::string("isapihost: log GET ") + kExtension + "\n"))
        << "a client's old-URL header changes nothing\n" << e;
}

TEST_F(IsapiTest, TheExtensionUrlWithoutOldUrl) {
    boot({"script.1.prefix=/scripts/", "script.1.1=stub", "script.1.2=prepare|200|OK",
          "script.1.3=report"});
    ASSERT_TRUE(h.start(conf(h))) << h.errors();
    std::string page = curl("'" + h.url(std::string(kExtension) + "?q=2") +
                            "' -H 'x-orvo-old-url: /elsewhere'");
    EXPECT_TRUE(has(page, std::string("req_uri=") + kExtension + "\nremote_addr=")) << page;
    EXPECT_TRUE(has(page, "query_string=q=2\n")) << page;
    EXPECT_FALSE(has(page, "/elsewhere")) << page;
    EXPECT_EQ(0, h.stop());
}

TEST_F(IsapiTest, ProtectStage) {
    boot({"protect.1.prefix=/p/", "protect.1.1=reject|401|No|Denied",
          "protect.2.prefix=/nf/", "protect.2.1=reject|404|Gone|x",
          "protect.3.prefix=/s/ok/",
          "protect.3.1=set_security_variables|alice|form|AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJw==",
          "protect.4.prefix=/s/no/",
          "protect.4.1=set_security_variables|mallory|form|AAEC",
          "protect.4.2=reject|403|No|Denied",
          "script.1.prefix=/s/", "script.1.1=stub", "script.1.2=prepare|200|OK",
          "script.1.3=report"});
    ASSERT_TRUE(h.start(conf(h, "Listen 127.0.0.1:0\nThreads 1\n"))) << h.errors();
    struct Case {
        const char* name;
        const char* path;
        std::string status_line;
    } cases[] = {
        {"401 with its phrase", "/p/x", "HTTP/1.1 401 Access Denied\r\n"},
        {"404 as its number", "/nf/x", "HTTP/1.1 404 "},
        {"403 with its phrase", "/s/no/x", "HTTP/1.1 403 Request Forbidden\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = exchange(h.port(), std::string("GET ") + c.path + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(0u, answer.find(c.status_line)) << answer;
    }
    std::string allowed = curl(h.url("/s/ok/y"));
    EXPECT_TRUE(has(allowed, "remote_user=alice\nauth_type=form\n")) << allowed;
    EXPECT_TRUE(has(allowed, "cred_buf_len=40\ncred_buf=000102030405060708090a0b0c0d0e0f1011121314"))
        << allowed;
    std::string next = curl(h.url("/s/after"));
    EXPECT_TRUE(has(next, "remote_user=(null)\nauth_type=(null)\n")) << next;
    EXPECT_TRUE(has(next, "cred_buf_len=0\n")) << next;
    EXPECT_EQ(0, h.stop());
    std::string log = h.script_log();
    EXPECT_FALSE(has(log, "service /p/x")) << log;
    EXPECT_FALSE(has(log, "service /s/no/x")) << "a rejection ends in the filter\n" << log;
}

TEST_F(IsapiTest, CallbackRows) {
    boot({"script.1.prefix=/rw/", "script.1.1=read|7", "script.1.2=prepare|200|OK|X-A: 1",
          "script.1.3=write_body", "script.1.4=prepare|200|OK", "script.1.5=send_error|404|No|z",
          "script.1.6=alias|/index.html|512", "script.1.7=mime|a.html|64", "script.1.8=docroot",
          "script.1.9=report",
          "script.2.prefix=/err/", "script.2.1=send_error|404|Gone|not here",
          "script.3.prefix=/empty/", "script.3.1=send_error|500|Bad|",
          "script.4.prefix=/fail/", "script.4.1=result|1"});
    ASSERT_TRUE(h.start(conf(h))) << h.errors();
    std::string body(100000, 'b');
    for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
    pyxtest::write_file(h.file("post.bin"), body);
    std::string echoed = curl("-s -i --data-binary @" + h.file("post.bin") + " " + h.url("/rw/"));
    EXPECT_TRUE(has(echoed, "HTTP/1.1 200 OK\r\n")) << echoed.substr(0, 300);
    EXPECT_TRUE(has(echoed, "X-A:1\r\n")) << echoed.substr(0, 300);
    EXPECT_TRUE(has(echoed, body)) << "the body past the preloaded 48 KiB";
    EXPECT_TRUE(has(echoed, "read 0 100000\nprepare 0\nwrite_body 0 100000\nprepare 7\nsend_error 7\n"))
        << echoed.substr(echoed.size() > 400 ? echoed.size() - 400 : 0);
    EXPECT_TRUE(has(echoed, "mime -1 \ndocroot (null)\n")) << echoed.substr(echoed.size() - 200);
    EXPECT_TRUE(has(echoed, "alias 0 " + h.file("htdocs/index.html"))) << echoed.substr(echoed.size() - 200);
    std::string gone = curl("-i " + h.url("/err/"));
    EXPECT_TRUE(has(gone, "HTTP/1.1 404 Gone\r\n")) << gone;
    EXPECT_TRUE(has(gone, "Content-Type:text/html\r\n")) << gone;
    EXPECT_TRUE(has(gone, "Content-Length:8\r\n\r\nnot here")) << gone;
    std::string empty = curl("-i " + h.url("/empty/"));
    EXPECT_TRUE(has(empty, "Content-Length:0\r\n\r\n")) << empty;
    std::string failed = curl("-i " + h.url("/fail/"));
    EXPECT_TRUE(has(failed, "HTTP/1.1 500 Internal Server Error\r\n")) << failed;
    EXPECT_TRUE(has(failed, "Content-Length:459\r\n")) << failed;
    size_t at = failed.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(459u, failed.size() - at - 4);
    EXPECT_EQ(0u, failed.find("<HTML>\r\n<HEAD>", at + 4) - at - 4) << failed;
    EXPECT_EQ(0, h.stop());
}

TEST_F(IsapiTest, SecureListenerCertificates) {
    struct Case {
        const char* name;
        const char* addext;  // makes the certificate large
        int iis;
    } cases[] = {
        {"small certificate", "", 4},
        {"certificate over 4096 bytes", "-addext nsComment=", 4},
        {"IIS 3 has no certificate", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxtest::PlatformSandbox own;
        Harness one("isapihost");
        std::string ext = c.addext;
        if (!ext.empty())
            ext += std::string(6000, 'x');
        ASSERT_EQ(0, pyxtest::run("openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=client " +
                                  ext + " -keyout " + one.file("k.pem") + " -out " +
                                  one.file("c.pem") + " -days 2 2>/dev/null"));
        std::string der;
        pyxtest::run("openssl x509 -in " + one.file("c.pem") +
                         " -outform DER | xxd -p | tr -d '\\n'",
                     &der);
        iistest::product(one.engine(kReport), kExtension);
        if (c.iis == 4)
            iistest::iis4(one.root(), iistest::sites(":80:"));
        else
            iistest::iis3();
        ASSERT_TRUE(one.start(conf(one, "Secure 127.0.0.1:0 AES128-SHA " + one.file("c.pem") +
                                            "\nInstanceMetaPath /LM/W3SVC/2\n")))
            << one.errors();
        std::string page = curl(one.url("/app/"));
        EXPECT_TRUE(has(page, "scheme=https\n")) << page;
        if (c.iis == 4) {
            EXPECT_TRUE(has(page, "is_ssl=1\nssl_cert_len=" + std::to_string(der.size() / 2) +
                                      "\nssl_cert=" + der + "\n"))
                << page.substr(0, 600);
            EXPECT_TRUE(has(page, "host_id=1\n")) << page;
        } else {
            EXPECT_TRUE(has(page, "is_ssl=1\nssl_cert_len=0\n")) << page;
            EXPECT_TRUE(has(page, "host_id=0\n")) << page;
        }
        EXPECT_EQ(0, one.stop());
    }
}

TEST_F(IsapiTest, ConcurrentIdentities) {
    std::vector<std::string> rules;
    for (int i = 0; i < 8; ++i) {
        std::string n = std::to_string(i + 1);
        rules.push_back("protect." + n + ".prefix=/s/p" + n + "/");
        rules.push_back("protect." + n + ".1=set_security_variables|user" + n + "|form|AAEC");
    }
    rules.insert(rules.end(), {"script.1.prefix=/s/", "script.1.1=stub",
                               "script.1.2=prepare|200|OK", "script.1.3=report"});
    boot(rules);
    ASSERT_TRUE(h.start(conf(h, "Listen 127.0.0.1:0\nThreads 4\n"))) << h.errors();
    std::vector<std::string> pages(16);
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            std::string path = i % 2 ? "/s/p" + std::to_string(i / 2 + 1) + "/x" : "/s/open";
            std::string all;
            for (int round = 0; round < 4; ++round) all += curl(h.url(path));
            pages[i] = all;
        });
    for (auto& t : clients) t.join();
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        if (i % 2) {
            std::string user = "remote_user=user" + std::to_string(i / 2 + 1) + "\n";
            size_t n = 0;
            for (size_t at = pages[i].find(user); at != std::string::npos;
                 at = pages[i].find(user, at + 1))
                ++n;
            EXPECT_EQ(4u, n) << pages[i];
        } else {
            EXPECT_FALSE(has(pages[i], "remote_user=user")) << pages[i];
        }
    }
    EXPECT_EQ(0, h.stop());
}
