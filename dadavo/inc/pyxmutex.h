// PYXMutex: the lock toolkit libraries put around shared state. It is a system
// mutex: the thread that holds it may take it again (one unlock per lock), a
// lock left behind by an ended thread passes to the next taker, and only the
// holder may release it. PYXMutexLocker holds one for a scope.
#ifndef PYXMUTEX_H
#define PYXMUTEX_H

#include "pyxexception.h"
#include "pyxexport.h"

class PYX_EXPORT PYXMutex {
public:
    // PYXException 571005 when the lock cannot be created.
    PYXMutex();
    ~PYXMutex();
    PYXMutex(const PYXMutex&) = delete;
    PYXMutex& operator=(const PYXMutex&) = delete;

    // PYXException 571006 / 571007 when the system refuses.
    void lock();
    void unlock();

private:
    void* m_lock;
};

class PYX_EXPORT PYXMutexLocker {
public:
    explicit PYXMutexLocker(PYXMutex& mutex);
    ~PYXMutexLocker();
    PYXMutexLocker(const PYXMutexLocker&) = delete;
    PYXMutexLocker& operator=(const PYXMutexLocker&) = delete;

private:
    PYXMutex& m_mutex;
};

#endif
