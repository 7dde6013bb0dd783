#include "pyxmutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "pyxthread.h"

namespace {

std::string str(const PYXString& s) {
    return std::string(s.data(), s.size());
}

unsigned long answer_seven(void*) {
    return 7;
}

}  // namespace

TEST(PYXMutex, TheHolderTakesItAgainAndOthersWaitForEveryUnlock) {
    PYXMutex m;
    m.lock();
    m.lock();
    std::atomic<bool> got(false);
    std::thread other([&] {
        m.lock();
        got = true;
        m.unlock();
    });
    m.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got) << "one unlock of two leaves it held";
    m.unlock();
    other.join();
    EXPECT_TRUE(got);
}

TEST(PYXMutex, UnlockingAnotherThreadsMutexRaises571007) {
    PYXMutex m;
    std::atomic<bool> locked(false), release(false);
    std::thread holder([&] {
        m.lock();
        locked = true;
        while (!release) std::this_thread::yield();
        m.unlock();
    });
    while (!locked) std::this_thread::yield();
    try {
        m.unlock();
        ADD_FAILURE() << "unlock by a non-holder must raise";
    } catch (const PYXException& e) {
        EXPECT_EQ(PYX_ERR_MUTEX_UNLOCK_FAILED, e.getError());
        EXPECT_EQ(0u, str(e.getMessage()).find("pyx_src_unlock() returned error "))
            << str(e.getMessage());
    }
    std::atomic<bool> stolen(false);
    std::thread thief([&] {
        // Still held by the holder: this waits until the holder lets go.
        m.lock();
        stolen = true;
        m.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stolen) << "the mutex stays held";
    release = true;
    holder.join();
    thief.join();
    EXPECT_TRUE(stolen);
}

TEST(PYXMutex, TheLockerUnlocksWhenAnExceptionLeavesItsScope) {
    PYXMutex m;
    try {
        PYXMutexLocker lock(m);
        throw PYXException("m.cpp", 1, PYX_ERR_INVALID_DATA, "");
    } catch (const PYXException&) {
    }
    std::atomic<bool> got(false);
    std::thread other([&] {
        PYXMutexLocker lock(m);
        got = true;
    });
    other.join();
    EXPECT_TRUE(got);
}

TEST(PYXThread, WaitForExitAnswersTheExitCode) {
    PYXThread* t = PYXThread::create(&answer_seven, nullptr);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(7u, t->waitForExit());
    delete t;
}
