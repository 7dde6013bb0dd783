// evtview: shows the Application event log, each text rendered from the
// message file registered for its source.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "plateventlog.h"
#include "platlibrary.h"
#include "platmessage.h"

using namespace pyxplat;

namespace {

int usage() {
    std::fprintf(stderr, "usage: evtview [-s SOURCE] | --add-source NAME FILE\n");
    return 2;
}

const char* type_word(std::uint16_t type) {
    switch (type) {
    case kEventLogError:
        return "error";
    case kEventLogWarning:
        return "warning";
    default:
        return "information";
    }
}

std::string one_line(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            out += ' ';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    if (argc == 4 && std::strcmp(argv[1], "--add-source") == 0) {
        if (int rc = event_source_add(argv[2], argv[3])) {
            std::printf("error %d\n", rc);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "-s") == 0)
        only = argv[2];
    else if (argc != 1)
        return usage();
    std::vector<EventRecord> records;
    if (int rc = event_log_read(&records)) {
        std::printf("error %d\n", rc);
        return 1;
    }
    std::map<std::string, void*> modules;
    for (const EventRecord& r : records) {
        if (!only.empty() && r.source != only)
            continue;
        auto m = modules.find(r.source);
        if (m == modules.end()) {
            void* module = nullptr;
            std::string file;
            if (event_source_message_file(r.source.c_str(), &file) == 0)
                load_library(file.c_str(), &module);
            m = modules.emplace(r.source, module).first;
        }
        std::string text;
        if (!m->second || format_module_message(m->second, r.id, r.strings, &text) != 0) {
            text.clear();
            for (const std::string& s : r.strings)
                text += (text.empty() ? "" : " ") + s;
        }
        char when[32];
        std::time_t t = static_cast<std::time_t>(r.time);
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
        std::printf("%llu %s %s %s 0x%08x %s\n", static_cast<unsigned long long>(r.number), when,
                    r.source.c_str(), type_word(r.type), r.id, one_line(text).c_str());
    }
    return 0;
}
