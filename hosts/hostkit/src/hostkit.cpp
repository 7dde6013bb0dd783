#include "hostkit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "reqparse.h"

namespace hostkit {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Words separated by blanks; a double-quoted part keeps its blanks.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any || !word.empty())
                out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.empty())
        out.push_back(word);
    return out;
}

bool parse_address(const std::string& word, int* port) {
    const std::string prefix = "127.0.0.1:";
    if (word.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string digits = word.substr(prefix.size());
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *port = std::atoi(digits.c_str());
    return *port <= 65535;
}

// The Base64 body of the first PEM block of a file, and its bytes.
bool read_pem(const std::string& path, std::string* base64, std::string* der) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line, body;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 11, "-----BEGIN ") == 0) {
            inside = true;
        } else if (line.compare(0, 9, "-----END ") == 0) {
            break;
        } else if (inside) {
            body += line;
        }
    }
    if (body.empty() || body.size() % 4 != 0)
        return false;
    std::string bytes(body.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                            reinterpret_cast<const unsigned char*>(body.data()),
                            static_cast<int>(body.size()));
    if (n < 0)
        return false;
    size_t pad = body.size() >= 2 && body[body.size() - 2] == '=' ? 2 : body.back() == '=' ? 1 : 0;
    bytes.resize(static_cast<size_t>(n) - pad);
    *base64 = body;
    *der = bytes;
    return true;
}

bool send_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A connection's bytes, buffered.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    // A line without its line feed; 0 at the end, -1 when longer than limit.
    int line(std::string* out, size_t limit) {
        out->clear();
        for (;;) {
            if (pos_ == len_ && !fill())
                return out->empty() ? 0 : -1;
            char c = buf_[pos_++];
            if (c == '\n')
                return 1;
            if (out->size() >= limit)
                return -1;
            *out += c;
        }
    }
    int read(char* out, int n) {
        if (pos_ == len_ && !fill())
            return 0;
        int k = std::min(n, static_cast<int>(len_ - pos_));
        std::memcpy(out, buf_ + pos_, static_cast<size_t>(k));
        pos_ += static_cast<size_t>(k);
        return k;
    }

private:
    bool fill() {
        for (;;) {
            ssize_t n = ::recv(fd_, buf_, sizeof buf_, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            pos_ = 0;
            len_ = static_cast<size_t>(n);
            return true;
        }
    }
    int fd_;
    char buf_[16384];
    size_t pos_ = 0, len_ = 0;
};

class Connection : public Exchange {
public:
    Connection(int fd, Reader* reader, const Config* config, bool keep_alive)
        : fd_(fd), reader_(reader), keep_alive_(keep_alive) {
        config_ = config;
    }
    int read_body(char* out, int n) override {
        if (remaining_ <= 0 || n <= 0)
            return 0;
        int k = reader_->read(out, static_cast<int>(std::min<long long>(n, remaining_)));
        if (k <= 0) {
            failed_ = true;
            return -1;
        }
        remaining_ -= k;
        return k;
    }
    int write(const char* data, int n) override {
        if (!started_ && !start_response())
            return -1;
        if (failed_ || n < 0)
            return -1;
        if (head_only_ || n == 0)
            return n;
        if (!send_all(fd_, data, static_cast<size_t>(n))) {
            failed_ = true;
            return -1;
        }
        return n;
    }
    void set_body(long long length) { remaining_ = length > 0 ? length : 0; }
    void set_head_only(bool on) { head_only_ = on; }
    // After the handler: whether the connection can take another request.
    bool reusable() {
        if (!started_ && !failed_)
            respond(500, reason_of(500), "");
        if (!keep_alive_)
            return false;
        char sink[8192];
        while (!failed_ && remaining_ > 0 && read_body(sink, sizeof sink) > 0) {
        }
        return keep_alive_ && !failed_ && remaining_ == 0;
    }

protected:
    bool send_head(const std::string& head) override {
        bool length_known = false;
        for (const auto& h : out_headers)
            if (strcasecmp(h.first.c_str(), "Content-Length") == 0)
                length_known = true;
        if (!length_known)
            keep_alive_ = false;
        std::string all = head + (keep_alive_ ? "" : "Connection: close\r\n") + "\r\n";
        if (!send_all(fd_, all.data(), all.size())) {
            failed_ = true;
            return false;
        }
        return true;
    }

    bool send_raw(const std::string& bytes) override {
        keep_alive_ = false;
        if (!send_all(fd_, bytes.data(), bytes.size())) {
            failed_ = true;
            return false;
        }
        return true;
    }

private:
    int fd_;
    Reader* reader_;
    bool keep_alive_;
    bool failed_ = false;
    long long remaining_ = 0;
};

// Decimal in 0 .. 2^63-1, nothing else.
long long content_length_of(const std::string* text) {
    if (!text || text->empty() || text->size() > 18 ||
        text->find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoll(text->c_str());
}

struct Pool {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<int, const Listener*>> waiting;
    std::set<int> active;
    bool stopping = false;
};

void handle(int fd, const Listener* listener, const Config& config, const Handler& handler) {
    sockaddr_in peer{}, local{};
    socklen_t plen = sizeof peer, llen = sizeof local;
    getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen);
    char addr[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Reader reader(fd);
    for (;;) {
        httpcore::Limits limits;
        httpcore::HeadParser parser(limits);
        std::string line;
        int status = 0;
        bool any = false;
        for (;;) {
            int n = reader.line(&line, parser.line_limit() + 1);
            if (n == 0) {
                if (!any)
                    return;  // the client closed between requests
                status = 400;
                break;
            }
            any = true;
            if (n < 0) {
                status = parser.too_long();
                break;
            }
            int rc = parser.add_line(line);
            if (rc == 1)
                break;
            if (rc != 0) {
                status = rc;
                break;
            }
        }
        httpcore::RequestHead& head = parser.head();
        const std::string* connection = nullptr;
        for (const auto& f : head.fields)
            if (strcasecmp(f.first.c_str(), "Connection") == 0)
                connection = &f.second;
        bool keep = status == 0 &&
                    (head.proto_num >= 1001 ? !(connection && strcasecmp(connection->c_str(), "close") == 0)
                                            : connection && strcasecmp(connection->c_str(), "keep-alive") == 0);
        Connection ex(fd, &reader, &config, keep);
        ex.listener = listener;
        ex.remote_addr = addr;
        ex.local_port = ntohs(local.sin_port);
        if (status != 0) {
            ex.respond(status, reason_of(status), "");
            return;
        }
        ex.method = head.method;
        ex.uri = head.uri;
        ex.protocol = head.protocol;
        size_t q = head.uri.find('?');
        ex.path = head.uri.substr(0, q);
        if (q != std::string::npos)
            ex.query = head.uri.substr(q + 1);
        ex.headers = head.fields;
        const std::string* te = ex.header("Transfer-Encoding");
        if (te && strcasecmp(te->c_str(), "identity") != 0) {
            ex.respond(411, reason_of(411), "");
            return;
        }
        ex.content_length = content_length_of(ex.header("Content-Length"));
        ex.set_body(ex.content_length);
        ex.set_head_only(head.method == "HEAD");
        handler(ex);
        if (!ex.reusable())
            return;
    }
}

void worker(Pool* pool, const Config* config, const Handler* handler) {
    for (;;) {
        std::pair<int, const Listener*> job;
        {
            std::unique_lock<std::mutex> guard(pool->lock);
            pool->wake.wait(guard, [&] { return pool->stopping || !pool->waiting.empty(); });
            if (pool->stopping)
                return;
            job = pool->waiting.front();
            pool->waiting.pop_front();
            pool->active.insert(job.first);
        }
        handle(job.first, job.second, *config, *handler);
        {
            std::lock_guard<std::mutex> guard(pool->lock);
            pool->active.erase(job.first);
            ::close(job.first);
        }
    }
}

void acceptor(Pool* pool, int listen_fd, const Listener* listener) {
    for (;;) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        std::lock_guard<std::mutex> guard(pool->lock);
        if (pool->stopping) {
            ::close(fd);
            return;
        }
        pool->waiting.emplace_back(fd, listener);
        pool->wake.notify_one();
    }
}

}  // namespace

int config_from_args(const char* program, int argc, char** argv, Config* config) {
    const char* conf = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-f") == 0)
            conf = argv[i + 1];
    if (!conf) {
        std::fprintf(stderr, "usage: %s -f FILE\n", program);
        return 2;
    }
    std::string error;
    if (!read_config(conf, config, &error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    return 0;
}

bool read_config(const std::string& path, Config* config, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#')
            continue;
        Line line;
        size_t end = text.find_first_of(" \t", start);
        line.directive = text.substr(start, end == std::string::npos ? end : end - start);
        if (end != std::string::npos) {
            size_t r = text.find_first_not_of(" \t", end);
            line.rest = r == std::string::npos ? "" : text.substr(r);
        }
        line.words = split_words(line.rest);
        auto bad = [&](const char* what) {
            *error = path + ":" + std::to_string(number) + ": " + what;
            return false;
        };
        if (line.directive == "Listen" || line.directive == "Secure") {
            Listener l;
            if (line.words.empty() || !parse_address(line.words[0], &l.port))
                return bad("the address is not 127.0.0.1:PORT");
            if (line.directive == "Secure") {
                if (line.words.size() < 3)
                    return bad("Secure takes an address, a cipher and a certificate file");
                l.secure = true;
                l.cipher = line.words[1];
                if (line.words[2] != "-" &&
                    !read_pem(line.words[2], &l.cert_base64, &l.cert_der))
                    return bad("the certificate file cannot be read");
                if (line.words.size() > 3)
                    l.keysize = std::atoi(line.words[3].c_str());
            }
            config->listeners.push_back(l);
        } else if (line.directive == "ServerName" && !line.words.empty()) {
            config->server_name = line.words[0];
        } else if (line.directive == "DocumentRoot" && !line.words.empty()) {
            config->doc_root = line.words[0];
        } else if (line.directive == "Threads" && !line.words.empty()) {
            config->threads = std::max(1, std::atoi(line.words[0].c_str()));
        }
        config->lines.push_back(line);
    }
    if (config->listeners.empty())
        config->listeners.push_back(Listener());
    return true;
}

std::vector<std::pair<std::string, std::string>> pairs_of(const Line& line) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& w : line.words) {
        size_t eq = w.find('=');
        if (eq != std::string::npos && eq > 0)
            out.emplace_back(w.substr(0, eq), w.substr(eq + 1));
    }
    return out;
}

const std::string* Exchange::header(const char* name) const {
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name) == 0)
            return &h.second;
    return nullptr;
}

std::string Exchange::basic_user() const {
    const std::string* auth = header("Authorization");
    if (!auth || auth->size() < 6 || strncasecmp(auth->c_str(), "Basic ", 6) != 0)
        return "";
    std::string coded = auth->substr(6);
    while (!coded.empty() && coded.back() == ' ') coded.pop_back();
    if (coded.empty() || coded.size() % 4 != 0)
        return "";
    std::string bytes(coded.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                            reinterpret_cast<const unsigned char*>(coded.data()),
                            static_cast<int>(coded.size()));
    if (n < 0)
        return "";
    bytes.resize(static_cast<size_t>(n));
    size_t colon = bytes.find(':');
    if (colon == std::string::npos)
        return "";
    return bytes.substr(0, colon);
}

int Exchange::getc() {
    char c;
    return read_body(&c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

bool Exchange::start_response() {
    if (started_)
        return true;
    if (before_head) {
        auto hook = before_head;
        before_head = nullptr;
        hook(*this);
    }
    started_ = true;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                       (reason.empty() ? reason_of(status) : reason) + "\r\n";
    for (const auto& h : out_headers) {
        // A header the adapter passes on is not allowed to split the head.
        if (h.first.find_first_of("\r\n") != std::string::npos ||
            h.second.find_first_of("\r\n") != std::string::npos)
            continue;
        head += h.first + ": " + h.second + "\r\n";
    }
    return send_head(head);
}

bool Exchange::start_response_raw(const std::string& header_text) {
    if (started_)
        return false;
    started_ = true;
    std::string line = reason.empty() ? reason_of(status) : reason;
    if (line.find_first_of("\r\n") != std::string::npos)
        line = reason_of(status);
    return send_raw("HTTP/1.1 " + std::to_string(status) + " " + line +
                    "\r\nConnection: close\r\n" + header_text);
}

std::string Exchange::translate(const std::string& virtual_path) const {
    if (!config_ || config_->doc_root.empty() || virtual_path.empty() || virtual_path[0] != '/')
        return "";
    size_t at = 0;
    while (at != std::string::npos) {
        size_t next = virtual_path.find('/', at + 1);
        std::string seg = virtual_path.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        if (seg == "..")
            return "";
        at = next;
    }
    return config_->doc_root + virtual_path;
}

void Exchange::serve_static() {
    if (method != "GET" && method != "HEAD") {
        respond(405, reason_of(405), "");
        return;
    }
    std::string file = translate(path);
    struct stat st;
    if (!file.empty() && stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        file += "/index.html";
    std::ifstream in(file, std::ios::binary);
    if (file.empty() || !in || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        respond(404, reason_of(404), "");
        return;
    }
    std::stringstream body;
    body << in.rdbuf();
    std::string bytes = body.str();
    status = 200;
    reason = reason_of(200);
    std::string type = mime_type(file);
    out_headers.emplace_back("Content-Type", type.empty() ? "text/plain" : type);
    out_headers.emplace_back("Content-Length", std::to_string(bytes.size()));
    if (start_response())
        write(bytes.data(), static_cast<int>(bytes.size()));
}

void Exchange::respond(int code, const std::string& why, const std::string& body) {
    status = code;
    reason = why;
    out_headers.emplace_back("Content-Type", "text/plain");
    out_headers.emplace_back("Content-Length", std::to_string(body.size()));
    if (start_response() && !body.empty())
        write(body.data(), static_cast<int>(body.size()));
}

std::string mime_type(const std::string& file_name) {
    static const std::map<std::string, std::string> types = [] {
        std::map<std::string, std::string> m;
        std::ifstream in("/etc/mime.types");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream words(line);
            std::string type, ext;
            words >> type;
            while (words >> ext) m.emplace(lower(ext), type);
        }
        return m;
    }();
    size_t slash = file_name.rfind('/');
    size_t dot = file_name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    auto it = types.find(lower(file_name.substr(dot + 1)));
    return it == types.end() ? "" : it->second;
}

const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 414: return "Request-URI Too Long";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Unknown";
    }
}

int serve(Config& config, const Handler& handler, const std::function<void()>& on_shutdown,
          const std::function<bool()>& on_bound) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::vector<int> fds;
    for (Listener& l : config.listeners) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(l.port));
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd, 128) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1 port %d: %s\n", l.port,
                         std::strerror(errno));
            for (int f : fds) ::close(f);
            if (fd >= 0)
                ::close(fd);
            return 1;
        }
        l.port = ntohs(a.sin_port);
        fds.push_back(fd);
    }
    if (on_bound && !on_bound()) {
        for (int f : fds) ::close(f);
        return 1;
    }
    Pool pool;
    std::vector<std::thread> threads;
    for (int i = 0; i < config.threads; ++i)
        threads.emplace_back(worker, &pool, &config, &handler);
    std::vector<std::thread> acceptors;
    for (size_t i = 0; i < fds.size(); ++i) {
        acceptors.emplace_back(acceptor, &pool, fds[i], &config.listeners[i]);
        std::printf("listening on 127.0.0.1 port %d\n", config.listeners[i].port);
    }
    std::fflush(stdout);

    int signal_number = 0;
    while (sigwait(&stop, &signal_number) != 0) {
    }
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.stopping = true;
        for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
        for (int fd : pool.active) ::shutdown(fd, SHUT_RDWR);
        for (auto& w : pool.waiting) ::close(w.first);
        pool.waiting.clear();
        pool.wake.notify_all();
    }
    for (auto& t : acceptors) t.join();
    for (auto& t : threads) t.join();
    for (int fd : fds) ::close(fd);
    if (on_shutdown)
        on_shutdown();
    std::fflush(stdout);
    return 0;
}

}  // namespace hostkit
