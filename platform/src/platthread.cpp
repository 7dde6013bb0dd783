#include "platthread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>

#include "platerror.h"

namespace pyxplat {

namespace {

// Shared by the holder and the running thread, so either may go first.
struct ThreadState {
    ThreadEntry entry;
    void* argument;
    std::atomic<bool> done{false};
    unsigned long exitCode = kStillActive;
};

void* trampoline(void* raw) {
    std::shared_ptr<ThreadState>* holder = static_cast<std::shared_ptr<ThreadState>*>(raw);
    std::shared_ptr<ThreadState> state = std::move(*holder);
    delete holder;
    unsigned long code = state->entry(state->argument);
    state->exitCode = code;
    state->done.store(true, std::memory_order_release);
    return nullptr;
}

}  // namespace

struct Thread {
    pthread_t handle;
    std::shared_ptr<ThreadState> state;
    std::mutex joinLock;
    bool joined = false;
};

int thread_create(Thread** out, ThreadEntry entry, void* argument) {
    if (!out || !entry) {
        set_last_error(EINVAL);
        return EINVAL;
    }
    *out = nullptr;
    Thread* t = new (std::nothrow) Thread;
    auto* arg = new (std::nothrow) std::shared_ptr<ThreadState>;
    if (!t || !arg) {
        delete t;
        delete arg;
        set_last_error(ENOMEM);
        return ENOMEM;
    }
    t->state = std::make_shared<ThreadState>();
    t->state->entry = entry;
    t->state->argument = argument;
    *arg = t->state;
    int rc = pthread_create(&t->handle, nullptr, trampoline, arg);
    if (rc != 0) {
        delete arg;
        delete t;
        set_last_error(rc);
        return rc;
    }
    *out = t;
    return 0;
}

int thread_exit_code(Thread* t, unsigned long* code) {
    if (!t || !code) {
        set_last_error(EINVAL);
        return EINVAL;
    }
    *code = t->state->done.load(std::memory_order_acquire) ? t->state->exitCode : kStillActive;
    return 0;
}

int thread_join(Thread* t, unsigned long* code) {
    if (!t) {
        set_last_error(EINVAL);
        return EINVAL;
    }
    std::lock_guard<std::mutex> guard(t->joinLock);
    if (!t->joined) {
        int rc = pthread_join(t->handle, nullptr);
        if (rc != 0) {
            set_last_error(rc);
            return rc;
        }
        t->joined = true;
    }
    if (code)
        *code = t->state->exitCode;
    return 0;
}

void thread_release(Thread* t) {
    if (!t)
        return;
    if (!t->joined)
        pthread_detach(t->handle);
    delete t;
}

unsigned long current_thread_id() {
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

unsigned long current_process_id() {
    return static_cast<unsigned long>(getpid());
}

}  // namespace pyxplat
