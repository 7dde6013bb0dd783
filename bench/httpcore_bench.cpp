// The HTTP server core beside nginx, both serving the same 1 KB and 1 MB
// files from one directory on loopback, measured by ab with and without
// persistent connections. The core's cost per request bounds every module's.
// One more row: the time of one request while 80 connections send their
// heads a byte a second and 64 kept-alive ones stay silent, the core with 8
// threads.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "servebench.h"

namespace {

using namespace servebench;

std::string g_dir;
Peer g_apache, g_nginx, g_apache8;

bool start_apache() {
    spit(g_dir + "/apache.conf", "ServerRoot " + g_dir +
                                     "\nListen 127.0.0.1:0\nServerName localhost\n"
                                     "DocumentRoot htdocs\nTypesConfig /etc/mime.types\n"
                                     "ErrorLog apache_error_log\nPidFile apache.pid\n"
                                     "LogLevel error\nThreadsPerChild 64\n"
                                     "MaxKeepAliveRequests 0\n");
    return servebench::start_apache(g_apache, PYX_BENCH_BIN_DIR, g_dir);
}

bool start_apache8() {
    std::string dir = g_dir + "/eight";
    mkdir(dir.c_str(), 0755);
    spit(dir + "/apache.conf", "ServerRoot " + dir +
                                   "\nListen 127.0.0.1:0\nServerName localhost\n"
                                   "DocumentRoot " +
                                   g_dir +
                                   "/htdocs\nTypesConfig /etc/mime.types\n"
                                   "ErrorLog apache_error_log\nPidFile apache.pid\n"
                                   "LogLevel error\nThreadsPerChild 8\n");
    return servebench::start_apache(g_apache8, PYX_BENCH_BIN_DIR, dir);
}

// Slow heads, a byte a second each, and silent kept-alive connections, held
// up by a thread of their own while it lives.
class Attack {
public:
    Attack(int port, int slow, int idle) {
        for (int i = 0; i < slow + idle; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<uint16_t>(port));
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                close(fd);
                continue;
            }
            std::string head = i < slow ? "GET /1k.html HTTP/1.1\r\nHost: x\r\n"
                                        : "GET /1k.html HTTP/1.1\r\nHost: x\r\n\r\n";
            send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            (i < slow ? slow_ : idle_).push_back(fd);
        }
        thread_ = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                if (std::chrono::steady_clock::now() >= next) {
                    next += std::chrono::seconds(1);
                    for (int fd : slow_) send(fd, "X", 1, MSG_NOSIGNAL);
                }
                std::vector<pollfd> fds;
                for (int fd : idle_) fds.push_back({fd, POLLIN, 0});
                if (poll(fds.data(), fds.size(), 50) <= 0)
                    continue;
                char buf[4096];
                for (pollfd& p : fds)
                    if (p.revents && recv(p.fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                        p.fd = -1;
            }
        });
        // The idle ones have had their answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Attack() {
        stop_ = true;
        thread_.join();
        for (int fd : slow_) close(fd);
        for (int fd : idle_) close(fd);
    }

private:
    std::vector<int> slow_, idle_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One client's requests, one after the other, during the attack.
void run_attacked(benchmark::State& state, Peer& peer) {
    Attack attack(peer.port, 80, 64);
    for (auto _ : state) {
        AbResult r = ab(peer.port, "/1k.html", 1, 200, false, true);
        if (r.rps <= 0) {
            state.SkipWithError("ab failed");
            break;
        }
        state.SetIterationTime(1.0 / r.rps);
        state.counters["p50 ms"] = r.p50;
    }
}

void BM_apache_1k_attacked(benchmark::State& s) {
    run_attacked(s, g_apache8);
}
void BM_nginx_1k_attacked(benchmark::State& s) {
    run_attacked(s, g_nginx);
}

bool start_nginx() {
    return servebench::start_nginx(g_nginx, g_dir, " keepalive_requests 1000000;\n",
                                   ";\n  root " + g_dir + "/htdocs;");
}

void run(benchmark::State& state, Peer& peer, const char* file, bool keepalive, int requests) {
    for (auto _ : state) {
        double rps = ab(peer.port, std::string("/") + file, 16, requests, keepalive, false).rps;
        if (rps <= 0) {
            state.SkipWithError("ab failed");
            break;
        }
        state.SetIterationTime(1.0 / rps);
        state.counters["req/s"] = rps;
    }
}

#define PAIR(label, file, keepalive, requests)                                                   \
    void BM_apache_##label(benchmark::State& s) {                                                \
        run(s, g_apache, file, keepalive, requests);                                             \
    }                                                                                            \
    void BM_nginx_##label(benchmark::State& s) {                                                 \
        run(s, g_nginx, file, keepalive, requests);                                              \
    }                                                                                            \
    BENCHMARK(BM_apache_##label)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond); \
    BENCHMARK(BM_nginx_##label)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

PAIR(1k_close, "1k.html", false, 5000)
PAIR(1k_keepalive, "1k.html", true, 50000)
PAIR(1m_close, "1m.html", false, 500)
PAIR(1m_keepalive, "1m.html", true, 1000)

BENCHMARK(BM_apache_1k_attacked)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_nginx_1k_attacked)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/httpcore-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = tmpl;
    chmod(g_dir.c_str(), 0755);
    mkdir((g_dir + "/htdocs").c_str(), 0755);
    spit(g_dir + "/htdocs/1k.html", std::string(1024, 'k'));
    spit(g_dir + "/htdocs/1m.html", std::string(1 << 20, 'm'));
    if (!start_apache() || !start_apache8() || !start_nginx()) {
        std::fprintf(stderr, "httpcore_bench: could not start apache and nginx\n");
        stop(g_apache);
        stop(g_apache8);
        stop(g_nginx);
        return 1;
    }
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    // Requests per second as time per request; the goal is the kept-alive 1 KB row's.
    for (const char* label :
         {"1k_close", "1k_keepalive", "1m_close", "1m_keepalive", "1k_attacked"})
        reporter.print_pair(std::string("static ") + label,
                            std::string("BM_apache_") + label + "/iterations:1/manual_time",
                            std::string("BM_nginx_") + label + "/iterations:1/manual_time",
                            std::string(label) == "1k_keepalive" ? 1.0 : -1);
    stop(g_apache);
    stop(g_apache8);
    stop(g_nginx);
    std::system(("rm -rf " + g_dir).c_str());
    return rc;
}
