// Named shared memory and named mutexes with the lifetime of their Win32
// counterparts: an object lives while some live process holds it open. POSIX
// shared-memory objects named "/<PYX_PLATFORM_SHM_PREFIX><name>" carry a small
// header of their own (holders by process id, a ready mark) in front of the
// caller's bytes; a holder that died without closing no longer keeps the
// object alive, so a later open of such an object finds nothing.
#ifndef PLATSHM_H
#define PLATSHM_H

#include <cstddef>

namespace pyxplat {

struct SharedMemory;

// Opens the mapping, creating it with size zeroed bytes when no live holder
// has it (*created tells which). An existing mapping keeps its size; a size
// larger than that is refused with EINVAL. 0 or an errno value; a name
// holding "/" is EINVAL.
int shm_create(const char* name, std::size_t size, SharedMemory** out, bool* created = nullptr);

// Opens an existing mapping: ENOENT when it does not exist or no live process
// holds it. With readOnly its bytes are mapped for reading only: a write
// through shm_address faults.
int shm_open(const char* name, SharedMemory** out, bool readOnly = false);

void* shm_address(SharedMemory* m);
std::size_t shm_size(SharedMemory* m);

// Unmaps; the last holder's close removes the object.
int shm_close(SharedMemory* m);

// A named mutex: recursive, released only by its owner, and passed on as
// abandoned when its owner ends while holding it (Win32 semantics), shared
// between processes.
struct NamedMutex;

int named_mutex_create(const char* name, NamedMutex** out, bool* created = nullptr);
int named_mutex_open(const char* name, NamedMutex** out);
int named_mutex_lock(NamedMutex* m, bool* abandoned = nullptr);
int named_mutex_unlock(NamedMutex* m);  // EPERM unless the caller owns it
int named_mutex_close(NamedMutex* m);

}  // namespace pyxplat

#endif
