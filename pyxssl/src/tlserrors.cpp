// pyx_strerror: each public code's name and sentence.
#include "pyxtlsapi.h"
#include "tlsapi.h"

namespace {

struct ErrorText {
    int code;
    const char* text;
};

#define PYX_ERR(code, sentence) {code, #code " - " sentence}
const ErrorText kErrors[] = {
    PYX_ERR(PYX_OK, "No error."),
    PYX_ERR(PYX_INVALID_HANDLE, "Internal error - Bad handle"),
    PYX_ERR(PYX_API_NOT_AVAILABLE, "The PYX library unloaded."),
    PYX_ERR(PYX_INTERNAL_ERROR, "PYX internal error."),
    PYX_ERR(PYX_INSUFFICIENT_STORAGE, "Internal memory allocation failure."),
    PYX_ERR(PYX_INVALID_STATE, "PYX handle is in an invalid state for operation."),
    PYX_ERR(PYX_KEY_LABEL_NOT_FOUND, "Key-file label not found."),
    PYX_ERR(PYX_CERTIFICATE_NOT_AVAILABLE, "Certificate is not available."),
    PYX_ERR(PYX_ERROR_CRYPTO, "Cryptography error."),
    PYX_ERR(PYX_ERROR_ASN, "Error validating ASN fields in certificate."),
    PYX_ERR(PYX_OPEN_CIPHER_ERROR, "Open failed due to cipher error."),
    PYX_ERR(PYX_NO_KEYFILE_PASSWORD,
            "Neither the password nor the stash-file name was specified."),
    PYX_ERR(PYX_KEYRING_OPEN_ERROR, "Could not open keyfile."),
    PYX_ERR(PYX_RSA_TEMP_KEY_PAIR, "Unable to generate a temporary key pair."),
    PYX_ERR(PYX_ERROR_BAD_DATE, "Invalid date."),
    PYX_ERR(PYX_ERROR_NO_CIPHERS, "No ciphers specified."),
    PYX_ERR(PYX_ERROR_NO_CERTIFICATE, "No certificate."),
    PYX_ERR(PYX_ERROR_BAD_CERTIFICATE, "Invalid or improperly formatted certificate."),
    PYX_ERR(PYX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE, "Unsupported certificate type."),
    PYX_ERR(PYX_ERROR_IO, "I/O error during handshake."),
    PYX_ERR(PYX_ERROR_BAD_KEYFILE_LABEL, "Specified label could not be found in the key file."),
    PYX_ERR(PYX_ERROR_BAD_KEYFILE_PASSWORD, "Invalid password for keyfile."),
    PYX_ERR(PYX_ERROR_BAD_KEY_LEN_FOR_EXPORT, "Invalid key length for export."),
    PYX_ERR(PYX_ERROR_BAD_MESSAGE, "An incorrectly formatted SSL message was received."),
    PYX_ERR(PYX_ERROR_BAD_MAC, "Could not verify MAC."),
    PYX_ERR(PYX_ERROR_BAD_CERT_SIG, "Invalid certificate signature."),
    PYX_ERR(PYX_ERROR_BAD_CERT, "Invalid certificate sent by client."),
    PYX_ERR(PYX_ERROR_BAD_PEER, "Invalid peer."),
    PYX_ERR(PYX_ERROR_PERMISSION_DENIED, "Permission denied."),
    PYX_ERR(PYX_ERROR_SELF_SIGNED, "The self-signed certificate is not valid."),
    PYX_ERR(PYX_ERROR_NO_READ_FUNCTION, "Internal error - read failed."),
    PYX_ERR(PYX_ERROR_NO_WRITE_FUNCTION, "Internal error - write failed."),
    PYX_ERR(PYX_ERROR_SOCKET_CLOSED, "Socket has been closed."),
    PYX_ERR(PYX_ERROR_BAD_V2_CIPHER, "Invalid SSLV2 Cipher Spec."),
    PYX_ERR(PYX_ERROR_BAD_V3_CIPHER, "Invalid SSLV3 Cipher Spec."),
    PYX_ERR(PYX_ERROR_BAD_SEC_TYPE, "Invalid security type."),
    PYX_ERR(PYX_ERROR_BAD_SEC_TYPE_COMBINATION, "Invalid security type combination."),
    PYX_ERR(PYX_ERROR_HANDLE_CREATION_FAILED, "Internal error - SSL Handle creation failure."),
    PYX_ERR(PYX_ERROR_INITIALIZATION_FAILED, "Internal error - PYX initialization has failed."),
    PYX_ERR(PYX_ERROR_LDAP_NOT_AVAILABLE, "LDAP server not available."),
    PYX_ERR(PYX_INVALID_BUFFER_SIZE, "I/O failed, buffer size invalid."),
    PYX_ERR(PYX_WOULD_BLOCK, "Operation would block."),
    PYX_ERR(PYX_ERROR_NOT_SSLV3,
            "SSLV3 is required for reset_cipher, and the connection uses SSLV2."),
    PYX_ERR(PYX_MISC_INVALID_ID, "An invalid ID was specified for the misc function call"),
    PYX_ERR(PYX_ATTRIBUTE_INVALID_ID, "The function call has an invalid ID"),
    PYX_ERR(PYX_ATTRIBUTE_INVALID_LENGTH, "The attribute has an invalid length."),
    PYX_ERR(PYX_ATTRIBUTE_INVALID_ENUMERATION,
            "The enumeration value is invalid for the specified enumeration type."),
    PYX_ERR(PYX_ATTRIBUTE_INVALID_SID_CACHE, "The SID cache is invalid."),
    PYX_ERR(PYX_ATTRIBUTE_INVALID_NUMERIC_VALUE, "The attribute has an invalid numeric value."),
};
#undef PYX_ERR

}  // namespace

extern "C" const char* pyx_strerror(int code) {
    if (!tlsapi::attached())
        return nullptr;
    for (const ErrorText& e : kErrors) {
        if (e.code == code)
            return e.text;
    }
    return "Error value unknown";
}
