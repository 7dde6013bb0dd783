// One version section on standard output: the heading, a rule of twelve
// equals signs, the library's block and an empty line.
#ifndef KMSECTION_H
#define KMSECTION_H

namespace kmtools {

// The number of characters printed.
int printSection(const char* heading, const char* block);

}  // namespace kmtools

#endif
