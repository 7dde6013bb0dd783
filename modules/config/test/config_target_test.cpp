// The target server's program, its module lists, its process id and the
// service operations.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adminmod.h"
#include "ap_registry.h"
#include "configtest.h"
#include "platservice.h"

namespace {

// A target whose program is a script of ours.
struct ScriptTarget : AdminSession {
    explicit ScriptTarget(const std::string& script) {
        std::string p = path("apache");
        pyxtest::write_file(p, "#!/bin/sh\n" + script);
        chmod(p.c_str(), 0755);
    }
    int run(const char* cmdline, std::string* out, int* err) {
        char* output = nullptr;
        int rc = ac_exec_apache_cmd(r, "probe", cmdline, &output, err, 0);
        *out = output ? output : "";
        return rc;
    }
};

// Children of this process, ended or not.
int children() {
    int n = 0;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        // Other processes come and go while the list is read.
        FILE* f = std::fopen((std::string("/proc/") + e->d_name + "/stat").c_str(), "re");
        if (!f)
            continue;
        char buf[1024];
        size_t got = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        std::string stat(buf, got);
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
            ++n;
    }
    if (d)
        closedir(d);
    return n;
}

TEST(TargetProgram, Runs) {
    struct Case {
        const char* name;
        const char* script;
        const char* cmdline;
        int rc;
        std::string output;
        int syserr;
        std::string report;
    } cases[] = {
        {"ArgumentsByTheWindowsRules", "for a in \"$@\"; do echo \"[$a]\"; done\n",
         "apache -l \"a b\" c\\\"d", 0, "[-l]\n[a b]\n[c\"d]\n", 109, ""},
        {"NeverThroughAShell", "for a in \"$@\"; do echo \"[$a]\"; done\n", "apache ; touch pwned",
         0, "[;]\n[touch]\n[pwned]\n", 109, ""},
        {"StandardErrorToo", "echo out; echo err >&2\n", "apache", 0, "out\nerr\n", 109, ""},
        {"NoStandardInput", "read x && echo got || echo none\n", "apache", 0, "none\n", 109, ""},
    };
    for (const Case& c : cases) {
        ScriptTarget t(c.script);
        std::string out;
        int err = -1;
        EXPECT_EQ(t.run(c.cmdline, &out, &err), c.rc) << c.name;
        EXPECT_EQ(out, c.output) << c.name;
        EXPECT_EQ(err, c.syserr) << c.name;
        EXPECT_EQ(t.report(), c.report) << c.name;
        EXPECT_NE(access(t.path("pwned").c_str(), F_OK), 0) << c.name;
    }
}

TEST(TargetProgram, LongOutputIsReadWhole) {
    ScriptTarget t("head -c 100000 /dev/zero | tr '\\0' x\n");
    std::string out;
    int err = 0;
    ASSERT_EQ(t.run("apache -l", &out, &err), 0) << t.report();
    EXPECT_EQ(out, std::string(100000, 'x'));
}

TEST(TargetProgram, NoChildIsLeftAfterManyRuns) {
    ScriptTarget t("echo ok\n");
    int before = children();
    for (int i = 0; i < 100; ++i) {
        std::string out;
        int err = 0;
        ASSERT_EQ(t.run("apache", &out, &err), 0) << i;
        ASSERT_EQ(out, "ok\n") << i;
    }
    EXPECT_EQ(children(), before);
}

TEST(TargetProgram, AHangingProgramIsKilledAtTheLimit) {
    ScriptTarget t("echo started\nexec sleep 600\n");
    std::uint32_t saved = ac_exec_time_limit_ms;
    ac_exec_time_limit_ms = 300;
    int before = children();
    std::string out;
    int err = 0;
    EXPECT_EQ(t.run("apache", &out, &err), -1);
    ac_exec_time_limit_ms = saved;
    EXPECT_EQ(t.report(), "AC_E_CREATE_CHILD ac_exec_apache_cmd");
    EXPECT_EQ(children(), before);
}

TEST(TargetProgram, MissingProgramOrRoot) {
    AdminSession s;
    char* out = nullptr;
    int err = 0;
    EXPECT_EQ(ac_exec_apache_cmd(s.r, "probe", "apache -l", &out, &err, 0), -1);
    EXPECT_EQ(s.report(), "AC_E_CREATE_CHILD ac_exec_apache_cmd");
    ac_begin_request(nullptr, "");
    ac_reset_report();
    EXPECT_EQ(ac_exec_apache_cmd(s.r, "probe", "apache -l", &out, &err, 0), -1);
    EXPECT_EQ(s.report(), "AC_E_NOROOT ac_exec_apache_cmd");
}

TEST(TargetProgram, OwnProgramIsTheAdministrationServers) {
    pyxtest::TempDir own;
    pyxtest::write_file(own.file("apache"), "#!/bin/sh\necho own\n");
    chmod(own.file("apache").c_str(), 0755);
    ScriptTarget t("echo target\n");
    std::string saved = ap_server_root;
    std::snprintf(ap_server_root, sizeof ap_server_root, "%s", own.path().c_str());
    char* out = nullptr;
    int err = 0;
    EXPECT_EQ(ac_exec_apache_cmd(t.r, "probe", "apache.exe -v", &out, &err, 1), 0);
    std::snprintf(ap_server_root, sizeof ap_server_root, "%s", saved.c_str());
    EXPECT_STREQ(out, "own\n");
}

// ---- Module lists against the real program ----

struct ApacheTarget : AdminSession {
    ApacheTarget() { symlink((pyxtest::bin_dir() + "/apache").c_str(), path("apache").c_str()); }
};

std::string entries(const ac_module_entry* e) {
    std::string out;
    for (; e; e = e->next)
        out += std::string(e->source ? e->source : "-") + "|" + (e->record ? e->record : "-") +
               "|" + (e->library ? e->library : "-") + "|" + std::to_string(e->compiled) + "|" +
               std::to_string(e->active) + "\n";
    return out;
}

const std::string kCompiled =
    "mod_dir.c|-|-|1|0\nmod_access.c|-|-|1|0\nmod_auth.c|-|-|1|0\nmod_cgi.c|-|-|1|0\n"
    "mod_alias.c|-|-|1|0\nmod_mime.c|-|-|1|0\nmod_so.c|-|-|1|0\n";

TEST(TargetModules, FromTheProgramAndTheConfiguration) {
    struct Case {
        const char* name;
        const char* conf;
        int walk;
        std::string list;
    } cases[] = {
        {"CompiledOnly", "LoadModule foo_module modules/foo.dll\n", 0, kCompiled},
        {"ClearThenAdd", "ClearModuleList\nAddModule mod_alias.c\nAddModule mod_mime.c\n", 1,
         "mod_mime.c|-|-|1|0\nmod_alias.c|-|-|1|0\n"},
        {"UnknownRecordLoaded", "LoadModule foo_module modules/foo.dll\n", 1,
         "-|foo_module|modules/foo.dll|0|0\n" + kCompiled},
        {"SslAfterItsLoad",
         "ClearModuleList\nLoadModule orvo_ssl_module modules/modsecure.dll\nAddModule "
         "mod_orvo_ssl.c\n",
         1,
         "-|orvo_ssl_module|modules/modsecure.dll|0|0\n-|orvo_ssl_module|modules/"
         "modsecure.dll|0|0\n"},
        {"SslDirectivesInLowerCase",
         "clearmodulelist\nloadmodule orvo_ssl_module modules/modsecure.dll\naddmodule "
         "mod_orvo_ssl.c\n",
         1,
         "-|orvo_ssl_module|modules/modsecure.dll|0|0\n-|orvo_ssl_module|modules/"
         "modsecure.dll|0|0\n"},
        {"AddOfAKnownModuleNeitherCompiledNorLoaded", "ClearModuleList\nAddModule mod_dav.c\n", 1,
         ""},
        {"AddOfAnUnknownSource", "ClearModuleList\nAddModule mod_new.c\nAddModule mod_new.c\n", 1,
         "mod_new.c|-|-|0|0\n"},
        {"InsideSectionsNotSeen",
         "ClearModuleList\n<IfModule x>\nAddModule mod_mime.c\n</IfModule>\n", 1, ""},
    };
    for (const Case& c : cases) {
        ApacheTarget t;
        t.write("httpd.conf", c.conf);
        ac_obj* root = t.build();
        ASSERT_NE(root, nullptr) << c.name << t.report();
        ac_module_entry* list = nullptr;
        ASSERT_EQ(ac_get_modules(t.r, root, "probe", &list, c.walk), 0) << c.name << t.report();
        EXPECT_EQ(entries(list), c.list) << c.name;
    }
}

TEST(TargetModules, LoadModuleWithoutTwoArgumentsFails) {
    ApacheTarget t;
    t.write("httpd.conf", "LoadModule foo_module\n");
    ac_obj* root = t.build();
    ac_module_entry* list = nullptr;
    EXPECT_EQ(ac_get_modules(t.r, root, "probe", &list, 1), -1);
    EXPECT_EQ(t.report(), "AC_E_SYNTAX ac_get_modules");
}

TEST(TargetModules, RowsOutsideTheOrderAreNeverActive) {
    ApacheTarget t;
    t.write("httpd.conf",
            "AddModule mod_log_agent.c\nAddModule mod_log_referer.c\nAddModule mod_mime_magic.c\n"
            "AddModule mod_auth_dbm.c\nAddModule mod_digest.c\nAddModule mod_unique_id.c\n"
            "ClearModuleList\nAddModule mod_mime.c\nAddModule mod_log_agent.c\n");
    ac_obj* root = t.build();
    ASSERT_EQ(ac_mark_active_modules(t.r, root, "probe"), 0) << t.report();
    for (int row : {18, 19, 20, 34, 35, 36})
        EXPECT_EQ(ac_module_active(&ac_module_table[row]), 0) << ac_module_table[row].source;
    EXPECT_EQ(ac_module_active(&ac_module_table[21]), 1);  // mod_mime.c
    EXPECT_EQ(ac_module_active(&ac_module_table[31]), 0);  // mod_alias.c, cleared
    EXPECT_EQ(ac_module_active(&ac_module_table[AC_ROW_CORE]), 1);
}

TEST(TargetModules, ListHas) {
    ApacheTarget t;
    t.write("httpd.conf", "LoadModule orvo_ssl_module modules/modsecure.dll\n");
    ac_obj* root = t.build();
    ac_module_entry* list = nullptr;
    ASSERT_EQ(ac_get_modules(t.r, root, "probe", &list, 1), 0);
    struct Case {
        const char* text;
        int kind;
        int has;
    } cases[] = {{"mod_mime.c", AC_HAS_SOURCE, 1},      {"mod_mime.c", AC_HAS_RECORD, 0},
                 {"orvo_ssl_module", AC_HAS_RECORD, 1}, {"modsec", AC_HAS_LIBRARY, 1},
                 {"modules", AC_HAS_LIBRARY, 0},        {"modsecurelite", AC_HAS_LIBRARY, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ac_module_list_has(list, c.text, c.kind), c.has) << c.text;
}

TEST(TargetModules, ConsoleList) {
    ApacheTarget t;
    t.write("httpd.conf",
            "LoadModule foo_module modules/foo.dll\nClearModuleList\nAddModule mod_mime.c\n"
            "LoadModule orvo_ssl_module modules/modsecure.dll\nAddModule mod_orvo_ssl.c\n"
            "LoadModule bar_module modules/bar.dll\n");
    ac_obj* root = t.build();
    ac_module_entry* list = nullptr;
    ASSERT_EQ(ac_list_modules(t.r, root, "probe", &list), 0) << t.report();
    std::string all = entries(list);
    auto has = [&](const std::string& line) { return all.find(line + "\n") != std::string::npos; };
    EXPECT_TRUE(has("mod_mime.c|mime_module|-|1|1")) << all;
    EXPECT_TRUE(has("mod_alias.c|alias_module|-|1|0")) << all;
    EXPECT_TRUE(has("-|orvo_ssl_module|modules/modsecure.dll|0|1")) << all;
    EXPECT_TRUE(has("mod_orvo_ssl.c|-|modules/modsecurelite.dll|0|0")) << all;
    EXPECT_TRUE(has("-|foo_module|modules/foo.dll|2|0")) << all;
    EXPECT_TRUE(has("-|bar_module|modules/bar.dll|3|1")) << all;
    EXPECT_TRUE(has("mod_dav.c|-|modules/mod_dav.dll|0|0")) << all;
    EXPECT_TRUE(has("mod_isapi.c|-|-|0|0")) << all;
    EXPECT_FALSE(has("mod_log_agent.c|-|modules/mod_log_agent.dll|0|0")) << all;
    int ssl = 0;
    for (const ac_module_entry* e = list; e; e = e->next)
        ssl += e->record && std::strcmp(e->record, "orvo_ssl_module") == 0;
    EXPECT_EQ(ssl, 1) << all;
}

// ---- Process id ----

TEST(TargetPid, PathAndNumber) {
    struct Case {
        const char* name;
        const char* conf;
        const char* file;  // relative to the root, or absolute
    } cases[] = {{"Default", "User u\n", "logs/httpd.pid"},
                 {"Relative", "PidFile run/x.pid\n", "run/x.pid"},
                 {"LastOneInASection",
                  "<VirtualHost *>\nPidFile a.pid\n</VirtualHost>\nPidFile b.pid\n", "b.pid"}};
    for (const Case& c : cases) {
        AdminSession s;
        s.write("httpd.conf", c.conf);
        ac_obj* root = s.build();
        EXPECT_EQ(std::string(ac_pid_file_path(s.r, root, "probe")), s.path(c.file)) << c.name;
    }
    AdminSession s;
    pyxtest::TempDir other;
    s.write("httpd.conf", "PidFile " + other.file("p.pid") + "\n");
    ac_obj* root = s.build();
    EXPECT_EQ(std::string(ac_pid_file_path(s.r, root, "probe")), other.file("p.pid"));
    EXPECT_EQ(GetPidfileNum(s.r, root, "probe"), -1);
    EXPECT_EQ(adminshim::log_lines().back(), "GetPidfileNum: Could not OPEN PidFile");
    pyxtest::write_file(other.file("p.pid"), "4321\n");
    EXPECT_EQ(GetPidfileNum(s.r, root, "probe"), 4321);
    pyxtest::write_file(other.file("p.pid"), "");
    EXPECT_EQ(GetPidfileNum(s.r, root, "probe"), -1);
    EXPECT_EQ(adminshim::log_lines().back(), "GetPidfileNum: Read error on PidFile");
    ac_begin_request(nullptr, "");
    EXPECT_EQ(GetPidfileNum(s.r, root, "probe"), -1);
    EXPECT_EQ(adminshim::log_lines().back(),
              "GetPidfileNum: No AdminRoot sections specified in config");
}

// ---- Services ----

std::string self_exe() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(TargetService, InstallShowRemove) {
    pyxtest::PlatformSandbox sandbox;
    adminshim::log_lines().clear();
    EXPECT_EQ(ac_service_exists("SiteAdminT"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(ac_install_service("SiteAdminT", "/srv/site/conf/httpd.conf"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The SiteAdminT service has been installed successfully.\n");
    EXPECT_EQ(ac_service_exists("SiteAdminT"), 1);
    std::string qc;
    ASSERT_EQ(pyxtest::run(pyxtest::bin_dir() + "/scctl qc SiteAdminT", &qc), 0) << qc;
    EXPECT_NE(qc.find("BINARY_PATH_NAME: \"" + self_exe() + "\"\n"), std::string::npos) << qc;
    EXPECT_NE(qc.find("START_TYPE: 2 AUTO_START\n"), std::string::npos) << qc;
    EXPECT_NE(qc.find("SERVICE_START_NAME: LocalSystem\n"), std::string::npos) << qc;
    char conf[256];
    ASSERT_EQ(ap_registry_get_service_conf(nullptr, conf, sizeof conf, "SiteAdminT"), 0);
    EXPECT_STREQ(conf, "/srv/site/conf/httpd.conf");
    EXPECT_EQ(ac_install_service("SiteAdminT", "/x"), 4);
    EXPECT_EQ(adminshim::log_lines().back().rfind("CreateService failed: (1073) ", 0), 0u)
        << adminshim::log_lines().back();
    testing::internal::CaptureStdout();
    EXPECT_EQ(ac_remove_service("SiteAdminT"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The SiteAdminT service has been removed successfully.\n");
    EXPECT_EQ(ac_service_exists("SiteAdminT"), 0);
    adminshim::log_lines().clear();
    EXPECT_EQ(ac_remove_service("SiteAdminT"), 1);
    ASSERT_FALSE(adminshim::log_lines().empty());
    EXPECT_EQ(adminshim::log_lines().back().rfind("OpenService failed: (1060) ", 0), 0u);
}

TEST(TargetService, BadNameCreatesNothing) {
    pyxtest::PlatformSandbox sandbox;
    adminshim::log_lines().clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(ac_install_service("bad/name", "/x"), 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(adminshim::log_lines().empty());
    EXPECT_EQ(adminshim::log_lines().back().rfind("CreateService failed: ", 0), 0u);
    adminshim::log_lines().clear();
    EXPECT_EQ(ac_service_exists("bad/name"), 0);
    EXPECT_TRUE(adminshim::log_lines().empty());  // an invalid name is no service, quietly
    std::vector<std::string> names;
    ASSERT_EQ(pyxplat::service_list(&names), 0);
    EXPECT_TRUE(names.empty());
}

}  // namespace
