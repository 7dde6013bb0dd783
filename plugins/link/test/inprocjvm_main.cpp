// One JVM per process, never destroyed: each case of the in-process
// transport runs in a process of its own. Asked for more than one case, the
// program runs itself once per case.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kOneCase = "INPROCJVM_ONE_CASE";

int run(const std::vector<std::string>& args, std::string* out) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out) {
        if (pipe(pipefd) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (out) {
        close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
    }
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The cases the arguments select, as gtest lists them.
std::vector<std::string> selected(const std::vector<std::string>& args) {
    std::vector<std::string> list = args;
    list.push_back("--gtest_list_tests");
    std::string out;
    run(list, &out);
    std::vector<std::string> names;
    std::string suite;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.empty())
            continue;
        std::string name = line.substr(0, line.find("  #"));
        if (name[0] != ' ')
            suite = name;
        else
            names.push_back(suite + name.substr(name.find_first_not_of(' ')));
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    args[0] = "/proc/self/exe";
    bool listing = false;
    for (const std::string& a : args) listing = listing || a.rfind("--gtest_list_tests", 0) == 0;
    if (listing || std::getenv(kOneCase)) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    std::vector<std::string> cases = selected(args);
    setenv(kOneCase, "1", 1);
    if (cases.size() <= 1) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    std::vector<std::string> base;
    for (const std::string& a : args)
        if (a.rfind("--gtest_filter", 0) != 0)
            base.push_back(a);
    int failed = 0;
    for (const std::string& c : cases) {
        std::vector<std::string> one = base;
        one.push_back("--gtest_filter=" + c);
        int rc = run(one, nullptr);
        if (rc != 0) {
            ++failed;
            std::printf("[  FAILED  ] %s (exit %d)\n", c.c_str(), rc);
        }
    }
    std::printf("%zu cases, each in its own process; %d failed\n", cases.size(), failed);
    return failed ? 1 : 0;
}
