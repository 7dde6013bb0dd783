#include "platfilelock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "testsupport.h"

using namespace pyxplat;

namespace {

struct FileLockFixture : ::testing::Test {
    pyxtest::TempDir dir;
    int a = -1, b = -1;
    void SetUp() override {
        std::string f = dir.file("locked");
        a = open(f.c_str(), O_RDWR | O_CREAT, 0600);
        b = open(f.c_str(), O_RDWR);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
    }
    void TearDown() override {
        close(a);
        close(b);
    }
};

}  // namespace

TEST_F(FileLockFixture, TwoOpensOfOneFileInOneProcessExcludeEachOther) {
    struct Case {
        const char* name;
        bool firstExclusive, secondExclusive;
        std::uint64_t secondOffset;
        int expected;
    } cases[] = {
        {"exclusive vs exclusive", true, true, 0, EAGAIN},
        {"exclusive vs shared", true, false, 0, EAGAIN},
        {"shared vs exclusive", false, true, 0, EAGAIN},
        {"shared vs shared", false, false, 0, 0},
        {"disjoint ranges", true, true, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, lock_range(a, 0, 4, c.firstExclusive, false));
        EXPECT_EQ(c.expected, lock_range(b, c.secondOffset, 4, c.secondExclusive, false));
        unlock_range(a, 0, 4);
        unlock_range(b, c.secondOffset, 4);
    }
}

TEST_F(FileLockFixture, ClosingAnotherDescriptorReleasesNothing) {
    ASSERT_EQ(0, lock_range(a, 0, 1, true, false));
    int c = open(dir.file("locked").c_str(), O_RDWR);
    close(c);  // a per-process lock would vanish here
    EXPECT_EQ(EAGAIN, lock_range(b, 0, 1, true, false));
}

TEST_F(FileLockFixture, WaitingLockGoesThroughOnRelease) {
    ASSERT_EQ(0, lock_range(a, 0, 4, true, false));
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        EXPECT_EQ(0, lock_range(b, 0, 4, true, true));
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    ASSERT_EQ(0, unlock_range(a, 0, 4));
    waiter.join();
    EXPECT_TRUE(got);
}

TEST_F(FileLockFixture, ZeroLengthIsRefused) {
    EXPECT_EQ(EINVAL, lock_range(a, 0, 0, true, false));
}
