// The launcher's reader of a request head and the library's reader of its answer.
#include <cstddef>
#include <cstdint>

#include "launcherwire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    jmon::LauncherRequest r;
    std::uint32_t length = 0;
    if (jmon::decode_request_head(data, size, &r, &length) == 0 &&
        size >= jmon::kRequestHeadBytes + length)
        r.commandLine.assign(reinterpret_cast<const char*>(data) + jmon::kRequestHeadBytes, length);
    jmon::LauncherAnswer a;
    (void)jmon::decode_answer(data, size, &a);
    return 0;
}
