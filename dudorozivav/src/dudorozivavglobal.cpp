// The library's process-wide objects, in construction order; they are
// destroyed in the reverse order at unload. The kit's library context comes
// right after the core reference (kitlibrary.cpp).
#include "dadavoglobal.h"
#include "pyxmutex.h"
#include "randomutility.h"
#include "softcryptstartup.h"
#include "softcrypttesthooks.h"

namespace {

#ifdef PYX_SOFTCRYPT_TEST_HOOKS
struct StartupNote {
    explicit StartupNote(const char* step) { softcrypt_note_startup(step); }
};
#endif

// Keeps the core started while this library is loaded.
DADAVOGlobal s_dadavoGlobal SOFTCRYPT_INIT(CORE);
SOFTCRYPT_TEST_ONLY(StartupNote s_coreNote SOFTCRYPT_INIT(CORE){"core"};)

// Guards every use of the process-wide random generator; when it cannot be
// made, the library stays loaded and every draw raises 572009.
RandomLock s_randomMutex SOFTCRYPT_INIT(RANDOM_MUTEX);
SOFTCRYPT_TEST_ONLY(StartupNote s_mutexNote SOFTCRYPT_INIT(RANDOM_MUTEX){"random mutex"};)

// The process-wide random generator, whose kit object exists from load on.
RandomSource s_randomSource SOFTCRYPT_INIT(RANDOM_SOURCE)(s_randomMutex, kSystemRandomSeams);
SOFTCRYPT_TEST_ONLY(StartupNote s_sourceNote SOFTCRYPT_INIT(RANDOM_SOURCE){"random source"};)

}  // namespace

RandomSource& processRandomSource() {
    return s_randomSource;
}
