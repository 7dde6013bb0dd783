#include "entropygatherer.h"

#include <cstring>

namespace entropy {

namespace {

// 1000 x log2(1 + i / 64), rounded.
const std::uint16_t kLog2Fraction[64] = {
    0,   22,  44,  66,  87,  109, 129, 150, 170, 190, 209, 229, 248, 267, 285, 304,
    322, 340, 358, 375, 392, 409, 426, 443, 459, 476, 492, 508, 524, 539, 555, 570,
    585, 600, 615, 629, 644, 658, 672, 687, 700, 714, 728, 741, 755, 768, 781, 794,
    807, 820, 833, 845, 858, 870, 883, 895, 907, 919, 931, 943, 954, 966, 977, 989,
};

constexpr std::clock_t kNoClock = static_cast<std::clock_t>(-1);

// What one gathering may still spend on the clock.
struct Budget {
    unsigned int callsLeft = kMaxClockCalls;
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + kMaxGatherTime;

    bool spent() const { return callsLeft == 0 || std::chrono::steady_clock::now() > deadline; }
};

// The number of clock calls one clock tick lasted (at least 1), or 0 when the
// clock cannot be used any more.
std::uint32_t sampleTick(const Sources& s, Budget& budget) {
    std::uint32_t calls = 0;
    while (calls == 0) {
        if (budget.spent()) {
            return 0;
        }
        --budget.callsLeft;
        std::clock_t t = s.clock();
        if (t == kNoClock) {
            return 0;
        }
        for (;;) {
            if (budget.callsLeft == 0 || calls >= kMaxSpin) {
                return 0;
            }
            --budget.callsLeft;
            std::clock_t now = s.clock();
            if (now == kNoClock) {
                return 0;
            }
            if (now != t) {
                break;
            }
            ++calls;
        }
    }
    return calls;
}

// The empirical entropy of the 4-bit classes over all samples, in
// thousandths of a bit.
std::uint32_t estimate(const JitterCollector& c, std::uint32_t taken) {
    std::uint32_t h = 0;
    std::uint32_t all = log2Milli(taken);
    for (std::uint32_t count : c.classCounters) {
        h += (all - log2Milli(count)) * count;
    }
    return h;
}

void refill(JitterCollector& c, const Sources& s, Budget& budget) {
    std::memset(c.block, 0, sizeof c.block);
    std::memset(c.classCounters, 0, sizeof c.classCounters);
    int position = 255;
    int half = 0;
    std::uint32_t taken = 0;
    std::uint32_t previous = 0;
    std::uint32_t weight = 0;
    std::uint32_t spent = 0;  // 96 000 per sample: 96 bits in thousandths, per sample
    for (;;) {
        std::uint32_t tick = c.exhausted ? 0 : sampleTick(s, budget);
        if (tick == 0 || taken >= kMaxSamples || budget.spent()) {
            c.exhausted = c.exhausted || tick == 0 || budget.spent();
            break;
        }
        c.samples[position] = static_cast<unsigned char>(c.samples[position] * 16 + tick % 16);
        position -= half;
        half ^= 1;
        std::int64_t change = std::int64_t(previous) - std::int64_t(tick);
        if (change * change != 1) {
            previous = tick;  // a change of exactly one counts as none
        }
        c.classCounters[previous % 16] += weight;
        weight = 1;
        if (position < 0) {
            foldSamples(c, s);
            position += 256;
            weight = 0;
        }
        spent += 96000;
        ++taken;
        if (taken < c.sampleTarget) {
            continue;
        }
        std::uint32_t h = estimate(c, taken);
        std::uint32_t needed = h > 0 ? spent / h : kMaxSamples + 1;
        c.sampleTarget = needed;
        if (needed <= taken) {
            break;
        }
        c.sampleTarget = h > taken ? needed + 3 : taken + 32;
        if (c.sampleTarget > kMaxSamples) {
            c.sampleTarget = kMaxSamples;
        }
        weight = 0;
    }
    if (c.sampleTarget == 0 || c.sampleTarget > kMaxSamples) {
        c.sampleTarget = 64;
    }
    foldSamples(c, s);
    c.blockLeft = 8;
}

// pool[0..15] = MD5 of the whole pool.
void renewPool(EntropyState& state, const Sources& s) {
    unsigned char d[16];
    s.md5(state.pool, sizeof state.pool, d);
    std::memcpy(state.pool, d, sizeof d);
}

}  // namespace

std::uint32_t log2Milli(std::uint32_t x) {
    if (x == 0) {
        return 0;
    }
    std::uint32_t e = 6;
    while (x < 64) {
        x *= 2;
        --e;
    }
    while (x >= 128) {
        x >>= 1;
        ++e;
    }
    return 1000 * e + kLog2Fraction[x - 64];
}

void foldSamples(JitterCollector& c, const Sources& s) {
    unsigned char d[16];
    s.md5(c.samples, sizeof c.samples, d);
    for (int i = 0; i < 16; ++i) {
        c.block[i % 8] ^= d[i];
    }
}

void gatherJitterBytes(JitterCollector& c, unsigned char* out, unsigned int n, const Sources& s) {
    if (c.sampleTarget == 0) {
        c.sampleTarget = 64;
    }
    Budget budget;
    while (n > 0) {
        if (c.blockLeft > 0) {
            --c.blockLeft;
            --n;
            out[n] = c.block[c.blockLeft];
        } else {
            refill(c, s, budget);
        }
    }
}

void seedEntropy(EntropyState& state, unsigned int n, const Sources& s) {
    unsigned int m = n < 32 ? n : 32;
    gatherJitterBytes(state.collector, state.pool, m, s);
    renewPool(state, s);
    if (state.outputCounter == 0) {
        state.outputCounter = 1;
    }
}

void readEntropy(EntropyState& state, unsigned char* out, unsigned int n, const Sources& s) {
    if (state.outputCounter == 0) {
        seedEntropy(state, 32, s);
    }
    for (unsigned int k = 0; k < n; ++k) {
        ++state.outputCounter;
        unsigned int i = state.outputCounter % 8;
        if (i == 0) {
            renewPool(state, s);
        }
        out[k] = state.pool[i];
    }
}

}  // namespace entropy
