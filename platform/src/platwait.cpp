#include "platwait.h"

#include <cerrno>
#include <chrono>

#include "platerror.h"
#include "platinternal.h"

namespace pyxplat {

void WaitTargets::add(int fd, short events, std::shared_ptr<void> holder) {
    fds.push_back(pollfd{fd, events, 0});
    if (holder)
        keep.push_back(std::move(holder));
}

Waitable::~Waitable() = default;

void Waitable::retain() {
    refs_.fetch_add(1, std::memory_order_relaxed);
}

void Waitable::release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

namespace {

using Clock = std::chrono::steady_clock;

// Holds every object of one wait.
class Holds {
public:
    Holds(std::uint32_t count, Waitable* const* objects) : count_(count), objects_(objects) {
        for (std::uint32_t i = 0; i < count_; ++i) objects_[i]->retain();
    }
    ~Holds() {
        for (std::uint32_t i = 0; i < count_; ++i) objects_[i]->release();
    }

private:
    std::uint32_t count_;
    Waitable* const* objects_;
};

thread_local std::uint64_t t_passes = 0;
thread_local std::uint64_t t_pass = 0;

// Marks the passes of one wait.
struct Passes {
    ~Passes() { t_pass = 0; }
    void next() { t_pass = ++t_passes; }
};

std::uint32_t fail(int error) {
    set_last_error(error);
    return kWaitFailed;
}

}  // namespace

std::uint32_t wait_for_any(std::uint32_t count, Waitable* const* objects, std::uint32_t timeoutMs) {
    if (count == 0 || count > kMaximumWaitObjects || !objects)
        return fail(kErrorInvalidParameter);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!objects[i])
            return fail(kErrorInvalidHandle);
    Holds holds(count, objects);
    const bool forever = timeoutMs == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    WaitTargets targets;
    Passes passes;
    for (;;) {
        passes.next();
        for (std::uint32_t i = 0; i < count; ++i)
            if (objects[i]->try_acquire())
                return kWaitObject0 + i;
        int wait = -1;
        if (!forever) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return kWaitTimeout;
            wait = static_cast<int>(left.count());
        }
        targets.fds.clear();
        targets.keep.clear();
        for (std::uint32_t i = 0; i < count; ++i) objects[i]->wait_targets(targets);
        int rc = poll(targets.fds.data(), targets.fds.size(), wait);
        if (rc < 0 && errno != EINTR)
            return fail(errno);
        if (rc == 0)
            return kWaitTimeout;
        for (const pollfd& p : targets.fds)
            if (p.revents & POLLNVAL)
                return fail(kErrorInvalidHandle);
    }
}

std::uint64_t current_wait_pass() {
    return t_pass;
}

std::uint32_t wait_for_single(Waitable* object, std::uint32_t timeoutMs) {
    return wait_for_any(1, &object, timeoutMs);
}

}  // namespace pyxplat
