// Prints the C API's answers before the engine's global object is built,
// while it lives and after it is gone (tlsattachearly.cpp).
#include <cstdio>

#include "pyxtlsapi.h"

extern "C" const char* tlsattach_during();

int main() {
    std::printf("during %s\n", tlsattach_during());
    // Keeps libpyxtls.so among the program's own libraries.
    return pyx_strerror(0) ? 0 : 1;
}
