// The SSL 3.0 / TLS 1.0 record layer of one connection: framing, MAC,
// encryption per direction, bounds, alerts, and the handshake messages
// carried in records. Codes are the API's; a fatal alert the layer owes the
// peer (bad MAC, overflow) it sends itself.
#ifndef TLSRECORD_H
#define TLSRECORD_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tlscrypto.h"
#include "tlsio.h"
#include "tlskeys.h"

class PYXKRYAlgorithmFactory;

namespace tlsrecord {
enum ContentType : std::uint8_t {
    kChangeCipherSpec = 20,
    kAlert = 21,
    kHandshake = 22,
    kApplicationData = 23,
};
constexpr std::size_t kMaxPlaintext = 16384;
constexpr std::size_t kMaxCiphertext = 16384 + 2048;
constexpr std::size_t kMaxHandshakeMessage = 65536;
// Records in a row that bring neither data nor handshake progress (empty
// ones, warning alerts, refused renegotiations).
constexpr unsigned kMaxIdleRecords = 32;
}  // namespace tlsrecord

// The MAC of one direction: over libcrypto's digests with the keyed
// prefixes hashed once, else over the provider's.
class TLSRecordMac {
public:
    TLSRecordMac(const PYXKRYAlgorithmFactory& f, std::uint16_t version, TLSHash hash,
                 const TLSBytes& secret);
    ~TLSRecordMac();
    std::size_t length() const { return tlscrypto::hashLength(m_hash); }
    TLSBytes compute(std::uint64_t sequence, std::uint8_t type, const unsigned char* data,
                     std::size_t length) const;
    // The same into out (length() bytes); false when a primitive failed.
    bool computeInto(std::uint64_t sequence, std::uint8_t type, const unsigned char* data,
                     std::size_t length, unsigned char* out) const;
    // Bytes hashed before the data in the inner hash (for equal timing).
    std::size_t innerPrefix() const;
    // Hashes that many 64-byte blocks more, for nothing (equal timing).
    void burn(std::size_t blocks) const;

private:
    TLSBytes computeByProvider(const unsigned char* header, std::size_t headerLength,
                               const unsigned char* data, std::size_t length) const;
    const PYXKRYAlgorithmFactory& m_factory;
    std::uint16_t m_version;
    TLSHash m_hash;
    TLSBytes m_secret;
    std::unique_ptr<TLSPrefixedHash> m_fast;
};

namespace tlsrecord {
// A decrypted CBC fragment of n bytes (data, MAC, padding, its length byte;
// n at least the MAC's length + 1): the padding by the version's rule and the
// MAC, checked in a time that does not depend on the padding. The data's
// length, or false for either fault.
bool openCBC(const TLSRecordMac& mac, std::uint16_t version, std::uint64_t sequence,
             std::uint8_t type, const unsigned char* body, std::size_t n, std::size_t block,
             std::size_t& dataLength);
}  // namespace tlsrecord

class TLSRecordLayer {
public:
    TLSRecordLayer(const PYXKRYAlgorithmFactory& f, int fd, bool nonBlockingMode);
    ~TLSRecordLayer();

    // Version written into record headers (and required of records read once set).
    void setVersion(std::uint16_t version, bool checkIncoming);
    std::uint16_t version() const { return m_version; }
    // Keys of one direction, taking effect at that direction's ChangeCipherSpec.
    bool preparePending(const TLSSuite& suite, const TLSKeyBlock& keys, bool isClient);
    void activateRead();
    void activateWrite();
    // Bytes the connection already read from the socket (put before what follows).
    void unread(const unsigned char* data, std::size_t length);

    // One record. type and body are its content after decryption and MAC check.
    int readRecord(std::uint8_t& type, TLSBytes& body, bool wait);
    // Queues one record (at most 2^14 bytes) and sends what is queued, or
    // only queues it: a handshake flight goes out in one piece, so that
    // small records do not wait for the peer's delayed acknowledgement.
    int writeRecord(std::uint8_t type, const unsigned char* data, std::size_t length, bool wait,
                    bool sendNow = true);
    int flush(bool wait);
    bool pendingOutput() const { return !m_out.empty(); }
    // Best effort: one try without waiting when nothing else is queued.
    void sendAlert(std::uint8_t level, std::uint8_t description, bool wait);
    bool cbcWrite() const { return m_write.cipher && m_write.cipher->blockLength() != 0; }

    // Handshake messages: type, body (without the header); raw is the whole
    // message for the handshake hash. Alerts and other records in between end it.
    int readHandshake(std::uint8_t& type, TLSBytes& body, TLSBytes& raw);
    // A record that brought nothing: 0, or past the bound 410 after a fatal
    // unexpected_message. Empty records and warning alerts are counted here.
    int idleRecord();
    // Remaining handshake bytes of the last record (a message after Finished).
    bool handshakeBuffered() const { return !m_handshake.empty(); }
    // The last alert the peer sent (level << 8 | description), or -1.
    int peerAlert() const { return m_peerAlert; }
    TLSSocketIO& io() { return m_io; }

private:
    struct Direction {
        std::unique_ptr<TLSCipher> cipher;
        std::unique_ptr<TLSRecordMac> mac;
        std::uint64_t sequence = 0;
    };
    int decode(std::uint8_t type, TLSBytes& body);
    int fail(int code, std::uint8_t alert);

    const PYXKRYAlgorithmFactory& m_factory;
    TLSSocketIO m_io;
    std::uint16_t m_version = kSSL3Version;
    bool m_checkVersion = false;
    Direction m_read, m_write, m_pendingRead, m_pendingWrite;
    TLSBytes m_in;   // the record being read
    TLSBytes m_out;  // records not yet sent
    TLSBytes m_handshake;  // handshake bytes not yet taken
    unsigned m_idleRecords = 0;
    int m_peerAlert = -1;
};

#endif
