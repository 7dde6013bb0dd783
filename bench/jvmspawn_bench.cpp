// Create and wait of /bin/true through the process library (which starts
// childlauncher first) beside posix_spawn and waitpid. Every process the
// library starts is detached, in a session of its own; the peer's child is
// too, so both sides pay for the new session.
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "benchutil.h"
#include "jmonproc.h"

extern char** environ;

namespace {

void BM_win32_CreateProcess(benchmark::State& state) {
    const std::string cmd = "/bin/true";
    for (auto _ : state) {
        std::uint32_t pid = 0;
        jmon::ProcessHandle h = jmon::kNoProcess;
        if (jmon::win32_CreateProcess(cmd.data(), static_cast<std::uint32_t>(cmd.size()), nullptr, nullptr,
                                      20, nullptr, &pid, &h) != 0) {
            state.SkipWithError("win32_CreateProcess failed");
            break;
        }
        jmon::win32_WaitForProcessTermination(h);
        jmon::win32_DoneWithProcess(h);
    }
}
BENCHMARK(BM_win32_CreateProcess)->Unit(benchmark::kMicrosecond);

void BM_posix_spawn(benchmark::State& state) {
    char prog[] = "/bin/true";
    char* argv[] = {prog, nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, prog, nullptr, &attr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawnattr_destroy(&attr);
}
BENCHMARK(BM_posix_spawn)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    reporter.print_pair("create and wait /bin/true", "BM_win32_CreateProcess", "BM_posix_spawn", 0.4);
    return rc;
}
