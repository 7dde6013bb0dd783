// Byte streams for the link's tests: a memory transport whose reads can be
// cut short, and a socket pair transport.
#ifndef LINK_TEST_LINKTESTIO_H
#define LINK_TEST_LINKTESTIO_H

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "linkstream.h"

// Reads from input (at most max_read bytes a call), appends writes to output;
// fail_writes makes every write fail.
struct MemoryLink {
    std::string input;
    size_t pos = 0;
    size_t max_read = 1 << 20;
    std::string output;
    bool fail_writes = false;
    link_io io{&MemoryLink::read, &MemoryLink::write, this};

    static int read(void* context, int, std::intptr_t, char* buffer, int count) {
        auto* m = static_cast<MemoryLink*>(context);
        size_t n = m->input.size() - m->pos;
        if (n > static_cast<size_t>(count))
            n = static_cast<size_t>(count);
        if (n > m->max_read)
            n = m->max_read;
        std::memcpy(buffer, m->input.data() + m->pos, n);
        m->pos += n;
        return static_cast<int>(n);
    }
    static int write(void* context, int, std::intptr_t, const char* bytes, int count) {
        auto* m = static_cast<MemoryLink*>(context);
        if (m->fail_writes)
            return -1;
        m->output.append(bytes, static_cast<size_t>(count));
        return count;
    }
};

// The socket transport of a socket pair end: handle is the descriptor.
inline int socket_read(void*, int, std::intptr_t handle, char* buffer, int count) {
    return static_cast<int>(
        ::recv(static_cast<int>(handle), buffer, static_cast<size_t>(count), 0));
}
inline int socket_write(void*, int, std::intptr_t handle, const char* bytes, int count) {
    return static_cast<int>(
        ::send(static_cast<int>(handle), bytes, static_cast<size_t>(count), MSG_NOSIGNAL));
}
inline const link_io* socket_io() {
    static const link_io io{socket_read, socket_write, nullptr};
    return &io;
}

// Wire bytes: a 16-bit number, an item header with its data, a packet.
inline std::string be16(unsigned v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}
inline std::string item(unsigned type, const std::string& data, int length = -1) {
    return be16(type) + be16(length < 0 ? static_cast<unsigned>(data.size()) : length) + data;
}
inline std::string packet(unsigned kind, const std::string& payload, int length = -1) {
    return be16(kind) + be16(1) +
           be16(length < 0 ? static_cast<unsigned>(payload.size()) : length) + payload;
}

#endif
