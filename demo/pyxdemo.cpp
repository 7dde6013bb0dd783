// Walks what is built of the road so far and says what it did.
#include <cstdio>
#include <cstring>

#include "pyxsystem.h"

int main() {
    void* lock = nullptr;
    if (pyx_src_create(&lock) != 0 || pyx_src_lock(lock) != 0) {
        std::fprintf(stderr, "pyxdemo: cannot take the toolkit lock\n");
        return 1;
    }
    std::printf("took the process lock through the core wrappers\n");

    char* block = static_cast<char*>(pyx_malloc(64));
    if (!block) {
        std::fprintf(stderr, "pyxdemo: no memory from the toolkit heap\n");
        return 1;
    }
    std::snprintf(block, 64, "%s", pyx_version());
    std::printf("took 64 bytes from the toolkit heap\n");
    std::printf("toolkit system library version: %s\n", block);
    pyx_free(block);

    pyx_src_unlock(lock);
    pyx_src_destroy(lock);
    std::printf("released the lock and the memory\n");
    return 0;
}
