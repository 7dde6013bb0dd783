// The logger chain, its two sinks and the trace file of this library.
#include "qvllog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platthread.h"
#include "qvlconfig.h"

namespace {

constexpr int kMessageBuffer = 4096;
constexpr int kPathBuffer = 268;
constexpr int kPathCapacity = 218;  // less the plug-in id, which is appended

qvl_log_file g_log_file = {0, nullptr};
qvl_logger g_file_sink = {1, &g_log_file, 15, nullptr, qvlu_file_sink};
qvl_logger g_console_sink = {1, nullptr, 15, nullptr, qvlu_console_sink};

// The word of the lowest level bit set.
const char* level_word(int bits) {
    if (bits & QVL_LOG_TRACE)
        return "Trace";
    if (bits & QVL_LOG_INFORM)
        return "Inform";
    if (bits & QVL_LOG_WARNING)
        return "Warning";
    if (bits & QVL_LOG_ERROR)
        return "Error";
    return "";
}

bool in_chain(const qvl_logger* head, const qvl_logger* sink) {
    for (const qvl_logger* s = head; s; s = s->next)
        if (s == sink)
            return true;
    return false;
}

// A second set-up adds the adapter's sink after the trace-file sink. A sink
// already in the chain is not linked again: that would close a loop.
void rechain(qvl_logger* adapter_sink) {
    if (!adapter_sink || in_chain(&g_file_sink, adapter_sink))
        return;
    if (!g_file_sink.next)
        g_file_sink.next = adapter_sink;
    else
        g_file_sink.next->next = adapter_sink;
}

// Appends text to path within capacity; false (path unchanged) when it does not fit.
bool append(char* path, size_t capacity, const char* text) {
    size_t have = std::strlen(path);
    size_t add = std::strlen(text);
    if (have + add + 1 > capacity)
        return false;
    std::memcpy(path + have, text, add + 1);
    return true;
}

// Trace files may carry request details: readable by the owner only.
FILE* open_trace_file(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "w");
    if (!file)
        close(fd);
    return file;
}

// Opens the file (when the mask asks for one) and makes the chain.
int start(char* path, int mask, qvl_logger* adapter_sink, qvl_logger** logger) {
    g_file_sink.level_mask = mask;
    if (mask > 0) {
        if (qvlu_append_timestamp(path, kPathBuffer) != 0)
            return 1;
        FILE* file = open_trace_file(path);
        if (!file)
            return 1;
        g_log_file.file = file;
    }
    g_file_sink.next = adapter_sink;
    *logger = &g_file_sink;
    g_log_file.initialised = 1;
    return 0;
}

}  // namespace

extern "C" {

int qvlu_init_logger(qvl_props* cfg, const char* plugin_id, qvl_logger* adapter_sink,
                     qvl_logger** logger) {
    if (!logger)
        return 1;
    *logger = nullptr;
    if (g_log_file.initialised) {
        rechain(adapter_sink);
        *logger = &g_file_sink;
        return 0;
    }
    char path[kPathBuffer];
    int size = kPathCapacity - static_cast<int>(plugin_id ? std::strlen(plugin_id) : 0);
    if (cfg_get_trace_log_file(cfg, path, &size, adapter_sink) != 0)
        return 1;
    int mask = 0;
    if (cfg_get_native_log_level(cfg, &mask, adapter_sink) != 0)
        return 1;
    if (plugin_id && mask > 0 &&
        !(append(path, sizeof path, ".") && append(path, sizeof path, plugin_id)))
        return 1;
    return start(path, mask, adapter_sink, logger);
}

int qvlu_init_logger_named(const char* file_base, const char* suffix, int level_mask,
                           qvl_logger* adapter_sink, qvl_logger** logger) {
    if (!logger)
        return 1;
    *logger = nullptr;
    if (g_log_file.initialised) {
        rechain(adapter_sink);
        *logger = &g_file_sink;
        return 0;
    }
    char path[kPathBuffer] = "";
    if (level_mask > 0) {
        if (!file_base || !append(path, sizeof path, file_base))
            return 1;
        if (suffix && !(append(path, sizeof path, ".") && append(path, sizeof path, suffix)))
            return 1;
    }
    return start(path, level_mask, adapter_sink, logger);
}

int qvlu_log(qvl_logger* logger, int level, const char* format, ...) {
    if (!logger || !logger->sink || !format || !qvlu_log_wants(logger, level))
        return 0;
    char text[kMessageBuffer];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return 0;
    if (n >= kMessageBuffer)
        n = kMessageBuffer - 1;
    for (qvl_logger* s = logger; s && s->sink; s = s->next)
        if (s->level_mask & level)
            s->sink(s, level, text);
    return n;
}

int qvlu_log_wants(qvl_logger* logger, int level) {
    for (qvl_logger* s = logger; s && s->sink; s = s->next)
        if (s->level_mask & level)
            return 1;
    return 0;
}

void qvlu_close_logger(qvl_logger** /*logger*/) {
    if (g_log_file.file)
        std::fclose(g_log_file.file);
    g_log_file.file = nullptr;
    g_log_file.initialised = 0;
}

void qvlu_set_log_level(qvl_logger* sink, int mask) {
    if (sink && sink->file_holder && sink->file_holder->initialised)
        sink->level_mask = mask;
}

qvl_logger* qvlu_get_console_sink(void) {
    return &g_console_sink;
}

void qvlu_file_sink(qvl_logger* sink, int level, const char* text) {
    if (!sink || !sink->file_holder || !sink->file_holder->file)
        return;
    int bits = level & sink->level_mask;
    if (!bits)
        return;
    char when[QVL_TIME_TEXT_SIZE];
    qvlu_time_string(when, sizeof when);
    FILE* file = sink->file_holder->file;
    std::fprintf(file, "%s - %08x %08x - %s - %s", when,
                 static_cast<std::uint32_t>(pyxplat::current_process_id()),
                 static_cast<std::uint32_t>(pyxplat::current_thread_id()), level_word(bits),
                 text ? text : "");
    std::fflush(file);
}

void qvlu_console_sink(qvl_logger* sink, int level, const char* text) {
    if (!sink || !text || !(level & sink->level_mask))
        return;
    std::fputs(text, stdout);
    std::fflush(stdout);
}

char* qvlu_format_time(time_t when, char* out, size_t size) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!out || size == 0)
        return out;
    out[0] = '\0';
    struct tm t;
    if (!localtime_r(&when, &t) || t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11)
        return out;
    // Always the zero-padded day, whatever the C library's ctime does.
    int n = std::snprintf(out, size, "%s %s %02d %02d:%02d:%02d %d", kDays[t.tm_wday],
                          kMonths[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                          t.tm_year + 1900);
    if (n < 0 || static_cast<size_t>(n) >= size)
        out[0] = '\0';
    return out;
}

char* qvlu_time_string(char* out, size_t size) {
    return qvlu_format_time(time(nullptr), out, size);
}

int qvlu_append_timestamp(char* path, size_t capacity) {
    if (!path)
        return 1;
    char stamp[QVL_TIME_TEXT_SIZE + 1] = ".";
    qvlu_time_string(stamp + 1, sizeof stamp - 1);
    qvlu_replace_char(stamp, ' ', '-');
    qvlu_replace_char(stamp, ':', '.');
    return append(path, capacity, stamp) ? 0 : 1;
}

void qvlu_replace_char(char* text, char from, char to) {
    if (!text)
        return;
    for (; *text; ++text)
        if (*text == from)
            *text = to;
}

}  // extern "C"
