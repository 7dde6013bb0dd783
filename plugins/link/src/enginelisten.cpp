#include "enginelisten.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "linknet.h"
#include "platerror.h"
#include "platevent.h"
#include "platnet.h"
#include "platpipe.h"
#include "platsettings.h"
#include "platwait.h"
#include "qvllog.h"
#include "qvlprops.h"

namespace {

constexpr int kReopenAttempts = 10;
constexpr int kReopensPerCall = 3;
constexpr int kAcceptErrorsBeforeReopen = 4;
constexpr int kPipeBufferSize = 8192;
constexpr int kHeaderBytes = 6;
constexpr int kMaxExtraPeers = 32;
constexpr int kHeadSlots = 1024;
// Hand-outs from the ready queue after which a select thread looks at its own
// set's list once, so that a client ready there waits no longer.
constexpr int kReadyStreak = 8;

std::atomic<int> g_stop{0};  // every listener of the process
std::atomic<qvl_logger*> g_logger{nullptr};

qvl_logger* logger() {
    return g_logger.load();
}

struct tcp_server {
    std::mutex lock;
    int listen_socket = -1;
    int port = 0;
    std::atomic<int> stop{0};
    int holders = 0;  // loop calls between their poll and accept of the listen socket
    // When the request head of each connection handed out is due, by socket
    // (a socket whose slot another took is given the bound from its read on).
    struct head_due {
        int sd = -1;
        std::int64_t until_ms = 0;
    } heads[kHeadSlots];
    in_addr extra_peers[kMaxExtraPeers];
    int extra_count = 0;
};

struct pipe_set;

struct pipe_instance {
    pyxplat::Pipe* pipe = nullptr;  // none: given up
    pyxplat::Overlapped connect_read;
    pyxplat::Overlapped write;
    pyxplat::Event* read_event = nullptr;
    pyxplat::Event* write_event = nullptr;
    int index = 0;
    int in_use = 0;
    int header_pending = 0;
    int needs_reconnect = 0;
    int header_done = 0;  // the first read took its bytes at once
    int queued = 0;       // in the server's ready queue
    int closed = 0;
    unsigned char header[kHeaderBytes] = {};
    int header_length = 0;  // bytes of the first read not yet handed out
    int header_given = 0;
    std::int64_t head_until_ms = 0;  // the request head is due by then
    pipe_set* set = nullptr;
};

struct pipe_server;

struct pipe_set {
    pyxplat::Event* wake = nullptr;
    pipe_instance instances[kPipeSetInstances];
    pyxplat::Waitable* wait_objects[kPipeSetInstances + 1] = {};
    int wait_index[kPipeSetInstances + 1] = {};
    int num_in_wait = 0;
    int taken = 0;
    int start = 0;
    int ready_streak = 0;  // hand-outs from the ready queue since the last look
    pipe_server* server = nullptr;
};

struct pipe_server {
    std::mutex lock;
    std::atomic<int> stop{0};
    const char* path = nullptr;
    uid_t own_uid = 0;
    uid_t peer_uid = static_cast<uid_t>(-1);
    pipe_set sets[kPipeSets];
    // Instances that took an admitted client as they were handed back, with
    // its first bytes read: the next select thread hands out the oldest,
    // whatever set it holds, without a wait. Under the lock.
    pipe_instance* ready[kPipeSets * kPipeSetInstances] = {};
    int ready_first = 0;
    int ready_count = 0;
};

}  // namespace

struct server_listener {
    int is_tcp = 0;
    tcp_server* tcp = nullptr;
    pipe_server* pipes = nullptr;
};

namespace {

template <typename T>
T* pool_new(qvl_pool* pool) {
    void* memory = pool_alloc(pool, sizeof(T));
    return memory ? new (memory) T : nullptr;
}

// ---- TCP -------------------------------------------------------------------

void set_option(int sd, int level, int name, const char* text) {
    link_set_option(sd, level, name, text, logger());
}

// Without link peers beyond loopback nobody else may reach the port at all.
in_addr_t listen_address() {
    return pyxplat::settings().linkPeers.find_first_not_of(" ,;\t") == std::string::npos
               ? htonl(INADDR_LOOPBACK)
               : htonl(INADDR_ANY);
}

int open_inet_server_socket_listener(int port) {
    int sd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sd < 0) {
        qvlu_log(logger(), QVL_LOG_WARNING, "open_inet_server_socket_listener: socket error %d\n",
                 errno);
        return -1;
    }
    set_option(sd, SOL_SOCKET, SO_REUSEADDR,
               "open_inet_server_socket_listener: setsockopt(SO_REUSEADDR) error %d\n");
    set_option(sd, SOL_SOCKET, SO_KEEPALIVE,
               "open_inet_server_socket_listener: setsockopt(SO_KEEPALIVE) error %d\n");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = listen_address();
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(sd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        qvlu_log(logger(), QVL_LOG_WARNING, "open_inet_server_socket_listener: bind error %d\n",
                 errno);
        close(sd);
        return -1;
    }
    if (listen(sd, kTcpBacklog) != 0) {
        qvlu_log(logger(), QVL_LOG_WARNING, "open_inet_server_socket_listener: listen error %d\n",
                 errno);
        close(sd);
        return -1;
    }
    socklen_t size = sizeof address;
    if (getsockname(sd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    qvlu_log(logger(), QVL_LOG_INFORM, "open_inet_server_socket_listener: socket %d port %d\n", sd,
             port);
    return sd;
}

int bound_port(int sd, int fallback) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(sd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return fallback;
    return ntohs(address.sin_port);
}

// Once stopped: the socket goes when no loop call polls it any more.
void close_listen_socket(tcp_server* server) {
    std::lock_guard<std::mutex> guard(server->lock);
    if (server->holders == 0 && server->listen_socket >= 0) {
        close(server->listen_socket);
        server->listen_socket = -1;
    }
}

int reopen_server_socket(tcp_server* server) {
    qvlu_log(logger(), QVL_LOG_TRACE, "reopen_server_socket pThis %08X, closing %d, is_inet %d\n",
             link_hex32(server), server->listen_socket, 1);
    std::lock_guard<std::mutex> guard(server->lock);
    if (server->listen_socket >= 0)
        close(server->listen_socket);
    server->listen_socket = -1;
    for (int attempt = 0; attempt < kReopenAttempts && server->listen_socket < 0; ++attempt)
        server->listen_socket = open_inet_server_socket_listener(server->port);
    return server->listen_socket;
}

void read_extra_peers(tcp_server* server) {
    std::string list = pyxplat::settings().linkPeers;
    for (char& c : list)
        if (c == ',' || c == ';' || c == '\t')
            c = ' ';
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(' ', at);
        if (end == std::string::npos)
            end = list.size();
        std::string name = list.substr(at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        std::vector<in_addr> addresses;
        if (pyxplat::resolve_host(name.c_str(), &addresses) != 0) {
            qvlu_log(logger(), QVL_LOG_WARNING,
                     "create_inet_server_socket: link peer %s not found\n", name.c_str());
            continue;
        }
        for (const in_addr& a : addresses)
            if (server->extra_count < kMaxExtraPeers)
                server->extra_peers[server->extra_count++] = a;
    }
}

// One client, or -1 when this wake-up brought none that may stay.
int accept_admitted(tcp_server* server, int listen_socket, int* error) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int sd = accept4(listen_socket, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (sd < 0) {
        *error = errno;
        return -1;
    }
    *error = 0;
    if (peer.sin_family != AF_INET ||
        !tcp_peer_admitted(peer.sin_addr, server->extra_peers, server->extra_count)) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        qvlu_log(logger(), QVL_LOG_WARNING,
                 "do_socket_based_server_loop: connection from %s refused\n", text);
        close(sd);
        return -1;
    }
    return sd;
}

// The listen socket to poll, false once the server is stopped; a socket
// handed out stays open until release_listen_socket.
bool hold_listen_socket(tcp_server* server, int* listen_socket) {
    std::lock_guard<std::mutex> guard(server->lock);
    if (g_stop || server->stop)
        return false;
    ++server->holders;
    *listen_socket = server->listen_socket;
    return true;
}

void release_listen_socket(tcp_server* server) {
    std::lock_guard<std::mutex> guard(server->lock);
    --server->holders;
}

std::intptr_t do_socket_based_server_loop(tcp_server* server) {
    int reopens = 0;
    int accept_errors = 0;
    bool reopen_due = false;
    for (;;) {
        if (reopen_due) {
            reopen_due = false;
            if (++reopens > kReopensPerCall) {
                qvlu_log(logger(), QVL_LOG_ERROR,
                         "Attempts to reopen the listen socket failed after %d tries.  Server "
                         "listen shutdown\n",
                         kReopensPerCall);
                server->stop = 1;
            } else {
                reopen_server_socket(server);
                accept_errors = 0;
            }
        }
        if (g_stop || server->stop)
            break;
        int listen_socket = -1;
        if (!hold_listen_socket(server, &listen_socket))
            break;
        // The listen socket alone; poll, since the process holds far more
        // descriptors than a select set can name.
        pollfd wait{listen_socket, POLLIN, 0};
        int rc = listen_socket >= 0 ? poll(&wait, 1, -1) : -1;
        int poll_error = rc < 0 ? errno : EBADF;
        if (g_stop || server->stop) {
            release_listen_socket(server);
            break;
        }
        if (rc < 0 || (wait.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            release_listen_socket(server);
            if (rc < 0 && poll_error == EINTR)
                continue;
            qvlu_log(logger(), QVL_LOG_ERROR, "Socket_based_server_loop select error %d\n",
                     poll_error);
            reopen_due = true;
            continue;
        }
        if (!(wait.revents & POLLIN)) {
            release_listen_socket(server);
            continue;
        }
        int error = 0;
        int sd = accept_admitted(server, listen_socket, &error);
        release_listen_socket(server);
        if (sd >= 0) {
            set_option(sd, IPPROTO_TCP, TCP_NODELAY,
                       "do_socket_based_server_loop: setsockopt(TCP_NODELAY) error %d\n");
            set_option(sd, SOL_SOCKET, SO_KEEPALIVE,
                       "do_socket_based_server_loop: setsockopt(SO_KEEPALIVE) error %d\n");
            qvlu_log(logger(), QVL_LOG_INFORM, "do_socket_based_server_loop: New socket %d\n", sd);
            std::lock_guard<std::mutex> guard(server->lock);
            server->heads[sd % kHeadSlots] = {sd, link_deadline_ms()};
            return sd;
        }
        // A refused peer, or another caller took the client first.
        if (error == 0 || error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
            continue;
        if (error == EMFILE || error == ENFILE)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        qvlu_log(logger(), QVL_LOG_ERROR, "Socket_based_server_loop accept error %d\n", error);
        if (++accept_errors >= kAcceptErrorsBeforeReopen)
            reopen_due = true;
    }
    g_stop = 1;
    close_listen_socket(server);
    return -1;
}

// A peer that must send now and stays silent past the deadline.
void log_silent(const char* site, std::intptr_t id, int count) {
    qvlu_log(logger(), QVL_LOG_WARNING, "%s %08X - nothing within %u ms, len %d\n", site,
             static_cast<unsigned>(id), static_cast<unsigned>(pyxplat::settings().linkIdleMs),
             count);
}

int read_inet_server_socket(int sd, char* buffer, int count, std::int64_t until_ms) {
    while (until_ms != 0) {
        pollfd wait{sd, POLLIN, 0};
        int rc = poll(&wait, 1, link_ms_left(until_ms));
        if (rc > 0)
            break;
        if (rc == 0) {
            log_silent("read_inet_server_socket", sd, count);
            return -1;
        }
        if (errno != EINTR)
            break;
    }
    ssize_t n;
    do {
        n = recv(sd, buffer, static_cast<size_t>(count), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        qvlu_log(logger(), QVL_LOG_ERROR, "read_inet_server_socket: %d, error len %d\n", sd, count);
    return static_cast<int>(n);
}

int write_inet_server_socket(int sd, const char* bytes, int count) {
    if (count <= 0)
        return 0;
    int sent = 0;
    while (sent < count) {
        ssize_t n = send(sd, bytes + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        int error =
            (n < 0 && (errno == EPIPE || errno == ECONNRESET)) ? pyxplat::kErrorNoData : errno;
        qvlu_log(logger(), QVL_LOG_WARNING | QVL_LOG_TRACE,
                 "write_inet_server_socket: %d, total length %d, bytes ok %d, error %d\n", sd,
                 count, sent, error);
        if (sent > 0)
            return sent;
        return error == pyxplat::kErrorNoData ? -2 : -1;
    }
    return sent;
}

// ---- Pipes -----------------------------------------------------------------

void start_header_read(pipe_instance* inst) {
    pyxplat::event_reset(inst->read_event);
    inst->header_length = 0;
    inst->header_given = 0;
    inst->header_pending = 1;
    std::uint32_t n = 0;
    int rc = pyxplat::pipe_read(inst->pipe, inst->header, kHeaderBytes, &n, &inst->connect_read);
    inst->header_done = rc == 0;
    // A read that failed at once still has to reach the select thread,
    // which hands the connection on to fail there.
    if (rc != 0 && rc != pyxplat::kErrorIoPending)
        pyxplat::event_set(inst->read_event);
}

bool connect_named_pipe(pipe_instance* inst, bool disconnect, bool block) {
    qvlu_log(logger(), QVL_LOG_INFORM, "connect_named_pipe %08X disc %d, block %d\n",
             link_hex32(inst), disconnect ? 1 : 0, block ? 1 : 0);
    if (disconnect) {
        pyxplat::pipe_flush(inst->pipe);
        pyxplat::pipe_disconnect(inst->pipe);
    }
    inst->header_pending = 0;
    inst->header_done = 0;
    inst->header_length = 0;
    inst->header_given = 0;
    int rc = pyxplat::pipe_connect(inst->pipe, &inst->connect_read);
    if (rc == pyxplat::kErrorIoPending) {
        if (block) {
            std::uint32_t n = 0;
            if (pyxplat::pipe_overlapped_result(inst->pipe, &inst->connect_read, &n, true) != 0) {
                inst->needs_reconnect = 1;
                return false;
            }
            start_header_read(inst);
        }
    } else if (rc == pyxplat::kErrorPipeConnected) {
        start_header_read(inst);
    } else {
        inst->needs_reconnect = 1;
        return false;
    }
    inst->needs_reconnect = 0;
    return true;
}

void open_nt_named_pipe(pipe_server* server, pipe_instance* inst) {
    pyxplat::Pipe* pipe = nullptr;
    int rc =
        pyxplat::pipe_create(&pipe, server->path, pyxplat::kPipeUnlimitedInstances, kPipeWaitMs);
    qvlu_log(logger(), QVL_LOG_INFORM, "open_nt_named_pipe %08X name %s\n", link_hex32(pipe),
             server->path);
    if (rc != 0 || !pipe)
        return;
    if (pyxplat::event_create(&inst->read_event, true, false) != 0 ||
        pyxplat::event_create(&inst->write_event, true, false) != 0) {
        if (inst->read_event)
            pyxplat::event_close(inst->read_event);
        inst->read_event = nullptr;
        pyxplat::pipe_close(pipe);
        return;
    }
    inst->pipe = pipe;
    inst->connect_read.event = inst->read_event;
    inst->write.event = inst->write_event;
    (void)kPipeBufferSize;  // byte streams here: the sockets keep their own buffers
    if (!connect_named_pipe(inst, false, false))
        qvlu_log(logger(), QVL_LOG_ERROR,
                 "Read_domain_server_socket %08X - connect_named_pipe error\n", link_hex32(inst));
}

// Under the server's lock.
void close_instance(pipe_instance* inst) {
    if (inst->closed)
        return;
    inst->closed = 1;
    if (inst->pipe)
        pyxplat::pipe_close(inst->pipe);
    if (inst->read_event)
        pyxplat::event_close(inst->read_event);
    if (inst->write_event)
        pyxplat::event_close(inst->write_event);
    inst->pipe = nullptr;
    inst->read_event = nullptr;
    inst->write_event = nullptr;
}

// Under the server's lock: the set's idle instances stop taking clients;
// one handed to Java is closed when it comes back.
void close_idle_instances(pipe_set* set) {
    for (pipe_instance& inst : set->instances)
        if (!inst.in_use)
            close_instance(&inst);
}

int generate_new_domain_select_data(pipe_server* server, pipe_set* set) {
    set->server = server;
    int opened = 0;
    for (int i = 0; i < kPipeSetInstances; ++i) {
        pipe_instance* inst = &set->instances[i];
        inst->index = i;
        inst->set = set;
        open_nt_named_pipe(server, inst);
        if (inst->pipe)
            ++opened;
    }
    if (pyxplat::event_create(&set->wake, true, false) != 0)
        return 0;
    qvlu_log(logger(), QVL_LOG_INFORM, "generate_new_domain_select_data: %08X created\n",
             link_hex32(set));
    return opened;
}

// Under the server's lock.
void Generate_new_domain_read_list(pipe_set* set) {
    set->start = set->start >= kPipeSetInstances - 1 ? 0 : set->start + 1;
    pyxplat::event_reset(set->wake);
    set->wait_objects[0] = set->wake;
    set->wait_index[0] = -1;
    int n = 1;
    for (int k = 0; k < kPipeSetInstances; ++k) {
        pipe_instance* inst = &set->instances[(set->start + k) % kPipeSetInstances];
        if (inst->in_use || inst->queued || inst->closed || !inst->pipe)
            continue;
        if (inst->needs_reconnect && !connect_named_pipe(inst, false, false)) {
            qvlu_log(logger(), QVL_LOG_ERROR,
                     "Generate_new_domain_read_list - connect_named_pipe %08X error %d",
                     link_hex32(inst), pyxplat::last_error());
            continue;
        }
        set->wait_objects[n] = inst->read_event;
        set->wait_index[n] = inst->index;
        ++n;
    }
    set->num_in_wait = n;
}

bool peer_admitted(pipe_server* server, pipe_instance* inst) {
    pyxplat::PeerCredentials peer;
    if (pyxplat::pipe_peer_credentials(inst->pipe, &peer) != 0)
        return true;  // gone already: its reads fail
    if (pipe_peer_admitted(static_cast<uid_t>(peer.uid), server->own_uid, server->peer_uid))
        return true;
    qvlu_log(logger(), QVL_LOG_WARNING, "Do_domain_server_loop %08X - client uid %u refused\n",
             link_hex32(inst), static_cast<unsigned>(peer.uid));
    return false;
}

// Under the server's lock, once the server is stopped: what no caller holds
// stops taking clients; with no set taken, the wake events go too.
void release_idle(pipe_server* server) {
    bool any_taken = false;
    for (pipe_set& set : server->sets) {
        if (set.taken)
            any_taken = true;
        else
            close_idle_instances(&set);
    }
    if (any_taken)
        return;
    for (pipe_set& set : server->sets) {
        if (set.wake)
            pyxplat::event_close(set.wake);
        set.wake = nullptr;
    }
}

std::intptr_t leave_stopped(pipe_server* server, pipe_set* set) {
    std::lock_guard<std::mutex> guard(server->lock);
    g_stop = 1;
    server->stop = 1;
    set->taken = 0;
    release_idle(server);
    return -1;
}

// Under the server's lock: the oldest instance of the ready queue, or none.
pipe_instance* take_ready(pipe_server* server) {
    constexpr int size = kPipeSets * kPipeSetInstances;
    while (server->ready_count > 0) {
        pipe_instance* inst = server->ready[server->ready_first];
        server->ready_first = (server->ready_first + 1) % size;
        --server->ready_count;
        inst->queued = 0;
        if (!inst->closed && !inst->in_use) {
            inst->in_use = 1;  // so that its own set's thread lists it no more
            return inst;
        }
    }
    return nullptr;
}

// Under the server's lock, by the caller that hands the instance back.
void queue_ready(pipe_server* server, pipe_instance* inst) {
    constexpr int size = kPipeSets * kPipeSetInstances;
    server->ready[(server->ready_first + server->ready_count) % size] = inst;
    ++server->ready_count;
    inst->queued = 1;
}

// Under the server's lock: the wake event of a set that a select thread
// holds, its own set's first.
pyxplat::Event* served_wake(pipe_server* server, pipe_set* own) {
    if (own->taken)
        return own->wake;
    for (pipe_set& set : server->sets)
        if (set.taken)
            return set.wake;
    return own->wake;
}

enum class waited { instance, again, stopped, failed };

// One wait over the set's list, and what it woke for.
waited wait_for_instance(pipe_server* server, pipe_set* set, std::uint32_t timeout_ms,
                         pipe_instance** out) {
    std::uint32_t rc = pyxplat::wait_for_any(static_cast<std::uint32_t>(set->num_in_wait),
                                             set->wait_objects, timeout_ms);
    if (server->stop || g_stop) {
        qvlu_log(logger(), QVL_LOG_INFORM,
                 "Do_domain_server_loop terminating rc %d select_data %08X\n", static_cast<int>(rc),
                 link_hex32(set));
        return waited::stopped;
    }
    if (rc == pyxplat::kWaitFailed) {
        qvlu_log(logger(), QVL_LOG_ERROR, "Do_domain_server_loop - WaitForMultipleObjects %d\n",
                 pyxplat::last_error());
        return waited::failed;
    }
    if (rc == pyxplat::kWaitTimeout) {
        if (timeout_ms != 0)
            qvlu_log(logger(), QVL_LOG_TRACE, "Do_domain_server_loop - Wait timed out.\n");
        return waited::again;
    }
    int index = set->wait_index[rc - pyxplat::kWaitObject0];
    if (index < 0)
        return waited::again;  // the list is built anew, the wake event reset with it
    pipe_instance* inst = &set->instances[index];
    // The set is this thread's while taken: nobody else touches its idle
    // instances, so only handing one out takes the server's lock.
    if (inst->closed || inst->in_use)
        return waited::again;
    if (!inst->header_pending) {
        std::uint32_t n = 0;
        if (pyxplat::pipe_overlapped_result(inst->pipe, &inst->connect_read, &n, false) != 0) {
            qvlu_log(logger(), QVL_LOG_ERROR,
                     "Do_domain_server_loop %08X - GetOverlappedResult3 %d\n", link_hex32(inst),
                     pyxplat::last_error());
            inst->needs_reconnect = 1;
        }
        pyxplat::event_reset(inst->read_event);
        if (inst->needs_reconnect)
            return waited::again;
    }
    *out = inst;
    return waited::instance;
}

std::intptr_t Do_domain_server_loop(pipe_server* server) {
    pipe_set* set = nullptr;
    {
        std::lock_guard<std::mutex> guard(server->lock);
        for (pipe_set& s : server->sets) {
            if (!s.taken) {
                s.taken = 1;
                set = &s;
                break;
            }
        }
    }
    if (!set)
        return -1;
    qvlu_log(logger(), QVL_LOG_INFORM, "Do_domain_server_loop select_data %08X num_in_wait %d\n",
             link_hex32(set), set->num_in_wait);
    for (;;) {
        if (server->stop || g_stop)
            return leave_stopped(server, set);
        // One that got its client as it came back needs no wait: its read
        // event is signalled already, and the oldest goes first.
        pipe_instance* inst = nullptr;
        std::uint32_t timeout_ms = kPipeWaitMs;
        {
            std::lock_guard<std::mutex> guard(server->lock);
            if (set->ready_streak < kReadyStreak)
                inst = take_ready(server);
            if (inst) {
                ++set->ready_streak;
            } else {
                if (server->ready_count > 0)
                    timeout_ms = 0;  // a look only: the queue has more
                set->ready_streak = 0;
                Generate_new_domain_read_list(set);
            }
        }
        // The queue's instances had their peer checked as they took it.
        const bool admitted = inst != nullptr;
        if (!inst) {
            waited w = wait_for_instance(server, set, timeout_ms, &inst);
            if (w == waited::stopped)
                return leave_stopped(server, set);
            if (w == waited::failed) {
                std::lock_guard<std::mutex> guard(server->lock);
                set->taken = 0;
                return -1;
            }
            if (w == waited::again)
                continue;
        }
        if (!admitted && !peer_admitted(server, inst)) {
            connect_named_pipe(inst, true, false);
            continue;
        }
        qvlu_log(logger(), QVL_LOG_INFORM, "Do_domain_server_loop work on pipe %08X\n",
                 link_hex32(inst));
        inst->head_until_ms = link_deadline_ms();
        std::lock_guard<std::mutex> guard(server->lock);
        inst->in_use = 1;
        set->taken = 0;
        return reinterpret_cast<std::intptr_t>(inst);
    }
}

int Read_domain_server_socket(pipe_instance* inst, char* buffer, int count, std::int64_t until_ms) {
    if (g_stop)
        return -1;
    qvlu_log(logger(), QVL_LOG_INFORM, "Read_domain_server_socket %08X len %d\n", link_hex32(inst),
             count);
    if (count <= 0)
        return 0;
    std::uint32_t n = 0;
    if (inst->header_pending && until_ms != 0 &&
        pyxplat::wait_for_single(inst->read_event, static_cast<std::uint32_t>(link_ms_left(
                                                       until_ms))) != pyxplat::kWaitObject0) {
        // Ends the first read, which still has the instance's buffer.
        log_silent("Read_domain_server_socket", reinterpret_cast<std::intptr_t>(inst), count);
        pyxplat::pipe_disconnect(inst->pipe);
        inst->header_pending = 0;
        return -1;
    }
    if (inst->header_pending) {
        inst->header_pending = 0;
        if (pyxplat::pipe_overlapped_result(inst->pipe, &inst->connect_read, &n, true) != 0) {
            qvlu_log(logger(), QVL_LOG_ERROR,
                     "Read_domain_server_socket %08X - GetOverlappedResult1 %d\n", link_hex32(inst),
                     pyxplat::last_error());
            return -1;
        }
        inst->header_length = static_cast<int>(n);
        inst->header_given = 0;
        pyxplat::event_reset(inst->read_event);
    }
    // The first read's bytes come first, none of them lost to a short count.
    if (inst->header_given < inst->header_length) {
        int give = inst->header_length - inst->header_given;
        if (give > count)
            give = count;
        std::memcpy(buffer, inst->header + inst->header_given, static_cast<size_t>(give));
        inst->header_given += give;
        return give;
    }
    if (until_ms != 0 && pyxplat::pipe_wait_readable(
                             inst->pipe, static_cast<std::uint32_t>(link_ms_left(until_ms))) ==
                             pyxplat::kErrorSemTimeout) {
        log_silent("Read_domain_server_socket", reinterpret_cast<std::intptr_t>(inst), count);
        return -1;
    }
    int rc = pyxplat::pipe_read(inst->pipe, buffer, static_cast<std::uint32_t>(count), &n,
                                &inst->connect_read);
    if (rc == pyxplat::kErrorIoPending) {
        if (pyxplat::pipe_overlapped_result(inst->pipe, &inst->connect_read, &n, true) != 0) {
            qvlu_log(logger(), QVL_LOG_ERROR,
                     "Read_domain_server_socket %08X - GetOverlappedResult2 %d\n", link_hex32(inst),
                     pyxplat::last_error());
            pyxplat::event_reset(inst->read_event);
            return -1;
        }
    } else if (rc != 0) {
        qvlu_log(logger(), QVL_LOG_ERROR, "Read_domain_server_socket %08X - ReadFile %d\n",
                 link_hex32(inst), rc);
        pyxplat::event_reset(inst->read_event);
        return -1;
    }
    pyxplat::event_reset(inst->read_event);
    return static_cast<int>(n);
}

int Write_domain_server_socket(pipe_instance* inst, const char* bytes, int count) {
    if (g_stop)
        return -1;
    qvlu_log(logger(), QVL_LOG_INFORM, "Write_domain_server_socket %08X len %d\n", link_hex32(inst),
             count);
    int done = 0;
    int error = 0;
    while (done < count) {
        std::uint32_t n = 0;
        int rc = pyxplat::pipe_write(inst->pipe, bytes + done,
                                     static_cast<std::uint32_t>(count - done), &n, &inst->write);
        if (rc == pyxplat::kErrorIoPending) {
            rc = pyxplat::pipe_overlapped_result(inst->pipe, &inst->write, &n, true);
            if (rc != 0)
                qvlu_log(logger(), QVL_LOG_ERROR,
                         "Write_domain_server_socket %08X - GetOverlappedResult %d\n",
                         link_hex32(inst), rc);
        }
        pyxplat::event_reset(inst->write_event);
        done += static_cast<int>(n);
        if (rc != 0) {
            error = rc;
            break;
        }
    }
    if (done >= count)
        return count;
    if (error == pyxplat::kErrorNoData) {
        qvlu_log(logger(), QVL_LOG_TRACE, "Write_domain_server_socket %08X error %d\n",
                 link_hex32(inst), error);
        return -2;
    }
    qvlu_log(logger(), QVL_LOG_ERROR, "Write_domain_server_socket %08X error %d\n",
             link_hex32(inst), error);
    return done > 0 ? done : -1;
}

void close_domain_read_write_socket(pipe_instance* inst) {
    pipe_server* server = inst->set->server;
    // While in use the instance is this caller's alone (no select thread
    // lists it, a stop leaves it open), so the pipe is made ready for the
    // next client outside the lock every select thread and caller shares.
    bool ready = false;
    if (!server->stop && !g_stop && !inst->closed) {
        auto reconnect = [inst] {
            if (!connect_named_pipe(inst, true, false))
                inst->header_pending = 0;
        };
        reconnect();
        ready = inst->header_pending && inst->header_done;
        if (ready && !peer_admitted(server, inst)) {
            // Whoever comes next is left to the set's own wait.
            ready = false;
            reconnect();
        }
    }
    pyxplat::Event* wake;
    {
        std::lock_guard<std::mutex> guard(server->lock);
        inst->in_use = 0;
        if (server->stop || g_stop) {
            // Nothing serves it any more: its handles are given back instead.
            close_instance(inst);
            return;
        }
        if (ready)
            queue_ready(server, inst);
        // Signalled outside the lock, which the woken thread wants next; held,
        // as a stop may close it meanwhile.
        wake = ready ? served_wake(server, inst->set) : inst->set->wake;
        wake->retain();
    }
    qvlu_log(logger(), QVL_LOG_INFORM, "close_domain_read_write_socket %08X\n", link_hex32(inst));
    pyxplat::event_set(wake);
    wake->release();
}

uid_t configured_peer_uid() {
    std::string user = pyxplat::settings().pipePeerUser;
    if (user.empty())
        return static_cast<uid_t>(-1);
    if (user.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<uid_t>(std::strtoul(user.c_str(), nullptr, 10));
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) {
        qvlu_log(logger(), QVL_LOG_WARNING, "Create_domain_server_socket: no user %s\n",
                 user.c_str());
        return static_cast<uid_t>(-1);
    }
    return found->pw_uid;
}

}  // namespace

// ---- The listener ----------------------------------------------------------

void listener_set_logger(qvl_logger* logger) {
    g_logger = logger;
}

int create_inet_server_socket(int port, qvl_pool* pool, server_listener** out) {
    *out = nullptr;
    int sd = open_inet_server_socket_listener(port);
    if (sd < 0) {
        qvlu_log(logger(), QVL_LOG_ERROR,
                 "create_inet_server_socket open_socket_listener error %d\n", errno);
        return 1;
    }
    server_listener* listener = pool_new<server_listener>(pool);
    tcp_server* server = pool_new<tcp_server>(pool);
    if (!listener || !server) {
        qvlu_log(logger(), QVL_LOG_ERROR,
                 "create_inet_server_socket %d, open_socket_based error %d\n", sd, QVL_NO_MEMORY);
        close(sd);
        return 1;
    }
    server->listen_socket = sd;
    server->port = bound_port(sd, port);
    read_extra_peers(server);
    listener->is_tcp = 1;
    listener->tcp = server;
    g_stop = 0;
    *out = listener;
    return 0;
}

int Create_domain_server_socket(const char* pipe_path, qvl_pool* pool, server_listener** out) {
    *out = nullptr;
    server_listener* listener = pool_new<server_listener>(pool);
    pipe_server* server = pool_new<pipe_server>(pool);
    char* path = pool_strdup(pool, pipe_path);
    if (!listener || !server || !path)
        return 1;
    qvlu_log(logger(), QVL_LOG_INFORM, "Create_domain_server_socket %08X name %s\n",
             link_hex32(server), pipe_path);
    server->path = path;
    server->own_uid = geteuid();
    server->peer_uid = configured_peer_uid();
    int opened = 0;
    for (pipe_set& set : server->sets) opened += generate_new_domain_select_data(server, &set);
    if (opened == 0) {
        // Not one instance: nobody can ever reach this queue.
        std::lock_guard<std::mutex> guard(server->lock);
        server->stop = 1;
        release_idle(server);
        return 1;
    }
    listener->pipes = server;
    g_stop = 0;
    *out = listener;
    return 0;
}

std::intptr_t listener_next_connection(server_listener* listener) {
    if (!listener || g_stop)
        return -1;
    return listener->is_tcp ? do_socket_based_server_loop(listener->tcp)
                            : Do_domain_server_loop(listener->pipes);
}

int listener_close_connection(server_listener* listener, std::intptr_t id) {
    if (!listener)
        return -1;
    if (g_stop) {
        // Nothing serves it any more, but its descriptors are ours to give back.
        if (listener->is_tcp) {
            if (id >= 0)
                close(static_cast<int>(id));
        } else if (id != -1 && id != 0) {
            close_domain_read_write_socket(reinterpret_cast<pipe_instance*>(id));
        }
        return -1;
    }
    if (listener->is_tcp) {
        qvlu_log(logger(), QVL_LOG_INFORM, "Closing socket %d\n", static_cast<int>(id));
        {
            std::lock_guard<std::mutex> guard(listener->tcp->lock);
            auto& due = listener->tcp->heads[id % kHeadSlots];
            if (due.sd == static_cast<int>(id))
                due.sd = -1;
        }
        close(static_cast<int>(id));
    } else {
        close_domain_read_write_socket(reinterpret_cast<pipe_instance*>(id));
    }
    return 0;
}

std::int64_t listener_head_deadline(server_listener* listener, std::intptr_t id) {
    if (!listener || id == -1)
        return link_deadline_ms();
    if (!listener->is_tcp)
        return reinterpret_cast<pipe_instance*>(id)->head_until_ms;
    std::lock_guard<std::mutex> guard(listener->tcp->lock);
    const auto& due = listener->tcp->heads[id % kHeadSlots];
    return due.sd == static_cast<int>(id) ? due.until_ms : link_deadline_ms();
}

int listener_read(int is_tcp, std::intptr_t id, char* buffer, int count, std::int64_t until_ms) {
    return is_tcp ? read_inet_server_socket(static_cast<int>(id), buffer, count, until_ms)
                  : Read_domain_server_socket(reinterpret_cast<pipe_instance*>(id), buffer, count,
                                              until_ms);
}

int listener_write(int is_tcp, std::intptr_t id, const char* bytes, int count) {
    return is_tcp ? write_inet_server_socket(static_cast<int>(id), bytes, count)
                  : Write_domain_server_socket(reinterpret_cast<pipe_instance*>(id), bytes, count);
}

void listener_stop(server_listener* listener) {
    if (!listener)
        return;
    g_stop = 1;
    if (listener->is_tcp) {
        // Closed at once, so that clients are refused rather than left in its
        // backlog; a thread polling it wakes.
        tcp_server* server = listener->tcp;
        {
            std::lock_guard<std::mutex> guard(server->lock);
            server->stop = 1;
            if (server->listen_socket >= 0)
                shutdown(server->listen_socket, SHUT_RDWR);
        }
        close_listen_socket(server);
        return;
    }
    pipe_server* server = listener->pipes;
    std::lock_guard<std::mutex> guard(server->lock);
    server->stop = 1;
    release_idle(server);
}

void listener_discard(server_listener* listener) {
    if (!listener)
        return;
    if (listener->is_tcp) {
        listener->tcp->stop = 1;
        close_listen_socket(listener->tcp);
        return;
    }
    pipe_server* server = listener->pipes;
    std::lock_guard<std::mutex> guard(server->lock);
    server->stop = 1;
    release_idle(server);
}

int listener_is_tcp(const server_listener* listener) {
    return listener ? listener->is_tcp : 0;
}

int listener_select_threads(const server_listener* listener) {
    if (!listener)
        return 0;
    return listener->is_tcp ? 1 : kPipeSets;
}

int listener_port(const server_listener* listener) {
    return listener && listener->is_tcp ? listener->tcp->port : 0;
}

bool tcp_peer_admitted(const in_addr& peer, const in_addr* extra, int extra_count) {
    if ((ntohl(peer.s_addr) >> 24) == 127)
        return true;
    for (int i = 0; i < extra_count; ++i)
        if (extra[i].s_addr == peer.s_addr)
            return true;
    return false;
}

bool pipe_peer_admitted(uid_t peer, uid_t own, uid_t configured) {
    return peer == own || (configured != static_cast<uid_t>(-1) && peer == configured);
}
