// PYXThread.
#include "pyxthread.h"

#include <new>

PYXThread* PYXThread::create(PYXThreadEntry entry, void* argument) {
    void* holder = nullptr;
    int rc = pyx_thread_create(&holder, entry, argument);
    if (rc != 0)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_THREAD_CREATE_FAILED,
                           "pyx_thread_create", rc);
    PYXThread* t = new (std::nothrow) PYXThread(holder);
    if (!t)
        pyx_thread_destroy(holder);
    return t;
}

PYXThread::PYXThread(void* holder) : m_holder(holder) {}

PYXThread::~PYXThread() {
    pyx_thread_destroy(m_holder);
}

unsigned long PYXThread::waitForExit() {
    unsigned long code = 0;
    int rc = pyx_thread_waitforexit(m_holder, &code);
    if (rc != 0)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_WAIT_FOR_THREAD_EXIT_FAILED,
                           "pyx_thread_waitforexit", rc);
    return code;
}
