// The servlet road through the harnesses of the four outside web servers
// (nshost, branthost, txhost, isapihost with their adapters) beside the HTTP server core
// with the servlet-engine module: the same router, link client over TCP and
// Java test engine behind each. Requests per second under ab for a 1 KB GET
// at 1, 8 and 64 clients and a 1 MB POST echoed at 8; the ratios to the
// apache road close the report (goal 0.8 for GET; the NSAPI adapter reads a
// body one byte per call, so its POST row is shown without a goal).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchutil.h"
#include "servebench.h"

namespace {

using namespace servebench;

const int kClients[] = {1, 8, 64};

std::string g_dir;
Peer g_apache;
JavaEngine g_java;
int g_link_port = 0, g_http_port = 0;

struct Harness {
    const char* name;
    const char* program;
    Peer peer;
};
Harness g_hosts[] = {{"Nsapi", "nshost", {}},
                     {"Brant", "branthost", {}},
                     {"Txapi", "txhost", {}},
                     {"Isapi", "isapihost", {}}};

bool start_java() {
    if (!start_java_engine(g_java, PYX_BENCH_JAVA, PYX_BENCH_JAVA_CLASSES, PYX_BENCH_BIN_DIR,
                           "hrbenchpipe1"))
        return false;
    g_link_port = g_java.link_port;
    g_http_port = g_java.http_port;
    return true;
}

void write_engine() {
    for (const char* d : {"/eng", "/eng/lib", "/eng/tmp", "/eng/logs", "/htdocs", "/conf"})
        mkdir((g_dir + d).c_str(), 0755);
    const std::string bin = PYX_BENCH_BIN_DIR;
    spit(g_dir + "/eng/boot.properties",
         "server.root=" + g_dir + "/eng\nqvl.library.path=" + bin +
             "\nqvl.commonserv.lib=routercore.dll\nqvl.library.out=linkclient.dll\n"
             "qvl.tmp.dir=" + g_dir + "/eng/tmp\nqvl.logs.dir=" + g_dir +
             "/eng/logs\nqvl.native.log.level=ERROR\nqvl.plugin.log.level=ERROR\n"
             "qvl.session.affinity=false\nqvl.adminqueue=benchtcp\n"
             "qvl.srvgrp.benchtcp.type=FASTLINK\nqvl.srvgrp.benchtcp.clonescount=1\n"
             "qvl.srvgrp.benchtcp.clone1.type=remote\nqvl.srvgrp.benchtcp.clone1.host=127.0.0.1\n"
             "qvl.srvgrp.benchtcp.clone1.port=" + std::to_string(g_link_port) + "\n");
    spit(g_dir + "/eng/tmp/rules.properties", "benchtcp=/tcp/\n");
    std::string post(1 << 20, 'p');
    spit(g_dir + "/post.bin", post);
}

bool start_apache() {
    const std::string bin = PYX_BENCH_BIN_DIR;
    return start_engine_apache(g_apache, bin, g_dir, 1000);
}

std::string host_conf(const std::string& program) {
    const std::string bin = PYX_BENCH_BIN_DIR;
    std::string common = "Listen 127.0.0.1:0\nServerName localhost\nThreads 96\nDocumentRoot " +
                         g_dir + "/htdocs\n";
    const std::string boot = g_dir + "/eng/boot.properties";
    if (program == "nshost")
        return common + "ErrorLog " + g_dir + "/ns_errors.log\nInit fn=\"load-modules\" shlib=\"" +
               bin + "/libnetsplug.so\" funcs=\"init_exit,auth_exit,service_exit,term_exit\"\n"
               "Init fn=\"init_exit\" bootstrap.properties=\"" + boot +
               "\"\nPathCheck fn=\"auth_exit\"\nService fn=\"service_exit\"\n";
    if (program == "branthost")
        return common + "Library " + bin + "/libbrantplug.so\nInitString " + boot +
               "\nErrorLog " + g_dir + "/brant_errors.log\nTraceLog " + g_dir +
               "/brant_trace.log\n";
    if (program == "isapihost")
        return common + "Library " + bin + "/libisapiplug.so\nWaitReady\n";
    return common + "Filter " + bin + "/libtessaroplug.so\nServerVersion 4\n";
}

bool start_host(Harness& h) {
    std::string conf = g_dir + "/conf/" + h.program + ".conf";
    spit(conf, host_conf(h.program));
    std::string out = g_dir + "/" + h.program + ".out";
    h.peer.pid = fork();
    if (h.peer.pid == 0) {
        if (!freopen(out.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        std::string bin = std::string(PYX_BENCH_BIN_DIR) + "/" + h.program;
        execl(bin.c_str(), bin.c_str(), "-f", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
        std::string text = slurp(out);
        size_t at = text.find("listening on 127.0.0.1 port ");
        if (at != std::string::npos) {
            h.peer.port = std::atoi(text.c_str() + at + 28);
            return true;
        }
        if (waitpid(h.peer.pid, nullptr, WNOHANG) == h.peer.pid) {
            h.peer.pid = -1;
            return false;
        }
        usleep(10000);
    }
    return false;
}

void stop_java() {
    stop_java_engine(g_java);
}

// ab with a POST body; requests per second, 0 when any request failed.
double ab_post(int port, const std::string& path, int clients, int requests) {
    std::string out = output_of("ab -q -n " + std::to_string(requests) + " -c " +
                                std::to_string(clients) + " -p " + g_dir +
                                "/post.bin -T application/octet-stream http://127.0.0.1:" +
                                std::to_string(port) + path + " 2>/dev/null");
    size_t at = out.find("Requests per second:");
    if (at == std::string::npos || out.find("Failed requests:        0") == std::string::npos ||
        out.find("Non-2xx responses") != std::string::npos)
        return 0;
    return std::atof(out.c_str() + at + 20);
}

void get(benchmark::State& state, const Peer* peer, int clients) {
    ab_get_iterations(state, peer->port, "/tcp/size/1024", clients);
}

void post(benchmark::State& state, const Peer* peer) {
    for (auto _ : state) {
        double rps = ab_post(peer->port, "/tcp/echo", 8, 40);
        if (rps <= 0) {
            state.SkipWithError("ab failed");
            break;
        }
        state.SetIterationTime(1.0 / rps);
        state.counters["req/s"] = rps;
    }
}

std::string row(const std::string& road, const std::string& what) {
    return road + "/" + what + "/iterations:1/manual_time";
}

void add(const std::string& road, const Peer* peer) {
    for (int clients : kClients)
        benchmark::RegisterBenchmark((road + "/get1k/c" + std::to_string(clients)).c_str(), get,
                                     peer, clients)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((road + "/post1m/c8").c_str(), post, peer)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/hostroads-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = tmpl;
    chmod(g_dir.c_str(), 0755);
    setenv("PYX_PLATFORM_PIPE_DIR", (g_dir + "/pipes").c_str(), 1);
    setenv("PYX_PLATFORM_RUNTIME_DIR", (g_dir + "/run").c_str(), 1);
    setenv("PYX_PLATFORM_REGISTRY_ROOT", (g_dir + "/registry").c_str(), 1);
    bool ok = start_java();
    if (ok) {
        write_engine();
        std::string key = g_dir + "/registry/HKEY_LOCAL_MACHINE/SOFTWARE/ORVO/Halvane Application Server/3.5";
        std::system(("mkdir -p '" + key + "'").c_str());
        spit(key + "/bootstrap.properties.string", g_dir + "/eng/boot.properties");
        // The IIS plug-in's extension URL; an IIS 3 with empty maps.
        spit(key + "/iisextensionloc.string", "/scripts/isapiplug.dll");
        const std::string services = g_dir + "/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services";
        std::system(("mkdir -p '" + services + "/W3SVC/Parameters/Virtual Roots' '" + services +
                     "/InetInfo/Parameters/MimeMap'")
                        .c_str());
        ok = start_apache();
        for (Harness& h : g_hosts) ok = ok && start_host(h);
    }
    if (!ok) {
        std::fprintf(stderr, "hostroads_bench: could not start the engine, apache and the harnesses\n");
    } else {
        add("ApacheRoad", &g_apache);
        for (Harness& h : g_hosts) add(std::string(h.name) + "Road", &h.peer);
    }
    benchutil::TimeReporter reporter;
    int rc = ok ? benchutil::run_benchmarks(argc, argv, reporter) : 1;
    for (Harness& h : g_hosts) {
        std::string road = std::string(h.name) + "Road";
        for (int clients : kClients) {
            std::string what = "get1k/c" + std::to_string(clients);
            reporter.print_pair(road + " " + what, row(road, what), row("ApacheRoad", what), 0.8);
        }
        reporter.print_pair(road + " post1m/c8", row(road, "post1m/c8"),
                            row("ApacheRoad", "post1m/c8"), -1);
    }
    stop(g_apache);
    for (Harness& h : g_hosts) stop(h.peer);
    stop_java();
    std::system(("rm -rf " + g_dir).c_str());
    return rc;
}
