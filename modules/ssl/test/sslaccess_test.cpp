// The access checker, fake basic authentication and the request environment
// over hand-built connections: the records are built from certificate
// elements as the handshake builds them, the engine's answers are the test's.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "coreshim.h"
#include "modsecure.h"
#include "sslclientauth.h"
#include "sslconfig.h"
#include "sslconninfo.h"

using sslshim::FakeServer;

namespace {

// The engine's socket attributes as the test sets them.
std::map<int, std::string> g_attributes;
int g_cipher_reads = 0;
int g_session_new = PYX_SESSION_ID_NEW_TRUE;

int fake_get_buffer(uint32_t, int id, const char** text, int* length) {
    if (id == PYX_CONNECTION_CIPHER)
        ++g_cipher_reads;
    auto it = g_attributes.find(id);
    if (it == g_attributes.end())
        return PYX_ATTRIBUTE_INVALID_ID;
    *text = it->second.c_str();
    *length = static_cast<int>(it->second.size());
    return 0;
}

int fake_get_enum(uint32_t, int, int* value) {
    *value = g_session_new;
    return 0;
}

const char* fake_strerror(int) {
    return "fake";
}

std::string b64(const std::string& s) {
    std::vector<unsigned char> out(s.size() * 2 + 8);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(s.data()),
                            static_cast<int>(s.size()));
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

struct Line {
    const char* directive;
    const char* arg;  // null for a directive without arguments
};

void run(pool* p, server_rec* s, void* dir, const Line& line) {
    for (const command_rec* c = ssl_commands; c->name; ++c) {
        if (std::strcmp(c->name, line.directive) != 0)
            continue;
        cmd_parms cmd{};
        cmd.pool = p;
        cmd.temp_pool = p;
        cmd.server = s;
        cmd.cmd = c;
        using F0 = const char* (*)(cmd_parms*, void*);
        using F1 = const char* (*)(cmd_parms*, void*, const char*);
        const char* err =
            c->args_how == NO_ARGS
                ? reinterpret_cast<F0>(reinterpret_cast<void (*)()>(c->func))(&cmd, dir)
                : reinterpret_cast<F1>(reinterpret_cast<void (*)()>(c->func))(
                      &cmd, dir, line.arg ? line.arg : "");
        EXPECT_EQ(err, nullptr) << line.directive;
        return;
    }
    ADD_FAILURE() << "no directive " << line.directive;
}

// What the connection brought: none is a plain connection.
enum Kind { kPlain, kSslWithoutRecord, kSsl };

struct Connection {
    using Elements = std::vector<std::pair<int, std::string>>;
    Connection(Kind k, const char* p = "SSLV3", const char* c = "0A", Elements e = {})
        : kind(k), protocol(p), cipher(c), cert(std::move(e)) {}
    Kind kind;
    const char* protocol;
    const char* cipher;
    Elements cert;  // the partner elements; empty: none
};

// One request on one connection to one server.
class Fixture {
public:
    Fixture(const std::vector<Line>& server_lines, const std::vector<Line>& dir_lines,
            const Connection& c)
        : p_(ap_make_sub_pool(nullptr)), server_(p_) {
        for (const Line& l : server_lines) run(p_, &server_.rec, server_.dir_config[0], l);
        for (const Line& l : dir_lines) run(p_, &server_.rec, server_.dir_config[0], l);
        conn_.pool = p_;
        conn_.server = &server_.rec;
        conn_.base_server = &server_.rec;
        conn_.client = static_cast<BUFF*>(ap_pcalloc(p_, sizeof(BUFF)));
        conn_.client->connection = &conn_;
        r_.pool = p_;
        r_.connection = &conn_;
        r_.server = &server_.rec;
        r_.uri = ap_pstrdup(p_, "/private/a.txt");
        r_.per_dir_config = server_.dir_config;
        r_.headers_in = ap_make_table(p_, 8);
        r_.subprocess_env = ap_make_table(p_, 8);
        if (c.kind != kPlain)
            ap_bset_ssl_handle(conn_.client, 7);
        if (c.kind == kSsl) {
            std::vector<pyx_cert_info_element> elements;
            for (const auto& e : c.cert)
                elements.push_back({e.first, e.second.c_str(), static_cast<int>(e.second.size())});
            g_attributes[PYX_SESSION_ID] = "5e55";
            ssl_conn_info* info =
                ssl_conn_build(&conn_, elements.empty() ? nullptr : elements.data(),
                               static_cast<int>(elements.size()), 7);
            if (c.protocol)
                g_attributes[PYX_CONNECTION_PROTOCOL] = c.protocol;
            if (c.cipher)
                g_attributes[PYX_CONNECTION_CIPHER] = c.cipher;
            ssl_conn_set_protocol(&conn_, info, 7);
            ssl_conn_set_cipher(&conn_, info, 7);
        }
        g_cipher_reads = 0;
        sslshim::log_lines().clear();
    }
    ~Fixture() { ap_destroy_pool(p_); }

    request_rec* request() { return &r_; }
    ssl_server_config* server_config() { return ssl_server_conf(&server_.rec); }
    pool* p() { return p_; }

private:
    pool* p_;
    FakeServer server_;
    conn_rec conn_{};
    request_rec r_{};
};

class SslAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ssl_pyx;
        ssl_pyx.attribute_get_buffer = fake_get_buffer;
        ssl_pyx.attribute_get_enum = fake_get_enum;
        ssl_pyx.strerror = fake_strerror;
        g_attributes.clear();
        g_session_new = PYX_SESSION_ID_NEW_TRUE;
    }
    void TearDown() override { ssl_pyx = saved_; }
    ssl_pyx_functions saved_;
};

const std::vector<std::pair<int, std::string>> kJohn = {
    {PYX_CERT_DN, "CN=John,O=Widgets"}, {PYX_CERT_CN, "John"}, {PYX_CERT_O, "Widgets"}};
const std::vector<std::pair<int, std::string>> kLowerJohn = {
    {PYX_CERT_DN, "CN=john,O=Widgets"}, {PYX_CERT_CN, "john"}, {PYX_CERT_O, "Widgets"}};

const char kNoGroupsLog[] =
    "3 mod_orvo_ssl: A group is specified in SSLClientAuthRequire but no groups are specified\n";

TEST_F(SslAccessTest, TheCheckerAppliesTheRulesInOrder) {
    const char* either = "(CN = Jane || CN = John) && O = Widgets";
    struct Case {
        const char* name;
        std::vector<Line> server;
        std::vector<Line> dir;
        Connection connection;
        int rc;
        std::string log;
    } cases[] = {
        {"a plain connection is not the module's",
         {{"SSLClientAuth", "1"}},
         {{"SSLVersion", "SSLV3"}, {"SSLCipherRequire", "3A"}},
         {kPlain},
         DECLINED,
         ""},
        {"a plain connection and client-certificate rules",
         {{"SSLClientAuth", "1"}},
         {{"SSLClientAuthRequire", "G != admins"}},
         {kPlain},
         HTTP_FORBIDDEN,
         ""},
        {"an SSL connection without record", {}, {}, {kSslWithoutRecord}, HTTP_FORBIDDEN, ""},
        {"no rules", {}, {}, {kSsl}, OK, ""},
        {"the expression holds",
         {{"SSLClientAuth", "1"}},
         {{"SSLClientAuthRequire", either}},
         {kSsl, "SSLV3", "0A", kJohn},
         OK,
         ""},
        {"values compare with case",
         {{"SSLClientAuth", "2"}},
         {{"SSLClientAuthRequire", either}},
         {kSsl, "SSLV3", "0A", kLowerJohn},
         HTTP_FORBIDDEN,
         ""},
        {"two lines, the second fails",
         {{"SSLClientAuth", "1"}},
         {{"SSLClientAuthRequire", "CN = John"}, {"SSLClientAuthRequire", "O = Other"}},
         {kSsl, "SSLV3", "0A", kJohn},
         HTTP_FORBIDDEN,
         ""},
        {"two lines, both hold",
         {{"SSLClientAuth", "1"}},
         {{"SSLClientAuthRequire", "CN = John"}, {"SSLClientAuthRequire", "O = Widgets"}},
         {kSsl, "SSLV3", "0A", kJohn},
         OK,
         ""},
        {"a failed line is dropped, the next still counts",
         {{"SSLClientAuth", "1"}},
         {{"SSLClientAuthRequire", "CN = ("}, {"SSLClientAuthRequire", "CN = Nobody"}},
         {kSsl, "SSLV3", "0A", kJohn},
         HTTP_FORBIDDEN,
         ""},
        {"rules on a server that asks for no certificate refuse",
         {{"SSLClientAuth", "0"}},
         {{"SSLClientAuthRequire", "G != admins"}},
         {kSsl},
         HTTP_FORBIDDEN,
         ""},
        {"a group without groups refuses",
         {{"SSLClientAuth", "2"}},
         {{"SSLClientAuthRequire", "G = admins"}},
         {kSsl, "SSLV3", "0A", kJohn},
         HTTP_FORBIDDEN,
         kNoGroupsLog},
        {"!= of a group without groups passes",
         {{"SSLClientAuth", "1"}},
         {{"SSLClientAuthRequire", "G != admins"}},
         {kSsl, "SSLV3", "0A", kJohn},
         OK,
         kNoGroupsLog},
        {"a group of the server",
         {{"SSLClientAuth", "1"}, {"SSLClientAuthGroup", "staff CN = John"}},
         {{"SSLClientAuthRequire", "G = STAFF"}},
         {kSsl, "SSLV3", "0A", kJohn},
         OK,
         ""},
        {"an undefined group",
         {{"SSLClientAuth", "1"}, {"SSLClientAuthGroup", "staff CN = John"}},
         {{"SSLClientAuthRequire", "G = admins"}},
         {kSsl, "SSLV3", "0A", kJohn},
         HTTP_FORBIDDEN,
         "3 mod_orvo_ssl: The group admins is specified in SSLClientAuthRequire is not "
         "defined\n"},
        {"the version rule refuses TLS 1.0",
         {},
         {{"SSLVersion", "SSLV3"}},
         {kSsl, "TLSV1", "0A"},
         HTTP_FORBIDDEN,
         "6 mod_orvo_ssl_clientAuth: Access denied to object due to invalid SSL version TLSV1, "
         "expected SSLV3\n"},
        {"the version rule without case",
         {},
         {{"SSLVersion", "sslv3"}},
         {kSsl, "SSLV3", "0A"},
         OK,
         ""},
        {"the version rule refuses SSL 3.0 for SSLV2",
         {},
         {{"SSLVersion", "SSLV2"}},
         {kSsl, "SSLV3", "0A"},
         HTTP_FORBIDDEN,
         "6 mod_orvo_ssl_clientAuth: Access denied to object due to invalid SSL version SSLV3, "
         "expected SSLV2\n"},
        {"required 3A with 0A", {}, {{"SSLCipherRequire", "3A"}}, {kSsl, "SSLV3", "0A"}, OK, ""},
        {"required 3A with 04",
         {},
         {{"SSLCipherRequire", "3A"}},
         {kSsl, "SSLV3", "04"},
         HTTP_FORBIDDEN,
         "6 mod_orvo_ssl: cipher 34 used is not in the list of required ciphers to access this "
         "object\n"},
        {"required 3A refuses SSL 2.0",
         {},
         {{"SSLCipherRequire", "3A"}},
         {kSsl, "SSLV2", "7"},
         HTTP_FORBIDDEN,
         "6 mod_orvo_ssl: cipher 27 used is not in the list of required ciphers to access this "
         "object\n"},
        {"required, found after another code",
         {},
         {{"SSLCipherRequire", "35"}, {"SSLCipherRequire", "3A"}},
         {kSsl, "SSLV3", "0A"},
         OK,
         ""},
        {"required 21 with 1", {}, {{"SSLCipherRequire", "21"}}, {kSsl, "SSLV2", "1"}, OK, ""},
        {"banned 27 refuses kind 7",
         {},
         {{"SSLCipherBan", "27"}},
         {kSsl, "SSLV2", "7"},
         HTTP_FORBIDDEN,
         "6 mod_orvo_ssl: cipher 27 is in ban list and client is forbidden to access object\n"},
        {"banned 27 passes kind 1", {}, {{"SSLCipherBan", "27"}}, {kSsl, "SSLV2", "1"}, OK, ""},
        {"banned 27 passes SSL 3.0", {}, {{"SSLCipherBan", "27"}}, {kSsl, "SSLV3", "0A"}, OK, ""},
        {"banned, found after another code",
         {},
         {{"SSLCipherBan", "35"}, {"SSLCipherBan", "34"}},
         {kSsl, "SSLV3", "04"},
         HTTP_FORBIDDEN,
         "6 mod_orvo_ssl: cipher 34 is in ban list and client is forbidden to access object\n"},
        {"a ban list and TLS 1.0",
         {},
         {{"SSLCipherBan", "27"}},
         {kSsl, "TLSV1", "0A"},
         HTTP_FORBIDDEN,
         "3 mod_orvo_ssl: unable to get cipher in checkBanCipher\n"},
        {"a require list and TLS 1.0",
         {},
         {{"SSLCipherRequire", "3A"}},
         {kSsl, "TLSV1", "0A"},
         HTTP_FORBIDDEN,
         "3 mod_orvo_ssl: cipher is NULL in checkRequireCipher\n"},
        {"a require list and SSL 3.0 with 62",
         {},
         {{"SSLCipherRequire", "3A"}},
         {kSsl, "SSLV3", "62"},
         HTTP_FORBIDDEN,
         "3 mod_orvo_ssl: cipher is NULL in checkRequireCipher\n"},
        {"no cipher at all: the read again fails too",
         {},
         {{"SSLCipherBan", "3A"}},
         {kSsl, "SSLV3", nullptr},
         HTTP_FORBIDDEN,
         "3 mod_orvo_ssl: SSL Handshake Failed, The function call, ,  has an invalid ID\n"
         "3 mod_orvo_ssl: unable to get cipher in checkBanCipher\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_attributes.clear();
        Fixture f(c.server, c.dir, c.connection);
        EXPECT_EQ(ssl_access_checker(f.request()), c.rc);
        EXPECT_EQ(sslshim::log_text(), c.log);
    }
}

TEST_F(SslAccessTest, TheCipherIsReadOnceForTheConnection) {
    Fixture f({}, {{"SSLCipherRequire", "3A"}}, {kSsl, "SSLV3", "04"});
    g_attributes[PYX_CONNECTION_CIPHER] = "0A";  // renegotiated since the handshake
    EXPECT_EQ(ssl_access_checker(f.request()), OK);
    g_attributes[PYX_CONNECTION_CIPHER] = "04";
    EXPECT_EQ(ssl_access_checker(f.request()), OK);
    EXPECT_EQ(ssl_post_read_request(f.request()), OK);
    EXPECT_EQ(g_cipher_reads, 1);
    EXPECT_STREQ(ap_table_get(f.request()->subprocess_env, "SSL_CIPHER"),
                 "SSL_RSA_WITH_3DES_EDE_CBC_SHA");
}

std::string authorization(request_rec* r) {
    const char* v = ap_table_get(r->headers_in, "Authorization");
    return v ? v : "-";
}

TEST_F(SslAccessTest, FakeBasicAuthenticationPresentsTheSubjectName) {
    const std::string dn = "CN=John,O=Widgets";
    const std::string forged = "Basic " + b64(dn + ":kiltmoth");
    const std::string other = "Basic " + b64(dn + ":secret");
    std::string long_dn = "CN=" + std::string(197, 'x');
    const char kForgeryLog[] =
        "3 mod_orvo_ssl: Fake basic authentication credentials from a client without a "
        "certificate refused: /private/a.txt\n";
    struct Case {
        const char* name;
        std::vector<Line> server;
        std::vector<Line> dir;
        Connection connection;
        std::string sent;  // the client's Authorization header, "-" for none
        const char* user;  // already authenticated
        int rc;
        std::string header;  // afterwards
        std::string log;
    } cases[] = {
        {"the subject name and the default password",
         {},
         {{"SSLFakeBasicAuth", nullptr}},
         {kSsl, "SSLV3", "0A", kJohn},
         "-",
         nullptr,
         DECLINED,
         forged,
         ""},
        {"the server's own password",
         {{"SSLFakeBasicAuthPassword", "otherword"}},
         {{"SSLFakeBasicAuth", nullptr}},
         {kSsl, "SSLV3", "0A", kJohn},
         "-",
         nullptr,
         DECLINED,
         "Basic " + b64(dn + ":otherword"),
         ""},
        {"a client's header is replaced",
         {},
         {{"SSLFakeBasicAuth", nullptr}},
         {kSsl, "SSLV3", "0A", kJohn},
         other,
         nullptr,
         DECLINED,
         forged,
         ""},
        {"a name of 200 characters",
         {},
         {{"SSLFakeBasicAuth", nullptr}},
         {kSsl, "SSLV3", "0A", {{PYX_CERT_DN, long_dn}}},
         "-",
         nullptr,
         DECLINED,
         "Basic " + b64(long_dn + ":kiltmoth"),
         ""},
        {"not in the directory",
         {},
         {},
         {kSsl, "SSLV3", "0A", kJohn},
         "-",
         nullptr,
         DECLINED,
         "-",
         ""},
        {"a user already authenticated",
         {},
         {{"SSLFakeBasicAuth", nullptr}},
         {kSsl, "SSLV3", "0A", kJohn},
         "-",
         "someone",
         DECLINED,
         "-",
         ""},
        {"no certificate, no header",
         {},
         {{"SSLFakeBasicAuth", nullptr}},
         {kSsl},
         "-",
         nullptr,
         DECLINED,
         "-",
         ""},
        {"no certificate, another password",
         {},
         {{"SSLFakeBasicAuth", nullptr}},
         {kSsl},
         other,
         nullptr,
         DECLINED,
         other,
         ""},
        {"no certificate, the fake password",
         {},
         {{"SSLFakeBasicAuth", nullptr}},
         {kSsl},
         forged,
         nullptr,
         HTTP_FORBIDDEN,
         forged,
         kForgeryLog},
        {"a plain connection, the fake password",
         {},
         {{"SSLFakeBasicAuth", nullptr}},
         {kPlain},
         forged,
         nullptr,
         HTTP_FORBIDDEN,
         forged,
         kForgeryLog},
        {"the server's own password forged",
         {{"SSLFakeBasicAuthPassword", "otherword"}},
         {{"SSLFakeBasicAuth", nullptr}},
         {kPlain},
         "Basic " + b64(dn + ":otherword"),
         nullptr,
         HTTP_FORBIDDEN,
         "Basic " + b64(dn + ":otherword"),
         kForgeryLog},
        {"the default password when the server has its own",
         {{"SSLFakeBasicAuthPassword", "otherword"}},
         {{"SSLFakeBasicAuth", nullptr}},
         {kPlain},
         forged,
         nullptr,
         DECLINED,
         forged,
         ""},
        {"the fake password outside such a directory",
         {},
         {},
         {kPlain},
         forged,
         nullptr,
         DECLINED,
         forged,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_attributes.clear();
        Fixture f(c.server, c.dir, c.connection);
        request_rec* r = f.request();
        if (c.sent != "-")
            ap_table_set(r->headers_in, "Authorization", c.sent.c_str());
        r->connection->user = c.user ? ap_pstrdup(f.p(), c.user) : nullptr;
        EXPECT_EQ(ssl_check_user_id(r), c.rc);
        EXPECT_EQ(authorization(r), c.header);
        EXPECT_EQ(sslshim::log_text(), c.log);
    }
}

TEST_F(SslAccessTest, AVirtualHostTakesTheMainServersPassword) {
    pool* p = ap_make_sub_pool(nullptr);
    FakeServer main_server(p), vhost(p, "v.example");
    run(p, &main_server.rec, main_server.dir_config[0], {"SSLFakeBasicAuthPassword", "mainword"});
    auto* merged = static_cast<ssl_server_config*>(
        ssl_merge_server_config(p, ssl_server_conf(&main_server.rec), ssl_server_conf(&vhost.rec)));
    EXPECT_STREQ(merged->fake_basic_password, "mainword");
    run(p, &vhost.rec, vhost.dir_config[0], {"SSLFakeBasicAuthPassword", "ownword"});
    merged = static_cast<ssl_server_config*>(
        ssl_merge_server_config(p, ssl_server_conf(&main_server.rec), ssl_server_conf(&vhost.rec)));
    EXPECT_STREQ(merged->fake_basic_password, "ownword");
    ap_destroy_pool(p);
}

// The environment's entries in order, "name=value" or "name" for an entry
// without a value, joined by "|".
std::string entries(const table* t) {
    std::string out;
    const array_header* a = ap_table_elts(t);
    auto* e = reinterpret_cast<const table_entry*>(a->elts);
    for (int i = 0; i < a->nelts; ++i) {
        out += out.empty() ? "" : "|";
        out += e[i].key;
        if (e[i].val)
            out += std::string("=") + e[i].val;
    }
    return out;
}

TEST_F(SslAccessTest, TheEnvironmentTellsWhatTheConnectionBrought) {
    const std::vector<std::pair<int, std::string>> full = {
        {PYX_CERT_BODY_DER, "der"},
        {PYX_CERT_BODY_BASE64, "TUlJQg=="},
        {PYX_CERT_SERIALNUM, "01AB"},
        {PYX_CERT_DN, "CN=John,O=Widgets"},
        {PYX_CERT_CN, "John"},
        {PYX_CERT_L, "Leeds"},
        {PYX_CERT_ST, "Yorks"},
        {PYX_CERT_C, "GB"},
        {PYX_CERT_O, "Widgets"},
        {PYX_CERT_OU, "Sales"},
        {PYX_CERT_EMAIL, "j@w.example"},
        {PYX_CERT_IDN, "CN=CA"},
        {PYX_CERT_ICN, "CA"},
        {PYX_CERT_IL, "York"},
        {PYX_CERT_IST, "N"},
        {PYX_CERT_IC, "GB"},
        {PYX_CERT_IPC, "Y01"},
        {PYX_CERT_IO, "CAs"},
        {PYX_CERT_IOU, "Roots"},
        {PYX_CERT_IEMAIL, "ca@w.example"},
    };
    const std::string v3_0a =
        "HTTPS=ON|HTTPS_CIPHER=SSL_RSA_WITH_3DES_EDE_CBC_SHA|SSL_CIPHER=SSL_RSA_WITH_3DES_EDE_CBC_"
        "SHA|SSL_PROTOCOL_VERSION=SSLV3|HTTPS_KEYSIZE=168|HTTPS_SECRETKEYSIZE=168";
    struct Case {
        const char* name;
        std::vector<Line> server;
        Connection connection;
        int session_new;
        int rc;
        std::string env;  // the module's entries, then the old ones
    } cases[] = {
        {"a plain request", {}, {kPlain}, 0, OK, "HTTPS=OFF|PATH=/bin|HTTPS=stale"},
        {"SSL 3.0 with 0A", {}, {kSsl, "SSLV3", "0A"}, 0, OK, v3_0a + "|PATH=/bin|HTTPS=stale"},
        {"SSL 3.0 with 02",
         {},
         {kSsl, "SSLV3", "02"},
         0,
         OK,
         "HTTPS=ON|HTTPS_CIPHER=SSL_RSA_WITH_NULL_SHA|SSL_CIPHER=SSL_RSA_WITH_NULL_SHA|"
         "SSL_PROTOCOL_VERSION=SSLV3|HTTPS_KEYSIZE=0|HTTPS_SECRETKEYSIZE=0|PATH=/bin|"
         "HTTPS=stale"},
        {"SSL 2.0 with kind 2",
         {},
         {kSsl, "SSLV2", "2"},
         0,
         OK,
         "HTTPS=ON|HTTPS_CIPHER=SSL_RC4_128_EXPORT40_WITH_MD5|SSL_CIPHER=SSL_RC4_128_EXPORT40_"
         "WITH_MD5|SSL_PROTOCOL_VERSION=SSLV2|HTTPS_KEYSIZE=128|HTTPS_SECRETKEYSIZE=40|PATH=/"
         "bin|HTTPS=stale"},
        {"TLS 1.0 has no row",
         {},
         {kSsl, "TLSV1", "0A"},
         0,
         OK,
         "HTTPS=ON|HTTPS_CIPHER|SSL_CIPHER|SSL_PROTOCOL_VERSION=TLSV1|HTTPS_KEYSIZE|HTTPS_"
         "SECRETKEYSIZE|PATH=/bin|HTTPS=stale"},
        {"SSL 3.0 with 62 has no row",
         {},
         {kSsl, "SSLV3", "62"},
         0,
         OK,
         "HTTPS=ON|HTTPS_CIPHER|SSL_CIPHER|SSL_PROTOCOL_VERSION=SSLV3|HTTPS_KEYSIZE|HTTPS_"
         "SECRETKEYSIZE|PATH=/bin|HTTPS=stale"},
        {"an SSL connection without record",
         {},
         {kSslWithoutRecord},
         0,
         OK,
         "HTTPS=ON|PATH=/bin|HTTPS=stale"},
        {"a client certificate, a resumed session",
         {{"SSLClientAuth", "1"}},
         {kSsl, "SSLV3", "0A", full},
         PYX_SESSION_ID_NEW_FALSE,
         OK,
         v3_0a +
             "|SSL_CLIENT_CERTBODY=TUlJQg==|SSL_CLIENT_CERTBODYLEN=8|SSL_CLIENT_SESSIONID=5e55|"
             "SSL_CLIENT_NEWSESSIONID=FALSE|SSL_CLIENT_SERIALNUM=01AB|SSL_CLIENT_DN=CN=John,O="
             "Widgets|SSL_CLIENT_CN=John|SSL_CLIENT_L=Leeds|SSL_CLIENT_ST=Yorks|SSL_CLIENT_C=GB|"
             "SSL_CLIENT_PC|SSL_CLIENT_O=Widgets|SSL_CLIENT_OU=Sales|SSL_CLIENT_EMAIL=j@w."
             "example|SSL_CLIENT_IDN=CN=CA|SSL_CLIENT_ICN=CA|SSL_CLIENT_IL=York|SSL_CLIENT_IST=N|"
             "SSL_CLIENT_IC=GB|SSL_CLIENT_IPC=Y01|SSL_CLIENT_IO=CAs|SSL_CLIENT_IOU=Roots|SSL_"
             "CLIENT_IEMAIL=ca@w.example|PATH=/bin|HTTPS=stale"},
        {"a new session",
         {{"SSLClientAuth", "1"}},
         {kSsl, "SSLV3", "0A", {{PYX_CERT_CN, "John"}}},
         PYX_SESSION_ID_NEW_TRUE,
         OK,
         v3_0a +
             "|SSL_CLIENT_CERTBODY|SSL_CLIENT_CERTBODYLEN=0|SSL_CLIENT_SESSIONID=5e55|SSL_CLIENT_"
             "NEWSESSIONID=TRUE|SSL_CLIENT_SERIALNUM|SSL_CLIENT_DN|SSL_CLIENT_CN=John|SSL_CLIENT_"
             "L|SSL_CLIENT_ST|SSL_CLIENT_C|SSL_CLIENT_PC|SSL_CLIENT_O|SSL_CLIENT_OU|SSL_CLIENT_"
             "EMAIL|SSL_CLIENT_IDN|SSL_CLIENT_ICN|SSL_CLIENT_IL|SSL_CLIENT_IST|SSL_CLIENT_IC|SSL_"
             "CLIENT_IPC|SSL_CLIENT_IO|SSL_CLIENT_IOU|SSL_CLIENT_IEMAIL|PATH=/bin|HTTPS=stale"},
        {"type 2 refuses a plain request",
         {{"SSLClientAuth", "2"}},
         {kPlain},
         0,
         HTTP_FORBIDDEN,
         "HTTPS=OFF|PATH=/bin|HTTPS=stale"},
        {"type 2 refuses a connection without record",
         {{"SSLClientAuth", "2"}},
         {kSslWithoutRecord},
         0,
         HTTP_FORBIDDEN,
         "HTTPS=ON|PATH=/bin|HTTPS=stale"},
        {"type 2 refuses a record without certificate",
         {{"SSLClientAuth", "2"}},
         {kSsl},
         0,
         HTTP_FORBIDDEN,
         v3_0a + "|PATH=/bin|HTTPS=stale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_attributes.clear();
        g_session_new = c.session_new;
        Fixture f(c.server, {}, c.connection);
        request_rec* r = f.request();
        ap_table_set(r->subprocess_env, "PATH", "/bin");
        ap_table_set(r->subprocess_env, "HTTPS", "stale");
        EXPECT_EQ(ssl_post_read_request(r), c.rc);
        EXPECT_EQ(entries(r->subprocess_env), c.env);
        EXPECT_STREQ(ap_table_get(r->subprocess_env, "HTTPS"),
                     c.connection.kind == kPlain ? "OFF" : "ON");
    }
}

TEST_F(SslAccessTest, TheServerVariablesComeFromItsCertificate) {
    Fixture f({}, {}, {kSsl, "SSLV3", "0A"});
    const pyx_cert_info_element elements[] = {
        {PYX_CERT_BODY_DER, "der", 3}, {PYX_CERT_CN, "www.example", 11},
        {PYX_CERT_PC, "LS1", 3},       {PYX_CERT_DN, "CN=www.example,O=W", 18},
        {PYX_CERT_L, "Leeds", 5},      {PYX_CERT_ST, "Yorks", 5},
        {PYX_CERT_C, "GB", 2},         {PYX_CERT_O, "W", 1},
        {PYX_CERT_OU, "Web", 3},       {PYX_CERT_EMAIL, "www@w.example", 13},
        {PYX_CERT_ICN, "CA", 2},       {PYX_CERT_CN, "www2.example", 12},
    };
    ssl_server_config* sc = f.server_config();
    ssl_build_server_vars(nullptr, sc, elements, 12);
    EXPECT_EQ(entries(sc->server_vars),
              "SSL_SERVER_CN=www2.example|SSL_SERVER_DN=CN=www.example,O=W|SSL_SERVER_L=Leeds|"
              "SSL_SERVER_ST=Yorks|SSL_SERVER_C=GB|SSL_SERVER_O=W|SSL_SERVER_OU=Web|SSL_SERVER_"
              "EMAIL=www@w.example");
    EXPECT_STREQ(sc->server_dn, "CN=www.example,O=W");
    request_rec* r = f.request();
    EXPECT_EQ(ssl_post_read_request(r), OK);
    EXPECT_STREQ(ap_table_get(r->subprocess_env, "SSL_SERVER_CN"), "www2.example");
    EXPECT_EQ(ap_table_get(r->subprocess_env, "SSL_SERVER_PC"), nullptr);
    EXPECT_EQ(entries(r->subprocess_env).find("SSL_SERVER_PC"), std::string::npos);
    EXPECT_EQ(sslshim::log_text(), "");
}

}  // namespace
