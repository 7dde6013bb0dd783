// Whole requests through the apache program with the module over the
// scripted engine stand-in: the handshake, the certificate elements, the
// protocol and the cipher are the script's, the bytes travel plain, and a
// CGI script shows the environment the request got.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "httpcore_harness.h"
#include "testsupport.h"

using httpcoretest::curl;
using httpcoretest::Server;

namespace {

const char kEnvScript[] =
    "#!/bin/sh\n"
    "printf 'Content-Type: text/plain\\n\\n'\n"
    "env\n";

const char kJohnDn[] = "CN=John Smith,OU=Sales,O=Widgets,C=GB";

// Elements of the client's certificate and of the server's own.
const char kClientCert[] =
    "elem700 601 TUlJQ2pqQ0NBWGFnQXdJQkFnSVVJ\n"
    "elem700 602 3A:0F\n"
    "elem700 616 CN=John Smith,OU=Sales,O=Widgets,C=GB\n"
    "elem700 610 John Smith\n"
    "elem700 615 Sales\n"
    "elem700 614 Widgets\n"
    "elem700 613 GB\n"
    "elem700 656 CN=Test CA,O=Widgets\n"
    "elem700 650 Test CA\n"
    "elem700 654 Widgets\n";
const char kServerCert[] =
    "elem701 610 www.widgets.test\n"
    "elem701 614 Widgets\n"
    "elem701 618 LS1 4AP\n"
    "elem701 616 CN=www.widgets.test,O=Widgets\n";

// The module beside the stand-in in an install directory of its own.
class StubInstall {
public:
    StubInstall() {
        copy(pyxtest::bin_dir() + "/libmodsecure.so", dir_.file("libmodsecure.so"));
        copy(pyxtest::bin_dir() + "/../sslstub/full/libpyxtls.so", dir_.file("libpyxtls.so"));
        pyxtest::write_file(dir_.file("stub.script"), "");
        pyxtest::write_file(dir_.file("server.kdb"), "not read by the stand-in");
    }
    std::string keyfile() const { return "Keyfile " + dir_.file("server.kdb") + "\n"; }
    void script(const std::string& text) { pyxtest::write_file(dir_.file("stub.script"), text); }
    std::string load() const {
        return "LoadModule orvo_ssl_module " + dir_.file("modsecure.dll") + "\n";
    }

private:
    static void copy(const std::string& from, const std::string& to) {
        pyxtest::write_file(to, pyxtest::read_file(from));
    }
    pyxtest::TempDir dir_;
};

using Env = std::map<std::string, std::string>;

// The CGI environment; a name given twice keeps its first value, as a
// lookup in the environment finds it.
Env parse_env(const std::string& text) {
    Env env;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            env.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return env;
}

// The module's variables only ("HTTPS" and those beginning "HTTPS_" or "SSL_").
std::string module_vars(const Env& env) {
    std::string out;
    for (const auto& e : env)
        if (e.first == "HTTPS" || e.first.compare(0, 6, "HTTPS_") == 0 ||
            e.first.compare(0, 4, "SSL_") == 0)
            out += e.first + "=" + e.second + "\n";
    return out;
}

struct SslRequestTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    StubInstall install;

    // A server whose main server is an SSL server with the given lines.
    std::unique_ptr<Server> start(const std::string& lines, bool ssl = true) {
        auto s = std::make_unique<Server>(install.load() + "ScriptAlias /cgi-bin/ cgi/\n" +
                                          (ssl ? "SSLEnable\n" + install.keyfile() : "") + lines);
        s->put("cgi/env", kEnvScript, true);
        s->put("htdocs/a.txt", "hello\n");
        if (!s->start())
            ADD_FAILURE() << s->error_log();
        return s;
    }

    // A password file made for fake basic authentication: the client's
    // subject name with the given password.
    std::string users(const std::string& password, const std::string& dn = kJohnDn) {
        std::string path = files.file("users." + password + std::to_string(dn.size()));
        std::string out;
        int rc = pyxtest::run(
            "htpasswd -b -m -c '" + path + "' '" + dn + "' '" + password + "' 2>&1", &out);
        EXPECT_EQ(rc, 0) << out;
        return path;
    }
    pyxtest::TempDir files;
};

std::string status_of(const Server& s, const std::string& path, const std::string& args = "") {
    return curl("-o /dev/null -w '%{http_code}' " + args + " '" + s.url(path) + "'");
}

TEST_F(SslRequestTest, TheEnvironmentShowsTheConnection) {
    const std::string tail = "text212 c2Vzc2lvbg==\nenum406 517\n" + std::string(kServerCert);
    struct Case {
        const char* name;
        bool ssl;
        std::string lines;
        std::string script;
        std::string vars;  // the module's variables, sorted
    } cases[] = {
        {"a plain request", false, "", "", "HTTPS=OFF\n"},
        {"SSL 3.0 with 0A and no certificate asked", true, "",
         "text208 SSLV3\ntext207 0A\n" + std::string(kClientCert) + tail,
         "HTTPS=ON\nHTTPS_CIPHER=SSL_RSA_WITH_3DES_EDE_CBC_SHA\nHTTPS_KEYSIZE=168\n"
         "HTTPS_SECRETKEYSIZE=168\nSSL_CIPHER=SSL_RSA_WITH_3DES_EDE_CBC_SHA\n"
         "SSL_PROTOCOL_VERSION=SSLV3\nSSL_SERVER_CN=www.widgets.test\n"
         "SSL_SERVER_DN=CN=www.widgets.test,O=Widgets\nSSL_SERVER_O=Widgets\n"},
        {"SSL 3.0 with 02", true, "", "text208 SSLV3\ntext207 02\n" + tail,
         "HTTPS=ON\nHTTPS_CIPHER=SSL_RSA_WITH_NULL_SHA\nHTTPS_KEYSIZE=0\n"
         "HTTPS_SECRETKEYSIZE=0\nSSL_CIPHER=SSL_RSA_WITH_NULL_SHA\n"
         "SSL_PROTOCOL_VERSION=SSLV3\nSSL_SERVER_CN=www.widgets.test\n"
         "SSL_SERVER_DN=CN=www.widgets.test,O=Widgets\nSSL_SERVER_O=Widgets\n"},
        {"SSL 2.0 with kind 2", true, "", "text208 SSLV2\ntext207 2\n" + tail,
         "HTTPS=ON\nHTTPS_CIPHER=SSL_RC4_128_EXPORT40_WITH_MD5\nHTTPS_KEYSIZE=128\n"
         "HTTPS_SECRETKEYSIZE=40\nSSL_CIPHER=SSL_RC4_128_EXPORT40_WITH_MD5\n"
         "SSL_PROTOCOL_VERSION=SSLV2\nSSL_SERVER_CN=www.widgets.test\n"
         "SSL_SERVER_DN=CN=www.widgets.test,O=Widgets\nSSL_SERVER_O=Widgets\n"},
        {"TLS 1.0 has no row", true, "", "text208 TLSV1\ntext207 0A\n" + tail,
         "HTTPS=ON\nSSL_PROTOCOL_VERSION=TLSV1\nSSL_SERVER_CN=www.widgets.test\n"
         "SSL_SERVER_DN=CN=www.widgets.test,O=Widgets\nSSL_SERVER_O=Widgets\n"},
        {"SSL 3.0 with 62 has no row", true, "", "text208 SSLV3\ntext207 62\n" + tail,
         "HTTPS=ON\nSSL_PROTOCOL_VERSION=SSLV3\nSSL_SERVER_CN=www.widgets.test\n"
         "SSL_SERVER_DN=CN=www.widgets.test,O=Widgets\nSSL_SERVER_O=Widgets\n"},
        {"a client certificate, a resumed session", true, "SSLClientAuth 1\n",
         "text208 SSLV3\ntext207 0A\n" + std::string(kClientCert) + tail,
         "HTTPS=ON\nHTTPS_CIPHER=SSL_RSA_WITH_3DES_EDE_CBC_SHA\nHTTPS_KEYSIZE=168\n"
         "HTTPS_SECRETKEYSIZE=168\nSSL_CIPHER=SSL_RSA_WITH_3DES_EDE_CBC_SHA\n"
         "SSL_CLIENT_C=GB\nSSL_CLIENT_CERTBODY=TUlJQ2pqQ0NBWGFnQXdJQkFnSVVJ\n"
         "SSL_CLIENT_CERTBODYLEN=28\nSSL_CLIENT_CN=John Smith\n"
         "SSL_CLIENT_DN=CN=John Smith,OU=Sales,O=Widgets,C=GB\nSSL_CLIENT_ICN=Test CA\n"
         "SSL_CLIENT_IDN=CN=Test CA,O=Widgets\nSSL_CLIENT_IO=Widgets\n"
         "SSL_CLIENT_NEWSESSIONID=FALSE\nSSL_CLIENT_O=Widgets\nSSL_CLIENT_OU=Sales\n"
         "SSL_CLIENT_SERIALNUM=3A:0F\nSSL_CLIENT_SESSIONID=c2Vzc2lvbg==\n"
         "SSL_PROTOCOL_VERSION=SSLV3\nSSL_SERVER_CN=www.widgets.test\n"
         "SSL_SERVER_DN=CN=www.widgets.test,O=Widgets\nSSL_SERVER_O=Widgets\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install.script(c.script);
        auto s = start(c.lines, c.ssl);
        std::string out = curl("'" + s->url("/cgi-bin/env") + "'");
        EXPECT_EQ(module_vars(parse_env(out)), c.vars) << out << s->error_log();
    }
}

}  // namespace

namespace {

std::string with_client(const char* protocol, const char* cipher, bool cert) {
    return std::string("text208 ") + protocol + "\ntext207 " + cipher + "\n" +
           (cert ? kClientCert : "") + kServerCert;
}

TEST_F(SslRequestTest, TheDirectoryRulesRefuseWith403) {
    const std::string either =
        "SSLClientAuthRequire (CN = Jane || CN = \"John Smith\") && O = Widgets\n";
    struct Case {
        const char* name;
        std::string server;    // lines of the main server
        std::string location;  // lines of <Location /cgi-bin/>
        std::string script;
        std::string status;
        std::string log;  // a line the error log must hold, or empty
    } cases[] = {
        {"the expression holds", "SSLClientAuth 1\n", either, with_client("SSLV3", "0A", true),
         "200", ""},
        {"no certificate, the expression fails", "SSLClientAuth 1\n", either,
         with_client("SSLV3", "0A", false), "403", ""},
        {"a rule on a server that asks for no certificate", "SSLClientAuth 0\n",
         "SSLClientAuthRequire G != admins\n", with_client("SSLV3", "0A", true), "403", ""},
        {"a group of the server", "SSLClientAuth 2\nSSLClientAuthGroup sales OU = Sales\n",
         "SSLClientAuthRequire G = sales\n", with_client("SSLV3", "0A", true), "200", ""},
        {"a group without groups", "SSLClientAuth 2\n", "SSLClientAuthRequire G = sales\n",
         with_client("SSLV3", "0A", true), "403",
         "mod_orvo_ssl: A group is specified in SSLClientAuthRequire but no groups are "
         "specified"},
        {"SSLV3 refuses TLS 1.0", "", "SSLVersion SSLV3\n", with_client("TLSV1", "0A", false),
         "403",
         "mod_orvo_ssl_clientAuth: Access denied to object due to invalid SSL version TLSV1, "
         "expected SSLV3"},
        {"SSLV3 passes SSL 3.0", "", "SSLVersion SSLV3\n", with_client("SSLV3", "0A", false), "200",
         ""},
        {"required 3A passes 0A", "", "SSLCipherRequire 3A\n", with_client("SSLV3", "0A", false),
         "200", ""},
        {"required 3A refuses 04", "", "SSLCipherRequire 3A\n", with_client("SSLV3", "04", false),
         "403",
         "mod_orvo_ssl: cipher 34 used is not in the list of required ciphers to access this "
         "object"},
        {"required 3A refuses SSL 2.0", "", "SSLCipherRequire 3A\n",
         with_client("SSLV2", "7", false), "403",
         "mod_orvo_ssl: cipher 27 used is not in the list of required ciphers to access this "
         "object"},
        {"banned 27 refuses kind 7", "", "SSLCipherBan 27\n", with_client("SSLV2", "7", false),
         "403", "mod_orvo_ssl: cipher 27 is in ban list and client is forbidden to access object"},
        {"banned 27 passes kind 1", "", "SSLCipherBan 27\n", with_client("SSLV2", "1", false),
         "200", ""},
        {"a ban list refuses TLS 1.0", "", "SSLCipherBan 27\n", with_client("TLSV1", "0A", false),
         "403", "mod_orvo_ssl: unable to get cipher in checkBanCipher"},
        {"a require list refuses SSL 3.0 with 62", "", "SSLCipherRequire 3A\n",
         with_client("SSLV3", "62", false), "403",
         "mod_orvo_ssl: cipher is NULL in checkRequireCipher"},
        {"type 2 without a certificate", "SSLClientAuth 2\n", "", with_client("SSLV3", "0A", false),
         "403", "mod_orvo_ssl: Client did not supply a certificate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install.script(c.script);
        auto s = start(c.server + "<Location /cgi-bin/>\n" + c.location + "</Location>\n");
        EXPECT_EQ(status_of(*s, "/cgi-bin/env"), c.status);
        EXPECT_EQ(status_of(*s, "/a.txt"), c.server.find("SSLClientAuth 2") == std::string::npos ||
                                                   c.script.find("elem700") != std::string::npos
                                               ? "200"
                                               : "403");
        if (!c.log.empty()) {
            EXPECT_NE(s->error_log().find(c.log), std::string::npos) << s->error_log();
        }
    }
}

TEST_F(SslRequestTest, APlainServerWithType2RefusesEveryRequest) {
    auto s = start("SSLClientAuth 2\n", false);
    EXPECT_EQ(status_of(*s, "/a.txt"), "403");
    EXPECT_EQ(status_of(*s, "/cgi-bin/env"), "403");
}

TEST_F(SslRequestTest, FakeBasicAuthenticationUsesThePasswordFile) {
    auto location_for = [&](const std::string& password) {
        return "<Location /cgi-bin/>\nAuthType Basic\nAuthName fake\nAuthUserFile " +
               users(password) + "\nRequire valid-user\nSSLFakeBasicAuth\n</Location>\n";
    };
    const std::string location = location_for("kiltmoth");
    const std::string forged = std::string("-u '") + kJohnDn + ":kiltmoth'";
    struct Case {
        const char* name;
        std::string server;  // lines of the main server
        bool cert;
        std::string args;  // curl's
        std::string host;  // the Host header, or empty
        std::string status;
    } cases[] = {
        {"with the certificate", location, true, "", "", "200"},
        {"without a certificate", location, false, "", "", "401"},
        {"without a certificate, sending the fake credentials", location, false, forged, "", "403"},
        {"without a certificate, another password", location, false,
         std::string("-u '") + kJohnDn + ":guess'", "", "401"},
        {"the main server's password reaches its virtual host",
         "SSLFakeBasicAuthPassword otherword\n<VirtualHost *>\nServerName v.test\nSSLEnable\n"
         "SSLClientAuth 1\n" +
             location_for("otherword") + "</VirtualHost>\n",
         true, "", "v.test", "200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install.script(with_client("SSLV3", "0A", c.cert));
        auto s = start("SSLClientAuth 1\n" + c.server);
        std::string args = c.args + (c.host.empty() ? "" : " -H 'Host: " + c.host + "'");
        EXPECT_EQ(status_of(*s, "/cgi-bin/env", args), c.status) << s->error_log();
        if (c.status == "200") {
            Env env = parse_env(curl(args + " '" + s->url("/cgi-bin/env") + "'"));
            EXPECT_EQ(env["REMOTE_USER"], kJohnDn);
        }
    }
}

}  // namespace

namespace {

TEST_F(SslRequestTest, ExpressionErrorsAndTracesAtStartAndPerRequest) {
    install.script(with_client("SSLV3", "0A", true));
    auto s = start(
        "SSLClientAuth 1\nSSLClientAuthRequireTraceOn\n"
        "SSLClientAuthGroup broken OU = (\n"
        "<Location /cgi-bin/>\n"
        "SSLClientAuthRequire CN ! = x\n"
        "SSLClientAuthRequire CN = (\n"
        "SSLClientAuthRequire O = Widgets\n"
        "</Location>\n"
        "<Location /a.txt>\nSSLClientAuthRequire G = broken\n</Location>\n");
    EXPECT_EQ(status_of(*s, "/cgi-bin/env"), "200");
    EXPECT_EQ(status_of(*s, "/a.txt"), "403");
    std::string log = s->error_log();
    for (const char* line : {
             "[error] mod_orvo_ssl: Syntax Error in SSLClientAuthGroup directive\n",
             "[error] mod_orvo_ssl: Invalid token preceding NOT or !\n",
             "[error] mod_orvo_ssl: Syntax Error in SSLClientAuthRequire directive\n",
             "[error] mod_orvo_ssl: No parse tree created for CN ! = x\n",
             "[error] mod_orvo_ssl: No parse tree created for CN = (\n",
             "\nCreating Parse Tree for: O = Widgets\n"
             "      found attribute \n"
             "   Handling Expression Production\n"
             "   Handling Term Production\n"
             "   Handling Factor Production\n"
             "      found =\n"
             "      found value \n"
             "LEAF NODE  attribute = 12\n"
             "           value = Widgets\n"
             "           negate =  0\n"
             "\n",
             "Freeing Partial Parse Tree Due To Syntax Error\n",
             "Comparing |Widgets| to |Widgets|\n",
             "Checking group broken\n",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n----\n" << log;
}

}  // namespace

namespace {

TEST_F(SslRequestTest, ALongSubjectNameMakesACompleteHeader) {
    std::string dn = "CN=" + std::string(60, 'c') + ",OU=" + std::string(60, 'u') +
                     ",O=" + std::string(60, 'o') + ",C=GB,L=" + std::string(2, 'l');
    ASSERT_EQ(dn.size(), 200u);
    install.script("text208 SSLV3\ntext207 0A\nelem700 616 " + dn + "\n");
    auto s = start(
        "SSLClientAuth 1\n<Location /cgi-bin/>\nAuthType Basic\nAuthName fake\n"
        "AuthUserFile " +
        users("kiltmoth", dn) + "\nRequire valid-user\nSSLFakeBasicAuth\n</Location>\n");
    std::string out = curl("'" + s->url("/cgi-bin/env") + "'");
    EXPECT_EQ(parse_env(out)["REMOTE_USER"], dn) << out << s->error_log();
}

}  // namespace

namespace {

TEST_F(SslRequestTest, APlainServerRefusesADirectoryWithCertificateRules) {
    auto s = start("SSLClientAuth 1\n<Location /cgi-bin/>\nSSLClientAuthRequire CN != Nobody\n"
                   "</Location>\n",
                   false);
    EXPECT_EQ(status_of(*s, "/cgi-bin/env"), "403");
    EXPECT_EQ(status_of(*s, "/a.txt"), "200");
}

}  // namespace
