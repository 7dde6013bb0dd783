// A temporary directory per fuzzing process, removed when it exits, and a
// file written into it.
#ifndef FUZZ_WORKDIR_H
#define FUZZ_WORKDIR_H

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzwork {

// tmpl ends in "XXXXXX"; under /dev/shm first when in_memory (inputs that
// commit files many times each).
inline std::string make_dir(const char* name, bool in_memory) {
    std::string made;
    if (in_memory) {
        std::string shm = std::string("/dev/shm/") + name + "-XXXXXX";
        if (const char* d = mkdtemp(shm.data()))
            made = d;
    }
    if (made.empty()) {
        std::string tmp = std::string("/tmp/") + name + "-XXXXXX";
        if (const char* d = mkdtemp(tmp.data()))
            made = d;
    }
    return made;
}

// Removes the directory when the process ends.
inline void remove_at_exit(const std::string* dir) {
    static const std::string* target = dir;
    std::atexit([] { std::filesystem::remove_all(*target); });
}

inline void put(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace fuzzwork

#endif
