#include <cstdlib>
#include <cstring>

#include "dadavoglobal.h"
#include "pyxtrace.h"
#include "pyxzephutil.h"

namespace {

// The longest file name the family accepts is one character shorter.
constexpr std::size_t kTraceFileLimit = 256;
constexpr unsigned kTraceFileSize = 0x1400000;
constexpr unsigned kTraceFileCount = 2;

}  // namespace

unsigned PYXZEPHGlobal::s_refCount = 0;

PYXZEPHGlobal::PYXZEPHGlobal() {
    if (s_refCount++ == 0)
        init();
}

PYXZEPHGlobal::~PYXZEPHGlobal() {
    fini();
}

void PYXZEPHGlobal::init() {
    PYXTrace& trace = PYXTrace::globalTrace();
    trace.turnOff();
    const char* file = std::getenv("ZEPH_TRACE_FILE");
    if (!file || file[0] == '\0' || std::strlen(file) >= kTraceFileLimit)
        return;
    trace.turnOn(0, ~0UL, ~0UL, file, kTraceFileSize, kTraceFileCount);
}

void PYXZEPHGlobal::fini() {
    PYXTrace::globalTrace().turnOff();
}

namespace {

// The core's reference first, so that the trace exists when ours is made.
DADAVOGlobal s_dadavoGlobal PYX_INIT_FIRST;
PYXZEPHGlobal s_zephGlobal;

}  // namespace
