// The SSL 2.0 server handshake: CLIENT-HELLO, SERVER-HELLO, CLIENT-MASTER-KEY,
// SERVER-VERIFY, CLIENT-FINISHED, the optional REQUEST-CERTIFICATE and
// SERVER-FINISHED, with resumption from the SSL 2.0 session cache. The
// decoders and the master-key recovery are free functions so that they can
// be checked alone.
#ifndef SSL2SERVER_H
#define SSL2SERVER_H

#include <cstdint>
#include <functional>
#include <string>

#include "ssl2record.h"

class TLSSessionCache;
class TLSSocketIO;

namespace ssl2 {

// The protocol number SSL 2.0 sessions carry in the session cache.
constexpr int kSessionProtocol = 2;

struct ClientHello {
    std::uint16_t version = 0;
    Bytes specs;  // three bytes each
    Bytes sessionId;
    Bytes challenge;
};

// A whole CLIENT-HELLO message (type byte first). 0 or 410.
int parseClientHello(const Bytes& message, ClientHello& out);

struct ClientMasterKey {
    const Kind* kind = nullptr;
    Bytes clearKey;
    Bytes encryptedKey;
    Bytes keyArg;
};

// A whole CLIENT-MASTER-KEY: the kind one of the offered codes, the clear
// key exactly the kind's clear length, the key argument 8 bytes for block
// kinds and none for RC4, the encrypted key as long as the modulus. 0 or 410.
int parseClientMasterKey(const Bytes& message, const std::string& offered, std::size_t modulusBytes,
                         ClientMasterKey& out);

// The secret key bytes from a raw RSA block: the PKCS #1 type-2 block must
// hold exactly secretLength bytes and, with rollbackCheck, its padding may
// not end in eight 0x03 bytes. Otherwise the fallback (drawn before the
// decryption) is taken. No branch depends on the block's bytes.
SecretBytes recoverSecret(const SecretBytes& block, std::size_t secretLength, bool rollbackCheck,
                          const SecretBytes& fallback);

// A raw RSA private-key operation with the key of a PKCS #8 structure:
// the provider offers only PKCS #1 decryption, which hides the padding the
// rollback check reads. Empty for a key that cannot be read.
std::function<bool(const Bytes& in, SecretBytes& out)> rawRSADecrypt(const std::uint8_t* der,
                                                                     std::size_t length);

// What the handshake needs of the socket and its environment.
struct ServerConfig {
    const Crypto* crypto = nullptr;
    std::string kinds;  // the socket's V2 list, one character per kind
    bool requestCertificate = false;
    bool rollbackCheck = false;  // SSL 3.0 or TLS 1.0 allowed too
    Bytes certificate;           // own, DER
    std::size_t modulusBytes = 0;
    // Raw RSA private-key operation over a block of the modulus length.
    std::function<bool(const Bytes& in, SecretBytes& out)> rsaDecrypt;
    TLSSessionCache* cache = nullptr;
    // 0, or the API's code for a client certificate that does not validate.
    std::function<int(const Bytes& certificate)> validateClient;
};

struct ServerResult {
    int kind = 0;
    Bytes sessionId;
    bool resumed = false;
    Bytes peerCertificate;
};

// The handshake after the CLIENT-HELLO was read. 0 or the API's code; an
// ERROR message goes out first where one fits.
int serverHandshake(RecordLayer& records, const ClientHello& hello, const ServerConfig& config,
                    ServerResult& result);

// The records of the engine's socket; every call waits for its bytes.
class SocketTransport : public Transport {
public:
    explicit SocketTransport(TLSSocketIO& io) : m_io(io) {}
    int readFully(std::uint8_t* p, std::size_t n) override;
    int writeFully(const std::uint8_t* p, std::size_t n) override;

private:
    TLSSocketIO& m_io;
};

// An SSL 2.0 connection of a socket handle: the handshake's records, then
// application data. There is no close message: closing only frees.
class Connection {
public:
    Connection(TLSSocketIO& io, const PYXKRYAlgorithmFactory& factory)
        : m_io(io), m_crypto(factory), m_transport(io), m_records(m_transport, m_crypto) {}
    RecordLayer& records() { return m_records; }
    const Crypto& crypto() const { return m_crypto; }
    // The API's codes: 0, 502 (a non-blocking read found no whole record
    // yet; nothing is lost), or 406 once anything failed. Writes wait.
    int read(char* buffer, int size, int& length);
    int write(const char* buffer, int size, int& length);

private:
    int gatherRecord();

    TLSSocketIO& m_io;
    Crypto m_crypto;
    SocketTransport m_transport;
    RecordLayer m_records;
    Bytes m_data;    // read, not yet taken
    TLSBytes m_raw;  // a record's bytes gathered so far
    bool m_broken = false;
};

}  // namespace ssl2

#endif
