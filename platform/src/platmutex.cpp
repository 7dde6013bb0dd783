#include "platmutex.h"

#include <pthread.h>

#include <cerrno>
#include <new>

#include "platerror.h"

namespace pyxplat {

struct Mutex {
    pthread_mutex_t handle;
    // Takes by the owner; read and written only while the mutex is held.
    unsigned depth = 0;
};

namespace {

int record(int rc) {
    set_last_error(rc);
    return rc;
}

}  // namespace

int mutex_create(Mutex** out) {
    Mutex* m = new (std::nothrow) Mutex;
    if (!m)
        return record(ENOMEM);
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc == 0) {
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        rc = pthread_mutex_init(&m->handle, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    if (rc != 0) {
        delete m;
        return record(rc);
    }
    *out = m;
    return 0;
}

int mutex_lock(Mutex* m, bool* abandoned) {
    if (abandoned)
        *abandoned = false;
    if (!m)
        return record(EINVAL);
    int rc = pthread_mutex_lock(&m->handle);
    if (rc == EOWNERDEAD) {
        // The owner ended while holding it: the mutex passes to us, once.
        pthread_mutex_consistent(&m->handle);
        m->depth = 1;
        if (abandoned)
            *abandoned = true;
        return 0;
    }
    if (rc != 0)
        return record(rc);
    ++m->depth;
    return 0;
}

int mutex_unlock(Mutex* m) {
    if (!m)
        return record(EINVAL);
    // A recursive mutex refuses a release by a thread that does not own it.
    int rc = pthread_mutex_trylock(&m->handle);
    if (rc == 0) {
        // We own it (or it was free and is ours only now).
        bool wasOwned = m->depth > 0;
        pthread_mutex_unlock(&m->handle);
        if (!wasOwned)
            return record(EPERM);
    } else if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&m->handle);
        m->depth = 0;
        pthread_mutex_unlock(&m->handle);
        return record(EPERM);
    } else {
        return record(EPERM);
    }
    --m->depth;
    rc = pthread_mutex_unlock(&m->handle);
    return rc ? record(rc) : 0;
}

int mutex_destroy(Mutex* m) {
    if (!m)
        return record(EINVAL);
    int rc = pthread_mutex_trylock(&m->handle);
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&m->handle);
        m->depth = 0;
    } else if (rc != 0) {
        return record(EBUSY);
    } else if (m->depth > 0) {
        pthread_mutex_unlock(&m->handle);
        return record(EBUSY);
    }
    pthread_mutex_unlock(&m->handle);
    rc = pthread_mutex_destroy(&m->handle);
    if (rc != 0)
        return record(rc);
    delete m;
    return 0;
}

}  // namespace pyxplat
