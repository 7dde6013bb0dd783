// The alert a handshake failure code is reported to the peer with (the
// descriptions are in tlsbytes.h).
#ifndef TLSALERTS_H
#define TLSALERTS_H

#include <cstdint>

#include "tlsbytes.h"

namespace tlsalert {

// The fatal alert that goes with an engine code, in the given protocol
// (SSL 3.0 knows fewer descriptions).
std::uint8_t forCode(int code, bool ssl3);

}  // namespace tlsalert

#endif
