#include "heapwatch.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Watch {
    std::mutex mutex;
    bool on = false;
    std::map<void*, unsigned> sizes;
    std::vector<std::string> freed;
};

Watch& watch() {
    static Watch* w = new Watch;  // outlives every static destructor's frees
    return *w;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A fresh block is filled before its owner writes to it, so that what an
// earlier owner (of this heap or another) left in that memory never shows
// as held by the new one.
void note_alloc(void* p, unsigned size, unsigned keep = 0) {
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.on && p) {
        if (size > keep)
            std::memset(static_cast<char*>(p) + keep, 0xA5, size - keep);
        w.sizes[p] = size;
    }
}

// The size a block was given while the watch was on; unknown blocks are
// taken as wholly the owner's (0: nothing to fill is known).
unsigned size_of(void* p) {
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto it = w.sizes.find(p);
    return it == w.sizes.end() ? ~0u : it->second;
}

void note_free(void* p) {
    Watch& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto it = w.sizes.find(p);
    if (it == w.sizes.end())
        return;
    w.freed.emplace_back(static_cast<const char*>(p), it->second);
    w.sizes.erase(it);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* pyx_malloc(unsigned size, void* context) {
    static auto real = next<void* (*)(unsigned, void*)>("pyx_malloc");
    void* p = real(size, context);
    note_alloc(p, size);
    return p;
}

__attribute__((visibility("default"))) void* pyx_calloc(unsigned count, unsigned size, void* context) {
    static auto real = next<void* (*)(unsigned, unsigned, void*)>("pyx_calloc");
    void* p = real(count, size, context);
    note_alloc(p, count * size, count * size);
    return p;
}

__attribute__((visibility("default"))) void* pyx_realloc(void* old, unsigned size, void* context) {
    static auto real = next<void* (*)(void*, unsigned, void*)>("pyx_realloc");
    unsigned kept = old ? size_of(old) : 0;
    if (old)
        note_free(old);
    void* p = real(old, size, context);
    note_alloc(p, size, kept < size ? kept : size);
    return p;
}

__attribute__((visibility("default"))) void pyx_free(void* p, void* context) {
    static auto real = next<void (*)(void*, void*)>("pyx_free");
    if (p)
        note_free(p);
    real(p, context);
}

}  // extern "C"

namespace tokentest {

HeapWatch::HeapWatch() {
    std::lock_guard<std::mutex> lock(watch().mutex);
    watch().on = true;
    watch().sizes.clear();
    watch().freed.clear();
}

HeapWatch::~HeapWatch() {
    std::lock_guard<std::mutex> lock(watch().mutex);
    watch().on = false;
    watch().sizes.clear();
}

std::vector<std::string> HeapWatch::freed() const {
    std::lock_guard<std::mutex> lock(watch().mutex);
    return watch().freed;
}

}  // namespace tokentest
