// A program linked only to libpyxcore.so, as the toolkit's callers are, for
// the tests that load and unload the provider library.
//   softcryptprobe load     loads and frees the library twice, reporting what it finds
//   softcryptprobe entry    asks for the entry, frees the library and asks again
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pyxexception.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxlibrarymanager.h"
#include "pyxsystem.h"

namespace {

int load() {
    for (int round = 0; round < 2; ++round) {
        void* module = nullptr;
        int rc = pyx_load_library("pyxsoftcrypt.dll", &module);
        std::printf("round %d load: %d\n", round, rc);
        if (rc != 0) {
            return 1;
        }
        void* info = nullptr;
        void* copyright = nullptr;
        void* hidden = nullptr;
        std::printf("round %d info: %d\n", round,
                    pyx_get_func_address(module, "pyxkrsw_SCCSInfo", &info));
        std::printf("round %d copyright: %d\n", round,
                    pyx_get_func_address(module, "pyxkrsw_Copyright", &copyright));
        std::printf(
            "round %d hidden kit call: %s\n", round,
            pyx_get_func_address(module, "kit_DigestInit", &hidden) == 0 ? "found" : "absent");
        if (info) {
            std::string text = static_cast<const char*>(info);
            bool named = text.find("@(#)OriginalFilename: libpyxsoftcrypt.so") != std::string::npos;
            std::printf("round %d file name: %s\n", round, named ? "yes" : "no");
        }
        if (copyright) {
            std::printf("round %d copyright text: %s\n", round,
                        std::strlen(static_cast<const char*>(copyright)) ? "yes" : "no");
        }
        std::printf("round %d free: %d\n", round, pyx_free_library(module));
    }
    return 0;
}

// The MD5 of "abc" through the factory the entry answers for a null argument.
const char* default_digest(PYXLibraryEntry entry) {
    static char hex[33];
    const PYXKRYAlgorithmFactory* f = static_cast<const PYXKRYAlgorithmFactory*>(entry(nullptr));
    if (!f) {
        return "no default";
    }
    PYXKRYDigestAlgorithm* d = f->make_MD5_DigestAlgorithm();
    unsigned char abc[] = {'a', 'b', 'c'};
    PYXBuffer out = d->digestData(PYXASNCBuffer(abc, 3));
    delete d;
    for (unsigned i = 0; i < out.getLength() && i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", out.getValue()[i]);
    }
    return hex;
}

bool still_mapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
        dlclose(handle);
    }
    return handle != nullptr;
}

int entry(const char* self) {
    std::string dir = self;
    dir = dir.substr(0, dir.rfind('/') + 1);
    void* module = nullptr;
    std::printf("load: %d\n", pyx_load_library("pyxsoftcrypt.dll", &module));
    PYXLibraryEntry first = PYXLibraryManager::loadLibrary("dudorozivav", "pyxsoftcrypt.dll");
    std::printf("first entry: %s\n", first ? "found" : "none");
    if (!first) {
        return 1;
    }
    std::printf("first digest: %s\n", default_digest(first));
    std::printf("free: %d\n", pyx_free_library(module));
    // Unmapped means its shutdown ran and took the entry with it.
    std::printf("mapped after free: %s\n",
                still_mapped(dir + "libpyxsoftcrypt.so") ? "yes" : "no");
    PYXLibraryEntry second = PYXLibraryManager::loadLibrary("dudorozivav", "pyxsoftcrypt.dll");
    std::printf("second entry: %s\n", second ? "found" : "none");
    if (!second) {
        return 1;
    }
    std::printf("second digest: %s\n", default_digest(second));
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
    if (argc >= 2 && std::strcmp(argv[1], "load") == 0) {
        int rc = load();
        std::fflush(stdout);
        return rc;
    }
    std::fprintf(stderr, "usage: softcryptprobe load|entry\n");
    return 2;
}
