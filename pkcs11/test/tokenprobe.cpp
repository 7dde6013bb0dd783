// A program linked only to libpyxcore.so, as the toolkit's callers are, for
// the test that frees the provider library and loads it again.
//   tokenprobe entry    loads the library, asks for the entry, frees the
//                       library, looks for the entry and loads it again
#include <cstdio>
#include <cstring>
#include <string>

#include "libraryprobe.h"

namespace {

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
    std::string dir = libraryprobe::dir_of(self);
    void* module = nullptr;
    std::printf("load: %d\n", pyx_load_library("pyxtoken.dll", &module));
    std::printf("registered after load: %s\n", registered());
    std::printf("free: %d\n", pyx_free_library(module));
    std::printf("mapped after free: %s\n",
                libraryprobe::still_mapped(dir + "libpyxtoken.so") ? "yes" : "no");
    std::printf("registered after free: %s\n", registered());
    PYXLibraryEntry again = PYXLibraryManager::loadLibrary("pyxpkcs11", "pyxtoken.dll");
    std::printf("entry after reload: %s\n", again ? "found" : "none");
    std::printf("registered after reload: %s\n", registered());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "entry") == 0) {
        return libraryprobe::run([&] { return entry(argv[0]); });
    }
    std::fprintf(stderr, "usage: tokenprobe entry\n");
    return 2;
}
