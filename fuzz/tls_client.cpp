// Bytes as all a server sends to an engine client socket: ServerHello,
// Certificate and what follows, over a socket pair. Without a key
// database the server's certificate is never trusted, so the flight ends
// at the certificate check at the latest.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pyxkryattachinfo.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxtlsapi.h"
#include "tlsclient.h"
#include "tlsenvironment.h"
#include "tlsrecord.h"

namespace {

struct Fixture {
    PYXKRYCompositeAlgorithmFactory factory;
    std::shared_ptr<TLSEnvironment> environment = std::make_shared<TLSEnvironment>();
    Fixture() { factory.attachImpl(PYXKRYAttachInfo::SOFTWARE()); }
};

Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 100000)
        return 0;
    Fixture& f = fixture();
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
        TLSHandshakeConfig config;
        config.factory = &f.factory;
        config.environment = f.environment.get();
        config.suites = {0x0A, 0x09, 0x05, 0x04, 0x02, 0x01, 0x03, 0x06, 0x62, 0x64};
        config.ssl3 = true;
        config.tls1 = true;
        config.sessionType = PYX_SESSION_TYPE_CLIENT;
        TLSRecordLayer records(f.factory, fds[1], false);
        TLSClientHandshake client(config, records);
        client.run();
    }
    close(fds[0]);
    close(fds[1]);
    return 0;
}
