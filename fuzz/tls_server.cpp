// Bytes as all a client sends to an engine server socket: the ClientHello
// and every later message, over a socket pair. The server's key is made
// once; no key database, so no resumption or client certificates.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pyxtlsapi.h"
#include "tlspeer.h"
#include "tlsserver.h"

namespace {

struct Fixture : tlspeer::Environment {
    std::string publicKey, privateKey;
    Fixture() { tlscrypto::rsaKeyGenerate(factory, 1024, publicKey, privateKey); }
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
    return tlspeer::drive(f, data, size, [&](TLSRecordLayer& records) {
        TLSHandshakeConfig config;
        tlspeer::offerAll(config, f);
        config.ownCertificate = "a certificate the client never checks";
        config.ownPrivateKey = f.privateKey;
        config.ownModulusBits = 1024;
        config.sessionType = PYX_SESSION_TYPE_SERVER;
        TLSServerHandshake server(config, records);
        server.run();
    });
}
