// The first bytes of a connection that are no v3 record header. Until the
// SSL 2.0 part answers them, no common protocol.
#include "tlsserver.h"

#include "pyxtlsapi.h"
#include "tlsalerts.h"

int tlsServerFirstBytes(TLSServerHandshake& server, const unsigned char first[5]) {
    (void)first;
    (void)server;
    return PYX_ERROR_NO_CIPHERS;
}
