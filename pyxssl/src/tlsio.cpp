// Socket I/O (tlsio.h).
#include "tlsio.h"

#include <algorithm>
#include <atomic>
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

#ifdef PYX_TLS_TEST_HOOKS
std::atomic<long long> g_clockAhead{0};  // milliseconds
std::atomic<unsigned> g_deadlinesStarted{0};
#endif

}  // namespace

namespace tlsio {

Clock::time_point now() {
#ifdef PYX_TLS_TEST_HOOKS
    return Clock::now() + std::chrono::milliseconds(g_clockAhead.load());
#else
    return Clock::now();
#endif
}

#ifdef PYX_TLS_TEST_HOOKS
void advanceClockForTests(std::chrono::milliseconds by) { g_clockAhead += by.count(); }
unsigned deadlinesStartedForTests() { return g_deadlinesStarted.load(); }
#endif

}  // namespace tlsio

void TLSSocketIO::startDeadline() {
    m_deadline = Deadline::Armed;
    m_handshakeReceiveTimeout = receiveTimeout(m_fd);
    m_deadlineLength = std::max(tlsio::kHandshakeDeadline,
                                std::chrono::milliseconds(m_handshakeReceiveTimeout));
}

void TLSSocketIO::moved() {
    if (m_deadline == Deadline::Armed) {
        m_deadline = Deadline::Running;
        m_deadlineAt = tlsio::now() + m_deadlineLength;
#ifdef PYX_TLS_TEST_HOOKS
        ++g_deadlinesStarted;
#endif
    }
}

bool TLSSocketIO::pastDeadline() const {
    return m_deadline == Deadline::Running && tlsio::now() >= m_deadlineAt;
}

int TLSSocketIO::waitFor(short events) {
    pollfd p{m_fd, events, 0};
    // A handshake reads the socket's timeout once, at its start.
    int timeout = events != POLLIN                ? -1
                  : m_deadline != Deadline::Off ? m_handshakeReceiveTimeout
                                                : receiveTimeout(m_fd);
    if (m_deadline == Deadline::Running) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadlineAt - tlsio::now());
        if (left.count() <= 0)
            return PYX_ERROR_IO;
        // Rounded up, so a wait does not end just short of the deadline.
        int bound = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
        timeout = timeout < 0 ? bound : std::min(timeout, bound);
    }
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

int TLSSocketIO::fill(TLSBytes& buffer, std::size_t want, bool wait, bool greedy) {
    while (buffer.size() < want) {
        if (pastDeadline())
            return PYX_ERROR_IO;
        unsigned char chunk[16384 + 2048 + 5];
        std::size_t n = greedy ? sizeof chunk : want - buffer.size();
        if (n > sizeof chunk)
            n = sizeof chunk;
        ssize_t r = recv(m_fd, chunk, n, MSG_DONTWAIT);
        if (r > 0) {
            moved();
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
        if (pastDeadline()) {
            rc = PYX_ERROR_IO;
            break;
        }
        ssize_t r = send(m_fd, buffer.data() + sent, buffer.size() - sent,
                         MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            moved();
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
