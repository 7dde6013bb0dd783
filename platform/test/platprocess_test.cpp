#include "platprocess.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platerror.h"
#include "testsupport.h"

using namespace pyxplat;

namespace {

TEST(ProcessCommandLine, SplitsByTheWindowsRules) {
    struct Case {
        const char* name;
        const char* line;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"plain words", "a b  c", {"a", "b", "c"}},
        {"tabs and leading blanks", " \ta\tb ", {"a", "b"}},
        {"quoted program with blank", "\"C:\\Program Files\\x.exe\" y", {"C:\\Program Files\\x.exe", "y"}},
        {"program backslashes stay", "a\\\\\"b c\" d", {"a\\\\b c", "d"}},
        {"quoted argument", "p \"a b\" c", {"p", "a b", "c"}},
        {"even backslashes before quote", "p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"odd backslashes give a quote", "p a\\\"b", {"p", "a\"b"}},
        {"backslashes elsewhere plain", "p a\\\\b\\", {"p", "a\\\\b\\"}},
        {"doubled quote inside quotes", "p \"a\"\"b\"", {"p", "a\"b"}},
        {"empty quoted argument", "p \"\" x", {"p", "", "x"}},
        {"percent signs kept", "p -D=%X%", {"p", "-D=%X%"}},
        {"empty line", "   ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_command_line(c.line), c.argv) << c.name;
}

struct Child {
    Process* p = nullptr;
    std::uint32_t pid = 0;
    ~Child() {
        if (p)
            process_close(p);
    }
};

int start(Child& c, const std::string& line, int out = -1, const char* env = nullptr,
          const std::string& folder = "") {
    StartInfo info;
    info.commandLine = line;
    info.stdOut = out;
    info.environmentBlock = env;
    info.workingFolder = folder;
    return process_create(info, &c.p, &c.pid);
}

TEST(Process, RunsWithoutAShellAndGivesTheExitCode) {
    pyxtest::TempDir dir;
    int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    Child c;
    ASSERT_EQ(start(c, "sh -c \"echo hi; exit 7\"", out), 0);
    close(out);
    ASSERT_EQ(process_wait(c.p, kInfinite), 0);
    std::uint32_t code = 0;
    ASSERT_EQ(process_exit_code(c.p, &code), 0);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(pyxtest::read_file(dir.file("out")), "hi\n");
}

TEST(Process, ShellCharactersReachTheProgramAsText) {
    pyxtest::TempDir dir;
    int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    Child c;
    ASSERT_EQ(start(c, "echo \"$HOME;\" `id` > x", out), 0);
    close(out);
    ASSERT_EQ(process_wait(c.p, kInfinite), 0);
    EXPECT_EQ(pyxtest::read_file(dir.file("out")), "$HOME; `id` > x\n");
}

// A path no command line can spell (it holds a quote) runs from the vector.
TEST(Process, ArgumentsRunAsGiven) {
    pyxtest::TempDir dir;
    const std::string folder = dir.file("a \"q\" b");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(symlink("/bin/echo", (folder + "/echo").c_str()), 0);
    int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    StartInfo info;
    info.arguments = {folder + "/echo", "one \"two\"", "$(id)"};
    info.stdOut = out;
    Child c;
    ASSERT_EQ(process_create(info, &c.p, &c.pid), 0);
    close(out);
    ASSERT_EQ(process_wait(c.p, kInfinite), 0);
    EXPECT_EQ(pyxtest::read_file(dir.file("out")), "one \"two\" $(id)\n");

    Child bare;
    info.arguments = {"echo", "x"};
    EXPECT_EQ(process_create(info, &bare.p, &bare.pid), kErrorInvalidParameter) << "a bare name is not looked up";
    info.arguments = {dir.file("none"), "x"};
    EXPECT_EQ(process_create(info, &bare.p, &bare.pid), kErrorFileNotFound);
}

TEST(Process, RunningTimeoutTerminate) {
    Child c;
    ASSERT_EQ(start(c, "sleep 30"), 0);
    std::uint32_t code = 0;
    ASSERT_EQ(process_exit_code(c.p, &code), 0);
    EXPECT_EQ(code, kStillActive);
    EXPECT_EQ(process_wait(c.p, 10), static_cast<int>(kProcessWaitTimeout));
    ASSERT_EQ(process_terminate(c.p, 3), 0);
    ASSERT_EQ(process_wait(c.p, kInfinite), 0);
    ASSERT_EQ(process_exit_code(c.p, &code), 0);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(process_terminate(c.p, 5), 0) << "an ended process";
}

TEST(Process, DeathBySignalReadsAs128PlusN) {
    Child c;
    ASSERT_EQ(start(c, "sh -c \"kill -TERM $$\""), 0);
    ASSERT_EQ(process_wait(c.p, kInfinite), 0);
    std::uint32_t code = 0;
    ASSERT_EQ(process_exit_code(c.p, &code), 0);
    EXPECT_EQ(code, 128u + 15u);
}

TEST(Process, StartErrors) {
    struct Case {
        const char* name;
        std::string line;
        std::string folder;
        int error;
    };
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("plain"), "x");
    const Case cases[] = {
        {"missing program", "no-such-program-here x", "", kErrorFileNotFound},
        {"missing path", dir.file("nothing"), "", kErrorFileNotFound},
        {"empty line", "  ", "", kErrorInvalidParameter},
        {"folder is a file", "true", dir.file("plain"), 267},
        {"folder missing", "true", dir.file("none"), kErrorFileNotFound},
    };
    for (const Case& c : cases) {
        Child ch;
        EXPECT_EQ(start(ch, c.line, -1, nullptr, c.folder), c.error) << c.name;
        EXPECT_EQ(ch.p, nullptr) << c.name;
    }
}

TEST(Process, EnvironmentBlockAndFolder) {
    pyxtest::TempDir dir;
    int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const char env[] = "A=1\0PATH=/usr/bin:/bin\0";
    Child c;
    ASSERT_EQ(start(c, "sh -c \"echo $A; pwd; env | grep -c HOME=\"", out, env, dir.path()), 0);
    close(out);
    ASSERT_EQ(process_wait(c.p, kInfinite), 0);
    EXPECT_EQ(pyxtest::read_file(dir.file("out")), "1\n" + dir.path() + "\n0\n");
}

TEST(Process, ExeSuffixMapsToTheNativeProgram) {
    Child c;
    ASSERT_EQ(start(c, "true.exe"), 0);
    ASSERT_EQ(process_wait(c.p, kInfinite), 0);
}

TEST(Process, DetachedAndNice) {
    pyxtest::TempDir dir;
    int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    StartInfo info;
    // It looks once process_create has returned, so the nice value is set by then.
    info.commandLine = "sh -c \"read x; ps -o sid= -o ni= -p $$\"";
    info.stdIn = go[0];
    info.stdOut = out;
    info.detached = true;
    info.niceValue = 19;
    Child c;
    ASSERT_EQ(process_create(info, &c.p, &c.pid), 0);
    close(out);
    close(go[0]);
    ASSERT_EQ(write(go[1], "\n", 1), 1);
    close(go[1]);
    ASSERT_EQ(process_wait(c.p, kInfinite), 0);
    std::string text = pyxtest::read_file(dir.file("out"));
    long sid = 0, ni = 0;
    ASSERT_EQ(sscanf(text.c_str(), "%ld %ld", &sid, &ni), 2) << text;
    EXPECT_EQ(sid, static_cast<long>(c.pid));
    EXPECT_EQ(ni, 19);
}

bool is_zombie(std::uint32_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

bool exists(std::uint32_t pid) {
    return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

TEST(Process, NoZombieOnceTheLastHandleIsClosed) {
    Process* p = nullptr;
    std::uint32_t pid = 0;
    StartInfo info;
    int ctl[2];
    ASSERT_EQ(pipe2(ctl, O_CLOEXEC), 0);
    info.commandLine = "head -c 1";
    info.stdIn = ctl[0];
    ASSERT_EQ(process_create(info, &p, &pid), 0);
    close(ctl[0]);
    ASSERT_EQ(process_close(p), 0) << "closed while it runs";
    ASSERT_EQ(write(ctl[1], "x", 1), 1);
    close(ctl[1]);
    for (int i = 0; i < 5000 && exists(pid); ++i)
        usleep(1000);
    EXPECT_FALSE(exists(pid)) << (is_zombie(pid) ? "left as a zombie" : "still running");
}

// A child that runs until a byte arrives on the descriptor it answers.
int start_held(std::uint32_t* pid) {
    int ctl[2];
    if (pipe2(ctl, O_CLOEXEC) != 0)
        return -1;
    Process* p = nullptr;
    StartInfo info;
    info.commandLine = "head -c 1";
    info.stdIn = ctl[0];
    int rc = process_create(info, &p, pid);
    close(ctl[0]);
    if (rc != 0 || process_close(p) != 0) {
        close(ctl[1]);
        return -1;
    }
    return ctl[1];
}

bool gone_within_5s(std::uint32_t pid) {
    for (int i = 0; i < 5000 && exists(pid); ++i)
        usleep(1000);
    return !exists(pid);
}

TEST(Process, NoZombieForEachOfManyClosedWhileRunning) {
    std::uint32_t pids[8];
    int holds[8];
    for (int k = 0; k < 8; ++k)
        ASSERT_GE(holds[k] = start_held(&pids[k]), 0) << k;
    for (int k = 7; k >= 0; --k) {
        ASSERT_EQ(write(holds[k], "x", 1), 1);
        close(holds[k]);
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(gone_within_5s(pids[k])) << k << (is_zombie(pids[k]) ? " left as a zombie" : " still running");
}

// The forked copy cannot reap its parent's children nor they its own.
TEST(Process, ForkedCopyReapsItsOwnClosedChildren) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker stops a forked copy that starts a thread";
#endif
    // The reaper is started, and idle again, before the copy is made: a fork
    // while another thread allocates can leave the address checker's
    // allocator locked in the copy.
    std::uint32_t first = 0;
    int warm = start_held(&first);
    ASSERT_GE(warm, 0);
    ASSERT_EQ(write(warm, "x", 1), 1);
    close(warm);
    ASSERT_TRUE(gone_within_5s(first));
    std::uint32_t before = 0;
    int hold = start_held(&before);
    ASSERT_GE(hold, 0);
    pid_t copy = fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) {
        close(hold);
        std::uint32_t mine = 0;
        int h = start_held(&mine);
        if (h < 0)
            _exit(2);
        if (write(h, "x", 1) != 1)
            _exit(3);
        close(h);
        _exit(gone_within_5s(mine) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(copy, &status, 0), copy);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_EQ(write(hold, "x", 1), 1);
    close(hold);
    EXPECT_TRUE(gone_within_5s(before)) << (is_zombie(before) ? "left as a zombie" : "still running");
    std::uint32_t after = 0;
    hold = start_held(&after);
    ASSERT_GE(hold, 0);
    ASSERT_EQ(write(hold, "x", 1), 1);
    close(hold);
    EXPECT_TRUE(gone_within_5s(after)) << (is_zombie(after) ? "left as a zombie" : "still running");
}

TEST(Process, OpenByPid) {
    Child c;
    ASSERT_EQ(start(c, "sleep 30"), 0);
    Process* other = nullptr;
    ASSERT_EQ(process_open(c.pid, &other), 0);
    EXPECT_EQ(process_id(other), c.pid);
    ASSERT_EQ(process_terminate(other, 9), 0);
    EXPECT_EQ(process_wait(other, kInfinite), 0);
    EXPECT_EQ(process_wait(c.p, kInfinite), 0);
    process_close(other);
    Process* none = nullptr;
    EXPECT_EQ(process_open(0x7FFFFFF0u, &none), kErrorFileNotFound);
    EXPECT_EQ(process_open(0, &none), kErrorInvalidParameter);
}

TEST(Process, HandlesTravelWithBytes) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    int pp[2];
    ASSERT_EQ(pipe2(pp, O_CLOEXEC), 0);
    const int fds[2] = {pp[0], pp[1]};
    ASSERT_EQ(socket_write_handles(sv[0], "abcd", 4, fds, 2), 0);
    char buf[8];
    std::uint32_t got = 0, n = 0;
    int in[1] = {-1};
    ASSERT_EQ(socket_read_handles(sv[1], buf, sizeof buf, &got, in, 1, &n), 0);
    EXPECT_EQ(std::string(buf, got), "abcd");
    ASSERT_EQ(n, 1u) << "the second descriptor is closed, not kept";
    ASSERT_EQ(write(pp[1], "z", 1), 1);
    char z = 0;
    ASSERT_EQ(read(in[0], &z, 1), 1);
    EXPECT_EQ(z, 'z');
    EXPECT_TRUE(fcntl(in[0], F_GETFD) & FD_CLOEXEC);
    close(in[0]);
    close(pp[0]);
    close(pp[1]);
    close(sv[0]);
    EXPECT_EQ(socket_read_handles(sv[1], buf, sizeof buf, &got, in, 1, &n), kErrorBrokenPipe);
    close(sv[1]);
}

}  // namespace
