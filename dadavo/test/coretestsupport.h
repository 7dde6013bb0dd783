// Helpers for the core library's tests: a reader of trace files
// (tracefile.h), a scoped default trace and a spy on the toolkit heap.
#ifndef CORETESTSUPPORT_H
#define CORETESTSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pyxtrace.h"
#include "tracefile.h"

namespace coretest {

// Makes the default trace another one for a scope.
class DefaultTrace {
public:
    explicit DefaultTrace(PYXTrace* t) : saved_(PYXTrace::s_defaultTracePtr) {
        PYXTrace::s_defaultTracePtr = t;
    }
    ~DefaultTrace() { PYXTrace::s_defaultTracePtr = saved_; }
    DefaultTrace(const DefaultTrace&) = delete;
    DefaultTrace& operator=(const DefaultTrace&) = delete;

private:
    PYXTrace* saved_;
};

// Replaces the toolkit heap's malloc, realloc and free for its lifetime,
// counting calls and remembering, for every freed block it saw allocated,
// whether all of its bytes were zero.
class HeapSpy {
public:
    HeapSpy();
    ~HeapSpy();
    HeapSpy(const HeapSpy&) = delete;
    HeapSpy& operator=(const HeapSpy&) = delete;

    bool failAllocations = false;          // malloc and realloc answer null
    int allocations = 0;                   // malloc and realloc calls
    int frees = 0;                         // free calls with a non-null block
    std::vector<std::string> freedBlocks;  // contents of every known block freed

private:
    friend struct HeapSpyHooks;
    std::map<void*, std::size_t> sizes_;
    void* (*malloc_)(unsigned, void*);
    void* (*realloc_)(void*, unsigned, void*);
    void (*free_)(void*, void*);
};

}  // namespace coretest

#endif
