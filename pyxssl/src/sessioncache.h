// The session-ID cache of one protocol family: entries by session id, a
// mutex per hash bucket, never more entries than its size, expired entries
// swept by one thread at a time. Removed entries are wiped. With the system's
// clock a thread of the cache's own sweeps it every second while it holds
// entries, so an expired secret outlives its time by at most a second.
#ifndef SESSIONCACHE_H
#define SESSIONCACHE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/types.h>
#include <vector>

struct TLSSession {
    std::string id;
    std::vector<unsigned char> masterSecret;  // sensitive
    int protocol = 0;
    int cipher = 0;
    std::string peerCertificate;  // DER, empty when the peer sent none
    std::time_t time = 0;         // when the session was made

    TLSSession() = default;
    TLSSession(const TLSSession& other) = default;
    TLSSession& operator=(const TLSSession& other);
    ~TLSSession() { wipe(); }
    void wipe();
};

class TLSSessionCache {
public:
    using Clock = std::function<std::time_t()>;
    // Called with each entry the cache drops, after its secret is wiped.
    using RemoveListener = std::function<void(const TLSSession&)>;

    // A timeout or size of 0 keeps nothing. A null clock is the system's.
    TLSSessionCache(std::size_t size, int timeoutSeconds, Clock clock = nullptr,
                    RemoveListener onRemove = nullptr);
    ~TLSSessionCache();
    TLSSessionCache(const TLSSessionCache&) = delete;
    TLSSessionCache& operator=(const TLSSessionCache&) = delete;

    // Stores a copy, replacing an entry of the same id; the bucket's oldest
    // goes when the bucket is full. The session's time is taken as given.
    void add(const TLSSession& session);
    // A copy of a live entry; an expired one is dropped, and at most once a
    // second every expired one.
    bool find(const std::string& id, TLSSession& out);
    void remove(const std::string& id);
    // Drops every expired entry; false when another thread is sweeping.
    bool sweep();
    std::size_t count() const;
    std::size_t capacity() const { return m_size; }

private:
    // The id's hash beside the session, so a lookup compares ids only on a
    // match and scans the hashes of a bucket in one block.
    struct Slot {
        std::uint32_t hash;
        std::uint64_t stored;  // the bucket's store count when last stored: least is oldest
        std::unique_ptr<TLSSession> session;
    };
    // Spins a moment before sleeping: a bucket is held for a few lookups' time.
    class BucketMutex {
    public:
        BucketMutex();
        ~BucketMutex() { pthread_mutex_destroy(&m_mutex); }
        BucketMutex(const BucketMutex&) = delete;
        BucketMutex& operator=(const BucketMutex&) = delete;
        void lock() { pthread_mutex_lock(&m_mutex); }
        void unlock() { pthread_mutex_unlock(&m_mutex); }

    private:
        pthread_mutex_t m_mutex;
    };
    // A cache line each, so that threads on different buckets do not meet.
    struct alignas(64) Bucket {
        BucketMutex mutex;
        std::vector<Slot> slots;  // in no order
        std::uint64_t stores = 0;
        std::size_t capacity = 0;
        Slot* find(std::uint32_t hash, const std::string& id);
        Slot& oldest();
    };
    Bucket& bucketOf(std::uint32_t hash);
    bool expired(const TLSSession& s, std::time_t now) const;
    // Wipes the entry and tells the listener; the slot stays for reuse.
    void release(TLSSession& s);
    void drop(Bucket& b, Slot& slot);
    std::time_t now() const;
    void sweepAtMostOnceASecond(std::time_t at);
    // The own sweeper: started by the first add of a process, idle while the
    // cache is empty.
    void wakeSweeper();
    static void* sweeperMain(void* cache);

    std::size_t m_size;
    int m_timeout;
    Clock m_clock;
    RemoveListener m_onRemove;
    std::unique_ptr<Bucket[]> m_buckets;
    std::size_t m_bucketCount = 0;
    std::atomic<bool> m_sweeping{false};
    std::atomic<std::time_t> m_lastSweep{0};
    std::mutex m_sweeperMutex;
    std::condition_variable m_sweeperWake;
    pid_t m_sweeperPid = 0;  // the process whose thread it is; 0 for none
    pthread_t m_sweeper{};
    bool m_sweeperStop = false;
    bool m_added = false;  // an entry came since the sweeper last looked
    // The fork generation whose sweeper runs and will look again within a
    // second, so an add need not wake it; any other value while it rests.
    std::atomic<unsigned> m_sweeperBusy{~0u};
    unsigned m_sweeperGeneration = 0;
};

#endif
