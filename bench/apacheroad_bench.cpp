// The whole servlet road under ab: the HTTP server core with the
// servlet-engine module, the test router and the link client over TCP to the
// Java test engine; beside it the same JVM serving the same bytes from the
// JDK's HTTP server behind nginx (proxy_pass, no upstream keep-alive).
// Requests per second and p50/p99 for 1, 8 and 64 concurrent clients and
// 0 B, 1 KB and 64 KB responses; the ratios close the report.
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
#include <vector>

#include "benchutil.h"
#include "servebench.h"

namespace {

using namespace servebench;

const int kSizes[] = {0, 1024, 65536};
const int kClients[] = {1, 8, 64};

std::string g_dir;
Peer g_apache, g_nginx;
JavaEngine g_java;
int g_link_port = 0, g_http_port = 0;

bool start_java() {
    if (!start_java_engine(g_java, PYX_BENCH_JAVA, PYX_BENCH_JAVA_CLASSES, PYX_BENCH_BIN_DIR,
                           "apbenchpipe1"))
        return false;
    g_link_port = g_java.link_port;
    g_http_port = g_java.http_port;
    return true;
}

bool start_apache() {
    for (const char* d : {"/eng", "/eng/lib", "/eng/tmp", "/eng/logs", "/htdocs"})
        mkdir((g_dir + d).c_str(), 0755);
    const std::string bin = PYX_BENCH_BIN_DIR;
    spit(g_dir + "/eng/boot.properties",
         "server.root=" + g_dir + "/eng\nqvl.library.path=" + bin +
             "\nqvl.commonserv.lib=routercore.dll\nqvl.library.out=linkclient.dll\n"
             "qvl.tmp.dir=" +
             g_dir + "/eng/tmp\nqvl.logs.dir=" + g_dir +
             "/eng/logs\nqvl.native.log.level=ERROR\nqvl.session.affinity=false\n"
             "qvl.adminqueue=benchtcp\nqvl.srvgrp.benchtcp.type=FASTLINK\n"
             "qvl.srvgrp.benchtcp.clonescount=1\nqvl.srvgrp.benchtcp.clone1.type=remote\n"
             "qvl.srvgrp.benchtcp.clone1.host=127.0.0.1\nqvl.srvgrp.benchtcp.clone1.port=" +
             std::to_string(g_link_port) + "\n");
    spit(g_dir + "/eng/tmp/rules.properties", "benchtcp=/tcp/\n");
    return start_engine_apache(g_apache, bin, g_dir, 1000);
}

bool start_nginx() {
    return start_nginx_proxy(g_nginx, g_dir, g_http_port);
}

void stop_java() {
    stop_java_engine(g_java);
}

void run(benchmark::State& state, const Peer* peer, const std::string& path, int clients) {
    ab_get_iterations(state, peer->port, path, clients);
}

std::string label(int size, int clients) {
    return std::to_string(size) + "B/c" + std::to_string(clients);
}

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/apacheroad-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = tmpl;
    chmod(g_dir.c_str(), 0755);
    // The engine's pipe and run-time state stay in the benchmark's directory.
    setenv("PYX_PLATFORM_PIPE_DIR", (g_dir + "/pipes").c_str(), 1);
    setenv("PYX_PLATFORM_RUNTIME_DIR", (g_dir + "/run").c_str(), 1);
    if (!start_java() || !start_apache() || !start_nginx()) {
        std::fprintf(stderr, "apacheroad_bench: could not start the engine, apache and nginx\n");
        stop(g_apache);
        stop(g_nginx);
        stop_java();
        return 1;
    }
    for (int size : kSizes) {
        for (int clients : kClients) {
            std::string path = "/tcp/size/" + std::to_string(size);
            benchmark::RegisterBenchmark(("ApacheRoad/" + label(size, clients)).c_str(), run,
                                         &g_apache, path, clients)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("NginxJdk/" + label(size, clients)).c_str(), run,
                                         &g_nginx, "/size/" + std::to_string(size), clients)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    for (int size : kSizes)
        for (int clients : kClients)
            reporter.print_ratio("ApacheRoad/" + label(size, clients) + "/iterations:1/manual_time",
                                 "NginxJdk/" + label(size, clients) + "/iterations:1/manual_time",
                                 6);
    stop(g_apache);
    stop(g_nginx);
    stop_java();
    std::system(("rm -rf " + g_dir).c_str());
    return rc;
}
