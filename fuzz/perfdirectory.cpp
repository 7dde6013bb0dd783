// The performance library over a shared directory that other processes
// wrote: the input is the "APACHESM" image (its length in 4 bytes, then the
// bytes) followed by the counter mappings it names, each a size byte and that
// many bytes. Every block Collect hands back is 504 + 584 x n bytes with n at
// most 256, and says so in its header.
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platregistry.h"
#include "platshm.h"

extern "C" std::uint32_t openApachePerf(const char16_t* deviceNames);
extern "C" std::uint32_t collectApachePerf(const char16_t* valueName, void** data,
                                           std::uint32_t* totalBytes,
                                           std::uint32_t* numObjectTypes);
extern "C" std::uint32_t closeApachePerf();

namespace {

constexpr std::size_t kEntry = 288;
constexpr std::size_t kImage = 256 * kEntry;
constexpr std::size_t kLargest = 504 + 584 * 256;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

std::uint32_t word(const std::vector<unsigned char>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

char g_registry[] = "/tmp/pyxfuzz-perf-XXXXXX";

void remove_registry() {
    nftw(
        g_registry, [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
        16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A registry and shared-memory names of the fuzzer's own.
    char* dir = mkdtemp(g_registry);
    if (!dir)
        return 0;
    std::atexit(remove_registry);
    setenv("PYX_PLATFORM_REGISTRY_ROOT", dir, 1);
    std::string prefix = "pyxfz" + std::to_string(getpid()) + "-";
    setenv("PYX_PLATFORM_SHM_PREFIX", prefix.c_str(), 1);
    pyxplat::reg::Key key = nullptr;
    if (pyxplat::reg::create_key(pyxplat::reg::local_machine(),
                                 "SYSTEM\\CurrentControlSet\\Services\\DEDOVEZORuruzu\\Performance",
                                 &key) == 0) {
        std::uint32_t first = 1847, help = 1848;
        pyxplat::reg::set_value(key, "First Counter", pyxplat::reg::kTypeDword, &first, 4);
        pyxplat::reg::set_value(key, "First Help", pyxplat::reg::kTypeDword, &help, 4);
        pyxplat::reg::close_key(key);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::uint32_t imageSize = 0;
    if (size >= 4)
        std::memcpy(&imageSize, data, 4);
    std::size_t at = size >= 4 ? 4 : size;
    std::size_t image = std::min<std::size_t>({imageSize, kImage, size - at});

    pyxplat::SharedMemory* directory = nullptr;
    pyxplat::NamedMutex* lock = nullptr;
    if (pyxplat::shm_create("APACHESM", kImage, &directory) != 0)
        return 0;
    pyxplat::named_mutex_create("APACHERG", &lock);
    auto* entries = static_cast<unsigned char*>(pyxplat::shm_address(directory));
    std::memset(entries, 0, kImage);
    std::memcpy(entries, data + at, image);
    at += image;

    // The mappings the entries name, made as the instances would make them.
    std::vector<pyxplat::SharedMemory*> mappings;
    for (std::size_t e = 0; e < 256 && at < size; ++e) {
        const unsigned char* entry = entries + e * kEntry;
        const char* name = reinterpret_cast<const char*>(entry + 256);
        if (entry[0] == 0 || !std::memchr(name, 0, 32) || name[0] == 0)
            continue;
        // The directory and its lock are ours to keep whole.
        if (std::strcmp(name, "APACHESM") == 0 || std::strcmp(name, "APACHERG") == 0)
            continue;
        std::size_t bytes = data[at++];
        std::size_t take = std::min(bytes, size - at);
        pyxplat::SharedMemory* m = nullptr;
        if (bytes && pyxplat::shm_create(name, bytes, &m) == 0) {
            if (pyxplat::shm_size(m) >= take)
                std::memcpy(pyxplat::shm_address(m), data + at, take);
            mappings.push_back(m);
        }
        at += take;
    }

    check(openApachePerf(nullptr) == 0);
    static const char16_t* const queries[] = {u"Global", u"Costly", u"2 4 6", u"Foreign", u"",
                                              nullptr};
    std::vector<unsigned char> buf(kLargest + 16);
    for (const char16_t* q : queries) {
        void* p = buf.data();
        std::uint32_t bytes = static_cast<std::uint32_t>(buf.size()), objects = 9;
        check(collectApachePerf(q, &p, &bytes, &objects) == 0);
        check(static_cast<unsigned char*>(p) == buf.data() + bytes);
        if (bytes == 0) {
            check(objects == 0);
            continue;
        }
        check(objects == 1 && bytes >= 504 && (bytes - 504) % 584 == 0 && bytes <= kLargest);
        std::uint32_t n = (bytes - 504) / 584;
        check(word(buf, 0) == bytes && word(buf, 40) == n && n >= 1);
        // One byte short is refused with nothing written.
        p = buf.data();
        std::uint32_t shorter = bytes - 1;
        check(collectApachePerf(q, &p, &shorter, &objects) == 234);
        check(p == buf.data() && shorter == 0 && objects == 0);
    }
    check(closeApachePerf() == 0);

    for (pyxplat::SharedMemory* m : mappings)
        pyxplat::shm_close(m);
    if (lock)
        pyxplat::named_mutex_close(lock);
    pyxplat::shm_close(directory);
    return 0;
}
