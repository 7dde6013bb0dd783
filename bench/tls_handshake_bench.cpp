// The SSL engine's server beside gnutls-serv on one RSA-2048 key, both
// driven by one in-process GnuTLS client over loopback: full and resumed
// TLS 1.0 handshakes per second for 0A and 05, and bulk echo of 64 MiB in
// 16 KiB writes for 02, 05 and 0A; and for 02 the engine beside gnutls-serv
// and openssl s_server, driven by openssl s_time (-new and -reuse).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "servebench.h"

namespace {

using namespace servebench;

std::string g_dir;
// One engine server and one gnutls-serv per suite.
std::map<std::string, Peer> g_engine, g_gnutls, g_openssl;

std::string priority(const std::string& code) {
    const char* cipher = code == "0A" ? "3DES-CBC:+SHA1" : code == "05" ? "ARCFOUR-128:+SHA1" : "NULL:+SHA1";
    return std::string("NONE:+VERS-TLS1.0:+RSA:+") + cipher + ":+COMP-NULL:+SIGN-ALL:%NO_TICKETS";
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Client {
    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_session_t session = nullptr;
    int fd = -1;
    bool open(int port, const std::string& code, const gnutls_datum_t* resume) {
        fd = connectTo(port);
        if (fd < 0)
            return false;
        gnutls_certificate_allocate_credentials(&credentials);
        gnutls_init(&session, GNUTLS_CLIENT);
        gnutls_priority_set_direct(session, priority(code).c_str(), nullptr);
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
        gnutls_transport_set_int(session, fd);
        if (resume)
            gnutls_session_set_data(session, resume->data, resume->size);
        int rc;
        do {
            rc = gnutls_handshake(session);
        } while (rc < 0 && !gnutls_error_is_fatal(rc));
        return rc >= 0;
    }
    void close_() {
        if (session) {
            gnutls_bye(session, GNUTLS_SHUT_WR);
            gnutls_deinit(session);
        }
        if (credentials)
            gnutls_certificate_free_credentials(credentials);
        if (fd >= 0)
            close(fd);
        session = nullptr;
        credentials = nullptr;
        fd = -1;
    }
};

void handshakes(benchmark::State& state, std::map<std::string, Peer>& peers, const std::string& code,
                bool resumed) {
    gnutls_datum_t data{nullptr, 0};
    if (resumed) {
        Client first;
        if (!first.open(peers[code].port, code, nullptr)) {
            state.SkipWithError("handshake failed");
            return;
        }
        gnutls_session_get_data2(first.session, &data);
        first.close_();
    }
    for (auto _ : state) {
        Client c;
        if (!c.open(peers[code].port, code, resumed ? &data : nullptr)) {
            state.SkipWithError("handshake failed");
            break;
        }
        if (resumed && !gnutls_session_is_resumed(c.session)) {
            state.SkipWithError("not resumed");
            c.close_();
            break;
        }
        c.close_();
    }
    if (data.data)
        gnutls_free(data.data);
    state.counters["handshakes/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}

void bulk(benchmark::State& state, std::map<std::string, Peer>& peers, const std::string& code) {
    std::string chunk(16384, 'a');
    for (std::size_t i = 1023; i < chunk.size(); i += 1024)
        chunk[i] = '\n';  // gnutls-serv echoes lines
    const std::size_t total = 64u << 20;
    for (auto _ : state) {
        Client c;
        if (!c.open(peers[code].port, code, nullptr)) {
            state.SkipWithError("handshake failed");
            break;
        }
        std::vector<char> back(65536);
        std::size_t sent = 0, got = 0;
        while (sent < total) {
            if (gnutls_record_send(c.session, chunk.data(), chunk.size()) < 0)
                break;
            sent += chunk.size();
            while (got + 65536 < sent) {
                ssize_t n = gnutls_record_recv(c.session, back.data(), back.size());
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
        }
        while (got < sent) {
            ssize_t n = gnutls_record_recv(c.session, back.data(), back.size());
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        c.close_();
        if (got != total) {
            state.SkipWithError("echo incomplete");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
}

#define HANDSHAKES(code)                                                                             \
    void BM_engine_full_##code(benchmark::State& s) { handshakes(s, g_engine, #code, false); }      \
    void BM_gnutls_full_##code(benchmark::State& s) { handshakes(s, g_gnutls, #code, false); }      \
    void BM_engine_resumed_##code(benchmark::State& s) { handshakes(s, g_engine, #code, true); }    \
    void BM_gnutls_resumed_##code(benchmark::State& s) { handshakes(s, g_gnutls, #code, true); }    \
    BENCHMARK(BM_engine_full_##code)->MinTime(1.0)->Unit(benchmark::kMicrosecond);                  \
    BENCHMARK(BM_gnutls_full_##code)->MinTime(1.0)->Unit(benchmark::kMicrosecond);                  \
    BENCHMARK(BM_engine_resumed_##code)->MinTime(1.0)->Unit(benchmark::kMicrosecond);               \
    BENCHMARK(BM_gnutls_resumed_##code)->MinTime(1.0)->Unit(benchmark::kMicrosecond);
#define BULK(code)                                                                                   \
    void BM_engine_bulk_##code(benchmark::State& s) { bulk(s, g_engine, #code); }                   \
    void BM_gnutls_bulk_##code(benchmark::State& s) { bulk(s, g_gnutls, #code); }                   \
    BENCHMARK(BM_engine_bulk_##code)->Iterations(2)->Unit(benchmark::kMillisecond);                 \
    BENCHMARK(BM_gnutls_bulk_##code)->Iterations(2)->Unit(benchmark::kMillisecond);

// Time per connection of one openssl s_time run of two seconds.
void stime(benchmark::State& state, std::map<std::string, Peer>& peers, bool reuse) {
    for (auto _ : state) {
        std::string command = "openssl s_time -connect 127.0.0.1:" + std::to_string(peers["02"].port) +
                              (reuse ? " -reuse" : " -new") +
                              " -time 2 -tls1 -cipher 'NULL-SHA:@SECLEVEL=0' 2>/dev/null";
        auto start = std::chrono::steady_clock::now();
        FILE* p = popen(command.c_str(), "r");
        long connections = 0;
        char line[4096];
        while (p && std::fgets(line, sizeof line, p)) {
            long n = 0;
            if (std::sscanf(line, "%ld connections in %*d real seconds", &n) == 1 &&
                std::strstr(line, "real seconds"))
                connections = n;
        }
        if (p)
            pclose(p);
        std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        if (connections <= 0) {
            state.SkipWithError("s_time made no connection");
            break;
        }
        state.SetIterationTime(wall.count() / static_cast<double>(connections));
    }
}

HANDSHAKES(0A)
HANDSHAKES(05)
#define STIME(server, peers)                                                                         \
    void BM_##server##_stime_new(benchmark::State& s) { stime(s, peers, false); }                   \
    void BM_##server##_stime_reuse(benchmark::State& s) { stime(s, peers, true); }                  \
    BENCHMARK(BM_##server##_stime_new)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond); \
    BENCHMARK(BM_##server##_stime_reuse)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
STIME(engine, g_engine)
STIME(gnutls, g_gnutls)
STIME(openssl, g_openssl)
BULK(02)
BULK(05)
BULK(0A)

bool sh(const std::string& command) { return std::system(("cd " + g_dir + " && (" + command + ") >/dev/null 2>&1").c_str()) == 0; }

bool startPeers() {
    std::string bin = PYX_BENCH_BIN_DIR;
    if (!sh("openssl req -x509 -sha1 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Bench Root'") ||
        !sh("openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost'") ||
        !sh("openssl x509 -req -sha1 -in server.csr -CA ca.pem -CAkey ca.key -set_serial 2 -out server.pem -days 2") ||
        !sh(bin + "/kdbmake server.kdb pw server:server.pem:server.key:d root:ca.pem::t"))
        return false;
    for (const char* code : {"0A", "05", "02"}) {
        Peer& e = g_engine[code];
        e.port = free_port();
        // Quiet, as gnutls-serv -q: no lines per connection.
        e.pid = spawn({bin + "/pyxtlspeer", "server", "-q", "-t", "-s", code, "-n", "1000000", "-P",
                       std::to_string(e.port), "-k", g_dir + "/server.kdb", "-p", "pw"});
        Peer& g = g_gnutls[code];
        g.port = free_port();
        g.pid = spawn({"gnutls-serv", "-q", "--echo", "-p", std::to_string(g.port), "--priority", priority(code),
                       "--x509certfile", g_dir + "/server.pem", "--x509keyfile", g_dir + "/server.key"});
    }
    Peer& o = g_openssl["02"];
    o.port = free_port();
    o.pid = spawn({"openssl", "s_server", "-quiet", "-tls1", "-cipher", "NULL-SHA:@SECLEVEL=0", "-accept",
                   std::to_string(o.port), "-cert", g_dir + "/server.pem", "-key", g_dir + "/server.key"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/tls-handshake-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_dir = tmpl;
    gnutls_global_init();
    int rc = 1;
    if (startPeers()) {
        benchutil::TimeReporter reporter;
        rc = benchutil::run_benchmarks(argc, argv, reporter);
        for (const char* label : {"full_0A", "resumed_0A", "full_05", "resumed_05"})
            reporter.print_pair(std::string("handshake ") + label,
                                std::string("BM_engine_") + label + "/min_time:1.000",
                                std::string("BM_gnutls_") + label + "/min_time:1.000", 1.0);
        for (const char* label : {"bulk_02", "bulk_05", "bulk_0A"})
            reporter.print_pair(label, std::string("BM_engine_") + label + "/iterations:2",
                                std::string("BM_gnutls_") + label + "/iterations:2", 1.0);
        for (const char* peer : {"gnutls", "openssl"})
            for (const char* mode : {"new", "reuse"})
                reporter.print_pair(std::string("s_time -") + mode + " 02 vs " + peer,
                                    std::string("BM_engine_stime_") + mode + "/iterations:1/manual_time",
                                    std::string("BM_") + peer + "_stime_" + mode + "/iterations:1/manual_time",
                                    1.0);
    } else {
        std::fprintf(stderr, "tls_handshake_bench: could not make the key database\n");
    }
    for (auto* peers : {&g_engine, &g_gnutls, &g_openssl})
        for (auto& p : *peers)
            stop(p.second);
    gnutls_global_deinit();
    std::system(("rm -rf " + g_dir).c_str());
    return rc;
}
