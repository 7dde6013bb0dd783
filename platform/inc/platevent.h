// Win32 event objects: manual-reset (stays signalled until reset, releases
// every waiter) or auto-reset (releases one waiter and resets itself), waited
// for with platwait.h.
//
// An unnamed event is an eventfd; it is shared with a child created by fork.
// A named event is visible to every process of the user: a FIFO under
// <PYX_PLATFORM_RUNTIME_DIR>/events whose unread bytes are its signalled
// state, so the state lives exactly as long as some process holds the event
// open, as in Win32. Names compare with case, as in Win32.
//
// Every call answers 0 or an error number, also recorded as the last error.
#ifndef PLATEVENT_H
#define PLATEVENT_H

#include "platwait.h"

namespace pyxplat {

class Event final : public Waitable {
public:
    struct State;
    explicit Event(State* state) : state_(state) {}
    State* state() const { return state_; }

    void wait_targets(WaitTargets& targets) override;
    bool try_acquire() override;
    bool try_acquire_polled(const pollfd* fds, std::size_t n) override;

private:
    ~Event() override;
    State* state_;
};

// With a name (not null, not empty) opens the event of that name when one
// exists: the call succeeds with the last error 183 and the existing event
// keeps its own kind and state. Errors: 206 for a name too long.
int event_create(Event** out, bool manualReset, bool initiallySignalled,
                 const char* name = nullptr);

// Opens an existing named event; 2 when no process holds one of that name.
int event_open(Event** out, const char* name);

int event_set(Event* e);
int event_reset(Event* e);

// Closes the handle. A wait on the event in another thread ends normally.
int event_close(Event* e);

}  // namespace pyxplat

#endif
