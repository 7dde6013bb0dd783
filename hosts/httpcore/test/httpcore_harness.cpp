#include "httpcore_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace httpcoretest {

namespace {

bool wait_exit(pid_t pid, int* status, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

std::string apache_binary() {
    return pyxtest::bin_dir() + "/apache";
}

std::string load(const std::string& record, const std::string& library) {
    return "LoadModule " + record + " " + pyxtest::bin_dir() + "/" + library + ".dll\n";
}

Server::Server(const std::string& extra, int threads) {
    mkdir(dir_.file("conf").c_str(), 0755);
    mkdir(dir_.file("logs").c_str(), 0755);
    mkdir(dir_.file("htdocs").c_str(), 0755);
    std::string conf = "ServerRoot " + dir_.path() +
                       "\nListen 127.0.0.1:0\nServerName localhost\nDocumentRoot htdocs\n"
                       "TypesConfig /etc/mime.types\nErrorLog logs/error_log\n"
                       "PidFile logs/httpd.pid\nLogLevel info\nTimeout 30\n"
                       "ThreadsPerChild " +
                       std::to_string(threads) + "\n" + extra + "\n";
    pyxtest::write_file(conf_path(), conf);
}

Server::~Server() {
    if (pid_ > 0)
        stop(9);
}

void Server::put(const std::string& name, const std::string& bytes, bool executable) {
    std::string path = dir_.file(name);
    for (size_t at = path.find('/', dir_.path().size() + 1); at != std::string::npos;
         at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    pyxtest::write_file(path, bytes);
    chmod(path.c_str(), executable ? 0755 : 0644);
}

bool Server::start() {
    std::string bin = apache_binary();
    std::string root = dir_.path();
    std::string conf = conf_path();
    char* argv[] = {const_cast<char*>(bin.c_str()),  const_cast<char*>("-d"),
                    const_cast<char*>(root.c_str()), const_cast<char*>("-f"),
                    const_cast<char*>(conf.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string err = dir_.file("logs/stderr");
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return false;
    for (int i = 0; i < 1000; ++i) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pyxtest::write_file(dir_.file("logs/exit"),
                                "exit status " + std::to_string(status) + "\n");
            pid_ = -1;
            return false;
        }
        std::string log = error_log();
        size_t at = log.find("listening on 127.0.0.1 port ");
        if (at != std::string::npos &&
            log.find("resuming normal operations") != std::string::npos) {
            port_ = std::atoi(log.c_str() + at + 28);
            return port_ > 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int Server::stop(int sig) {
    if (pid_ <= 0)
        return -1;
    kill(pid_, sig);
    int status = 0;
    if (!wait_exit(pid_, &status, 20000)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Server::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string Server::error_log() const {
    return pyxtest::read_file(dir_.file("logs/error_log")) +
           pyxtest::read_file(dir_.file("logs/stderr")) +
           pyxtest::read_file(dir_.file("logs/exit"));
}

std::string curl(const std::string& args, int* exit_code) {
    std::string out;
    int rc = pyxtest::run("curl -s --max-time 60 " + args, &out);
    if (exit_code)
        *exit_code = rc;
    return out;
}

int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string exchange(int port, const std::string& bytes, bool x) {
    std::string out;
    int fd = connect_to(port);
    if (fd < 0)
        return out;
    std::string data = bytes;
    if (x)
        for (char& c : data) c ^= 0x5A;
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    char buf[4096];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 1000) <= 0)
            continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (x)
        for (char& c : out) c ^= 0x5A;
    return out;
}

namespace {

bool send_all(int fd, const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

Attack::Attack(int port, int slow, int idle) {
    bool ok = true;
    for (int i = 0; i < slow && ok; ++i) {
        int fd = connect_to(port);
        ok = fd >= 0 && send_all(fd, "GET /a.html HTTP/1.1\r\nHost: x\r\n");
        slow_.push_back(fd);
    }
    for (int i = 0; i < idle && ok; ++i) {
        int fd = connect_to(port);
        ok = fd >= 0 && send_all(fd, "GET /a.html HTTP/1.1\r\nHost: x\r\n\r\n");
        idle_.push_back(fd);
    }
    // Each idle connection reads its whole answer before it falls silent.
    for (int fd : idle_) {
        std::string got;
        char buf[4096];
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ok && got.find("\r\n\r\n") == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 1000) <= 0)
                continue;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                ok = false;
            else
                got.append(buf, static_cast<size_t>(n));
        }
        ok = ok && got.find("\r\n\r\n") != std::string::npos;
    }
    ready_ = ok;
    thread_ = std::thread([this] { run(); });
}

Attack::~Attack() {
    stop_ = true;
    thread_.join();
    for (int fd : slow_)
        if (fd >= 0)
            close(fd);
    for (int fd : idle_)
        if (fd >= 0)
            close(fd);
}

int Attack::closed() {
    return closed_.load();
}

void Attack::run() {
    std::vector<pollfd> fds;
    for (int fd : slow_) fds.push_back({fd, POLLIN, 0});
    for (int fd : idle_) fds.push_back({fd, POLLIN, 0});
    auto next_byte = std::chrono::steady_clock::now();
    while (!stop_) {
        if (std::chrono::steady_clock::now() >= next_byte) {
            next_byte += std::chrono::seconds(1);
            for (size_t i = 0; i < slow_.size(); ++i)
                if (fds[i].fd >= 0)
                    send(fds[i].fd, "X", 1, MSG_NOSIGNAL);
        }
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        char buf[4096];
        for (pollfd& p : fds) {
            if (p.fd < 0 || !p.revents)
                continue;
            if (recv(p.fd, buf, sizeof buf, 0) <= 0) {
                p.fd = -1;  // stays open on our side; closed by the destructor
                ++closed_;
            }
        }
    }
}

}  // namespace httpcoretest
