#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "jmonproc.h"
#include "launcherwire.h"
#include "platerror.h"
#include "platprocess.h"

namespace jmon {

namespace {

constexpr std::size_t kMaxPath = 260;
constexpr const char* kPipePrefix = "\\\\.\\pipe\\";
constexpr const char* kLauncher = "childlauncher";

bool relative(const char* name) {
    return name[0] != '/' && name[0] != '\\' && !(name[0] && name[1] == ':');
}

// Our own standard stream, when it is a file or a pipe.
int inherited(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
        return -1;
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void close_all(int handles[3]) {
    for (int k = 0; k < 3; ++k)
        if (handles[k] >= 0)
            close(handles[k]);
}

}  // namespace

void LauncherPipeName(std::uint32_t pid, std::uint32_t tid, char out[32]) {
    // The separator keeps (1234, 56789) and (12345, 6789) apart.
    std::snprintf(out, 32, "jmon%04u_%04u", pid, tid);
}

int CreateRedirectionFile(const char* workingFolder, const char* name, bool isInput) {
    if (!name)
        return -1;
    std::string n = name;
    bool truncate = false;
    if (!n.empty() && n[0] == '!') {
        truncate = true;
        n.erase(0, 1);
    }
    if (n.size() > kMaxPath)
        return -1;
    std::string path;
    if (strcasecmp(n.c_str(), "nul") == 0 || n == "/dev/null") {
        path = "/dev/null";
    } else if (relative(n.c_str()) && workingFolder && *workingFolder) {
        path = workingFolder;
        if (path.back() != '/' && path.back() != '\\')
            path += '/';
        path += n;
        if (path.size() > kMaxPath)
            return -1;
    } else {
        path = n;
    }
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (isInput)
        return open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_DSYNC | (truncate ? O_TRUNC : O_APPEND);
    return open(path.c_str(), flags, 0644);
}

void SetupChildStdHandles(const char* workingFolder, const char* const names[3], int handles[3]) {
    for (int k = 0; k < 3; ++k) {
        handles[k] = -1;
        const char* name = names ? names[k] : nullptr;
        if (k == 2 && names && names[1] && names[2] && strcasecmp(names[1], names[2]) == 0 &&
            handles[1] >= 0)
            handles[2] = fcntl(handles[1], F_DUPFD_CLOEXEC, 3);
        else if (name)
            handles[k] = CreateRedirectionFile(workingFolder, name, k == 0);
        if (handles[k] < 0 && !name)
            handles[k] = inherited(k);
    }
}

ProcessHandle CreateRedirectedProcess(const char* command, std::uint32_t length, int priority,
                                      const char* environmentBlock, const char* workingFolder,
                                      const char* const names[3], std::uint32_t* pid, int* error) {
    using namespace pyxplat;
    char shortName[32];
    LauncherPipeName(static_cast<std::uint32_t>(getpid()),
                     static_cast<std::uint32_t>(syscall(SYS_gettid)), shortName);
    const std::string pipeName = std::string(kPipePrefix) + shortName;
    int listener = -1;
    if ((*error = handle_pipe_create(pipeName.c_str(), &listener)) != 0)
        return kNoProcess;
    StartInfo launcherInfo;
    launcherInfo.commandLine = std::string(kLauncher) + " " + shortName;
    launcherInfo.environmentBlock = environmentBlock;
    launcherInfo.workingFolder = workingFolder ? workingFolder : "";
    Process* launcher = nullptr;
    std::uint32_t launcherPid = 0;
    if ((*error = process_create(launcherInfo, &launcher, &launcherPid)) != 0) {
        handle_pipe_remove(pipeName.c_str(), listener);
        return kNoProcess;
    }
    int handles[3];
    SetupChildStdHandles(workingFolder, names, handles);
    int conn = -1;
    *error = handle_pipe_accept(listener, launcherPid, launcher, kLauncherConnectMs, &conn);
    if (*error) {
        handle_pipe_remove(pipeName.c_str(), listener);
        if (*error == kErrorSemTimeout)
            process_terminate(launcher, 1);
        process_close(launcher);
        close_all(handles);
        return kNoProcess;
    }
    LauncherRequest req;
    req.caller = static_cast<std::uint32_t>(getpid());
    int fds[3];
    std::uint32_t nfds = 0;
    std::uint32_t* words[3] = {&req.stdIn, &req.stdOut, &req.stdErr};
    for (int k = 0; k < 3; ++k)
        if (handles[k] >= 0) {
            *words[k] = static_cast<std::uint32_t>(k + 1);
            fds[nfds++] = handles[k];
        }
    req.flags = priority_flags(priority);
    req.commandLine.assign(command, length);
    std::string bytes = encode_request(req);
    *error = socket_write_handles(conn, bytes.data(), static_cast<std::uint32_t>(bytes.size()), fds,
                                  nfds);
    close_all(handles);
    // The launcher is connected and has its request: the pipe's name goes
    // while the launcher starts the process, not on the way to it.
    handle_pipe_remove(pipeName.c_str(), listener);
    // Let go of the launcher while it starts the process, not before the
    // request: closing a running child's handle sets up its reaping.
    process_close(launcher);
    ProcessHandle result = kNoProcess;
    if (*error == 0) {
        unsigned char a[kAnswerBytes];
        std::uint32_t got = 0, total = 0, n = 0;
        int pidfd = -1;  // the process is our child: the launcher started it so
        while (total < kAnswerBytes && *error == 0) {
            int fd = -1;
            *error = socket_read_handles(conn, a + total, kAnswerBytes - total, &got, &fd, 1, &n);
            if (n && pidfd < 0)
                pidfd = fd;
            else if (n)
                close(fd);
            total += got;
        }
        LauncherAnswer ans;
        const bool answered = *error == 0 && decode_answer(a, total, &ans) == 0;
        const bool started = answered && ans.handle != 0 && ans.handle != 0xFFFFFFFFu;
        if (answered && !started)
            *error = ans.handle == 0 ? static_cast<int>(ans.pidOrError) : kErrorInvalidHandle;
        else if (started && pidfd < 0)
            *error = kErrorInvalidHandle;
        Process* child = nullptr;
        if (pidfd >= 0 && process_from_child(pidfd, started ? ans.pidOrError : 0, &child) != 0)
            close(pidfd);
        if (child && started && *error == 0) {
            result = child;
            *pid = ans.pidOrError;
        } else if (child) {
            process_close(child);  // one that could not run its program: reaped
        }
    }
    close(conn);
    return result;
}

}  // namespace jmon
