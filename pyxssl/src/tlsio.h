// Socket I/O of the SSL engine on one descriptor. A blocking wait uses poll
// (a receive timeout set on the socket bounds it); in non-blocking mode a
// descriptor that would block answers 502 and nothing is lost.
#ifndef TLSIO_H
#define TLSIO_H

#include <cstddef>

#include "tlscrypto.h"

class TLSSocketIO {
public:
    TLSSocketIO(int fd, bool nonBlockingMode) : m_fd(fd), m_nonBlocking(nonBlockingMode) {}
    int descriptor() const { return m_fd; }
    bool nonBlockingMode() const { return m_nonBlocking; }
    // Appends to buffer until it holds want bytes. 0, 420 (the peer closed),
    // 406 (error or timeout), 502 (would block, only when wait is false:
    // the non-blocking mode, and a close that must not block).
    int fill(TLSBytes& buffer, std::size_t want, bool wait);
    // Sends from the front of buffer, erasing what went; same codes.
    int drain(TLSBytes& buffer, bool wait);

private:
    int waitFor(short events);
    int m_fd;
    bool m_nonBlocking;
};

#endif
