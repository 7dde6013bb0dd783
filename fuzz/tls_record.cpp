// Bytes from a peer as records of every suite's record layer, with fixed
// keys: framing, bounds, decryption, padding and MAC checks. The first
// byte picks the suite and version, the rest arrives over a socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "pyxkryattachinfo.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "tlskeys.h"
#include "tlsrecord.h"

namespace {

const std::uint8_t kCodes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09, 0x0A, 0x62, 0x64};

const PYXKRYAlgorithmFactory& factory() {
    static PYXKRYCompositeAlgorithmFactory* f = [] {
        auto* made = new PYXKRYCompositeAlgorithmFactory;
        made->attachImpl(PYXKRYAttachInfo::SOFTWARE());
        return made;
    }();
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 70000)
        return 0;
    const TLSSuite* suite = tlsSuite(kCodes[(data[0] & 0x7f) % sizeof kCodes]);
    const std::uint16_t version = data[0] & 0x80 ? kTLS1Version : kSSL3Version;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    int buffer = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (size > 1)
        (void)!write(fds[0], data + 1, size - 1);
    shutdown(fds[0], SHUT_WR);
    {
        TLSRecordLayer records(factory(), fds[1], false);
        records.setVersion(version, true);
        TLSBytes master(48, 0x42);
        unsigned char clientRandom[32] = {1};
        unsigned char serverRandom[32] = {2};
        TLSKeyBlock keys;
        if (tlskeys::keyBlock(factory(), version, *suite, master, clientRandom, serverRandom,
                              keys) &&
            records.preparePending(*suite, keys, false)) {
            records.activateRead();
            for (int i = 0; i < 64; ++i) {
                std::uint8_t type = 0;
                TLSBytes body;
                if (records.readRecord(type, body, true) != 0)
                    break;
            }
        }
    }
    close(fds[0]);
    close(fds[1]);
    return 0;
}
