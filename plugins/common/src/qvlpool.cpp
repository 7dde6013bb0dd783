// The per-request string pool: the caller's buffer first, then heap blocks.
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvlprops.h"

namespace {

constexpr size_t kAlign = 8;
constexpr int kListGrowBy = 10;

char g_empty[1] = {'\0'};

void* overflow_block(qvl_pool* pool, size_t n) {
    if (pool->dyn_pos == pool->dyn_size) {
        if (pool->dyn_size > INT_MAX - kListGrowBy)
            return nullptr;
        int size = pool->dyn_size + kListGrowBy;
        void** list = static_cast<void**>(std::calloc(size, sizeof(void*)));
        if (!list)
            return nullptr;
        for (int i = 0; i < pool->dyn_pos; ++i) list[i] = pool->dynamic[i];
        std::free(pool->dynamic);
        pool->dynamic = list;
        pool->dyn_size = size;
    }
    void* block = std::malloc(n);
    if (block)
        pool->dynamic[pool->dyn_pos++] = block;
    return block;
}

}  // namespace

extern "C" {

void pool_init(qvl_pool* pool, char* buffer, int size) {
    if (!pool)
        return;
    pool->size = buffer && size > 0 ? size : 0;
    pool->pos = 0;
    pool->buf = buffer;
    pool->dyn_size = 0;
    pool->dyn_pos = 0;
    pool->dynamic = nullptr;
}

void* pool_alloc(qvl_pool* pool, size_t n) {
    if (!pool || n == 0 || n > static_cast<size_t>(INT_MAX) - kAlign)
        return nullptr;
    size_t rounded = (n + kAlign - 1) & ~(kAlign - 1);
    if (pool->buf) {
        // Pointers stored in pool blocks need their natural alignment.
        std::uintptr_t at = reinterpret_cast<std::uintptr_t>(pool->buf + pool->pos);
        size_t pad = (kAlign - at % kAlign) % kAlign;
        size_t room = static_cast<size_t>(pool->size - pool->pos);
        if (room >= pad + rounded) {
            char* block = pool->buf + pool->pos + pad;
            pool->pos += static_cast<int>(pad + rounded);
            return block;
        }
    }
    return overflow_block(pool, rounded);
}

void* pool_realloc(qvl_pool* pool, void* /*old*/, size_t n) {
    return pool_alloc(pool, n);
}

char* pool_strdup(qvl_pool* pool, const char* text) {
    if (!pool || !text)
        return nullptr;
    if (!*text)
        return g_empty;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(pool_alloc(pool, n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void pool_reset(qvl_pool* pool) {
    if (!pool)
        return;
    for (int i = 0; i < pool->dyn_pos; ++i) {
        std::free(pool->dynamic[i]);
        pool->dynamic[i] = nullptr;
    }
    pool->pos = 0;
    pool->dyn_pos = 0;
}

void pool_destroy(qvl_pool* pool) {
    if (!pool)
        return;
    pool_reset(pool);
    std::free(pool->dynamic);
    pool->dynamic = nullptr;
    pool->dyn_size = 0;
}

void pool_dump(qvl_pool* pool, FILE* file) {
    if (!pool || !file)
        return;
    // Addresses in full: they are 64 bits wide here.
    std::fprintf(file, "Dumping for pool [%" PRIxPTR "]\n", reinterpret_cast<std::uintptr_t>(pool));
    std::fprintf(file, "size             [%d]\n", pool->size);
    std::fprintf(file, "pos              [%d]\n", pool->pos);
    std::fprintf(file, "buf              [%" PRIxPTR "]\n",
                 reinterpret_cast<std::uintptr_t>(pool->buf));
    std::fprintf(file, "dyn_size         [%d]\n", pool->dyn_size);
    std::fprintf(file, "dyn_pos          [%d]\n", pool->dyn_pos);
    std::fprintf(file, "dynamic          [%" PRIxPTR "]\n",
                 reinterpret_cast<std::uintptr_t>(pool->dynamic));
    std::fflush(file);
}

}  // extern "C"
