#include "platevent.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platerror.h"
#include "platinternal.h"
#include "platsettings.h"

namespace pyxplat {

struct Event::State {
    int fd = -1;  // eventfd, or the named event's FIFO (which also holds our share of it)
    bool named = false;
    bool manual = true;
    std::mutex ioLock;
    std::shared_ptr<PendingIo> io;  // the overlapped operation that signals this event

    ~State() {
        if (fd >= 0)
            close(fd);
    }
};

namespace {

// Escaped names hold no ".", so the ".type" file beside each FIFO is unambiguous.
constexpr size_t kMaxEscapedName = 200;

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Takes everything the descriptor holds; true when it held something.
bool drain(Event::State* s) {
    if (!s->named) {
        std::uint64_t v;
        return read(s->fd, &v, sizeof v) == static_cast<ssize_t>(sizeof v);
    }
    bool any = false;
    char buf[256];
    while (read(s->fd, buf, sizeof buf) > 0) any = true;
    return any;
}

int signal(Event::State* s) {
    if (!s->named) {
        std::uint64_t one = 1;
        if (write(s->fd, &one, sizeof one) < 0 && errno != EAGAIN)
            return errno;
        return 0;
    }
    // One byte is enough; a full FIFO is signalled already.
    if (readable(s->fd))
        return 0;
    if (write(s->fd, "s", 1) < 0 && errno != EAGAIN)
        return errno;
    return 0;
}

std::string escape(const char* name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            close(fd);  // also drops its flock
    }
};

int write_kind(const std::string& path, bool manual) {
    Descriptor f;
    f.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f.fd < 0)
        return errno;
    const char* text = manual ? "manual\n" : "auto\n";
    if (write(f.fd, text, strlen(text)) < 0)
        return errno;
    return 0;
}

bool read_kind(const std::string& path) {
    Descriptor f;
    f.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    char buf[8] = {};
    if (f.fd >= 0 && read(f.fd, buf, sizeof buf - 1) > 0)
        return strncmp(buf, "auto", 4) != 0;
    return true;
}

// Creating or opening by name runs under an exclusive lock of the directory;
// every handle holds a shared lock on its FIFO, so the one who gets the FIFO
// exclusively is the only holder: the event is new.
int open_named(Event** out, const char* name, bool create, bool manual, bool initial) {
    const std::string escaped = escape(name);
    if (escaped.size() > kMaxEscapedName)
        return record(kErrorFilenameExcedRange);
    const std::string dir = settings().runtimeDir + "/events";
    if (int rc = ensure_private_directory(dir))
        return record(rc);
    Descriptor guard;
    guard.fd =
        open_descriptor([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (guard.fd < 0 || flock(guard.fd, LOCK_EX) != 0)
        return record(errno);

    const std::string fifo = dir + "/" + escaped;
    if (create && mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST)
        return record(errno);
    Descriptor held;
    held.fd = open_descriptor(
        [&] { return open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW); });
    if (held.fd < 0)
        return record(errno == ENOENT ? kErrorFileNotFound : errno);
    struct stat st;
    if (fstat(held.fd, &st) != 0)
        return record(errno);
    if (!S_ISFIFO(st.st_mode) || st.st_uid != geteuid())
        return record(kErrorAccessDenied);

    auto* s = new Event::State;
    s->named = true;
    s->fd = held.fd;
    held.fd = -1;
    const bool fresh = flock(s->fd, LOCK_EX | LOCK_NB) == 0;
    if (fresh && !create) {
        delete s;  // nobody holds it: it does not exist
        return record(kErrorFileNotFound);
    }
    if (fresh) {
        s->manual = manual;
        drain(s);
        int rc = write_kind(fifo + ".type", manual);
        if (rc == 0 && initial)
            rc = signal(s);
        if (rc != 0) {
            delete s;
            return record(rc);
        }
    } else {
        s->manual = read_kind(fifo + ".type");
    }
    if (flock(s->fd, LOCK_SH) != 0) {
        int rc = errno;
        delete s;
        return record(rc);
    }
    *out = new Event(s);
    set_last_error(fresh ? kErrorSuccess : kErrorAlreadyExists);
    return 0;
}

}  // namespace

Event::~Event() {
    delete state_;
}

void Event::wait_targets(WaitTargets& targets) {
    targets.add(state_->fd, POLLIN);
    std::shared_ptr<PendingIo> io;
    {
        std::lock_guard<std::mutex> guard(state_->ioLock);
        io = state_->io;
    }
    if (io) {
        std::size_t before = targets.fds.size();
        io->wait_targets(targets);
        if (targets.fds.size() == before)
            targets.look = true;
    }
}

bool Event::try_acquire() {
    std::shared_ptr<PendingIo> io;
    {
        std::lock_guard<std::mutex> guard(state_->ioLock);
        io = state_->io;
    }
    if (io)
        io->progress();
    return state_->manual ? readable(state_->fd) : drain(state_);
}

// Its own descriptor comes first among its targets: when the poll did not
// find it ready and the operation did not end just now, it is not signalled,
// and many waiters woken by one shared listener ask nothing more of it.
bool Event::try_acquire_polled(const pollfd* fds, std::size_t n) {
    std::shared_ptr<PendingIo> io;
    {
        std::lock_guard<std::mutex> guard(state_->ioLock);
        io = state_->io;
    }
    bool ended = io && io->progress();
    bool own = n > 0 && fds[0].fd == state_->fd && (fds[0].revents & POLLIN);
    if (!ended && !own && n > 0 && fds[0].fd == state_->fd)
        return false;
    return state_->manual ? readable(state_->fd) : drain(state_);
}

int event_create(Event** out, bool manualReset, bool initiallySignalled, const char* name) {
    if (!out)
        return record(kErrorInvalidParameter);
    if (name && *name)
        return open_named(out, name, true, manualReset, initiallySignalled);
    auto* s = new Event::State;
    s->manual = manualReset;
    s->fd = open_descriptor(
        [&] { return eventfd(initiallySignalled ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC); });
    if (s->fd < 0) {
        int rc = errno;
        delete s;
        return record(rc);
    }
    *out = new Event(s);
    return 0;
}

int event_open(Event** out, const char* name) {
    if (!out || !name || !*name)
        return record(kErrorInvalidParameter);
    return open_named(out, name, false, true, false);
}

int event_set(Event* e) {
    if (!e)
        return record(kErrorInvalidHandle);
    int rc = signal(e->state());
    return rc ? record(rc) : 0;
}

int event_reset(Event* e) {
    if (!e)
        return record(kErrorInvalidHandle);
    drain(e->state());
    return 0;
}

int event_close(Event* e) {
    if (!e)
        return record(kErrorInvalidHandle);
    e->release();
    return 0;
}

void event_attach_io(Event* e, std::shared_ptr<PendingIo> io) {
    Event::State* s = e->state();
    std::lock_guard<std::mutex> guard(s->ioLock);
    drain(s);
    s->io = std::move(io);
}

void event_detach_io(Event* e, const PendingIo* io) {
    Event::State* s = e->state();
    std::lock_guard<std::mutex> guard(s->ioLock);
    if (s->io.get() == io)
        s->io.reset();
}

}  // namespace pyxplat
