// Loads libpyxzephutil.so beside this program and frees it again, printing
// the default trace's state after each step:
//   loaded on <file> <size> <count> | loaded off
//   unloaded on | unloaded off | still loaded
// With an argument the trace is first turned on into that file, as another
// library of the process might have done.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pyxtrace.h"

namespace {

std::string beside_me(const char* file) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return file;
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + file;
}

}  // namespace

int main(int argc, char** argv) {
    PYXTrace& trace = PYXTrace::globalTrace();
    if (argc > 1 && !trace.turnOn(0, ~0UL, ~0UL, argv[1], 4096, 1)) {
        std::printf("cannot trace\n");
        return 2;
    }
    std::string lib = beside_me("libpyxzephutil.so");
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::printf("cannot load %s\n", dlerror());
        return 2;
    }
    if (trace.isOn())
        std::printf("loaded on %s %u %u\n", trace.getFileName().c_str(), trace.getFileSize(),
                    trace.getFileCount());
    else
        std::printf("loaded off\n");
    dlclose(h);
    if (dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD))
        std::printf("still loaded\n");
    else
        std::printf("unloaded %s\n", trace.isOn() ? "on" : "off");
    return 0;
}
