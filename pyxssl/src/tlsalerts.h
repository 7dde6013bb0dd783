// Alert descriptions of SSL 3.0 and TLS 1.0, and the alert a handshake
// failure code is reported to the peer with.
#ifndef TLSALERTS_H
#define TLSALERTS_H

#include <cstdint>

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

// The fatal alert that goes with an engine code, in the given protocol
// (SSL 3.0 knows fewer descriptions).
std::uint8_t forCode(int code, bool ssl3);

}  // namespace tlsalert

#endif
