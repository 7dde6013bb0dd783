// Construction order of the library's process-wide objects; they are
// destroyed in the reverse order at unload. The core reference comes first,
// so the core is up before anything else of this library is built.
#ifndef SOFTCRYPTSTARTUP_H
#define SOFTCRYPTSTARTUP_H

#include "dadavoglobal.h"

#define SOFTCRYPT_INIT_CORE PYX_INIT_PRIORITY_GLOBAL
#define SOFTCRYPT_INIT_KIT_LIBRARY (PYX_INIT_PRIORITY_GLOBAL + 1)
#define SOFTCRYPT_INIT_RANDOM_MUTEX (PYX_INIT_PRIORITY_GLOBAL + 2)
#define SOFTCRYPT_INIT_RANDOM_SOURCE (PYX_INIT_PRIORITY_GLOBAL + 3)
#define SOFTCRYPT_INIT_GLOBAL (PYX_INIT_PRIORITY_GLOBAL + 4)

#define SOFTCRYPT_INIT(step) __attribute__((init_priority(SOFTCRYPT_INIT_##step)))

#endif
