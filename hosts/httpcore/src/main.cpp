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
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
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

std::mutex g_queue_lock;
std::condition_variable g_queue_cv;
std::deque<int> g_queue;
bool g_stopping = false;
std::mutex g_active_lock;
std::set<int> g_active;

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

void serve_socket(int fd, int slot) {
    pool* cp = ap_make_sub_pool(pconf);
    void* mem = ap_pcalloc(cp, sizeof(Conn));
    Conn* cs = new (mem) Conn();
    conn_rec* c = &cs->c;
    cs->slot = slot;
    c->pool = cp;
    c->child_num = slot;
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
    ssl_callbacks& ssl = ssl_table();
    perf_add(AP_PERF_CONNECTIONS, 1);
    if (!ssl.handshake || ssl.handshake(c))
        serve_connection(c);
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
    ap_destroy_pool(cp);
}

void worker(int slot) {
    for (;;) {
        int fd;
        {
            std::unique_lock<std::mutex> lock(g_queue_lock);
            g_queue_cv.wait(lock, [] { return g_stopping || !g_queue.empty(); });
            if (g_queue.empty())
                return;
            fd = g_queue.front();
            g_queue.pop_front();
        }
        perf_add(AP_PERF_BUSY_THREADS, 1);
        serve_socket(fd, slot);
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
    while (running) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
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
        for (size_t i = 1; i < fds.size() && running; ++i) {
            if (!fds[i].revents)
                continue;
            int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(g_active_lock);
                g_active.insert(fd);
            }
            std::lock_guard<std::mutex> lock(g_queue_lock);
            g_queue.push_back(fd);
            g_queue_cv.notify_one();
        }
    }
    ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_NOTICE, ap_main_server,
                 "caught SIGTERM, shutting down");
    for (const ListenAddr& l : g.listeners) close(l.fd);
    {
        std::lock_guard<std::mutex> lock(g_queue_lock);
        g_stopping = true;
        // Connections not yet served are closed unserved.
        for (int fd : g_queue) {
            std::lock_guard<std::mutex> guard(g_active_lock);
            g_active.erase(fd);
            close(fd);
        }
        g_queue.clear();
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
