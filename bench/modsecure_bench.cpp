// HTTPS with the SSL module in the HTTP server core, beside nginx and beside
// openssl s_server, all three on one key over TLS 1.0 with NULL-SHA, serving
// the same 1 KiB and 1 MiB files: ab with and without persistent
// connections (s_server closes every connection, so it sits out the
// persistent ones), and openssl s_time with new and with reused sessions.
// Counts and times are cut so that a run with three repetitions stays in
// a few minutes.
#include <benchmark/benchmark.h>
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
Peer g_apache, g_nginx, g_sserver;

const char kCiphers[] = "NULL-SHA:@SECLEVEL=0";

bool sh(const std::string& cmd) {
    return std::system(("cd " + g_dir + " && (" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
}

bool start_apache() {
    spit(g_dir + "/apache.conf",
         "ServerRoot " + g_dir +
             "\nListen 127.0.0.1:0\nServerName localhost\nDocumentRoot htdocs\n"
             "TypesConfig /etc/mime.types\nErrorLog apache_error_log\nPidFile apache.pid\n"
             "LogLevel error\nThreadsPerChild 64\nMaxKeepAliveRequests 0\n"
             "LoadModule orvo_ssl_module " PYX_BENCH_BIN_DIR
             "/modsecure.dll\nSSLEnable\n"
             "Keyfile " +
             g_dir + "/keys.kdb\n");
    setenv("PYX_CIPHER_TLSV1", "514", 1);
    setenv("PYX_PLATFORM_REGISTRY_ROOT", (g_dir + "/registry").c_str(), 1);
    return servebench::start_apache(g_apache, PYX_BENCH_BIN_DIR, g_dir);
}

bool start_nginx() {
    return servebench::start_nginx(g_nginx, g_dir, " keepalive_requests 1000000;\n",
                                   " ssl;\n  ssl_certificate " + g_dir +
                                       "/srv.pem;\n  ssl_certificate_key " + g_dir +
                                       "/srv.key;\n  ssl_protocols TLSv1;\n  ssl_ciphers " +
                                       kCiphers + ";\n  root " + g_dir + "/htdocs;");
}

// s_server answers with files of its working directory (-WWW): the same files.
bool start_sserver() {
    g_sserver.port = free_port();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir((g_dir + "/htdocs").c_str()) != 0 || !freopen("/dev/null", "w", stdout) ||
            !freopen("/dev/null", "w", stderr))
            _exit(126);
        std::string port = std::to_string(g_sserver.port);
        execlp("openssl", "openssl", "s_server", "-quiet", "-accept", port.c_str(), "-tls1",
               "-cipher", kCiphers, "-cert", (g_dir + "/srv.pem").c_str(), "-key",
               (g_dir + "/srv.key").c_str(), "-WWW", static_cast<char*>(nullptr));
        _exit(127);
    }
    g_sserver.pid = pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

double ab_tls(const Peer& peer, const char* file, bool keepalive, int requests) {
    std::string out =
        output_of("ab -q -f TLS1 -Z '" + std::string(kCiphers) + "' -n " +
                  std::to_string(requests) + " -c 16 " + (keepalive ? "-k " : "") +
                  "https://127.0.0.1:" + std::to_string(peer.port) + "/" + file + " 2>/dev/null");
    size_t at = out.find("Requests per second:");
    if (at == std::string::npos || out.find("Failed requests:        0") == std::string::npos)
        return 0;
    return std::atof(out.c_str() + at + 20);
}

// Connections per second of openssl s_time, new or reused sessions.
double s_time(const Peer& peer, const char* file, bool reuse, int seconds) {
    std::string out =
        output_of("openssl s_time -connect 127.0.0.1:" + std::to_string(peer.port) +
                  " -tls1 -cipher '" + kCiphers + "' -time " + std::to_string(seconds) + " " +
                  (reuse ? "-reuse" : "-new") + " -www /" + file + " 2>/dev/null");
    // "N connections in T real seconds" (the figure after the last such line).
    size_t at = out.rfind(" connections in ");
    if (at == std::string::npos)
        return 0;
    size_t start = out.rfind('\n', at);
    double n = std::atof(out.c_str() + (start == std::string::npos ? 0 : start + 1));
    double t = std::atof(out.c_str() + at + 16);
    return t > 0 ? n / t : 0;
}

void run_ab(benchmark::State& state, Peer& peer, const char* file, bool keepalive, int requests) {
    for (auto _ : state) {
        double rps = ab_tls(peer, file, keepalive, requests);
        if (rps <= 0) {
            state.SkipWithError("ab failed");
            break;
        }
        state.SetIterationTime(1.0 / rps);
        state.counters["req/s"] = rps;
    }
}

void run_s_time(benchmark::State& state, Peer& peer, const char* file, bool reuse, int seconds) {
    for (auto _ : state) {
        double cps = s_time(peer, file, reuse, seconds);
        if (cps <= 0) {
            state.SkipWithError("s_time failed");
            break;
        }
        state.SetIterationTime(1.0 / cps);
        state.counters["conn/s"] = cps;
    }
}

#define REGISTER(name) \
    BENCHMARK(name)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond)

// One server's run of a row.
#define ON(server, label, runner, ...)                \
    void BM_##server##_##label(benchmark::State& s) { \
        runner(s, g_##server, __VA_ARGS__);           \
    }                                                 \
    REGISTER(BM_##server##_##label);

#define AB_PAIR(label, ...)                \
    ON(apache, label, run_ab, __VA_ARGS__) \
    ON(nginx, label, run_ab, __VA_ARGS__)
#define AB_TRIO(label, ...)     \
    AB_PAIR(label, __VA_ARGS__) \
    ON(sserver, label, run_ab, __VA_ARGS__)
#define STIME_TRIO(label, ...)                 \
    ON(apache, label, run_s_time, __VA_ARGS__) \
    ON(nginx, label, run_s_time, __VA_ARGS__)  \
    ON(sserver, label, run_s_time, __VA_ARGS__)

// A full handshake per request without keep-alive: 1 000 of them per run.
AB_TRIO(ab_1k_close, "1k.html", false, 1000)
AB_PAIR(ab_1k_keepalive, "1k.html", true, 20000)
AB_TRIO(ab_1m_close, "1m.html", false, 200)
AB_PAIR(ab_1m_keepalive, "1m.html", true, 300)
STIME_TRIO(stime_1k_new, "1k.html", false, 3)
STIME_TRIO(stime_1k_reuse, "1k.html", true, 3)
STIME_TRIO(stime_1m_new, "1m.html", false, 2)
STIME_TRIO(stime_1m_reuse, "1m.html", true, 2)

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/modsecure-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = tmpl;
    chmod(g_dir.c_str(), 0755);
    mkdir((g_dir + "/htdocs").c_str(), 0755);
    mkdir((g_dir + "/registry").c_str(), 0755);
    spit(g_dir + "/htdocs/1k.html", std::string(1024, 'k'));
    spit(g_dir + "/htdocs/1m.html", std::string(1 << 20, 'm'));
    // One key for all three servers.
    const std::string kdbmake = std::string(PYX_BENCH_BIN_DIR) + "/kdbmake";
    if (!sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout srv.key -out srv.pem -days 30 "
            "-subj /CN=localhost") ||
        !sh(kdbmake + " keys.kdb pw1234 server:srv.pem:srv.key:d") ||
        !sh(kdbmake + " --stash keys.sth pw1234") || !start_apache() || !start_nginx() ||
        !start_sserver()) {
        std::fprintf(stderr, "modsecure_bench: could not start the three servers\n");
        stop(g_apache);
        stop(g_nginx);
        stop(g_sserver);
        return 1;
    }
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    for (const char* label : {"ab_1k_close", "ab_1k_keepalive", "ab_1m_close", "ab_1m_keepalive",
                              "stime_1k_new", "stime_1k_reuse", "stime_1m_new", "stime_1m_reuse"}) {
        std::string apache = std::string("BM_apache_") + label + "/iterations:1/manual_time";
        // The goals: s_time of 1 KiB, new and reused sessions, beside nginx.
        std::string l = label;
        bool goal = l == "stime_1k_new" || l == "stime_1k_reuse";
        reporter.print_pair(l + " vs nginx", apache,
                            std::string("BM_nginx_") + label + "/iterations:1/manual_time",
                            goal ? 1.0 : -1);
        reporter.print_pair(l + " vs s_server", apache,
                            std::string("BM_sserver_") + label + "/iterations:1/manual_time", -1);
    }
    stop(g_apache);
    stop(g_nginx);
    stop(g_sserver);
    std::system(("rm -rf " + g_dir).c_str());
    return rc;
}
