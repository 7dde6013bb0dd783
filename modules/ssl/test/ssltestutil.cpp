#include "ssltestutil.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace ssltest {

namespace {

void copy(const std::string& from, const std::string& to) {
    pyxtest::write_file(to, pyxtest::read_file(from));
}

}  // namespace

Install::Install(Engine engine) {
    const std::string bin = pyxtest::bin_dir();
    copy(bin + "/libmodsecure.so", dir_.file("libmodsecure.so"));
    copy(bin + "/apache", dir_.file("apache"));
    chmod(dir_.file("apache").c_str(), 0755);
    std::string stubs = bin + "/../sslstub/";
    if (engine == Engine::kStub)
        copy(stubs + "full/libpyxtls.so", dir_.file("libpyxtls.so"));
    else if (engine == Engine::kStubWithoutStrerror)
        copy(stubs + "nostrerror/libpyxtls.so", dir_.file("libpyxtls.so"));
    // The real engine needs its own libraries beside it: the build directory.
    real_ = engine == Engine::kReal;
    script("");
}

std::string Install::load() const {
    return "LoadModule orvo_ssl_module " + (real_ ? pyxtest::bin_dir() : dir_.path()) +
           "/modsecure.dll\n";
}

void Install::script(const std::string& text) const {
    pyxtest::write_file(dir_.file("stub.script"), text);
}

std::string Install::calls() const {
    return pyxtest::read_file(dir_.file("stub.log"));
}

void Install::clear_calls() const {
    pyxtest::write_file(dir_.file("stub.log"), "");
}

int port_of(const std::string& log, const std::string& ip) {
    std::string key = "listening on " + ip + " port ";
    size_t at = log.find(key);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + key.size());
}

std::string http_get(int port, const std::string& ip, const std::string& path) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return out;
    }
    std::string req = "GET " + path + " HTTP/1.0\r\nHost: " + ip + "\r\n\r\n";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) < 0) {
        close(fd);
        return out;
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
    return out;
}

bool log_has(const httpcoretest::Server& s, const std::string& text, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (s.error_log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace ssltest
