// The three empty structures raised by value for allocation failures and
// string bounds. They have no base class, so a handler for PYXException does
// not see them.
#ifndef PYXSTDEXCEPT_H
#define PYXSTDEXCEPT_H

#include "pyxexport.h"

struct PYX_EXPORT PYXBadAlloc {};
struct PYX_EXPORT PYXLengthError {};
struct PYX_EXPORT PYXOutOfRange {};

#endif
