// Host-name lookups (gethostbyname and friends) pass through here, so that
// tests never reach a name service: with PYX_PLATFORM_RESOLVER=local only
// "localhost" and dotted IPv4 addresses resolve. Names under ".invalid"
// never resolve.
#ifndef PLATNET_H
#define PLATNET_H

#include <netinet/in.h>

#include <vector>

namespace pyxplat {

// The IPv4 addresses of a host, first the one gethostbyname would answer
// first. 0, or a Windows Sockets error also recorded as the last error:
// 11001 host not found, 11002 try again, 11003 no recovery, 11004 no address.
int resolve_host(const char* name, std::vector<in_addr>* addresses);

}  // namespace pyxplat

#endif
