#include "coretestsupport.h"

#include "pyxsystable.h"

namespace coretest {

namespace {

HeapSpy* g_spy = nullptr;

}  // namespace

struct HeapSpyHooks {
    static void* do_malloc(unsigned n, void* c) {
        HeapSpy* s = g_spy;
        ++s->allocations;
        if (s->failAllocations)
            return nullptr;
        void* p = s->malloc_(n, c);
        if (p)
            s->sizes_[p] = n;
        return p;
    }
    static void* do_realloc(void* old, unsigned n, void* c) {
        HeapSpy* s = g_spy;
        ++s->allocations;
        if (s->failAllocations)
            return nullptr;
        void* p = s->realloc_(old, n, c);
        if (p) {
            s->sizes_.erase(old);
            s->sizes_[p] = n;
        }
        return p;
    }
    static void do_free(void* p, void* c) {
        HeapSpy* s = g_spy;
        if (p) {
            ++s->frees;
            auto it = s->sizes_.find(p);
            if (it != s->sizes_.end()) {
                s->freedBlocks.emplace_back(static_cast<const char*>(p), it->second);
                s->sizes_.erase(it);
            }
        }
        s->free_(p, c);
    }
};

HeapSpy::HeapSpy()
    : malloc_(g_pyxSystemTable.malloc),
      realloc_(g_pyxSystemTable.realloc),
      free_(g_pyxSystemTable.free) {
    g_spy = this;
    g_pyxSystemTable.malloc = &HeapSpyHooks::do_malloc;
    g_pyxSystemTable.realloc = &HeapSpyHooks::do_realloc;
    g_pyxSystemTable.free = &HeapSpyHooks::do_free;
}

HeapSpy::~HeapSpy() {
    g_pyxSystemTable.malloc = malloc_;
    g_pyxSystemTable.realloc = realloc_;
    g_pyxSystemTable.free = free_;
    g_spy = nullptr;
}

}  // namespace coretest
