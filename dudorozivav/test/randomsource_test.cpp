// The provider's random source and its random-data generator.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit.h"
#include "kitinternal.h"
#include "providertestutil.h"
#include "pyxmutex.h"
#include "randomutility.h"
#include "softwarekryrandomdatagenalgorithm.h"
#include "testsupport.h"

using namespace providertest;

namespace {

// The seams: a time the test sets, a clock whose ticks last a few calls, and
// system entropy the test chooses (or makes fail).
std::atomic<std::time_t> g_now{1000000};
std::atomic<unsigned long> g_clockCalls{0};
std::atomic<int> g_entropyError{0};
std::atomic<unsigned char> g_entropyByte{0x5A};

std::time_t test_time(std::time_t* out) {
    std::time_t t = g_now.load();
    if (out) {
        *out = t;
    }
    return t;
}

// Ticks of 2 to 12 calls, from a fixed sequence that restarts with the
// count; called only under a source's lock.
std::clock_t test_clock() {
    static const unsigned kTicks[] = {3, 5, 4, 7, 2, 6, 9, 3, 12, 5, 8, 4, 2, 10, 6};
    static unsigned long tick = 0, left = 0;
    if (g_clockCalls++ == 0) {
        tick = 0;
        left = 0;
    }
    if (left == 0) {
        ++tick;
        left = kTicks[tick % (sizeof kTicks / sizeof kTicks[0])];
    }
    --left;
    return static_cast<std::clock_t>(tick);
}

int test_entropy(unsigned char* out, unsigned int length) {
    if (int e = g_entropyError.exchange(0)) {
        return e;
    }
    std::memset(out, g_entropyByte.load(), length);
    return 0;
}

const RandomSourceSeams kTestSeams = {&test_time, &test_clock, &test_entropy};

class RandomSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000000;
        g_clockCalls = 0;
        g_entropyError = 0;
        g_entropyByte = 0x5A;
    }

    std::string draw(RandomSource& source, unsigned int n) {
        std::string out(n, '\0');
        generateRandomData(source, reinterpret_cast<unsigned char*>(&out[0]), n);
        return out;
    }

    // A new source's first draw, with the gatherer's clock from its start, so
    // that sources seeded one after another are fed alike.
    std::string first_draw(RandomSource& source, unsigned int n) {
        g_clockCalls = 0;
        return draw(source, n);
    }

    PYXMutex mutex_;
};

}  // namespace

TEST_F(RandomSourceTest, TheFirstDrawSeedsAndEveryDrawIsTimed) {
    RandomSource source(mutex_, kTestSeams);
    EXPECT_FALSE(source.initialised);
    draw(source, 16);
    EXPECT_TRUE(source.initialised);
    EXPECT_EQ(1u, source.entryCount);
    EXPECT_EQ(std::uint32_t(1000000), source.timeTable[0]);
    // 1 024 gathered bytes and the system's 32.
    EXPECT_EQ(1024u + kSystemEntropyBytes, source.bytesMixed);
    EXPECT_EQ(0u, source.reseeds);
}

TEST_F(RandomSourceTest, The301stDrawReseeds) {
    RandomSource source(mutex_, kTestSeams);
    for (int i = 0; i < 300; ++i) {
        draw(source, 1);
    }
    EXPECT_EQ(300u, source.entryCount);
    unsigned long long mixed = source.bytesMixed;
    g_now += 5;
    draw(source, 1);
    EXPECT_EQ(1u, source.reseeds);
    EXPECT_EQ(0u, source.entryCount);  // the re-seeding draw is not timed
    EXPECT_EQ(std::time_t(1000005), source.lastReseed);
    // 16 drawn bytes, the 1 200-byte time table and the system's 32.
    EXPECT_EQ(mixed + 16 + 1200 + kSystemEntropyBytes, source.bytesMixed);
    draw(source, 1);
    EXPECT_EQ(1u, source.entryCount);
}

TEST_F(RandomSourceTest, TheFirstDrawAfterMoreThan300SecondsReseeds) {
    RandomSource source(mutex_, kTestSeams);
    draw(source, 1);
    g_now += 300;
    draw(source, 1);
    EXPECT_EQ(0u, source.reseeds);
    EXPECT_EQ(2u, source.entryCount);
    g_now += 1;
    draw(source, 1);
    EXPECT_EQ(1u, source.reseeds);
    EXPECT_EQ(0u, source.entryCount);
}

TEST_F(RandomSourceTest, SourcesFedAlikeAgree) {
    RandomSource a(mutex_, kTestSeams);
    PYXMutex other;
    RandomSource b(other, kTestSeams);
    std::string fromA = first_draw(a, 64);
    EXPECT_EQ(fromA, first_draw(b, 64));
    g_entropyByte = 0xA5;
    PYXMutex third;
    RandomSource c(third, kTestSeams);
    EXPECT_NE(fromA, first_draw(c, 64));  // the system's entropy reaches the generator
}

TEST_F(RandomSourceTest, UpdateSeedDrawsAndMixesOneByteEvenForAnEmptySeed) {
    RandomSource source(mutex_, kTestSeams);
    draw(source, 1);
    unsigned long long mixed = source.bytesMixed;
    updateSeed(source, PYXASNCBuffer());
    EXPECT_EQ(2u, source.entryCount);
    EXPECT_EQ(mixed + 1, source.bytesMixed);
    updateSeed(source, view("seed bytes"));
    EXPECT_EQ(mixed + 1 + 1 + 10, source.bytesMixed);
}

TEST_F(RandomSourceTest, FailuresRaise572009AndLeaveTheSourceUnseeded) {
    RandomSource source(mutex_, kTestSeams);
    g_entropyError = 5;
    try {
        draw(source, 8);
        FAIL() << "no exception";
    } catch (const PYXKRYException& e) {
        EXPECT_EQ(572009, e.getError());
        EXPECT_EQ("getrandom() returned error 5", message(e));
    }
    EXPECT_FALSE(source.initialised);
    draw(source, 8);
    EXPECT_TRUE(source.initialised);
}

// When the kit cannot make the generator, the source is still made and
// every draw raises 572009 with the kit's reason.
TEST_F(RandomSourceTest, WithoutAGeneratorEveryDrawRaises) {
    kit_fail_after(0, KIT_ERR_MEMORY);
    RandomSource source(mutex_, kTestSeams);
    kit_fail_after(0, 0);
    EXPECT_EQ(nullptr, source.generator.getObject());
    const std::string reason =
        "B_CreateAlgorithmObject() returned error " + std::to_string(KIT_ERR_MEMORY);
    for (int round = 0; round < 3; ++round) {
        try {
            switch (round) {
                case 0:
                    draw(source, 4);
                    break;
                case 1:
                    updateSeed(source, view("seed"));
                    break;
                default:
                    getBSAFERandomDataGenAlgorithm(source);
            }
            ADD_FAILURE() << "round " << round << ": no exception";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(572009, e.getError()) << round;
            EXPECT_EQ(reason, message(e)) << round;
        }
    }
}

TEST_F(RandomSourceTest, ConcurrentDrawsAreSerialised) {
    RandomSource source(mutex_, kTestSeams);
    std::vector<std::thread> threads;
    std::vector<std::string> out(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                out[t] += draw(source, 32);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // 800 draws: re-seeds at the 301st and the 602nd, whatever the order.
    EXPECT_EQ(2u, source.reseeds);
    EXPECT_EQ(198u, source.entryCount);
    std::set<std::string> blocks;
    for (const std::string& s : out) {
        for (size_t at = 0; at < s.size(); at += 32) {
            blocks.insert(s.substr(at, 32));
        }
    }
    EXPECT_EQ(800u, blocks.size());
}

TEST_F(RandomSourceTest, PrivateGeneratorsAreSeededFromTheSource) {
    RandomSource source(mutex_, kTestSeams);
    BSAFEUtility::Algorithm a = getBSAFERandomDataGenAlgorithm(source);
    BSAFEUtility::Algorithm b = getBSAFERandomDataGenAlgorithm(source);
    EXPECT_NE(a.getObject(), b.getObject());
    unsigned char x[32], y[32];
    BSAFEUtility::generateRandomBytes(a.getObject(), x, sizeof x, nullptr);
    BSAFEUtility::generateRandomBytes(b.getObject(), y, sizeof y, nullptr);
    EXPECT_NE(0, std::memcmp(x, y, sizeof x));
    EXPECT_EQ(2u, source.entryCount);
}

namespace {

std::string first_bytes_of(const BSAFEUtility::Algorithm& r) {
    unsigned char out[32];
    BSAFEUtility::generateRandomBytes(r.getObject(), out, sizeof out, nullptr);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// 32 bytes of a kit random object seeded with these bytes alone.
std::string first_bytes_of(const std::string& seed) {
    BSAFEUtility::Algorithm r(BSAFE_ROW_RANDOM, nullptr);
    BSAFEUtility::randomInit(r.getObject(), BSAFE_RANDOM_CHOOSER, nullptr);
    BSAFEUtility::randomUpdate(r.getObject(), reinterpret_cast<const unsigned char*>(seed.data()),
                               static_cast<unsigned int>(seed.size()), nullptr);
    return first_bytes_of(r);
}

// What another caller drew while a private generator's seed was worked out.
std::string* g_between = nullptr;
void draw_between(RandomSource& source) {
    source.beforeTaking = nullptr;
    g_between->assign(32, '\0');
    generateRandomData(source, reinterpret_cast<unsigned char*>(&(*g_between)[0]), 32);
}

}  // namespace

// A private generator's seed is worked out on a copy of the source's
// generator outside the lock; whatever happens in between, each caller gets
// what one draw after another gives. Source a makes private generators,
// source b, fed alike, draws the same bytes plainly.
TEST_F(RandomSourceTest, PrivateGeneratorsGetTheBytesOfDrawsInTurn) {
    enum Kind { PRIVATE, PLAIN, SEED, OTHER_CALLER_BETWEEN, LATER_BY_301_SECONDS };
    struct Step {
        const char* name;
        Kind kind;
    };
    const Step steps[] = {
        {"a private generator after the first draw", PRIVATE},
        {"one more right after it", PRIVATE},
        {"a plain draw", PLAIN},
        {"a private generator after a plain draw", PRIVATE},
        {"a seed mixed in", SEED},
        {"a private generator after a seed", PRIVATE},
        {"another caller draws while the seed is worked out", OTHER_CALLER_BETWEEN},
        {"a private generator after that", PRIVATE},
        {"the draw that re-seeds, more than 300 s on", LATER_BY_301_SECONDS},
        {"a private generator after the re-seed", PRIVATE},
    };
    RandomSource a(mutex_, kTestSeams);
    PYXMutex other;
    RandomSource b(other, kTestSeams);
    ASSERT_EQ(first_draw(a, 16), first_draw(b, 16));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::string between;
        switch (step.kind) {
            case PLAIN:
                ASSERT_EQ(draw(b, 32), draw(a, 32));
                continue;
            case SEED: {
                const unsigned char bytes[] = {1, 2, 3};
                PYXASNCBuffer seed(const_cast<unsigned char*>(bytes), sizeof bytes);
                updateSeed(a, seed);
                updateSeed(b, seed);
                continue;
            }
            case OTHER_CALLER_BETWEEN:
                g_between = &between;
                a.beforeTaking = &draw_between;
                break;
            case LATER_BY_301_SECONDS:
                g_now += 301;
                break;
            case PRIVATE:
                break;
        }
        std::string fromA = first_bytes_of(getBSAFERandomDataGenAlgorithm(a));
        if (step.kind == OTHER_CALLER_BETWEEN) {
            ASSERT_EQ(draw(b, 32), between);  // the other caller's draw came first
        }
        ASSERT_EQ(first_bytes_of(draw(b, 256)), fromA);
    }
    EXPECT_EQ(b.entryCount, a.entryCount);
    EXPECT_EQ(1u, a.reseeds);
    EXPECT_EQ(b.bytesMixed, a.bytesMixed);
}

// Eight threads making private generators and drawing plainly: no draw is
// lost or given twice, whatever comes between copying the generator and
// taking its draw.
TEST_F(RandomSourceTest, PrivateGeneratorsOnEightThreadsAreDrawsInTurn) {
    RandomSource source(mutex_, kTestSeams);
    draw(source, 1);
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> out(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                out[t].push_back(t % 4 == 3 && i % 2 ? draw(source, 32)
                                                      : first_bytes_of(getBSAFERandomDataGenAlgorithm(source)));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // 801 draws: re-seeds at the 301st and the 602nd, whatever the order.
    EXPECT_EQ(2u, source.reseeds);
    EXPECT_EQ(199u, source.entryCount);
    std::set<std::string> blocks;
    for (const std::vector<std::string>& thread : out) {
        blocks.insert(thread.begin(), thread.end());
    }
    EXPECT_EQ(800u, blocks.size());
}

TEST(SoftwareKRYRandomDataGenAlgorithm, DrawsFromTheProcessSource) {
    RandomSource& process = processRandomSource();
    SoftwareKRYRandomDataGenAlgorithm r(nullptr);
    EXPECT_EQ(16u, r.generateRandomData(16).getLength());
    unsigned int entries = process.entryCount;
    unsigned long long mixed = process.bytesMixed;
    EXPECT_EQ(0u, r.generateRandomData(0).getLength());
    EXPECT_EQ(entries, process.entryCount);  // nothing was drawn
    EXPECT_EQ(mixed, process.bytesMixed);

    PYXBuffer bytes = r.generateRandomData(24);
    EXPECT_EQ(PYXASN_SENSITIVE, static_cast<const PYXASNBuffer&>(bytes.get()).get_security_type());

    std::string seed = "caller's seed";
    PYXASNCBuffer v = view(seed);
    SoftwareKRYRandomDataGenAlgorithm seeded(&v);
    EXPECT_EQ(mixed + 1 + seed.size(), process.bytesMixed);
    seeded.updateSeed(view("more"));
    EXPECT_EQ(mixed + 1 + seed.size() + 1 + 4, process.bytesMixed);

    EXPECT_TRUE(r.isKindOf("SoftwareKRYRandomDataGenAlgorithm"));
    EXPECT_TRUE(r.isKindOf("PYXKRYRandomDataGenAlgorithm"));
    EXPECT_TRUE(r.isKindOf("PYXKRYAlgorithm"));
    EXPECT_EQ(PYXString("SoftwareKRYRandomDataGenAlgorithm"), r.getInstanceName());
}

TEST(SoftwareKRYRandomDataGenAlgorithm, EightThreadsDrawAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> out(8);
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            try {
                SoftwareKRYRandomDataGenAlgorithm r(nullptr);
                for (int i = 0; i < 200; ++i) {
                    out[t] += str(r.generateRandomData(1 + i % 64));
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failures.load());
    for (int t = 1; t < 8; ++t) {
        EXPECT_NE(out[0], out[t]);
        EXPECT_EQ(out[0].size(), out[t].size());
    }
}

TEST(SoftwareKRYRandomDataGenAlgorithm, TwoCallersGetDifferentBytes) {
    SoftwareKRYRandomDataGenAlgorithm first(nullptr);
    SoftwareKRYRandomDataGenAlgorithm second(nullptr);
    std::set<std::string> blocks;
    for (int i = 0; i < 200; ++i) {
        blocks.insert(str(first.generateRandomData(32)));
        blocks.insert(str(second.generateRandomData(32)));
        blocks.insert(str(SoftwareKRYRandomDataGenAlgorithm(nullptr).generateRandomData(32)));
    }
    EXPECT_EQ(600u, blocks.size());
}

TEST(SoftwareKRYRandomDataGenAlgorithm, AMegabyteDoesNotCompress) {
    SoftwareKRYRandomDataGenAlgorithm r(nullptr);
    std::string data;
    for (int i = 0; i < 16; ++i) {
        data += str(r.generateRandomData(65536));
    }
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("r.bin"), data);
    std::string packed;
    ASSERT_EQ(0, pyxtest::run("gzip -9 -c " + dir.file("r.bin"), &packed));
    EXPECT_GE(packed.size(), data.size());
}

TEST_F(RandomSourceTest, AMutexThatCannotBeMadeLeavesEveryDrawRaising572009) {
    RandomLock lock([]() -> PYXMutex* {
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_MUTEX_CREATE_FAILED, "pyx_src_create",
                           11);
    });
    ASSERT_EQ(nullptr, lock.mutex);
    RandomSource source(lock, kTestSeams);
    struct Case {
        const char* name;
        std::function<void()> draw;
    };
    unsigned char out[8];
    std::string seed = "seed";
    const Case cases[] = {
        {"generateRandomData", [&] { generateRandomData(source, out, sizeof out); }},
        {"updateSeed", [&] { updateSeed(source, view(seed)); }},
        {"getBSAFERandomDataGenAlgorithm", [&] { getBSAFERandomDataGenAlgorithm(source); }},
    };
    for (const Case& c : cases) {
        try {
            c.draw();
            ADD_FAILURE() << c.name << " drew";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(PYXKRY_ERR_RANDOMDATAGEN_FAILED, e.getError()) << c.name;
            EXPECT_EQ("pyx_src_create() returned error 11", message(e)) << c.name;
        }
    }
    EXPECT_FALSE(source.initialised);
}
