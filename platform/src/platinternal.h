// Pieces the stand-ins share inside the platform layer.
#ifndef PLATINTERNAL_H
#define PLATINTERNAL_H

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "platerror.h"
#include "platwait.h"

namespace pyxplat {

class Event;

// An overlapped operation that is still running. It completes lazily: a wait
// on its event (or a look at its result) moves it on as far as its
// descriptor allows, and the operation signals the event when it is done.
class PendingIo {
public:
    virtual ~PendingIo();
    virtual void wait_targets(WaitTargets& targets) = 0;
    // Moves the operation on; true when it ended (its event then tells).
    virtual bool progress() = 0;
};

// Resets the event and makes it wait for the operation too.
void event_attach_io(Event* e, std::shared_ptr<PendingIo> io);
// Forgets the operation, when it is still the one attached.
void event_detach_io(Event* e, const PendingIo* io);

// Numbers the passes of this thread's current wait over its objects (0
// outside a wait), so that objects sharing one descriptor can tell that it
// has been found empty in this pass already.
std::uint64_t current_wait_pass();

// Runs fn(arg) when this thread's current wait ends, however it ends; an arg
// given again in the same wait is kept once. Outside a wait it does nothing.
void at_wait_end(void (*fn)(void*), std::shared_ptr<void> arg);

// An eventfd of the calling thread's own (-1 when none could be made), which
// another thread writes to wake a wait of this thread that polls it.
int thread_wake_fd();

// Creates the directory (and its missing parents, mode 0700) and makes sure
// that nobody else can reach into it: the directory belongs to us and has the
// given mode (0700, or 0750 with the given group), and every directory above
// it belongs to us or to root and is writable by nobody else unless sticky.
// 0, or 5 when that cannot be made so, or an errno value.
int ensure_private_directory(const std::string& path, gid_t group = static_cast<gid_t>(-1));

// Runs open (a call answering a descriptor or -1); when the process ran out
// of descriptors, raises its soft limit to the hard one once and tries again.
// Win32 handles are not limited to a thousand, and the engine side keeps
// about fifteen hundred pipes and events open.
template <typename Open>
int open_descriptor(Open open);

int raise_descriptor_limit();

template <typename Open>
int open_descriptor(Open open) {
    int fd = open();
    if (fd < 0 && errno == EMFILE && raise_descriptor_limit() == 0)
        fd = open();
    return fd;
}

// Records the error as the last error and answers it.
inline int record(int error) {
    set_last_error(error);
    return error;
}

}  // namespace pyxplat

#endif
