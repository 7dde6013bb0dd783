// What the probe programs that load and free a shipped library share: a look
// at whether it is still mapped, the round of entry, free and entry again,
// and the wrapper that prints an escaping exception.
#ifndef LIBRARYPROBE_H
#define LIBRARYPROBE_H

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxsystem.h"

namespace libraryprobe {

inline bool still_mapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// The program's directory, with its trailing '/'.
inline std::string dir_of(const char* self) {
    std::string dir = self;
    return dir.substr(0, dir.rfind('/') + 1);
}

// Loads the library, asks the component's entry and what it answers (shown
// as "<round> <what>"), frees the library and does the same again.
template <typename Ask>
int reload_entry(const char* self, const char* component, const char* dll, const char* so,
                 const char* what, Ask ask) {
    std::string dir = dir_of(self);
    void* module = nullptr;
    std::printf("load: %d\n", pyx_load_library(dll, &module));
    PYXLibraryEntry first = PYXLibraryManager::loadLibrary(component, dll);
    std::printf("first entry: %s\n", first ? "found" : "none");
    if (!first)
        return 1;
    std::printf("first %s: %s\n", what, std::string(ask(first)).c_str());
    std::printf("free: %d\n", pyx_free_library(module));
    // Unmapped means its shutdown ran and took the entry with it.
    std::printf("mapped after free: %s\n", still_mapped(dir + so) ? "yes" : "no");
    PYXLibraryEntry second = PYXLibraryManager::loadLibrary(component, dll);
    std::printf("second entry: %s\n", second ? "found" : "none");
    if (!second)
        return 1;
    std::printf("second %s: %s\n", what, std::string(ask(second)).c_str());
    return 0;
}

// Runs a probe step; an exception that escapes is printed, not thrown on.
template <typename Step>
int run(Step step) {
    int rc = 1;
    try {
        rc = step();
    } catch (const PYXException& e) {
        std::printf("exception: %d %s\n", e.getError(), e.getMessage().c_str());
    }
    std::fflush(stdout);
    return rc;
}

}  // namespace libraryprobe

#endif
