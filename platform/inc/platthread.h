// Threads with Win32 exit codes: the entry returns an unsigned long, which
// stays readable after the thread ended; 259 means "still active".
#ifndef PLATTHREAD_H
#define PLATTHREAD_H

namespace pyxplat {

struct Thread;
using ThreadEntry = unsigned long (*)(void*);

// 0 or an errno value (also the last error).
int thread_create(Thread** out, ThreadEntry entry, void* argument);

// The exit code, or 259 while the thread runs.
int thread_exit_code(Thread* t, unsigned long* code);

// Waits for the thread's end and answers its exit code (259 included).
int thread_join(Thread* t, unsigned long* code);

// Frees the holder; a thread that was not joined runs on, detached.
void thread_release(Thread* t);

// The system's identifiers (gettid for threads).
unsigned long current_thread_id();
unsigned long current_process_id();

}  // namespace pyxplat

#endif
