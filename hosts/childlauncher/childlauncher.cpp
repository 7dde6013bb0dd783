// childlauncher <short name>: starts one process for the process library.
// It reads the request from the pipe of that name and starts the command
// line with the standard handles that came with it, as a child of its own
// caller, which then waits on the process itself. It answers the handle
// word and the pid with the process's pidfd attached, and ends.
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcherwire.h"
#include "platerror.h"
#include "platprocess.h"

using namespace pyxplat;

namespace {

constexpr std::uint32_t kHandleWord = 1;  // any value but 0 and -1: the pidfd is the handle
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

void answer(int conn, std::uint32_t handle, std::uint32_t word, int pidfd) {
    std::string a = jmon::encode_answer({handle, word});
    socket_write_handles(conn, a.data(), static_cast<std::uint32_t>(a.size()), &pidfd,
                         pidfd >= 0 ? 1 : 0);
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
    int pidfd = -1;
    std::uint32_t pid = 0;
    int rc = process_create_for_parent(info, &pidfd, &pid);
    for (int fd : r.fds)
        close(fd);
    // A child that could not run the program is the caller's to reap too:
    // its pidfd goes along with the error.
    if (rc)
        answer(conn, 0, static_cast<std::uint32_t>(rc), pidfd);
    else
        answer(conn, kHandleWord, pid, pidfd);
    return 0;
}
