#include "jmonproc.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcherwire.h"
#include "platpipe.h"
#include "testsupport.h"

using namespace jmon;

namespace {

std::vector<std::string> entries(const char* block) {
    std::vector<std::string> out;
    for (const char* e = block; *e; e += std::strlen(e) + 1)
        out.push_back(e);
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& e) {
    for (const auto& x : v)
        if (x == e)
            return true;
    return false;
}

class Env : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* n : {"PATH", "Path", "TEMP", "JMONX"}) {
            const char* v = std::getenv(n);
            saved_.push_back({n, v ? v : ""});
            had_.push_back(v != nullptr);
            unsetenv(n);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i)
            if (had_[i])
                setenv(saved_[i].first.c_str(), saved_[i].second.c_str(), 1);
            else
                unsetenv(saved_[i].first.c_str());
    }
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<bool> had_;
};

TEST_F(Env, MergesTheChildListOverOurs) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> ours;
        std::vector<const char*> child;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"path names without case", {{"Path", "/b"}}, {"PATH=/a"}, {"PATH=/a:/b"}, {"Path=/b"}},
        {"no second separator", {{"PATH", "/b"}}, {"PATH=/a:"}, {"PATH=/a:/b"}, {}},
        {"child beats ours", {{"TEMP", "y"}}, {"TEMP=x"}, {"TEMP=x"}, {"TEMP=y"}},
        {"ours kept", {{"JMONX", "1"}}, {"TEMP=x"}, {"JMONX=1", "TEMP=x"}, {}},
        {"child only path", {}, {"PATH=/a"}, {"PATH=/a"}, {}},
    };
    for (const Case& c : cases) {
        for (auto& o : c.ours)
            setenv(o.first, o.second, 1);
        std::vector<const char*> list = c.child;
        list.push_back(nullptr);
        char* block = nullptr;
        ASSERT_EQ(win32_GenerateEnvBlock(list.data(), &block), 0) << c.name;
        std::vector<std::string> e = entries(block);
        std::free(block);
        for (auto& p : c.present)
            EXPECT_TRUE(has(e, p)) << c.name << ": " << p;
        for (auto& a : c.absent)
            EXPECT_FALSE(has(e, a)) << c.name << ": " << a;
        for (auto& o : c.ours)
            unsetenv(o.first);
    }
    char* block = reinterpret_cast<char*>(1);
    EXPECT_EQ(win32_GenerateEnvBlock(nullptr, &block), 0);
    EXPECT_EQ(block, nullptr) << "no list: the child inherits";
}

TEST(Priorities, GiveTheLaunchersFlags) {
    struct Case {
        int priority;
        std::uint32_t flags;
        int nice;
    };
    const Case cases[] = {{20, 0x28, 0}, {-1, 0x08, 0}, {150, 0x48, 19}, {5, 0x108, -20},
                          {15, 0x88, -10}, {99, 0x28, 0}, {100, 0x48, 19}};
    for (const Case& c : cases) {
        EXPECT_EQ(priority_flags(c.priority), c.flags) << c.priority;
        EXPECT_EQ(nice_of_flags(priority_flags(c.priority)), c.nice) << c.priority;
    }
}

TEST(PipeName, KeepsPidAndThreadApart) {
    char a[32], b[32];
    LauncherPipeName(1234, 56789, a);
    LauncherPipeName(12345, 6789, b);
    EXPECT_STRNE(a, b);
    LauncherPipeName(7, 8, a);
    EXPECT_STREQ(a, "jmon0007_0008");
}

TEST(Redirection, NamesAndModes) {
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("out.log"), "old\n");
    pyxtest::write_file(dir.file("keep.log"), "old\n");
    const std::string longName(270, 'a');
    struct Case {
        const char* name;
        const char* file;
        std::string folder;
        bool input;
        std::string path;  // what the descriptor reaches; empty: refused
        std::string after;
    };
    const Case cases[] = {
        {"bang empties", "!out.log", dir.path(), false, dir.file("out.log"), "x"},
        {"plain appends", "keep.log", dir.path(), false, dir.file("keep.log"), "old\nx"},
        {"nul any case", "NuL", dir.path(), false, "/dev/null", ""},
        {"dev null stays", "/dev/null", "", false, "/dev/null", ""},
        {"input must exist", "none.txt", dir.path(), true, "", ""},
        {"too long", longName.c_str(), "", false, "", ""},
    };
    for (const Case& c : cases) {
        int fd = CreateRedirectionFile(c.folder.c_str(), c.file, c.input);
        if (c.path.empty()) {
            EXPECT_EQ(fd, -1) << c.name;
            continue;
        }
        ASSERT_GE(fd, 0) << c.name;
        char link[4096] = {};
        ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1), 0);
        EXPECT_EQ(std::string(link), c.path) << c.name;
        if (c.path != "/dev/null") {
            ASSERT_EQ(write(fd, "x", 1), 1);
            EXPECT_EQ(pyxtest::read_file(c.path), c.after) << c.name;
        }
        close(fd);
    }
}

TEST(Redirection, RelativeToTheCurrentFolderWithoutAWorkingFolder) {
    pyxtest::TempDir dir;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    int fd = CreateRedirectionFile(nullptr, "rel.log", false);
    ASSERT_EQ(chdir(here), 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(access(dir.file("rel.log").c_str(), F_OK), 0);
}

TEST(Redirection, EqualNamesShareOneDescriptor) {
    pyxtest::TempDir dir;
    const char* names[3] = {nullptr, "Both.log", "both.LOG"};
    int h[3];
    SetupChildStdHandles(dir.path().c_str(), names, h);
    ASSERT_GE(h[1], 0);
    ASSERT_GE(h[2], 0);
    EXPECT_NE(h[1], h[2]);
    // One open file: the offset moves for both.
    ASSERT_EQ(write(h[1], "ab", 2), 2);
    EXPECT_EQ(lseek(h[2], 0, SEEK_CUR), 2);
    for (int fd : h)
        if (fd >= 0)
            close(fd);
}

struct Spawned {
    ProcessHandle h = kNoProcess;
    std::uint32_t pid = 0;
    ~Spawned() {
        if (h)
            win32_DoneWithProcess(h);
    }
};

int create(Spawned& s, const std::string& cmd, const char* const* env = nullptr,
           const char* folder = nullptr, const char* const names[3] = nullptr, int priority = 20) {
    return win32_CreateProcess(cmd.data(), static_cast<std::uint32_t>(cmd.size()), env, folder,
                               priority, names, &s.pid, &s.h);
}

class Launch : public ::testing::Test {
protected:
    pyxtest::PlatformSandbox sandbox;
};

// Where this thread's creates put their pipe.
std::string this_threads_pipe() {
    char name[32];
    LauncherPipeName(static_cast<std::uint32_t>(getpid()), static_cast<std::uint32_t>(syscall(SYS_gettid)),
                     name);
    std::string path;
    pyxplat::pipe_socket_path((std::string("\\\\.\\pipe\\") + name).c_str(), &path);
    return path;
}

TEST_F(Launch, ThroughTheLauncherWithRedirection) {
    pyxtest::TempDir dir;
    const char* names[3] = {nullptr, "!out.log", "out.log"};
    Spawned s;
    ASSERT_EQ(create(s, "sh -c \"echo hi; echo err >&2; exit 7\"", nullptr, dir.path().c_str(), names),
              0);
    ASSERT_EQ(win32_WaitForProcessTermination(s.h), 0);
    std::uint32_t code = 0;
    ASSERT_EQ(win32_GetProcessExitCode(s.h, &code), 0);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(pyxtest::read_file(dir.file("out.log")), "hi\nerr\n");
    EXPECT_NE(access(this_threads_pipe().c_str(), F_OK), 0) << "the pipe outlived the create";
}

TEST_F(Launch, CommandLinesReachTheChildWhole) {
    struct Case {
        const char* name;
        std::size_t length;
    };
    const Case cases[] = {
        {"one byte", 1},
        {"just past one read of the launcher", 4100},
        {"several reads", 30000},
    };
    for (const Case& c : cases) {
        pyxtest::TempDir dir;
        const char* names[3] = {nullptr, "out.txt", nullptr};
        std::string word(c.length, 'w');
        word.back() = 'z';
        Spawned s;
        ASSERT_EQ(create(s, "echo " + word, nullptr, dir.path().c_str(), names), 0) << c.name;
        ASSERT_EQ(win32_WaitForProcessTermination(s.h), 0) << c.name;
        EXPECT_EQ(pyxtest::read_file(dir.file("out.txt")), word + "\n") << c.name;
    }
}

TEST_F(Launch, EnvironmentReachesTheChildWithoutEqualsEntries) {
    pyxtest::TempDir dir;
    const char* env[] = {"JMONY=5", nullptr};
    const char* names[3] = {nullptr, "env.txt", nullptr};
    Spawned s;
    ASSERT_EQ(create(s, "sh -c \"cat /proc/$$/environ\"", env, dir.path().c_str(), names), 0);
    ASSERT_EQ(win32_WaitForProcessTermination(s.h), 0);
    std::string e = pyxtest::read_file(dir.file("env.txt"));
    EXPECT_NE(e.find(std::string("\0JMONY=5\0", 9)), std::string::npos);
    EXPECT_EQ(e.find(std::string("\0=", 2)), std::string::npos);
}

TEST_F(Launch, RunningStopAndEnded) {
    Spawned s;
    ASSERT_EQ(create(s, "sleep 30"), 0);
    std::uint32_t code = 0;
    ASSERT_EQ(win32_GetProcessExitCode(s.h, &code), 0);
    EXPECT_EQ(code, 259u);
    bool alive = false;
    ASSERT_EQ(win32_PingProcess(s.h, &alive), 0);
    EXPECT_TRUE(alive);
    EXPECT_EQ(win32_WaitForProcessTerminationWithTimeout(s.h, 0), 258);
    ASSERT_EQ(win32_StopProcess(s.h), 0);
    ASSERT_EQ(win32_WaitForProcessTermination(s.h), 0);
    ASSERT_EQ(win32_GetProcessExitCode(s.h, &code), 0);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(win32_StopProcess(s.h), 0) << "an ended process";
    ASSERT_EQ(win32_PingProcess(s.h, &alive), 0);
    EXPECT_FALSE(alive);
}

TEST_F(Launch, PriorityBecomesNice) {
    pyxtest::TempDir dir;
    const char* names[3] = {nullptr, "ni.txt", nullptr};
    Spawned s;
    ASSERT_EQ(create(s, "sh -c \"ps -o ni= -p $$\"", nullptr, dir.path().c_str(), names, 150), 0);
    ASSERT_EQ(win32_WaitForProcessTermination(s.h), 0);
    EXPECT_EQ(std::atoi(pyxtest::read_file(dir.file("ni.txt")).c_str()), 19);
}

TEST_F(Launch, MissingProgramGivesItsCode) {
    Spawned s;
    EXPECT_EQ(create(s, "no-such-program-anywhere"), 2);
    EXPECT_EQ(s.h, kNoProcess);
    EXPECT_NE(access(this_threads_pipe().c_str(), F_OK), 0) << "the pipe outlived the create";
    EXPECT_STREQ(win32_FormatMessage(2), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(win32_FormatMessage(0x7FFF0001u), nullptr);
}

TEST_F(Launch, TheProcessIsOurOwnChild) {
    pyxtest::TempDir dir;
    const char* names[3] = {nullptr, "ppid.txt", nullptr};
    Spawned s;
    ASSERT_EQ(create(s, "sh -c \"echo $PPID\"", nullptr, dir.path().c_str(), names), 0);
    ASSERT_EQ(win32_WaitForProcessTermination(s.h), 0);
    EXPECT_EQ(std::atoi(pyxtest::read_file(dir.file("ppid.txt")).c_str()), getpid());
}

// An exited child not yet reaped, if there is one within the time.
bool zombie_stays(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
            return false;
        if (std::chrono::steady_clock::now() > until)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST_F(Launch, AProgramThatCannotRunGivesItsCodeAndNoZombie) {
    pyxtest::TempDir dir;
    const std::string path = dir.file("not-a-program");
    pyxtest::write_file(path, "neither a binary nor a script\n");
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    Spawned s;
    EXPECT_EQ(create(s, path), 193);
    EXPECT_EQ(s.h, kNoProcess);
    EXPECT_FALSE(zombie_stays(std::chrono::seconds(2)));
}

TEST_F(Launch, EightThreadsAtOnce) {
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            Spawned s;
            if (create(s, "sh -c \"exit 4\"") == 0 && win32_WaitForProcessTermination(s.h) == 0) {
                std::uint32_t code = 0;
                if (win32_GetProcessExitCode(s.h, &code) == 0 && code == 4)
                    ++ok;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 8);
}

TEST_F(Launch, AForeignFirstClientIsDropped) {
    // Connects to the pipe of this thread's next create before the launcher can.
    const std::string path = this_threads_pipe();
    ASSERT_FALSE(path.empty());
    std::atomic<bool> stop{false};
    std::atomic<int> connected{0};
    std::thread intruder([&] {
        while (!stop) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                ++connected;
                char b[64];
                ssize_t n = recv(fd, b, sizeof b, 0);
                EXPECT_LE(n, 0) << "the intruder was sent something";
            }
            close(fd);
        }
    });
    Spawned s;
    int rc = create(s, "sh -c \"sleep 0.2; exit 5\"");
    stop = true;
    intruder.join();
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(win32_WaitForProcessTermination(s.h), 0);
    std::uint32_t code = 0;
    ASSERT_EQ(win32_GetProcessExitCode(s.h, &code), 0);
    EXPECT_EQ(code, 5u);
}

TEST(Directory, CreateOneLevel) {
    pyxtest::TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        int rc;
    };
    const Case cases[] = {
        {"none", "", 0},
        {"slash", "/", 0},
        {"backslash", "\\", 0},
        {"drive root", "C:\\", 0},
        {"new", dir.file("new"), 0},
        {"exists", dir.path(), 0},
        {"two levels", dir.file("a/b"), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32_CreateDirectory(c.path.empty() ? nullptr : c.path.c_str()), c.rc) << c.name;
}

}  // namespace
