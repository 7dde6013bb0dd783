// Credentials: handle numbering, expiry and refusals.
#include <gtest/gtest.h>

#include "envtestutil.h"
#include "zephenvint.h"

using namespace zephenvtest;

namespace {

// Fixes "now" for one test.
struct FixedClock {
    explicit FixedClock(std::time_t t) { zephenv::fixTime(t); }
    ~FixedClock() { zephenv::releaseTime(); }
    void set(std::time_t t) { zephenv::fixTime(t); }
};

constexpr std::time_t kStart = 1900000000;

TEST(Credentials, HandlesCountFromOneAndSkipLiveOnesAfterTheWrap) {
    PYXZEPHCredManager& m = managers().getCRMgr();
    ASSERT_EQ(m.getCount(), 0u);
    m.setLastHandle(0);
    Container c("keys.kdb");
    EXPECT_EQ(c.credential(0x78), 1u);
    EXPECT_EQ(c.credential(0x78), 2u);
    m.setLastHandle(0xFFFFFFFFu);
    EXPECT_EQ(c.credential(0x78), 3u);
    EXPECT_EQ(c.credential(0x78), 4u);
}

TEST(Credentials, LifetimeTable) {
    struct Case {
        const char* name;
        std::int32_t lifetime;
        std::time_t after;
        unsigned expired;
    } cases[] = {
        {"60 at 59 s", 60, 59, 0},
        {"60 at 60 s", 60, 60, PYXZEPH_CRED_EXPIRED},
        {"60 at 61 s", 60, 61, PYXZEPH_CRED_EXPIRED},
        {"0 at once", 0, 0, PYXZEPH_CRED_EXPIRED},
        {"-1 never", -1, 2000000000, 0},
    };
    Container c("keys.kdb");
    for (const Case& k : cases) {
        FixedClock clock(kStart);
        std::uint32_t cred = c.credential(0x78, k.lifetime);
        clock.set(kStart + k.after);
        EXPECT_EQ(managers().getCRMgr().credExpired(cred), k.expired) << k.name;
    }
    EXPECT_EQ(managers().getCRMgr().credExpired(0xDEADu), PYXZEPH_NOT_FOUND);
}

TEST(Credentials, InquireGivesTheStoredRecord) {
    FixedClock clock(kStart);
    Container c("keys.kdb");
    PYXZEPHInternalName name;
    gss_buffer_desc text = {c.name().size() + 7, nullptr};
    std::string full = c.name() + "\nsigner";
    text.value = const_cast<char*>(full.c_str());
    ASSERT_EQ(name.Set(nullptr, &text), 0u);
    auto* elements = new PYXZEPHContainer;
    std::uint32_t usage = 0x20;
    gss_buffer_desc usageBuffer = {sizeof usage, &usage};
    std::uint32_t handle = 0;
    PYXZEPHCredManager& m = managers().getCRMgr();
    ASSERT_EQ(m.insert(c.key(), &name, elements, 30, &usageBuffer, handle), 0u);
    usage = 0;
    PYXZEPHInternalName* stored = nullptr;
    std::time_t acquired = 0;
    std::int32_t lifetime = 0;
    gss_buffer_t storedUsage = nullptr;
    ASSERT_EQ(m.inquire(handle, stored, acquired, lifetime, storedUsage), 0u);
    EXPECT_NE(stored, &name);
    EXPECT_TRUE(*stored == name);
    EXPECT_EQ(acquired, kStart);
    EXPECT_EQ(lifetime, 30);
    ASSERT_EQ(storedUsage->length, 4u);
    EXPECT_EQ(*static_cast<std::uint32_t*>(storedUsage->value), 0x20u);
    std::uint32_t key = 0;
    EXPECT_EQ(m.getCCHandle(handle, key), 0u);
    EXPECT_EQ(key, c.key());
    PYXZEPHContainer* back = nullptr;
    ASSERT_EQ(m.remove(handle, back), 0u);
    EXPECT_EQ(back, elements);
    PYXZEPHContainerUtility::DestroyZEPHContainer(nullptr, back);
    EXPECT_EQ(m.remove(handle, back), PYXZEPH_NOT_FOUND);
}

TEST(Credentials, RemoveIsRefusedWhileAnEnvironmentUsesIt) {
    Container c("keys.kdb");
    std::uint32_t cred = c.credential(0x78);
    std::uint32_t env = c.environment(cred);
    PYXZEPHContainer* elements = nullptr;
    EXPECT_EQ(managers().getCRMgr().remove(cred, elements), PYXZEPH_CRED_IN_USE);
    EXPECT_EQ(managers().getCRMgr().credExpired(cred), 0u);
    EXPECT_NE(env, 0u);
}

}  // namespace
