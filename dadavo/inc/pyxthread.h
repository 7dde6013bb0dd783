// PYXThread: a system thread that the caller starts and waits for.
#ifndef PYXTHREAD_H
#define PYXTHREAD_H

#include "pyxexception.h"
#include "pyxexport.h"
#include "pyxsystem.h"

class PYX_EXPORT PYXThread {
public:
    // Starts entry(argument) on a new thread; the caller deletes the answer,
    // which is null when it cannot be allocated. PYXException 571009 when the
    // thread cannot be started.
    static PYXThread* create(PYXThreadEntry entry, void* argument);
    // Releases the holder; the thread itself runs on.
    ~PYXThread();
    PYXThread(const PYXThread&) = delete;
    PYXThread& operator=(const PYXThread&) = delete;

    // The thread's exit code once it has ended; PYXException 571010 on failure.
    unsigned long waitForExit();

private:
    explicit PYXThread(void* holder);

    void* m_holder;
};

#endif
