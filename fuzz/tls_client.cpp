// Bytes as all a server sends to an engine client socket: ServerHello,
// Certificate and what follows, over a socket pair. Without a key
// database the server's certificate is never trusted, so the flight ends
// at the certificate check at the latest.
#include <cstddef>
#include <cstdint>

#include "pyxtlsapi.h"
#include "tlsclient.h"
#include "tlspeer.h"

namespace {

tlspeer::Environment& fixture() {
    static tlspeer::Environment* f = new tlspeer::Environment;
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 100000)
        return 0;
    tlspeer::Environment& f = fixture();
    return tlspeer::drive(f, data, size, [&](TLSRecordLayer& records) {
        TLSHandshakeConfig config;
        tlspeer::offerAll(config, f);
        config.sessionType = PYX_SESSION_TYPE_CLIENT;
        TLSClientHandshake client(config, records);
        client.run();
    });
}
