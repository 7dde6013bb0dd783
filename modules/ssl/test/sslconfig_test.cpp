// The module's directives, records, merging and cipher validation, called
// as the core calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coreshim.h"
#include "modsecure.h"
#include "sslconfig.h"
#include "sslinit.h"

using sslshim::FakeServer;

namespace {

struct Line {
    const char* directive;
    const char* arg;  // null for a directive without arguments
};

// Runs one directive as the core does; the configuration error or null.
const char* run(pool* p, server_rec* s, void* dir, const Line& line) {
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
        if (c->args_how == NO_ARGS)
            return reinterpret_cast<F0>(reinterpret_cast<void (*)()>(c->func))(&cmd, dir);
        return reinterpret_cast<F1>(reinterpret_cast<void (*)()>(c->func))(
            &cmd, dir, line.arg ? line.arg : "");
    }
    ADD_FAILURE() << "no directive " << line.directive;
    return nullptr;
}

std::string show(const char* s) {
    return s ? s : "-";
}

std::string dump(const ssl_server_config* sc) {
    return "on=" + std::to_string(sc->enabled) + " v2=" + show(sc->v2_ciphers) +
           " v3=" + show(sc->v3_ciphers) + " key=" + show(sc->keyfile) +
           " stash=" + show(sc->stashfile) + " t2=" + std::to_string(sc->v2_timeout) +
           " t3=" + std::to_string(sc->v3_timeout) + " auth=" + std::to_string(sc->client_auth) +
           " label=" + show(sc->cert_label);
}

std::string dump(const ssl_dir_config* dc) {
    return "version=" + show(dc->version) + " ban=" + show(dc->v2_ban) + "/" + show(dc->v3_ban) +
           " require=" + show(dc->v2_require) + "/" + show(dc->v3_require) +
           " fake=" + std::to_string(dc->fake_basic_auth);
}

struct ConfigTest : ::testing::Test {
    void SetUp() override {
        p = ap_make_sub_pool(nullptr);
        sslshim::log_lines().clear();
    }
    void TearDown() override { ap_destroy_pool(p); }
    pool* p = nullptr;
};

const char kDefaults[] = "on=0 v2=- v3=- key=- stash=- t2=40 t3=120 auth=0 label=-";

TEST_F(ConfigTest, ServerDirectivesByCase) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        const char* record;
        const char* log;  // the whole log, "<level> <text>" lines
    } cases[] = {
        {"defaults", {}, kDefaults, ""},
        {"enable then disable", {{"SSLEnable", nullptr}, {"SSLDisable", nullptr}}, kDefaults, ""},
        {"lower-case v3 code refused",
         {{"SSLCipherSpec", "3a"}},
         kDefaults,
         "3 mod_orvo_ssl: Cipher Spec 3a is not valid\n"},
        {"name without case adds 04",
         {{"SSLCipherSpec", "ssl_rsa_with_rc4_128_md5"}},
         "on=0 v2=- v3=04 key=- stash=- t2=40 t3=120 auth=0 label=-",
         ""},
        {"v2 code twice keeps one",
         {{"SSLCipherSpec", "27"}, {"SSLCipherSpec", "27"}},
         "on=0 v2=7 v3=- key=- stash=- t2=40 t3=120 auth=0 label=-",
         "3 mod_orvo_ssl: Cipher Spec 27 has already been added\n"},
        {"v2 and v3 codes and names in order",
         {{"SSLCipherSpec", "3A"},
          {"SSLCipherSpec", "32"},
          {"SSLCipherSpec", "SSL_DES_192_EDE3_CBC_WITH_MD5"},
          {"SSLCipherSpec", "21"},
          {"SSLCipherSpec", "SSL_RSA_WITH_3DES_EDE_CBC_SHA"}},
         "on=0 v2=71 v3=0A02 key=- stash=- t2=40 t3=120 auth=0 label=-",
         "3 mod_orvo_ssl: Cipher Spec 0A has already been added\n"},
        {"v2 code 5 and a bare 2 refused",
         {{"SSLCipherSpec", "25"}, {"SSLCipherSpec", "2"}, {"SSLCipherSpec", "37"}},
         kDefaults,
         "3 mod_orvo_ssl: Cipher Spec 25 is not valid\n"
         "3 mod_orvo_ssl: Cipher Spec 2 is not valid\n"
         "3 mod_orvo_ssl: Cipher Spec 37 is not valid\n"},
        {"unknown name",
         {{"SSLCipherSpec", "RC4-SHA"}},
         kDefaults,
         "3 mod_orvo_ssl: Invalid cipher spec RC4-SHA\n"},
        {"key file with slashes",
         {{"Keyfile", "c:/keys/server.kdb"}},
         "on=0 v2=- v3=- key=c:\\keys\\server.kdb stash=c:/keys/server.sth t2=40 t3=120 auth=0 "
         "label=-",
         ""},
        {"key file without a dot",
         {{"Keyfile", "c:\\keys\\server"}},
         "on=0 v2=- v3=- key=c:\\keys\\server stash=- t2=40 t3=120 auth=0 label=-",
         ""},
        {"stash replaces after the last dot",
         {{"Keyfile", "/srv/a.b/keys.kdb"}},
         "on=0 v2=- v3=- key=\\srv\\a.b\\keys.kdb stash=/srv/a.b/keys.sth t2=40 t3=120 auth=0 "
         "label=-",
         ""},
        {"v2 timeout 0",
         {{"SSLV2Timeout", "0"}},
         kDefaults,
         "3 mod_orvo_ssl: Invalid value for sslv2timeout, using default value of 40 seconds\n"},
        {"v2 timeout abc",
         {{"SSLV2Timeout", "50"}, {"SSLV2Timeout", "abc"}},
         kDefaults,
         "3 mod_orvo_ssl: Invalid value for sslv2timeout, using default value of 40 seconds\n"},
        {"v2 timeout 100 and 101",
         {{"SSLV2Timeout", "100"}, {"SSLV3Timeout", "86400"}},
         "on=0 v2=- v3=- key=- stash=- t2=100 t3=86400 auth=0 label=-",
         ""},
        {"v3 timeout too large",
         {{"SSLV3Timeout", "86401"}, {"SSLV2Timeout", "101"}},
         kDefaults,
         "3 mod_orvo_ssl: Invalid value for sslv3timeout, using default value of 120 seconds\n"
         "3 mod_orvo_ssl: Invalid value for sslv2timeout, using default value of 40 seconds\n"},
        {"v3 timeout beyond 32 bits",
         {{"SSLV3Timeout", "4294967416"}},
         kDefaults,
         "3 mod_orvo_ssl: Invalid value for sslv3timeout, using default value of 120 seconds\n"},
        {"client auth words and digits",
         {{"SSLClientAuth", "Required"}},
         "on=0 v2=- v3=- key=- stash=- t2=40 t3=120 auth=2 label=-",
         ""},
        {"client auth optional",
         {{"SSLClientAuth", "OPTIONAL"}},
         "on=0 v2=- v3=- key=- stash=- t2=40 t3=120 auth=1 label=-",
         ""},
        {"client auth yes",
         {{"SSLClientAuth", "2"}, {"SSLClientAuth", "yes"}},
         kDefaults,
         "4 mod_orvo_ssl: Invalid argument for SSLClientAuth: yes, value must be 0, 1, 2, none, "
         "optional, required\n"},
        {"client auth digits exactly",
         {{"SSLClientAuth", "02"}},
         kDefaults,
         "4 mod_orvo_ssl: Invalid argument for SSLClientAuth: 02, value must be 0, 1, 2, none, "
         "optional, required\n"},
        {"label",
         {{"SSLEnable", nullptr}, {"SSLServerCert", "my server"}},
         "on=1 v2=- v3=- key=- stash=- t2=40 t3=120 auth=0 label=my server",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sslshim::log_lines().clear();
        FakeServer s(p);
        for (const Line& l : c.lines) EXPECT_EQ(nullptr, run(p, &s.rec, s.dir_config[0], l));
        EXPECT_EQ(c.record, dump(ssl_server_conf(&s.rec)));
        EXPECT_EQ(c.log, sslshim::log_text());
    }
}

TEST_F(ConfigTest, DirectoryDirectivesByCase) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        const char* record;
        const char* log;
    } cases[] = {
        {"defaults", {}, "version=ALL ban=-/- require=-/- fake=0", ""},
        {"version stored as written",
         {{"SSLVersion", "sslv3"}},
         "version=sslv3 ban=-/- require=-/- fake=0",
         ""},
        {"ban and require",
         {{"SSLCipherBan", "27"},
          {"SSLCipherBan", "SSL_RSA_WITH_NULL_MD5"},
          {"SSLCipherRequire", "3A"},
          {"SSLFakeBasicAuth", nullptr}},
         "version=ALL ban=7/01 require=-/0A fake=1",
         ""},
        {"ban twice",
         {{"SSLCipherBan", "27"},
          {"SSLCipherBan", "27"},
          {"SSLCipherBan", "39"},
          {"SSLCipherBan", "39"}},
         "version=ALL ban=7/09 require=-/- fake=0",
         "3 mod_orvo_ssl: Cipher Spec 27 has already been added to the v2 ban list\n"
         "3 mod_orvo_ssl: Cipher Spec 39 has already been added to the v3 ban list\n"},
        {"require twice and unknown",
         {{"SSLCipherRequire", "SSL_RC4_128_WITH_MD5"},
          {"SSLCipherRequire", "21"},
          {"SSLCipherRequire", "34"},
          {"SSLCipherRequire", "34"},
          {"SSLCipherRequire", "x"},
          {"SSLCipherBan", "y"}},
         "version=ALL ban=-/- require=1/04 fake=0",
         "3 mod_orvo_ssl: Cipher Spec 21 has already been added to the v2 require list\n"
         "3 mod_orvo_ssl: Cipher Spec 34 has already been added to the v3 require list\n"
         "3 mod_orvo_ssl: Invalid cipher spec x set for SSLCipherRequire\n"
         "3 mod_orvo_ssl: Invalid cipher spec y set for SSLCipherBan\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sslshim::log_lines().clear();
        FakeServer s(p);
        void* dir = ssl_create_dir_config(p, nullptr);
        for (const Line& l : c.lines) EXPECT_EQ(nullptr, run(p, &s.rec, dir, l));
        EXPECT_EQ(c.record, dump(static_cast<ssl_dir_config*>(dir)));
        EXPECT_EQ(c.log, sslshim::log_text());
    }
}

TEST_F(ConfigTest, ConfigurationErrorsByCase) {
    struct Case {
        const char* name;
        Line line;
        const char* error;
        const char* log;
    } cases[] = {
        {"bad version word",
         {"SSLVersion", "TLSV1"},
         "Invalid value for SSLVersion directive, Valid values: ALL|SSLV2|SSLV3\n",
         ""},
        {"empty label", {"SSLServerCert", ""}, "No value specified for SSLServerCert\n", ""},
        {"group with one word",
         {"SSLClientAuthGroup", "admins"},
         "Syntax: SSLClientAuthGroup <group name> <logic string>\n",
         "3 mod_orvo_ssl: Not enough arguments specified for SSLClientAuthGroup\n\n"},
        {"group with none",
         {"SSLClientAuthGroup", ""},
         "Syntax: SSLClientAuthGroup <group name> <logic string>\n",
         "3 mod_orvo_ssl: Not enough arguments specified for SSLClientAuthGroup\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sslshim::log_lines().clear();
        FakeServer s(p);
        const char* err = run(p, &s.rec, s.dir_config[0], c.line);
        EXPECT_EQ(std::string(c.error), err ? err : "(none)");
        EXPECT_EQ(c.log, sslshim::log_text());
    }
}

TEST_F(ConfigTest, GroupsKeepTheirExpressionInOrder) {
    FakeServer s(p);
    EXPECT_EQ(nullptr, run(p, &s.rec, s.dir_config[0],
                           {"SSLClientAuthGroup", "admins  Org = \"ORVO\" && CN = admins"}));
    EXPECT_EQ(nullptr, run(p, &s.rec, s.dir_config[0], {"SSLClientAuthGroup", "admins OU=x"}));
    const ssl_auth_group* g = ssl_server_conf(&s.rec)->groups;
    ASSERT_NE(nullptr, g);
    EXPECT_STREQ("admins", g->name);
    // From the second word's first place after the name: "admins" in it is kept.
    EXPECT_STREQ("Org = \"ORVO\" && CN = admins", g->expression);
    ASSERT_NE(nullptr, g->next);
    EXPECT_STREQ("OU=x", g->next->expression);
    EXPECT_EQ(nullptr, g->next->next);
}

TEST_F(ConfigTest, MergingByCase) {
    // Nested directory sections: 24 banned outside, 27 inside.
    FakeServer s(p);
    void* outer = ssl_create_dir_config(p, nullptr);
    void* inner = ssl_create_dir_config(p, nullptr);
    run(p, &s.rec, outer, {"SSLCipherBan", "24"});
    run(p, &s.rec, outer, {"SSLVersion", "SSLV3"});
    run(p, &s.rec, outer, {"SSLFakeBasicAuth", nullptr});
    run(p, &s.rec, inner, {"SSLCipherBan", "27"});
    run(p, &s.rec, inner, {"SSLCipherRequire", "30"});
    auto* merged = static_cast<ssl_dir_config*>(ssl_merge_dir_config(p, outer, inner));
    EXPECT_EQ("version=ALL ban=47/- require=-/00 fake=1", dump(merged));

    // A virtual host keeps its own SSL settings; the key file and timeouts are the main server's.
    FakeServer main_server(p), vhost(p, "v.test");
    for (Line l : {Line{"Keyfile", "/k/main.kdb"}, Line{"SSLV2Timeout", "7"},
                   Line{"SSLV3Timeout", "8"}, Line{"SSLCipherSpec", "27"},
                   Line{"SSLServerCert", "main"}, Line{"SSLFakeBasicAuthPassword", "mainpw"}})
        run(p, &main_server.rec, main_server.dir_config[0], l);
    for (Line l :
         {Line{"SSLEnable", nullptr}, Line{"Keyfile", "/k/own.kdb"}, Line{"SSLV2Timeout", "9"},
          Line{"SSLCipherSpec", "35"}, Line{"SSLClientAuth", "1"}, Line{"SSLServerCert", "own"}})
        run(p, &vhost.rec, vhost.dir_config[0], l);
    auto* m = static_cast<ssl_server_config*>(
        ssl_merge_server_config(p, ssl_server_conf(&main_server.rec), ssl_server_conf(&vhost.rec)));
    EXPECT_EQ("on=1 v2=- v3=05 key=\\k\\main.kdb stash=/k/main.sth t2=7 t3=8 auth=1 label=own",
              dump(m));
    EXPECT_STREQ("mainpw", m->fake_basic_password);
    EXPECT_EQ(SSL_STATE_VARS_PENDING, m->state);

    // The main server without a key file leaves the virtual host without one.
    FakeServer bare(p);
    m = static_cast<ssl_server_config*>(
        ssl_merge_server_config(p, ssl_server_conf(&bare.rec), ssl_server_conf(&vhost.rec)));
    EXPECT_EQ(nullptr, m->keyfile);
    EXPECT_EQ(nullptr, m->stashfile);
    EXPECT_STREQ(SSL_DEFAULT_FAKE_BASIC_PASSWORD, m->fake_basic_password);

    // A virtual host's own password wins.
    run(p, &vhost.rec, vhost.dir_config[0], {"SSLFakeBasicAuthPassword", "kiltmoth"});
    m = static_cast<ssl_server_config*>(
        ssl_merge_server_config(p, ssl_server_conf(&main_server.rec), ssl_server_conf(&vhost.rec)));
    EXPECT_STREQ("kiltmoth", m->fake_basic_password);
}

TEST_F(ConfigTest, DirectiveTableInOrder) {
    const char* names[] = {"SSLDisable",
                           "SSLEnable",
                           "SSLVersion",
                           "SSLServerCert",
                           "SSLCipherSpec",
                           "SSLCipherBan",
                           "SSLCipherRequire",
                           "SSLV2Timeout",
                           "SSLV3Timeout",
                           "Keyfile",
                           "SSLClientAuth",
                           "SSLFakeBasicAuth",
                           "SSLClientAuthRequire",
                           "SSLClientAuthGroup",
                           "SSLClientAuthRequireTraceOn",
                           "SSLCacheEnable",
                           "SSLCacheDisable",
                           "SSLCachePortFilename",
                           "SSLCachePath",
                           "SSLCacheErrorLog",
                           "SSLCacheTraceLog",
                           "SSLTrace",
                           "SSLFakeBasicAuthPassword"};
    size_t i = 0;
    for (const command_rec* c = ssl_commands; c->name; ++c, ++i) {
        ASSERT_LT(i, sizeof names / sizeof names[0]);
        EXPECT_STREQ(names[i], c->name);
    }
    EXPECT_EQ(sizeof names / sizeof names[0], i);
}

// The engine as the validation sees it: the supplier's lists, or the
// built-in ones, or a failure.
int g_info_mode = 0;
int fake_cipher_info(int level, pyx_cipher_info* info, pyx_cipher_info_supplier) {
    if (g_info_mode == 1) {
        std::memset(info, 0, sizeof *info);
        std::strcpy(info->v3_cipher_specs, "6264030609020100");
        std::strcpy(info->v2_cipher_specs, "642");
        return 0;
    }
    if (g_info_mode == 2)
        return -28;
    return ssl_cipher_info_callback(level, info, nullptr);
}

TEST_F(ConfigTest, ValidationByCase) {
    struct Case {
        const char* name;
        int mode;  // 0 the module's supplier, 1 the built-in lists, 2 a failure
        const char* v2;
        const char* v3;
        const char* kept;  // "v2/v3"
        const char* log;
    } cases[] = {
        {"null only", 0, nullptr, "02", "-/02",
         "6 mod_orvo_ssl: Using Version 3 Cipher: SSL_RSA_WITH_NULL_SHA(32)\n"},
        {"all of level 2", 0, "713642", "05040A6264030609020100", "713642/05040A6264030609020100",
         nullptr},
        {"no name for 62", 0, nullptr, "62", "-/62",
         "6 mod_orvo_ssl: Using Version 3 Cipher: (32)\n"},
        {"unsupported codes dropped", 0, "75", "0500", "7/0500",
         "3 mod_orvo_ssl: Cipher Spec (25) is not supported by this PYX library\n"
         "6 mod_orvo_ssl: Using Version 2 Cipher: SSL_DES_192_EDE3_CBC_WITH_MD5(27)\n"
         "6 mod_orvo_ssl: Using Version 3 Cipher: SSL_RSA_WITH_RC4_128_SHA(35)\n"
         "6 mod_orvo_ssl: Using Version 3 Cipher: SSL_NULL_WITH_NULL_NULL(30)\n"},
        {"built-in lists lack 05 and 7", 1, "7", "05", "/",
         "3 mod_orvo_ssl: Cipher Spec SSL_DES_192_EDE3_CBC_WITH_MD5(27) is not supported by this "
         "PYX library\n"
         "3 mod_orvo_ssl: Cipher Spec SSL_RSA_WITH_RC4_128_SHA(35) is not supported by this PYX "
         "library\n"},
        {"failure leaves the lists", 2, "7", "05", "7/05",
         "3 mod_orvo_ssl: Failure obtaining supported cipher specs from the PYX library\n"
         "3 mod_orvo_ssl: Failure obtaining supported cipher specs from the PYX library\n"},
    };
    ssl_pyx.get_cipher_info = fake_cipher_info;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sslshim::log_lines().clear();
        g_info_mode = c.mode;
        FakeServer s(p);
        ssl_server_config* sc = ssl_server_conf(&s.rec);
        sc->v2_ciphers = c.v2 ? ap_pstrdup(p, c.v2) : nullptr;
        sc->v3_ciphers = c.v3 ? ap_pstrdup(p, c.v3) : nullptr;
        ssl_validate_ciphers(nullptr, &s.rec, sc, p);
        EXPECT_EQ(c.kept, show(sc->v2_ciphers) + "/" + show(sc->v3_ciphers));
        if (c.log) {
            EXPECT_EQ(c.log, sslshim::log_text());
        }
    }
    ssl_pyx.get_cipher_info = nullptr;
}

TEST_F(ConfigTest, ValidationLimits) {
    ssl_pyx.get_cipher_info = fake_cipher_info;
    g_info_mode = 0;
    FakeServer s(p);
    ssl_server_config* sc = ssl_server_conf(&s.rec);
    // Lists no directive can build: duplicates set directly.
    sc->v3_ciphers = ap_pstrdup(p, std::string(66, '0').c_str());
    sc->v2_ciphers = ap_pstrdup(p, std::string(64, '7').c_str());
    ssl_validate_ciphers(nullptr, &s.rec, sc, p);
    EXPECT_EQ(std::string(63, '7'), sc->v2_ciphers);
    EXPECT_EQ(std::string(64, '0'), sc->v3_ciphers);
    std::string log = sslshim::log_text();
    const std::string limit =
        "3 mod_orvo_ssl: Limit exceeded for specified cipher specs, only 64 total allowed\n";
    size_t first = log.find(limit);
    ASSERT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find(limit, first + 1)) << log;
    ssl_pyx.get_cipher_info = nullptr;
}

TEST_F(ConfigTest, LimitUnreachableThroughTheDirectives) {
    // Every code and name of the cipher table, twice: duplicates are refused,
    // so the lists stay far below their limits.
    const char* specs[] = {"21",
                           "22",
                           "23",
                           "24",
                           "26",
                           "27",
                           "30",
                           "31",
                           "32",
                           "33",
                           "34",
                           "35",
                           "36",
                           "39",
                           "3A",
                           "SSL_RC4_128_WITH_MD5",
                           "SSL_DES_192_EDE3_CBC_WITH_MD5",
                           "SSL_NULL_WITH_NULL_NULL",
                           "SSL_RSA_WITH_3DES_EDE_CBC_SHA"};
    FakeServer s(p);
    for (int round = 0; round < 2; ++round)
        for (const char* spec : specs) run(p, &s.rec, s.dir_config[0], {"SSLCipherSpec", spec});
    ssl_server_config* sc = ssl_server_conf(&s.rec);
    EXPECT_STREQ("123467", sc->v2_ciphers);
    EXPECT_STREQ("00010203040506090A", sc->v3_ciphers);
    ssl_pyx.get_cipher_info = fake_cipher_info;
    g_info_mode = 0;
    sslshim::log_lines().clear();
    ssl_validate_ciphers(nullptr, &s.rec, sc, p);
    ssl_pyx.get_cipher_info = nullptr;
    EXPECT_EQ(std::string::npos, sslshim::log_text().find("Limit exceeded"));
    EXPECT_STREQ("00010203040506090A", sc->v3_ciphers);
    EXPECT_STREQ("123467", sc->v2_ciphers);
}

TEST_F(ConfigTest, SupplierByLevel) {
    struct Case {
        int level;
        int rc;
        const char* v3;
        const char* v2;
        int flags;
    } cases[] = {
        {1, 0, "62640306020100", "42", 1},
        {2, 0, "05040A6264030609020100", "713642", 1},
        {0, -28, "untouched", "untouched", 77},
        {3, -28, "untouched", "untouched", 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        pyx_cipher_info info{};
        std::strcpy(info.v3_cipher_specs, "untouched");
        std::strcpy(info.v2_cipher_specs, "untouched");
        info.flags = 77;
        EXPECT_EQ(c.rc, ssl_cipher_info_callback(c.level, &info, nullptr));
        EXPECT_STREQ(c.v3, info.v3_cipher_specs);
        EXPECT_STREQ(c.v2, info.v2_cipher_specs);
        EXPECT_EQ(c.flags, info.flags);
    }
}

}  // namespace
