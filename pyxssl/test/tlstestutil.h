// Shared helpers of the SSL engine's tests.
#ifndef TLSTESTUTIL_H
#define TLSTESTUTIL_H

#include <cstdlib>

// Clears every variable the environment reads, so each test starts from the defaults.
inline void clearTLSVariables() {
    for (const char* name :
         {"PYX_KEYRING_FILE", "PYX_KEYRING_LABEL", "PYX_KEYRING_STASH_FILE", "PYX_V2_CIPHER_SPECS",
          "PYX_V3_CIPHER_SPECS", "PYX_V2_SESSION_TIMEOUT", "PYX_V3_SESSION_TIMEOUT",
          "PYX_CLIENT_AUTH_TYPE", "PYX_SESSION_TYPE", "PYX_CIPHER_V2", "PYX_CIPHER_V3",
          "PYX_CIPHER_TLSV1", "PYXTRACE_FILE", "PYXTRACE_COMPONENTS", "PYXTRACE_EVENTS",
          "VREL_USING_NON_BLOCKING_SOCKET"})
        unsetenv(name);
}

#endif
