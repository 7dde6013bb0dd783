// The three empty structures raised by value for allocation failures and
// string bounds. They have no base class, so a handler for PYXException does
// not see them.
#ifndef PYXSTDEXCEPT_H
#define PYXSTDEXCEPT_H

#include <new>
#include <utility>

#include "pyxexport.h"

struct PYX_EXPORT PYXBadAlloc {};
struct PYX_EXPORT PYXLengthError {};
struct PYX_EXPORT PYXOutOfRange {};

// A new T, or PYXBadAlloc when memory for it cannot be had (never std::bad_alloc).
template <class T, class... Args>
T* pyx_new(Args&&... args) {
    T* p = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!p)
        throw PYXBadAlloc();
    return p;
}

#endif
