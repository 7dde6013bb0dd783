#include "platpath.h"

#include <cstdlib>

namespace pyxplat {

std::string temp_directory(size_t max) {
    const char* t = std::getenv("TMPDIR");
    std::string dir = (t && *t) ? t : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir.size() <= max ? dir : std::string();
}

}  // namespace pyxplat
