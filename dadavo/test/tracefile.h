// The reader of binary trace files that the tests of every toolkit library use.
#ifndef TRACEFILE_H
#define TRACEFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace coretest {

struct TraceRecord {
    std::uint32_t options, time, pid, tid, event, depth;
    std::string file;
    std::uint32_t line;
    std::string text;
    std::size_t size;  // bytes in the file
};

struct TraceFile {
    std::vector<TraceRecord> records;
    bool whole = true;      // the bytes end exactly after the last record
    std::size_t badAt = 0;  // where the first incomplete record starts
};

TraceFile parse_trace(const std::string& bytes);
TraceFile read_trace(const std::string& path);

// The texts of the records, in file order.
std::vector<std::string> texts(const TraceFile& f);

}  // namespace coretest

#endif
