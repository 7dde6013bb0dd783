// The administration service's boot properties reader over arbitrary files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bootprops.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    svcwarden::ServiceBootConfig c = svcwarden::ParseBootProperties(text);
    (void)svcwarden::WaitForStopEnabled(c);
    (void)svcwarden::NormalizePropertyValue(text);
    return 0;
}
