#include "platshm.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "platinternal.h"
#include "platsettings.h"

namespace pyxplat {

namespace {

constexpr std::uint32_t kMagic = 0x50595853;  // "PYXS"
constexpr int kMaxHolders = 64;

struct Holder {
    std::int32_t pid;
    std::uint32_t count;
};

// In front of the caller's bytes in every object.
struct Header {
    std::uint32_t magic;
    std::atomic<std::uint32_t> ready;
    std::uint64_t size;
    pthread_mutex_t lock;  // guards holders
    Holder holders[kMaxHolders];
};
constexpr std::size_t kDataOffset = (sizeof(Header) + 63) & ~std::size_t(63);

std::string object_path(const char* name) {
    return "/" + settings().shmPrefix + name;
}

bool valid_name(const char* name) {
    return name && *name && !std::strchr(name, '/') && std::strlen(name) < 200;
}

bool alive(std::int32_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH);
}

int lock_robust(pthread_mutex_t* m) {
    int rc = pthread_mutex_lock(m);
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        rc = 0;
    }
    return rc;
}

int init_robust(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0)
        return rc;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    rc = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

// Drops dead holders; answers whether any live one is left.
bool prune(Header* h) {
    bool any = false;
    for (Holder& e : h->holders) {
        if (e.pid == 0)
            continue;
        if (alive(e.pid))
            any = true;
        else
            e = Holder{0, 0};
    }
    return any;
}

int add_holder(Header* h) {
    std::int32_t me = static_cast<std::int32_t>(getpid());
    Holder* free_slot = nullptr;
    for (Holder& e : h->holders) {
        if (e.pid == me) {
            ++e.count;
            return 0;
        }
        if (e.pid == 0 && !free_slot)
            free_slot = &e;
    }
    if (!free_slot)
        return EMFILE;
    *free_slot = Holder{me, 1};
    return 0;
}

struct Mapping {
    std::string path;
    Header* header = nullptr;
    std::size_t total = 0;
    // A read-only opener's second view of the object: its bytes are read
    // through it, while the holder list goes through the header.
    const void* view = nullptr;
};

void unmap(Mapping& m) {
    if (m.view)
        munmap(const_cast<void*>(m.view), m.total);
    munmap(m.header, m.total);
    m = Mapping{};
}

bool wait_ready(const std::atomic<std::uint32_t>& ready) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ready.load(std::memory_order_acquire) != 1) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Maps an existing object whose creator has finished. ENOENT when there is none.
int map_existing(const std::string& path, Mapping& m, bool readOnly) {
    int fd = open_descriptor([&] { return ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0600); });
    if (fd < 0)
        return errno;
    struct stat st;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The creator sizes the object right after making it.
    while (fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < kDataOffset &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (static_cast<std::size_t>(st.st_size) < kDataOffset) {
        ::close(fd);
        return EAGAIN;
    }
    void* a = mmap(nullptr, st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    void* view = nullptr;
    if (a != MAP_FAILED && readOnly) {
        view = mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            int err = errno;
            munmap(a, st.st_size);
            ::close(fd);
            return err;
        }
    }
    int err = errno;
    ::close(fd);
    if (a == MAP_FAILED)
        return err;
    m.path = path;
    m.header = static_cast<Header*>(a);
    m.total = st.st_size;
    m.view = view;
    if (!wait_ready(m.header->ready) || m.header->magic != kMagic) {
        unmap(m);
        return EAGAIN;
    }
    return 0;
}

// Creates a new object; EEXIST when one is there.
int make_new(const std::string& path, std::size_t size, Mapping& m) {
    int fd = open_descriptor(
        [&] { return ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
    if (fd < 0)
        return errno;
    std::size_t total = kDataOffset + size;
    void* a = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(total)) == 0)
        a = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int err = errno;
    ::close(fd);
    if (a == MAP_FAILED) {
        ::shm_unlink(path.c_str());
        return err;
    }
    Header* h = static_cast<Header*>(a);
    h->magic = kMagic;
    h->size = size;
    init_robust(&h->lock);
    add_holder(h);
    h->ready.store(1, std::memory_order_release);
    m.path = path;
    m.header = h;
    m.total = total;
    return 0;
}

// Opens (or, with create, makes) the object and registers this process as a holder.
int acquire(const char* name, bool create, std::size_t size, Mapping& m, bool* created,
            bool readOnly = false) {
    if (created)
        *created = false;
    if (!valid_name(name))
        return record(EINVAL);
    std::string path = object_path(name);
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (create) {
            int rc = make_new(path, size, m);
            if (rc == 0) {
                if (created)
                    *created = true;
                return 0;
            }
            if (rc != EEXIST)
                return record(rc);
        }
        int rc = map_existing(path, m, readOnly);
        if (rc == ENOENT && create)
            continue;  // removed in between: make it afresh
        if (rc == EAGAIN && create) {
            // A creator that never finished: its object is of no use.
            ::shm_unlink(path.c_str());
            continue;
        }
        if (rc != 0)
            return record(rc);
        Header* h = m.header;
        lock_robust(&h->lock);
        bool live = prune(h);
        if (!live) {
            // Its last holder died without closing: the object is gone.
            ::shm_unlink(path.c_str());
            pthread_mutex_unlock(&h->lock);
            unmap(m);
            if (!create)
                return record(ENOENT);
            continue;
        }
        if (create && size > h->size) {
            pthread_mutex_unlock(&h->lock);
            unmap(m);
            return record(EINVAL);
        }
        rc = add_holder(h);
        pthread_mutex_unlock(&h->lock);
        if (rc != 0) {
            unmap(m);
            return record(rc);
        }
        return 0;
    }
    return record(EAGAIN);
}

void release(Mapping& m) {
    Header* h = m.header;
    lock_robust(&h->lock);
    std::int32_t me = static_cast<std::int32_t>(getpid());
    for (Holder& e : h->holders)
        if (e.pid == me && --e.count == 0)
            e = Holder{0, 0};
    if (!prune(h))
        ::shm_unlink(m.path.c_str());
    pthread_mutex_unlock(&h->lock);
    unmap(m);
}

}  // namespace

struct SharedMemory {
    Mapping map;
};

int shm_create(const char* name, std::size_t size, SharedMemory** out, bool* created) {
    if (!out || size == 0)
        return record(EINVAL);
    SharedMemory* s = new (std::nothrow) SharedMemory;
    if (!s)
        return record(ENOMEM);
    int rc = acquire(name, true, size, s->map, created);
    if (rc != 0) {
        delete s;
        return rc;
    }
    *out = s;
    return 0;
}

int shm_open(const char* name, SharedMemory** out, bool readOnly) {
    if (!out)
        return record(EINVAL);
    SharedMemory* s = new (std::nothrow) SharedMemory;
    if (!s)
        return record(ENOMEM);
    int rc = acquire(name, false, 0, s->map, nullptr, readOnly);
    if (rc != 0) {
        delete s;
        return rc;
    }
    *out = s;
    return 0;
}

void* shm_address(SharedMemory* m) {
    if (!m)
        return nullptr;
    if (m->map.view)
        return const_cast<char*>(static_cast<const char*>(m->map.view)) + kDataOffset;
    return reinterpret_cast<char*>(m->map.header) + kDataOffset;
}

std::size_t shm_size(SharedMemory* m) {
    return m ? static_cast<std::size_t>(m->map.header->size) : 0;
}

int shm_close(SharedMemory* m) {
    if (!m)
        return record(EINVAL);
    release(m->map);
    delete m;
    return 0;
}

struct NamedMutex {
    SharedMemory* mem = nullptr;
    pthread_mutex_t* handle() { return static_cast<pthread_mutex_t*>(shm_address(mem)); }
};

namespace {

// The mutex itself sits in the object's bytes, made ready by its creator
// before other holders can see the object.
struct MutexBody {
    pthread_mutex_t m;
    std::atomic<std::uint32_t> ready;
};

int open_mutex(const char* name, bool create, NamedMutex** out, bool* created) {
    if (!out)
        return record(EINVAL);
    NamedMutex* nm = new (std::nothrow) NamedMutex;
    if (!nm)
        return record(ENOMEM);
    bool made = false;
    int rc =
        create ? shm_create(name, sizeof(MutexBody), &nm->mem, &made) : shm_open(name, &nm->mem);
    if (rc != 0) {
        delete nm;
        return rc;
    }
    MutexBody* b = static_cast<MutexBody*>(shm_address(nm->mem));
    if (made) {
        init_robust(&b->m);
        b->ready.store(1, std::memory_order_release);
    } else if (!wait_ready(b->ready)) {
        shm_close(nm->mem);
        delete nm;
        return record(EAGAIN);
    }
    if (created)
        *created = made;
    *out = nm;
    return 0;
}

}  // namespace

int named_mutex_create(const char* name, NamedMutex** out, bool* created) {
    return open_mutex(name, true, out, created);
}

int named_mutex_open(const char* name, NamedMutex** out) {
    return open_mutex(name, false, out, nullptr);
}

int named_mutex_lock(NamedMutex* m, bool* abandoned) {
    if (abandoned)
        *abandoned = false;
    if (!m)
        return record(EINVAL);
    int rc = pthread_mutex_lock(m->handle());
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(m->handle());
        if (abandoned)
            *abandoned = true;
        return 0;
    }
    return rc == 0 ? 0 : record(rc);
}

int named_mutex_unlock(NamedMutex* m) {
    if (!m)
        return record(EINVAL);
    int rc = pthread_mutex_unlock(m->handle());
    return rc == 0 ? 0 : record(rc);
}

int named_mutex_close(NamedMutex* m) {
    if (!m)
        return record(EINVAL);
    shm_close(m->mem);
    delete m;
    return 0;
}

}  // namespace pyxplat
