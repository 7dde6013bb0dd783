// The random source's entropy gatherer, on scripted clocks.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "entropygatherer.h"
#include "testsupport.h"

using namespace entropy;

namespace {

void md5(const unsigned char* data, unsigned int length, unsigned char* out) {
    unsigned int n = 0;
    EVP_Digest(data, length, out, &n, EVP_md5(), nullptr);
}

// A scripted clock: each sample lasts the next number of calls of the script,
// so the tick lengths the gatherer sees are chosen by the test.
std::vector<unsigned int> g_script;
size_t g_at = 0;
unsigned int g_left = 0;
std::clock_t g_now = 0;
unsigned long g_calls = 0;

std::clock_t scripted() {
    ++g_calls;
    if (g_left == 0) {
        ++g_now;
        g_left = g_script[g_at++ % g_script.size()] + 1;
    }
    --g_left;
    return g_now;
}

void script(std::vector<unsigned int> ticks) {
    g_script = std::move(ticks);
    g_at = 0;
    g_left = 0;
    g_now = 0;
    g_calls = 0;
}

std::clock_t stuck() {
    ++g_calls;
    return 5;
}

std::clock_t broken() {
    ++g_calls;
    return static_cast<std::clock_t>(-1);
}

std::clock_t every_call() {
    ++g_calls;
    return static_cast<std::clock_t>(g_calls);
}

JitterCollector fresh() {
    JitterCollector c;
    std::memset(&c, 0, sizeof c);
    return c;
}

std::vector<unsigned int> varied() {
    std::vector<unsigned int> v;
    unsigned int x = 12345;
    for (int i = 0; i < 1000; ++i) {
        x = x * 1103515245 + 12345;
        v.push_back(1 + (x >> 16) % 13);
    }
    return v;
}

}  // namespace

TEST(Entropy, Log2MilliTable) {
    struct Case {
        std::uint32_t x;
        std::uint32_t expected;
    } cases[] = {
        {0, 0},        {1, 0},        {2, 1000},           {3, 1585},   {64, 6000},
        {65, 6022},    {96, 6585},    {127, 6989},         {128, 7000}, {1000, 9966},
        {4096, 12000}, {4097, 12000}, {0xFFFFFFFF, 31989},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, log2Milli(c.x)) << c.x;
    }
}

// Whatever the clock does, gathering ends; a clock that stops or fails
// ends the sampling for good.
TEST(Entropy, GatheringEndsOnEveryClock) {
    struct Case {
        const char* name;
        std::clock_t (*clock)();
        std::vector<unsigned int> ticks;
        bool exhausted;
    } cases[] = {
        {"varied ticks", scripted, varied(), false},
        {"one class only", scripted, {3}, false},
        {"changes of one only", scripted, {1, 2}, false},
        {"stuck clock", stuck, {}, true},
        {"clock answers -1", broken, {}, true},
        {"clock moves on every call", every_call, {}, true},
    };
    for (const Case& c : cases) {
        if (!c.ticks.empty()) {
            script(c.ticks);
        }
        g_calls = 0;
        JitterCollector col = fresh();
        unsigned char out[32];
        gatherJitterBytes(col, out, sizeof out, Sources{c.clock, md5});
        EXPECT_EQ(c.exhausted, col.exhausted) << c.name;
        EXPECT_LE(g_calls, kMaxClockCalls + 2) << c.name;
        EXPECT_GE(col.sampleTarget, 1u) << c.name;
        EXPECT_LE(col.sampleTarget, kMaxSamples) << c.name;
    }
}

TEST(Entropy, SameClockGivesSameBytesAndBlocksAreHandedOutFromTheEnd) {
    std::vector<unsigned char> first(20), second(20);
    script(varied());
    JitterCollector a = fresh();
    gatherJitterBytes(a, first.data(), 20, Sources{scripted, md5});
    script(varied());
    JitterCollector b = fresh();
    gatherJitterBytes(b, second.data(), 20, Sources{scripted, md5});
    EXPECT_EQ(first, second);

    script(varied());
    JitterCollector c = fresh();
    unsigned char three[3], five[5];
    gatherJitterBytes(c, three, 3, Sources{scripted, md5});
    ASSERT_EQ(5u, c.blockLeft);
    EXPECT_EQ(0, std::memcmp(three, c.block + 5, 3));
    unsigned long calls = g_calls;
    gatherJitterBytes(c, five, 5, Sources{scripted, md5});
    EXPECT_EQ(calls, g_calls);  // the rest of the block needs no sampling
    EXPECT_EQ(0, std::memcmp(five, c.block, 5));
}

TEST(Entropy, ReadingHandsOutThePoolAndRenewsItEveryEightBytes) {
    script(varied());
    EntropyState state;
    std::memset(&state, 0, sizeof state);
    Sources s{scripted, md5};
    seedEntropy(state, 32, s);
    EXPECT_EQ(1u, state.outputCounter);
    unsigned char pool[32];
    std::memcpy(pool, state.pool, sizeof pool);
    unsigned char out[8];
    readEntropy(state, out, 8, s);
    EXPECT_EQ(0, std::memcmp(out, pool + 2, 6));
    unsigned char renewed[16];
    md5(pool, sizeof pool, renewed);
    EXPECT_EQ(renewed[0], out[6]);
    EXPECT_EQ(renewed[1], out[7]);

    // Reading from an unseeded state seeds it first.
    EntropyState other;
    std::memset(&other, 0, sizeof other);
    readEntropy(other, out, 1, s);
    EXPECT_EQ(2u, other.outputCounter);
}

TEST(Entropy, TheProcessClockGathers) {
    JitterCollector c = fresh();
    unsigned char out[32];
    gatherJitterBytes(c, out, sizeof out, Sources{std::clock, md5});
    EXPECT_EQ(0u, c.blockLeft);
}
