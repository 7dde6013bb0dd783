// Bounds of the PKCS #12 reader.
#ifndef KMPKCS12_H
#define KMPKCS12_H

#include <cstdint>

// The highest iteration count a file may name (Java's own bound); the
// fuzzer lowers it.
extern std::int32_t kmPfxMaxIterations;

#endif
