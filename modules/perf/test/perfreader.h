// A reader of the performance object's block of our own, field by field at
// the byte offsets of the 32-bit Windows structures, for the tests to check
// the library's layout against.
#ifndef PERFREADER_H
#define PERFREADER_H

#include <cstdint>
#include <string>
#include <vector>

namespace perftest {

struct Definition {
    std::uint32_t byteLength, nameIndex, namePointer, helpIndex, helpPointer;
    std::int32_t scale;
    std::uint32_t detail, type, size, offset;
};

struct InstanceData {
    std::uint32_t byteLength, parentObject, parentInstance;
    std::int32_t uniqueId;
    std::uint32_t nameOffset, nameLength;
    std::u16string name;          // up to the first zero unit of the name area
    std::vector<unsigned char> nameArea;
    std::uint32_t blockLength;
    std::uint32_t counters[11];   // counter i at counters[i - 1]
};

struct Block {
    std::uint32_t totalLength, definitionLength, headerLength, nameIndex, namePointer,
        helpIndex, helpPointer, detail, numCounters;
    std::int32_t defaultCounter, numInstances;
    std::uint32_t codePage;
    std::int64_t perfTime, perfFreq;
    std::vector<Definition> definitions;
    std::vector<InstanceData> instances;
};

// False, with the reason, when the bytes do not hold an object of 11
// counters laid out as 504 + 584 bytes per instance.
bool read_block(const std::vector<unsigned char>& bytes, Block* out, std::string* why);

std::u16string utf16(const std::string& ascii);

}  // namespace perftest

#endif
