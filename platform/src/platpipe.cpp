#include "platpipe.h"

#include <fcntl.h>
#include <grp.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platerror.h"
#include "platevent.h"
#include "platinternal.h"
#include "platsettings.h"

namespace pyxplat {

namespace {

constexpr std::uint32_t kDefaultWaitMs = 50;  // a server that gave 0
constexpr int kRecheckMs = 250;  // blocking calls look at their pipe's state this often

// A descriptor that stays open while anybody polls it.
struct Descriptor {
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() { close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};
using DescriptorRef = std::shared_ptr<Descriptor>;

// The listening socket of one pipe name, shared by its instances.
struct Server {
    std::mutex lock;
    std::string name;
    std::string path;      // the socket
    std::string waitPath;  // ".NAME" beside it: the default time-out for clients
    DescriptorRef listener;
    std::uint32_t maxInstances = 0;
    std::uint32_t instances = 0;
    std::uint64_t made = 0;             // instances made so far: each one's place in line
    std::set<std::uint64_t> listening;  // the places of the instances a client may take now
    int plug = -1;                      // our own client, filling the queue while none listens
    bool removed = false;
    std::atomic<bool> waited{false};  // a wait on the connects of its instances has run
    // Of all the waits over instances of this name one polls the listening
    // socket; the others poll their thread's wake descriptor, queued here,
    // and the watcher wakes one of them as it leaves. A connection then
    // wakes one waiter, not every one.
    std::mutex watchLock;
    int watcher = -1;         // the watching wait's wake descriptor
    std::vector<int> queued;  // the wake descriptors of the others
};

std::mutex g_serversLock;
std::map<std::string, std::weak_ptr<Server>> g_servers;

enum class State { kListening, kConnecting, kConnected, kDisconnected, kClosed };
enum class Kind { kConnect, kRead, kWrite };

struct Io;

struct Core {
    std::mutex lock;
    std::shared_ptr<Server> server;  // none at a client end
    std::uint64_t place = 0;         // in the line of the server's instances
    State state = State::kConnected;
    bool relisten = false;  // connecting again: its accept puts it back in the line
    DescriptorRef conn;
    Overlapped* readOp = nullptr;  // a connect or a read
    Kind readKind = Kind::kRead;
    std::shared_ptr<Io> readIo;
    Overlapped* writeOp = nullptr;
    std::shared_ptr<Io> writeIo;
};

// One running overlapped operation, as the event it signals sees it.
struct Io : PendingIo {
    Io(std::weak_ptr<Core> c, Overlapped* o, Kind k) : core(std::move(c)), ov(o), kind(k) {}
    void wait_targets(WaitTargets& targets) override;
    bool progress() override;
    std::weak_ptr<Core> core;
    Overlapped* ov;
    Kind kind;
};

bool would_block(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
}

int fail(int error) {
    return record(error);
}

// ---- names

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

int socket_path(const char* pipeName, std::string* name, std::string* path) {
    if (!pipeName)
        return kErrorInvalidName;
    const char* p = pipeName;
    if (!is_sep(p[0]) || !is_sep(p[1]) || p[2] != '.' || !is_sep(p[3]) ||
        strncasecmp(p + 4, "pipe", 4) != 0 || !is_sep(p[8]))
        return kErrorInvalidName;
    std::string n = p + 9;
    if (n.empty() || n[0] == '.' || n.find('/') != std::string::npos)
        return kErrorInvalidName;
    std::string full = settings().pipeDir + "/" + n;
    if (full.size() >= sizeof(sockaddr_un{}.sun_path))
        return kErrorFilenameExcedRange;
    if (name)
        *name = n;
    *path = full;
    return 0;
}

sockaddr_un address_of(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.data(), path.size());
    return a;
}

int new_socket() {
    return open_descriptor(
        [] { return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); });
}

// A connected client socket, or -1 with errno.
int connect_socket(const std::string& path) {
    int fd = new_socket();
    if (fd < 0)
        return -1;
    sockaddr_un a = address_of(path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The client's connect, in Win32 terms.
int connect_client(const std::string& path, int* fd) {
    *fd = connect_socket(path);
    if (*fd >= 0)
        return 0;
    int e = errno;
    if (e == EAGAIN || e == ECONNREFUSED)
        return exists(path) ? kErrorPipeBusy : kErrorFileNotFound;
    if (e == ENOENT || e == ENOTDIR)
        return kErrorFileNotFound;
    if (e == EACCES || e == EPERM)
        return kErrorAccessDenied;
    return e;
}

// ---- the queue of a listening socket

// How many connections a listen backlog of 0 still admits; the kernel
// admits backlog + this many before it answers EAGAIN.
int queue_slack() {
    static const int slack = [] {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return 1;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        int len = snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "pyx-slack-%d", getpid());
        socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
        int n = 1;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), size) == 0 && listen(s, 0) == 0) {
            std::vector<int> clients;
            n = 0;
            while (n < 4) {
                int c = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (c < 0)
                    break;
                clients.push_back(c);
                if (connect(c, reinterpret_cast<sockaddr*>(&a), size) != 0)
                    break;
                ++n;
            }
            for (int c : clients) close(c);
        }
        close(s);
        return n;
    }();
    return slack;
}

// Lets the kernel queue exactly as many clients as instances listen, so the
// next one is busy. With none listening and a kernel that still admits one,
// our own client takes that place. Under the server's lock.
void adjust_queue(Server& s) {
    if (s.removed)
        return;
    const int fd = s.listener->fd;
    const int slack = queue_slack();
    const int listening = static_cast<int>(s.listening.size());
    if (listening >= slack) {
        if (s.plug >= 0) {
            // The plug came into an empty queue and nothing could follow it.
            int taken = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (taken >= 0)
                close(taken);
            close(s.plug);
            s.plug = -1;
        }
        listen(fd, listening - slack);
        return;
    }
    listen(fd, 0);
    if (s.plug < 0) {
        s.plug = connect_socket(s.path);  // EAGAIN: a client holds the place already
    }
}

void remove_server(Server& s) {
    s.removed = true;
    unlink(s.path.c_str());
    unlink(s.waitPath.c_str());
    shutdown(s.listener->fd, SHUT_RDWR);  // wakes whoever polls it
    if (s.plug >= 0)
        close(s.plug);
    s.plug = -1;
    auto it = g_servers.find(s.path);
    if (it != g_servers.end()) {
        std::shared_ptr<Server> current = it->second.lock();
        if (!current || current.get() == &s)
            g_servers.erase(it);
    }
}

// ---- transfers, under the pipe's lock

int not_connected(const Core& c) {
    return (c.state == State::kListening || c.state == State::kConnecting) ? kErrorPipeListening
                                                                           : kErrorPipeNotConnected;
}

// The listening socket this thread found empty in the pass of its wait.
struct EmptyInPass {
    const Server* server = nullptr;
    std::uint64_t pass = 0;
};
thread_local EmptyInPass t_empty;

// Per name, the instance made first among the connects this thread's wait
// waits for in its current pass.
struct FirstWaited {
    std::uint64_t pass = 0;
    std::vector<std::pair<const Server*, std::uint64_t>> first;
};
thread_local FirstWaited t_firstWaited;

void note_waited(const Server& s, std::uint64_t place, std::uint64_t pass) {
    FirstWaited& w = t_firstWaited;
    if (w.pass != pass) {
        w.pass = pass;
        w.first.clear();
    }
    for (auto& f : w.first)
        if (f.first == &s) {
            f.second = std::min(f.second, place);
            return;
        }
    w.first.emplace_back(&s, place);
}

std::uint64_t first_waited(const Server& s, std::uint64_t pass) {
    if (t_firstWaited.pass != pass)
        return 0;
    for (const auto& f : t_firstWaited.first)
        if (f.first == &s)
            return f.second;
    return 0;
}

// Brings the queue to the count of listening instances when an accept that
// put its instance back in the line did not take a client.
struct Unsettled {
    Server& s;
    bool settled;
    ~Unsettled() {
        if (settled)
            adjust_queue(s);
    }
};

// A client goes to the listening instance made first, as it would connect to
// that one: a wait gives it to the instance made first among those it waits
// for, and until a wait on the name's connects has run, a connect started
// outside a wait (outsideWait) takes it only for that instance. A server
// making its instances, which then waits on some of them only, is thus never
// handed a client by one it does not watch; once it serves, an instance
// connecting again takes the next client at once.
int accept_client(Core& c, bool outsideWait) {
    Server& s = *c.server;
    // A wait over many instances of one name asks once per pass, not once per instance.
    const std::uint64_t pass = current_wait_pass();
    if (pass && !c.relisten && t_empty.server == &s && t_empty.pass == pass)
        return kErrorIoPending;
    std::lock_guard<std::mutex> guard(s.lock);
    // An instance back in the line that takes a waiting client at once
    // leaves the count of listening ones as it was, and so the queue.
    bool settled = false;
    if (c.relisten) {
        c.relisten = false;
        settled = s.plug < 0 && static_cast<int>(s.listening.size()) >= queue_slack();
        s.listening.insert(c.place);
        if (!settled)
            adjust_queue(s);
    }
    Unsettled unsettled{s, settled};
    if (outsideWait && !s.waited && (s.listening.empty() || *s.listening.begin() != c.place))
        return kErrorIoPending;
    if (pass) {
        const std::uint64_t first = first_waited(s, pass);
        if (first && first != c.place && s.listening.count(first))
            return kErrorIoPending;
    }
    for (;;) {
        int fd = open_descriptor([&] {
            return accept4(s.listener->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        });
        if (fd >= 0) {
            c.conn = std::make_shared<Descriptor>(fd);
            c.state = State::kConnected;
            s.listening.erase(c.place);
            if (unsettled.settled)
                unsettled.settled = false;  // back to the count it had
            else
                adjust_queue(s);
            return 0;
        }
        if (errno == ECONNABORTED || errno == EINTR)
            continue;
        if (would_block(errno)) {
            if (pass)
                t_empty = EmptyInPass{&s, pass};
            return kErrorIoPending;
        }
        int e = errno;
        c.state = State::kDisconnected;
        s.listening.erase(c.place);
        unsettled.settled = false;
        adjust_queue(s);
        return e;
    }
}

int read_some(Core& c, void* buffer, std::uint32_t count, std::uint32_t* got) {
    if (!c.conn)
        return not_connected(c);
    if (count == 0)
        return 0;
    for (;;) {
        ssize_t n = recv(c.conn->fd, buffer, count, 0);
        if (n > 0) {
            *got = static_cast<std::uint32_t>(n);
            return 0;
        }
        if (n == 0)
            return kErrorBrokenPipe;
        if (errno == EINTR)
            continue;
        if (would_block(errno))
            return kErrorIoPending;
        return (errno == ECONNRESET || errno == EPIPE) ? kErrorBrokenPipe : errno;
    }
}

int write_some(Core& c, const void* bytes, std::uint32_t count, std::uint32_t* done) {
    if (!c.conn)
        return not_connected(c);
    const char* b = static_cast<const char*>(bytes);
    while (*done < count) {
        ssize_t n = send(c.conn->fd, b + *done, count - *done, MSG_NOSIGNAL);
        if (n > 0) {
            *done += static_cast<std::uint32_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (would_block(errno))
            return kErrorIoPending;
        return (errno == EPIPE || errno == ECONNRESET) ? kErrorNoData : errno;
    }
    return 0;
}

Overlapped*& slot(Core& c, Kind k) {
    return k == Kind::kWrite ? c.writeOp : c.readOp;
}
std::shared_ptr<Io>& slot_io(Core& c, Kind k) {
    return k == Kind::kWrite ? c.writeIo : c.readIo;
}

void finish(Core& c, Kind k, int status) {
    Overlapped* ov = slot(c, k);
    std::shared_ptr<Io> io = std::move(slot_io(c, k));
    slot(c, k) = nullptr;
    ov->status = static_cast<std::uint32_t>(status);
    if (io)
        event_detach_io(ov->event, io.get());
    event_set(ov->event);
    ov->event->release();  // held while the operation ran
}

// The attempt that starts an operation is made outside any wait for it.
int attempt(Core& c, Kind k, Overlapped* ov, bool outsideWait = false) {
    switch (k) {
        case Kind::kConnect:
            return accept_client(c, outsideWait);
        case Kind::kRead:
            return read_some(c, ov->buffer, ov->count, &ov->bytes);
        case Kind::kWrite:
            return write_some(c, ov->buffer, ov->count, &ov->bytes);
    }
    return kErrorInvalidParameter;
}

// Moves a running operation on; it completes when it can.
bool step(Core& c, Kind k) {
    Overlapped* ov = slot(c, k);
    int rc = attempt(c, k, ov);
    if (rc == kErrorIoPending)
        return false;
    finish(c, k, rc);
    return true;
}

void cancel_all(Core& c, int status) {
    if (c.readOp)
        finish(c, c.readKind, status);
    if (c.writeOp)
        finish(c, Kind::kWrite, status);
}

thread_local std::uint64_t t_drainedPass = 0;

// The last server looked at in a pass, so its other instances need no lock.
struct Looked {
    const Server* server = nullptr;
    std::uint64_t pass = 0;
    bool watching = false;
};
thread_local Looked t_looked;

void wake(int fd) {
    std::uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
}

// At the end of a wait that watched the server or queued for it.
void leave_watch(void* server) {
    Server& s = *static_cast<Server*>(server);
    const int me = thread_wake_fd();
    std::lock_guard<std::mutex> guard(s.watchLock);
    s.queued.erase(std::remove(s.queued.begin(), s.queued.end(), me), s.queued.end());
    if (s.watcher == me)
        s.watcher = -1;
    if (s.watcher < 0 && !s.queued.empty()) {
        wake(s.queued.front());
        s.queued.erase(s.queued.begin());
    }
}

// Adds what a wait over a connect polls: the listening socket for the one
// wait that watches it, this thread's wake descriptor for the others. Calls
// outside a wait always poll the socket.
void watch_listener(const std::shared_ptr<Server>& server, WaitTargets& t) {
    Server& s = *server;
    const std::uint64_t pass = current_wait_pass();
    // Read first: every instance of every wait passes here, and a store
    // would pull the server's line away from the others each time.
    if (pass && !s.waited.load(std::memory_order_relaxed))
        s.waited = true;
    const int me = pass ? thread_wake_fd() : -1;
    if (me < 0) {
        t.add(s.listener->fd, POLLIN, s.listener);
        return;
    }
    if (t_drainedPass != pass) {
        // A wake before this look is answered by it; one after it, by the poll.
        t_drainedPass = pass;
        std::uint64_t v;
        (void)!read(me, &v, sizeof v);
    }
    bool watching;
    const bool looked = t_looked.pass == pass && t_looked.server == &s;
    if (looked) {
        watching = t_looked.watching;
    } else {
        std::lock_guard<std::mutex> guard(s.watchLock);
        if (s.watcher < 0)
            s.watcher = me;
        watching = s.watcher == me;
        auto at = std::find(s.queued.begin(), s.queued.end(), me);
        if (watching && at != s.queued.end())
            s.queued.erase(at);
        else if (!watching && at == s.queued.end())
            s.queued.push_back(me);
        t_looked = Looked{&s, pass, watching};
        at_wait_end(leave_watch, server);
    }
    // The first look of the pass holds the socket open for all of it.
    if (watching)
        t.add(s.listener->fd, POLLIN, looked ? DescriptorRef() : s.listener);
    else
        t.add(me, POLLIN);
}

// What a poll for the operation's progress watches.
void targets_of(Core& c, Kind k, WaitTargets& t) {
    if (k == Kind::kConnect) {
        if (c.server) {
            if (const std::uint64_t pass = current_wait_pass())
                note_waited(*c.server, c.place, pass);
            watch_listener(c.server, t);
        }
    } else if (c.conn) {
        t.add(c.conn->fd, k == Kind::kWrite ? POLLOUT : POLLIN, c.conn);
    }
}

void Io::wait_targets(WaitTargets& targets) {
    std::shared_ptr<Core> c = core.lock();
    if (!c)
        return;
    std::lock_guard<std::mutex> guard(c->lock);
    if (slot(*c, kind) == ov)
        targets_of(*c, kind, targets);
}

bool Io::progress() {
    std::shared_ptr<Core> c = core.lock();
    if (!c)
        return false;
    std::lock_guard<std::mutex> guard(c->lock);
    return slot(*c, kind) == ov && step(*c, kind);
}

// Starts an overlapped operation: done at once (0 or an error), or 997.
int start(const std::shared_ptr<Core>& core, Kind k, Overlapped* ov) {
    Core& c = *core;
    if (slot(c, k))
        return kErrorInvalidParameter;
    event_reset(ov->event);
    ov->status = kErrorIoPending;
    ov->bytes = 0;
    int rc = attempt(c, k, ov, true);
    if (rc != kErrorIoPending) {
        ov->status = static_cast<std::uint32_t>(rc);
        // A connect that found its client already there leaves the event alone.
        if (rc == 0 && k != Kind::kConnect)
            event_set(ov->event);
        return rc;
    }
    // The event outlives the operation, whatever order the caller closes them in.
    ov->event->retain();
    auto io = std::make_shared<Io>(core, ov, k);
    slot(c, k) = ov;
    slot_io(c, k) = io;
    if (k != Kind::kWrite)
        c.readKind = k;
    event_attach_io(ov->event, io);
    return kErrorIoPending;
}

// Runs an operation to its end in the calling thread.
int run_blocking(const std::shared_ptr<Core>& core, Kind k, Overlapped* ov) {
    std::unique_lock<std::mutex> guard(core->lock);
    for (;;) {
        if (core->state == State::kClosed)
            return kErrorInvalidHandle;
        int rc = attempt(*core, k, ov);
        if (rc != kErrorIoPending)
            return rc;
        WaitTargets t;
        targets_of(*core, k, t);
        guard.unlock();
        poll(t.fds.data(), t.fds.size(), kRecheckMs);
        guard.lock();
    }
}

// ---- settings

int pipe_group(gid_t* gid) {
    const std::string g = settings().pipeGroup;
    *gid = static_cast<gid_t>(-1);
    if (g.empty())
        return 0;
    if (g.find_first_not_of("0123456789") == std::string::npos) {
        *gid = static_cast<gid_t>(strtoul(g.c_str(), nullptr, 10));
        return 0;
    }
    struct group gr;
    struct group* found = nullptr;
    std::vector<char> buf(16384);
    if (getgrnam_r(g.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || !found)
        return kErrorNoneMapped;
    *gid = found->gr_gid;
    return 0;
}

std::uint32_t default_wait(const std::string& waitPath) {
    int fd = open(waitPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return kDefaultWaitMs;
    char buf[16] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return kDefaultWaitMs;
    return static_cast<std::uint32_t>(strtoul(buf, nullptr, 10));
}

int write_default_wait(const std::string& waitPath, std::uint32_t ms, gid_t gid) {
    int fd = open(waitPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    std::string text = std::to_string(ms) + "\n";
    int rc = write(fd, text.data(), text.size()) < 0 ? errno : 0;
    if (rc == 0 && gid != static_cast<gid_t>(-1) &&
        (fchown(fd, static_cast<uid_t>(-1), gid) != 0 || fchmod(fd, 0640) != 0))
        rc = errno;
    close(fd);
    return rc;
}

// Binds the name's socket; a socket file left by a server that is gone is replaced.
int bind_socket(int fd, const std::string& path) {
    sockaddr_un a = address_of(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return 0;
        if (errno != EADDRINUSE)
            return errno;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (!S_ISSOCK(st.st_mode))
            return kErrorAccessDenied;
        int probe = connect_socket(path);
        if (probe >= 0) {
            close(probe);
            return kErrorAccessDenied;
        }
        if (errno != ECONNREFUSED)
            return errno == EAGAIN ? kErrorAccessDenied : errno;
        unlink(path.c_str());
    }
    return kErrorAccessDenied;
}

int new_server(const std::string& name, const std::string& path, std::uint32_t maxInstances,
               std::uint32_t defaultTimeoutMs, gid_t gid, std::shared_ptr<Server>* out) {
    auto s = std::make_shared<Server>();
    s->name = name;
    s->path = path;
    s->waitPath = settings().pipeDir + "/." + name;
    s->maxInstances = maxInstances;
    int fd = new_socket();
    if (fd < 0)
        return errno;
    s->listener = std::make_shared<Descriptor>(fd);
    if (int rc = bind_socket(fd, path))
        return rc;
    const bool grouped = gid != static_cast<gid_t>(-1);
    int rc = 0;
    if (grouped && chown(path.c_str(), static_cast<uid_t>(-1), gid) != 0)
        rc = errno;
    if (rc == 0 && chmod(path.c_str(), grouped ? 0660 : 0600) != 0)
        rc = errno;
    if (rc == 0)
        rc = write_default_wait(s->waitPath, defaultTimeoutMs ? defaultTimeoutMs : kDefaultWaitMs,
                                gid);
    if (rc == 0 && listen(fd, 0) != 0)
        rc = errno;
    if (rc != 0) {
        unlink(path.c_str());
        unlink(s->waitPath.c_str());
        return rc;
    }
    *out = s;
    return 0;
}

// The pending connection of pipe_wait, for this thread's next pipe_open.
struct Reserved {
    std::string path;
    int fd = -1;
    ~Reserved() { drop(); }
    void drop() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};
thread_local Reserved t_reserved;

}  // namespace

class Pipe {
public:
    explicit Pipe(std::shared_ptr<Core> c) : core(std::move(c)) {}
    std::shared_ptr<Core> core;
};

int pipe_socket_path(const char* pipeName, std::string* path) {
    if (!path)
        return fail(kErrorInvalidParameter);
    int rc = socket_path(pipeName, nullptr, path);
    return rc ? fail(rc) : 0;
}

int pipe_create(Pipe** out, const char* pipeName, std::uint32_t maxInstances,
                std::uint32_t defaultTimeoutMs) {
    if (!out || maxInstances == 0 || maxInstances > kPipeUnlimitedInstances)
        return fail(kErrorInvalidParameter);
    std::string name, path;
    if (int rc = socket_path(pipeName, &name, &path))
        return fail(rc);
    gid_t gid;
    if (int rc = pipe_group(&gid))
        return fail(rc);
    if (int rc = ensure_private_directory(settings().pipeDir, gid))
        return fail(rc);

    std::lock_guard<std::mutex> registry(g_serversLock);
    std::shared_ptr<Server> s = g_servers[path].lock();
    if (!s) {
        if (int rc = new_server(name, path, maxInstances, defaultTimeoutMs, gid, &s)) {
            g_servers.erase(path);
            return fail(rc);
        }
        g_servers[path] = s;
    }
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->maxInstances != kPipeUnlimitedInstances && s->instances >= s->maxInstances)
        return fail(kErrorPipeBusy);
    auto core = std::make_shared<Core>();
    core->server = s;
    core->state = State::kListening;
    core->place = ++s->made;
    ++s->instances;
    s->listening.insert(core->place);
    adjust_queue(*s);
    *out = new Pipe(core);
    return 0;
}

int pipe_connect(Pipe* p, Overlapped* ov) {
    if (!p)
        return fail(kErrorInvalidHandle);
    if (ov && !ov->event)
        return fail(kErrorInvalidParameter);
    std::shared_ptr<Core> core = p->core;
    std::unique_lock<std::mutex> guard(core->lock);
    Core& c = *core;
    if (!c.server)
        return fail(kErrorInvalidFunction);
    if (c.state == State::kConnected)
        return fail(kErrorPipeConnected);
    if (c.state == State::kConnecting || c.readOp)
        return fail(kErrorPipeListening);
    if (c.state == State::kDisconnected) {
        c.relisten = true;  // the accept below puts it back
        c.state = State::kListening;
    }
    int rc;
    if (ov) {
        rc = start(core, Kind::kConnect, ov);
        if (rc == kErrorIoPending)
            c.state = State::kConnecting;
    } else {
        rc = accept_client(c, true);
        if (rc == kErrorIoPending) {
            c.state = State::kConnecting;
            guard.unlock();
            rc = run_blocking(core, Kind::kConnect, nullptr);
            return rc ? fail(rc) : 0;
        }
    }
    // A client that was queued before the call counts as connected before it.
    if (rc == 0)
        rc = kErrorPipeConnected;
    return fail(rc);
}

int pipe_disconnect(Pipe* p) {
    if (!p)
        return fail(kErrorInvalidHandle);
    Core& c = *p->core;
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.server)
        return fail(kErrorInvalidFunction);
    if (c.state != State::kConnected)
        return fail(kErrorPipeNotConnected);
    cancel_all(c, kErrorBrokenPipe);
    shutdown(c.conn->fd, SHUT_RDWR);
    c.conn.reset();
    c.state = State::kDisconnected;
    return 0;
}

int pipe_open(Pipe** out, const char* pipeName) {
    if (!out)
        return fail(kErrorInvalidParameter);
    std::string path;
    if (int rc = socket_path(pipeName, nullptr, &path))
        return fail(rc);
    int fd = -1;
    if (t_reserved.fd >= 0 && t_reserved.path == path) {
        fd = t_reserved.fd;
        t_reserved.fd = -1;
    } else {
        t_reserved.drop();
        if (int rc = connect_client(path, &fd))
            return fail(rc);
    }
    auto core = std::make_shared<Core>();
    core->conn = std::make_shared<Descriptor>(fd);
    *out = new Pipe(core);
    return 0;
}

int pipe_wait(const char* pipeName, std::uint32_t timeoutMs) {
    std::string name, path;
    if (int rc = socket_path(pipeName, &name, &path))
        return fail(rc);
    if (!exists(path))
        return fail(kErrorFileNotFound);
    if (timeoutMs == kPipeWaitDefault)
        timeoutMs = default_wait(settings().pipeDir + "/." + name);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    t_reserved.drop();
    // An instance is mostly free again within a request's time: look again
    // soon, then less often, up to every 10 ms.
    long pauseUs = 100;
    for (;;) {
        int fd = -1;
        int rc = connect_client(path, &fd);
        if (rc == 0) {
            t_reserved.path = path;
            t_reserved.fd = fd;
            return 0;
        }
        if (rc != kErrorPipeBusy)
            return fail(rc);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (timeoutMs != kPipeWaitForever && left.count() <= 0)
            return fail(kErrorSemTimeout);
        long pause =
            timeoutMs == kPipeWaitForever ? pauseUs : std::min<long>(pauseUs, left.count() * 1000);
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        pauseUs = std::min<long>(pauseUs * 2, 10000);
    }
}

int pipe_read(Pipe* p, void* buffer, std::uint32_t count, std::uint32_t* bytesRead,
              Overlapped* ov) {
    if (!p)
        return fail(kErrorInvalidHandle);
    if ((!buffer && count) || (ov && !ov->event))
        return fail(kErrorInvalidParameter);
    std::uint32_t got = 0;
    int rc;
    if (ov) {
        std::lock_guard<std::mutex> guard(p->core->lock);
        ov->buffer = buffer;
        ov->count = count;
        rc = start(p->core, Kind::kRead, ov);
        got = ov->bytes;
    } else {
        Overlapped local;
        local.buffer = buffer;
        local.count = count;
        rc = run_blocking(p->core, Kind::kRead, &local);
        got = local.bytes;
    }
    if (bytesRead)
        *bytesRead = got;
    return rc ? fail(rc) : 0;
}

int pipe_write(Pipe* p, const void* bytes, std::uint32_t count, std::uint32_t* bytesWritten,
               Overlapped* ov) {
    if (!p)
        return fail(kErrorInvalidHandle);
    if ((!bytes && count) || (ov && !ov->event))
        return fail(kErrorInvalidParameter);
    std::uint32_t done = 0;
    int rc;
    if (ov) {
        std::lock_guard<std::mutex> guard(p->core->lock);
        ov->buffer = const_cast<void*>(bytes);
        ov->count = count;
        rc = start(p->core, Kind::kWrite, ov);
        done = ov->bytes;
    } else {
        Overlapped local;
        local.buffer = const_cast<void*>(bytes);
        local.count = count;
        rc = run_blocking(p->core, Kind::kWrite, &local);
        done = local.bytes;
    }
    if (bytesWritten)
        *bytesWritten = done;
    return rc ? fail(rc) : 0;
}

int pipe_overlapped_result(Pipe* p, Overlapped* ov, std::uint32_t* bytes, bool wait) {
    if (!p)
        return fail(kErrorInvalidHandle);
    if (!ov)
        return fail(kErrorInvalidParameter);
    std::shared_ptr<Core> core = p->core;
    std::unique_lock<std::mutex> guard(core->lock);
    for (;;) {
        Kind k = core->writeOp == ov ? Kind::kWrite : core->readKind;
        bool running = slot(*core, k) == ov;
        if (running) {
            step(*core, k);
            running = slot(*core, k) == ov;
        }
        if (!running)
            break;
        if (!wait) {
            if (bytes)
                *bytes = ov->bytes;
            return fail(kErrorIoIncomplete);
        }
        guard.unlock();
        WaitTargets t;
        ov->event->wait_targets(t);
        poll(t.fds.data(), t.fds.size(), kRecheckMs);
        guard.lock();
    }
    if (bytes)
        *bytes = ov->bytes;
    return ov->status ? fail(static_cast<int>(ov->status)) : 0;
}

int pipe_flush(Pipe* p) {
    if (!p)
        return fail(kErrorInvalidHandle);
    Core& c = *p->core;
    std::lock_guard<std::mutex> guard(c.lock);
    return c.conn ? 0 : fail(not_connected(c));
}

int pipe_wait_readable(Pipe* p, std::uint32_t timeoutMs) {
    if (!p)
        return fail(kErrorInvalidHandle);
    DescriptorRef conn;
    {
        std::lock_guard<std::mutex> guard(p->core->lock);
        if (!p->core->conn)
            return fail(not_connected(*p->core));
        conn = p->core->conn;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        pollfd wait{conn->fd, POLLIN, 0};
        int rc = poll(&wait, 1, left > 0 ? static_cast<int>(left) : 0);
        if (rc > 0)
            return 0;
        if (rc == 0 || (rc < 0 && errno != EINTR))
            return fail(rc == 0 ? kErrorSemTimeout : errno);
    }
}

int pipe_peer_credentials(Pipe* p, PeerCredentials* out) {
    if (!p)
        return fail(kErrorInvalidHandle);
    if (!out)
        return fail(kErrorInvalidParameter);
    Core& c = *p->core;
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.conn)
        return fail(not_connected(c));
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(c.conn->fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return fail(errno);
    out->pid = static_cast<std::uint32_t>(cred.pid);
    out->uid = cred.uid;
    out->gid = cred.gid;
    return 0;
}

int pipe_close(Pipe* p) {
    if (!p)
        return fail(kErrorInvalidHandle);
    {
        Core& c = *p->core;
        std::lock_guard<std::mutex> guard(c.lock);
        cancel_all(c, kErrorOperationAborted);
        if (c.conn) {
            shutdown(c.conn->fd, SHUT_RDWR);
            c.conn.reset();
        }
        if (c.server) {
            std::lock_guard<std::mutex> registry(g_serversLock);
            Server& s = *c.server;
            std::lock_guard<std::mutex> sg(s.lock);
            s.listening.erase(c.place);
            if (--s.instances == 0) {
                remove_server(s);
            } else {
                adjust_queue(s);
            }
        }
        c.state = State::kClosed;
    }
    delete p;
    return 0;
}

}  // namespace pyxplat
