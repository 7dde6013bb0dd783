// The SSL 3.0 / TLS 1.0 client handshake (session type 507): no resumption,
// the server's chain validated, no host name checked.
#ifndef TLSCLIENT_H
#define TLSCLIENT_H

#include <string>
#include <vector>

#include "tlshandshake.h"

class TLSClientHandshake : public TLSHandshakeBase {
public:
    TLSClientHandshake(const TLSHandshakeConfig& config, TLSRecordLayer& records)
        : TLSHandshakeBase(config, records) {}
    int run();

private:
    int sendClientHello();
    int receiveServerHello();
    int receiveServerFlight();
    int sendClientFlight();

    std::vector<std::string> m_serverChain;
    std::string m_keyExchangeKey;  // SubjectPublicKeyInfo the premaster is encrypted to
    bool m_certificateRequested = false;
    std::vector<std::uint8_t> m_offered;
};

#endif
