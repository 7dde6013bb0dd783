// A mutex with the semantics of an unnamed Win32 mutex: recursive (each take
// needs its own release), released only by its owner, and passed to the next
// waiter when its owner thread ends while holding it (abandoned).
#ifndef PLATMUTEX_H
#define PLATMUTEX_H

namespace pyxplat {

struct Mutex;

// Each call answers 0 or an errno value, and records it as the last error.
int mutex_create(Mutex** out);

// Waits without a time limit. *abandoned (when given) tells whether the
// previous owner ended while holding the mutex; the caller owns it either way.
int mutex_lock(Mutex* m, bool* abandoned = nullptr);

// EPERM when the calling thread does not own the mutex.
int mutex_unlock(Mutex* m);

// Frees the mutex. EBUSY, with the mutex left intact and usable, while any
// thread (the caller included) holds it.
int mutex_destroy(Mutex* m);

}  // namespace pyxplat

#endif
