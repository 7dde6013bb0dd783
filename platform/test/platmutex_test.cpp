#include "platmutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace pyxplat;

namespace {

struct MutexFixture : ::testing::Test {
    Mutex* m = nullptr;
    void SetUp() override { ASSERT_EQ(0, mutex_create(&m)); }
    void TearDown() override {
        if (m) {
            EXPECT_EQ(0, mutex_destroy(m));
        }
    }
};

// Runs fn on another thread and answers its result.
template <typename F>
auto on_other_thread(F fn) {
    decltype(fn()) result{};
    std::thread t([&] { result = fn(); });
    t.join();
    return result;
}

}  // namespace

TEST_F(MutexFixture, RecursiveTakeNeedsAsManyReleases) {
    ASSERT_EQ(0, mutex_lock(m));
    ASSERT_EQ(0, mutex_lock(m));
    std::atomic<bool> got{false};
    std::thread other([&] {
        ASSERT_EQ(0, mutex_lock(m));
        got = true;
        mutex_unlock(m);
    });
    ASSERT_EQ(0, mutex_unlock(m));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got) << "released once after two takes, yet another thread got it";
    ASSERT_EQ(0, mutex_unlock(m));
    other.join();
    EXPECT_TRUE(got);
}

TEST_F(MutexFixture, OnlyTheOwnerReleases) {
    EXPECT_EQ(EPERM, mutex_unlock(m)) << "released a mutex nobody holds";
    ASSERT_EQ(0, mutex_lock(m));
    EXPECT_EQ(EPERM, on_other_thread([&] { return mutex_unlock(m); }));
    // Still ours: another thread cannot take it with a try.
    EXPECT_EQ(EBUSY, on_other_thread([&] { return mutex_destroy(m); }));
    EXPECT_EQ(0, mutex_unlock(m));
}

TEST_F(MutexFixture, AbandonedMutexPassesToTheNextWaiter) {
    std::thread holder([&] { ASSERT_EQ(0, mutex_lock(m)); });  // ends holding it
    holder.join();
    bool abandoned = false;
    ASSERT_EQ(0, mutex_lock(m, &abandoned));
    EXPECT_TRUE(abandoned);
    // Exactly one take is now held by us.
    ASSERT_EQ(0, mutex_unlock(m));
    EXPECT_EQ(EPERM, mutex_unlock(m));
    ASSERT_EQ(0, mutex_lock(m, &abandoned));
    EXPECT_FALSE(abandoned);
    ASSERT_EQ(0, mutex_unlock(m));
}

TEST_F(MutexFixture, DestroyOfAHeldMutexIsRefusedAndKeepsItUsable) {
    ASSERT_EQ(0, mutex_lock(m));
    EXPECT_EQ(EBUSY, mutex_destroy(m));
    ASSERT_EQ(0, mutex_unlock(m));
    EXPECT_EQ(0, on_other_thread([&] {
                  int rc = mutex_lock(m);
                  return rc ? rc : mutex_unlock(m);
              }));
}
