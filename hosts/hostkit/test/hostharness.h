// Runs a harness program (nshost, branthost, txhost) on a free port of
// 127.0.0.1 with a configuration of the test's, and writes the engine side's
// files: a bootstrap file whose admin queue the link client verifies, and the
// test router's rules.
#ifndef HOSTKIT_HOSTHARNESS_H
#define HOSTKIT_HOSTHARNESS_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"

namespace hostharness {

inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The program is one of the build's, or a path of its own.
class Harness {
public:
    explicit Harness(const std::string& program) : program_(program) {}
    ~Harness() {
        if (pid_ > 0)
            stop(SIGKILL);
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    const std::string& root() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    void put(const std::string& name, const std::string& bytes) {
        std::string path = file(name);
        pyxtest::run("mkdir -p '" + path.substr(0, path.rfind('/')) + "'");
        pyxtest::write_file(path, bytes);
    }

    // The bootstrap file eng/boot.properties and eng/tmp/rules.properties.
    std::string engine(const std::vector<std::string>& rules, const std::string& more = "",
                       const std::string& router = "routercore.dll") {
        put("eng/lib/.keep", "");
        put("eng/logs/.keep", "");
        put("htdocs/index.html", "<p>index</p>\n");
        put("eng/boot.properties",
            "server.root=" + file("eng") + "\nqvl.library.path=" + pyxtest::bin_dir() +
                "\nqvl.commonserv.lib=" + router +
                "\nqvl.library.out=linkclient.dll\nqvl.tmp.dir=" + file("eng/tmp") +
                "\nqvl.logs.dir=" + file("eng/logs") +
                "\nqvl.adminqueue=admin\nqvl.srvgrp.admin.type=FASTLINK\n"
                "qvl.srvgrp.admin.clonescount=1\nqvl.srvgrp.admin.clone1.type=local\n"
                "qvl.native.log.level=ERROR|INFORM|WARNING|TRACE\n"
                "qvl.plugin.log.level=ERROR|INFORM|WARNING|TRACE\n" +
                more);
        std::string text;
        for (const auto& r : rules) text += r + "\n";
        put("eng/tmp/rules.properties", text);
        return file("eng/boot.properties");
    }

    // Starts the program on conf (written to conf/host.conf) and waits for
    // its first port line; false when it ended first.
    bool start(const std::string& conf) {
        put("conf/host.conf", conf);
        int out[2];
        if (pipe(out) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            std::string err = file("stderr.log");
            FILE* e = std::fopen(err.c_str(), "a");
            if (e)
                dup2(fileno(e), 2);
            close(out[0]);
            close(out[1]);
            std::string bin = program_[0] == '/' ? program_ : pyxtest::bin_dir() + "/" + program_;
            std::string cf = file("conf/host.conf");
            execl(bin.c_str(), bin.c_str(), "-f", cf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        const std::string mark = "listening on 127.0.0.1 port ";
        for (;;) {
            size_t at = stdout_.find(mark);
            if (at != std::string::npos && stdout_.find('\n', at) != std::string::npos) {
                port_ = std::atoi(stdout_.c_str() + at + mark.size());
                return true;
            }
            if (!read_some(30000)) {
                stop(SIGKILL);
                return false;
            }
        }
    }

    // SIGTERM (or the signal) and the exit status; -1 when killed.
    int stop(int sig = SIGTERM) {
        if (pid_ <= 0)
            return status_;
        kill(pid_, sig);
        while (read_some(30000)) {
        }
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        close(out_);
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::string& output() const { return stdout_; }
    std::string errors() const { return pyxtest::read_file(file("stderr.log")); }
    std::string trace() const {
        std::string all;
        pyxtest::run("cat " + file("eng/logs") + "/trace.log.* 2>/dev/null", &all);
        return all;
    }
    std::string script_log() const { return pyxtest::read_file(file("eng/tmp/script.log")); }

private:
    bool read_some(int ms) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return false;
        stdout_.append(buf, static_cast<size_t>(n));
        return true;
    }

    std::string program_;
    pyxtest::TempDir dir_;
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    int status_ = -1;
    std::string stdout_;
};

}  // namespace hostharness

#endif
