#include "launcherwire.h"

namespace jmon {

namespace {

void put(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::string encode_request(const LauncherRequest& r) {
    std::string out;
    put(out, r.caller);
    put(out, r.stdIn);
    put(out, r.stdOut);
    put(out, r.stdErr);
    put(out, r.flags);
    put(out, static_cast<std::uint32_t>(r.commandLine.size()));
    out += r.commandLine;
    return out;
}

int decode_request_head(const unsigned char* head, std::size_t size, LauncherRequest* r,
                        std::uint32_t* length) {
    if (size < kRequestHeadBytes)
        return 87;
    r->caller = get(head);
    r->stdIn = get(head + 4);
    r->stdOut = get(head + 8);
    r->stdErr = get(head + 12);
    r->flags = get(head + 16);
    *length = get(head + 20);
    return *length > kMaxCommandLine ? 87 : 0;
}

std::string encode_answer(const LauncherAnswer& a) {
    std::string out;
    put(out, a.handle);
    put(out, a.pidOrError);
    return out;
}

int decode_answer(const unsigned char* bytes, std::size_t size, LauncherAnswer* a) {
    if (size < kAnswerBytes)
        return 87;
    a->handle = get(bytes);
    a->pidOrError = get(bytes + 4);
    return 0;
}

std::uint32_t priority_flags(int priority) {
    if (priority < 0)
        return kDetachedProcess;
    if (priority < 10)
        return kDetachedProcess | kRealtimePriorityClass;
    if (priority < 20)
        return kDetachedProcess | kHighPriorityClass;
    if (priority < 100)
        return kDetachedProcess | kNormalPriorityClass;
    return kDetachedProcess | kIdlePriorityClass;
}

int nice_of_flags(std::uint32_t flags) {
    if (flags & kRealtimePriorityClass)
        return -20;
    if (flags & kHighPriorityClass)
        return -10;
    if (flags & kIdlePriorityClass)
        return 19;
    return 0;
}

}  // namespace jmon
