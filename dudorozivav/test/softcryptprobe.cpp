// A program linked only to libpyxcore.so, as the toolkit's callers are, for
// the tests that load and unload the provider library.
//   softcryptprobe load     loads and frees the library twice, reporting what it finds
#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "load") == 0) {
        int rc = load();
        std::fflush(stdout);
        return rc;
    }
    std::fprintf(stderr, "usage: softcryptprobe load\n");
    return 2;
}
