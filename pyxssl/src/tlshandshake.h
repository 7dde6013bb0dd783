// What both handshakes share: the socket's settings for one handshake, its
// outcome, the handshake hash, message framing, a bounded reader of message
// bodies, and peer-certificate checks.
#ifndef TLSHANDSHAKE_H
#define TLSHANDSHAKE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tlscrypto.h"
#include "tlsrecord.h"

class TLSEnvironment;

struct TLSHandshakeConfig {
    const PYXKRYAlgorithmFactory* factory = nullptr;
    TLSEnvironment* environment = nullptr;
    std::string ownCertificate;  // DER; empty: none
    std::string ownPrivateKey;   // PrivateKeyInfo DER, sensitive
    tlscrypto::RSADecryptors* ownDecryptors = nullptr;  // of ownPrivateKey; may be null
    std::vector<std::string> ownChain;  // the issuers sent after it, root left out
    unsigned ownModulusBits = 0;
    std::vector<std::uint8_t> suites;  // the socket's codes in order, 00 left out
    bool ssl3 = true;
    bool tls1 = false;
    std::string v2Kinds;  // the socket's SSL 2.0 list, checked
    bool ssl2 = false;
    int sessionType = 0;
    ~TLSHandshakeConfig();
};

namespace ssl2 {
class Connection;
}

struct TLSHandshakeResult {
    std::uint16_t version = 0;  // kSSL2Version: suite is the SSL 2.0 kind
    std::uint8_t suite = 0;
    std::string sessionId;
    bool resumed = false;
    std::string peerCertificate;  // DER, empty when none
    std::shared_ptr<ssl2::Connection> ssl2;  // the records after an SSL 2.0 handshake
};

// The part both sides share: the handshake messages so far and their sending.
class TLSHandshakeBase {
public:
    TLSHandshakeBase(const TLSHandshakeConfig& config, TLSRecordLayer& records)
        : m_config(config), m_records(records) {}
    const TLSHandshakeResult& result() const { return m_result; }
    // The master secret of the last handshake (a test seam reads it).
    const TLSBytes& masterSecret() const { return m_master; }
    const unsigned char* clientRandom() const { return m_clientRandom; }
    const unsigned char* serverRandom() const { return m_serverRandom; }

protected:
    const PYXKRYAlgorithmFactory& factory() const { return *m_config.factory; }
    // Random bytes, taken from what reserveRandom drew: one draw of what the
    // whole handshake needs costs far less than a draw per value.
    TLSBytes random(std::size_t n);
    // Draws at once what is missing of n bytes held.
    void reserveRandom(std::size_t n);
    bool ssl3() const { return m_result.version == kSSL3Version; }
    int send(std::uint8_t type, const TLSBytes& body);
    // The next message, its raw bytes added to the hash (Finished is added by the caller).
    int receive(std::uint8_t& type, TLSBytes& body, bool hashIt = true);
    // Sends the alert of a failure code and answers the code.
    int failWith(int code);
    int failWithAlert(int code, std::uint8_t alert);
    // A message whose lengths do not add up: 410 with decode_error, or in
    // SSL 3.0, which has no such alert, illegal_parameter.
    int failDecode() { return failDecode(ssl3()); }
    int failDecode(bool ssl3Alert);
    int sendChangeCipherSpec();
    // Derives and installs the keys of the master secret for both directions.
    int installKeys(bool isClient);
    int sendFinished(bool fromClient);
    int receiveFinished(bool fromClient);
    // Peer validation of a DER chain (leaf first): 0 or a handshake code.
    int validatePeer(const std::vector<std::string>& chain, bool peerIsClient);
    static bool parseCertificateList(const TLSBytes& body, std::vector<std::string>& chain);
    void writeCertificateList(TLSWriter& w, const std::vector<std::string>& chain);

    const TLSHandshakeConfig& m_config;
    TLSRecordLayer& m_records;
    TLSHandshakeResult m_result;
    TLSBytes m_messages;  // every handshake message so far, for the hashes
    TLSBytes m_master;
    unsigned char m_clientRandom[32] = {0};
    unsigned char m_serverRandom[32] = {0};
    const TLSSuite* m_suite = nullptr;
    bool m_failed = false;
    TLSBytes m_random;  // drawn once, taken from the front
};

#endif
