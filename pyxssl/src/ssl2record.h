// The SSL 2.0 record layer: two- and three-byte headers, the MD5 MAC over
// data, padding and a 32-bit sequence number, RC4 and the CBC kinds with one
// cipher object per direction, so the chain runs on across records.
#ifndef SSL2RECORD_H
#define SSL2RECORD_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "tlscrypto.h"

class PYXKRYAlgorithmFactory;

namespace ssl2 {

using Bytes = std::vector<std::uint8_t>;

// Secrets: wiped when freed.
using SecretBytes = TLSBytes;

enum MessageType : std::uint8_t {
    kError = 0,
    kClientHello = 1,
    kClientMasterKey = 2,
    kClientFinished = 3,
    kServerHello = 4,
    kServerVerify = 5,
    kServerFinished = 6,
    kRequestCertificate = 7,
    kClientCertificate = 8,
};

enum ErrorCode : std::uint16_t {
    kNoCipherError = 0x0001,
    kNoCertificateError = 0x0002,
    kBadCertificateError = 0x0004,
    kUnsupportedCertificateTypeError = 0x0006,
};

constexpr std::size_t kMacSize = 16;
constexpr std::uint8_t kCertificateTypeX509 = 1;
constexpr std::uint8_t kAuthMD5WithRSA = 1;

struct Kind {
    enum Cipher { RC4, RC2, DES, DES3 };
    int code;  // the low digit of the three-byte code
    std::uint8_t bytes[3];
    unsigned keyBytes;
    unsigned clearBytes;
    unsigned keyArg;
    unsigned blockSize;  // 1 for RC4
    Cipher cipher;
    unsigned secretBytes() const { return keyBytes - clearBytes; }
};

// The six kinds the provider has; null for IDEA (5) and anything else.
const Kind* kindByCode(int code);
const Kind* kindByBytes(const std::uint8_t* bytes);
// The code of a list character ('1'..'7' but '5'), or 0.
int kindOfListChar(char c);

// The primitives the SSL 2.0 code takes from the environment's composite
// factory, through the engine's wrappers.
class Crypto {
public:
    explicit Crypto(const PYXKRYAlgorithmFactory& factory) : m_factory(factory) {}
    const PYXKRYAlgorithmFactory& factory() const { return m_factory; }

    struct Piece {
        const std::uint8_t* data;
        std::size_t size;
    };
    // MD5 of the pieces in order.
    void md5(std::initializer_list<Piece> pieces, std::uint8_t out[16]) const;
    void random(std::uint8_t* out, std::size_t n) const;

    // One direction of a kind's cipher; null on failure.
    std::unique_ptr<TLSCipher> cipher(const Kind& kind, const SecretBytes& key, const Bytes& iv,
                                      bool encrypt) const;

private:
    const PYXKRYAlgorithmFactory& m_factory;
};

// Where the record layer gets and puts its bytes. 0, or the API's code
// (420 peer closed, 406 I/O error).
class Transport {
public:
    virtual ~Transport() = default;
    virtual int readFully(std::uint8_t* p, std::size_t n) = 0;
    virtual int writeFully(const std::uint8_t* p, std::size_t n) = 0;
};

// KEY-MATERIAL-0, -1, ... = MD5(master key, the digit, challenge, connection
// id), as many as two keys of the kind need; the first half is the server's
// write key, the second the client's.
SecretBytes keyMaterial(const Crypto& crypto, const SecretBytes& masterKey, const Bytes& challenge,
                        const Bytes& connectionId, unsigned keyBytes);

class RecordLayer {
public:
    static constexpr std::size_t kMaxTwoByte = 32767;
    static constexpr std::size_t kMaxThreeByte = 16383;

    RecordLayer(Transport& transport, const Crypto& crypto)
        : m_transport(transport), m_crypto(crypto) {}
    ~RecordLayer();

    // Bytes of the first record that were read before the layer took over.
    void pushBack(const std::uint8_t* p, std::size_t n);

    // One record's data. 0; 420 or 406 from the transport; 411 for any
    // record failure once encrypted (bad MAC, padding, length).
    int read(Bytes& out);
    // One record; n at most maxData().
    int write(const std::uint8_t* p, std::size_t n);
    // Data in as many records as it needs.
    int writeAll(const std::uint8_t* p, std::size_t n);
    std::size_t maxData() const;

    // From here on both directions are encrypted and MACed.
    bool startCipher(const Kind& kind, const SecretBytes& readKey, const SecretBytes& writeKey,
                     const Bytes& iv);
    bool encrypted() const { return m_kind != nullptr; }
    std::uint32_t readSequence() const { return m_readSeq; }
    std::uint32_t writeSequence() const { return m_writeSeq; }
    // Records already counted before the layer saw them (a first hello read elsewhere).
    void setReadSequence(std::uint32_t seq) { m_readSeq = seq; }

private:
    int readBytes(std::uint8_t* p, std::size_t n);
    void mac(const SecretBytes& key, const std::uint8_t* data, std::size_t n, std::uint32_t seq,
             std::uint8_t out[16]) const;

    Transport& m_transport;
    const Crypto& m_crypto;
    Bytes m_pending;
    std::size_t m_pendingAt = 0;
    const Kind* m_kind = nullptr;
    SecretBytes m_readKey;
    SecretBytes m_writeKey;
    std::unique_ptr<TLSCipher> m_decrypt;
    std::unique_ptr<TLSCipher> m_encrypt;
    std::uint32_t m_readSeq = 0;
    std::uint32_t m_writeSeq = 0;
    SecretBytes m_scratch;
};

}  // namespace ssl2

#endif
