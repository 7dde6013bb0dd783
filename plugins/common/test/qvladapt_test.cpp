#include "qvladapt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platregistry.h"
#include "qvlprops.h"
#include "qvltest.h"
#include "testsupport.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct AdaptTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    Capture log;
    alignas(8) char buffer[1024];
    qvl_pool pool;
    void SetUp() override { pool_init(&pool, buffer, sizeof buffer); }
    void TearDown() override { pool_destroy(&pool); }

    void put_value(const char* name, std::uint32_t type, const void* data, std::uint32_t size) {
        pyxplat::reg::Key key = nullptr;
        ASSERT_EQ(0, pyxplat::reg::create_key(pyxplat::reg::local_machine(), QVL_PRODUCT_KEY, &key));
        ASSERT_EQ(0, pyxplat::reg::set_value(key, name, type, data, size));
        pyxplat::reg::close_key(key);
    }
};

}  // namespace

TEST_F(AdaptTest, UnescapeUsesOnlyItsTable) {
    struct Case {
        const char* name;
        std::string url;
        int size;  // 0: the URL's length + 1
        std::string expected;
        bool unable;
    } cases[] = {
        {"blank and slash", "/a%20b%2Fc", 0, "/a b/c", false},
        {"lower-case code", "/a%2fb", 0, "/a%2fb", true},
        {"code outside the table", "/a%41", 0, "/a%41", true},
        {"grave accent", "/x%60y", 0, "/x`y", false},
        {"a trailing percent", "/a%", 0, "/a%", true},
        {"a trailing half code", "/a%2", 0, "/a%2", true},
        {"percent itself, then text", "/%25%3F%3D%24z", 0, "/%?=$z", false},
        {"an escape in the last byte that fits", "/abcdef%7C", 11, "/abcdef|", false},
        {"no percent", "/plain", 0, "/plain", false},
    };
    for (const Case& c : cases) {
        log.clear();
        int size = c.size ? c.size : static_cast<int>(c.url.size()) + 1;
        std::vector<char> url(static_cast<size_t>(size), 'X');
        std::memcpy(url.data(), c.url.c_str(), c.url.size() + 1);
        unescape_url(url.data(), size, log.sink());
        EXPECT_EQ(c.expected, std::string(url.data())) << c.name;
        EXPECT_TRUE(has(log.text(), "unescaping url : " + c.url + "\n")) << c.name;
        EXPECT_EQ(c.unable, has(log.text(), "Unable to unescape: " + c.url + "\n")) << c.name;
        bool decoded = c.expected != c.url;
        EXPECT_EQ(decoded, has(log.text(), "unescaped URL is : ")) << c.name << log.text();
    }
}

TEST_F(AdaptTest, TheBootstrapLocationIsAStringValueOnly) {
    EXPECT_EQ(nullptr, get_bootstrap_location(&pool)) << "no key";
    std::uint32_t number = 7;
    put_value("bootstrap.properties", pyxplat::reg::kTypeDword, &number, sizeof number);
    EXPECT_EQ(nullptr, get_bootstrap_location(&pool)) << "a number is not a path";
    put_value("bootstrap.properties", pyxplat::reg::kTypeString, "/srv/boot.properties", 21);
    const char* path = get_bootstrap_location(&pool);
    ASSERT_NE(nullptr, path);
    EXPECT_STREQ("/srv/boot.properties", path);
    char* text = nullptr;
    EXPECT_EQ(1, read_product_registry_value(&pool, "missing", &text));
    EXPECT_EQ(nullptr, text);
}

TEST_F(AdaptTest, InitDataFields) {
    se_init_data init;
    std::memset(&init, 0x5A, sizeof init);
    qvl_logger* logger = log.sink();
    EXPECT_EQ(0, create_qvl_init_data(&init, 1, "/b.properties", 8080, "host", "Soft 1", logger));
    EXPECT_EQ(1, init.version);
    EXPECT_EQ(-1, init.number1);
    EXPECT_EQ(-1, init.number2);
    EXPECT_EQ(1, init.number3);
    EXPECT_STREQ("/b.properties", init.boot_props);
    EXPECT_EQ(8080, init.default_port);
    EXPECT_STREQ("host", init.default_server_name);
    EXPECT_STREQ("Soft 1", init.default_server_software);
    for (const qvl_host_map* m : {&init.url_map, &init.mime_map}) {
        EXPECT_EQ(1, m->version);
        EXPECT_EQ(0, m->flag);
        EXPECT_EQ(nullptr, m->hosts);
        EXPECT_EQ(0, m->host_count);
    }
    EXPECT_EQ(logger, init.logger);
    EXPECT_EQ(1, create_qvl_init_data(nullptr, 1, "x", 1, "h", "s", logger));
    dump_qvl_init_data(logger, &init);
    EXPECT_EQ(
        "qvl_init_data.version: 1\nse_init_data.boot_props: /b.properties\n"
        "se_init_data.default_port: 8080\nse_init_data.default_server_name: host\n"
        "se_init_data.default_server_software: Soft 1\n",
        log.text());
    log.clear();
    dump_qvl_init_data(logger, nullptr);
    EXPECT_EQ("dump_qvl_init_data: p_init_data is NULL\n", log.text());
}

TEST_F(AdaptTest, DumpsShowNoCredentials) {
    const unsigned char cert[] = {0x30, 0x82, 0x00, 0x07};
    const unsigned char cred[] = {'s', 'e', 0, 'c', 'r', 'e', 't'};
    const char* names[] = {"Authorization", "proxy-authorization", "Cookie", "X-Plain"};
    const char* values[] = {"Basic c2VjcmV0", "Basic cHJveHk=", "sess=topsecret", "shown"};
    qvl_request_stub s;
    clear_service_stub(&s);
    s.version = 1;
    s.method = "GET";
    s.ssl_cert = cert;
    s.ssl_cert_len = sizeof cert;
    s.cred_buf = cred;
    s.cred_buf_len = sizeof cred;
    s.header_names = names;
    s.header_values = values;
    s.num_headers = 4;
    dump_service_stub(log.sink(), &s);
    std::string t = log.text();
    EXPECT_TRUE(has(t, "qvl_request_stub.method: GET\n")) << t;
    EXPECT_TRUE(has(t, "qvl_request_stub.scheme: NULL\n")) << t;
    EXPECT_TRUE(has(t, "qvl_request_stub.ssl_cert_len: 4\n")) << t;
    EXPECT_TRUE(has(t, "qvl_request_stub.cred_buf_len: 7\n")) << t;
    EXPECT_TRUE(has(t, "Authorization: (14 bytes)\n")) << t;
    EXPECT_TRUE(has(t, "proxy-authorization: (14 bytes)\n")) << t;
    EXPECT_TRUE(has(t, "Cookie: (14 bytes)\n")) << t;
    EXPECT_TRUE(has(t, "X-Plain: shown\n")) << t;
    for (const char* secret : {"c2VjcmV0", "cHJveHk=", "topsecret", "cret"})
        EXPECT_FALSE(has(t, secret)) << secret;
    char place[32];
    std::snprintf(place, sizeof place, "%p", static_cast<const void*>(cred));
    EXPECT_TRUE(has(t, std::string("qvl_request_stub.cred_buf: ") + place + "\n")) << t;

    log.clear();
    qvl_protect_stub p;
    clear_protect_stub(&p);
    p.header_names = names;
    p.header_values = values;
    p.num_headers = 4;
    dump_protect_stub(log.sink(), &p);
    EXPECT_TRUE(has(log.text(), "qvl_request_stub headers: 4\n")) << log.text();
    EXPECT_FALSE(has(log.text(), "cred_buf")) << log.text();
    EXPECT_FALSE(has(log.text(), "topsecret"));
}

TEST_F(AdaptTest, ClearingZeroesTheWholeRecord) {
    qvl_request_stub s;
    qvl_protect_stub p;
    std::memset(&s, 0xFF, sizeof s);
    std::memset(&p, 0xFF, sizeof p);
    clear_service_stub(&s);
    clear_protect_stub(&p);
    const unsigned char* sb = reinterpret_cast<const unsigned char*>(&s);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(&p);
    for (size_t i = 0; i < sizeof s; ++i) ASSERT_EQ(0, sb[i]) << i;
    for (size_t i = 0; i < sizeof p; ++i) ASSERT_EQ(0, pb[i]) << i;
}

TEST_F(AdaptTest, RouterLoading) {
    pyxtest::TempDir dir;
    std::string root = dir.path();
    pyxtest::run("mkdir -p " + root + "/lib " + root + "/logs " + root + "/tmp");
    auto boot = [&](const std::string& router) {
        pyxtest::write_file(
            root + "/boot.properties",
            "server.root=" + root + "\nqvl.library.path=" + pyxtest::bin_dir() +
                "\nqvl.commonserv.lib=" + router +
                "\nqvl.library.out=linkclient.dll\nqvl.tmp.dir=" + root + "/tmp\nqvl.logs.dir=" +
                root + "/logs\nqvl.adminqueue=admin\nqvl.srvgrp.admin.type=FASTLINK\n"
                "qvl.srvgrp.admin.clonescount=1\nqvl.srvgrp.admin.clone1.type=local\n");
        return root + "/boot.properties";
    };
    EXPECT_NE(nullptr, load_bootstrap_and_router(log.sink(), boot("routercore.dll").c_str()))
        << log.text();
    EXPECT_TRUE(has(log.text(), "QVL Init Function successfully.\n")) << log.text();
    log.clear();
    EXPECT_EQ(nullptr, load_bootstrap_and_router(log.sink(), boot("noexport.dll").c_str()));
    EXPECT_TRUE(has(log.text(), "Error loading function pointer for qvl_init: Error 127\n"))
        << log.text();
    log.clear();
    EXPECT_EQ(nullptr, load_bootstrap_and_router(log.sink(), (root + "/none").c_str()));
    EXPECT_TRUE(has(log.text(), "Failed to load bootstrap properties file: " + root + "/none\n"))
        << log.text();
    log.clear();
    EXPECT_EQ(nullptr, load_router_library(log.sink(), (root + "/lib/absent.so").c_str()));
    EXPECT_TRUE(has(log.text(), "Error 126 loading qvl library: \n")) << log.text();
}
