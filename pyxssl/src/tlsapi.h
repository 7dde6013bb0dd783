// The library's state behind the C API: whether it is attached, and its
// one handle table.
#ifndef TLSAPI_H
#define TLSAPI_H

#include "tlshandles.h"

namespace tlsapi {

// True between the construction and the destruction of the library's global object.
bool attached();
TLSHandleTable& handles();

}  // namespace tlsapi

#endif
