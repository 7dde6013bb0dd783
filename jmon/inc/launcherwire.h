// The words between the process library and childlauncher: 32-bit
// little-endian. The library sends the calling process's handle, the three
// standard handles (0: none; the descriptors travel with the message), the
// creation flags, the length of the command line and its bytes; the launcher
// answers the new process's handle word (0: failure) and its pid or the
// error, with the process's pidfd attached (the process is the caller's child).
#ifndef LAUNCHERWIRE_H
#define LAUNCHERWIRE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace jmon {

constexpr std::uint32_t kMaxCommandLine = 32767;
constexpr std::size_t kRequestHeadBytes = 24;
constexpr std::size_t kAnswerBytes = 8;

constexpr std::uint32_t kDetachedProcess = 0x08;
constexpr std::uint32_t kNormalPriorityClass = 0x20;
constexpr std::uint32_t kIdlePriorityClass = 0x40;
constexpr std::uint32_t kHighPriorityClass = 0x80;
constexpr std::uint32_t kRealtimePriorityClass = 0x100;

struct LauncherRequest {
    std::uint32_t caller = 0;
    std::uint32_t stdIn = 0;
    std::uint32_t stdOut = 0;
    std::uint32_t stdErr = 0;
    std::uint32_t flags = 0;
    std::string commandLine;
};

struct LauncherAnswer {
    std::uint32_t handle = 0;
    std::uint32_t pidOrError = 0;
};

std::string encode_request(const LauncherRequest& r);

// Reads the head; 0, or 87 when it is short. The command line's length is
// then in *length: 87 when it is above kMaxCommandLine.
int decode_request_head(const unsigned char* head, std::size_t size, LauncherRequest* r,
                        std::uint32_t* length);

std::string encode_answer(const LauncherAnswer& a);
int decode_answer(const unsigned char* bytes, std::size_t size, LauncherAnswer* a);

// The creation flags of a priority.
std::uint32_t priority_flags(int priority);

// The nice value of a priority class among the flags.
int nice_of_flags(std::uint32_t flags);

}  // namespace jmon

#endif
