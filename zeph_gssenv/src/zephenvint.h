// What the managers of libpyxzephenv.so share: the clock, the handle
// numbering and the trace messages. The test build
// (PYX_ZEPHENV_TEST_HOOKS) can fix the clock; the shipped library cannot.
#ifndef ZEPHENVINT_H
#define ZEPHENVINT_H

#include <cstdint>
#include <ctime>

#include "pyxtrace.h"

namespace zephenv {

std::time_t now();

#ifdef PYX_ZEPHENV_TEST_HOOKS
// Until releaseTime, "now" is the second t.
void fixTime(std::time_t t);
void releaseTime();
#endif

inline void message(const char* source, unsigned line, const char* text) {
    PYXTrace::globalTrace().write(source, line, PYXTRACE_ZEPH, PYXTRACE_MESSAGE, text);
}

// The next handle: one more than the last, restarting at 1 after
// 0xFFFFFFFF; once that has happened, the first number at or after it that
// no live record has.
template <class InUse>
std::uint32_t nextUnusedHandle(std::uint32_t& last, bool& wrapped, InUse inUse) {
    if (last == 0xFFFFFFFFu) {
        wrapped = true;
        last = 1;
    } else {
        ++last;
    }
    if (wrapped) {
        while (inUse(last))
            last = last == 0xFFFFFFFFu ? 1 : last + 1;
    }
    return last;
}

}  // namespace zephenv

#endif
