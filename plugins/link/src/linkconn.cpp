// Connections of the link client: TCP and named pipes, the connect retries
// and the process-wide cache of host addresses.
#include "linkconn.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platerror.h"
#include "platnet.h"
#include "platpipe.h"
#include "platsettings.h"
#include "qvllog.h"

namespace {

constexpr int kLookupNoAddress = pyxplat::kWsaNoData;

std::atomic<int> g_inet_attempts{1};
std::atomic<int> g_pipe_retries{1};
// The logger of the most recent connect_to_queue, for the transport functions.
std::atomic<qvl_logger*> g_logger{nullptr};

struct CachedAddress {
    std::string host;
    in_addr address;
};

std::mutex& cache_lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::vector<CachedAddress>& cache() {
    static auto* entries = new std::vector<CachedAddress>;
    return *entries;
}

bool equal_nocase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Oldest entry first; new entries go behind the ones there.
bool cached(const char* host, in_addr* address) {
    std::lock_guard<std::mutex> guard(cache_lock());
    for (const CachedAddress& e : cache()) {
        if (equal_nocase(e.host, host)) {
            *address = e.address;
            return true;
        }
    }
    return false;
}

// The first address of the host, through the platform's lookups. 0, or the
// lookup's error.
int lookup_host(const char* host, in_addr* address) {
    std::vector<in_addr> found;
    int error = pyxplat::resolve_host(host, &found);
    if (error != 0)
        return error;
    if (found.empty())
        return kLookupNoAddress;
    *address = found.front();
    return 0;
}

char* copy_text(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void set_option(int sd, int level, int option, const char* failure) {
    link_set_option(sd, level, option, failure, g_logger.load());
}

// A connect that cannot complete within the link's bound (a clone whose
// backlog is full drops it unanswered) fails as a refused one does.
int connect_within_bound(int sd, const sockaddr_in& to) {
    int flags = fcntl(sd, F_GETFL);
    if (flags < 0 || fcntl(sd, F_SETFL, flags | O_NONBLOCK) != 0)
        return connect(sd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    int rc = connect(sd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno == EINPROGRESS) {
        std::int64_t until = link_deadline_ms();
        int ready;
        pollfd wait{sd, POLLOUT, 0};
        do {
            ready = poll(&wait, 1, link_ms_left(until));
        } while (ready < 0 && errno == EINTR);
        int error = ETIMEDOUT;
        socklen_t size = sizeof error;
        if (ready > 0 && getsockopt(sd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        rc = error == 0 ? 0 : -1;
        errno = error;
    }
    int error = errno;
    fcntl(sd, F_SETFL, flags);
    errno = error;
    return rc;
}

// Waits for bytes of a connection whose peer must answer by until_ms.
bool readable_by(int is_tcp, std::intptr_t handle, std::int64_t until_ms) {
    if (!is_tcp)
        return pyxplat::pipe_wait_readable(reinterpret_cast<pyxplat::Pipe*>(handle),
                                           static_cast<std::uint32_t>(link_ms_left(until_ms))) !=
               pyxplat::kErrorSemTimeout;
    for (;;) {
        pollfd wait{static_cast<int>(handle), POLLIN, 0};
        int rc = poll(&wait, 1, link_ms_left(until_ms));
        if (rc != 0 && !(rc < 0 && errno == EINTR))
            return true;
        if (rc == 0)
            return false;
    }
}

int io_read_until(void* until_ms, int is_tcp, std::intptr_t handle, char* buffer, int count) {
    if (!readable_by(is_tcp, handle, *static_cast<std::int64_t*>(until_ms))) {
        qvlu_log(g_logger.load(), QVL_LOG_WARNING, "hv_read_domain_link: no answer within %u ms\n",
                 static_cast<unsigned>(pyxplat::settings().linkIdleMs));
        return -1;
    }
    return hv_read_domain_link(is_tcp, handle, buffer, count, 0);
}

int io_read(void*, int is_tcp, std::intptr_t handle, char* buffer, int count) {
    return hv_read_domain_link(is_tcp, handle, buffer, count, 0);
}

int io_write(void*, int is_tcp, std::intptr_t handle, const char* bytes, int count) {
    return hv_write_domain_link(is_tcp, handle, bytes, count, 0);
}

}  // namespace

int link_connection_create(link_connection** slot, const char* name, int is_tcp) {
    if (!slot || !name || (is_tcp != 0 && is_tcp != 1))
        return QVL_INVALID_INPUT;
    auto* c = new (std::nothrow) link_connection;
    if (!c)
        return QVL_FAILURE;
    c->is_tcp = is_tcp;
    c->port = 0;
    c->host = nullptr;
    c->frozen = 0;
    c->name = copy_text(name);
    std::string path = std::string(kLinkPipePrefix) + name;
    c->pipe_path = c->name ? copy_text(path.c_str()) : nullptr;
    if (!c->name || !c->pipe_path) {
        link_connection_destroy(c);
        return QVL_FAILURE;
    }
    *slot = c;
    return QVL_SUCCESS;
}

int link_connection_set_port(link_connection* connection, int port) {
    if (!connection)
        return QVL_INVALID_INPUT;
    if (connection->frozen)
        return QVL_NOT_INITIALISED;
    connection->port = port;
    return QVL_SUCCESS;
}

int link_connection_set_host(link_connection* connection, const char* host) {
    if (!connection || !host)
        return QVL_INVALID_INPUT;
    if (connection->frozen)
        return QVL_NOT_INITIALISED;
    char* copy = copy_text(host);
    if (!copy)
        return QVL_FAILURE;
    std::free(connection->host);
    connection->host = copy;
    return QVL_SUCCESS;
}

int link_connection_destroy(link_connection* connection) {
    if (!connection)
        return QVL_INVALID_INPUT;
    std::free(connection->name);
    std::free(connection->pipe_path);
    std::free(connection->host);
    delete connection;
    return QVL_SUCCESS;
}

int connect_to_queue(link_connection* connection, std::intptr_t* handle, qvl_logger* logger) {
    if (!connection || !handle)
        return QVL_INVALID_INPUT;
    g_logger = logger;
    if (connection->is_tcp && (connection->port <= 0 || !connection->host))
        return QVL_NOT_INITIALISED;
    connection->frozen = 1;
    std::intptr_t h = connection->is_tcp
                          ? hv_open_inet_client_socket(connection->port, connection->host)
                          : hv_open_domain_client_socket(connection->pipe_path, logger);
    if (h == -1)
        return QVL_FAILURE;
    *handle = h;
    return QVL_SUCCESS;
}

void hv_set_con_retries(int inet_attempts, int pipe_retries, qvl_logger* logger) {
    if (inet_attempts <= 0 || pipe_retries <= 0) {
        qvlu_log(logger, QVL_LOG_ERROR,
                 "hv_set_con_retries: Invalid params ( %d, %d ), reverting to defaults.\n",
                 inet_attempts, pipe_retries);
        inet_attempts = 1;
        pipe_retries = 1;
    }
    g_inet_attempts = inet_attempts;
    g_pipe_retries = pipe_retries;
}

int hv_get_inet_attempts() {
    return g_inet_attempts;
}

int hv_init_ip_addr(const char* host, in_addr* address, qvl_logger* logger) {
    if (!host || !address)
        return QVL_FAILURE;
    int error = lookup_host(host, address);
    if (error != 0) {
        qvlu_log(logger, QVL_LOG_WARNING,
                 "hv_init_ip_addr - gethostbyname error %d. Cannot find host %s\n", error, host);
        return QVL_FAILURE;
    }
    std::lock_guard<std::mutex> guard(cache_lock());
    cache().push_back(CachedAddress{host, *address});
    return QVL_SUCCESS;
}

int hv_open_inet_client_socket(int port, const char* host) {
    qvl_logger* logger = g_logger;
    in_addr address{};
    if (!cached(host, &address)) {
        qvlu_log(logger, QVL_LOG_ERROR, "hv_open_inet_client_socket: should never get here.\n");
        if (hv_init_ip_addr(host, &address, logger) != 0) {
            qvlu_log(logger, QVL_LOG_ERROR,
                     "hv_open_inet_client_socket - no cached address found.\n");
            return -1;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr = address;
    int attempts = g_inet_attempts;
    int sd = -1;
    int error = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Not inherited by the web server's child processes.
        sd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sd < 0) {
            error = errno;
            qvlu_log(logger, QVL_LOG_INFORM, "open_inet_client_socket port %d sd %d errno %d\n",
                     port, sd, error);
            continue;
        }
        set_option(sd, IPPROTO_TCP, TCP_NODELAY,
                   "hv_open_inet_client_socket - setsockopt(TCP_NODELAY) err %d\n");
        set_option(sd, SOL_SOCKET, SO_REUSEADDR,
                   "hv_open_inet_client_socket - setsockopt(SO_REUSEADDR) err %d\n");
        set_option(sd, SOL_SOCKET, SO_KEEPALIVE,
                   "hv_open_inet_client_socket - setsockopt(SO_KEEPALIVE) err %d\n");
        if (connect_within_bound(sd, to) == 0)
            return sd;
        error = errno;
        qvlu_log(logger, QVL_LOG_INFORM, "hv_open_inet_client_socket - connect error %d\n", error);
        close(sd);
    }
    qvlu_log(logger, QVL_LOG_WARNING,
             "open_inet_client_socket port %d sd %d failed after %d attempts, error %d\n", port, sd,
             attempts, error);
    return -1;
}

std::intptr_t hv_open_domain_client_socket(const char* pipe_path, qvl_logger* logger) {
    using namespace pyxplat;
    Pipe* pipe = nullptr;
    int rc = pipe_open(&pipe, pipe_path);
    if (rc == 0)
        return reinterpret_cast<std::intptr_t>(pipe);
    if (rc != kErrorPipeBusy) {
        qvlu_log(logger, QVL_LOG_ERROR, "hv_open_domain_client_socket: CreateFile Error %d\n", rc);
        return -1;
    }
    int wait_rc = 0;
    for (int round = 0; round < 2; ++round) {
        wait_rc = pipe_wait(pipe_path, kPipeWaitDefault);
        if (wait_rc != 0)
            continue;
        rc = pipe_open(&pipe, pipe_path);
        if (rc == 0)
            return reinterpret_cast<std::intptr_t>(pipe);
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "hv_open_domain_client_socket: CreateFile Error %d\n",
                 rc);
    }
    sched_yield();
    qvlu_log(logger, QVL_LOG_BAD_INPUT, "hv_open_domain_client_socket: WaitNamedPipe error %d\n",
             wait_rc);
    return -1;
}

int hv_write_domain_link(int is_tcp, std::intptr_t handle, const char* bytes, int count,
                         int flags) {
    if (!is_tcp) {
        auto* pipe = reinterpret_cast<pyxplat::Pipe*>(handle);
        std::uint32_t written = 0;
        int rc = pyxplat::pipe_write(pipe, bytes, static_cast<std::uint32_t>(count), &written);
        if (rc == 0)
            rc = pyxplat::pipe_flush(pipe);
        if (rc != 0) {
            qvlu_log(g_logger.load(), QVL_LOG_WARNING, "hv_write_domain_link: WriteFile error %d\n",
                     rc);
            return -1;
        }
        return static_cast<int>(written);
    }
    // A peer that has gone must not end the web server with a signal.
    ssize_t n =
        send(static_cast<int>(handle), bytes, static_cast<size_t>(count), flags | MSG_NOSIGNAL);
    if (n <= 0)
        qvlu_log(g_logger.load(), QVL_LOG_WARNING, "hv_write_domain_link: send error %d\n",
                 n < 0 ? errno : 0);
    return static_cast<int>(n);
}

int hv_read_domain_link(int is_tcp, std::intptr_t handle, char* buffer, int count, int flags) {
    if (!is_tcp) {
        std::uint32_t got = 0;
        int rc = pyxplat::pipe_read(reinterpret_cast<pyxplat::Pipe*>(handle), buffer,
                                    static_cast<std::uint32_t>(count), &got);
        if (rc != 0) {
            qvlu_log(g_logger.load(), QVL_LOG_WARNING, "hv_read_domain_link: ReadFile error %d\n",
                     rc);
            return -1;
        }
        return static_cast<int>(got);
    }
    ssize_t n = recv(static_cast<int>(handle), buffer, static_cast<size_t>(count), flags);
    if (n <= 0)
        qvlu_log(g_logger.load(), QVL_LOG_WARNING, "hv_read_domain_link: recv error %d\n",
                 n < 0 ? errno : 0);
    return static_cast<int>(n);
}

int hv_close_link(int is_tcp, std::intptr_t handle) {
    if (is_tcp) {
        close(static_cast<int>(handle));
        return 0;
    }
    if (pyxplat::pipe_close(reinterpret_cast<pyxplat::Pipe*>(handle)) != 0) {
        qvlu_log(g_logger.load(), QVL_LOG_WARNING, "hv_close_link error\n");
        return -1;
    }
    return 0;
}

const link_io* link_client_io() {
    static const link_io io{io_read, io_write, nullptr};
    return &io;
}

link_io link_client_io_until(std::int64_t* until_ms) {
    return link_io{io_read_until, io_write, until_ms};
}
