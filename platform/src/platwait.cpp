#include "platwait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platerror.h"
#include "platinternal.h"

namespace pyxplat {

void WaitTargets::add(int fd, short events, std::shared_ptr<void> holder) {
    fds.push_back(pollfd{fd, events, 0});
    if (holder)
        keep.push_back(std::move(holder));
}

Waitable::~Waitable() = default;

bool Waitable::try_acquire_polled(const pollfd*, std::size_t) {
    return try_acquire();
}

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
thread_local std::vector<std::pair<void (*)(void*), std::shared_ptr<void>>> t_atEnd;

// Marks the passes of one wait, and runs what is due when it ends.
struct Passes {
    ~Passes() {
        t_pass = 0;
        std::vector<std::pair<void (*)(void*), std::shared_ptr<void>>> due;
        due.swap(t_atEnd);
        for (auto& d : due) d.first(d.second.get());
    }
    void next() { t_pass = ++t_passes; }
};

struct WakeFd {
    int fd = -1;
    bool made = false;
    ~WakeFd() {
        if (fd >= 0)
            close(fd);
    }
};
thread_local WakeFd t_wake;

// The descriptors of one poll, each once: instances of one pipe name all
// watch its listening socket, and a connection should wake a waiter once,
// not once per instance.
struct PollSet {
    std::vector<pollfd> fds;
    std::vector<std::uint32_t> slot;  // per target, its entry in fds
    std::vector<std::int32_t> table;  // open addressing by descriptor: entry + 1
    std::vector<std::uint32_t> uses;  // per entry in fds, the targets on it
    bool shared(std::size_t target) const { return uses[slot[target]] > 1; }
};

int poll_once(std::vector<pollfd>& targets, PollSet& set, int wait) {
    set.fds.clear();
    set.uses.clear();
    set.slot.resize(targets.size());
    std::size_t size = 16;
    while (size < targets.size() * 2) size *= 2;
    set.table.assign(size, 0);
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const pollfd& t = targets[k];
        std::size_t h = static_cast<std::size_t>(t.fd) * 2654435761u & (size - 1);
        for (;;) {
            std::int32_t e = set.table[h];
            if (e == 0) {
                set.fds.push_back(pollfd{t.fd, t.events, 0});
                set.uses.push_back(1);
                set.table[h] = static_cast<std::int32_t>(set.fds.size());
                set.slot[k] = static_cast<std::uint32_t>(set.fds.size() - 1);
                break;
            }
            if (set.fds[e - 1].fd == t.fd) {
                set.fds[e - 1].events |= t.events;
                ++set.uses[e - 1];
                set.slot[k] = static_cast<std::uint32_t>(e - 1);
                break;
            }
            h = (h + 1) & (size - 1);
        }
    }
    int rc = poll(set.fds.data(), set.fds.size(), wait);
    for (std::size_t k = 0; k < targets.size(); ++k) {
        short got = rc > 0 ? set.fds[set.slot[k]].revents : 0;
        targets[k].revents = got & (targets[k].events | POLLERR | POLLHUP | POLLNVAL);
    }
    return rc;
}

std::uint32_t fail(int error) {
    set_last_error(error);
    return kWaitFailed;
}

}  // namespace

// Each pass polls every object's descriptors once and then asks only the
// objects that something happened to: a wait that lost a connection to
// another thread sleeps again instead of asking every object in turn.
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
    PollSet unique;
    std::size_t ends[kMaximumWaitObjects];
    bool look[kMaximumWaitObjects];
    Passes passes;
    bool first = true;
    for (;;) {
        passes.next();
        targets.fds.clear();
        targets.keep.clear();
        bool anyLook = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            targets.look = false;
            objects[i]->wait_targets(targets);
            ends[i] = targets.fds.size();
            look[i] = targets.look;
            anyLook = anyLook || look[i];
        }
        int wait = -1;
        if (!forever) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 && !first)
                return kWaitTimeout;
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        if (first && anyLook)
            wait = 0;  // those are asked before anything is waited for
        int rc = poll_once(targets.fds, unique, wait);
        if (rc < 0 && errno != EINTR)
            return fail(errno);
        for (const pollfd& p : targets.fds)
            if (p.revents & POLLNVAL)
                return fail(kErrorInvalidHandle);
        // Objects ready on a descriptor of their own are asked first: those
        // that share one (instances on one listening socket) compete for
        // a single connection and must not keep a finished one waiting.
        bool tried[kMaximumWaitObjects];
        for (int round = 0; round < 2; ++round) {
            std::size_t from = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::size_t begin = from, end = ends[i];
                from = end;
                bool ready = false;
                if (round == 0) {
                    for (std::size_t k = begin; k < end && !ready; ++k)
                        ready = targets.fds[k].revents != 0 && !unique.shared(k);
                    tried[i] = ready;
                } else if (!tried[i]) {
                    ready = look[i];
                    for (std::size_t k = begin; k < end && !ready; ++k)
                        ready = targets.fds[k].revents != 0;
                }
                if (ready && objects[i]->try_acquire_polled(targets.fds.data() + begin, end - begin))
                    return kWaitObject0 + i;
            }
        }
        if (rc == 0 && wait > 0)
            return kWaitTimeout;
        first = false;
    }
}

std::uint64_t current_wait_pass() {
    return t_pass;
}

void at_wait_end(void (*fn)(void*), std::shared_ptr<void> arg) {
    if (!t_pass)
        return;
    for (const auto& d : t_atEnd)
        if (d.first == fn && d.second == arg)
            return;
    t_atEnd.emplace_back(fn, std::move(arg));
}

int thread_wake_fd() {
    if (!t_wake.made) {
        t_wake.made = true;
        t_wake.fd = open_descriptor([] { return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
    }
    return t_wake.fd;
}

std::uint32_t wait_for_single(Waitable* object, std::uint32_t timeoutMs) {
    return wait_for_any(1, &object, timeoutMs);
}

}  // namespace pyxplat
