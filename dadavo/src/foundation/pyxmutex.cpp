// PYXMutex and PYXMutexLocker.
#include "pyxmutex.h"

#include "pyxsystem.h"

PYXMutex::PYXMutex() : m_lock(nullptr) {
    int rc = pyx_src_create(&m_lock);
    if (rc != 0)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_MUTEX_CREATE_FAILED, "pyx_src_create",
                           rc);
}

PYXMutex::~PYXMutex() {
    pyx_src_destroy(m_lock);
}

void PYXMutex::lock() {
    int rc = pyx_src_lock(m_lock);
    if (rc != 0)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_MUTEX_LOCK_FAILED, "pyx_src_lock", rc);
}

void PYXMutex::unlock() {
    int rc = pyx_src_unlock(m_lock);
    if (rc != 0)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_MUTEX_UNLOCK_FAILED, "pyx_src_unlock",
                           rc);
}

PYXMutexLocker::PYXMutexLocker(PYXMutex& mutex) : m_mutex(mutex) {
    m_mutex.lock();
}

// A destructor must not raise: a failed unlock while an exception passes
// would end the process.
PYXMutexLocker::~PYXMutexLocker() {
    try {
        m_mutex.unlock();
    } catch (...) {
    }
}
