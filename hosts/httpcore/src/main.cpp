// The program: command line, listeners, worker threads, start and stop.
//
// Every listener's address and port (a Listen of port 0 gets a free one) is
// written to the error log once the server serves, one notice line each:
// "[...] [notice] listening on 127.0.0.1 port 40123".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core.h"

namespace httpcore {

module* const kBuiltins[] = {&core_module, &so_module,   &mime_module,   &alias_module,
                             &cgi_module,  &auth_module, &access_module, &dir_module};
const int kBuiltinCount = sizeof kBuiltins / sizeof kBuiltins[0];

namespace {

// Work for a worker: a connection just accepted (conn null) or one whose
// next bytes have come (or whose head ran out of time).
struct Work {
    int fd;
    Conn* conn;
};

std::mutex g_queue_lock;
std::condition_variable g_queue_cv;
std::deque<Work> g_queue;
bool g_stopping = false;
std::mutex g_active_lock;
std::set<int> g_active;

void hand_to_worker(Work w) {
    std::lock_guard<std::mutex> lock(g_queue_lock);
    g_queue.push_back(w);
    g_queue_cv.notify_one();
}

void end_connection(Conn* cs);

// Connections waiting for the bytes of their next request head hold no
// worker: they wait here, in one epoll set, each until its deadline.
class Waiting {
public:
    int start() {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        wake_ = wake_pipe();
        if (ep_ < 0 || wake_[0] < 0)
            return -1;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        epoll_ctl(ep_, EPOLL_CTL_ADD, wake_[0], &ev);
        thread_ = std::thread([this] { run(); });
        return 0;
    }

    void add(Conn* cs, int64_t deadline_ms) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (stopping_) {
                guard.unlock();
                end_connection(cs);
                return;
            }
            by_conn_[cs] = by_deadline_.emplace(deadline_ms, cs);
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
            ev.data.ptr = cs;
            epoll_ctl(ep_, EPOLL_CTL_ADD, cs->b.fd, &ev);
        }
        // An earlier deadline than the one the thread sleeps towards.
        wake();
    }

    // Ends the idle connection that has waited longest; false when none waits.
    bool shed_oldest() {
        Conn* victim = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (auto& e : by_deadline_) {
                if (!e.second->head->started) {
                    victim = e.second;
                    break;
                }
            }
            if (victim)
                forget(victim);
        }
        if (!victim)
            return false;
        end_connection(victim);
        return true;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake();
        if (thread_.joinable())
            thread_.join();
        for (auto& e : by_deadline_) end_connection(e.second);
        by_deadline_.clear();
        by_conn_.clear();
        close(ep_);
        close(wake_[0]);
        close(wake_[1]);
    }

private:
    using Deadlines = std::multimap<int64_t, Conn*>;

    void wake() {
        char one = 1;
        [[maybe_unused]] ssize_t n = write(wake_[1], &one, 1);  // full: a wake is pending anyway
    }

    static std::array<int, 2> wake_pipe() {
        std::array<int, 2> fds{-1, -1};
        if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            fds = {-1, -1};
        return fds;
    }

    // Under lock_.
    void forget(Conn* cs) {
        auto it = by_conn_.find(cs);
        if (it == by_conn_.end())
            return;
        by_deadline_.erase(it->second);
        by_conn_.erase(it);
        epoll_ctl(ep_, EPOLL_CTL_DEL, cs->b.fd, nullptr);
    }

    void run() {
        epoll_event events[64];
        for (;;) {
            int timeout = 1000;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (stopping_)
                    return;
                if (!by_deadline_.empty()) {
                    int64_t left = by_deadline_.begin()->first - now_ms();
                    timeout = left <= 0 ? 0 : left < 1000 ? static_cast<int>(left) + 1 : 1000;
                }
            }
            int n = epoll_wait(ep_, events, 64, timeout);
            std::vector<Conn*> ready, expired, gone;
            {
                std::lock_guard<std::mutex> guard(lock_);
                for (int i = 0; i < n; ++i) {
                    if (!events[i].data.ptr) {
                        char drain[64];
                        while (read(wake_[0], drain, sizeof drain) > 0) {
                        }
                        continue;
                    }
                    auto* cs = static_cast<Conn*>(events[i].data.ptr);
                    if (by_conn_.count(cs)) {
                        forget(cs);
                        ready.push_back(cs);
                    }
                }
                int64_t now = now_ms();
                while (!by_deadline_.empty() && by_deadline_.begin()->first <= now) {
                    Conn* cs = by_deadline_.begin()->second;
                    forget(cs);
                    // A head begun gets its 408; an idle connection just ends.
                    if (cs->head->started) {
                        cs->head->timed_out = true;
                        expired.push_back(cs);
                    } else {
                        gone.push_back(cs);
                    }
                }
            }
            for (Conn* cs : ready) hand_to_worker({cs->b.fd, cs});
            for (Conn* cs : expired) hand_to_worker({cs->b.fd, cs});
            for (Conn* cs : gone) end_connection(cs);
        }
    }

    int ep_ = -1;
    std::array<int, 2> wake_{-1, -1};
    std::thread thread_;
    std::mutex lock_;
    bool stopping_ = false;
    Deadlines by_deadline_;
    std::map<Conn*, Deadlines::iterator> by_conn_;
};

Waiting g_waiting;

int usage(const char* argv0) {
    std::fprintf(stderr, "Usage: %s [-d directory] [-f file] [-l] [-t]\n", argv0);
    return 1;
}

int open_listeners() {
    if (g.listeners.empty()) {
        ListenAddr l{};
        l.addr.s_addr = htonl(INADDR_ANY);
        l.port = g.port_given ? ap_main_server->port : DEFAULT_HTTP_PORT;
        l.fd = -1;
        g.listeners.push_back(l);
    }
    for (ListenAddr& l : g.listeners) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr = l.addr;
        sa.sin_port = htons(l.port);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            listen(fd, 511) != 0) {
            ap_log_error(APLOG_MARK, APLOG_CRIT, ap_main_server,
                         "make_sock: could not bind to port %u", l.port);
            return -1;
        }
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        l.fd = fd;
        l.bound_port = ntohs(sa.sin_port);
    }
    // A server without a port of its own answers on the first listener's.
    if (!ap_main_server->port || !g.port_given)
        ap_main_server->port = g.listeners[0].bound_port;
    for (server_rec* s = ap_main_server->next; s; s = s->next) {
        if (!s->port) {
            unsigned short p = 0;
            for (server_addr_rec* a = s->addrs; a && !p; a = a->next) p = a->host_port;
            s->port = p ? p : ap_main_server->port;
        }
    }
    return 0;
}

Conn* open_connection(int fd) {
    pool* cp = ap_make_sub_pool(pconf);
    void* mem = ap_pcalloc(cp, sizeof(Conn));
    Conn* cs = new (mem) Conn();
    cs->head = new HeadState;
    ap_register_cleanup(
        cp, cs->head, [](void* h) { delete static_cast<HeadState*>(h); }, ap_null_cleanup);
    conn_rec* c = &cs->c;
    c->pool = cp;
    c->client = &cs->b;
    BUFF* b = &cs->b;
    b->fd = fd;
    b->pool = cp;
    b->connection = c;
    b->ssl_in.connection = c;
    b->ssl_out.connection = c;
    b->timeout_ms = ap_main_server->timeout * 1000;
    socklen_t len = sizeof c->local_addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&c->local_addr), &len);
    len = sizeof c->remote_addr;
    getpeername(fd, reinterpret_cast<sockaddr*>(&c->remote_addr), &len);
    char ip[INET_ADDRSTRLEN];
    c->remote_ip = ap_pstrdup(cp, inet_ntop(AF_INET, &c->remote_addr.sin_addr, ip, sizeof ip));
    c->local_ip = ap_pstrdup(cp, inet_ntop(AF_INET, &c->local_addr.sin_addr, ip, sizeof ip));
    c->base_server = find_virtual_server(c, nullptr);
    c->server = c->base_server;
    b->ssl_in.server = c->server;
    b->ssl_out.server = c->server;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // An SSL engine reads the socket itself: it gets the time limit there.
    timeval tv{ap_main_server->timeout, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    perf_add(AP_PERF_CONNECTIONS, 1);
    return cs;
}

void end_connection(Conn* cs) {
    BUFF* b = &cs->b;
    int fd = b->fd;
    ssl_callbacks& ssl = ssl_table();
    if (b->ssl_in.handle && ssl.close) {
        ap_ssl_handle h = b->ssl_in.handle;
        ssl.close(&h);
        ap_bset_ssl_handle(b, 0);
    }
    {
        std::lock_guard<std::mutex> guard(g_active_lock);
        g_active.erase(fd);
    }
    if (cs->reset) {
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        shutdown(fd, SHUT_WR);
    }
    close(fd);
    ap_destroy_pool(cs->c.pool);
}

// Serves a connection on this worker until it ends or waits for bytes.
void serve_socket(Work w, int slot) {
    Conn* cs = w.conn ? w.conn : open_connection(w.fd);
    cs->slot = slot;
    cs->c.child_num = slot;
    ssl_callbacks& ssl = ssl_table();
    bool serve = true;
    if (!cs->handshaken) {
        cs->handshaken = true;
        serve = !ssl.handshake || ssl.handshake(&cs->c);
    }
    int64_t deadline = 0;
    if (serve && serve_connection(&cs->c, &deadline)) {
        g_waiting.add(cs, deadline);
        return;
    }
    end_connection(cs);
}

void worker(int slot) {
    for (;;) {
        Work w;
        {
            std::unique_lock<std::mutex> lock(g_queue_lock);
            g_queue_cv.wait(lock, [] { return g_stopping || !g_queue.empty(); });
            if (g_queue.empty())
                return;
            w = g_queue.front();
            g_queue.pop_front();
        }
        perf_add(AP_PERF_BUSY_THREADS, 1);
        serve_socket(w, slot);
        perf_add(AP_PERF_BUSY_THREADS, static_cast<uint32_t>(-1));
        scoreboard_set(slot, SERVER_READY, nullptr, nullptr);
    }
}

void write_pid_file(const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "we");
    if (!f) {
        ap_log_error(APLOG_MARK, APLOG_ERR, ap_main_server, "could not log pid to file %s",
                     name.c_str());
        std::exit(1);
    }
    std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
    std::fclose(f);
}

int run_server() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int sfd = signalfd(-1, &mask, SFD_CLOEXEC);

    open_error_logs(pconf);
    if (open_listeners() != 0)
        return 1;
    std::string pid_file = ap_server_root_relative(pconf, ap_pstrdup(pconf, g.pid_file.c_str()));
    write_pid_file(pid_file);
    ap_restart_time = time(nullptr);
    scoreboard_init(g.threads_per_child);
    if (perf_open() != 0)
        ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_WARNING, ap_main_server,
                     "could not register in the shared performance directory");

    std::vector<module*> order;
    for (module* m = top_module; m; m = m->next) order.push_back(m);
    for (module* m : order)
        if (m->init)
            m->init(ap_main_server, pconf);
    snmp_callbacks& snmp = snmp_table();
    if (snmp.enabled && snmp.start_agent)
        snmp.start_agent(ap_main_server);
    if (snmp.enabled && snmp.reset_vhost_status)
        snmp.reset_vhost_status();
    pool* pchild = ap_make_sub_pool(pconf);
    for (module* m : order)
        if (m->child_init)
            m->child_init(ap_main_server, pchild);

    if (g_waiting.start() != 0) {
        ap_log_error(APLOG_MARK, APLOG_CRIT, ap_main_server, "could not start the waiting set");
        return 1;
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < g.threads_per_child; ++i) workers.emplace_back(worker, i);
    for (const ListenAddr& l : g.listeners) {
        char ip[INET_ADDRSTRLEN];
        ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_NOTICE, ap_main_server,
                     "listening on %s port %u", inet_ntop(AF_INET, &l.addr, ip, sizeof ip),
                     l.bound_port);
    }
    ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_NOTICE, ap_main_server,
                 "%s configured -- resuming normal operations", SERVER_BASEVERSION);

    std::vector<pollfd> fds;
    fds.push_back({sfd, POLLIN, 0});
    for (const ListenAddr& l : g.listeners) fds.push_back({l.fd, POLLIN, 0});
    bool running = true;
    int64_t accept_again_ms = 0;  // out of descriptors: the listeners rest until then
    bool resting = false;
    while (running) {
        bool listen_now = now_ms() >= accept_again_ms;
        if (listen_now && resting) {
            resting = false;
            ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_NOTICE, ap_main_server,
                         "accepting connections again");
        }
        if (poll(fds.data(), listen_now ? fds.size() : 1, listen_now ? -1 : 100) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            signalfd_siginfo si;
            if (read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
                if (si.ssi_signo == SIGHUP) {
                    ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_NOTICE, ap_main_server,
                                 "SIGHUP received; this server reads its configuration once "
                                 "per start");
                } else {
                    running = false;
                }
            }
        }
        for (size_t i = 1; i < fds.size() && running && listen_now; ++i) {
            if (!fds[i].revents)
                continue;
            fds[i].revents = 0;
            int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Spinning on a backlog that cannot be taken helps nobody:
                    // the longest idle connection makes room, the rest wait.
                    if (!resting)
                        ap_log_error(APLOG_MARK, APLOG_ERR, ap_main_server,
                                     "accept: out of descriptors; resting the listeners");
                    resting = true;
                    g_waiting.shed_oldest();
                    accept_again_ms = now_ms() + 100;
                    listen_now = false;
                }
                continue;
            }
            {
                std::lock_guard<std::mutex> guard(g_active_lock);
                g_active.insert(fd);
            }
            hand_to_worker({fd, nullptr});
        }
    }
    ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_NOTICE, ap_main_server,
                 "caught SIGTERM, shutting down");
    for (const ListenAddr& l : g.listeners) close(l.fd);
    g_waiting.stop();
    std::deque<Work> unserved;
    {
        std::lock_guard<std::mutex> lock(g_queue_lock);
        g_stopping = true;
        unserved.swap(g_queue);
    }
    // Connections not yet served are closed unserved.
    for (const Work& w : unserved) {
        if (w.conn) {
            end_connection(w.conn);
            continue;
        }
        std::lock_guard<std::mutex> guard(g_active_lock);
        g_active.erase(w.fd);
        close(w.fd);
    }
    {
        // Wakes the threads that wait on their clients.
        std::lock_guard<std::mutex> guard(g_active_lock);
        for (int fd : g_active) shutdown(fd, SHUT_RDWR);
    }
    g_queue_cv.notify_all();
    for (std::thread& t : workers) t.join();
    for (module* m : order)
        if (m->child_exit)
            m->child_exit(ap_main_server, pchild);
    perf_close();
    unlink(pid_file.c_str());
    return 0;
}

}  // namespace

}  // namespace httpcore

using namespace httpcore;

int main(int argc, char** argv) {
    ap_server_argv0 = argv[0];
    const char* conf = "conf/httpd.conf";
    bool test_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-f" && i + 1 < argc) {
            conf = argv[++i];
        } else if (a == "-d" && i + 1 < argc) {
            std::strncpy(ap_server_root, argv[++i], sizeof ap_server_root - 1);
        } else if (a == "-t") {
            test_only = true;
        } else if (a == "-l") {
            std::printf("Compiled-in modules:\n");
            for (int k = 0; k < kBuiltinCount; ++k) std::printf("  %s\n", kBuiltins[k]->name);
            std::printf("suexec: disabled\n");
            return 0;
        } else if (a == "-v") {
            std::printf("Server version: %s\n", SERVER_BASEVERSION);
            return 0;
        } else {
            return usage(argv[0]);
        }
    }
    for (int k = 0; k < kBuiltinCount; ++k) add_module(kBuiltins[k]);
    pconf = ap_make_sub_pool(nullptr);
    char* file = ap_server_root_relative(pconf, ap_pstrdup(pconf, conf));
    if (const char* err = read_config(pconf, file)) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    if (test_only) {
        std::fprintf(stderr, "Syntax OK\n");
        return 0;
    }
    return run_server();
}
