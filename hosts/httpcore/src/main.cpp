// The program: command line, listeners, worker threads, start and stop,
// service mode and the service commands (-n NAME -k start|shutdown,
// -f FILE -k restart).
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
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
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

#include "ap_registry.h"
#include "core.h"
#include "platmessage.h"
#include "platservice.h"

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

std::mutex g_active_lock;
std::set<int> g_active;

void end_connection(Conn* cs);

// The arguments the program was started with: a SIGHUP executes it anew with them.
std::vector<std::string> g_argv;
// Set while the program runs as the service the stand-in started.
pyxplat::ServiceStatusHandle* g_service_status = nullptr;
void (*g_on_listening)() = nullptr;

// Connections waiting for the bytes of their next request head hold no
// worker: they wait in one epoll set, each until its deadline. Idle workers
// wait on that set themselves, so a connection whose bytes come is taken up
// by the worker the kernel wakes, with no thread between. The set also
// holds an event that is readable while the queue of accepted and timed-out
// connections holds work. One thread keeps the deadlines.
class Waiting {
public:
    int start() {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        queue_event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (ep_ < 0 || queue_event_ < 0)
            return -1;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        epoll_ctl(ep_, EPOLL_CTL_ADD, queue_event_, &ev);
        timer_ = std::thread([this] { keep_deadlines(); });
        return 0;
    }

    void add(Conn* cs, int64_t deadline_ms) {
        Shard& sh = shard_of(cs);
        std::unique_lock<std::mutex> guard(sh.lock);
        if (stopping_.load(std::memory_order_acquire)) {
            guard.unlock();
            end_connection(cs);
            return;
        }
        cs->wait_at = sh.by_deadline.emplace(deadline_ms, cs);
        sh.by_conn.insert(cs);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        ev.data.ptr = cs;
        // The descriptor stays in the set between waits, disarmed: re-arming is one call.
        epoll_ctl(ep_, cs->in_set ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, cs->b.fd, &ev);
        cs->in_set = true;
        guard.unlock();
        // Only a deadline earlier than the one the keeper sleeps towards wakes
        // it, or any while it scans (it may have passed this shard already):
        // the keeper holds its lock from the scan into its wait.
        int64_t until = sleep_until_.load(std::memory_order_acquire);
        if (until == 0 || deadline_ms < until) {
            std::lock_guard<std::mutex> timer(timer_lock_);
            timer_cv_.notify_one();
        }
    }

    // Ends the idle connection that has waited longest; false when none waits.
    bool shed_oldest() {
        for (;;) {
            Conn* victim = nullptr;
            int64_t when = kNever;
            for (Shard& sh : shards_) {
                std::lock_guard<std::mutex> guard(sh.lock);
                for (auto& e : sh.by_deadline) {
                    if (!e.second->head->started) {
                        if (e.first < when) {
                            when = e.first;
                            victim = e.second;
                        }
                        break;
                    }
                }
            }
            if (!victim)
                return false;
            Shard& sh = shard_of(victim);
            {
                std::lock_guard<std::mutex> guard(sh.lock);
                // A worker may have taken it meanwhile: look again.
                if (!sh.by_conn.count(victim))
                    continue;
                take(sh, victim, true);
            }
            end_connection(victim);
            return true;
        }
    }

    // A queued work, or a waiting connection whose bytes have come, for an
    // idle worker; false once the server stops and the queue is empty.
    bool next(Work* w) {
        bool polling = false;
        for (;;) {
            if (queued_.load(std::memory_order_acquire)) {
                std::lock_guard<std::mutex> lock(queue_lock_);
                if (!queue_.empty() || queue_stopping_) {
                    bool got = !queue_.empty();
                    if (got) {
                        *w = queue_.front();
                        queue_.pop_front();
                        if (queue_.empty() && !queue_stopping_) {
                            queued_.store(false, std::memory_order_release);
                            clear_queue_event();
                        }
                    }
                    if (polling)
                        leave_pollers();
                    return got;
                }
            }
            if (!polling) {
                join_pollers();
                polling = true;
            }
            epoll_event ev;
            if (epoll_wait(ep_, &ev, 1, -1) != 1 || !ev.data.ptr)
                continue;
            auto* cs = static_cast<Conn*>(ev.data.ptr);
            Shard& sh = shard_of(cs);
            std::unique_lock<std::mutex> guard(sh.lock);
            // The deadline keeper, or a shed, may have taken it since.
            if (sh.by_conn.count(cs)) {
                take(sh, cs, false);
                guard.unlock();
                leave_pollers();
                *w = {cs->b.fd, cs};
                return true;
            }
        }
    }

    void queue(Work w) {
        std::lock_guard<std::mutex> lock(queue_lock_);
        queue_.push_back(w);
        if (queue_.size() == 1) {
            queued_.store(true, std::memory_order_release);
            signal_queue_event();
        }
    }

    // What is queued still, for the caller to close; workers find nothing more.
    std::deque<Work> stop_queue() {
        std::deque<Work> unserved;
        {
            std::lock_guard<std::mutex> lock(queue_lock_);
            queue_stopping_ = true;
            unserved.swap(queue_);
            queued_.store(true, std::memory_order_release);
            // Stays readable: it wakes every worker in the set in turn.
            signal_queue_event();
        }
        std::lock_guard<std::mutex> guard(park_lock_);
        unpark_all_ = true;
        park_cv_.notify_all();
        return unserved;
    }

    bool queue_empty() {
        std::lock_guard<std::mutex> lock(queue_lock_);
        return queue_.empty();
    }

    // Ends every waiting connection; later adds end theirs at once.
    void stop() {
        {
            std::lock_guard<std::mutex> timer(timer_lock_);
            for (Shard& sh : shards_) sh.lock.lock();
            stopping_.store(true, std::memory_order_release);
            for (Shard& sh : shards_) sh.lock.unlock();
            timer_cv_.notify_one();
        }
        if (timer_.joinable())
            timer_.join();
        std::vector<Conn*> all;
        for (Shard& sh : shards_) {
            std::lock_guard<std::mutex> guard(sh.lock);
            while (!sh.by_deadline.empty()) {
                all.push_back(sh.by_deadline.begin()->second);
                take(sh, all.back(), true);
            }
        }
        for (Conn* cs : all) end_connection(cs);
    }

    // After the workers have ended.
    void close_set() {
        close(ep_);
        close(queue_event_);
    }

private:
    using Deadlines = std::multimap<int64_t, Conn*>;

    // The waiting connections, spread over shards by address so that workers
    // taking up different connections seldom meet on one lock.
    struct Shard {
        std::mutex lock;
        Deadlines by_deadline;
        std::set<Conn*> by_conn;
    };
    static constexpr size_t kShards = 16;

    Shard& shard_of(const Conn* cs) {
        return shards_[(reinterpret_cast<uintptr_t>(cs) >> 6) % kShards];
    }

    void signal_queue_event() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(queue_event_, &one, sizeof one);
    }

    void clear_queue_event() {
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(queue_event_, &count, sizeof count);
    }

    // Under sh.lock. An event that came already disarmed the descriptor; any
    // other taker takes it out of the set, so no later event names it.
    void take(Shard& sh, Conn* cs, bool disarm) {
        sh.by_deadline.erase(cs->wait_at);
        sh.by_conn.erase(cs);
        if (disarm) {
            epoll_ctl(ep_, EPOLL_CTL_DEL, cs->b.fd, nullptr);
            cs->in_set = false;
        }
    }

    // Idle workers wait on the set only so many at a time: each one in it
    // costs every event and every re-arm of the set a share of the kernel's
    // lock of the set. The others rest until the last one in it goes busy.
    void join_pollers() {
        int n = pollers_.load();
        while (n < kMaxPollers)
            if (pollers_.compare_exchange_weak(n, n + 1))
                return;
        std::unique_lock<std::mutex> guard(park_lock_);
        parked_.fetch_add(1);
        for (;;) {
            n = pollers_.load();
            if (n < kMaxPollers && pollers_.compare_exchange_strong(n, n + 1))
                break;
            if (unpark_all_) {
                pollers_.fetch_add(1);
                break;
            }
            if (n >= kMaxPollers)
                park_cv_.wait(guard);
        }
        parked_.fetch_sub(1);
    }

    // A parker counts itself before it looks at the pollers, and the last
    // poller leaving looks at the parkers after it has gone: one of the two
    // always sees the other.
    void leave_pollers() {
        if (pollers_.fetch_sub(1) == 1 && parked_.load() > 0) {
            std::lock_guard<std::mutex> guard(park_lock_);
            park_cv_.notify_one();
        }
    }

    void keep_deadlines() {
        std::unique_lock<std::mutex> timer(timer_lock_);
        while (!stopping_.load(std::memory_order_acquire)) {
            int64_t now = now_ms();
            int64_t first = kNever;
            std::vector<Conn*> expired, gone;
            for (Shard& sh : shards_) {
                std::lock_guard<std::mutex> guard(sh.lock);
                while (!sh.by_deadline.empty() && sh.by_deadline.begin()->first <= now) {
                    Conn* cs = sh.by_deadline.begin()->second;
                    take(sh, cs, true);
                    // A head begun gets its 408; an idle connection just ends.
                    if (cs->head->started) {
                        cs->head->timed_out = true;
                        expired.push_back(cs);
                    } else {
                        gone.push_back(cs);
                    }
                }
                if (!sh.by_deadline.empty() && sh.by_deadline.begin()->first < first)
                    first = sh.by_deadline.begin()->first;
            }
            if (!expired.empty() || !gone.empty()) {
                timer.unlock();
                for (Conn* cs : expired) queue({cs->b.fd, cs});
                for (Conn* cs : gone) end_connection(cs);
                timer.lock();
                continue;
            }
            // An add after the scan with an earlier deadline sees this and wakes the keeper.
            sleep_until_.store(first, std::memory_order_release);
            if (first == kNever)
                timer_cv_.wait_for(timer, std::chrono::seconds(1));
            else
                timer_cv_.wait_for(timer, std::chrono::milliseconds(first - now_ms() + 1));
            sleep_until_.store(0, std::memory_order_release);
        }
    }

    static constexpr int64_t kNever = INT64_MAX;
    static constexpr int kMaxPollers = 4;

    int ep_ = -1;
    int queue_event_ = -1;
    std::mutex queue_lock_;
    std::deque<Work> queue_;
    std::atomic<bool> queued_{false};  // the queue holds work, or it stopped
    bool queue_stopping_ = false;

    std::array<Shard, kShards> shards_;
    std::atomic<bool> stopping_{false};

    std::atomic<int> pollers_{0};
    std::atomic<int> parked_{0};
    std::mutex park_lock_;
    std::condition_variable park_cv_;
    bool unpark_all_ = false;

    std::thread timer_;
    std::mutex timer_lock_;
    std::condition_variable timer_cv_;
    std::atomic<int64_t> sleep_until_{0};  // 0 while the keeper scans
};

Waiting g_waiting;

void hand_to_worker(Work w) {
    g_waiting.queue(w);
}

int usage(const char* argv0) {
    std::fprintf(stderr,
                 "Usage: %s [-d directory] [-f file] [-l] [-t] [-n service] "
                 "[-k start|shutdown|restart]\n",
                 argv0);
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
        Work w{-1, nullptr};
        if (!g_waiting.next(&w))
            return;
        perf_add(AP_PERF_BUSY_THREADS, 1);
        serve_socket(w, slot);
        perf_add(AP_PERF_BUSY_THREADS, static_cast<uint32_t>(-1));
        scoreboard_set(slot, SERVER_READY, nullptr, nullptr);
    }
}

// Written whole by rename: a reader never sees half a number, and a new
// file after a SIGHUP tells "-k restart" that the server listens again.
void write_pid_file(const std::string& name) {
    std::string tmp = name + ".new";
    FILE* f = std::fopen(tmp.c_str(), "we");
    bool ok = f && std::fprintf(f, "%ld\n", static_cast<long>(getpid())) > 0;
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok || rename(tmp.c_str(), name.c_str()) != 0) {
        ap_log_error(APLOG_MARK, APLOG_ERR, ap_main_server, "could not log pid to file %s",
                     name.c_str());
        unlink(tmp.c_str());
        std::exit(1);
    }
}

enum { kServed = 0, kRestart = 2 };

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
    // Before the lines that say the server listens, which starters wait for.
    write_pid_file(pid_file);
    for (const ListenAddr& l : g.listeners) {
        char ip[INET_ADDRSTRLEN];
        ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_NOTICE, ap_main_server,
                     "listening on %s port %u", inet_ntop(AF_INET, &l.addr, ip, sizeof ip),
                     l.bound_port);
    }
    ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_NOTICE, ap_main_server,
                 "%s configured -- resuming normal operations", SERVER_BASEVERSION);
    if (g_on_listening)
        g_on_listening();

    std::vector<pollfd> fds;
    fds.push_back({sfd, POLLIN, 0});
    for (const ListenAddr& l : g.listeners) fds.push_back({l.fd, POLLIN, 0});
    bool running = true;
    bool restart = false;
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
                restart = si.ssi_signo == SIGHUP;
                running = false;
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
                    // the kept file descriptors and the longest idle
                    // connection make room, the rest wait.
                    if (!resting)
                        ap_log_error(APLOG_MARK, APLOG_ERR, ap_main_server,
                                     "accept: out of descriptors; resting the listeners");
                    resting = true;
                    release_open_files();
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
    ap_log_error(
        APLOG_MARK, APLOG_NOERRNO | APLOG_NOTICE, ap_main_server,
        restart ? "SIGHUP received.  Attempting to restart" : "caught SIGTERM, shutting down");
    for (const ListenAddr& l : g.listeners) close(l.fd);
    g_waiting.stop();
    bool idle = true;
    if (restart) {
        // Requests already taken end first, within the Timeout.
        int64_t until = now_ms() + static_cast<int64_t>(ap_main_server->timeout) * 1000;
        for (;;) {
            {
                bool none_queued = g_waiting.queue_empty();
                std::lock_guard<std::mutex> guard(g_active_lock);
                idle = none_queued && g_active.empty();
            }
            if (idle || now_ms() >= until)
                break;
            usleep(10000);
        }
    }
    std::deque<Work> unserved = g_waiting.stop_queue();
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
    // A handler still busy after the Timeout (one that waits for this very
    // restart, say) does not hold the restart up: the exec ends it.
    for (std::thread& t : workers) {
        if (restart && !idle)
            t.detach();
        else
            t.join();
    }
    g_waiting.close_set();
    for (module* m : order)
        if (m->child_exit)
            m->child_exit(ap_main_server, pchild);
    perf_close();
    close(sfd);
    if (restart)
        return kRestart;
    unlink(pid_file.c_str());
    return kServed;
}

// The same program with the same arguments, in this process: the process
// id, the PidFile and a service's state stay.
int execute_anew() {
    if (g_service_status && pyxplat::service_keep_across_exec() != 0) {
        ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, ap_main_server,
                     "could not keep the service across the restart");
        return 1;
    }
    std::vector<char*> argv;
    for (std::string& a : g_argv) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    ap_log_error(APLOG_MARK, APLOG_ERR, ap_main_server, "could not execute %s anew",
                 g_argv[0].c_str());
    return 1;
}

int serve(const char* file) {
    pconf = ap_make_sub_pool(nullptr);
    char* path = ap_server_root_relative(pconf, ap_pstrdup(pconf, file));
    if (const char* err = read_config(pconf, path)) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    int rc = run_server();
    if (rc == kRestart)
        return execute_anew();
    return rc;
}

// ---- Service mode ----

std::string g_service_name;
int g_service_exit = 0;

void report_state(std::uint32_t state, std::uint32_t exit_code = 0) {
    pyxplat::ServiceStatus st;
    st.currentState = state;
    st.controlsAccepted = state == pyxplat::kServiceRunning
                              ? pyxplat::kServiceAcceptStop | pyxplat::kServiceAcceptShutdown
                              : 0;
    st.win32ExitCode = exit_code ? pyxplat::kErrorServiceSpecificError : 0;
    st.serviceSpecificExitCode = exit_code;
    st.waitHint = state == pyxplat::kServiceRunning ? 0 : 30000;
    pyxplat::service_set_status(g_service_status, st);
}

void service_control(std::uint32_t control) {
    if (control == pyxplat::kServiceControlStop || control == pyxplat::kServiceControlShutdown) {
        report_state(pyxplat::kServiceStopPending);
        kill(getpid(), SIGTERM);
    } else if (control == pyxplat::kServiceControlInterrogate) {
        // The stand-in answers with the state reported last.
    }
}

void service_main(std::uint32_t argc, char** argv) {
    g_service_name = argc > 0 ? argv[0] : "";
    if (pyxplat::service_register_handler(g_service_name.c_str(), service_control,
                                          &g_service_status) != 0) {
        g_service_exit = 1;
        return;
    }
    // After a SIGHUP the state reported before the exec stands until we listen.
    pyxplat::ServiceStatus now;
    bool running = false;
    {
        pyxplat::ServiceManager* m = nullptr;
        pyxplat::Service* s = nullptr;
        if (pyxplat::service_manager_open(&m) == 0) {
            if (pyxplat::service_open(m, g_service_name.c_str(), &s) == 0) {
                running = pyxplat::service_query_status(s, &now) == 0 &&
                          now.currentState == pyxplat::kServiceRunning;
                pyxplat::service_close(s);
            }
            pyxplat::service_manager_close(m);
        }
    }
    if (!running)
        report_state(pyxplat::kServiceStartPending);
    pool* p = ap_make_sub_pool(nullptr);
    char conf[1024];
    if (ap_registry_get_service_conf(p, conf, sizeof conf, g_service_name.c_str()) != 0) {
        std::fprintf(stderr, "No configuration file is stored for the %s service.\n",
                     g_service_name.c_str());
        report_state(pyxplat::kServiceStopped, 1);
        g_service_exit = 1;
        return;
    }
    g_on_listening = [] { report_state(pyxplat::kServiceRunning); };
    g_service_exit = serve(conf);
    report_state(pyxplat::kServiceStopped, static_cast<std::uint32_t>(g_service_exit));
}

// ---- Service commands ----

bool wait_for_state(pyxplat::Service* s, std::uint32_t state) {
    for (int waited = 0; waited < 60000; waited += 50) {
        pyxplat::ServiceStatus st;
        if (pyxplat::service_query_status(s, &st) != 0)
            return false;
        if (st.currentState == state)
            return true;
        if (st.currentState == pyxplat::kServiceStopped)
            return false;
        usleep(50000);
    }
    return false;
}

std::string reason(int code) {
    std::string text;
    pyxplat::format_system_message(static_cast<std::uint32_t>(code), &text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

int fail(const std::string& line) {
    std::printf("%s\n", line.c_str());
    return 1;
}

int service_command(const std::string& name, const std::string& command) {
    pyxplat::ServiceManager* m = nullptr;
    if (int rc = pyxplat::service_manager_open(&m))
        return fail("Cannot open the service manager: " + reason(rc));
    pyxplat::Service* s = nullptr;
    if (int rc = pyxplat::service_open(m, name.c_str(), &s)) {
        pyxplat::service_manager_close(m);
        return fail("Cannot open the " + name + " service: " + reason(rc));
    }
    int result = 0;
    if (command == "start") {
        int rc = pyxplat::service_start(s, {});
        if (rc == pyxplat::kErrorServiceAlreadyRunning)
            result = fail("The " + name + " service has already been started.");
        else if (rc != 0)
            result = fail("The " + name + " service could not be started: " + reason(rc));
        else if (!wait_for_state(s, pyxplat::kServiceRunning))
            result = fail("The " + name + " service could not be started: it stopped");
        else
            std::printf("The %s service has started.\n", name.c_str());
    } else {
        pyxplat::ServiceStatus st;
        int rc = pyxplat::service_control(s, pyxplat::kServiceControlStop, &st);
        if (rc == pyxplat::kErrorServiceNotActive)
            result = fail("The " + name + " service is not started.");
        else if (rc != 0)
            result = fail("The " + name + " service could not be stopped: " + reason(rc));
        else if (!wait_for_state(s, pyxplat::kServiceStopped))
            result = fail("The " + name + " service did not stop");
        else
            std::printf("The %s service has stopped.\n", name.c_str());
    }
    pyxplat::service_close(s);
    pyxplat::service_manager_close(m);
    return result;
}

int restart_command(const char* file) {
    pconf = ap_make_sub_pool(nullptr);
    char* path = ap_server_root_relative(pconf, ap_pstrdup(pconf, file));
    if (const char* err = read_config(pconf, path))
        return fail(err);
    std::string pid_file = ap_server_root_relative(pconf, ap_pstrdup(pconf, g.pid_file.c_str()));
    struct stat before {};
    long pid = 0;
    if (FILE* f = std::fopen(pid_file.c_str(), "re")) {
        if (std::fscanf(f, "%ld", &pid) != 1)
            pid = 0;
        std::fclose(f);
    }
    if (pid <= 0 || stat(pid_file.c_str(), &before) != 0 ||
        (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
        return fail("Cannot read apache PID file " + pid_file);
    if (kill(static_cast<pid_t>(pid), SIGHUP) != 0)
        return fail("Cannot signal the server " + std::to_string(pid) + ": " +
                    std::strerror(errno));
    // The server writes its PidFile anew once it listens again.
    for (int waited = 0; waited < 120000; waited += 20) {
        struct stat now {};
        if (stat(pid_file.c_str(), &now) == 0 && now.st_ino != before.st_ino) {
            std::printf("The Apache service has restarted.\n");
            return 0;
        }
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            return fail("The server " + std::to_string(pid) + " ended during the restart");
        usleep(20000);
    }
    return fail("The server " + std::to_string(pid) + " did not listen again");
}

}  // namespace

}  // namespace httpcore

using namespace httpcore;

int main(int argc, char** argv) {
    ap_server_argv0 = argv[0];
    g_argv.assign(argv, argv + argc);
    const char* conf = "conf/httpd.conf";
    bool test_only = false;
    std::string service_name;
    std::string command;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-f" && i + 1 < argc) {
            conf = argv[++i];
        } else if (a == "-d" && i + 1 < argc) {
            std::strncpy(ap_server_root, argv[++i], sizeof ap_server_root - 1);
        } else if (a == "-n" && i + 1 < argc) {
            service_name = argv[++i];
        } else if (a == "-k" && i + 1 < argc) {
            command = argv[++i];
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
    if (!command.empty()) {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        if ((command == "start" || command == "shutdown") && !service_name.empty())
            return service_command(service_name, command);
        if (command == "restart")
            return restart_command(conf);
        return usage(argv[0]);
    }
    if (test_only) {
        pconf = ap_make_sub_pool(nullptr);
        char* file = ap_server_root_relative(pconf, ap_pstrdup(pconf, conf));
        if (const char* err = read_config(pconf, file)) {
            std::fprintf(stderr, "%s\n", err);
            return 1;
        }
        std::fprintf(stderr, "Syntax OK\n");
        return 0;
    }
    // The signals are taken by the server's own signal descriptor, on every thread.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    int rc = pyxplat::service_start_dispatcher("", service_main);
    if (rc == pyxplat::kErrorFailedServiceControllerConnect)
        return serve(conf);
    if (rc != 0) {
        std::fprintf(stderr, "The service dispatcher failed: %s\n", reason(rc).c_str());
        return 1;
    }
    return g_service_exit;
}
