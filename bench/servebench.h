// What the benchmarks of a local HTTP server under ab share: starting and
// stopping the peer processes, small file helpers, and one ab run read back.
#ifndef SERVEBENCH_H
#define SERVEBENCH_H

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace servebench {

struct Peer {
    pid_t pid = -1;
    int port = 0;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs args[0] from PATH with its standard error on /dev/null.
inline pid_t spawn(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stderr))
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// A loopback port that was free a moment ago.
inline int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

// Everything a command writes to its standard output.
inline std::string output_of(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Starts the HTTP server core on dir/apache.conf and reads its port from the
// error log once it listens and, when ready is given, has logged that too.
// False after tries polls 10 ms apart or, with watch_exit, once it exited.
inline bool start_apache(Peer& p, const std::string& bin, const std::string& dir, int tries = 500,
                         const char* ready = nullptr, bool watch_exit = false) {
    p.pid = spawn({bin + "/apache", "-d", dir, "-f", dir + "/apache.conf"});
    for (int i = 0; i < tries; ++i) {
        std::string log = slurp(dir + "/apache_error_log");
        size_t at = log.find("listening on 127.0.0.1 port ");
        if (at != std::string::npos && (!ready || log.find(ready) != std::string::npos)) {
            p.port = std::atoi(log.c_str() + at + 28);
            return true;
        }
        if (watch_exit && waitpid(p.pid, nullptr, WNOHANG) == p.pid) {
            p.pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Starts nginx on a free port: keep_alive goes into its http block and
// server_tail after the port of its one server block's listen line.
inline bool start_nginx(Peer& p, const std::string& dir, const std::string& keep_alive,
                        const std::string& server_tail) {
    p.port = free_port();
    spit(dir + "/nginx.conf",
         std::string(geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\nerror_log " +
             dir + "/nginx_error.log;\npid " + dir +
             "/nginx.pid;\nevents { worker_connections 1024; }\nhttp {\n access_log off;\n" +
             keep_alive + " server {\n  listen 127.0.0.1:" + std::to_string(p.port) + server_tail +
             "\n }\n}\n");
    p.pid = spawn({"nginx", "-p", dir, "-c", dir + "/nginx.conf", "-g", "daemon off;"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return waitpid(p.pid, nullptr, WNOHANG) == 0;
}

// The HTTP server core with the servlet-engine module on dir/eng/boot.properties
// (96 threads, no keep-alive), started as start_apache starts it.
inline bool start_engine_apache(Peer& p, const std::string& bin, const std::string& dir,
                                int tries) {
    spit(dir + "/apache.conf",
         "ServerRoot " + dir +
             "\nListen 127.0.0.1:0\nServerName localhost\nDocumentRoot htdocs\n"
             "TypesConfig /etc/mime.types\nErrorLog apache_error_log\nPidFile apache.pid\n"
             "LogLevel error\nThreadsPerChild 96\nKeepAlive Off\n"
             "LoadModule orvo_app_server_module " +
             bin + "/mod_orvo_enginelink.dll\nPdwRidAvidurConfig BootFile " + dir +
             "/eng/boot.properties\n");
    return start_apache(p, bin, dir, tries, "resuming normal operations", true);
}

// nginx in front of a loopback HTTP port (proxy_pass, no keep-alive either side).
inline bool start_nginx_proxy(Peer& p, const std::string& dir, int port) {
    return start_nginx(p, dir, "",
                       ";\n  keepalive_timeout 0;\n  location / { proxy_pass http://127.0.0.1:" +
                           std::to_string(port) + "; }");
}

inline void stop(Peer& p) {
    if (p.pid > 0) {
        kill(p.pid, SIGTERM);
        waitpid(p.pid, nullptr, 0);
        p.pid = -1;
    }
}

// The Java side of the road benchmarks (linktest.BenchEngine): a TCP and a
// pipe queue of the test engine, and the JDK's HTTP server beside them. It
// serves until its standard input closes.
struct JavaEngine {
    pid_t pid = -1;
    int to_java = -1;
    int link_port = 0, http_port = 0;
};

// Starts it and reads its "ready <link port> <HTTP port>".
inline bool start_java_engine(JavaEngine& e, const char* java, const char* classes,
                              const char* bin_dir, const std::string& pipe_queue) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        std::string library_path = std::string("-Djava.library.path=") + bin_dir;
        execl(java, java, "-cp", classes, library_path.c_str(), "linktest.BenchEngine",
              pipe_queue.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    e.pid = pid;
    e.to_java = in[1];
    FILE* from = fdopen(out[0], "r");
    char line[128] = {};
    return from && std::fgets(line, sizeof line, from) &&
           std::sscanf(line, "ready %d %d", &e.link_port, &e.http_port) == 2;
}

// Closes its input and waits for it (five seconds, then SIGKILL).
inline void stop_java_engine(JavaEngine& e) {
    if (e.to_java >= 0)
        close(e.to_java);
    e.to_java = -1;
    if (e.pid > 0) {
        int status = 0;
        for (int i = 0; i < 100 && waitpid(e.pid, &status, WNOHANG) == 0; ++i) usleep(50000);
        if (waitpid(e.pid, &status, WNOHANG) == 0) {
            kill(e.pid, SIGKILL);
            waitpid(e.pid, &status, 0);
        }
    }
    e.pid = -1;
}

struct AbResult {
    double rps = 0;
    double p50 = 0, p99 = 0;  // milliseconds
};

// One ab run against a loopback port; rps 0 when it failed, any request
// failed or, with require_2xx, any response was not 2xx.
inline AbResult ab(int port, const std::string& path, int clients, int requests, bool keepalive,
                   bool require_2xx) {
    AbResult r;
    std::string cmd = "ab -q -n " + std::to_string(requests) + " -c " + std::to_string(clients) +
                      " " + (keepalive ? "-k " : "") + "http://127.0.0.1:" + std::to_string(port) +
                      path + " 2>/dev/null";
    std::string out = output_of(cmd);
    size_t at = out.find("Requests per second:");
    if (at == std::string::npos || out.find("Failed requests:        0") == std::string::npos ||
        (require_2xx && out.find("Non-2xx responses") != std::string::npos))
        return r;
    r.rps = std::atof(out.c_str() + at + 20);
    if ((at = out.find("  50%")) != std::string::npos)
        r.p50 = std::atof(out.c_str() + at + 5);
    if ((at = out.find("  99%")) != std::string::npos)
        r.p99 = std::atof(out.c_str() + at + 5);
    return r;
}

// Each iteration is one ab run of GETs (2000 requests with one client, else
// 10 000) whose manual time is 1 / req/s; req/s, p50_ms and p99_ms are its counters.
inline void ab_get_iterations(benchmark::State& state, int port, const std::string& path,
                              int clients) {
    int requests = clients == 1 ? 2000 : 10000;
    for (auto _ : state) {
        AbResult r = ab(port, path, clients, requests, false, true);
        if (r.rps <= 0) {
            state.SkipWithError("ab failed");
            break;
        }
        state.SetIterationTime(1.0 / r.rps);
        state.counters["req/s"] = r.rps;
        state.counters["p50_ms"] = r.p50;
        state.counters["p99_ms"] = r.p99;
    }
}

}  // namespace servebench

#endif
