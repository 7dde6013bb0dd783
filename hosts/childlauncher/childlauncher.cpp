// childlauncher <short name>: starts one process for the process library
// and stays as its supervisor. It reads the request from the pipe of that
// name, starts the command line with the standard handles that came with it,
// answers the handle word and the pid with the process's status channel
// attached, then reports the exit code on that channel (a death by signal N
// as 128 + N) and carries out the terminate requests that arrive on it.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcherwire.h"
#include "platerror.h"
#include "platprocess.h"

using namespace pyxplat;

namespace {

constexpr std::uint32_t kHandleWord = 1;  // any value but 0 and -1: the channel is the handle
constexpr int kMaxFds = 3;

struct Received {
    std::string bytes;
    std::vector<int> fds;
};

// Reads until at least n bytes came, keeping the descriptors that come
// along. The caller writes the request in one go and nothing after it, so
// reading ahead takes the whole of a short request in one call.
bool read_at_least(int conn, std::size_t n, Received* r) {
    while (r->bytes.size() < n) {
        char buf[4096];
        const std::uint32_t want = sizeof buf;
        std::uint32_t got = 0, nfds = 0;
        int fds[kMaxFds];
        if (socket_read_handles(conn, buf, want, &got, fds, kMaxFds - r->fds.size(), &nfds) != 0)
            return false;
        r->fds.insert(r->fds.end(), fds, fds + nfds);
        r->bytes.append(buf, got);
    }
    return true;
}

void answer(int conn, std::uint32_t handle, std::uint32_t word, int channel) {
    std::string a = jmon::encode_answer({handle, word});
    socket_write_handles(conn, a.data(), static_cast<std::uint32_t>(a.size()), &channel,
                         channel >= 0 ? 1 : 0);
}

std::uint32_t word(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Until the child ends: terminate requests in, the exit code out.
void supervise(Process* child, int channel) {
    bool open = true;
    for (;;) {
        WaitTargets t;
        child->wait_targets(t);
        pollfd p[2] = {t.fds[0], {open ? channel : -1, POLLIN, 0}};
        if (poll(p, 2, -1) < 0)
            continue;
        if (p[1].revents) {
            unsigned char w[4];
            ssize_t n = recv(channel, w, sizeof w, MSG_WAITALL);
            if (n == static_cast<ssize_t>(sizeof w))
                process_terminate(child, word(w));
            else
                open = false;  // the caller let go; the child runs on
        }
        if (process_wait(child, 0) == 0)
            break;
    }
    std::uint32_t code = 0;
    process_exit_code(child, &code);
    if (open) {
        unsigned char w[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                              static_cast<unsigned char>(code >> 16),
                              static_cast<unsigned char>(code >> 24)};
        (void)!send(channel, w, sizeof w, MSG_NOSIGNAL);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 87;
    int conn = -1;
    if (handle_pipe_open((std::string("\\\\.\\pipe\\") + argv[1]).c_str(), &conn) != 0)
        return 2;
    Received r;
    jmon::LauncherRequest req;
    std::uint32_t length = 0;
    if (!read_at_least(conn, jmon::kRequestHeadBytes, &r))
        return 109;
    if (int rc = jmon::decode_request_head(reinterpret_cast<const unsigned char*>(r.bytes.data()),
                                           r.bytes.size(), &req, &length)) {
        answer(conn, 0, static_cast<std::uint32_t>(rc), -1);
        return rc;
    }
    if (!read_at_least(conn, jmon::kRequestHeadBytes + length, &r))
        return 109;
    req.commandLine = r.bytes.substr(jmon::kRequestHeadBytes, length);
    // The descriptors came in the order of the words that are not 0.
    StartInfo info;
    info.commandLine = req.commandLine;
    size_t next = 0;
    int* slots[3] = {&info.stdIn, &info.stdOut, &info.stdErr};
    const std::uint32_t words[3] = {req.stdIn, req.stdOut, req.stdErr};
    for (int k = 0; k < 3; ++k)
        if (words[k] && next < r.fds.size())
            *slots[k] = r.fds[next++];
    info.detached = (req.flags & jmon::kDetachedProcess) != 0;
    // Our own priority first, so the child has it from its first instruction.
    (void)setpriority(PRIO_PROCESS, 0, jmon::nice_of_flags(req.flags));
    Process* child = nullptr;
    std::uint32_t pid = 0;
    int rc = process_create(info, &child, &pid);
    for (int fd : r.fds)
        close(fd);
    if (rc) {
        answer(conn, 0, static_cast<std::uint32_t>(rc), -1);
        return 0;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        process_terminate(child, 1);
        answer(conn, 0, static_cast<std::uint32_t>(errno), -1);
        return 0;
    }
    answer(conn, kHandleWord, pid, sv[1]);
    close(sv[1]);
    close(conn);
    supervise(child, sv[0]);
    process_close(child);
    return 0;
}
