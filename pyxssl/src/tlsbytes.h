// Bytes on the wire of the SSL engine: wiping byte strings, a bounded
// reader and a writer of message bodies, the masks and comparison that take
// the same time whatever the secret, and the message and alert numbers.
#ifndef TLSBYTES_H
#define TLSBYTES_H

#include <cstddef>
#include <cstdint>
#include <string.h>
#include <vector>

template <class T>
struct TLSWipingAllocator {
    using value_type = T;
    TLSWipingAllocator() = default;
    template <class U>
    TLSWipingAllocator(const TLSWipingAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n);
    template <class U>
    bool operator==(const TLSWipingAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const TLSWipingAllocator<U>&) const { return false; }
};

using TLSBytes = std::vector<unsigned char, TLSWipingAllocator<unsigned char>>;

// A fixed buffer for a secret on the stack, wiped when it goes out of scope.
template <std::size_t N>
class TLSSecretArray {
public:
    TLSSecretArray() : m_bytes{} {}
    ~TLSSecretArray() { explicit_bzero(m_bytes, N); }
    TLSSecretArray(const TLSSecretArray&) = delete;
    TLSSecretArray& operator=(const TLSSecretArray&) = delete;
    unsigned char* data() { return m_bytes; }
    const unsigned char* data() const { return m_bytes; }
    static constexpr std::size_t size() { return N; }
    unsigned char& operator[](std::size_t i) { return m_bytes[i]; }

private:
    unsigned char m_bytes[N];
};

// ---- constant time ----
// Masks are all ones or zero; no branch or index depends on a secret.
namespace tlsct {

// All ones when x is 0, else 0.
inline std::size_t zeroMask(std::size_t x) {
    return ((x | (static_cast<std::size_t>(0) - x)) >> (sizeof(std::size_t) * 8 - 1)) - 1;
}
inline std::size_t equalMask(std::size_t a, std::size_t b) { return zeroMask(a ^ b); }
// All ones when a < b, else 0; both below half the range.
inline std::size_t lessMask(std::size_t a, std::size_t b) {
    return static_cast<std::size_t>(0) - ((a - b) >> (sizeof(std::size_t) * 8 - 1));
}
// Every byte is compared, wherever the first difference is.
inline bool equalBytes(const unsigned char* a, const unsigned char* b, std::size_t n) {
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < n; ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace tlsct

// The version number an SSL 2.0 hello carries.
constexpr std::uint16_t kSSL2Version = 0x0002;

namespace tlshs {
enum MessageType : std::uint8_t {
    kHelloRequest = 0,
    kClientHello = 1,
    kServerHello = 2,
    kCertificate = 11,
    kServerKeyExchange = 12,
    kCertificateRequest = 13,
    kServerHelloDone = 14,
    kCertificateVerify = 15,
    kClientKeyExchange = 16,
    kFinished = 20,
    // Stand-ins the record layer answers for non-messages.
    kChangeCipherSpecSeen = 0xfe,
    kNoCertificateAlert = 0xff,
};
constexpr std::uint16_t kRenegotiationSCSV = 0x00FF;
constexpr std::uint16_t kFallbackSCSV = 0x5600;
constexpr std::uint16_t kRenegotiationInfo = 0xFF01;
}  // namespace tlshs

namespace tlsalert {

enum Level : std::uint8_t { kWarning = 1, kFatal = 2 };

enum Description : std::uint8_t {
    kCloseNotify = 0,
    kUnexpectedMessage = 10,
    kBadRecordMac = 20,
    kRecordOverflow = 22,
    kHandshakeFailure = 40,
    kNoCertificate = 41,  // SSL 3.0 only
    kBadCertificate = 42,
    kUnsupportedCertificate = 43,
    kCertificateRevoked = 44,
    kCertificateExpired = 45,
    kCertificateUnknown = 46,
    kIllegalParameter = 47,
    kUnknownCA = 48,
    kDecodeError = 50,
    kDecryptError = 51,
    kProtocolVersion = 70,
    kInternalError = 80,
    kInappropriateFallback = 86,
    kNoRenegotiation = 100,
};

}  // namespace tlsalert

// A cursor over a message body; every read checks the bytes present.
class TLSReader {
public:
    TLSReader(const unsigned char* p, std::size_t n) : m_p(p), m_end(p + n) {}
    bool u8(std::uint8_t& v);
    bool u16(std::uint16_t& v);
    bool u24(std::uint32_t& v);
    bool bytes(std::size_t n, const unsigned char*& out);
    // A vector with a length prefix of 1, 2 or 3 bytes.
    bool vector(int prefix, TLSReader& inner);
    bool empty() const { return m_p == m_end; }
    std::size_t left() const { return static_cast<std::size_t>(m_end - m_p); }
    const unsigned char* position() const { return m_p; }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
};

class TLSWriter {
public:
    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v);
    void u24(std::uint32_t v);
    void bytes(const void* p, std::size_t n);
    // Length prefix of 1, 2 or 3 bytes around what fn writes.
    template <class Fn>
    void vector(int prefix, Fn fn) {
        std::size_t at = m_out.size();
        m_out.insert(m_out.end(), prefix, 0);
        fn();
        std::size_t n = m_out.size() - at - prefix;
        for (int i = prefix - 1; i >= 0; --i, n >>= 8)
            m_out[at + i] = static_cast<unsigned char>(n);
    }
    TLSBytes& data() { return m_out; }

private:
    TLSBytes m_out;
};

inline bool TLSReader::u8(std::uint8_t& v) {
    if (left() < 1)
        return false;
    v = *m_p++;
    return true;
}

inline bool TLSReader::u16(std::uint16_t& v) {
    if (left() < 2)
        return false;
    v = static_cast<std::uint16_t>(m_p[0] << 8 | m_p[1]);
    m_p += 2;
    return true;
}

inline bool TLSReader::u24(std::uint32_t& v) {
    if (left() < 3)
        return false;
    v = static_cast<std::uint32_t>(m_p[0]) << 16 | static_cast<std::uint32_t>(m_p[1]) << 8 | m_p[2];
    m_p += 3;
    return true;
}

inline bool TLSReader::bytes(std::size_t n, const unsigned char*& out) {
    if (left() < n)
        return false;
    out = m_p;
    m_p += n;
    return true;
}

inline bool TLSReader::vector(int prefix, TLSReader& inner) {
    std::uint32_t n = 0;
    std::uint8_t a = 0;
    std::uint16_t b = 0;
    bool ok = prefix == 1 ? (u8(a) && ((n = a), true))
              : prefix == 2 ? (u16(b) && ((n = b), true))
                            : u24(n);
    const unsigned char* p = nullptr;
    if (!ok || !bytes(n, p))
        return false;
    inner = TLSReader(p, n);
    return true;
}

inline void TLSWriter::u16(std::uint16_t v) {
    m_out.push_back(static_cast<unsigned char>(v >> 8));
    m_out.push_back(static_cast<unsigned char>(v));
}

inline void TLSWriter::u24(std::uint32_t v) {
    m_out.push_back(static_cast<unsigned char>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
}

inline void TLSWriter::bytes(const void* p, std::size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    m_out.insert(m_out.end(), b, b + n);
}

#endif
