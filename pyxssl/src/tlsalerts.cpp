// Alerts for engine codes (tlsalerts.h).
#include "tlsalerts.h"

#include "pyxtlsapi.h"

namespace tlsalert {

std::uint8_t forCode(int code, bool ssl3) {
    switch (code) {
    case PYX_ERROR_BAD_MAC: return kBadRecordMac;
    case PYX_ERROR_BAD_MESSAGE: return ssl3 ? kUnexpectedMessage : kDecodeError;
    case PYX_ERROR_NO_CIPHERS: return kHandshakeFailure;
    case PYX_ERROR_BAD_DATE: return kCertificateExpired;
    case PYX_ERROR_BAD_CERT_SIG:
    case PYX_ERROR_BAD_CERTIFICATE: return kBadCertificate;
    case PYX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE: return kUnsupportedCertificate;
    case PYX_ERROR_SELF_SIGNED:
    case PYX_ERROR_BAD_CERT:
    case PYX_ERROR_BAD_PEER: return ssl3 ? kCertificateUnknown : kUnknownCA;
    case PYX_ERROR_BAD_KEY_LEN_FOR_EXPORT: return ssl3 ? kHandshakeFailure : kIllegalParameter;
    default: return ssl3 ? kHandshakeFailure : kInternalError;
    }
}

}  // namespace tlsalert
