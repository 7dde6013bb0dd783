// Settings of the platform layer: environment variables read once, each with a
// default that works on a fresh machine.
#ifndef PLATSETTINGS_H
#define PLATSETTINGS_H

#include <cstdint>
#include <string>

namespace pyxplat {

// How long either end of the link waits for a peer that must answer now: a
// request head, an init answer, a connect. Long enough for any healthy peer.
constexpr std::uint32_t kLinkIdleMsDefault = 30000;

struct Settings {
    std::string osVersion;     // PYX_PLATFORM_OS_VERSION: family,major,minor,build,service pack
    std::string registryRoot;  // PYX_PLATFORM_REGISTRY_ROOT, default ~/.pyx/registry
    std::string runtimeDir;    // PYX_PLATFORM_RUNTIME_DIR, default /tmp/pyx-<uid>
    std::string pipeDir;       // PYX_PLATFORM_PIPE_DIR, default <runtime dir>/pipes
    std::string shmPrefix;     // PYX_PLATFORM_SHM_PREFIX, default pyx-<uid>-
    std::string pipeGroup;     // PYX_PLATFORM_PIPE_GROUP: group (name or number) admitted to pipes
    std::string resolver;      // PYX_PLATFORM_RESOLVER: "system" (default) or "local"
    // PYX_PLATFORM_PIPE_PEER_UID: the one account (uid or user name) besides our own that may
    // be the client of our pipes; empty admits our own account only.
    std::string pipePeerUser;
    // PYX_PLATFORM_LINK_PEERS: IPv4 addresses, besides loopback, whose link connections the
    // engine side takes; separated by blanks, "," or ";".
    std::string linkPeers;
    // PYX_PLATFORM_LINK_IDLE_MS: the link's bound for a silent peer, in milliseconds; only
    // tests change it.
    std::uint32_t linkIdleMs = kLinkIdleMsDefault;
    // PYX_PLATFORM_UI_SCRIPT: the file of answers for dialogs and message boxes (platui.h).
    std::string uiScript;
};

// A copy of the current settings.
Settings settings();

}  // namespace pyxplat

#endif
