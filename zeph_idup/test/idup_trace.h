// The records a test's calls left in a trace file, one readable line each:
// "entry f() @source", "message text @source", "exit f()".
#ifndef IDUP_TRACE_H
#define IDUP_TRACE_H

#include <string>
#include <vector>

#include "pyxtrace.h"
#include "tracefile.h"

namespace iduptest {

inline std::vector<std::string> traced(const std::string& file) {
    std::vector<std::string> seen;
    for (const coretest::TraceRecord& r : coretest::read_trace(file).records) {
        if (r.file.empty() && r.event != PYXTRACE_EXIT)
            continue;  // the trace's own on and off records
        std::string kind = r.event == PYXTRACE_ENTRY  ? "entry"
                           : r.event == PYXTRACE_EXIT ? "exit"
                                                      : "message";
        // A message names the line of its check.
        std::string line = r.event == PYXTRACE_MESSAGE && r.line == 0 ? " without a line" : "";
        seen.push_back(kind + " " + r.text + (r.file.empty() ? "" : " @" + r.file) + line);
    }
    return seen;
}

}  // namespace iduptest

#endif
