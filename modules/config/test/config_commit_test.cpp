// Committing: staleness, the check of the new text, links, crash safety and
// the access check.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "configtest.h"

namespace {

const char* const kMain = "# main\nPort 80\nInclude a.conf\nInclude b.conf\n";
const char* const kA = "<Directory /a>\nOptions None\n</Directory>\n";
const char* const kB = "<Location /b>\nSetHandler x\n</Location>\n";

// The three files read into a tree with one directive added at the top level.
ac_obj* three_files_edited(AdminSession& s) {
    s.write("httpd.conf", kMain);
    s.write("a.conf", kA);
    s.write("b.conf", kB);
    ac_obj* root = s.build();
    if (root && ac_insert_directive(s.r, root, "&", "Timeout 3", 0x04) != 0)
        return nullptr;
    return root;
}

TEST(ConfigCommit, StaleFileStopsTheCommit) {
    struct Case {
        const char* name;
        void (*change)(AdminSession&);
    } cases[] = {
        {"ChangedWithinTheSameSecond",
         [](AdminSession& s) {
             struct stat st {};
             stat(s.path("a.conf").c_str(), &st);
             std::string text = kA;
             text[1] = 'd';  // same size
             s.write("a.conf", text);
             struct timespec times[2] = {st.st_atim, st.st_mtim};
             times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
             utimensat(AT_FDCWD, s.path("a.conf").c_str(), times, 0);
         }},
        {"ReplacedByAnOlderCopy",
         [](AdminSession& s) {
             s.write("old.conf", kA);
             struct timespec times[2] = {{1000, 0}, {1000, 0}};
             utimensat(AT_FDCWD, s.path("old.conf").c_str(), times, 0);
             rename(s.path("old.conf").c_str(), s.path("a.conf").c_str());
         }},
        {"Grown", [](AdminSession& s) { s.write("a.conf", std::string(kA) + "Port 1\n"); }},
        {"Removed", [](AdminSession& s) { unlink(s.path("a.conf").c_str()); }},
    };
    for (const Case& c : cases) {
        AdminSession s;
        ASSERT_NE(three_files_edited(s), nullptr) << c.name;
        c.change(s);
        EXPECT_EQ(ac_update_files(s.r, 0), -1) << c.name;
        EXPECT_EQ(s.report(), "AC_E_FILECHANGED ac_update_files") << c.name;
        EXPECT_EQ(s.read("httpd.conf"), kMain) << c.name;
    }
}

TEST(ConfigCommit, ForceWritesAnyway) {
    AdminSession s;
    ac_obj* root = three_files_edited(s);
    ASSERT_NE(root, nullptr);
    s.write("a.conf", std::string(kA) + "Port 1\n");
    EXPECT_EQ(ac_update_files(s.r, 1), 0) << s.report();
    EXPECT_EQ(s.read("httpd.conf"), std::string(kMain) + "Timeout 3\n");
    EXPECT_EQ(s.read("a.conf"), std::string(kA) + "Port 1\n");
}

TEST(ConfigCommit, TextThatWouldNotRelinkWritesNoFile) {
    AdminSession s;
    ac_obj* root = three_files_edited(s);
    ASSERT_NE(root, nullptr);
    // A Location section inside the Directory of a.conf.
    ASSERT_NE(ac_create_container(s.r, root, "&di=/a&", "Location", "/in"), nullptr);
    EXPECT_EQ(ac_update_files(s.r, 0), -1);
    EXPECT_EQ(s.report(), "AC_E_BADCTXT ac_relink_objects");
    EXPECT_EQ(s.read("httpd.conf"), kMain);
    EXPECT_EQ(s.read("a.conf"), kA);
}

TEST(ConfigCommit, LinkStaysALinkAndModeIsKept) {
    AdminSession s;
    mkdir(s.path("real").c_str(), 0755);
    s.write("real/httpd.conf", "Port 80\n");
    chmod(s.path("real/httpd.conf").c_str(), 0640);
    ASSERT_EQ(symlink("real/httpd.conf", s.path("httpd.conf").c_str()), 0);
    ac_obj* root = s.build();
    ASSERT_NE(root, nullptr) << s.report();
    ASSERT_EQ(ac_insert_directive(s.r, root, "&", "Port 81", 0x05), 0);
    ASSERT_EQ(ac_update_files(s.r, 0), 0) << s.report();
    struct stat st {};
    ASSERT_EQ(lstat(s.path("httpd.conf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(s.read("real/httpd.conf"), "Port 81\n");
    ASSERT_EQ(stat(s.path("real/httpd.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The file just written is not stale to the same request.
    ASSERT_EQ(ac_insert_directive(s.r, root, "&", "Port 82", 0x05), 0);
    EXPECT_EQ(ac_update_files(s.r, 0), 0) << s.report();
    EXPECT_EQ(s.read("real/httpd.conf"), "Port 82\n");
}

// The child's commit of three edited files, stopped at its Nth write step.
int g_stop_at = 0;
int g_steps = 0;
int g_pipe = -1;

void stop_at_step(const char*) {
    if (++g_steps == g_stop_at) {
        char c = 's';
        (void)!write(g_pipe, &c, 1);
        for (;;) pause();
    }
}

[[noreturn]] void commit_three(const std::string& dir) {
    adminshim::AdminRequest a(dir);
    ac_write_step_hook = stop_at_step;
    ac_obj* tree = a.build();
    bool ok = tree && ac_insert_directive(a.r, tree, "&", "Timeout 3", 0x04) == 0 &&
              ac_insert_directive(a.r, tree, "&di=/a&", "Options All", 0x05) == 0 &&
              ac_insert_directive(a.r, tree, "&lo=/b&", "SetHandler y", 0x05) == 0 &&
              ac_update_files(a.r, 0) == 0;
    _exit(ok ? 0 : 3);
}

TEST(ConfigCrash, KilledAtEveryStepLeavesOldOrNewText) {
    pyxtest::TempDir ref;
    pyxtest::write_file(ref.file("httpd.conf"), kMain);
    pyxtest::write_file(ref.file("a.conf"), kA);
    pyxtest::write_file(ref.file("b.conf"), kB);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        commit_three(ref.path());
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> names = {"httpd.conf", "a.conf", "b.conf"};
    const std::vector<std::string> old_texts = {kMain, kA, kB};
    std::vector<std::string> new_texts;
    for (const std::string& n : names) new_texts.push_back(pyxtest::read_file(ref.file(n)));
    ASSERT_NE(new_texts[1], old_texts[1]);

    bool finished = false;
    int kills = 0;
    for (int n = 1; !finished && n < 100; ++n) {
        AdminSession s;
        for (size_t i = 0; i < names.size(); ++i) s.write(names[i], old_texts[i]);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            g_pipe = fds[1];
            g_stop_at = n;
            commit_three(s.dir.path());
        }
        close(fds[1]);
        char c = 0;
        if (read(fds[0], &c, 1) == 1) {
            kill(pid, SIGKILL);
            ++kills;
        } else {
            finished = true;
        }
        close(fds[0]);
        waitpid(pid, &status, 0);
        for (size_t i = 0; i < names.size(); ++i) {
            std::string text = s.read(names[i]);
            EXPECT_TRUE(text == old_texts[i] || text == new_texts[i]) << "step " << n << " " << names[i];
        }
        ac_begin_request(&s.conf, "probe");
        EXPECT_NE(s.build(), nullptr) << "step " << n << " " << s.report();
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(kills, 12);  // write, fsync, rename and directory sync of three files
}

// The access check.
struct AccessCase {
    const char* name;
    std::string allowed;  // relative to the session directory
    std::string path;
    int result;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class Access : public ::testing::TestWithParam<AccessCase> {};

TEST_P(Access, Decision) {
    const AccessCase& c = GetParam();
    AdminSession s;
    pyxtest::TempDir outside;
    for (const char* d : {"conf", "conf-evil", "co*", "other", "admin"}) mkdir(s.path(d).c_str(), 0755);
    ASSERT_EQ(symlink(outside.path().c_str(), s.path("conf/out").c_str()), 0);
    s.allow.path = ap_pstrdup(s.req.p, s.path(c.allowed).c_str());
    s.conf.admin_conf_path = ap_pstrdup(s.req.p, s.path("admin/admin.conf").c_str());
    EXPECT_EQ(ac_file_allowed(s.r, "probe", s.path(c.path).c_str()), c.result);
    if (c.result == 0) {
        ac_file f{};
        s.write("conf-evil/x.conf", "Port 1\n");
        EXPECT_EQ(ac_read_file(s.r, &f, s.path(c.path).c_str()), -1);
        EXPECT_EQ(s.report(), "AC_E_ACCESS ac_read_file");
        EXPECT_EQ(s.severity(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Config, Access,
    ::testing::Values(AccessCase{"Inside", "conf", "conf/x.conf", 1},
                      AccessCase{"TheDirectoryItself", "conf", "conf", 1},
                      AccessCase{"SiblingWithSamePrefix", "conf", "conf-evil/x.conf", 0},
                      AccessCase{"LinkOut", "conf", "conf/out/x.conf", 0},
                      AccessCase{"DotDot", "conf", "conf/../other/x.conf", 0},
                      AccessCase{"StarIsACharacter", "co*", "conf/x.conf", 0},
                      AccessCase{"StarDirectoryItself", "co*", "co*/x.conf", 1},
                      AccessCase{"AdminServerOwnDirectory", "conf", "admin/other.conf", 1}),
    [](const ::testing::TestParamInfo<AccessCase>& i) { return std::string(i.param.name); });

TEST(ConfigAccess, NoAdminRoot) {
    AdminSession s;
    s.conf.roots = nullptr;
    EXPECT_EQ(ac_file_allowed(s.r, "", s.path("x").c_str()), -1);
}

}  // namespace

namespace {

TEST(ConfigThreads, EachRequestHasItsOwnFilesAndReport) {
    std::string reports[2];
    int files[2] = {0, 0};
    auto request = [&](int i) {
        AdminSession s;
        s.write("httpd.conf", i ? "Port 1\n</Directory>\n" : "Port 1\nInclude a.conf\n");
        s.write("a.conf", "Listen 2\n");
        for (int round = 0; round < 20; ++round) {
            ac_begin_request(&s.conf, "probe");
            ac_reset_report();
            s.build();
        }
        reports[i] = s.report();
        for (ac_file* f = ac_loaded_files(); f; f = f->next) ++files[i];
    };
    std::thread a(request, 0), b(request, 1);
    a.join();
    b.join();
    EXPECT_EQ(reports[0], "");
    EXPECT_EQ(reports[1], "AC_E_SYNTAX ac_relink_objects");
    EXPECT_EQ(files[0], 2);
    EXPECT_EQ(files[1], 1);
}

}  // namespace
