// The program's command line: syntax check, module list, process-id file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "httpcore_harness.h"

using namespace httpcoretest;

namespace {

struct CommandTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

}  // namespace

TEST_F(CommandTest, SyntaxCheckNamesFileAndLine) {
    struct Case {
        const char* name;
        const char* extra;
        bool ok;
        const char* expected;
    } cases[] = {
        {"good", "", true, "Syntax OK\n"},
        {"unknown directive", "Bogus word", false,
         "Syntax error on line 11 of %CONF%:\nInvalid command 'Bogus'"},
        {"argument count", "ServerName a b", false,
         "line 11 of %CONF%:\nServerName takes one argument"},
        {"wrong place", "<Location /x>\nListen 80\n</Location>", false,
         "line 12 of %CONF%:\nListen not allowed here"},
        {"unclosed section", "<Directory /tmp>", false,
         "Expected </Directory> but saw end of file"},
        {"bad flag", "KeepAlive maybe", false, "KeepAlive must be On or Off"},
        {"module with wrong magic", nullptr, false, "is garbled"},
    };
    for (const Case& c : cases) {
        std::string extra = c.extra ? c.extra : load("minor_module", "testmod_badmagic");
        Server s(extra);
        std::string out;
        int rc = pyxtest::run(apache_binary() + " -t -f " + s.conf_path() + " 2>&1", &out);
        std::string want = c.expected;
        size_t at = want.find("%CONF%");
        if (at != std::string::npos)
            want.replace(at, 6, s.conf_path());
        EXPECT_EQ(c.ok, rc == 0) << c.name << ": " << out;
        EXPECT_NE(std::string::npos, out.find(want)) << c.name << ": " << out;
    }
}

TEST_F(CommandTest, ListsCompiledInModules) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run(apache_binary() + " -l", &out));
    EXPECT_EQ(
        "Compiled-in modules:\n  http_core.c\n  mod_so.c\n  mod_mime.c\n  mod_alias.c\n"
        "  mod_cgi.c\n  mod_auth.c\n  mod_access.c\n  mod_dir.c\nsuexec: disabled\n",
        out);
}

TEST_F(CommandTest, PidFileLivesWhileTheServerRuns) {
    Server s;
    ASSERT_TRUE(s.start()) << s.error_log();
    EXPECT_EQ(std::to_string(s.pid()) + "\n", pyxtest::read_file(s.file("logs/httpd.pid")));
    EXPECT_EQ(0, s.stop(SIGTERM));
    EXPECT_NE(0, access(s.file("logs/httpd.pid").c_str(), F_OK));
    EXPECT_NE(std::string::npos, s.error_log().find("caught SIGTERM, shutting down"));
}
