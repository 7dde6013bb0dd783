// The session-ID cache (sessioncache.h).
#include "sessioncache.h"

#include <string.h>

namespace {

constexpr std::size_t kMaxBuckets = 64;

std::uint32_t hashOf(const std::string& id) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : id) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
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

TLSSessionCache::TLSSessionCache(std::size_t size, int timeoutSeconds, Clock clock,
                                 RemoveListener onRemove)
    : m_size(timeoutSeconds > 0 ? size : 0),
      m_timeout(timeoutSeconds),
      m_clock(std::move(clock)),
      m_onRemove(std::move(onRemove)) {
    // Each bucket holds its share of the size, so the whole never exceeds it.
    std::size_t n = m_size < kMaxBuckets ? m_size : kMaxBuckets;
    for (std::size_t i = 0; i < n; ++i) {
        auto b = std::make_unique<Bucket>();
        b->capacity = m_size / n + (i < m_size % n ? 1 : 0);
        m_buckets.push_back(std::move(b));
    }
}

TLSSessionCache::~TLSSessionCache() {
    for (auto& b : m_buckets) {
        std::lock_guard<std::mutex> lock(b->mutex);
        while (!b->entries.empty())
            drop(*b, b->entries.begin());
    }
}

std::time_t TLSSessionCache::now() const {
    return m_clock ? m_clock() : std::time(nullptr);
}

TLSSessionCache::Bucket& TLSSessionCache::bucketOf(const std::string& id) {
    return *m_buckets[hashOf(id) % m_buckets.size()];
}

bool TLSSessionCache::expired(const TLSSession& s, std::time_t at) const {
    return at - s.time >= m_timeout || at < s.time;
}

void TLSSessionCache::drop(Bucket& b, std::list<TLSSession>::iterator it) {
    it->wipe();
    if (m_onRemove)
        m_onRemove(*it);
    b.entries.erase(it);
}

void TLSSessionCache::add(const TLSSession& session) {
    if (m_buckets.empty() || session.id.empty())
        return;
    std::time_t at = now();
    if (expired(session, at))
        return;
    {
        Bucket& b = bucketOf(session.id);
        std::lock_guard<std::mutex> lock(b.mutex);
        auto same = b.entries.begin();
        while (same != b.entries.end() && same->id != session.id)
            ++same;
        if (same != b.entries.end()) {
            // Dropped as any entry, then refilled in place: its storage is reused.
            same->wipe();
            if (m_onRemove)
                m_onRemove(*same);
            *same = session;
            b.entries.splice(b.entries.end(), b.entries, same);
        } else {
            while (b.entries.size() >= b.capacity)
                drop(b, b.entries.begin());
            b.entries.push_back(session);
        }
    }
    // At most one sweep a second, by whichever thread gets the flag.
    if (at != m_lastSweep.load(std::memory_order_relaxed))
        sweep();
}

bool TLSSessionCache::find(const std::string& id, TLSSession& out) {
    if (m_buckets.empty())
        return false;
    std::time_t at = now();
    Bucket& b = bucketOf(id);
    std::lock_guard<std::mutex> lock(b.mutex);
    for (auto it = b.entries.begin(); it != b.entries.end(); ++it) {
        if (it->id != id)
            continue;
        if (expired(*it, at)) {
            drop(b, it);
            return false;
        }
        out = *it;
        return true;
    }
    return false;
}

void TLSSessionCache::remove(const std::string& id) {
    if (m_buckets.empty())
        return;
    Bucket& b = bucketOf(id);
    std::lock_guard<std::mutex> lock(b.mutex);
    for (auto it = b.entries.begin(); it != b.entries.end(); ++it) {
        if (it->id == id) {
            drop(b, it);
            return;
        }
    }
}

bool TLSSessionCache::sweep() {
    if (m_sweeping.exchange(true, std::memory_order_acquire))
        return false;
    std::time_t at = now();
    m_lastSweep.store(at, std::memory_order_relaxed);
    for (auto& b : m_buckets) {
        std::lock_guard<std::mutex> lock(b->mutex);
        for (auto it = b->entries.begin(); it != b->entries.end();) {
            auto next = std::next(it);
            if (expired(*it, at))
                drop(*b, it);
            it = next;
        }
    }
    m_sweeping.store(false, std::memory_order_release);
    return true;
}

std::size_t TLSSessionCache::count() const {
    std::size_t n = 0;
    for (auto& b : m_buckets) {
        std::lock_guard<std::mutex> lock(b->mutex);
        n += b->entries.size();
    }
    return n;
}
