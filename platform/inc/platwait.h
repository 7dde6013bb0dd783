// Waits with Win32 semantics over objects that can be signalled: events
// (platevent.h) and, through their events, overlapped pipe operations
// (platpipe.h). Every waitable object is a descriptor the system can poll, so
// one wait covers objects of every kind, also across processes.
#ifndef PLATWAIT_H
#define PLATWAIT_H

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace pyxplat {

constexpr std::uint32_t kMaximumWaitObjects = 64;

// The descriptors a wait polls, with whatever keeps each of them open while
// it is polled (so that a handle closed by another thread meanwhile cannot
// hand its descriptor number to an unrelated file).
struct WaitTargets {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<void>> keep;
    // Set by an object that may become signalled with none of its descriptors
    // ready (an operation with nothing to poll): the wait asks it every pass.
    bool look = false;
    void add(int fd, short events, std::shared_ptr<void> holder = nullptr);
};

// Base of every object a thread can wait for. Reference counted: a wait
// holds the objects it waits on, so closing a handle during a wait in
// another thread frees the object only when that wait ends.
class Waitable {
public:
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

    void retain();
    void release();  // the last release destroys the object

    // Adds the descriptors whose readiness may mean that the object is signalled.
    virtual void wait_targets(WaitTargets& targets) = 0;
    // True when the object is signalled; the answer takes (resets) an auto-reset object.
    virtual bool try_acquire() = 0;
    // The same after a poll of the object's descriptors (as wait_targets
    // gave them) found some of them ready.
    virtual bool try_acquire_polled(const pollfd* fds, std::size_t n);

protected:
    Waitable() = default;
    virtual ~Waitable();

private:
    std::atomic<int> refs_{1};
};

// Waits until one of count objects (1 to 64) is signalled, or for timeoutMs
// milliseconds (kInfinite: no limit; 0: only looks). Answers kWaitObject0 + i
// for the lowest index i that is signalled (taking only that one when it
// resets automatically), kWaitTimeout, or kWaitFailed with the last error set
// (87 for a bad count, 6 for a missing object).
std::uint32_t wait_for_any(std::uint32_t count, Waitable* const* objects, std::uint32_t timeoutMs);
std::uint32_t wait_for_single(Waitable* object, std::uint32_t timeoutMs);

}  // namespace pyxplat

#endif
