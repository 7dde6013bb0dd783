// A program linked only to libpyxcore.so, as the toolkit's callers are, for
// the tests that load and unload the provider library.
//   softcryptprobe load     loads and frees the library twice, reporting what it finds
//   softcryptprobe entry    asks for the entry, frees the library and asks again
#include <cstdio>
#include <cstring>
#include <string>

#include "libraryprobe.h"
#include "pyxkryalgorithmfactory.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "entry") == 0) {
        return libraryprobe::run([&] {
            return libraryprobe::reload_entry(argv[0], "dudorozivav", "pyxsoftcrypt.dll",
                                              "libpyxsoftcrypt.so", "digest", default_digest);
        });
    }
    if (argc >= 2 && std::strcmp(argv[1], "load") == 0) {
        int rc = load();
        std::fflush(stdout);
        return rc;
    }
    std::fprintf(stderr, "usage: softcryptprobe load|entry\n");
    return 2;
}
