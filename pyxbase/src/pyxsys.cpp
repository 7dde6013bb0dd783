// The toolkit system library.
#include "pyxsys.h"

#include <cstdlib>
#include <cstring>

#include "platerror.h"
#include "platmutex.h"
#include "pyxerrcodes.h"
#include "pyxexport.h"

namespace pyxbase {

namespace {

// The system error of the failed call, or the toolkit's code when it gave none.
int failure(int fallback) {
    int e = pyxplat::last_error();
    return e != 0 ? e : fallback;
}

// The lock object is one handle-sized word holding the mutex.
struct LockBlock {
    pyxplat::Mutex* mutex;
};

}  // namespace

extern "C" {

PYX_EXPORT void* pyx_malloc(unsigned size, void*) {
    return std::malloc(size);
}

PYX_EXPORT void* pyx_calloc(unsigned count, unsigned size, void*) {
    return std::calloc(count, size);
}

PYX_EXPORT void* pyx_realloc(void* p, unsigned size, void*) {
    return std::realloc(p, size);
}

PYX_EXPORT void pyx_free(void* p, void*) {
    std::free(p);
}

PYX_EXPORT char* pyx_strdup(const char* text, void*) {
    if (!text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(pyx_malloc(static_cast<unsigned>(n), nullptr));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

PYX_EXPORT int pyx_src_create(void** lock, void*) {
    LockBlock* block = static_cast<LockBlock*>(pyx_malloc(sizeof(LockBlock), nullptr));
    if (!block)
        return PYX_ERR_BAD_ALLOC;
    pyxplat::set_last_error(0);
    if (pyxplat::mutex_create(&block->mutex) != 0) {
        int rc = failure(PYX_ERR_MUTEX_CREATE_FAILED);
        pyx_free(block, nullptr);
        return rc;
    }
    *lock = block;
    return 0;
}

PYX_EXPORT int pyx_src_lock(void* lock, void*) {
    pyxplat::set_last_error(0);
    if (!lock)
        return PYX_ERR_MUTEX_LOCK_FAILED;
    // An abandoned mutex is ours now, which counts as success.
    if (pyxplat::mutex_lock(static_cast<LockBlock*>(lock)->mutex) != 0)
        return failure(PYX_ERR_MUTEX_LOCK_FAILED);
    return 0;
}

PYX_EXPORT int pyx_src_unlock(void* lock, void*) {
    pyxplat::set_last_error(0);
    if (!lock)
        return PYX_ERR_MUTEX_UNLOCK_FAILED;
    if (pyxplat::mutex_unlock(static_cast<LockBlock*>(lock)->mutex) != 0)
        return failure(PYX_ERR_MUTEX_UNLOCK_FAILED);
    return 0;
}

PYX_EXPORT int pyx_src_destroy(void* lock, void*) {
    pyxplat::set_last_error(0);
    if (!lock)
        return PYX_ERR_MUTEX_DESTROY_FAILED;
    if (pyxplat::mutex_destroy(static_cast<LockBlock*>(lock)->mutex) != 0)
        return failure(PYX_ERR_MUTEX_DESTROY_FAILED);
    pyx_free(lock, nullptr);
    return 0;
}

PYX_EXPORT const char* pyx_version(void*) {
    static const char version[] = "0101";
    return version;
}

}  // extern "C"

}  // namespace pyxbase
