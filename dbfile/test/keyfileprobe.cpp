// A program linked only to libpyxcore.so, as the toolkit's callers are, that
// loads the file store, asks its entry, frees it and asks again.
#include <cstdio>
#include <cstring>
#include <string>

#include "libraryprobe.h"

namespace {

// What the entry answers for a null argument: the file store's refusal.
std::string ask(PYXLibraryEntry entry) {
    try {
        entry(nullptr);
        return "answered";
    } catch (const PYXException& e) {
        return std::to_string(e.getError()) + " " + e.getMessage().c_str();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "entry") == 0) {
        return libraryprobe::run([&] {
            return libraryprobe::reload_entry(argv[0], "pyxdbfile", "pyxkeyfile.dll",
                                              "libpyxkeyfile.so", "answer", ask);
        });
    }
    std::fprintf(stderr, "usage: keyfileprobe entry\n");
    return 2;
}
