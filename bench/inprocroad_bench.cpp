// The servlet road with the engine inside the web server: the HTTP server
// core with the servlet-engine module, the test router and a JNI queue, whose
// JVM runs in the server's own process. Beside it, in the same server, the
// same servlet over the link client and TCP to the Java test engine; and the
// JDK's HTTP server of that engine behind nginx (proxy_pass, no upstream
// keep-alive). Requests per second and p50/p99 for 1, 8 and 64 concurrent
// clients and 0 B, 1 KB and 64 KB responses; the pairs close the report.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchutil.h"
#include "servebench.h"

namespace {

using namespace servebench;

const int kSizes[] = {0, 1024, 65536};
const int kClients[] = {1, 8, 64};

std::string g_dir;
Peer g_apache, g_nginx;
JavaEngine g_java;

bool start_apache() {
    for (const char* d : {"/eng", "/eng/lib", "/eng/tmp", "/eng/logs", "/htdocs"})
        mkdir((g_dir + d).c_str(), 0755);
    const std::string bin = PYX_BENCH_BIN_DIR;
    const std::string jdk = PYX_BENCH_JAVA_HOME;
    const std::string jvm = "qvl.srvgrp.benchjvm";
    spit(g_dir + "/eng/boot.properties",
         "server.root=" + g_dir + "/eng\nqvl.library.path=" + bin +
             "\nqvl.commonserv.lib=routercore.dll\nqvl.library.out=linkclient.dll\n"
             "qvl.tmp.dir=" +
             g_dir + "/eng/tmp\nqvl.logs.dir=" + g_dir +
             "/eng/logs\nqvl.native.log.level=ERROR\nqvl.session.affinity=false\n"
             "qvl.adminqueue=benchtcp\nqvl.srvgrp=benchjvm\n"
             "qvl.srvgrp.benchtcp.type=FASTLINK\n"
             "qvl.srvgrp.benchtcp.clonescount=1\nqvl.srvgrp.benchtcp.clone1.type=remote\n"
             "qvl.srvgrp.benchtcp.clone1.host=127.0.0.1\nqvl.srvgrp.benchtcp.clone1.port=" +
             std::to_string(g_java.link_port) + "\n" + jvm + ".type=JNI\n" + jvm +
             ".java.libpath=" + jdk + "/lib/server\n" + jvm + ".library=libjvm.so\n" + jvm +
             ".library.debug=libjvm.so\n" + jvm + ".java.path=" + jdk + "/bin\n" + jvm +
             ".java.exe=java\n" + jvm + ".java.debugexe=java\n" + jvm +
             ".classpath=" + PYX_BENCH_INPROC_CLASSES + "\n");
    spit(g_dir + "/eng/tmp/rules.properties", "benchtcp=/tcp/\nbenchjvm=/jvm/\n");
    return start_engine_apache(g_apache, bin, g_dir, 1500);
}

bool start_nginx() {
    return start_nginx_proxy(g_nginx, g_dir, g_java.http_port);
}

void run(benchmark::State& state, const Peer* peer, const std::string& path, int clients) {
    ab_get_iterations(state, peer->port, path, clients);
}

std::string label(int size, int clients) {
    return std::to_string(size) + "B/c" + std::to_string(clients);
}

std::string row(const std::string& road, int size, int clients) {
    return road + "/" + label(size, clients) + "/iterations:1/manual_time";
}

void add(const std::string& road, const Peer* peer, const std::string& prefix) {
    for (int size : kSizes)
        for (int clients : kClients)
            benchmark::RegisterBenchmark((road + "/" + label(size, clients)).c_str(), run, peer,
                                         prefix + "size/" + std::to_string(size), clients)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMicrosecond);
}

// Requests per second as the ratio of the medians' times, and p99 as the
// peer's over ours (both: higher is better).
void pairs(const benchutil::TimeReporter& reporter, const std::string& peer, bool goal) {
    char text[32];
    for (int size : kSizes)
        for (int clients : kClients) {
            std::string ours = row("InProcRoad", size, clients);
            std::string theirs = row(peer, size, clients);
            std::string what = "InProcRoad " + label(size, clients);
            reporter.print_pair(what + " req/s vs " + peer, ours, theirs,
                                goal && clients > 1 ? 1.0 : -1);
            double a = reporter.counter(ours, "p99_ms"), b = reporter.counter(theirs, "p99_ms");
            if (a > 0 && b > 0) {
                std::snprintf(text, sizeof text, "%.1f ms", a);
                std::string mine = text;
                std::snprintf(text, sizeof text, "%.1f ms", b);
                benchutil::TimeReporter::print_pair_line(what + " p99 vs " + peer, mine, text,
                                                         b / a, -1);
            }
        }
}

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/inprocroad-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = tmpl;
    chmod(g_dir.c_str(), 0755);
    setenv("PYX_PLATFORM_PIPE_DIR", (g_dir + "/pipes").c_str(), 1);
    setenv("PYX_PLATFORM_RUNTIME_DIR", (g_dir + "/run").c_str(), 1);
    bool ok = start_java_engine(g_java, PYX_BENCH_JAVA, PYX_BENCH_JAVA_CLASSES, PYX_BENCH_BIN_DIR,
                                "inprocbenchpipe1") &&
              start_apache() && start_nginx();
    if (!ok) {
        std::fprintf(stderr, "inprocroad_bench: could not start the engine, apache and nginx\n");
        stop(g_apache);
        stop(g_nginx);
        stop_java_engine(g_java);
        return 1;
    }
    add("InProcRoad", &g_apache, "/jvm/");
    add("LinkRoad", &g_apache, "/tcp/");
    add("NginxJdk", &g_nginx, "/");
    benchutil::TimeReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    pairs(reporter, "LinkRoad", true);
    pairs(reporter, "NginxJdk", false);
    stop(g_apache);
    stop(g_nginx);
    stop_java_engine(g_java);
    std::system(("rm -rf " + g_dir).c_str());
    return rc;
}
