// Whole requests over real handshakes with the engine, a key database from
// kdbmake and clients nobody here wrote (curl, openssl s_client,
// gnutls-cli, Java's), the tests' SSL 2.0 client and the engine's own client
// for suites nobody else speaks; a CGI script shows the environment the
// request got.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "httpcore_harness.h"
#include "ssltestutil.h"
#include "testsupport.h"

using httpcoretest::Server;
using ssltest::Engine;
using ssltest::Install;

namespace {

const char kSslIp[] = "127.0.0.2";

const char kEnvScript[] =
    "#!/bin/sh\n"
    "printf 'Content-Type: text/plain\\n\\n'\n"
    "env\n";

using Env = std::map<std::string, std::string>;

// The environment in a reply (head and body); the first value of a name counts.
Env parse_env(const std::string& text) {
    Env env;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t eq = line.find('=');
        if (eq != std::string::npos && line.find(' ') > eq)
            env.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return env;
}

std::string names_with(const Env& env, const std::string& prefix) {
    std::string out;
    for (const auto& e : env)
        if (e.first.compare(0, prefix.size(), prefix) == 0)
            out += e.first + " ";
    return out;
}

class RealRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new pyxtest::TempDir;
        std::string d = keys_->path();
        auto sh = [&](const std::string& c) {
            std::string out;
            int rc = pyxtest::run("cd " + d + " && (" + c + ") 2>&1", &out);
            if (rc != 0)
                ADD_FAILURE() << c << "\n" << out;
        };
        const std::string req = "openssl req -sha1 -newkey rsa:1024 -nodes -days 30 ";
        sh(req + "-x509 -keyout ca.key -out ca.pem -subj '/CN=Test CA/O=Widgets'");
        sh(req +
           "-x509 -keyout srv.key -out srv.pem "
           "-subj '/CN=localhost/O=ORVO Test/L=Leeds/C=GB/postalCode=LS1 4AP'");
        sh("openssl req -sha1 -newkey rsa:2048 -nodes -keyout cli.key -out cli.csr -subj '/CN=John "
           "Smith/OU=Sales/O=Widgets/C=GB'");
        sh("openssl x509 -req -sha1 -in cli.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 "
           "-out cli.pem");
        sh("openssl x509 -in cli.pem -outform DER | base64 -w0 > cli.b64");
        std::string kdbmake = pyxtest::bin_dir() + "/kdbmake";
        sh(kdbmake + " keys.kdb pw1234 server:srv.pem:srv.key:d ca:ca.pem::t");
        sh(kdbmake + " --stash keys.sth pw1234");
        // The engine as client: the client's key, and the server's own certificate trusted.
        sh(kdbmake + " peer.kdb pw1234 peer:cli.pem:cli.key:d srv:srv.pem::t");
        // The engine validates SHA-1 signatures; curl checks the client's own
        // certificate against the security level before its --ciphers apply.
        sh("openssl pkcs12 -export -in cli.pem -inkey cli.key -out cli.p12 -passout pass:pw1234");
        // SSL 3.0 and the old suites are switched off in Java's defaults.
        pyxtest::write_file(key("java.security"),
                            "jdk.tls.disabledAlgorithms=\njdk.certpath.disabledAlgorithms=\n"
                            "jdk.tls.legacyAlgorithms=\n");
        pyxtest::write_file(key("seclevel0.cnf"),
                            "openssl_conf = c\n[c]\nssl_conf = s\n[s]\nsystem_default = d\n"
                            "[d]\nCipherString = DEFAULT@SECLEVEL=0\n");
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }
    void SetUp() override {
        const char* old = getenv("PYX_CIPHER_TLSV1");
        had_tls_setting_ = old != nullptr;
        old_tls_setting_ = old ? old : "";
        setenv("PYX_CIPHER_TLSV1", "514", 1);
    }
    void TearDown() override {
        if (had_tls_setting_)
            setenv("PYX_CIPHER_TLSV1", old_tls_setting_.c_str(), 1);
        else
            unsetenv("PYX_CIPHER_TLSV1");
    }

    static std::string key(const std::string& name) { return keys_->file(name); }

    // apache with a plain main server and an SSL virtual host with the lines.
    std::unique_ptr<Server> start(const std::string& vhost, const std::string& main = "") {
        auto s = std::make_unique<Server>(
            install_.load() + "ScriptAlias /cgi-bin/ cgi/\nKeyfile " + key("keys.kdb") + "\n" +
            main + "Listen " + kSslIp + ":0\n<VirtualHost " + kSslIp +
            ">\nServerName ssl.test\nSSLEnable\n" + vhost + "</VirtualHost>\n");
        s->put("cgi/env", kEnvScript, true);
        s->put("htdocs/a.txt", "hello\n");
        if (!s->start())
            ADD_FAILURE() << s->error_log();
        port_ = ssltest::port_of(s->error_log(), kSslIp);
        return s;
    }

    std::string https(const std::string& path) const {
        return "'https://" + std::string(kSslIp) + ":" + std::to_string(port_) + path + "'";
    }

    // curl over TLS 1.0 with NULL-SHA, with or without the client's certificate.
    std::string curl(const std::string& args, bool cert = false) const {
        return run_curl(
            "-k --tlsv1.0 --tls-max 1.0 --ciphers 'NULL-SHA:@SECLEVEL=0' " +
            (cert ? "--cert " + key("cli.pem") + " --key " + key("cli.key") + " " : std::string()) +
            args);
    }
    static std::string run_curl(const std::string& args) {
        std::string out;
        pyxtest::run("OPENSSL_CONF=" + key("seclevel0.cnf") + " curl -s --max-time 60 " + args,
                     &out);
        return out;
    }
    // The Java client over SSL 3.0 with one suite; with the client's
    // certificate when cert is set.
    std::string java(const std::string& path, const std::string& suite, bool cert = false,
                     const std::string& protocol = "SSLv3", int count = 1) const {
        const char* java = getenv("SSL_TEST_JAVA");
        const char* classes = getenv("SSL_TEST_CLASSES");
        std::string out;
        pyxtest::run(
            std::string(java ? java : "java") + " -Djava.security.properties=" +
                key("java.security") + " -cp " + (classes ? classes : ".") + " ssltest.SslGet " +
                kSslIp + " " + std::to_string(port_) + " '" + path + "' " + protocol + " " + suite +
                (cert ? " " + key("cli.p12") + " pw1234 " + std::to_string(count) : "") + " 2>&1",
            &out);
        return out;
    }
    // What a client saw of one GET: "java:<suite>" the Java client over SSL
    // 3.0, "ssl2:<kind>" the SSL 2.0 client, "peer:<code>" the engine's own
    // client over SSL 3.0.
    std::string fetch(const std::string& client, const std::string& path) const {
        size_t colon = client.find(':');
        std::string how = client.substr(0, colon), what = client.substr(colon + 1);
        if (how == "java")
            return java(path, what);
        std::string request = "'GET " + path + " HTTP/1.0\\r\\n\\r\\n'";
        std::string out;
        if (how == "ssl2")
            pyxtest::run("timeout 60 /usr/bin/python3 " + pyxtest::source_dir() +
                             "/../../pyxssl/test/ssl2client.py --host " + kSslIp + " --port " +
                             std::to_string(port_) + " --kinds " + what + " --request " + request +
                             " 2>&1",
                         &out);
        else
            pyxtest::run("env -u PYX_CIPHER_TLSV1 timeout 60 " + pyxtest::bin_dir() +
                             "/pyxtlspeer client -k " + key("peer.kdb") + " -p pw1234 -s " + what +
                             " -c " + kSslIp + ":" + std::to_string(port_) + " -r " + request +
                             " 2>&1",
                         &out);
        return out;
    }
    std::string status(const std::string& path, bool cert = false,
                       const std::string& more = "") const {
        return curl("-o /dev/null -w '%{http_code}' " + more + " " + https(path), cert);
    }

    static pyxtest::TempDir* keys_;
    pyxtest::PlatformSandbox sandbox_;
    Install install_{Engine::kReal};
    int port_ = 0;
    bool had_tls_setting_ = false;
    std::string old_tls_setting_;
};

pyxtest::TempDir* RealRequestTest::keys_ = nullptr;

TEST_F(RealRequestTest, TheEnvironmentOverTls10) {
    auto s = start("SSLClientAuth 1\n");
    Env plain = parse_env(httpcoretest::curl("'" + s->url("/cgi-bin/env") + "'"));
    EXPECT_EQ(plain["HTTPS"], "OFF");
    EXPECT_EQ(names_with(plain, "SSL_") + names_with(plain, "HTTPS_"), "");

    Env none = parse_env(curl(https("/cgi-bin/env")));
    EXPECT_EQ(none["HTTPS"], "ON") << s->error_log();
    EXPECT_EQ(none["SSL_PROTOCOL_VERSION"], "TLSV1");
    EXPECT_EQ(names_with(none, "HTTPS_") + names_with(none, "SSL_C"), "");
    EXPECT_EQ(none["SSL_SERVER_CN"], "localhost");
    EXPECT_NE(none["SSL_SERVER_DN"].find("CN=localhost"), std::string::npos);
    EXPECT_EQ(names_with(none, "SSL_SERVER_"),
              "SSL_SERVER_C SSL_SERVER_CN SSL_SERVER_DN SSL_SERVER_L SSL_SERVER_O ");

    Env cert = parse_env(curl(https("/cgi-bin/env"), true));
    std::string body = pyxtest::read_file(key("cli.b64"));
    EXPECT_EQ(cert["SSL_CLIENT_CERTBODY"], body) << s->error_log();
    EXPECT_EQ(cert["SSL_CLIENT_CERTBODYLEN"], std::to_string(body.size()));
    EXPECT_EQ(cert["SSL_CLIENT_CN"], "John Smith");
    EXPECT_EQ(cert["SSL_CLIENT_OU"], "Sales");
    EXPECT_EQ(cert["SSL_CLIENT_ICN"], "Test CA");
    EXPECT_EQ(cert["SSL_CLIENT_NEWSESSIONID"], "TRUE");
    EXPECT_FALSE(cert["SSL_CLIENT_SESSIONID"].empty());
    EXPECT_FALSE(cert["SSL_CLIENT_SERIALNUM"].empty());
    EXPECT_EQ(names_with(cert, "HTTPS_"), "");
}

TEST_F(RealRequestTest, AResumedSessionIsNotNew) {
    auto s = start("SSLClientAuth 1\n");
    std::string d = keys_->path();
    std::string base =
        "printf 'GET /cgi-bin/env HTTP/1.0\\r\\n\\r\\n' | timeout 30 openssl s_client "
        "-quiet -tls1 -cipher 'NULL-SHA:@SECLEVEL=0' -connect " +
        std::string(kSslIp) + ":" + std::to_string(port_) + " -cert " + key("cli.pem") + " -key " +
        key("cli.key") + " ";
    pyxtest::TempDir work;
    std::string first, second;
    pyxtest::run(base + "-sess_out " + work.file("sess") + " 2>/dev/null", &first);
    pyxtest::run(base + "-sess_in " + work.file("sess") + " 2>/dev/null", &second);
    Env a = parse_env(first), b = parse_env(second);
    EXPECT_EQ(a["SSL_CLIENT_NEWSESSIONID"], "TRUE") << first << s->error_log();
    EXPECT_EQ(b["SSL_CLIENT_NEWSESSIONID"], "FALSE") << second;
    EXPECT_EQ(a["SSL_CLIENT_SESSIONID"], b["SSL_CLIENT_SESSIONID"]);
    EXPECT_EQ(b["SSL_CLIENT_CN"], "John Smith");
}

TEST_F(RealRequestTest, RulesOverTls10) {
    struct Case {
        const char* name;
        std::string vhost;
        bool cert;
        std::string status;
        std::string log;
    } cases[] = {
        {"type 0 sets no client variable and ignores the certificate", "SSLClientAuth 0\n", true,
         "200", ""},
        {"type 2 without a certificate", "SSLClientAuth 2\n", false, "403",
         "mod_orvo_ssl: Client did not supply a certificate."},
        {"type 2 with a certificate", "SSLClientAuth 2\n", true, "200", ""},
        {"SSLV3 refuses TLS 1.0", "<Location /cgi-bin/>\nSSLVersion SSLV3\n</Location>\n", false,
         "403",
         "mod_orvo_ssl_clientAuth: Access denied to object due to invalid SSL version TLSV1, "
         "expected SSLV3"},
        {"a ban list refuses TLS 1.0", "<Location /cgi-bin/>\nSSLCipherBan 27\n</Location>\n",
         false, "403", "mod_orvo_ssl: unable to get cipher in checkBanCipher"},
        {"a require list refuses TLS 1.0",
         "<Location /cgi-bin/>\nSSLCipherRequire 32\n</Location>\n", false, "403",
         "mod_orvo_ssl: cipher is NULL in checkRequireCipher"},
        {"an expression on the certificate",
         "SSLClientAuth 1\n<Location /cgi-bin/>\nSSLClientAuthRequire CN = \"John Smith\" && "
         "IO = Widgets\n</Location>\n",
         true, "200", ""},
        {"an expression without the certificate",
         "SSLClientAuth 1\n<Location /cgi-bin/>\nSSLClientAuthRequire CN = \"John Smith\"\n"
         "</Location>\n",
         false, "403", ""},
        {"a rule on a server of type 0",
         "SSLClientAuth 0\n<Location /cgi-bin/>\nSSLClientAuthRequire CN != Nobody\n</Location>\n",
         true, "403", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = start(c.vhost);
        EXPECT_EQ(status("/cgi-bin/env", c.cert), c.status) << s->error_log();
        if (!c.log.empty()) {
            EXPECT_TRUE(ssltest::log_has(*s, c.log)) << s->error_log();
        }
        if (c.status == "200" && c.vhost.find("SSLClientAuth 0") != std::string::npos) {
            Env env = parse_env(curl(https("/cgi-bin/env"), c.cert));
            EXPECT_EQ(names_with(env, "SSL_CLIENT_"), "");
        }
    }
}

TEST_F(RealRequestTest, GnutlsOverTls10UnderABanList) {
    auto s = start("<Location /cgi-bin/>\nSSLCipherBan 27\n</Location>\n");
    std::string out;
    pyxtest::run(
        "printf 'GET /cgi-bin/env HTTP/1.0\\r\\n\\r\\n' | timeout 30 gnutls-cli --insecure "
        "--priority 'NONE:+VERS-TLS1.0:+3DES-CBC:+SHA1:+RSA:+COMP-NULL:%COMPAT' -p " +
            std::to_string(port_) + " " + kSslIp + " 2>&1",
        &out);
    EXPECT_NE(out.find("HTTP/1.1 403"), std::string::npos) << out << s->error_log();
}

TEST_F(RealRequestTest, FakeBasicAuthenticationWithTheClientsName) {
    // The subject name as the module gives it, for the password file.
    std::string dn;
    {
        auto s = start("SSLClientAuth 1\n");
        dn = parse_env(curl(https("/cgi-bin/env"), true))["SSL_CLIENT_DN"];
        ASSERT_FALSE(dn.empty()) << s->error_log();
    }
    pyxtest::TempDir files;
    std::string users = files.file("users");
    ASSERT_EQ(pyxtest::run("htpasswd -b -m -c '" + users + "' '" + dn + "' kiltmoth 2>&1"), 0);
    auto s = start(
        "SSLClientAuth 1\n<Location /cgi-bin/>\nAuthType Basic\nAuthName fake\n"
        "AuthUserFile " +
        users +
        "\nRequire valid-user\nSSLFakeBasicAuth\n"
        "</Location>\n");
    EXPECT_EQ(status("/cgi-bin/env", true), "200") << s->error_log();
    EXPECT_EQ(status("/cgi-bin/env", false), "401");
    EXPECT_EQ(status("/cgi-bin/env", false, "-u '" + dn + ":kiltmoth'"), "403");
    EXPECT_EQ(status("/cgi-bin/env", false, "-u '" + dn + ":guess'"), "401");
    Env env = parse_env(curl(https("/cgi-bin/env"), true));
    EXPECT_EQ(env["REMOTE_USER"], dn);
    EXPECT_EQ(env["AUTH_TYPE"], "Basic");
}

TEST_F(RealRequestTest, TheEnvironmentOverSsl30AndSsl20) {
    auto s = start("SSLClientAuth 1\n");
    // A null name: the four cipher and key-size variables have no value.
    // The engine's client always answers a certificate request.
    struct Case {
        const char* client;
        const char* protocol;
        const char* name;
        const char* key_size;
        const char* secret_key_size;
        bool client_certificate = false;
    } cases[] = {
        {"java:SSL_RSA_WITH_3DES_EDE_CBC_SHA", "SSLV3", "SSL_RSA_WITH_3DES_EDE_CBC_SHA", "168",
         "168"},
        {"java:SSL_RSA_WITH_NULL_SHA", "SSLV3", "SSL_RSA_WITH_NULL_SHA", "0", "0"},
        {"java:SSL_RSA_WITH_RC4_128_MD5", "SSLV3", "SSL_RSA_WITH_RC4_128_MD5", "128", "128"},
        {"ssl2:2", "SSLV2", "SSL_RC4_128_EXPORT40_WITH_MD5", "128", "40"},
        {"ssl2:7", "SSLV2", "SSL_DES_192_EDE3_CBC_WITH_MD5", "168", "168"},
        {"peer:62", "SSLV3", nullptr, nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        std::string out = fetch(c.client, "/cgi-bin/env");
        Env env = parse_env(out);
        if (std::string(c.client).compare(0, 5, "java:") == 0) {
            EXPECT_NE(out.find("PROTOCOL SSLv3"), std::string::npos) << out << s->error_log();
        }
        EXPECT_EQ(env["HTTPS"], "ON") << out << s->error_log();
        EXPECT_EQ(env["SSL_PROTOCOL_VERSION"], c.protocol);
        if (c.name) {
            EXPECT_EQ(env["HTTPS_CIPHER"], c.name);
            EXPECT_EQ(env["SSL_CIPHER"], c.name);
            EXPECT_EQ(env["HTTPS_KEYSIZE"], c.key_size);
            EXPECT_EQ(env["HTTPS_SECRETKEYSIZE"], c.secret_key_size);
        } else {
            EXPECT_EQ(names_with(env, "HTTPS_") + names_with(env, "SSL_CI"), "") << out;
        }
        if (c.client_certificate) {
            EXPECT_EQ(env["SSL_CLIENT_CN"], "John Smith");
        } else {
            EXPECT_EQ(names_with(env, "SSL_CLIENT_"), "");
        }
    }
    std::string out = java("/cgi-bin/env", "SSL_RSA_WITH_3DES_EDE_CBC_SHA", true);
    Env first = parse_env(out);
    std::string body = pyxtest::read_file(key("cli.b64"));
    EXPECT_EQ(first["SSL_CLIENT_CN"], "John Smith");
    EXPECT_EQ(first["SSL_CLIENT_CERTBODY"], body);
    EXPECT_EQ(first["SSL_CLIENT_CERTBODYLEN"], std::to_string(body.size()));
    EXPECT_EQ(first["SSL_CLIENT_NEWSESSIONID"], "TRUE");
    EXPECT_EQ(first["SSL_CIPHER"], "SSL_RSA_WITH_3DES_EDE_CBC_SHA") << out;
}

TEST_F(RealRequestTest, RulesOverSsl30AndSsl20) {
    const std::vector<std::string> every_ssl2 = {"ssl2:1", "ssl2:2", "ssl2:3",
                                                 "ssl2:4", "ssl2:6", "ssl2:7"};
    struct Case {
        const char* name;
        std::string location;
        std::vector<std::string> clients;
        const char* status;
        std::string log;
    } cases[] = {
        {"SSLV3 passes SSL 3.0", "SSLVersion SSLV3\n", {"java:SSL_RSA_WITH_3DES_EDE_CBC_SHA"}, "200",
         ""},
        {"SSLV2 refuses SSL 3.0", "SSLVersion SSLV2\n", {"java:SSL_RSA_WITH_3DES_EDE_CBC_SHA"}, "403",
         "mod_orvo_ssl_clientAuth: Access denied to object due to invalid SSL version SSLV3, "
         "expected SSLV2"},
        {"required 3A passes 0A", "SSLCipherRequire 3A\n", {"java:SSL_RSA_WITH_3DES_EDE_CBC_SHA"},
         "200", ""},
        {"required 3A refuses 04", "SSLCipherRequire 3A\n", {"java:SSL_RSA_WITH_RC4_128_MD5"}, "403",
         "mod_orvo_ssl: cipher 34 used is not in the list of required ciphers to access this "
         "object"},
        {"banned 34 refuses 04", "SSLCipherBan 35\nSSLCipherBan 34\n",
         {"java:SSL_RSA_WITH_RC4_128_MD5"}, "403",
         "mod_orvo_ssl: cipher 34 is in ban list and client is forbidden to access object"},
        {"banned 34 passes 0A", "SSLCipherBan 34\n", {"java:SSL_RSA_WITH_3DES_EDE_CBC_SHA"}, "200",
         ""},
        {"banned 27 refuses kind 7", "SSLCipherBan 27\n", {"ssl2:7"}, "403",
         "mod_orvo_ssl: cipher 27 is in ban list and client is forbidden to access object"},
        {"banned 27 passes kind 1", "SSLCipherBan 27\n", {"ssl2:1"}, "200", ""},
        {"required 3A refuses every SSL 2.0 kind", "SSLCipherRequire 3A\n", every_ssl2, "403",
         "mod_orvo_ssl: cipher 27 used is not in the list of required ciphers to access this "
         "object"},
        {"SSLV2 passes SSL 2.0", "SSLVersion SSLV2\n", {"ssl2:2"}, "200", ""},
        {"a ban list refuses 62, unknown to the table", "SSLCipherBan 27\n", {"peer:62"}, "403",
         "mod_orvo_ssl: unable to get cipher in checkBanCipher"},
        {"a require list refuses 62, unknown to the table", "SSLCipherRequire 3A\n", {"peer:62"},
         "403", "mod_orvo_ssl: cipher is NULL in checkRequireCipher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = start("<Location /cgi-bin/>\n" + c.location + "</Location>\n");
        for (const std::string& client : c.clients) {
            SCOPED_TRACE(client);
            std::string out = fetch(client, "/cgi-bin/env");
            EXPECT_NE(out.find(std::string("HTTP/1.1 ") + c.status), std::string::npos)
                << out << s->error_log();
        }
        if (!c.log.empty()) {
            EXPECT_TRUE(ssltest::log_has(*s, c.log)) << s->error_log();
        }
    }
}

}  // namespace
