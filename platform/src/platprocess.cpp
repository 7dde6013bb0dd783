#include "platprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platerror.h"
#include "platinternal.h"
#include "platlibrary.h"
#include "platpipe.h"
#include "platsettings.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace pyxplat {

namespace {

constexpr int kErrorDirectory = 267;
constexpr int kErrorBadExeFormat = 193;

int pidfd_open_(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int win32_error(int e) {
    switch (e) {
    case ENOENT:
    case ESRCH:
        return kErrorFileNotFound;
    case EACCES:
    case EPERM:
        return kErrorAccessDenied;
    case ENOTDIR:
        return kErrorDirectory;
    case ENOEXEC:
        return kErrorBadExeFormat;
    default:
        return e;
    }
}

bool is_executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

}  // namespace

struct Process::State {
    int fd = -1;             // pidfd
    bool child = false;      // ours to reap
    bool ended = false;
    bool haveCode = false;
    std::uint32_t code = 0;
    bool terminated = false;  // we asked it to end with termCode
    std::uint32_t termCode = 0;
    std::uint32_t pid = 0;
    std::mutex lock;
};

Process::~Process() {
    if (state_->fd >= 0)
        close(state_->fd);
    delete state_;
}

namespace {

std::uint32_t code_of(const siginfo_t& info, const Process::State& s) {
    if (info.si_code == CLD_EXITED)
        return static_cast<std::uint32_t>(info.si_status) & 0xFF;
    if (s.terminated && info.si_status == SIGKILL)
        return s.termCode;
    return 128u + static_cast<std::uint32_t>(info.si_status);
}

// Looks without blocking; true when the process ended. Under the state's
// lock. polled: a poll of the descriptor just found it ready.
bool look(Process::State& s, bool polled = false) {
    if (s.ended)
        return true;
    pollfd p{s.fd, POLLIN, 0};
    if (!polled && poll(&p, 1, 0) <= 0)
        return false;
    if (s.child) {
        siginfo_t info{};
        if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(s.fd), &info,
                   WEXITED | WNOHANG) == 0 &&
            info.si_pid != 0) {
            s.code = code_of(info, s);
            s.haveCode = true;
        }
    }
    s.ended = true;
    return true;
}

// Reaps one child, without blocking when flags say WNOHANG; true once it is
// gone (or not ours).
bool reap(int pidfd, int flags) {
    siginfo_t info{};
    int rc;
    while ((rc = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                        WEXITED | flags)) != 0 &&
           errno == EINTR) {
    }
    return rc != 0 || info.si_pid != 0;
}

void reap_blocking(int pidfd) {
    reap(pidfd, 0);
    close(pidfd);
}

// Children whose handles were all closed while they ran: one thread per
// process waits for all of them, so that none is left a zombie and no thread
// is started per child. The set is an epoll instance the closing thread adds
// to directly; the reaper wakes only when a child ends.
struct Reaper {
    std::mutex start;
    std::atomic<int> set{-1};
    std::atomic<pid_t> owner{0};  // a forked copy starts a reaper of its own
};

Reaper& reaper() {
    // Never destroyed: its thread outlives exit. A fork waits for a start.
    static Reaper* r = [] {
        auto* made = new Reaper;
        pthread_atfork([] { reaper().start.lock(); }, [] { reaper().start.unlock(); },
                       [] { reaper().start.unlock(); });
        return made;
    }();
    return *r;
}

void reaper_loop(int set) {
    epoll_event ready[16];
    for (;;) {
        int n = epoll_wait(set, ready, 16, -1);
        for (int i = 0; i < n; ++i)
            if (reap(ready[i].data.fd, WNOHANG)) {
                // Out of the set first: a copy of the descriptor in a forked
                // process would keep it there past the close.
                epoll_ctl(set, EPOLL_CTL_DEL, ready[i].data.fd, nullptr);
                close(ready[i].data.fd);
            }
    }
}

int reaper_set() {
    Reaper& r = reaper();
    const pid_t me = getpid();
    if (r.owner.load(std::memory_order_acquire) == me)
        return r.set.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> g(r.start);
    if (r.owner.load(std::memory_order_relaxed) == me)
        return r.set.load(std::memory_order_relaxed);
    // The parent's instance, inherited across fork, holds the parent's children.
    if (int inherited = r.set.exchange(-1); inherited >= 0)
        close(inherited);
    int set = epoll_create1(EPOLL_CLOEXEC);
    if (set < 0)
        return -1;
    // Signals stay with the threads that expect them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        std::thread(reaper_loop, set).detach();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        close(set);
        return -1;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    r.set.store(set, std::memory_order_relaxed);
    r.owner.store(me, std::memory_order_release);
    return set;
}

void reap_later(int pidfd) {
    int set = reaper_set();
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = pidfd;
    if (set >= 0 && epoll_ctl(set, EPOLL_CTL_ADD, pidfd, &ev) == 0)
        return;
    std::thread(reap_blocking, pidfd).detach();
}

Process* make(Process::State* s) {
    return new Process(s);
}

}  // namespace

void Process::wait_targets(WaitTargets& targets) {
    targets.add(state_->fd, POLLIN);
}

bool Process::try_acquire() {
    std::lock_guard<std::mutex> g(state_->lock);
    return look(*state_);
}

bool Process::try_acquire_polled(const pollfd* fds, std::size_t n) {
    std::lock_guard<std::mutex> g(state_->lock);
    return look(*state_, n == 1 && fds[0].fd == state_->fd && fds[0].revents != 0);
}

std::vector<std::string> split_command_line(const std::string& line) {
    std::vector<std::string> argv;
    size_t i = 0;
    const size_t n = line.size();
    auto blank = [&](size_t k) { return line[k] == ' ' || line[k] == '\t'; };
    while (i < n && blank(i))
        ++i;
    if (i >= n)
        return argv;
    // The program name: quotes group, backslashes are plain.
    std::string prog;
    bool quoted = false;
    for (; i < n && (quoted || !blank(i)); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else
            prog += line[i];
    }
    argv.push_back(prog);
    for (;;) {
        while (i < n && blank(i))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        quoted = false;
        while (i < n && (quoted || !blank(i))) {
            size_t slashes = 0;
            while (i < n && line[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < n && line[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2) {
                    arg += '"';
                    ++i;
                } else if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.append(slashes, '\\');
                if (i < n && (quoted || !blank(i)))
                    arg += line[i++];
            }
        }
        argv.push_back(arg);
    }
    return argv;
}

int resolve_program(const std::string& name, std::string* path) {
    std::string file = native_program_path(name);
    if (file.empty())
        return record(kErrorFileNotFound);
    if (file.find('/') != std::string::npos) {
        if (!is_executable(file))
            return record(win32_error(errno));
        *path = file;
        return record(0);
    }
    const std::string dir = module_directory();
    std::string local = dir + "/" + file;
    if (dir.rfind('/', 0) == 0 && is_executable(local)) {
        *path = local;
        return record(0);
    }
    const char* p = std::getenv("PATH");
    std::string dirs = p ? p : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && dir[0] == '/') {  // never the current folder
            std::string candidate = dir + "/" + file;
            if (is_executable(candidate)) {
                *path = candidate;
                return record(0);
            }
        }
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return record(kErrorFileNotFound);
}

namespace {

// What both ways of starting a program need: its path, argument and
// environment vectors, and copies of its standard streams above 2, each
// close-on-exec so that only the dup2 in the child passes it on.
struct SpawnPlan {
    std::vector<std::string> args;
    std::string program;
    std::vector<char*> argv;
    std::vector<char*> envp;
    char** env = environ;
    int high[3] = {-1, -1, -1};

    SpawnPlan() = default;
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
    ~SpawnPlan() {
        for (int fd : high)
            if (fd >= 0)
                close(fd);
    }
};

int plan_spawn(const StartInfo& info, SpawnPlan& plan) {
    plan.args = info.arguments.empty() ? split_command_line(info.commandLine) : info.arguments;
    if (plan.args.empty())
        return record(kErrorInvalidParameter);
    plan.program = plan.args[0];
    if (!info.arguments.empty()) {
        if (plan.program.find('/') == std::string::npos)
            return record(kErrorInvalidParameter);
        if (!is_executable(plan.program))
            return record(win32_error(errno));
    } else if (int rc = resolve_program(plan.args[0], &plan.program)) {
        return rc;
    }
    for (auto& a : plan.args)
        plan.argv.push_back(&a[0]);
    plan.argv.push_back(nullptr);
    if (info.environmentBlock) {
        for (const char* e = info.environmentBlock; *e; e += std::strlen(e) + 1)
            plan.envp.push_back(const_cast<char*>(e));
        plan.envp.push_back(nullptr);
        plan.env = plan.envp.data();
    }
    int nul = -1;
    if (info.stdIn < 0 || info.stdOut < 0 || info.stdErr < 0) {
        nul = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (nul < 0)
            return record(win32_error(errno));
    }
    const int streams[3] = {info.stdIn >= 0 ? info.stdIn : nul, info.stdOut >= 0 ? info.stdOut : nul,
                            info.stdErr >= 0 ? info.stdErr : nul};
    // Copies above the standard numbers, so that each dup2 in the child moves one.
    for (int k = 0; k < 3; ++k)
        plan.high[k] = fcntl(streams[k], F_DUPFD_CLOEXEC, 3);
    if (nul >= 0)
        close(nul);
    for (int fd : plan.high)
        if (fd < 0)
            return record(win32_error(EMFILE));
    return 0;
}

}  // namespace

int process_create(const StartInfo& info, Process** out, std::uint32_t* pid) {
    if (!out)
        return record(kErrorInvalidParameter);
    *out = nullptr;
    SpawnPlan plan;
    if (int rc = plan_spawn(info, plan))
        return rc;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int k = 0; k < 3; ++k)
        posix_spawn_file_actions_adddup2(&actions, plan.high[k], k);
    if (!info.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, info.workingFolder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (info.detached)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    pid_t child = -1;
    int spawnErr =
        posix_spawn(&child, plan.program.c_str(), &actions, &attr, plan.argv.data(), plan.env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawnErr)
        return record(win32_error(spawnErr));
    if (info.niceValue != 0)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(child), info.niceValue);
    int fd = pidfd_open_(child);  // close-on-exec from the start
    if (fd < 0) {
        int e = errno;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return record(win32_error(e));
    }
    if (pid)
        *pid = static_cast<std::uint32_t>(child);
    return process_from_child(fd, static_cast<std::uint32_t>(child), out);
}

namespace {

struct SiblingStart {
    const SpawnPlan* plan;
    const char* folder;  // null: stay where we are
    bool detached;
    int error;  // set by the child when it could not run the program
};

// The child's side, on a stack of its own in our memory until execve: only
// system calls, no allocation, no lock. This process installs no signal
// handler, so there are none to undo before the program runs.
__attribute__((no_sanitize("address", "thread", "undefined"))) int start_sibling(void* arg) {
    auto* a = static_cast<SiblingStart*>(arg);
    bool ready = !(a->detached && setsid() < 0);
    for (int k = 0; ready && k < 3; ++k)
        ready = dup2(a->plan->high[k], k) >= 0;
    if (ready && a->folder)
        ready = chdir(a->folder) == 0;
    if (ready) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(a->plan->program.c_str(), a->plan->argv.data(), a->plan->env);
    }
    a->error = errno;
    _exit(127);
}

}  // namespace

int process_create_for_parent(const StartInfo& info, int* pidfd, std::uint32_t* pid) {
    if (!pidfd)
        return record(kErrorInvalidParameter);
    *pidfd = -1;
    SpawnPlan plan;
    if (int rc = plan_spawn(info, plan))
        return rc;
    SiblingStart a{&plan, info.workingFolder.empty() ? nullptr : info.workingFolder.c_str(),
                   info.detached, 0};
    // We wait until the child has run the program or given up: meanwhile it
    // runs on this array, with every signal held off. Its calls take well
    // under a page.
    alignas(64) unsigned char stack[16 * 1024];
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int fd = -1;
    pid_t child = clone(start_sibling, stack + sizeof stack,
                        CLONE_VM | CLONE_VFORK | CLONE_PARENT | CLONE_PIDFD, &a,
                        reinterpret_cast<pid_t*>(&fd));
    int e = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (child < 0)
        return record(win32_error(e));
    *pidfd = fd;
    if (pid)
        *pid = static_cast<std::uint32_t>(child);
    if (a.error)
        return record(win32_error(a.error));
    if (info.niceValue != 0)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(child), info.niceValue);
    return record(0);
}

int process_open(std::uint32_t pid, Process** out) {
    if (!out)
        return record(kErrorInvalidParameter);
    *out = nullptr;
    if (pid == 0 || pid > 0x7FFFFFFFu)
        return record(kErrorInvalidParameter);
    int fd = pidfd_open_(static_cast<pid_t>(pid));
    if (fd < 0)
        return record(win32_error(errno));
    auto* s = new Process::State;
    s->fd = fd;
    s->pid = pid;
    // Our own child, when it is one: only its parent reads its status.
    siginfo_t info{};
    s->child = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    *out = make(s);
    return record(0);
}

int process_from_child(int pidfd, std::uint32_t pid, Process** out) {
    if (!out || pidfd < 0)
        return record(kErrorInvalidParameter);
    auto* s = new Process::State;
    s->fd = pidfd;
    s->child = true;
    s->pid = pid;
    *out = make(s);
    return record(0);
}

int process_wait(Process* p, std::uint32_t timeoutMs) {
    if (!p)
        return record(kErrorInvalidHandle);
    std::uint32_t r = wait_for_single(p, timeoutMs);
    if (r == kWaitObject0)
        return record(0);
    if (r == kWaitTimeout)
        return record(kProcessWaitTimeout);
    return record(last_error() ? last_error() : kErrorInvalidHandle);
}

int process_exit_code(Process* p, std::uint32_t* code) {
    if (!p || !code)
        return record(p ? kErrorInvalidParameter : kErrorInvalidHandle);
    Process::State& s = *p->state();
    std::lock_guard<std::mutex> g(s.lock);
    if (!look(s)) {
        *code = static_cast<std::uint32_t>(kStillActive);
        return record(0);
    }
    if (!s.haveCode)
        return record(ECHILD);
    *code = s.code;
    return record(0);
}

int process_terminate(Process* p, std::uint32_t exitCode) {
    if (!p)
        return record(kErrorInvalidHandle);
    Process::State& s = *p->state();
    std::lock_guard<std::mutex> g(s.lock);
    if (look(s))
        return record(0);
    s.terminated = true;
    s.termCode = exitCode;
    if (syscall(SYS_pidfd_send_signal, s.fd, SIGKILL, nullptr, 0) != 0) {
        int e = errno;
        s.terminated = false;
        return record(e == ESRCH ? 0 : win32_error(e));
    }
    return record(0);
}

std::uint32_t process_id(const Process* p) {
    return p ? p->state()->pid : 0;
}

int process_close(Process* p) {
    if (!p)
        return record(kErrorInvalidHandle);
    Process::State& s = *p->state();
    {
        std::lock_guard<std::mutex> g(s.lock);
        look(s);
        if (s.child && !s.ended) {
            reap_later(s.fd);
            s.fd = -1;
        }
    }
    // The descriptor goes with the object, once no wait holds it any more.
    p->release();
    return record(0);
}

int socket_write_handles(int socket, const void* bytes, std::uint32_t count, const int* fds,
                         std::uint32_t fdCount) {
    if (count == 0 || fdCount > 16)
        return record(kErrorInvalidParameter);
    iovec iov{const_cast<void*>(bytes), count};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(16 * sizeof(int))];
    if (fdCount) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds, fdCount * sizeof(int));
    }
    ssize_t n;
    while ((n = sendmsg(socket, &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        return record(errno == EPIPE ? kErrorNoData : errno);
    // The descriptors went with the first bytes; the rest follow plainly.
    const char* b = static_cast<const char*>(bytes);
    std::uint32_t done = static_cast<std::uint32_t>(n);
    while (done < count) {
        n = send(socket, b + done, count - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return record(errno == EPIPE ? kErrorNoData : errno);
        done += static_cast<std::uint32_t>(n);
    }
    return record(0);
}

int socket_read_handles(int socket, void* bytes, std::uint32_t count, std::uint32_t* got,
                        int* fds, std::uint32_t maxFds, std::uint32_t* fdCount) {
    *got = 0;
    if (fdCount)
        *fdCount = 0;
    if (count == 0)
        return record(kErrorInvalidParameter);
    iovec iov{bytes, count};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(16 * sizeof(int))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        return record(errno);
    std::uint32_t kept = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        size_t k = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < k; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (fds && kept < maxFds)
                fds[kept++] = fd;
            else
                close(fd);
        }
    }
    if (fdCount)
        *fdCount = kept;
    if (n == 0)
        return record(kErrorBrokenPipe);
    *got = static_cast<std::uint32_t>(n);
    return record(0);
}

namespace {

int socket_address(const char* pipeName, sockaddr_un* a, socklen_t* len, std::string* path) {
    if (int rc = pipe_socket_path(pipeName, path))
        return rc;
    if (path->size() >= sizeof a->sun_path)
        return kErrorFilenameExcedRange;
    *a = sockaddr_un{};
    a->sun_family = AF_UNIX;
    std::memcpy(a->sun_path, path->c_str(), path->size() + 1);
    *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path->size() + 1);
    return 0;
}

}  // namespace

int handle_pipe_create(const char* pipeName, int* listener) {
    sockaddr_un a;
    socklen_t len;
    std::string path;
    *listener = -1;
    if (int rc = socket_address(pipeName, &a, &len, &path))
        return record(rc);
    if (int rc = ensure_private_directory(path.substr(0, path.rfind('/'))))
        return record(rc);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return set_last_error_from_errno();
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 4) != 0) {
        int e = errno;
        close(fd);
        return record(e == EADDRINUSE ? kErrorAccessDenied : e);
    }
    *listener = fd;
    return record(0);
}

int handle_pipe_accept(int listener, std::uint32_t peerPid, Process* watched,
                       std::uint32_t timeoutMs, int* connection) {
    *connection = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p[2] = {{listener, POLLIN, 0}, {watched ? watched->state()->fd : -1, POLLIN, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return record(kErrorSemTimeout);
        int r = poll(p, watched ? 2 : 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return set_last_error_from_errno();
        if (p[0].revents & POLLIN) {
            int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            struct ucred cred{};
            socklen_t n = sizeof cred;
            if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &n) == 0 && cred.uid == getuid() &&
                (peerPid == 0 || static_cast<std::uint32_t>(cred.pid) == peerPid)) {
                *connection = c;
                return record(0);
            }
            close(c);  // not the peer we started
            continue;
        }
        if (watched && p[1].revents)
            return record(kErrorBrokenPipe);
    }
}

int handle_pipe_remove(const char* pipeName, int listener) {
    std::string path;
    if (pipe_socket_path(pipeName, &path) == 0)
        unlink(path.c_str());
    if (listener >= 0)
        close(listener);
    return record(0);
}

int handle_pipe_open(const char* pipeName, int* connection) {
    sockaddr_un a;
    socklen_t len;
    std::string path;
    *connection = -1;
    if (int rc = socket_address(pipeName, &a, &len, &path))
        return record(rc);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return set_last_error_from_errno();
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        int e = errno;
        close(fd);
        return record(e == ENOENT || e == ECONNREFUSED ? kErrorFileNotFound : e);
    }
    *connection = fd;
    return record(0);
}

}  // namespace pyxplat
