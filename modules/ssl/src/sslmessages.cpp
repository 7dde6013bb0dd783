// The two tables that turn an engine return code into an error-log line:
// one for calls on a socket handle, one for calls on an environment handle.
#include <cstring>
#include <string>

#include "http_log.h"
#include "modsecure.h"

namespace {

struct Message {
    int code;
    int level;
    const char* text;  // after the prefix; %s for the call's text where it has one
};

const Message kHandshake[] = {
    {1, APLOG_CRIT, "SSL Handshake Failed, Internal error - Bad handle"},
    {2, APLOG_ERR, "SSL Handshake Failed, The PYX library unloaded."},
    {3, APLOG_ERR, "SSL Handshake Failed, PYX internal error."},
    {4, APLOG_CRIT, "SSL Handshake Failed, Internal memory allocation failure."},
    {5, APLOG_ERR, "SSL Handshake Failed, PYX handle is in an invalid state for operation."},
    {6, APLOG_ERR, "SSL Handshake Failed, Key-file label not found."},
    {7, APLOG_ERR, "SSL Handshake Failed, Certificate is not available."},
    {101, APLOG_ERR, "SSL Handshake Failed, Open failed due to cipher error."},
    {401, APLOG_ERR, "SSL Handshake Failed, Invalid date."},
    {402, APLOG_INFO, "SSL Handshake Failed, No ciphers specified."},
    {403, APLOG_ERR, "SSL Handshake Failed, No certificate."},
    {404, APLOG_ERR, "SSL Handshake Failed, Invalid or improperly formatted certificate."},
    {405, APLOG_ERR, "SSL Handshake Failed, Unsupported certificate type."},
    {406, APLOG_INFO, "SSL Handshake Failed, I/O error during handshake."},
    {407, APLOG_CRIT, "SSL Handshake Failed, Specified label could not be found in the key file."},
    {408, APLOG_CRIT, "SSL Handshake Failed, Invalid password for keyfile."},
    {409, APLOG_ERR, "SSL Handshake Failed, Invalid key length for export."},
    {410, APLOG_INFO, "SSL Handshake Failed, An incorrectly formatted SSL message was received."},
    {411, APLOG_WARNING, "SSL Handshake Failed, Could not verify MAC."},
    {413, APLOG_WARNING, "SSL Handshake Failed, Invalid certificate signature."},
    {414, APLOG_WARNING, "SSL Handshake Failed, Invalid certificate sent by client."},
    {415, APLOG_WARNING, "SSL Handshake Failed, Invalid peer."},
    {416, APLOG_WARNING, "SSL Handshake Failed, Permission denied."},
    {417, APLOG_WARNING, "SSL Handshake Failed, The self-signed certificate is not valid."},
    {418, APLOG_ERR, "SSL Handshake Failed, Internal error - read failed."},
    {419, APLOG_ERR, "SSL Handshake Failed, Internal error - write failed."},
    {420, APLOG_INFO, "SSL Handshake Failed, Socket has been closed."},
    {421, APLOG_ERR, "SSL Handshake Failed, Invalid SSLV2 Cipher Spec."},
    {422, APLOG_ERR, "SSL Handshake Failed, Invalid SSLV3 Cipher Spec."},
    {423, APLOG_ERR, "SSL Handshake Failed, Invalid security type."},
    {424, APLOG_ERR, "SSL Handshake Failed, Invalid security type combination."},
    {425, APLOG_ERR, "SSL Handshake Failed, Internal error - SSL Handle creation failure."},
    {426, APLOG_ERR, "SSL Handshake Failed, Internal error - PYX initialization has failed."},
    {427, APLOG_ERR, "SSL Handshake Failed, LDAP server not available."},
    {501, APLOG_ERR, "SSL Internal error - I/O failed, buffer size invalid."},
    {502, APLOG_ERR, "SSL Handshake Failed, Operation would block."},
    {601, APLOG_ERR,
     "SSL Internal error - SSLV3 is required for reset_cipher, and the connection uses SSLV2."},
    {602, APLOG_ERR,
     "SSL Internal error - An invalid ID was specified for the pyx_secure_soc_misc function call"},
    {701, APLOG_ERR, "SSL Handshake Failed, The function call, %s,  has an invalid ID"},
    {702, APLOG_ERR,
     "SSL Handshake Failed, Internal error - The attribute has a negative length in: %s"},
    {703, APLOG_ERR,
     "SSL Handshake Failed, The enumeration value is invalid for the specified enumeration type "
     "in: %s"},
    {704, APLOG_ERR, "SSL Handshake Failed, The SID cache is invalid: %s "},
    {705, APLOG_ERR, "SSL Handshake Failed, The attribute has an invalid numeric value: %s"},
};

const Message kInit[] = {
    {1, APLOG_CRIT, "Initialization, Internal error - Bad handle"},
    {2, APLOG_ERR, "Initialization, The PYX library unloaded."},
    {3, APLOG_ERR, "Initialization, PYX internal error."},
    {4, APLOG_CRIT, "PYX could not initialize, Internal memory allocation failure."},
    {5, APLOG_ERR, "Initialization, PYX handle is in an invalid state for operation."},
    {6, APLOG_ERR, "Initialization, Key-file label not found."},
    {7, APLOG_ERR, "Initialization, Certificate is not available."},
    {101, APLOG_ERR, "Initialization, Open failed due to cipher error."},
    {201, APLOG_CRIT,
     "PYX could not initialize, Neither the password nor the stash-file name was specified. "
     "Could not open keyfile."},
    {202, APLOG_CRIT, "PYX could not initialize, Could not open keyfile."},
    {203, APLOG_CRIT,
     "Internal error - PYX could not initialize, Unable to generate a temporary key pair."},
    {401, APLOG_CRIT, "PYX could not initialize, Invalid date."},
    {407, APLOG_CRIT, "PYX could not initialize, Invalid label."},
    {408, APLOG_CRIT, "PYX could not initialize, Invalid password for keyfile."},
    {701, APLOG_ERR, "Initialization error, The function call, %s,  has an invalid ID"},
    {702, APLOG_ERR,
     "Initialization error, Internal error - The attribute has a negative length: %s"},
    {703, APLOG_ERR,
     "Initialization error, The enumeration value is invalid for the specified enumeration type: "
     "%s"},
    {704, APLOG_ERR, "Initialization error, The SID cache is invalid: %s "},
    {705, APLOG_ERR, "Initialization error, The attribute has an invalid numeric value: %s"},
};

const char* error_text(int rc) {
    const char* text = ssl_pyx.strerror ? ssl_pyx.strerror(rc) : nullptr;
    return text ? text : "";
}

template <size_t N>
bool log_row(const Message (&table)[N], const server_rec* s, int rc, const char* call) {
    for (const Message& m : table) {
        if (m.code != rc)
            continue;
        int level = m.level | APLOG_NOERRNO;
        const char* at = std::strstr(m.text, "%s");
        if (!at) {
            ap_log_error(APLOG_MARK, level, s, "mod_orvo_ssl: %s", m.text);
        } else {
            // The call's text goes in as an argument, never as part of a format.
            std::string before(m.text, static_cast<size_t>(at - m.text));
            ap_log_error(APLOG_MARK, level, s, "mod_orvo_ssl: %s%s%s", before.c_str(),
                         call ? call : "", at + 2);
        }
        return true;
    }
    return false;
}

}  // namespace

void ssl_log_handshake_rc(const server_rec* s, int rc, const char* call) {
    if (rc == 0 || log_row(kHandshake, s, rc, call))
        return;
    ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, s,
                 "mod_orvo_ssl: SSL Handshake Failed, %s.", error_text(rc));
}

void ssl_log_init_rc(const server_rec* s, int rc, const char* call) {
    if (rc == 0 || log_row(kInit, s, rc, call))
        return;
    ap_log_error(APLOG_MARK, APLOG_CRIT | APLOG_NOERRNO, s,
                 "mod_orvo_ssl: PYX could not initialize, %s", error_text(rc));
}
