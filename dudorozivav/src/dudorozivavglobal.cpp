// The library's process-wide objects, in construction order; they are
// destroyed in the reverse order at unload. The kit's library context comes
// before all of them (kitlibrary.cpp).
#include "dadavoglobal.h"
#include "pyxmutex.h"
#include "randomutility.h"

namespace {

// Keeps the core started while this library is loaded.
DADAVOGlobal s_dadavoGlobal PYX_INIT_FIRST;

// Guards every use of the process-wide random generator.
PYXMutex s_randomMutex __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL + 1)));

// The process-wide random generator, whose kit object exists from load on.
RandomSource s_randomSource
    __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL + 2))) (s_randomMutex,
                                                                  kSystemRandomSeams);

}  // namespace

RandomSource& processRandomSource() {
    return s_randomSource;
}
