// The session-ID cache under a fixed clock, and from many threads at once.
#include "sessioncache.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace {

TLSSession session(const std::string& id, std::time_t time) {
    TLSSession s;
    s.id = id;
    s.masterSecret.assign(48, 0xA5);
    s.protocol = 3;
    s.cipher = 0x0A;
    s.peerCertificate = "DER";
    s.time = time;
    return s;
}

TEST(TLSSessionCache, LifetimeByCase) {
    struct Case {
        const char* name;
        int timeout;
        std::time_t age;
        bool found;
    } cases[] = {
        {"new", 100, 0, true},
        {"just before the timeout", 100, 99, true},
        {"at the timeout", 100, 100, false},
        {"after the timeout", 100, 5000, false},
        {"timeout 0 keeps nothing", 0, 0, false},
        {"from the future", 100, -10, false},
    };
    for (const Case& c : cases) {
        std::time_t now = 1000000;
        TLSSessionCache cache(16, c.timeout, [&] { return now; });
        cache.add(session("id", now));
        now += c.age;
        TLSSession out;
        EXPECT_EQ(cache.find("id", out), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(out.cipher, 0x0A) << c.name;
            EXPECT_EQ(out.masterSecret, std::vector<unsigned char>(48, 0xA5)) << c.name;
            EXPECT_EQ(out.peerCertificate, "DER") << c.name;
        }
    }
}

TEST(TLSSessionCache, NeverMoreThanItsSize) {
    for (std::size_t size : {1u, 7u, 64u, 256u, 512u}) {
        TLSSessionCache cache(size, 100, [] { return std::time_t(50); });
        for (int i = 0; i < 3000; ++i) {
            cache.add(session("id" + std::to_string(i), 50));
            ASSERT_LE(cache.count(), size) << size;
        }
        EXPECT_GT(cache.count(), size / 2) << size;
    }
    TLSSessionCache none(0, 100);
    none.add(session("id", std::time(nullptr)));
    EXPECT_EQ(none.count(), 0u);
}

// A full bucket gives up its least recently stored entry: one stored again
// before every new id is never the one that goes.
TEST(TLSSessionCache, FullBucketDropsItsOldest) {
    for (std::size_t size : {128u, 512u, 1000u}) {
        TLSSessionCache cache(size, 100, [] { return std::time_t(50); });
        int lost = 0;
        for (int i = 0; i < 4000; ++i) {
            cache.add(session("kept", 50));
            cache.add(session("id" + std::to_string(i), 50));
            TLSSession out;
            lost += !cache.find("kept", out);
        }
        EXPECT_EQ(lost, 0) << size;
        EXPECT_EQ(cache.count(), size) << size;
    }
}

TEST(TLSSessionCache, SameIdReplaced) {
    TLSSessionCache cache(8, 100, [] { return std::time_t(10); });
    cache.add(session("id", 10));
    TLSSession second = session("id", 10);
    second.cipher = 0x05;
    cache.add(second);
    TLSSession out;
    ASSERT_TRUE(cache.find("id", out));
    EXPECT_EQ(out.cipher, 0x05);
    EXPECT_EQ(cache.count(), 1u);
    cache.remove("id");
    EXPECT_FALSE(cache.find("id", out));
}

TEST(TLSSessionCache, RemovedSecretsWiped) {
    int removed = 0;
    std::time_t now = 100;
    auto listener = [&](const TLSSession& s) {
        ++removed;
        EXPECT_EQ(s.masterSecret, std::vector<unsigned char>(48, 0)) << s.id;
    };
    {
        TLSSessionCache cache(2, 10, [&] { return now; }, listener);
        for (int i = 0; i < 10; ++i)
            cache.add(session("id" + std::to_string(i), now));  // evictions
        cache.add(session("old", now));
        now += 20;
        cache.sweep();  // expiry
        EXPECT_EQ(cache.count(), 0u);
        cache.add(session("live", now));
    }  // destruction
    EXPECT_EQ(removed, 12);
}

// A lookup sweeps too: an expired entry of another id goes with it.
TEST(TLSSessionCache, FindSweepsEveryExpiredEntry) {
    struct Case {
        const char* name;
        std::time_t age;
        std::size_t left;
    } cases[] = {
        {"both live", 5, 2},
        {"both expired", 10, 0},
    };
    for (const Case& c : cases) {
        std::time_t now = 100;
        std::vector<std::string> removed;
        TLSSessionCache cache(16, 10, [&] { return now; },
                              [&](const TLSSession& s) { removed.push_back(s.id); });
        cache.add(session("other", now));
        cache.add(session("asked", now));
        now += c.age;
        TLSSession out;
        EXPECT_EQ(cache.find("asked", out), c.left != 0) << c.name;
        EXPECT_EQ(cache.count(), c.left) << c.name;
        EXPECT_EQ(removed.size(), 2 - c.left) << c.name;
    }
}

// With the system's clock nobody needs to call: the cache's own thread drops
// an expired entry.
TEST(TLSSessionCache, SweepsItselfWithTheSystemClock) {
    std::mutex m;
    std::condition_variable cv;
    bool removed = false;
    TLSSessionCache cache(16, 1, nullptr, [&](const TLSSession& s) {
        std::lock_guard<std::mutex> lock(m);
        removed = s.masterSecret == std::vector<unsigned char>(48, 0);
        cv.notify_all();
    });
    cache.add(session("id", std::time(nullptr)));
    std::unique_lock<std::mutex> lock(m);
    // A bound for a broken build only: the sweep comes within about two seconds.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return removed; }));
    lock.unlock();
    EXPECT_EQ(cache.count(), 0u);
}

// The own thread rests once the cache is empty; the next entry must wake it,
// though adds while it runs do not.
TEST(TLSSessionCache, SweeperRestsAndWakesForTheNextEntry) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> removed;
    TLSSessionCache cache(16, 1, nullptr, [&](const TLSSession& s) {
        std::lock_guard<std::mutex> lock(m);
        removed.push_back(s.id);
        cv.notify_all();
    });
    for (const char* id : {"first", "second"}) {
        cache.add(session(id, std::time(nullptr)));
        std::unique_lock<std::mutex> lock(m);
        // A bound for a broken build only: each sweep comes within about two seconds.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30),
                                [&] { return !removed.empty() && removed.back() == id; }))
            << id;
    }
    EXPECT_EQ(cache.count(), 0u);
}

TEST(TLSSessionCache, OneSweeperAtATime) {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    bool blockNext = false;
    TLSSessionCache cache(8, 10, [&]() -> std::time_t {
        std::unique_lock<std::mutex> lock(m);
        if (blockNext) {
            blockNext = false;
            inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
        return 5;
    });
    {
        std::lock_guard<std::mutex> lock(m);
        blockNext = true;
    }
    std::thread first([&] { EXPECT_TRUE(cache.sweep()); });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    EXPECT_FALSE(cache.sweep());
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    first.join();
    EXPECT_TRUE(cache.sweep());
}

TEST(TLSSessionCache, SixteenThreads) {
    std::atomic<std::time_t> now{1000};
    TLSSessionCache cache(512, 30, [&] { return now.load(); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                std::string id = std::to_string(t) + ":" + std::to_string(i);
                cache.add(session(id, now.load()));
                TLSSession out;
                cache.find(std::to_string((t + 1) % 16) + ":" + std::to_string(i), out);
                if (i % 7 == 0)
                    cache.remove(id);
                if (t == 0 && i % 50 == 0)
                    now += 10;
                if (i % 31 == 0)
                    cache.sweep();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_LE(cache.count(), 512u);
}

}  // namespace
