// HTTPS end to end: the module over the real engine in the apache program,
// with real clients (curl, openssl s_client, gnutls-cli) over TLS 1.0, Java's
// over SSL 3.0 and the tests' own SSL 2.0 client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

#include "ssltestutil.h"

using httpcoretest::Server;

namespace {

const char kSslIp[] = "127.0.0.2";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The body after the response head, if the reply holds one of the expected size.
std::string body_of(const std::string& reply, size_t size) {
    size_t head = reply.find("HTTP/1.");
    size_t at = head == std::string::npos ? head : reply.find("\r\n\r\n", head);
    if (at == std::string::npos || reply.size() < at + 4 + size)
        return "";
    return reply.substr(at + 4, size);
}

// The bytes compared without printing 100 KiB on a failure.
#define EXPECT_SAME(got)                                                                   \
    do {                                                                                   \
        std::string g_ = (got);                                                            \
        EXPECT_TRUE(g_ == file) << "got " << g_.size() << " bytes: " << g_.substr(0, 200); \
    } while (0)

struct HttpsTest : ::testing::Test {
    void SetUp() override {
        std::string d = keys.path();
        auto sh = [&](const std::string& c) {
            ASSERT_EQ(0, pyxtest::run("cd " + d + " && (" + c + ") >/dev/null 2>&1")) << c;
        };
        sh("openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -days 30 "
           "-subj '/CN=Test CA/O=ORVO Test'");
        sh("openssl req -newkey rsa:1024 -nodes -keyout srv.key -out srv.csr -subj "
           "'/CN=localhost/O=ORVO Test'");
        sh("printf 'basicConstraints=CA:FALSE\\nkeyUsage=digitalSignature,keyEncipherment\\n"
           "extendedKeyUsage=serverAuth\\n' > srv.ext");
        sh("openssl x509 -req -sha1 -in srv.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 "
           "-extfile srv.ext -out srv.pem");
        sh("openssl req -newkey rsa:2048 -nodes -keyout cli.key -out cli.csr -subj "
           "'/CN=Alice/O=ORVO Users/OU=Testing/L=Town/C=GB'");
        sh("printf 'basicConstraints=CA:FALSE\\nkeyUsage=digitalSignature\\n"
           "extendedKeyUsage=clientAuth\\n' > cli.ext");
        sh("openssl x509 -req -sha1 -in cli.csr -CA ca.pem -CAkey ca.key -set_serial 9 -days 30 "
           "-extfile cli.ext -out cli.pem");
        std::string kdbmake = pyxtest::bin_dir() + "/kdbmake";
        sh(kdbmake + " keys.kdb pw1234 server:srv.pem:srv.key:d ca:ca.pem::t");
        sh(kdbmake + " --stash keys.sth pw1234");
        sh("head -c 102400 /dev/urandom > big.bin");
        // curl checks its own SHA-1 signed certificate before the cipher string's level applies.
        sh("printf 'openssl_conf = init\\n[init]\\nssl_conf = ssl\\n[ssl]\\n"
           "system_default = level\\n[level]\\nCipherString = DEFAULT@SECLEVEL=0\\n' "
           "> openssl.cnf");
        file = pyxtest::read_file(keys.file("big.bin"));
        ASSERT_EQ(102400u, file.size());
        const char* old = std::getenv("PYX_CIPHER_TLSV1");
        saved_tls = old ? old : "";
        had_tls = old != nullptr;
        // TLS 1.0 on in the engine's environments.
        setenv("PYX_CIPHER_TLSV1", "514", 1);
    }
    void TearDown() override {
        if (had_tls)
            setenv("PYX_CIPHER_TLSV1", saved_tls.c_str(), 1);
        else
            unsetenv("PYX_CIPHER_TLSV1");
    }

    // A plain main server and the SSL virtual host ssl.test; the file in both.
    bool start(Server& s, const std::string& vhost = "") {
        s.put("htdocs/big.bin", file);
        std::string conf = pyxtest::read_file(s.conf_path()) +
                           httpcoretest::load("orvo_ssl_module", "modsecure") + "Keyfile " +
                           keys.file("keys.kdb") +
                           "\nListen 127.0.0.2:0\n<VirtualHost 127.0.0.2>\nServerName ssl.test\n"
                           "SSLEnable\n" +
                           vhost + "</VirtualHost>\n";
        pyxtest::write_file(s.conf_path(), conf);
        if (!s.start())
            return false;
        port = ssltest::port_of(s.error_log(), kSslIp);
        return port != 0;
    }
    std::string target() const { return std::string(kSslIp) + ":" + std::to_string(port); }
    std::string curl_ssl(const std::string& extra, int* rc) {
        std::string out;
        *rc = pyxtest::run("OPENSSL_CONF=" + keys.file("openssl.cnf") +
                               " curl -s -k --max-time 60 --tlsv1.0 --tls-max 1.0 --ciphers "
                               "'NULL-SHA:@SECLEVEL=0' " +
                               extra + " https://" + target() + "/big.bin",
                           &out);
        return out;
    }
    std::string gnutls(const std::string& cipher, int* rc) {
        std::string out;
        *rc = pyxtest::run(
            "printf 'GET /big.bin HTTP/1.0\\r\\n\\r\\n' | timeout 60 gnutls-cli "
            "--insecure --priority 'NONE:+VERS-TLS1.0:+RSA:+" +
                cipher + ":+SHA1:+COMP-NULL:+SIGN-ALL' -p " + std::to_string(port) + " " + kSslIp +
                " 2>/dev/null",
            &out);
        return out;
    }
    std::string s_client(const std::string& extra, int* rc) {
        std::string out;
        *rc = pyxtest::run(
            "printf 'GET /big.bin HTTP/1.0\\r\\n\\r\\n' | timeout 60 openssl "
            "s_client -tls1 -cipher 'NULL-SHA:@SECLEVEL=0' -quiet -ign_eof "
            "-connect " +
                target() + " " + extra + " 2>/dev/null",
            &out);
        return out;
    }

    // The SSL 2.0 client offering the kinds; the body it got, or "".
    std::string ssl2(const std::string& kinds, int* rc) {
        std::string out;
        std::string saved = keys.file("ssl2.out");
        unlink(saved.c_str());
        *rc = pyxtest::run("timeout 60 /usr/bin/python3 " + pyxtest::source_dir() +
                               "/../../pyxssl/test/ssl2client.py --host " + kSslIp + " --port " +
                               std::to_string(port) + " --kinds " + kinds +
                               " --request 'GET /big.bin HTTP/1.0\\r\\n\\r\\n' --output " +
                               saved + " 2>&1",
                           &out);
        if (*rc != 0)
            return out;
        return body_of(pyxtest::read_file(saved), file.size());
    }

    pyxtest::PlatformSandbox sandbox;
    pyxtest::TempDir keys;
    std::string file;
    std::string saved_tls;
    bool had_tls = false;
    int port = 0;
};

TEST_F(HttpsTest, RealClientsFetchTheFileByteForByte) {
    Server s;
    ASSERT_TRUE(start(s)) << s.error_log();
    std::string log = s.error_log();
    for (const char* line :
         {"mod_orvo_ssl: Support provided for Version 3 Cipher: SSL_RSA_WITH_RC4_128_SHA(305)",
          "mod_orvo_ssl: Support provided for Version 2 Cipher: SSL_DES_192_EDE3_CBC_WITH_MD5(27)",
          "mod_orvo_ssl: Support provided for Version 3 Cipher: (362)"})
        EXPECT_TRUE(has(log, line)) << line;
    int rc = 0;
    EXPECT_SAME(curl_ssl("", &rc));
    EXPECT_EQ(0, rc);
    EXPECT_SAME(body_of(s_client("", &rc), file.size()));
    EXPECT_EQ(0, rc);
    for (const char* cipher : {"ARCFOUR-128", "3DES-CBC"}) {
        SCOPED_TRACE(cipher);
        EXPECT_SAME(body_of(gnutls(cipher, &rc), file.size()));
        EXPECT_EQ(0, rc);
    }
    EXPECT_SAME(ssl2("7", &rc));
    EXPECT_EQ(0, rc);
    // The plain server serves the same file.
    std::string plain;
    EXPECT_EQ(0, pyxtest::run("curl -s --max-time 60 " + s.url("/big.bin"), &plain));
    EXPECT_SAME(plain);
}

TEST_F(HttpsTest, NullCipherOnly) {
    Server s;
    ASSERT_TRUE(start(s, "SSLCipherSpec 32\n")) << s.error_log();
    EXPECT_TRUE(has(s.error_log(),
                    "[info] mod_orvo_ssl: Using Version 3 Cipher: SSL_RSA_WITH_NULL_SHA(32)"))
        << s.error_log();
    int rc = 0;
    EXPECT_SAME(curl_ssl("", &rc));
    EXPECT_EQ(0, rc);
    EXPECT_EQ("", body_of(gnutls("3DES-CBC", &rc), file.size()));
    EXPECT_NE(0, rc);
    // The socket got an empty SSL 2.0 list: no kind is in common.
    std::string out = ssl2("123467", &rc);
    EXPECT_NE(0, rc) << out;
    EXPECT_EQ(std::string::npos, out.find("session-id=")) << out;
}

TEST_F(HttpsTest, RequiredClientCertificateNotSent) {
    Server s;
    ASSERT_TRUE(start(s, "SSLClientAuth 2\n")) << s.error_log();
    int rc = 0;
    curl_ssl("", &rc);
    // The handshake succeeds; whether the request is served is the access rules' matter.
    EXPECT_EQ(0, rc);
    EXPECT_TRUE(ssltest::log_has(s, "[warn] mod_orvo_ssl: Client did not supply a certificate."))
        << s.error_log();
}

TEST_F(HttpsTest, ConnectionRecordFromTheClientCertificate) {
    Server s;
    ASSERT_TRUE(start(s, "SSLClientAuth 1\n")) << s.error_log();
    int rc = 0;
    EXPECT_SAME(curl_ssl("--cert " + keys.file("cli.pem") + " --key " + keys.file("cli.key"), &rc));
    EXPECT_EQ(0, rc);
    for (const char* line :
         {"[info] Common Name: Alice\n", "[info] Organization: ORVO Users\n",
          "[info] Organization Unit: Testing\n", "[info] Locality: Town\n", "[info] Country: GB\n",
          "[info] Issuer's Common Name: Test CA\n", "[info] Issuer's Organization: ORVO Test\n",
          "[info] Session ID: ", "[info] New Session ID: 1\n", "[info] Cert Body Len: "})
        EXPECT_TRUE(ssltest::log_has(s, line)) << line << "\n" << s.error_log();

    // Without a certificate the record holds only protocol and cipher: no session lines.
    Server t;
    ASSERT_TRUE(start(t, "SSLClientAuth 1\n")) << t.error_log();
    EXPECT_SAME(curl_ssl("", &rc));
    EXPECT_FALSE(has(t.error_log(), "Session ID")) << t.error_log();
    EXPECT_FALSE(has(t.error_log(), "Common Name")) << t.error_log();
}

TEST_F(HttpsTest, ResumedSessionIsNotNew) {
    Server s;
    ASSERT_TRUE(start(s, "SSLClientAuth 1\n")) << s.error_log();
    std::string cert = " -cert " + keys.file("cli.pem") + " -key " + keys.file("cli.key");
    std::string sess = keys.file("session.pem");
    int rc = 0;
    EXPECT_SAME(body_of(s_client(cert + " -sess_out " + sess, &rc), file.size()));
    EXPECT_TRUE(ssltest::log_has(s, "[info] New Session ID: 1\n")) << s.error_log();
    EXPECT_SAME(body_of(s_client(cert + " -sess_in " + sess, &rc), file.size()));
    EXPECT_TRUE(ssltest::log_has(s, "[info] New Session ID: 0\n")) << s.error_log();
}

TEST_F(HttpsTest, RecordWithoutClientCertificate) {
    // Asked for a certificate but sent none: no session or certificate lines.
    Server s;
    ASSERT_TRUE(start(s, "SSLClientAuth 1\n")) << s.error_log();
    int rc = 0;
    EXPECT_SAME(curl_ssl("", &rc));
    EXPECT_EQ(0, rc);
    EXPECT_FALSE(has(s.error_log(), "Session ID")) << s.error_log();
    EXPECT_FALSE(has(s.error_log(), "Common Name")) << s.error_log();
    EXPECT_FALSE(has(s.error_log(), "Client did not supply")) << s.error_log();
}

TEST_F(HttpsTest, JavaClientOverSsl3) {
    Server s;
    ASSERT_TRUE(start(s)) << s.error_log();
    for (const char* suite : {"SSL_RSA_WITH_3DES_EDE_CBC_SHA", "SSL_RSA_WITH_RC4_128_SHA"}) {
        SCOPED_TRACE(suite);
        std::string out;
        int rc = pyxtest::run(std::string(SSL_TEST_JAVA) + " -cp " + SSL_TEST_JAVA_CLASSES +
                                  " ssltest.HttpsFetch " + kSslIp + " " + std::to_string(port) +
                                  " /big.bin " + keys.file("big.bin") + " SSLv3 " + suite + " 2>&1",
                              &out);
        EXPECT_EQ(0, rc) << out;
        EXPECT_TRUE(has(out, "PROTOCOL SSLv3\n")) << out;
        EXPECT_TRUE(has(out, "BODY 102400\nOK\n")) << out;
    }
}

TEST_F(HttpsTest, EngineClientForCodesOthersDoNotSpeak) {
    // The environment's own lists (the module's level-2 supplier) with the
    // engine's peer as client: the export and null suites and 62, 64 over
    // TLS 1.0, and SSL 3.0, which no other client here still speaks.
    Server s;
    ASSERT_TRUE(start(s, "LogLevel debug\nSSLTrace\n")) << s.error_log();
    struct Case {
        const char* code;
        const char* protocol;
    } cases[] = {{"62", "TLSV1"}, {"64", "TLSV1"}, {"03", "TLSV1"}, {"06", "TLSV1"},
                 {"09", "TLSV1"}, {"01", "TLSV1"}, {"02", "TLSV1"}, {"04", "TLSV1"},
                 {"05", "TLSV1"}, {"0A", "TLSV1"}, {"0A", "SSLV3"}, {"02", "SSLV3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.protocol);
        // SSL 3.0: TLS 1.0 off in the client's environment as well.
        bool tls1 = std::string(c.protocol) == "TLSV1";
        std::string tls = tls1 ? " -t" : "";
        std::string out;
        pyxtest::run(std::string(tls1 ? "" : "env -u PYX_CIPHER_TLSV1 ") + "timeout 60 " +
                         pyxtest::bin_dir() + "/pyxtlspeer client -k " + keys.file("keys.kdb") +
                         " -p pw1234" + tls + " -s " + c.code + " -c " + target() +
                         " -x -b 10 2>&1",
                     &out);
        EXPECT_TRUE(has(out, "HANDSHAKE 0")) << out;
        EXPECT_TRUE(has(out, std::string("CIPHER ") + c.code + "\n")) << out;
        EXPECT_TRUE(has(out, std::string("PROTOCOL ") + c.protocol + "\n")) << out;
    }
    // The client may end before the server has logged its last line.
    size_t complete = 0;
    for (int i = 0; i < 500 && complete < std::size(cases); ++i) {
        complete = ssltest::count(s.error_log(), "[debug] SSL handshake complete: 127.0.0.");
        if (complete < std::size(cases))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::size(cases), complete) << s.error_log();
}

}  // namespace
