// The performance facility: the data block a performance library hands back
// (the 32-bit Windows layouts, with the name and help text pointers as zero
// words), the installation of counter texts (lodctr, unlodctr) and the query
// of a service's library (perfquery). The texts live in the registry under
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Perflib", a service's
// library and its indexes under "SYSTEM\CurrentControlSet\Services\<name>\Performance".
#ifndef PLATPERF_H
#define PLATPERF_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pyxplat {
namespace perf {

constexpr std::uint32_t PERF_COUNTER_RAWCOUNT = 0x00010000;
constexpr std::uint32_t PERF_COUNTER_COUNTER = 0x10410400;
constexpr std::uint32_t PERF_DETAIL_NOVICE = 100;
constexpr std::int32_t PERF_NO_UNIQUE_ID = -1;

constexpr std::uint32_t kErrorMoreData = 234;
constexpr std::uint32_t kErrorInvalidParameter = 87;

struct PERF_OBJECT_TYPE {
    std::uint32_t TotalByteLength;
    std::uint32_t DefinitionLength;
    std::uint32_t HeaderLength;
    std::uint32_t ObjectNameTitleIndex;
    std::uint32_t ObjectNameTitle;  // a pointer on Windows, always 0 here
    std::uint32_t ObjectHelpTitleIndex;
    std::uint32_t ObjectHelpTitle;
    std::uint32_t DetailLevel;
    std::uint32_t NumCounters;
    std::int32_t DefaultCounter;
    std::int32_t NumInstances;
    std::uint32_t CodePage;
    std::int64_t PerfTime;
    std::int64_t PerfFreq;
};

struct PERF_COUNTER_DEFINITION {
    std::uint32_t ByteLength;
    std::uint32_t CounterNameTitleIndex;
    std::uint32_t CounterNameTitle;
    std::uint32_t CounterHelpTitleIndex;
    std::uint32_t CounterHelpTitle;
    std::int32_t DefaultScale;
    std::uint32_t DetailLevel;
    std::uint32_t CounterType;
    std::uint32_t CounterSize;
    std::uint32_t CounterOffset;
};

struct PERF_INSTANCE_DEFINITION {
    std::uint32_t ByteLength;
    std::uint32_t ParentObjectTitleIndex;
    std::uint32_t ParentObjectInstance;
    std::int32_t UniqueID;
    std::uint32_t NameOffset;
    std::uint32_t NameLength;
};

struct PERF_COUNTER_BLOCK {
    std::uint32_t ByteLength;
};

static_assert(offsetof(PERF_OBJECT_TYPE, TotalByteLength) == 0, "");
static_assert(offsetof(PERF_OBJECT_TYPE, DefinitionLength) == 4, "");
static_assert(offsetof(PERF_OBJECT_TYPE, HeaderLength) == 8, "");
static_assert(offsetof(PERF_OBJECT_TYPE, ObjectNameTitleIndex) == 12, "");
static_assert(offsetof(PERF_OBJECT_TYPE, ObjectNameTitle) == 16, "");
static_assert(offsetof(PERF_OBJECT_TYPE, ObjectHelpTitleIndex) == 20, "");
static_assert(offsetof(PERF_OBJECT_TYPE, ObjectHelpTitle) == 24, "");
static_assert(offsetof(PERF_OBJECT_TYPE, DetailLevel) == 28, "");
static_assert(offsetof(PERF_OBJECT_TYPE, NumCounters) == 32, "");
static_assert(offsetof(PERF_OBJECT_TYPE, DefaultCounter) == 36, "");
static_assert(offsetof(PERF_OBJECT_TYPE, NumInstances) == 40, "");
static_assert(offsetof(PERF_OBJECT_TYPE, CodePage) == 44, "");
static_assert(offsetof(PERF_OBJECT_TYPE, PerfTime) == 48, "");
static_assert(offsetof(PERF_OBJECT_TYPE, PerfFreq) == 56, "");
static_assert(sizeof(PERF_OBJECT_TYPE) == 64, "");

static_assert(offsetof(PERF_COUNTER_DEFINITION, ByteLength) == 0, "");
static_assert(offsetof(PERF_COUNTER_DEFINITION, CounterNameTitleIndex) == 4, "");
static_assert(offsetof(PERF_COUNTER_DEFINITION, CounterNameTitle) == 8, "");
static_assert(offsetof(PERF_COUNTER_DEFINITION, CounterHelpTitleIndex) == 12, "");
static_assert(offsetof(PERF_COUNTER_DEFINITION, CounterHelpTitle) == 16, "");
static_assert(offsetof(PERF_COUNTER_DEFINITION, DefaultScale) == 20, "");
static_assert(offsetof(PERF_COUNTER_DEFINITION, DetailLevel) == 24, "");
static_assert(offsetof(PERF_COUNTER_DEFINITION, CounterType) == 28, "");
static_assert(offsetof(PERF_COUNTER_DEFINITION, CounterSize) == 32, "");
static_assert(offsetof(PERF_COUNTER_DEFINITION, CounterOffset) == 36, "");
static_assert(sizeof(PERF_COUNTER_DEFINITION) == 40, "");

static_assert(offsetof(PERF_INSTANCE_DEFINITION, ByteLength) == 0, "");
static_assert(offsetof(PERF_INSTANCE_DEFINITION, ParentObjectTitleIndex) == 4, "");
static_assert(offsetof(PERF_INSTANCE_DEFINITION, ParentObjectInstance) == 8, "");
static_assert(offsetof(PERF_INSTANCE_DEFINITION, UniqueID) == 12, "");
static_assert(offsetof(PERF_INSTANCE_DEFINITION, NameOffset) == 16, "");
static_assert(offsetof(PERF_INSTANCE_DEFINITION, NameLength) == 20, "");
static_assert(sizeof(PERF_INSTANCE_DEFINITION) == 24, "");
static_assert(sizeof(PERF_COUNTER_BLOCK) == 4, "");

// The three entry points a library names in its service's "Open", "Collect"
// and "Close" values.
using OpenProc = std::uint32_t (*)(const char16_t* deviceNames);
using CollectProc = std::uint32_t (*)(const char16_t* valueName, void** data,
                                      std::uint32_t* totalBytes, std::uint32_t* numObjectTypes);
using CloseProc = std::uint32_t (*)();

// Installs the texts that an INI file names (lodctr): 0, or a Win32 error
// with a line for a person in *message.
int load_counter_texts(const std::string& iniFile, std::string* message);

// Takes out the texts of a driver installed by load_counter_texts (unlodctr).
int unload_counter_texts(const std::string& driver, std::string* message);

// The installed English texts by index: the names ("Counter") or the help texts ("Help").
std::map<std::uint32_t, std::string> counter_texts(bool help);

// A service's performance library, loaded and opened.
struct Provider;

// Reads "Library", "Open", "Collect" and "Close" of the service's
// Performance key, loads the library, binds the three and calls Open with no
// device names.
int provider_open(const std::string& service, Provider** out, std::string* message);

// Collect with the query (ASCII), into a buffer grown while Collect answers
// 234; *block is what the library wrote.
int provider_collect(Provider* p, const std::string& query, std::vector<unsigned char>* block,
                     std::uint32_t* objects);

// Calls Close and frees the library.
void provider_close(Provider* p);

}  // namespace perf
}  // namespace pyxplat

#endif
