// Byte-range file locks with Win32 semantics: held by the open file (not the
// process), so two descriptors of one file in one process exclude each other
// and closing another descriptor of the file releases nothing.
#ifndef PLATFILELOCK_H
#define PLATFILELOCK_H

#include <cstdint>

namespace pyxplat {

// Answers 0 or an errno value (EAGAIN when the range is held elsewhere and
// wait is false), which is also recorded as the last error.
int lock_range(int fd, std::uint64_t offset, std::uint64_t length, bool exclusive, bool wait);
int unlock_range(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace pyxplat

#endif
