// The ids of the administration service's event-log messages: severity in
// the top two bits (01 information, 11 error), facility 2, the number.
#ifndef SVCWARDENMSG_H
#define SVCWARDENMSG_H

#include <cstdint>

namespace svcwardenmsg {

constexpr std::uint32_t kStopReceived = 0x40020002u;
constexpr std::uint32_t kStartedWithCommandLine = 0x40020005u;
constexpr std::uint32_t kStartedOnPort = 0x40020006u;
constexpr std::uint32_t kRestartingImmediately = 0x40020008u;
constexpr std::uint32_t kStoppedCleanly = 0x4002000bu;
constexpr std::uint32_t kStopping = 0x4002000fu;
constexpr std::uint32_t kShuttingDown = 0x40020010u;
constexpr std::uint32_t kPropertiesFileFailed = 0xc0020001u;
constexpr std::uint32_t kCouldNotCreateSocket = 0xc0020003u;
constexpr std::uint32_t kCouldNotBindSocket = 0xc0020004u;
constexpr std::uint32_t kStartTimedOut = 0xc0020007u;
constexpr std::uint32_t kExitedRestarting = 0xc0020009u;
constexpr std::uint32_t kThreeTriesFailed = 0xc002000au;
constexpr std::uint32_t kInconsistentConfiguration = 0xc002000cu;
constexpr std::uint32_t kInvalidSocket = 0xc002000du;
constexpr std::uint32_t kConnectOnSocket = 0xc002000eu;
constexpr std::uint32_t kHandlerRegistrationFailed = 0xc0020011u;

// The forced stop after the wait for the server's end ran out: no table text,
// so the viewer shows its insertion string.
constexpr std::uint32_t kForcedStop = 0x40020012u;

// The event type that belongs to an id: error for severity 11, else information.
inline std::uint16_t event_type(std::uint32_t id) {
    return (id >> 30) == 3 ? 1 : 4;
}

}  // namespace svcwardenmsg

#endif
