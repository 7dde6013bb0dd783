// Proves the fuzz build runs: splits arbitrary text as a path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pyxsystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    path = path.c_str();  // up to the first NUL, as a C caller would pass it
    char out[PYX_MAX_PATH + 1];
    pyx_filename(out, path.c_str());
    pyx_dirname(out, path.c_str());
    pyx_basename(out, path.c_str());
    pyx_extnname(out, path.c_str());
    return 0;
}
