// The HTTP server core beside nginx, both serving the same 1 KB and 1 MB
// files from one directory on loopback, measured by ab with and without
// persistent connections. The core's cost per request bounds every module's.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "benchutil.h"
#include "servebench.h"

namespace {

using namespace servebench;

std::string g_dir;
Peer g_apache, g_nginx;

bool start_apache() {
    spit(g_dir + "/apache.conf", "ServerRoot " + g_dir +
                                     "\nListen 127.0.0.1:0\nServerName localhost\n"
                                     "DocumentRoot htdocs\nTypesConfig /etc/mime.types\n"
                                     "ErrorLog apache_error_log\nPidFile apache.pid\n"
                                     "LogLevel error\nThreadsPerChild 64\n"
                                     "MaxKeepAliveRequests 0\n");
    return servebench::start_apache(g_apache, PYX_BENCH_BIN_DIR, g_dir);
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
    if (!start_apache() || !start_nginx()) {
        std::fprintf(stderr, "httpcore_bench: could not start apache and nginx\n");
        stop(g_apache);
        stop(g_nginx);
        return 1;
    }
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    for (const char* label : {"1k_close", "1k_keepalive", "1m_close", "1m_keepalive"})
        reporter.print_ratio(std::string("BM_apache_") + label + "/iterations:1/manual_time",
                             std::string("BM_nginx_") + label + "/iterations:1/manual_time", 6);
    stop(g_apache);
    stop(g_nginx);
    std::system(("rm -rf " + g_dir).c_str());
    return rc;
}
