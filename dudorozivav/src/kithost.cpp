// The host callbacks the kit asks of the program that links it; all of the
// kit's memory comes from the core's allocator.
#include <cstring>

#include "kit.h"
#include "pyxsystem.h"

void kit_host_fill(void* area, int value, unsigned int count) {
    if (count > 0) {
        std::memset(area, value, count);
    }
}

void kit_host_copy(void* destination, const void* source, unsigned int count) {
    if (count > 0) {
        std::memcpy(destination, source, count);
    }
}

void kit_host_move(void* destination, const void* source, unsigned int count) {
    if (count > 0) {
        std::memmove(destination, source, count);
    }
}

int kit_host_compare(const void* first, const void* second, unsigned int count) {
    const unsigned char* a = static_cast<const unsigned char*>(first);
    const unsigned char* b = static_cast<const unsigned char*>(second);
    for (unsigned int i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

void* kit_host_alloc(unsigned int size) {
    return pyx_malloc(size > 0 ? size : 1, nullptr);
}

void* kit_host_realloc(void* block, unsigned int size) {
    if (!block) {
        return kit_host_alloc(size);
    }
    void* grown = pyx_realloc(block, size > 0 ? size : 1, nullptr);
    if (!grown) {
        pyx_free(block, nullptr);
    }
    return grown;
}

void kit_host_free(void* block) {
    if (block) {
        pyx_free(block, nullptr);
    }
}

char* kit_host_strcpy(char* destination, const char* source) {
    return std::strcpy(destination, source);
}

unsigned int kit_host_strlen(const char* text) {
    return static_cast<unsigned int>(std::strlen(text));
}
