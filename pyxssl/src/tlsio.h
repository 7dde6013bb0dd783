// Socket I/O of the SSL engine on one descriptor. A blocking wait uses poll
// (a receive timeout set on the socket bounds it); in non-blocking mode a
// descriptor that would block answers 502 and nothing is lost. A handshake
// also has one deadline for all its waits.
#ifndef TLSIO_H
#define TLSIO_H

#include <chrono>
#include <cstddef>

#include "tlscrypto.h"

namespace tlsio {
using Clock = std::chrono::steady_clock;
// A handshake lasts at most this long, or the socket's receive timeout when longer.
constexpr std::chrono::milliseconds kHandshakeDeadline{30000};
Clock::time_point now();
#ifdef PYX_TLS_TEST_HOOKS
// Moves the clock of every deadline ahead, so tests need not wait for one.
void advanceClockForTests(std::chrono::milliseconds by);
// How many deadlines have started running in this process.
unsigned deadlinesStartedForTests();
#endif
}  // namespace tlsio

class TLSSocketIO {
public:
    TLSSocketIO(int fd, bool nonBlockingMode) : m_fd(fd), m_nonBlocking(nonBlockingMode) {}
    int descriptor() const { return m_fd; }
    bool nonBlockingMode() const { return m_nonBlocking; }
    // Appends to buffer until it holds want bytes. 0, 420 (the peer closed),
    // 406 (error or timeout), 502 (would block, only when wait is false:
    // the non-blocking mode, and a close that must not block). Greedy: each
    // read takes what the socket holds, up to a record's worth, so buffer
    // may end up with more than want.
    int fill(TLSBytes& buffer, std::size_t want, bool wait, bool greedy = false);
    // Sends from the front of buffer, erasing what went; same codes.
    int drain(TLSBytes& buffer, bool wait);
    // The handshake's deadline runs from the next byte that moves either way
    // (the client's hello, the server's first byte in); past it every call
    // answers 406.
    void startDeadline();
    void stopDeadline() { m_deadline = Deadline::Off; }

private:
    enum class Deadline { Off, Armed, Running };
    int waitFor(short events);
    void moved();
    bool pastDeadline() const;
    int m_fd;
    bool m_nonBlocking;
    Deadline m_deadline = Deadline::Off;
    std::chrono::milliseconds m_deadlineLength{0};
    int m_handshakeReceiveTimeout = -1;  // milliseconds, -1 for none
    tlsio::Clock::time_point m_deadlineAt{};
};

#endif
