// Loads libpyxzephutil.so beside this program and frees it again, printing
// the default trace's state after each step:
//   loaded on <file> <size> <count> | loaded off
//   unloaded on | unloaded off | still loaded
// With an argument the trace is first turned on into that file, as another
// library of the process might have done.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "libraryprobe.h"
#include "pyxtrace.h"

int main(int argc, char** argv) {
    PYXTrace& trace = PYXTrace::globalTrace();
    if (argc > 1 && !trace.turnOn(0, ~0UL, ~0UL, argv[1], 4096, 1)) {
        std::printf("cannot trace\n");
        return 2;
    }
    std::string lib = libraryprobe::dir_of(argv[0]) + "libpyxzephutil.so";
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
    if (libraryprobe::still_mapped(lib))
        std::printf("still loaded\n");
    else
        std::printf("unloaded %s\n", trace.isOn() ? "on" : "off");
    return 0;
}
