// A program linked only to libpyxcore.so, as the toolkit's callers are, that
// loads the file store, asks its entry, frees it and asks again.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxsystem.h"

namespace {

bool still_mapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// What the entry answers for a null argument: the file store's refusal.
std::string ask(PYXLibraryEntry entry) {
    try {
        entry(nullptr);
        return "answered";
    } catch (const PYXException& e) {
        return std::to_string(e.getError()) + " " + e.getMessage().c_str();
    }
}

int entry(const char* self) {
    std::string dir = self;
    dir = dir.substr(0, dir.rfind('/') + 1);
    void* module = nullptr;
    std::printf("load: %d\n", pyx_load_library("pyxkeyfile.dll", &module));
    PYXLibraryEntry first = PYXLibraryManager::loadLibrary("pyxdbfile", "pyxkeyfile.dll");
    std::printf("first entry: %s\n", first ? "found" : "none");
    if (!first)
        return 1;
    std::printf("first answer: %s\n", ask(first).c_str());
    std::printf("free: %d\n", pyx_free_library(module));
    // Unmapped means its shutdown ran and took the entry with it.
    std::printf("mapped after free: %s\n", still_mapped(dir + "libpyxkeyfile.so") ? "yes" : "no");
    PYXLibraryEntry second = PYXLibraryManager::loadLibrary("pyxdbfile", "pyxkeyfile.dll");
    std::printf("second entry: %s\n", second ? "found" : "none");
    if (!second)
        return 1;
    std::printf("second answer: %s\n", ask(second).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "entry") == 0) {
        int rc = 1;
        try {
            rc = entry(argv[0]);
        } catch (const PYXException& e) {
            std::printf("exception: %d %s\n", e.getError(), e.getMessage().c_str());
        }
        std::fflush(stdout);
        return rc;
    }
    std::fprintf(stderr, "usage: keyfileprobe entry\n");
    return 2;
}
