#include "randomutility.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "entropygatherer.h"
#include "pyxexception.h"
#include "pyxtrace.h"

namespace {

int system_entropy(unsigned char* out, unsigned int length) {
    while (length > 0) {
        ssize_t n = getrandom(out, length, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        out += n;
        length -= static_cast<unsigned int>(n);
    }
    return 0;
}

// The gatherer's MD5, on the kit.
void kit_md5(const unsigned char* data, unsigned int length, unsigned char* out) {
    BSAFEUtility::Algorithm md5(BSAFE_ROW_MD5, nullptr);
    unsigned int written = 0;
    BSAFEUtility::digestInit(md5.getObject(), nullptr, BSAFE_DIGEST_CHOOSER, nullptr);
    BSAFEUtility::digestUpdate(md5.getObject(), data, length, nullptr);
    BSAFEUtility::digestFinal(md5.getObject(), out, &written, 16, nullptr);
}

void mix(RandomSource& source, const unsigned char* bytes, unsigned int length) {
    ++source.generation;
    BSAFEUtility::randomUpdate(source.generator.getObject(), bytes, length, nullptr);
    SOFTCRYPT_TEST_ONLY(source.bytesMixed += length;)
}

void mix_system_entropy(RandomSource& source) {
    unsigned char bytes[kSystemEntropyBytes];
    int error = source.seams.systemEntropy(bytes, sizeof bytes);
    if (error != 0) {
        OPENSSL_cleanse(bytes, sizeof bytes);
        throw PYXKRYException(__FILE_NAME__, __LINE__, PYXKRY_ERR_RANDOMDATAGEN_FAILED, "getrandom",
                              error);
    }
    try {
        mix(source, bytes, sizeof bytes);
    } catch (...) {
        OPENSSL_cleanse(bytes, sizeof bytes);
        throw;
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
}

// Wipes an area on every way out of a scope.
struct Wipe {
    void* area;
    std::size_t size;
    ~Wipe() { OPENSSL_cleanse(area, size); }
};

PYXMutex* new_mutex() {
    return new PYXMutex();
}

// The lock of a draw, or 572009 with the reason the source has none.
PYXMutex& draw_lock(RandomSource& source) {
    if (!source.lock) {
        throw PYXKRYException(__FILE_NAME__, __LINE__, PYXKRY_ERR_RANDOMDATAGEN_FAILED,
                              source.failure);
    }
    return *source.lock;
}

// A draw holds the lock for a microsecond or two, less than a waiter
// sleeping in the kernel and being woken costs. A caller that finds it held
// waits a bounded while in user space; when it frees, one waiter claims it
// and takes the lock while the others go on waiting, instead of all of them
// reaching for the mutex and all but one sleeping. The flag is only a hint:
// the mutex alone keeps draws apart.
struct Claim {
    explicit Claim(RandomSource& source) : flag(source.busy) {
        // About ten microseconds (a pause is ~140 cycles): longer only burns
        // the time a preempted holder needs.
        constexpr unsigned kSpins = 200;
        for (unsigned i = 0; i < kSpins; ++i) {
            if (!flag.load(std::memory_order_relaxed) &&
                !flag.exchange(true, std::memory_order_acquire)) {
                return;
            }
            waited = true;
            __builtin_ia32_pause();
        }
    }
    // Called with the lock held: a thread that slept for it marks it too.
    void held() { flag.store(true, std::memory_order_relaxed); }
    // Runs after the lock is released, so that the next claimer finds it free.
    ~Claim() { flag.store(false, std::memory_order_release); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    std::atomic<bool>& flag;
    bool waited = false;  // the lock was held or claimed when this caller came
};

// The source's lock, taken after a claim; the claim is let go after the lock.
struct Held {
    explicit Held(RandomSource& source) : Held(source, draw_lock(source)) {}
    Held(RandomSource& source, PYXMutex& lock) : claim(source), locker(lock) { claim.held(); }
    Claim claim;
    PYXMutexLocker locker;
};

}  // namespace

const RandomSourceSeams kSystemRandomSeams = {&std::time, &std::clock, &system_entropy};

RandomLock::RandomLock() : RandomLock(&new_mutex) {}

RandomLock::RandomLock(PYXMutex* (*make)()) {
    try {
        mutex = make();
    } catch (const PYXException& e) {
        failure = e.getMessage();
    } catch (...) {
        failure = "no memory for the random generator's mutex";
    }
}

RandomLock::~RandomLock() {
    delete mutex;
}

RandomSource::RandomSource(PYXMutex& lock, const RandomSourceSeams& seams)
    : lock(&lock), seams(seams), generator(BSAFE_ROW_RANDOM) {
    makeGenerator();
}

RandomSource::RandomSource(RandomLock& lock, const RandomSourceSeams& seams)
    : lock(lock.mutex), seams(seams), generator(BSAFE_ROW_RANDOM) {
    if (!this->lock) {
        failure = lock.failure;
        return;
    }
    makeGenerator();
}

void RandomSource::makeGenerator() {
    try {
        generator = BSAFEUtility::Algorithm(BSAFE_ROW_RANDOM, nullptr);
    } catch (const PYXException& e) {
        failure = e.getMessage();
    } catch (...) {
        failure = "no memory for the random generator";
    }
}

void generateRandomData(unsigned char* out, unsigned int length) {
    generateRandomData(processRandomSource(), out, length);
}

void updateSeed(const PYXASNCBuffer& seed) {
    updateSeed(processRandomSource(), seed);
}

BSAFEUtility::Algorithm getBSAFERandomDataGenAlgorithm() {
    return getBSAFERandomDataGenAlgorithm(processRandomSource());
}

void generateRandomData(RandomSource& source, unsigned char* out, unsigned int length) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "generateRandomData");
    Held held(source);
    RNG_GenerateRandomData(source, out, length);
}

void updateSeed(RandomSource& source, const PYXASNCBuffer& seed) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "updateSeed");
    Held held(source);
    unsigned char byte = 0;
    Wipe wipe{&byte, sizeof byte};
    RNG_GenerateRandomData(source, &byte, 1);
    mix(source, &byte, 1);
    if (seed.current && seed.remaining > 0) {
        mix(source, seed.current, seed.remaining);
    }
}

namespace {

bool copy_generator(BSAFEUtility::Algorithm& to, RandomSource& source) {
    try {
        BSAFEUtility::randomCopy(to.getObject(), source.generator.getObject());
        return true;
    } catch (const PYXException&) {
        return false;
    }
}

// Works the draw out on work from a copy of the generator, then takes it as
// the generator's draw, or lets the generator draw itself when something used
// it in between. The first draw, which seeds the generator, and a caller that
// had to wait for the lock, whose copy would likely be overtaken, draw under
// the lock straight away.
void draw_ahead(RandomSource& source, BSAFEUtility::Algorithm& work, unsigned char* out,
                unsigned int length) {
    PYXMutex& lock = draw_lock(source);
    std::uint64_t from = 0;
    {
        Held held(source, lock);
        if (!source.initialised || held.claim.waited || !copy_generator(work, source)) {
            RNG_GenerateRandomData(source, out, length);
            return;
        }
        from = source.generation;
    }
    // Failures here are left to the generator's own draw to report.
    bool worked = true;
    try {
        BSAFEUtility::generateRandomBytes(work.getObject(), out, length, nullptr);
    } catch (const PYXException&) {
        worked = false;
    }
    SOFTCRYPT_TEST_ONLY(if (source.beforeTaking) { source.beforeTaking(source); })
    Held held(source, lock);
    RNG_GenerateRandomData(source, out, length,
                           worked && source.generation == from ? &work : nullptr);
}

}  // namespace

BSAFEUtility::Algorithm getBSAFERandomDataGenAlgorithm(RandomSource& source) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "getBSAFERandomDataGenAlgorithm");
    BSAFEUtility::Algorithm random(BSAFE_ROW_RANDOM, nullptr);
    unsigned char seed[256];
    Wipe wipe{seed, sizeof seed};
    draw_ahead(source, random, seed, sizeof seed);
    BSAFEUtility::randomInit(random.getObject(), BSAFE_RANDOM_CHOOSER, nullptr);
    BSAFEUtility::randomUpdate(random.getObject(), seed, sizeof seed, nullptr);
    return random;
}

void RNG_GenerateRandomData(RandomSource& source, unsigned char* out, unsigned int length,
                            const BSAFEUtility::Algorithm* ahead) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "RNG_GenerateRandomData");
    if (!source.generator.getObject()) {
        throw PYXKRYException(__FILE_NAME__, __LINE__, PYXKRY_ERR_RANDOMDATAGEN_FAILED,
                              source.failure);
    }
    if (!source.initialised) {
        RNG_InitializeAlgorithm(source);
        source.initialised = true;
    }
    std::uint64_t before = source.generation;
    RNG_UpdateAlgorithm(source);
    ++source.generation;
    if (ahead && source.generation == before + 1) {
        // Nothing changed the generator since the copy: its draw is this one.
        try {
            BSAFEUtility::randomCopy(source.generator.getObject(), ahead->getObject());
            return;
        } catch (const PYXException&) {
        }
    }
    BSAFEUtility::generateRandomBytes(source.generator.getObject(), out, length, nullptr);
}

void RNG_InitializeAlgorithm(RandomSource& source) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "RNG_InitializeAlgorithm");
    ++source.generation;
    BSAFEUtility::randomInit(source.generator.getObject(), BSAFE_RANDOM_CHOOSER, nullptr);
    entropy::EntropyState state;
    unsigned char seed[1024];
    Wipe wipeState{&state, sizeof state};
    Wipe wipeSeed{seed, sizeof seed};
    std::memset(&state, 0, sizeof state);
    entropy::Sources sources{source.seams.clock, &kit_md5};
    entropy::seedEntropy(state, 32, sources);
    entropy::readEntropy(state, seed, sizeof seed, sources);
    mix(source, seed, sizeof seed);
    // Clock jitter alone is weak for keys.
    mix_system_entropy(source);
}

void RNG_UpdateAlgorithm(RandomSource& source) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "RNG_UpdateAlgorithm");
    if (!source.lastReseedTaken) {
        source.lastReseed = source.seams.time(nullptr);
        source.lastReseedTaken = true;
    }
    std::time_t now = source.seams.time(nullptr);
    if (source.entryCount != kRandomTimeTableSize &&
        now - source.lastReseed <= kRandomReseedSeconds) {
        source.timeTable[source.entryCount++] = static_cast<std::uint32_t>(now);
        return;
    }
    unsigned char drawn[16];
    Wipe wipe{drawn, sizeof drawn};
    BSAFEUtility::generateRandomBytes(source.generator.getObject(), drawn, sizeof drawn, nullptr);
    mix(source, drawn, sizeof drawn);
    unsigned char table[4 * kRandomTimeTableSize];
    for (unsigned int i = 0; i < kRandomTimeTableSize; ++i) {
        std::uint32_t t = source.timeTable[i];
        table[4 * i] = static_cast<unsigned char>(t);
        table[4 * i + 1] = static_cast<unsigned char>(t >> 8);
        table[4 * i + 2] = static_cast<unsigned char>(t >> 16);
        table[4 * i + 3] = static_cast<unsigned char>(t >> 24);
    }
    mix(source, table, sizeof table);
    mix_system_entropy(source);
    source.entryCount = 0;
    source.lastReseed = source.seams.time(nullptr);
    SOFTCRYPT_TEST_ONLY(++source.reseeds;)
}
