// A watch on the toolkit heap of a test program: the program's own
// pyx_malloc, pyx_calloc, pyx_realloc and pyx_free stand in front of the
// system library's, so every toolkit library's blocks pass through them.
// While a watch lives it fills every fresh block before its owner writes
// to it and keeps the bytes of every block freed.
#ifndef HEAPWATCH_H
#define HEAPWATCH_H

#include <string>
#include <vector>

namespace tokentest {

class HeapWatch {
public:
    HeapWatch();
    ~HeapWatch();
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    // The contents of every block allocated and freed while the watch lived.
    std::vector<std::string> freed() const;
};

}  // namespace tokentest

#endif
