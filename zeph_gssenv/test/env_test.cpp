// Environments: numbering, validity, blobs, callbacks and the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "envtestutil.h"
#include "zephenvint.h"

using namespace zephenvtest;

namespace {

constexpr std::time_t kStart = 1900000000;

struct FixedClock {
    explicit FixedClock(std::time_t t) { zephenv::fixTime(t); }
    ~FixedClock() { zephenv::releaseTime(); }
    void set(std::time_t t) { zephenv::fixTime(t); }
};

TEST(Environments, HandlesHaveTheirOwnCounter) {
    PYXZEPHEnvManager& m = managers().getENMgr();
    ASSERT_EQ(m.getCount(), 0u);
    m.setLastHandle(0);
    managers().getCRMgr().setLastHandle(100);
    Container c("keys.kdb");
    std::uint32_t cred = c.credential(0x78);
    EXPECT_EQ(cred, 101u);
    EXPECT_EQ(c.environment(cred), 1u);
    EXPECT_EQ(c.environment(cred), 2u);
    m.setLastHandle(0xFFFFFFFFu);
    EXPECT_EQ(c.environment(cred), 3u);
    EXPECT_TRUE(m.envExistsForThisCred(cred));
    EXPECT_FALSE(m.envExistsForThisCred(cred + 1));
}

TEST(Environments, ValidityTable) {
    FixedClock clock(kStart);
    Container c("keys.kdb");
    std::uint32_t live = c.environment(c.credential(0x78));
    std::uint32_t gone = c.environment(0xDEADu);
    std::uint32_t expiring = c.environment(c.credential(0x78, 10));
    clock.set(kStart + 10);
    struct Case {
        const char* name;
        std::uint32_t env;
        unsigned status;
    } cases[] = {
        {"valid", live, 0},
        {"no such environment", 0xBEEFu, PYXZEPH_NO_ENV},
        {"credential gone", gone, PYXZEPH_CRED_GONE},
        {"credential expired", expiring, PYXZEPH_CRED_EXPIRED},
    };
    for (const Case& k : cases)
        EXPECT_EQ(managers().getENMgr().envValid(k.env), k.status) << k.name;
    std::uint32_t usage = 0;
    EXPECT_EQ(managers().getENMgr().getCRUsage(live, usage), 0u);
    EXPECT_EQ(usage, 0x78u);
}

TEST(Blobs, SetGetAndRemove) {
    FixedClock clock(kStart);
    Container c("keys.kdb");
    std::uint32_t env = c.environment(c.credential(0x78, 10));
    PYXZEPHEnvManager& m = managers().getENMgr();
    auto* first = new PYXZEPHBlob;
    first->SetSequence(PYXZEPH_SEQUENCE_PROTECT);
    ASSERT_EQ(m.setBlob(env, 0, PYXZEPH_BLOB_MULTI, first), 0u);
    auto* second = new PYXZEPHBlob;
    EXPECT_EQ(m.setBlob(env, 0, PYXZEPH_BLOB_MULTI, second), PYXZEPH_IDU_IN_PROGRESS);
    ASSERT_EQ(m.setBlob(env, 0, PYXZEPH_BLOB_SINGLE, second), 0u);
    PYXZEPHBlob* got = nullptr;
    ASSERT_EQ(m.getBlob(env, 0, PYXZEPH_BLOB_MULTI, got), 0u);
    EXPECT_EQ(got, first);
    EXPECT_EQ(got->GetSequence(), PYXZEPH_SEQUENCE_PROTECT);
    struct Case {
        const char* name;
        std::uint32_t env;
        std::uint32_t key;
        std::uint32_t index;
        unsigned status;
    } cases[] = {
        {"missing entry", env, 1, PYXZEPH_BLOB_MULTI, PYXZEPH_NOT_FOUND},
        {"missing environment", 0xBEEFu, 0, PYXZEPH_BLOB_MULTI, PYXZEPH_NOT_FOUND},
    };
    for (const Case& k : cases) {
        PYXZEPHBlob* b = nullptr;
        EXPECT_EQ(m.getBlob(k.env, k.key, k.index, b), k.status) << k.name;
        EXPECT_EQ(m.remBlob(k.env, k.key, k.index, nullptr), k.status) << k.name;
    }
    clock.set(kStart + 10);
    auto* late = new PYXZEPHBlob;
    EXPECT_EQ(m.setBlob(env, 7, 7, late), PYXZEPH_CRED_EXPIRED);
    delete late;
    EXPECT_EQ(m.getBlob(env, 0, PYXZEPH_BLOB_MULTI, got), PYXZEPH_CRED_EXPIRED);
    // Removing needs no live credential.
    EXPECT_EQ(m.remBlob(env, 0, PYXZEPH_BLOB_MULTI, first), 0u);
    EXPECT_EQ(m.remBlob(env, 0, PYXZEPH_BLOB_MULTI, first), PYXZEPH_NOT_FOUND);
    // The single-buffer blob goes with the environment.
}

PYXASNBuffer* pieceOf(std::uint32_t n) {
    auto* b = new PYXASNBuffer();
    std::string bytes(n, 'x');
    if (n)
        b->append(reinterpret_cast<const unsigned char*>(bytes.data()), n);
    return b;
}

TEST(Blobs, ChainBytesFollowTheChain) {
    PYXZEPHBlob blob;
    // Each step changes the chain; the count must match what it now holds.
    struct Step {
        const char* name;
        std::function<void()> apply;
        std::size_t pieces;
        std::uint64_t bytes;
    } steps[] = {
        {"a new blob", [] {}, 0, 0},
        {"a first piece makes the chain", [&] { ASSERT_TRUE(blob.AppendToChain(pieceOf(5))); }, 1,
         5},
        {"an empty piece", [&] { ASSERT_TRUE(blob.AppendToChain(pieceOf(0))); }, 2, 5},
        {"a second piece", [&] { ASSERT_TRUE(blob.AppendToChain(pieceOf(16384))); }, 3, 16389},
        {"a chain set whole",
         [&] {
             auto* chain = new std::deque<PYXASNBuffer*>{pieceOf(3), pieceOf(4), nullptr};
             blob.SetIDU_PIDUChain(chain);
         },
         3, 7},
        {"a piece after a set chain", [&] { ASSERT_TRUE(blob.AppendToChain(pieceOf(1))); }, 4, 8},
        {"the chain taken away", [&] { blob.SetIDU_PIDUChain(nullptr); }, 0, 0},
    };
    for (const Step& k : steps) {
        k.apply();
        std::size_t pieces = blob.GetIDU_PIDUChain() ? blob.GetIDU_PIDUChain()->size() : 0;
        EXPECT_EQ(pieces, k.pieces) << k.name;
        EXPECT_EQ(blob.GetChainBytes(), k.bytes) << k.name;
    }
}

void storeNothing(gss_buffer_t, gss_buffer_t) {}

TEST(Environments, SignerCallbacksAreCopied) {
    Container c("keys.kdb");
    std::uint32_t env = c.environment(c.credential(0x78));
    PYXZEPHEnvManager& m = managers().getENMgr();
    const PYXZEPHSignerCallbacks* none = m.getSignerCertCallback(env);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->store_cert, nullptr);
    PYXZEPHSignerCallbacks set = {&storeNothing, nullptr, nullptr};
    EXPECT_EQ(m.setSignerCertCallback(env, set), 0u);
    set.store_cert = nullptr;
    EXPECT_EQ(m.getSignerCertCallback(env)->store_cert, &storeNothing);
    EXPECT_EQ(m.setSignerCertCallback(0xBEEFu, set), PYXZEPH_NOT_FOUND);
    EXPECT_EQ(m.getSignerCertCallback(0xBEEFu), nullptr);
}

// The lock is re-entrant for its holder and keeps other threads out.
TEST(Environments, LockIsReentrantAndExclusive) {
    PYXZEPHEnvManager& m = managers().getENMgr();
    m.lockEX();
    m.lockSH();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        m.lockEX();
        entered = true;
        m.unlockEX();
    });
    // Still held once: the other thread cannot be in.
    m.unlockSH();
    EXPECT_FALSE(entered.load());
    m.unlockEX();
    other.join();
    EXPECT_TRUE(entered.load());
}

}  // namespace
