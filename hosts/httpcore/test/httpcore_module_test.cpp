// The module interface through small test modules: loading, directives,
// declining, merging, phases, handler choice, bodies, sub-requests.
#include <gtest/gtest.h>

#include <random>

#include "httpcore_harness.h"

using namespace httpcoretest;

namespace {

struct ModuleTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

const std::string kApi = load("api_module", "testmod_api");

}  // namespace

TEST_F(ModuleTest, LoadModuleChecksTheRecord) {
    struct Case {
        const char* name;
        const char* library;
        bool loads;
        const char* expected;
    } cases[] = {
        {"minor 0", "testmod_minor0", true, "minor 0\n"},
        {"minor 7", "testmod_minor7", true, "minor 7\n"},
        {"minor 8", "testmod_minor8", true, "minor 8\n"},
        {"wrong magic", "testmod_badmagic", false, "API module structure `minor_module' in file "},
        {"missing file", "testmod_none", false, "Cannot load "},
    };
    for (const Case& c : cases) {
        Server s(load("minor_module", c.library));
        if (!c.loads) {
            std::string out;
            EXPECT_NE(0, pyxtest::run(apache_binary() + " -t -f " + s.conf_path() + " 2>&1", &out));
            EXPECT_NE(std::string::npos, out.find(c.expected)) << c.name << ": " << out;
            continue;
        }
        ASSERT_TRUE(s.start()) << c.name << s.error_log();
        EXPECT_EQ(c.expected, curl(s.url("/minor"))) << c.name;
    }
}

TEST_F(ModuleTest, EachArgumentKindReachesItsHandler) {
    Server s(kApi +
             "TestTake1 one\nTestTake2 \"two words\" second\nTestTake12 only\nTestTake12 a b\n"
             "TestIterate x y z\nTestIterate2 key v1 v2\nTestFlag On\nTestFlag off\n"
             "TestNoArgs\nTestRaw  the rest \"as is\"\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    std::string log = curl(s.url("/t/args"));
    EXPECT_NE(std::string::npos,
              log.find("TestTake1(one);TestTake2(two words|second);TestTake12(only|(null));"
                       "TestTake12(a|b);TestIterate(x);TestIterate(y);TestIterate(z);"
                       "TestIterate2(key|v1);TestIterate2(key|v2);TestFlag(on);TestFlag(off);"
                       "TestNoArgs();TestRaw(the rest \"as is\");"))
        << log;
}

TEST_F(ModuleTest, DecliningHandlersLetTheBuiltinsAct) {
    Server s(kApi +
             "DocumentRoot docs\nTypesConfig /etc/mime.types\n"
             "AddType application/x-declined .dcl\nAlias /al/ " +
             "aliased/\n");
    s.put("docs/file.dcl", "dcl");
    s.put("docs/pic.png", "png");
    s.put("aliased/file.txt", "aliased");
    ASSERT_TRUE(s.start()) << s.error_log();
    std::string log = curl(s.url("/t/log"));
    for (const char* saw : {"saw DocumentRoot(docs)", "saw TypesConfig(/etc/mime.types)",
                            "saw AddType(application/x-declined|.dcl)", "saw Alias(/al/|aliased/)"})
        EXPECT_NE(std::string::npos, log.find(saw)) << saw << "\n" << log;
    EXPECT_EQ("application/x-declined dcl",
              curl("-w ' %{content_type}' -o /dev/null " + s.url("/file.dcl")).substr(1) + " " +
                  curl(s.url("/file.dcl")));
    EXPECT_EQ(" image/png", curl("-w ' %{content_type}' -o /dev/null " + s.url("/pic.png")));
    EXPECT_EQ("aliased", curl(s.url("/al/file.txt")));
}

TEST_F(ModuleTest, RecordsMergeInOrder) {
    Server s(kApi +
             "TestServerTag main\n"
             "<VirtualHost *>\nServerName one.test\nTestServerTag vh1\n</VirtualHost>\n"
             "<VirtualHost *>\nServerName two.test\nTestServerTag vh2\n</VirtualHost>\n"
             "<VirtualHost *>\nServerName three.test\nTestServerTag vh3\n</VirtualHost>\n"
             "AddType application/x-dirchain .dc\nTestDirTag top\n"
             "<Location /a>\nTestDirTag loc\n</Location>\n"
             "<Directory htdocs/a/b>\nTestDirTag b\n</Directory>\n"
             "<Directory htdocs/a>\nTestDirTag a\n</Directory>\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    std::string log = curl(s.url("/t/log"));
    EXPECT_NE(std::string::npos, log.find("create S1;create S2;create S3;create S4;")) << log;
    EXPECT_NE(std::string::npos, log.find(";merge main vh1;merge main vh2;merge main vh3;")) << log;
    struct Case {
        const char* host;
        const char* expected;
    } cases[] = {{"localhost", "main\n"},
                 {"one.test", "main>vh1\n"},
                 {"two.test", "main>vh2\n"},
                 {"three.test", "main>vh3\n"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, curl("-H 'Host: " + std::string(c.host) + "' " + s.url("/t/server")))
            << c.host;
    // Shorter directories first, then locations; a host that no name picks
    // is the first virtual host of its address.
    const std::string main = "-H 'Host: localhost' ";
    EXPECT_EQ("top+a+b+loc\n", curl(main + s.url("/a/b/x.dc")));
    EXPECT_EQ("top+a+loc\n", curl(main + s.url("/a/x.dc")));
    EXPECT_EQ("top\n", curl(main + s.url("/x.dc")));
    EXPECT_EQ("top+d\n", curl(s.url("/x.dc")));
}

TEST_F(ModuleTest, PhasesRunInOrderAndAStatusEndsTheRequest) {
    Server s(kApi +
             "<Location /t/phases>\nAuthType Basic\nAuthName phases\n"
             "Require valid-user\n</Location>\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    EXPECT_EQ(
        "post_read,translate,header_parser,access,check_user,auth,type,fixup,handler\n"
        "from-access=yes\nuser=bob\n",
        curl("-H 'X-Test-User: bob' " + s.url("/t/phases")));
    std::string denied = curl("-i -H 'X-Test-User: bob' -H 'X-Test-Deny: 1' " + s.url("/t/phases"));
    EXPECT_EQ(0u, denied.find("HTTP/1.1 403")) << denied;
    EXPECT_NE(std::string::npos, denied.find("\r\nX-Test-Err: denied\r\n")) << denied;
    EXPECT_EQ(std::string::npos, denied.find("X-Test-Out")) << denied;
}

TEST_F(ModuleTest, HandlersAreChosenByNameTypeWildcardAndDirectory) {
    Server s(kApi +
             "AddType application/x-test .xt\n"
             "<Location /named>\nTestHandler test-name-handler\n</Location>\n");
    s.put("htdocs/f.xt", "file");
    s.put("htdocs/tdir/keep", "");
    s.put("htdocs/named/f.html", "named");
    ASSERT_TRUE(s.start()) << s.error_log();
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {{"/named/f.html", "by-name\n"},
                 {"/f.xt", "by-type\n"},
                 {"/t/anything", "by-any\n"},
                 {"/tdir/", "by-dir\n"}};
    for (const Case& c : cases) EXPECT_EQ(c.expected, curl(s.url(c.path))) << c.path;
}

TEST_F(ModuleTest, ChunkedBodiesAreRefusedOrDechunked) {
    Server s(kApi);
    std::mt19937 gen(3);
    std::string body(100000, '\0');
    for (char& c : body) c = static_cast<char>(gen());
    unsigned long sum = 0;
    for (unsigned char c : body) sum = (sum * 31 + c) % 1000000007UL;
    s.put("body.bin", body);
    ASSERT_TRUE(s.start()) << s.error_log();
    std::string chunked = "-H 'Transfer-Encoding: chunked' --data-binary @" + s.file("body.bin");
    EXPECT_EQ("411", curl("-o /dev/null -w '%{http_code}' " + chunked + " '" +
                          s.url("/t/body?error") + "'"));
    EXPECT_EQ("read 100000 " + std::to_string(sum) + "\n",
              curl(chunked + " '" + s.url("/t/body?dechunk") + "'"));
    EXPECT_EQ("read 100000 " + std::to_string(sum) + "\n",
              curl("--data-binary @" + s.file("body.bin") + " '" + s.url("/t/body?error") + "'"));
}

TEST_F(ModuleTest, SubRequestsGiveFileNameAndType) {
    Server s(kApi + "Alias /al/ " + "aliased/\n");
    s.put("aliased/file.txt", "x");
    ASSERT_TRUE(s.start()) << s.error_log();
    EXPECT_EQ("uri 200 " + s.file("aliased/file.txt") + "\nfile text/html\n",
              curl(s.url("/t/lookup")));
}

TEST_F(ModuleTest, SetHandlerAndAddHandlerChooseAModuleHandler) {
    Server s(kApi +
             "AddHandler test-name-handler .th\n"
             "<Location /set>\nSetHandler test-name-handler\n</Location>\n"
             "<Location /set/off>\nSetHandler none\n</Location>\n");
    s.put("htdocs/f.th", "file");
    s.put("htdocs/set/off/plain.txt", "plain\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {{"/f.th", "by-name\n"},
                 {"/set", "by-name\n"},
                 {"/set/no-such-file", "by-name\n"},
                 {"/set/off/plain.txt", "plain\n"}};
    for (const Case& c : cases) EXPECT_EQ(c.expected, curl(s.url(c.path))) << c.path;
}
