// The IIS set-up in this process: the registry and metabase fixtures, the
// test router's init.log and the router library's lifecycle.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "hostharness.h"
#include "iisplugin.h"
#include "iistestenv.h"
#include "qvllog.h"

using hostharness::Harness;
using hostharness::has;

namespace {

const std::vector<std::string> kRules = {"script.1.prefix=/s/", "script.1.1=report"};

struct IisInitTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    Harness files{"isapihost"};
    RouterLibrary library;
    se_init_data init{};
    PluginLogger logger;
    IISHostEntry* table = nullptr;
    int count = 0;
    int flag = 5;
    int security = 0;
    char ext[2048] = {0};

    void TearDown() override {
        library.unload();
        free_init_data(&init);
        free_host_table(&table, &count);
    }
    int start() {
        if (getenv("IIS_DEBUG")) logger.set_head(qvlu_get_console_sink());
        return CIISUtils::do_plugin_init(&library, &init, &logger, &table, &count, &flag,
                                         &security, ext, sizeof ext);
    }
    std::string init_log() { return pyxtest::read_file(files.file("eng/tmp/init.log")); }
};

}  // namespace

TEST_F(IisInitTest, Iis3FromTheRegistry) {
    iistest::product(files.engine(kRules), "/scripts/isapiplug.dll");
    iistest::iis3();
    ASSERT_EQ(1, start());
    EXPECT_EQ(0, flag);
    EXPECT_EQ(1, security);
    EXPECT_STREQ("/scripts/isapiplug.dll", ext);
    ASSERT_EQ(1, count);
    EXPECT_STREQ("default", table[0].name);
    EXPECT_EQ(0, table[0].id);
    std::string log = init_log();
    EXPECT_TRUE(has(log, "kind=3\nversion=1\nnumbers=0 0 1\n")) << log;
    EXPECT_TRUE(has(log, "port=80\nserver_name=\nserver_software=Microsoft Internet "
                         "Information Server 3:0\n"))
        << "no name lookup in the sandbox\n" << log;
    EXPECT_TRUE(has(log, "url hosts=1 flag=0\nurl host 0 id=0 count=2\nurl 0 /=C:\\root\n"
                         "url 0 /scripts=D\n"))
        << log;
    EXPECT_TRUE(has(log, "mime hosts=1 flag=1\nmime host 0 id=0 count=2\nmime 0 gif=image/gif\n"
                         "mime 0 htm=text/html\n"))
        << log;
}

TEST_F(IisInitTest, Iis4FromTheMetabase) {
    iistest::product(files.engine(kRules), "/ext");
    iistest::iis4(files.root(), iistest::sites(":8080:"));
    ASSERT_EQ(1, start());
    ASSERT_EQ(2, count);
    EXPECT_STREQ("/LM/W3SVC/1", table[0].name);
    EXPECT_EQ(0, table[0].id);
    EXPECT_STREQ("/LM/W3SVC/2", table[1].name);
    EXPECT_EQ(1, table[1].id);
    std::string log = init_log();
    EXPECT_TRUE(has(log, "port=8080\n")) << log;
    EXPECT_TRUE(has(log, "server_software=Microsoft Internet Information Server 4:0\n")) << log;
    EXPECT_TRUE(has(log, "url hosts=2 flag=0\nurl host 0 id=0 count=4\nurl 0 /=C:\\site1\n"
                         "url 0 /app=C:\\app\nurl 0 /app/deep=C:\\deep\nurl 0 /second=C:\\second\n"
                         "url host 1 id=1 count=1\nurl 1 /=C:\\site2\n"))
        << "a path whose directory begins with \"/\" is skipped with its subtree\n" << log;
    EXPECT_TRUE(has(log, "mime hosts=2 flag=1\nmime host 0 id=0 count=2\nmime 0 .gif=image/gif\n"
                         "mime 0 .htm=text/html\nmime host 1 id=1 count=2\n"))
        << "the first value of a key is kept\n" << log;
}

TEST_F(IisInitTest, ServerBindings) {
    struct Case {
        const char* name;
        const char* binding;  // nullptr: none
        const char* port;
    } cases[] = {
        {"port between colons", ":8080:", "port=8080\n"},
        {"address and host name", "127.0.0.1:81:www", "port=81\n"},
        {"no colon", "8080", "port=80\n"},
        {"not a number", ":x1:", "port=0\n"},
        {"none", nullptr, "port=80\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxtest::PlatformSandbox own;
        Harness h("isapihost");
        RouterLibrary lib;
        se_init_data data{};
        IISHostEntry* hosts = nullptr;
        int n = 0;
        iistest::product(h.engine(kRules), "/ext");
        std::string fixture = iistest::sites(c.binding ? c.binding : "x");
        if (!c.binding)
            fixture = fixture.substr(fixture.find('\n') + 1);
        iistest::iis4(h.root(), fixture);
        if (getenv("IIS_DEBUG")) logger.set_head(qvlu_get_console_sink());
        ASSERT_EQ(1, CIISUtils::do_plugin_init(&lib, &data, &logger, &hosts, &n, nullptr,
                                               nullptr, ext, sizeof ext));
        std::string log = pyxtest::read_file(h.file("eng/tmp/init.log"));
        EXPECT_TRUE(has(log, c.port)) << log;
        lib.unload();
        free_init_data(&data);
        free_host_table(&hosts, &n);
    }
}

TEST_F(IisInitTest, StartFailures) {
    struct Case {
        const char* name;
        bool extension;
        bool boot;
        bool metabase;
    } cases[] = {
        {"no extension location", false, true, false},
        {"no bootstrap file value", true, false, false},
        {"IIS 4 without a metabase", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxtest::PlatformSandbox own;
        Harness h("isapihost");
        RouterLibrary lib;
        se_init_data data{};
        IISHostEntry* hosts = nullptr;
        int n = 0;
        std::string boot = h.engine(kRules);
        if (c.extension)
            iistest::set_string(iistest::reg::local_machine(), iistest::kProduct,
                                "iisextensionloc", "/ext");
        if (c.boot)
            iistest::set_string(iistest::reg::local_machine(), iistest::kProduct,
                                "bootstrap.properties", boot);
        if (c.metabase)
            iistest::set_dword(iistest::kW3, "MajorVersion", 4);
        else
            iistest::iis3();
        EXPECT_EQ(0, CIISUtils::do_plugin_init(&lib, &data, &logger, &hosts, &n, nullptr,
                                               nullptr, ext, sizeof ext));
        EXPECT_EQ(nullptr, lib.router);
        EXPECT_EQ(0, lib.initialised);
        free_init_data(&data);
        free_host_table(&hosts, &n);
    }
}

TEST_F(IisInitTest, TheLibraryLoadsOnceAndUnloadDestroys) {
    iistest::product(files.engine(kRules), "/ext");
    iistest::iis3();
    ASSERT_EQ(1, start());
    void* module = library.module;
    qvl_obj* router = library.router;
    ASSERT_NE(nullptr, module);
    ASSERT_EQ(1, start());
    EXPECT_EQ(module, library.module) << "a loaded library is used as it is";
    EXPECT_EQ(router, library.router);
    EXPECT_EQ(0, library.unload());
    EXPECT_EQ(nullptr, library.router);
    EXPECT_EQ(nullptr, library.module);
    EXPECT_EQ(QVL_NOT_INITIALISED, library.unload());
}

TEST_F(IisInitTest, VersionFromTheRegistry) {
    int major = 0, minor = 9;
    EXPECT_EQ(3, read_iis_version(&major, &minor));
    EXPECT_EQ(0, minor);
    iistest::set_dword(iistest::kW3, "MajorVersion", 5);
    iistest::set_dword(iistest::kW3, "MinorVersion", 1);
    EXPECT_EQ(5, read_iis_version(&major, &minor));
    EXPECT_EQ(1, minor);
    iistest::set_string(iistest::reg::local_machine(), iistest::kW3, "MinorVersion", "2");
    read_iis_version(&major, &minor);
    EXPECT_EQ(0, minor) << "a mistyped value";
}

TEST_F(IisInitTest, ServerName) {
    IISRegistryInfo iis;
    EXPECT_EQ("", iis.server_name()) << "the name lookup fails";
    sandbox.set("PYX_PLATFORM_RESOLVER", "system");
    EXPECT_TRUE(std::regex_match(iis.server_name(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")))
        << iis.server_name();
}

TEST_F(IisInitTest, PluginLoggerWritesNothingAtFirst) {
    PluginLogger l;
    EXPECT_EQ(l.builtin(), l.head());
    EXPECT_EQ(0, l.head()->level_mask);
    EXPECT_EQ(1, l.head()->id);
    EXPECT_FALSE(l.traces());
}
