#include "platevent.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platerror.h"
#include "platwait.h"
#include "testsupport.h"

using namespace pyxplat;

namespace {

using pyxtest::Clock;
using pyxtest::elapsed_ms;

struct EventFixture : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    std::vector<Event*> events;
    void TearDown() override {
        for (Event* e : events) event_close(e);
    }
    Event* make(bool manual, bool initial, const char* name = nullptr) {
        Event* e = nullptr;
        EXPECT_EQ(0, event_create(&e, manual, initial, name));
        if (e)
            events.push_back(e);
        return e;
    }
};

}  // namespace

// Steps: S set, R reset, W a wait that finds the event signalled, T one that times out.
TEST_F(EventFixture, KindsFollowTheirResetRules) {
    struct Case {
        const char* name;
        bool manual;
        bool initial;
        const char* steps;
    } cases[] = {
        {"manual stays signalled for every waiter", true, false, "SWWRT"},
        {"manual created signalled", true, true, "WWRT"},
        {"manual reset of a clear event", true, false, "RTSW"},
        {"auto releases one wait", false, false, "SWT"},
        {"auto sets coalesce", false, false, "SSWT"},
        {"auto created signalled", false, true, "WT"},
        {"auto reset takes the signal back", false, false, "SRT"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        for (bool named : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (named ? " (named)" : " (unnamed)"));
            std::string name = "kinds " + std::to_string(serial++);
            Event* e = make(c.manual, c.initial, named ? name.c_str() : nullptr);
            ASSERT_NE(nullptr, e);
            for (const char* s = c.steps; *s; ++s) {
                SCOPED_TRACE(std::string("step ") + *s + " of " + c.steps);
                switch (*s) {
                    case 'S':
                        EXPECT_EQ(0, event_set(e));
                        break;
                    case 'R':
                        EXPECT_EQ(0, event_reset(e));
                        break;
                    case 'W':
                        EXPECT_EQ(kWaitObject0, wait_for_single(e, 0));
                        break;
                    case 'T':
                        EXPECT_EQ(kWaitTimeout, wait_for_single(e, 0));
                        break;
                }
            }
        }
    }
}

TEST_F(EventFixture, WaitForAnyAnswersTheLowestSignalledAndTakesOnlyThatOne) {
    Event* a = make(false, true);
    Event* b = make(true, false);
    Event* c = make(false, true);
    Waitable* list[] = {a, b, c};
    EXPECT_EQ(kWaitObject0 + 0, wait_for_any(3, list, 0));
    EXPECT_EQ(kWaitObject0 + 2, wait_for_any(3, list, 0)) << "c was not taken with a";
    EXPECT_EQ(kWaitTimeout, wait_for_any(3, list, 0));
    event_set(b);
    EXPECT_EQ(kWaitObject0 + 1, wait_for_any(3, list, 0));
    EXPECT_EQ(kWaitObject0 + 1, wait_for_any(3, list, 0)) << "manual reset stays signalled";
}

TEST_F(EventFixture, WaitForAnyOfSixtyFourTimesOutAndSeesTheLastOne) {
    std::vector<Waitable*> list;
    for (int i = 0; i < 64; ++i) list.push_back(make(true, false));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(kWaitTimeout, wait_for_any(64, list.data(), 40));
    EXPECT_GE(elapsed_ms(start), 40);

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event_set(static_cast<Event*>(list[63]));
    });
    EXPECT_EQ(kWaitObject0 + 63, wait_for_any(64, list.data(), kInfinite));
    setter.join();
}

TEST_F(EventFixture, BadWaitsFail) {
    Event* e = make(true, true);
    std::vector<Waitable*> many(65, e);
    Waitable* withNull[] = {e, nullptr};
    struct Case {
        const char* name;
        std::uint32_t count;
        Waitable* const* list;
        int error;
    } cases[] = {
        {"no objects", 0, many.data(), kErrorInvalidParameter},
        {"more than 64", 65, many.data(), kErrorInvalidParameter},
        {"no list", 1, nullptr, kErrorInvalidParameter},
        {"a missing object", 2, withNull, kErrorInvalidHandle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_last_error(0);
        EXPECT_EQ(kWaitFailed, wait_for_any(c.count, c.list, 0));
        EXPECT_EQ(c.error, last_error());
    }
    EXPECT_EQ(kWaitObject0, wait_for_any(64, many.data(), 0)) << "one object many times";
}

TEST_F(EventFixture, AutoResetReleasesOneWaiterPerSet) {
    Event* e = make(false, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (wait_for_single(e, kInfinite) == kWaitObject0)
                ++released;
        });
    for (int round = 1; round <= 3; ++round) {
        event_set(e);
        Clock::time_point start = Clock::now();
        while (released < round && elapsed_ms(start) < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(round, released.load()) << "after set number " << round;
    }
    for (auto& t : waiters) t.join();
}

TEST_F(EventFixture, ManualResetReleasesEveryWaiter) {
    Event* e = make(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (wait_for_single(e, kInfinite) == kWaitObject0)
                ++released;
        });
    event_set(e);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(4, released.load());
}

TEST_F(EventFixture, ClosingAnEventDuringAWaitInAnotherThreadIsSafe) {
    Event* e = nullptr;
    ASSERT_EQ(0, event_create(&e, true, false));
    Event* started = make(true, false);
    std::uint32_t result = 0;
    std::thread waiter([&] {
        Waitable* list[] = {e};
        event_set(started);
        result = wait_for_any(1, list, kInfinite);
    });
    ASSERT_EQ(kWaitObject0, wait_for_single(started, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    event_set(e);
    event_close(e);  // the wait still holds the object
    waiter.join();
    EXPECT_EQ(kWaitObject0, result);
}

TEST_F(EventFixture, NamedEventsAreSharedByName) {
    Event* first = make(false, false, "Service is up and waiting for Admin Server to start");
    ASSERT_EQ(kErrorSuccess, last_error());
    Event* again = nullptr;
    ASSERT_EQ(
        0, event_create(&again, true, true, "Service is up and waiting for Admin Server to start"));
    events.push_back(again);
    EXPECT_EQ(kErrorAlreadyExists, last_error());
    EXPECT_EQ(kWaitTimeout, wait_for_single(first, 0)) << "the creator's state is kept";

    event_set(again);
    EXPECT_EQ(kWaitObject0, wait_for_single(first, 0));
    EXPECT_EQ(kWaitTimeout, wait_for_single(again, 0)) << "the creator's auto reset is kept";

    Event* other = make(true, false, "service is up and waiting for admin server to start");
    EXPECT_EQ(kErrorSuccess, last_error()) << "names compare with case";
    event_set(other);
    EXPECT_EQ(kWaitTimeout, wait_for_single(first, 0));

    Event* opened = nullptr;
    ASSERT_EQ(0, event_open(&opened, "Service is up and waiting for Admin Server to start"));
    events.push_back(opened);
    event_set(opened);
    EXPECT_EQ(kWaitObject0, wait_for_single(first, 0));
}

TEST_F(EventFixture, NamedEventStateLivesWhileSomeoneHoldsIt) {
    Event* e = nullptr;
    ASSERT_EQ(0, event_create(&e, true, true, "Admin Server is up"));
    event_close(e);

    Event* none = nullptr;
    EXPECT_EQ(kErrorFileNotFound, event_open(&none, "Admin Server is up"))
        << "files left behind do not make an event exist";
    EXPECT_EQ(nullptr, none);

    Event* fresh = make(true, false, "Admin Server is up");
    EXPECT_EQ(kErrorSuccess, last_error());
    EXPECT_EQ(kWaitTimeout, wait_for_single(fresh, 0)) << "a new event starts from its own state";
}

TEST_F(EventFixture, NamedEventNamesOfEveryShape) {
    struct Case {
        const char* name;
        std::string text;
        int error;
    } cases[] = {
        {"path characters", "a/b\\..\\c", 0},
        {"leading dot", ".type", 0},
        {"percent", "100%", 0},
        {"longest", std::string(200, 'x'), 0},
        {"too long once escaped", std::string(67, '/'), kErrorFilenameExcedRange},
    };
    std::vector<Event*> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event* e = nullptr;
        EXPECT_EQ(c.error, event_create(&e, true, false, c.text.c_str()));
        if (c.error) {
            EXPECT_EQ(c.error, last_error());
            continue;
        }
        ASSERT_NE(nullptr, e);
        events.push_back(e);
        EXPECT_EQ(kErrorSuccess, last_error()) << "each name is its own event";
        made.push_back(e);
    }
    event_set(made[0]);
    for (size_t i = 1; i < made.size(); ++i)
        EXPECT_EQ(kWaitTimeout, wait_for_single(made[i], 0)) << cases[i].name;
}

TEST_F(EventFixture, NamedEventSetInAChildIsSeenByTheParent) {
    Event* shutdown = make(true, false, "Service is shutting down");
    Event* handshake = make(false, false, "handshake");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process of its own that knows only the names.
        Event* mine = nullptr;
        Event* reply = nullptr;
        if (event_open(&mine, "Service is shutting down") != 0)
            _exit(2);
        if (event_create(&reply, true, false, "handshake") != 0)
            _exit(3);
        if (last_error() != kErrorAlreadyExists)
            _exit(4);
        if (event_set(reply) != 0 || event_set(mine) != 0)
            _exit(5);
        _exit(0);
    }
    Waitable* list[] = {handshake, shutdown};
    EXPECT_EQ(kWaitObject0 + 0, wait_for_any(2, list, 10000));
    EXPECT_EQ(kWaitObject0 + 1, wait_for_any(2, list, 10000)) << "auto reset kept from the parent";
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(EventFixture, UnnamedEventIsSharedWithAForkedChild) {
    Event* e = make(true, false);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(event_set(e) == 0 ? 0 : 1);
    EXPECT_EQ(kWaitObject0, wait_for_single(e, 10000));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(EventFixture, EventDirectoryIsPrivate) {
    make(true, false, "x");
    std::string out;
    ASSERT_EQ(0, pyxtest::run("stat -c %a '" + sandbox.root() + "/run/events'", &out));
    EXPECT_EQ("700\n", out);
}

TEST_F(EventFixture, ManyHandlesAreNotHeldToTheDescriptorSoftLimit) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit rl;
        getrlimit(RLIMIT_NOFILE, &rl);
        if (rl.rlim_max < 512)
            _exit(0);  // nothing to raise to
        rl.rlim_cur = 64;
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
            _exit(2);
        for (int i = 0; i < 300; ++i) {
            Event* e = nullptr;
            if (event_create(&e, true, false) != 0)
                _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}
