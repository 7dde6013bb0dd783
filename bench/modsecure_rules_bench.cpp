// The SSL module's access rules under load: ab over TLS 1.0 with NULL-SHA and
// persistent connections fetches a 1 KiB file from a directory with a
// ten-leaf SSLClientAuthRequire and a ban list, from the same file in a
// directory without rules, and from nginx serving it with the same key and
// suite. ab sends no certificate, so every leaf is evaluated, comes out false
// and the rules directory answers 403: the ratio is the cost of the checks.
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
Peer g_apache, g_nginx;

const char kTenLeaves[] =
    "(CN = \"Jane Doe\" || CN = John) && (O = Widgets || O = Gadgets) && NOT OU = Sales && "
    "(C = GB || C = DE) && L = Leeds && ST = Yorkshire && ICN = \"Test CA\" && IO = Widgets";

bool sh(const std::string& command) {
    return std::system(("cd " + g_dir + " && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

bool start_apache() {
    std::string bin = PYX_BENCH_BIN_DIR;
    spit(g_dir + "/apache.conf",
         "ServerRoot " + g_dir +
             "\nListen 127.0.0.1:0\nServerName localhost\nDocumentRoot htdocs\n"
             "TypesConfig /etc/mime.types\nErrorLog apache_error_log\nPidFile apache.pid\n"
             "LogLevel error\nThreadsPerChild 64\nMaxKeepAliveRequests 0\n"
             "LoadModule orvo_ssl_module " +
             bin + "/modsecure.dll\nKeyfile " + g_dir +
             "/keys.kdb\nSSLEnable\nSSLClientAuth 1\n<Location /rules/>\nSSLClientAuthRequire " +
             kTenLeaves + "\nSSLCipherBan 27\n</Location>\n");
    setenv("PYX_CIPHER_TLSV1", "514", 1);
    return servebench::start_apache(g_apache, bin, g_dir);
}

bool start_nginx() {
    return servebench::start_nginx(g_nginx, g_dir, " keepalive_requests 1000000;\n",
                                   " ssl;\n  ssl_certificate " + g_dir +
                                       "/srv.pem;\n  ssl_certificate_key " + g_dir +
                                       "/srv.key;\n  ssl_protocols TLSv1;\n"
                                       "  ssl_ciphers NULL-SHA:@SECLEVEL=0;\n  root " +
                                       g_dir + "/htdocs;");
}

// ab over TLS 1.0; requests per second, 0 when ab failed or lost a request.
double ab_tls(int port, const std::string& path, int requests) {
    std::string cmd = "ab -q -k -f TLS1 -Z 'NULL-SHA:@SECLEVEL=0' -n " + std::to_string(requests) +
                      " -c 16 https://127.0.0.1:" + std::to_string(port) + path + " 2>/dev/null";
    std::string out = output_of(cmd);
    size_t at = out.find("Requests per second:");
    if (at == std::string::npos || out.find("Failed requests:        0") == std::string::npos)
        return 0;
    return std::atof(out.c_str() + at + 20);
}

void run(benchmark::State& state, const Peer& peer, const char* path) {
    for (auto _ : state) {
        double rps = ab_tls(peer.port, path, 20000);
        if (rps <= 0) {
            state.SkipWithError("ab failed");
            break;
        }
        state.SetIterationTime(1.0 / rps);
        state.counters["req/s"] = rps;
    }
}

void BM_apache_rules(benchmark::State& s) {
    run(s, g_apache, "/rules/1k.bin");
}
void BM_apache_no_rules(benchmark::State& s) {
    run(s, g_apache, "/plain/1k.bin");
}
void BM_nginx(benchmark::State& s) {
    run(s, g_nginx, "/plain/1k.bin");
}
BENCHMARK(BM_apache_rules)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_apache_no_rules)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_nginx)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/modsecure-rules-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = tmpl;
    chmod(g_dir.c_str(), 0755);
    for (const char* d : {"/htdocs", "/htdocs/rules", "/htdocs/plain"})
        mkdir((g_dir + d).c_str(), 0755);
    spit(g_dir + "/htdocs/rules/1k.bin", std::string(1024, 'k'));
    spit(g_dir + "/htdocs/plain/1k.bin", std::string(1024, 'k'));
    std::string kdbmake = std::string(PYX_BENCH_BIN_DIR) + "/kdbmake";
    if (!sh("openssl req -x509 -sha1 -newkey rsa:2048 -nodes -keyout srv.key -out srv.pem "
            "-days 30 -subj '/CN=localhost'") ||
        !sh(kdbmake + " keys.kdb pw1234 server:srv.pem:srv.key:d") ||
        !sh(kdbmake + " --stash keys.sth pw1234") || !start_apache() || !start_nginx()) {
        std::fprintf(stderr, "modsecure_rules_bench: could not start apache and nginx\n");
        stop(g_apache);
        stop(g_nginx);
        return 1;
    }
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    reporter.print_ratio("BM_apache_rules/iterations:1/manual_time",
                         "BM_apache_no_rules/iterations:1/manual_time", 6);
    reporter.print_ratio("BM_apache_rules/iterations:1/manual_time",
                         "BM_nginx/iterations:1/manual_time", 6);
    stop(g_apache);
    stop(g_nginx);
    std::system(("rm -rf " + g_dir).c_str());
    return rc;
}
