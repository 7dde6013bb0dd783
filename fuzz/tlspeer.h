// The driver shared by the handshake fuzz targets: the input is all the
// peer ever sends, written ahead into a socket pair whose other end the
// engine side under test reads and writes.
#ifndef FUZZ_TLSPEER_H
#define FUZZ_TLSPEER_H

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pyxkryattachinfo.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "tlsenvironment.h"
#include "tlshandshake.h"
#include "tlsrecord.h"

namespace tlspeer {

struct Environment {
    PYXKRYCompositeAlgorithmFactory factory;
    std::shared_ptr<TLSEnvironment> environment = std::make_shared<TLSEnvironment>();
    Environment() { factory.attachImpl(PYXKRYAttachInfo::SOFTWARE()); }
};

// Every suite and both protocol versions, so the input picks among them all.
inline void offerAll(TLSHandshakeConfig& config, Environment& env) {
    config.factory = &env.factory;
    config.environment = env.environment.get();
    config.suites = {0x0A, 0x09, 0x05, 0x04, 0x02, 0x01, 0x03, 0x06, 0x62, 0x64};
    config.ssl3 = true;
    config.tls1 = true;
}

// Calls run(records) once the input is queued; buffers are large enough that
// neither side blocks on a full socket.
template <typename Run>
int drive(Environment& env, const std::uint8_t* data, std::size_t size, Run run) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    int buffer = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (size)
        (void)!write(fds[0], data, size);
    shutdown(fds[0], SHUT_WR);
    {
        TLSRecordLayer records(env.factory, fds[1], false);
        run(records);
    }
    close(fds[0]);
    close(fds[1]);
    return 0;
}

}  // namespace tlspeer

#endif
