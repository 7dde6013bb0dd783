#include "kmsection.h"

#include <cstdio>

namespace kmtools {

int printSection(const char* heading, const char* block) {
    int n = std::printf("%s\n============\n%s\n\n", heading, block);
    std::fflush(stdout);
    return n;
}

}  // namespace kmtools
