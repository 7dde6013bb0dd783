#include "filedbtesthooks.h"

#include <atomic>
#include <csignal>
#include <mutex>

#include "pyxsystem.h"

namespace filedbtest {
namespace {
std::atomic<std::uint64_t> g_stopAt{0};
std::atomic<std::time_t> g_now{0};
std::atomic<bool> g_journal{true};
std::mutex g_lateMutex;
std::function<void()> g_late;
}  // namespace

void setStopAtWrite(std::uint64_t n) {
    g_stopAt = n;
}

void beforeWrite() {
    std::uint64_t n = g_stopAt.load();
    if (n == 0)
        return;
    if (n == 1)
        std::raise(SIGKILL);
    g_stopAt = n - 1;
}

void setNow(std::time_t now) {
    g_now = now;
}

std::time_t now() {
    std::time_t t = g_now.load();
    return t != 0 ? t : std::time(nullptr);
}
void setJournal(bool on) {
    g_journal = on;
}

bool journal() {
    return g_journal.load();
}

void setLateLock(std::function<void()> meanwhile) {
    std::lock_guard<std::mutex> lock(g_lateMutex);
    g_late = std::move(meanwhile);
}

int lateLock(int fd, bool exclusive) {
    std::function<void()> meanwhile;
    {
        std::lock_guard<std::mutex> lock(g_lateMutex);
        meanwhile = g_late;
    }
    if (!meanwhile)
        return 0;
    pyx_unlockfile(fd, 0, 1);
    meanwhile();
    return pyx_lockfile(fd, 0, 1,
                        (exclusive ? PYX_LOCK_EXCLUSIVE : 0) | PYX_LOCK_FAIL_IMMEDIATELY);
}
}  // namespace filedbtest
