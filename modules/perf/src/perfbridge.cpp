// The performance library of the HTTP server: one object with 11 counters,
// one instance per running server instance of the shared directory. The
// block is laid out at Open; Collect only refreshes the counter values.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platperf.h"
#include "platregistry.h"
#include "platshm.h"

#define PERFBRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace pyxplat;
using namespace pyxplat::perf;

namespace {

constexpr char kPerformanceKey[] = "SYSTEM\\CurrentControlSet\\Services\\DEDOVEZORuruzu\\Performance";
constexpr char kDirectoryName[] = "APACHESM";
constexpr char kDirectoryLock[] = "APACHERG";

constexpr int kEntries = 256;
constexpr std::size_t kNameUnits = 128;
constexpr std::size_t kMappingNameBytes = 32;
constexpr std::size_t kEntryBytes = kNameUnits * 2 + kMappingNameBytes;
static_assert(kEntryBytes == 288, "288-byte directory entries");

constexpr std::uint32_t kCounters = 11;
constexpr std::size_t kCounterBytes = kCounters * 4;

constexpr std::uint32_t kDefinitionLength =
    sizeof(PERF_OBJECT_TYPE) + kCounters * sizeof(PERF_COUNTER_DEFINITION);
constexpr std::uint32_t kNameArea = 512;
constexpr std::uint32_t kCounterBlockLength = sizeof(PERF_COUNTER_BLOCK) + kCounterBytes;
constexpr std::uint32_t kInstanceLength =
    sizeof(PERF_INSTANCE_DEFINITION) + kNameArea + kCounterBlockLength;
static_assert(kDefinitionLength == 504, "object header and 11 definitions");
static_assert(kCounterBlockLength == 48, "counter block");
static_assert(kInstanceLength == 584, "one instance");

struct CounterSpec {
    std::uint32_t type;
    std::int32_t scale;
};

const CounterSpec kSpecs[kCounters] = {
    {PERF_COUNTER_RAWCOUNT, 0},   // requests
    {PERF_COUNTER_RAWCOUNT, -3},  // time spent serving them
    {PERF_COUNTER_COUNTER, 0},    // requests per second
    {PERF_COUNTER_COUNTER, -3},   // serving time per second
    {PERF_COUNTER_RAWCOUNT, -3},  // time per request
    {PERF_COUNTER_RAWCOUNT, 0},  {PERF_COUNTER_RAWCOUNT, 0}, {PERF_COUNTER_RAWCOUNT, 0},
    {PERF_COUNTER_RAWCOUNT, 0},  {PERF_COUNTER_RAWCOUNT, 0}, {PERF_COUNTER_RAWCOUNT, 0},
};

struct Instance {
    SharedMemory* mapping;
    const std::uint32_t* counters;
    unsigned char entry[kEntryBytes];
};

// What Open built; the facility serialises Open, Collect and Close.
struct State {
    SharedMemory* directory = nullptr;
    NamedMutex* lock = nullptr;
    Instance instances[kEntries];
    int count = 0;
    unsigned char* block = nullptr;
    std::uint32_t size = 0;
};
State g;

void put32(unsigned char* at, std::size_t offset, std::uint32_t v) {
    std::memcpy(at + offset, &v, 4);
}

void put_signed(unsigned char* at, std::size_t offset, std::int32_t v) {
    std::memcpy(at + offset, &v, 4);
}

void put64(unsigned char* at, std::size_t offset, std::int64_t v) {
    std::memcpy(at + offset, &v, 8);
}

void release() {
    std::free(g.block);
    g.block = nullptr;
    g.size = 0;
    if (g.directory)
        shm_close(g.directory);
    g.directory = nullptr;
    if (g.lock)
        named_mutex_close(g.lock);
    g.lock = nullptr;
    for (int i = 0; i < g.count; ++i)
        shm_close(g.instances[i].mapping);
    g.count = 0;
}

bool read_indexes(std::uint32_t* firstCounter, std::uint32_t* firstHelp) {
    reg::Key key = nullptr;
    if (reg::open_key(reg::local_machine(), kPerformanceKey, &key) != 0)
        return false;
    std::uint32_t type = 0, size = 4;
    bool ok = reg::query_value(key, "First Counter", &type, firstCounter, &size) == 0 &&
              type == reg::kTypeDword && size == 4;
    size = 4;
    ok = ok && reg::query_value(key, "First Help", &type, firstHelp, &size) == 0 &&
         type == reg::kTypeDword && size == 4;
    reg::close_key(key);
    return ok;
}

// Maps the counters an in-use entry names; false when the entry is stale.
bool open_instance(const unsigned char* entry, Instance* out) {
    const char* name = reinterpret_cast<const char*>(entry + kNameUnits * 2);
    if (!std::memchr(name, 0, kMappingNameBytes) || name[0] == 0)
        return false;
    SharedMemory* m = nullptr;
    if (shm_open(name, &m, true) != 0)
        return false;
    if (shm_size(m) < kCounterBytes) {
        shm_close(m);
        return false;
    }
    out->mapping = m;
    out->counters = static_cast<const std::uint32_t*>(shm_address(m));
    std::memcpy(out->entry, entry, kEntryBytes);
    return true;
}

// Walks the directory under its lock, keeping what is live and clearing the rest.
void collect_instances(unsigned char* entries) {
    for (int i = 0; i < kEntries; ++i) {
        unsigned char* entry = entries + i * kEntryBytes;
        if (entry[0] == 0)
            continue;
        if (open_instance(entry, &g.instances[g.count]))
            ++g.count;
        else
            std::memset(entry, 0, kEntryBytes);
    }
}

void build_block(std::uint32_t firstCounter, std::uint32_t firstHelp) {
    std::uint32_t size = kDefinitionLength + kInstanceLength * g.count;
    auto* b = static_cast<unsigned char*>(std::calloc(size, 1));
    if (!b)
        return;
    put32(b, offsetof(PERF_OBJECT_TYPE, TotalByteLength), size);
    put32(b, offsetof(PERF_OBJECT_TYPE, DefinitionLength), kDefinitionLength);
    put32(b, offsetof(PERF_OBJECT_TYPE, HeaderLength), sizeof(PERF_OBJECT_TYPE));
    put32(b, offsetof(PERF_OBJECT_TYPE, ObjectNameTitleIndex), firstCounter);
    put32(b, offsetof(PERF_OBJECT_TYPE, ObjectNameTitle), 0);
    put32(b, offsetof(PERF_OBJECT_TYPE, ObjectHelpTitleIndex), firstHelp);
    put32(b, offsetof(PERF_OBJECT_TYPE, ObjectHelpTitle), 0);
    put32(b, offsetof(PERF_OBJECT_TYPE, DetailLevel), PERF_DETAIL_NOVICE);
    put32(b, offsetof(PERF_OBJECT_TYPE, NumCounters), kCounters);
    put_signed(b, offsetof(PERF_OBJECT_TYPE, DefaultCounter), 0);
    put_signed(b, offsetof(PERF_OBJECT_TYPE, NumInstances), g.count);
    put32(b, offsetof(PERF_OBJECT_TYPE, CodePage), 0);
    put64(b, offsetof(PERF_OBJECT_TYPE, PerfTime), 0);
    put64(b, offsetof(PERF_OBJECT_TYPE, PerfFreq), 0);

    for (std::uint32_t i = 0; i < kCounters; ++i) {
        unsigned char* d = b + sizeof(PERF_OBJECT_TYPE) + i * sizeof(PERF_COUNTER_DEFINITION);
        std::uint32_t n = i + 1;
        put32(d, offsetof(PERF_COUNTER_DEFINITION, ByteLength), sizeof(PERF_COUNTER_DEFINITION));
        put32(d, offsetof(PERF_COUNTER_DEFINITION, CounterNameTitleIndex), firstCounter + 2 * n);
        put32(d, offsetof(PERF_COUNTER_DEFINITION, CounterNameTitle), 0);
        put32(d, offsetof(PERF_COUNTER_DEFINITION, CounterHelpTitleIndex), firstHelp + 2 * n);
        put32(d, offsetof(PERF_COUNTER_DEFINITION, CounterHelpTitle), 0);
        put_signed(d, offsetof(PERF_COUNTER_DEFINITION, DefaultScale), kSpecs[i].scale);
        put32(d, offsetof(PERF_COUNTER_DEFINITION, DetailLevel), PERF_DETAIL_NOVICE);
        put32(d, offsetof(PERF_COUNTER_DEFINITION, CounterType), kSpecs[i].type);
        put32(d, offsetof(PERF_COUNTER_DEFINITION, CounterSize), 4);
        put32(d, offsetof(PERF_COUNTER_DEFINITION, CounterOffset), 4 * n);
    }

    for (int k = 0; k < g.count; ++k) {
        unsigned char* inst = b + kDefinitionLength + k * kInstanceLength;
        put32(inst, offsetof(PERF_INSTANCE_DEFINITION, ByteLength),
              sizeof(PERF_INSTANCE_DEFINITION) + kNameArea);
        put32(inst, offsetof(PERF_INSTANCE_DEFINITION, ParentObjectTitleIndex), 0);
        put32(inst, offsetof(PERF_INSTANCE_DEFINITION, ParentObjectInstance), 0);
        put_signed(inst, offsetof(PERF_INSTANCE_DEFINITION, UniqueID), PERF_NO_UNIQUE_ID);
        put32(inst, offsetof(PERF_INSTANCE_DEFINITION, NameOffset), sizeof(PERF_INSTANCE_DEFINITION));
        put32(inst, offsetof(PERF_INSTANCE_DEFINITION, NameLength), kNameArea);
        // The writer may have left no terminator: at most 127 units, and the area's zeros end it.
        const unsigned char* name = g.instances[k].entry;
        std::size_t units = 0;
        while (units < kNameUnits - 1 && (name[2 * units] | name[2 * units + 1]) != 0)
            ++units;
        std::memcpy(inst + sizeof(PERF_INSTANCE_DEFINITION), name, units * 2);
        put32(inst, sizeof(PERF_INSTANCE_DEFINITION) + kNameArea, kCounterBlockLength);
    }
    g.block = b;
    g.size = size;
}

bool foreign_query(const char16_t* valueName) {
    return valueName[0] == u'F' || valueName[0] == u'f';
}

}  // namespace

PERFBRIDGE_EXPORT std::uint32_t openApachePerf(const char16_t* /*deviceNames*/) {
    release();
    std::uint32_t firstCounter = 0, firstHelp = 0;
    if (!read_indexes(&firstCounter, &firstHelp))
        return 0;
    if (shm_open(kDirectoryName, &g.directory) != 0)
        return 0;
    if (shm_size(g.directory) < kEntries * kEntryBytes ||
        named_mutex_open(kDirectoryLock, &g.lock) != 0) {
        release();
        return 0;
    }
    if (named_mutex_lock(g.lock) != 0) {
        release();
        return 0;
    }
    collect_instances(static_cast<unsigned char*>(shm_address(g.directory)));
    named_mutex_unlock(g.lock);
    if (g.count > 0)
        build_block(firstCounter, firstHelp);
    return 0;
}

PERFBRIDGE_EXPORT std::uint32_t collectApachePerf(const char16_t* valueName, void** data,
                                                  std::uint32_t* totalBytes,
                                                  std::uint32_t* numObjectTypes) {
    if (!totalBytes)
        return kErrorMoreData;
    if (!data || !numObjectTypes)
        return kErrorInvalidParameter;
    if (*totalBytes < g.size) {
        *totalBytes = 0;
        *numObjectTypes = 0;
        return kErrorMoreData;
    }
    if (!valueName || foreign_query(valueName) || !g.block) {
        *totalBytes = 0;
        *numObjectTypes = 0;
        return 0;
    }
    if (!*data)
        return kErrorInvalidParameter;
    for (int k = 0; k < g.count; ++k) {
        // Read a word at a time: the instance writes them as we read.
        std::uint32_t v[kCounters];
        for (std::uint32_t i = 0; i < kCounters; ++i)
            v[i] = __atomic_load_n(&g.instances[k].counters[i], __ATOMIC_RELAXED);
        v[2] = v[0];
        v[3] = v[1];
        if (v[0] != 0)
            v[4] = v[1] / v[0];
        unsigned char* block = g.block + kDefinitionLength + k * kInstanceLength +
                               sizeof(PERF_INSTANCE_DEFINITION) + kNameArea;
        std::memcpy(block + sizeof(PERF_COUNTER_BLOCK), v, sizeof v);
    }
    std::memcpy(*data, g.block, g.size);
    *data = static_cast<unsigned char*>(*data) + g.size;
    *totalBytes = g.size;
    *numObjectTypes = 1;
    return 0;
}

PERFBRIDGE_EXPORT std::uint32_t closeApachePerf() {
    release();
    return 0;
}

// The stdcall names, linked under placeholders of the same length (the
// linker reads "@" as a version) and renamed in the built library.
asm(".globl _openApachePerf_4\n\t.type _openApachePerf_4, @function\n\t"
    ".set _openApachePerf_4, openApachePerf\n\t"
    ".globl _collectApachePerf_16\n\t.type _collectApachePerf_16, @function\n\t"
    ".set _collectApachePerf_16, collectApachePerf\n\t"
    ".globl _closeApachePerf_0\n\t.type _closeApachePerf_0, @function\n\t"
    ".set _closeApachePerf_0, closeApachePerf");
