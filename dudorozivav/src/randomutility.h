// The software provider's random source: one process-wide kit generator,
// seeded on first use from the entropy gatherer and the system's entropy,
// re-seeded after 300 draws or 300 seconds, and used only under its mutex.
#ifndef RANDOMUTILITY_H
#define RANDOMUTILITY_H

#include <atomic>
#include <cstdint>
#include <ctime>

#include "asnbuffer.h"
#include "bsafeutility.h"
#include "pyxmutex.h"
#include "pyxstring.h"
#include "softcrypttesthooks.h"

// Where a random source takes its time, its clock and the system's entropy.
struct RandomSourceSeams {
    std::time_t (*time)(std::time_t*);
    std::clock_t (*clock)();
    // Fills the bytes; 0 or an errno value.
    int (*systemEntropy)(unsigned char* out, unsigned int length);
};

// The system's own: time, clock and getrandom(2).
extern const RandomSourceSeams kSystemRandomSeams;

constexpr unsigned int kRandomTimeTableSize = 300;
constexpr std::time_t kRandomReseedSeconds = 300;
// Bytes of system entropy mixed in at the first seeding and at every re-seed.
constexpr unsigned int kSystemEntropyBytes = 32;

// The generator's mutex, made at load. When it cannot be made the holder
// keeps the reason instead of raising, so that the library stays loaded.
struct RandomLock {
    RandomLock();
    // Makes the mutex with `make`, which may throw as the PYXMutex constructor does.
    explicit RandomLock(PYXMutex* (*make)());
    RandomLock(const RandomLock&) = delete;
    RandomLock& operator=(const RandomLock&) = delete;
    ~RandomLock();

    PYXMutex* mutex = nullptr;
    PYXString failure;
};

// One random source. Every field but busy is guarded by the lock.
struct RandomSource {
    // Makes the generator; when the kit cannot, or the lock is missing, the
    // source keeps the reason and every draw raises 572009 with it.
    RandomSource(PYXMutex& lock, const RandomSourceSeams& seams);
    RandomSource(RandomLock& lock, const RandomSourceSeams& seams);
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;
    void makeGenerator();

    PYXMutex* lock;  // null when it could not be made
    const RandomSourceSeams& seams;
    BSAFEUtility::Algorithm generator;
    PYXString failure;
    bool initialised = false;
    std::uint32_t timeTable[kRandomTimeTableSize] = {};
    unsigned int entryCount = 0;
    std::time_t lastReseed = 0;
    bool lastReseedTaken = false;
    // Counts the changes of the generator's state, so that a draw worked out
    // ahead on a copy of it can tell whether it still follows.
    std::uint64_t generation = 0;
    // Set while a thread holds the lock for a draw or has claimed it next;
    // read without it, so that a caller can wait the microsecond of a draw
    // without sleeping. On a line of its own: waiters read it while the
    // holder writes the fields above.
    alignas(64) std::atomic<bool> busy{false};
    // What the source has done, for the tests that watch it.
    SOFTCRYPT_TEST_ONLY(unsigned long reseeds = 0; unsigned long long bytesMixed = 0;
                        // Runs between working a draw out ahead and taking it.
                        void (*beforeTaking)(RandomSource&) = nullptr;)
};

// The library's process-wide source.
RandomSource& processRandomSource();

// Fills the bytes from the generator, under the lock.
void generateRandomData(unsigned char* out, unsigned int length);
// Draws one byte, mixes it back, then mixes in the seed's bytes, under the lock.
void updateSeed(const PYXASNCBuffer& seed);
// A new kit random object of its own, seeded with 256 bytes of the generator.
// The 256 bytes are worked out on the new object from a copy of the generator
// taken under the lock, then, under the lock again, the copy's new state
// becomes the generator's when no other use of it came between (otherwise the
// generator draws them itself): what each caller gets is what draws one after
// another give, and the lock is held for the copies and the re-seed record.
BSAFEUtility::Algorithm getBSAFERandomDataGenAlgorithm();

void generateRandomData(RandomSource& source, unsigned char* out, unsigned int length);
void updateSeed(RandomSource& source, const PYXASNCBuffer& seed);
BSAFEUtility::Algorithm getBSAFERandomDataGenAlgorithm(RandomSource& source);

// The steps, called with the lock held.
// With ahead, a copy of the generator that made the draw and that nothing
// changed since: when the step finds the generator unchanged too, it takes
// ahead's state instead of drawing.
void RNG_GenerateRandomData(RandomSource& source, unsigned char* out, unsigned int length,
                            const BSAFEUtility::Algorithm* ahead = nullptr);
void RNG_InitializeAlgorithm(RandomSource& source);
void RNG_UpdateAlgorithm(RandomSource& source);

#endif
