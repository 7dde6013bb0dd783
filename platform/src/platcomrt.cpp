// The process's one per-thread error record of the COM layer. Every module
// carries its own copy of the platform layer, and a component's error
// information has to reach the caller that asks for it, as the system's COM
// run time keeps it for the whole process.
#include <cstdlib>
#include <cstring>
#include <string>

#define PLATCOMRT_EXPORT extern "C" __attribute__((visibility("default")))

PLATCOMRT_EXPORT void platcomrt_set_error(const char* description, const char* source,
                                          const void* guid);
PLATCOMRT_EXPORT int platcomrt_take_error(char** description, char** source, void* guid);

namespace {

struct Record {
    bool set = false;
    std::string description, source;
    unsigned char guid[16] = {0};
};

thread_local Record t_record;

}  // namespace

PLATCOMRT_EXPORT void platcomrt_set_error(const char* description, const char* source,
                                          const void* guid) {
    try {
        t_record.description = description ? description : "";
        t_record.source = source ? source : "";
        std::memcpy(t_record.guid, guid, sizeof t_record.guid);
        t_record.set = true;
    } catch (...) {
        t_record = Record{};
    }
}

// 1 and malloc'ed copies (the record is then empty), or 0 without a record.
PLATCOMRT_EXPORT int platcomrt_take_error(char** description, char** source, void* guid) {
    if (!t_record.set)
        return 0;
    *description = strdup(t_record.description.c_str());
    *source = strdup(t_record.source.c_str());
    std::memcpy(guid, t_record.guid, sizeof t_record.guid);
    t_record = Record{};
    return 1;
}
