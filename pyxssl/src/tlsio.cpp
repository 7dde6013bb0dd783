// Socket I/O (tlsio.h).
#include "tlsio.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "pyxtlsapi.h"

namespace {

// The receive timeout of the socket in milliseconds, -1 for none.
int receiveTimeout(int fd) {
    timeval tv{};
    socklen_t n = sizeof tv;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &n) != 0 || (tv.tv_sec == 0 && tv.tv_usec == 0))
        return -1;
    return static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

}  // namespace

int TLSSocketIO::waitFor(short events) {
    pollfd p{m_fd, events, 0};
    int timeout = events == POLLIN ? receiveTimeout(m_fd) : -1;
    for (;;) {
        int r = poll(&p, 1, timeout);
        if (r > 0)
            return PYX_OK;
        if (r == 0)
            return PYX_ERROR_IO;
        if (errno != EINTR)
            return PYX_ERROR_IO;
    }
}

int TLSSocketIO::fill(TLSBytes& buffer, std::size_t want, bool wait) {
    while (buffer.size() < want) {
        unsigned char chunk[16384 + 2048 + 5];
        std::size_t n = want - buffer.size();
        if (n > sizeof chunk)
            n = sizeof chunk;
        ssize_t r = recv(m_fd, chunk, n, MSG_DONTWAIT);
        if (r > 0) {
            buffer.insert(buffer.end(), chunk, chunk + r);
            continue;
        }
        if (r == 0)
            return PYX_ERROR_SOCKET_CLOSED;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNRESET ? PYX_ERROR_SOCKET_CLOSED : PYX_ERROR_IO;
        if (!wait)
            return PYX_WOULD_BLOCK;
        int rc = waitFor(POLLIN);
        if (rc != PYX_OK)
            return rc;
    }
    return PYX_OK;
}

int TLSSocketIO::drain(TLSBytes& buffer, bool wait) {
    std::size_t sent = 0;
    int rc = PYX_OK;
    while (sent < buffer.size()) {
        ssize_t r = send(m_fd, buffer.data() + sent, buffer.size() - sent,
                         MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait) {
                rc = PYX_WOULD_BLOCK;
                break;
            }
            rc = waitFor(POLLOUT);
            if (rc != PYX_OK)
                break;
            continue;
        }
        rc = PYX_ERROR_IO;
        break;
    }
    buffer.erase(buffer.begin(), buffer.begin() + sent);
    return rc;
}
