// A program linked only to libpyxcore.so, as the toolkit's callers are, for
// the test that frees the provider library and loads it again.
//   tokenprobe entry    loads the library, asks for the entry, frees the
//                       library, looks for the entry and loads it again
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

// Whether the entry is registered: asked with a library that does not
// exist, the manager answers only a registered entry.
const char* registered() {
    try {
        return PYXLibraryManager::loadLibrary("pyxpkcs11", "pyxnosuchlibrary.dll") ? "yes" : "no";
    } catch (const PYXException&) {
        return "no";
    }
}

int entry(const char* self) {
    std::string dir = self;
    dir = dir.substr(0, dir.rfind('/') + 1);
    void* module = nullptr;
    std::printf("load: %d\n", pyx_load_library("pyxtoken.dll", &module));
    std::printf("registered after load: %s\n", registered());
    std::printf("free: %d\n", pyx_free_library(module));
    std::printf("mapped after free: %s\n", still_mapped(dir + "libpyxtoken.so") ? "yes" : "no");
    std::printf("registered after free: %s\n", registered());
    PYXLibraryEntry again = PYXLibraryManager::loadLibrary("pyxpkcs11", "pyxtoken.dll");
    std::printf("entry after reload: %s\n", again ? "found" : "none");
    std::printf("registered after reload: %s\n", registered());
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
    std::fprintf(stderr, "usage: tokenprobe entry\n");
    return 2;
}
