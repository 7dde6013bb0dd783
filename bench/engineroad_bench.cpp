// The out-of-process road per request: the in-memory adapter, the test
// router and the link client, over TCP and over a pipe, to the Java test
// engine behind linkhostjni and connjni; side by side with the JDK's own HTTP
// server returning the same bytes to a plain HTTP client over loopback, one
// connection per request on both roads. Requests per second and p50/p99
// latency for 1, 8 and 64 concurrent requests and 0 B, 1 KB and 64 KB
// responses; the ratio to the JDK server closes the report.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "benchutil.h"
#include "roadrequest.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxThreads = 64;
const int kSizes[] = {0, 1024, 65536};
const int kThreads[] = {1, 8, 64};

struct Engine {
    pid_t pid = -1;
    int to_java = -1;
    int link_port = 0;
    int http_port = 0;
    std::string dir;
};

Engine g_engine;
RoadAdapter g_adapter;
std::vector<double> g_latency[kMaxThreads];  // microseconds, one list per benchmark thread

// Starts the Java side and reads its "ready <link port> <HTTP port>".
bool start_engine(const std::string& pipe_queue) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        std::string library_path = std::string("-Djava.library.path=") + PYX_BENCH_BIN_DIR;
        execl(PYX_BENCH_JAVA, PYX_BENCH_JAVA, "-cp", PYX_BENCH_JAVA_CLASSES, library_path.c_str(),
              "linktest.BenchEngine", pipe_queue.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    g_engine.pid = pid;
    g_engine.to_java = in[1];
    FILE* from = fdopen(out[0], "r");
    char line[128] = {};
    bool ready = from && std::fgets(line, sizeof line, from) &&
                 std::sscanf(line, "ready %d %d", &g_engine.link_port, &g_engine.http_port) == 2;
    return ready;
}

void stop_engine() {
    if (g_engine.to_java >= 0)
        close(g_engine.to_java);
    if (g_engine.pid > 0) {
        int status = 0;
        for (int i = 0; i < 100 && waitpid(g_engine.pid, &status, WNOHANG) == 0; ++i) usleep(50000);
        kill(g_engine.pid, SIGKILL);
        waitpid(g_engine.pid, &status, 0);
    }
}

std::string write_bootstrap(const std::string& dir) {
    const std::string boot = dir + "/bootstrap.properties";
    std::ofstream b(boot);
    b << "qvl.library.path=" << PYX_BENCH_BIN_DIR << "\n"
      << "qvl.commonserv.lib=routercore.dll\n"
      << "qvl.library.out=linkclient.dll\n"
      << "qvl.tmp.dir=" << dir << "\n"
      << "qvl.adminqueue=benchtcp\n"
      << "qvl.srvgrp=benchpipe\n"
      << "qvl.session.affinity=false\n"
      << "qvl.srvgrp.benchtcp.type=FASTLINK\n"
      << "qvl.srvgrp.benchtcp.clonescount=1\n"
      << "qvl.srvgrp.benchtcp.clone1.type=remote\n"
      << "qvl.srvgrp.benchtcp.clone1.host=127.0.0.1\n"
      << "qvl.srvgrp.benchtcp.clone1.port=" << g_engine.link_port << "\n"
      << "qvl.srvgrp.benchpipe.type=FASTLINK\n"
      << "qvl.srvgrp.benchpipe.clonescount=1\n"
      << "qvl.srvgrp.benchpipe.clone1.type=local\n";
    std::ofstream(dir + "/rules.properties") << "benchtcp=/tcp/\nbenchpipe=/pipe/\n";
    return boot;
}

// One GET over a new connection, read to its end; the body's length, or -1.
long http_get(int port, int size) {
    int sd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(sd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(sd);
        return -1;
    }
    std::string request = "GET /size/" + std::to_string(size) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(sd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        close(sd);
        return -1;
    }
    std::string response;
    char buffer[16384];
    for (;;) {
        ssize_t n = recv(sd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        response.append(buffer, static_cast<size_t>(n));
    }
    close(sd);
    size_t head = response.find("\r\n\r\n");
    if (head == std::string::npos || response.compare(0, 12, "HTTP/1.1 200") != 0)
        return -1;
    return static_cast<long>(response.size() - head - 4);
}

void record_percentiles(benchmark::State& state) {
    if (state.thread_index() != 0)
        return;
    std::vector<double> all;
    for (int t = 0; t < state.threads(); ++t)
        all.insert(all.end(), g_latency[t].begin(), g_latency[t].end());
    if (all.empty())
        return;
    std::sort(all.begin(), all.end());
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[std::min(all.size() - 1, all.size() * 99 / 100)];
}

template <typename Request>
void measure(benchmark::State& state, Request request) {
    std::vector<double>& latency = g_latency[state.thread_index()];
    latency.clear();
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        if (!request()) {
            state.SkipWithError("a request failed");
            break;
        }
        latency.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
    record_percentiles(state);
}

void LinkRoad(benchmark::State& state, const char* prefix, int size) {
    const std::string uri = std::string(prefix) + "size/" + std::to_string(size);
    measure(state, [&] {
        RoadRequest r("GET", uri, nullptr);
        return r.serve(g_adapter.router()) == 0 && r.status == 200 &&
               r.out.size() == static_cast<size_t>(size);
    });
}

void JdkHttp(benchmark::State& state, int size) {
    measure(state, [&] { return http_get(g_engine.http_port, size) == size; });
}

// Each road's requests per second and latency, beside the JDK server's
// (medians of the repetitions), then one line per pair with its goal.
class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter()
        : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name =
                r.run_type == Run::RT_Iteration ? r.benchmark_name() : r.run_name.str();
            if (!r.error_occurred && std::find(order_.begin(), order_.end(), name) == order_.end())
                order_.push_back(name);
        }
        TimeReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Road by road, in the order the benchmarks were registered.
        std::stable_sort(order_.begin(), order_.end(),
                         [](const std::string& a, const std::string& b) {
                             auto key = [](const std::string& n) {
                                 std::size_t s = n.find("size:"), t = n.find("threads:");
                                 return std::make_pair(std::atol(n.c_str() + s + 5),
                                                       std::atol(n.c_str() + t + 8));
                             };
                             return key(a) < key(b);
                         });
        std::printf("\n%-40s %10s %8s %10s %10s\n", "road", "req/s", "x JDK", "p50 us", "p99 us");
        for (const char* road : {"Link", "JdkHttp"})
            for (const std::string& name : order_) {
                if (name.rfind(road, 0) != 0)
                    continue;
                double rps = counter(name, "items_per_second");
                double peer = counter(peer_of(name, "JdkHttp"), "items_per_second");
                std::printf("%-40s %10.0f %8.2f %10.1f %10.1f\n", name.c_str(), rps,
                            peer > 0 ? rps / peer : 0, counter(name, "p50_us"),
                            counter(name, "p99_us"));
            }
        std::printf("\n");
        for (const std::string& name : order_) {
            if (name.rfind("LinkPipe", 0) != 0)
                continue;
            const std::string jdk = peer_of(name, "JdkHttp"), tcp = peer_of(name, "LinkTcp");
            const bool goal = name.find("threads:1") == std::string::npos;
            const std::string what =
                name.substr(4, name.find("/real_time") - 4) + name.substr(name.rfind('/'));
            double rps = counter(name, "items_per_second"), jrps = counter(jdk, "items_per_second");
            if (rps > 0 && jrps > 0)
                print_pair_line(what + " vs JDK, req/s", per_second(rps), per_second(jrps),
                                rps / jrps, goal ? 1.0 : -1);
            double p99 = counter(name, "p99_us"), tp99 = counter(tcp, "p99_us");
            if (p99 > 0 && tp99 > 0)
                print_pair_line(what + " p99 vs TCP p99", format_time(p99 * 1e3),
                                format_time(tp99 * 1e3), tp99 / p99, goal ? 1 / 1.5 : -1);
        }
    }

private:
    static std::string peer_of(const std::string& name, const char* road) {
        return road + name.substr(name.find('/'));
    }
    static std::string per_second(double rps) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f/s", rps);
        return text;
    }
    std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    char dir_template[] = "/tmp/pyx-roadbench-XXXXXX";
    if (!mkdtemp(dir_template))
        return 1;
    g_engine.dir = dir_template;
    const std::string pipes = g_engine.dir + "/pipes";
    setenv("PYX_PLATFORM_PIPE_DIR", pipes.c_str(), 1);
    setenv("PYX_PLATFORM_RUNTIME_DIR", (g_engine.dir + "/run").c_str(), 1);
    if (!start_engine("benchpipe1")) {
        std::fprintf(stderr, "engineroad_bench: the Java engine did not start\n");
        stop_engine();
        return 1;
    }
    int rc = g_adapter.start(write_bootstrap(g_engine.dir).c_str());
    if (rc != 0) {
        std::fprintf(stderr, "engineroad_bench: router init failed: %d\n", rc);
        stop_engine();
        return 1;
    }
    for (int size : kSizes) {
        const std::string s = "/size:" + std::to_string(size);
        for (int threads : kThreads) {
            benchmark::RegisterBenchmark(("LinkTcp" + s).c_str(), LinkRoad, "/tcp/", size)
                ->Threads(threads)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("LinkPipe" + s).c_str(), LinkRoad, "/pipe/", size)
                ->Threads(threads)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("JdkHttp" + s).c_str(), JdkHttp, size)
                ->Threads(threads)
                ->UseRealTime();
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_adapter.stop();
    stop_engine();
    std::string cleanup = "rm -rf '" + g_engine.dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
