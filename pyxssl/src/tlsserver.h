// The SSL 3.0 / TLS 1.0 server handshake (session types 508 and 509).
//
// run() reads the first 5 bytes of the connection. A v3 record header goes
// on to the v3 ClientHello; anything else is handed to tlsServerFirstBytes
// (tlsssl2hook.cpp), which may parse another ClientHello format and continue
// here through continueFromClientHello with the hello's fields and the exact
// bytes that begin the handshake hash.
#ifndef TLSSERVER_H
#define TLSSERVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "tlshandshake.h"

struct TLSClientHello {
    std::uint16_t version = 0;
    unsigned char random[32] = {0};  // shorter challenges are right-aligned, zeros before
    std::string sessionId;           // at most 32 bytes
    std::vector<std::uint16_t> suites;
    std::string compressions;        // must hold 0 (null)
    bool emptyRenegotiationInfo = false;  // the extension came, empty
};

class TLSServerHandshake : public TLSHandshakeBase {
public:
    TLSServerHandshake(const TLSHandshakeConfig& config, TLSRecordLayer& records)
        : TLSHandshakeBase(config, records) {}
    // The whole handshake from the first byte. 0 or a handshake code.
    int run();
    // The rest of the handshake after a ClientHello already read; hashStart
    // is what the handshake hash begins with (the hello as it came).
    int continueFromClientHello(const TLSClientHello& hello, const unsigned char* hashStart,
                                std::size_t hashLength);
    TLSRecordLayer& records() { return m_records; }
    const TLSHandshakeConfig& config() const { return m_config; }
    // For the SSL 2.0 handshake, which reports through the same result.
    TLSHandshakeResult& mutableResult() { return m_result; }
    int validateClientChain(const std::vector<std::string>& chain) {
        return validatePeer(chain, true);
    }

private:
    int parseClientHello(const TLSBytes& body, TLSClientHello& hello);
    int fullHandshake(const TLSClientHello& hello, bool secureRenegotiation);
    int resumedHandshake(const TLSClientHello& hello, bool secureRenegotiation);
    int sendServerHello(const TLSClientHello& hello, bool secureRenegotiation);
    int sendServerKeyExchange(std::string& tempPrivateKey);
    int sendCertificateRequest();
    int receiveClientCertificate(std::vector<std::string>& chain);
    // decryptors: the kept objects of privateKey, or null to decrypt afresh.
    int receiveClientKeyExchange(const TLSClientHello& hello, const std::string& privateKey,
                                 tlscrypto::RSADecryptors* decryptors);
    int receiveCertificateVerify(const std::string& certificate);
    void cacheSession();
};

// The first 5 bytes were no v3 record header: the other hello formats start
// here. Answers a handshake code.
int tlsServerFirstBytes(TLSServerHandshake& server, const unsigned char first[5]);

#endif
