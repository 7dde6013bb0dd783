// The session-ID cache (sessioncache.h).
#include "sessioncache.h"

#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

constexpr std::size_t kMaxBuckets = 64;
constexpr unsigned kNoSweeper = ~0u;

// Counts forks, so an add tells whether its process has a sweeper without
// asking for the process id.
std::atomic<unsigned> forks{0};
unsigned forkGeneration() {
    static const bool counting = [] {
        pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)counting;
    return forks.load(std::memory_order_relaxed);
}

// Eight bytes a step: ids are 16 to 32 bytes and hashed on every lookup.
std::uint32_t hashOf(const std::string& id) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ id.size();
    std::size_t i = 0;
    for (; i + 8 <= id.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, id.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < id.size(); ++i) h = (h ^ static_cast<unsigned char>(id[i])) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ull;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

TLSSession& TLSSession::operator=(const TLSSession& other) {
    if (this != &other) {
        wipe();
        id = other.id;
        masterSecret = other.masterSecret;
        protocol = other.protocol;
        cipher = other.cipher;
        peerCertificate = other.peerCertificate;
        time = other.time;
    }
    return *this;
}

void TLSSession::wipe() {
    if (!masterSecret.empty())
        explicit_bzero(masterSecret.data(), masterSecret.size());
}

TLSSessionCache::BucketMutex::BucketMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

TLSSessionCache::TLSSessionCache(std::size_t size, int timeoutSeconds, Clock clock,
                                 RemoveListener onRemove)
    : m_size(timeoutSeconds > 0 ? size : 0),
      m_timeout(timeoutSeconds),
      m_clock(std::move(clock)),
      m_onRemove(std::move(onRemove)) {
    // Each bucket holds its share of the size, so the whole never exceeds it.
    m_bucketCount = m_size < kMaxBuckets ? m_size : kMaxBuckets;
    m_buckets = std::make_unique<Bucket[]>(m_bucketCount);
    for (std::size_t i = 0; i < m_bucketCount; ++i) {
        Bucket& b = m_buckets[i];
        b.capacity = m_size / m_bucketCount + (i < m_size % m_bucketCount ? 1 : 0);
        b.slots.reserve(b.capacity);
    }
}

TLSSessionCache::~TLSSessionCache() {
    {
        std::lock_guard<std::mutex> lock(m_sweeperMutex);
        m_sweeperStop = true;
    }
    m_sweeperWake.notify_all();
    // A thread started before a fork is not the child's to wait for.
    if (m_sweeperPid == getpid())
        pthread_join(m_sweeper, nullptr);
    for (std::size_t i = 0; i < m_bucketCount; ++i) {
        Bucket& b = m_buckets[i];
        std::lock_guard<BucketMutex> lock(b.mutex);
        while (!b.slots.empty()) drop(b, b.slots.back());
    }
}

TLSSessionCache::Slot* TLSSessionCache::Bucket::find(std::uint32_t hash, const std::string& id) {
    for (Slot& slot : slots)
        if (slot.hash == hash && slot.session->id == id)
            return &slot;
    return nullptr;
}

TLSSessionCache::Slot& TLSSessionCache::Bucket::oldest() {
    Slot* oldest = &slots.front();
    for (Slot& slot : slots)
        if (slot.stored < oldest->stored)
            oldest = &slot;
    return *oldest;
}

std::time_t TLSSessionCache::now() const {
    return m_clock ? m_clock() : std::time(nullptr);
}

TLSSessionCache::Bucket& TLSSessionCache::bucketOf(std::uint32_t hash) {
    // The hash scaled onto the bucket count: a multiply instead of a divide.
    return m_buckets[(static_cast<std::uint64_t>(hash) * m_bucketCount) >> 32];
}

bool TLSSessionCache::expired(const TLSSession& s, std::time_t at) const {
    return at - s.time >= m_timeout || at < s.time;
}

void TLSSessionCache::release(TLSSession& s) {
    s.wipe();
    if (m_onRemove)
        m_onRemove(s);
}

void TLSSessionCache::drop(Bucket& b, Slot& slot) {
    release(*slot.session);
    if (&slot != &b.slots.back())
        slot = std::move(b.slots.back());
    b.slots.pop_back();
}

void TLSSessionCache::add(const TLSSession& session) {
    if (m_bucketCount == 0 || session.id.empty())
        return;
    std::time_t at = now();
    if (expired(session, at))
        return;
    {
        std::uint32_t hash = hashOf(session.id);
        Bucket& b = bucketOf(hash);
        std::lock_guard<BucketMutex> lock(b.mutex);
        // An entry of the same id, else the oldest of a full bucket, is
        // dropped as any entry and refilled in place: its storage is reused.
        Slot* reused = b.find(hash, session.id);
        if (!reused && b.slots.size() >= b.capacity)
            reused = &b.oldest();
        if (reused) {
            release(*reused->session);
            reused->hash = hash;
            *reused->session = session;
        } else {
            b.slots.push_back({hash, 0, std::make_unique<TLSSession>(session)});
            reused = &b.slots.back();
        }
        reused->stored = ++b.stores;
    }
    if (!m_clock)
        wakeSweeper();
    sweepAtMostOnceASecond(at);
}

// At most one sweep a second, by whichever thread gets the flag.
void TLSSessionCache::sweepAtMostOnceASecond(std::time_t at) {
    if (at != m_lastSweep.load(std::memory_order_relaxed))
        sweep();
}

void TLSSessionCache::wakeSweeper() {
    // The entry is in its bucket: a sweeper that is about to rest either sees
    // it there or has said so here first.
    const unsigned generation = forkGeneration();
    if (m_sweeperBusy.load(std::memory_order_seq_cst) == generation)
        return;
    std::lock_guard<std::mutex> lock(m_sweeperMutex);
    m_added = true;
    if (m_sweeperPid == getpid()) {
        m_sweeperWake.notify_one();
        return;
    }
    if (m_sweeperStop || pthread_create(&m_sweeper, nullptr, sweeperMain, this) != 0)
        return;  // without its thread the cache still sweeps on add and find
    m_sweeperPid = getpid();
    m_sweeperGeneration = generation;
    m_sweeperBusy.store(generation, std::memory_order_seq_cst);
}

void* TLSSessionCache::sweeperMain(void* p) {
    TLSSessionCache& cache = *static_cast<TLSSessionCache*>(p);
    std::unique_lock<std::mutex> lock(cache.m_sweeperMutex);
    while (!cache.m_sweeperStop) {
        cache.m_added = false;
        cache.m_sweeperWake.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return cache.m_sweeperStop; });
        if (cache.m_sweeperStop)
            break;
        lock.unlock();
        cache.sweep();
        // Said before looking, so an add that the count misses wakes it.
        cache.m_sweeperBusy.store(kNoSweeper, std::memory_order_seq_cst);
        const bool empty = cache.count() == 0;
        lock.lock();
        // Idle until an entry comes; one that came meanwhile keeps it going.
        if (empty)
            cache.m_sweeperWake.wait(lock, [&] { return cache.m_sweeperStop || cache.m_added; });
        cache.m_sweeperBusy.store(cache.m_sweeperGeneration, std::memory_order_seq_cst);
    }
    return nullptr;
}

bool TLSSessionCache::find(const std::string& id, TLSSession& out) {
    if (m_bucketCount == 0)
        return false;
    std::time_t at = now();
    bool found = false;
    {
        std::uint32_t hash = hashOf(id);
        Bucket& b = bucketOf(hash);
        std::lock_guard<BucketMutex> lock(b.mutex);
        if (Slot* slot = b.find(hash, id)) {
            if (expired(*slot->session, at)) {
                drop(b, *slot);
            } else {
                out = *slot->session;
                found = true;
            }
        }
    }
    sweepAtMostOnceASecond(at);
    return found;
}

void TLSSessionCache::remove(const std::string& id) {
    if (m_bucketCount == 0)
        return;
    std::uint32_t hash = hashOf(id);
    Bucket& b = bucketOf(hash);
    std::lock_guard<BucketMutex> lock(b.mutex);
    if (Slot* slot = b.find(hash, id))
        drop(b, *slot);
}

bool TLSSessionCache::sweep() {
    if (m_sweeping.exchange(true, std::memory_order_acquire))
        return false;
    std::time_t at = now();
    m_lastSweep.store(at, std::memory_order_relaxed);
    for (std::size_t i = 0; i < m_bucketCount; ++i) {
        Bucket& b = m_buckets[i];
        std::lock_guard<BucketMutex> lock(b.mutex);
        // A drop moves the last slot into the dropped one's place.
        for (std::size_t k = 0; k < b.slots.size();) {
            if (expired(*b.slots[k].session, at))
                drop(b, b.slots[k]);
            else
                ++k;
        }
    }
    m_sweeping.store(false, std::memory_order_release);
    return true;
}

std::size_t TLSSessionCache::count() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < m_bucketCount; ++i) {
        std::lock_guard<BucketMutex> lock(m_buckets[i].mutex);
        n += m_buckets[i].slots.size();
    }
    return n;
}
