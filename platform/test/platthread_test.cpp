#include "platthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platerror.h"

using namespace pyxplat;

namespace {

std::atomic<bool> g_release{false};

unsigned long wait_then_return(void* arg) {
    while (!g_release) {
    }
    return reinterpret_cast<unsigned long>(arg);
}

}  // namespace

TEST(Thread, ExitCodeStaysReadableAfterTheEnd) {
    for (unsigned long code : {0ul, 7ul, kStillActive}) {
        SCOPED_TRACE(code);
        g_release = false;
        Thread* t = nullptr;
        ASSERT_EQ(0, thread_create(&t, wait_then_return, reinterpret_cast<void*>(code)));
        unsigned long seen = 0;
        ASSERT_EQ(0, thread_exit_code(t, &seen));
        EXPECT_EQ(kStillActive, seen);
        g_release = true;
        ASSERT_EQ(0, thread_join(t, &seen));
        EXPECT_EQ(code, seen) << "a thread ending with 259 is still waited for exactly once";
        ASSERT_EQ(0, thread_join(t, &seen));
        EXPECT_EQ(code, seen);
        thread_release(t);
    }
}

TEST(Thread, ReleaseWithoutJoinDetaches) {
    g_release = false;
    Thread* t = nullptr;
    ASSERT_EQ(0, thread_create(&t, wait_then_return, nullptr));
    thread_release(t);  // the thread keeps its own reference to its state
    g_release = true;
}

TEST(Thread, IdentifiersAreTheSystemsOwn) {
    std::set<unsigned long> ids;
    static std::atomic<unsigned long> seen[4];
    Thread* ts[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(
            0, thread_create(
                   &ts[i],
                   [](void* slot) -> unsigned long {
                       static_cast<std::atomic<unsigned long>*>(slot)->store(current_thread_id());
                       return 0;
                   },
                   &seen[i]));
    }
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(0, thread_join(ts[i], nullptr));
        thread_release(ts[i]);
        ids.insert(seen[i]);
    }
    ids.insert(current_thread_id());
    EXPECT_EQ(5u, ids.size());
    EXPECT_EQ(current_process_id(), current_thread_id()) << "the test's main thread";
}
