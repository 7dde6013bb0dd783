// The random source's entropy gatherer: timing jitter of the C library's
// clock, estimated per 4-bit class and condensed with MD5.
//
// Sampling is bounded: one sample waits for at most kMaxSpin clock calls, one
// gathering makes at most kMaxClockCalls calls and runs for at most
// kMaxGatherTime, and one output block takes at most kMaxSamples samples. A
// clock that answers -1 or stops moving ends the sampling; the blocks are then
// condensed from what was sampled, and the random source's other entropy
// carries the seed.
#ifndef ENTROPYGATHERER_H
#define ENTROPYGATHERER_H

#include <chrono>
#include <cstdint>
#include <ctime>

namespace entropy {

constexpr unsigned int kMaxSpin = 10000;
constexpr unsigned int kMaxClockCalls = 4000000;
constexpr unsigned int kMaxSamples = 4096;
constexpr std::chrono::milliseconds kMaxGatherTime{250};

// About 1000 x log2(x); 0 for 0.
std::uint32_t log2Milli(std::uint32_t x);

struct JitterCollector {
    std::uint32_t classCounters[16];
    unsigned char samples[256];
    unsigned char block[8];
    unsigned int blockLeft;     // bytes of the block not yet handed out
    unsigned int sampleTarget;  // 0 means 64
    bool exhausted;             // the clock gave out; no more sampling
};

struct EntropyState {
    JitterCollector collector;
    unsigned char pool[32];
    std::uint32_t outputCounter;
};

// Where the gatherer gets its clock and its MD5 (16 bytes out).
struct Sources {
    std::clock_t (*clock)();
    void (*md5)(const unsigned char* data, unsigned int length, unsigned char* out);
};

void foldSamples(JitterCollector& c, const Sources& s);
void gatherJitterBytes(JitterCollector& c, unsigned char* out, unsigned int n, const Sources& s);
void seedEntropy(EntropyState& state, unsigned int n, const Sources& s);
void readEntropy(EntropyState& state, unsigned char* out, unsigned int n, const Sources& s);

}  // namespace entropy

#endif
