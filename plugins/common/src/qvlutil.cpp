// Level lists, Base64, the session-affinity id, environment, libraries, file lock.
#include "qvlutil.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platfilelock.h"
#include "platlibrary.h"
#include "qvlascii.h"
#include "qvllog.h"

namespace {

constexpr const char* kLevelDelimiters = " |,\n\r";
constexpr char kPathSeparator = ':';
constexpr const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool cookie_name_starts(const char* value, const char* at) {
    return at == value || at[-1] == ';' || at[-1] == ',' || at[-1] == ' ';
}

// The last occurrence of "name=" in one cookie header value, or NULL.
const char* last_cookie_match(const char* value, const char* name, size_t name_length) {
    const char* found = nullptr;
    for (const char* p = std::strstr(value, name); p; p = std::strstr(p + 1, name))
        if (cookie_name_starts(value, p) && p[name_length] == '=')
            found = p;
    return found;
}

}  // namespace

extern "C" {

int qvlu_parse_log_levels(char* text, int* mask) {
    if (!mask)
        return 1;
    *mask = 0;
    if (!text || !*text)
        return 0;
    struct Word {
        const char* name;
        int bit;
    };
    static const Word kWords[] = {{"TRACE", QVL_LOG_TRACE},
                                  {"INFORM", QVL_LOG_INFORM},
                                  {"WARNING", QVL_LOG_WARNING},
                                  {"ERROR", QVL_LOG_ERROR}};
    int words = 0;
    char* save = nullptr;
    for (char* t = strtok_r(text, kLevelDelimiters, &save); t;
         t = strtok_r(nullptr, kLevelDelimiters, &save)) {
        int bit = 0;
        for (const Word& w : kWords)
            if (qvl::equal_nocase(t, w.name))
                bit = w.bit;
        if (!bit) {
            *mask = 0;
            return 1;
        }
        *mask |= bit;
        ++words;
    }
    return words > 0 ? 0 : 1;
}

int qvlu_hex_value(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return -1;
}

int qvlu_parse_hex4(const char* text, unsigned int* value) {
    if (!text || !value)
        return 3;
    unsigned int v = 0;
    for (int i = 0; i < 4; ++i) {
        int d = qvlu_hex_value(static_cast<unsigned char>(text[i]));
        if (d < 0 || d > 15)
            return 1;  // also stops at the terminator of a shorter text
        v = v * 16 + static_cast<unsigned int>(d);
    }
    *value = v;
    return 0;
}

int qvlu_strip_whitespace(char* text) {
    if (!text)
        return 0;
    char* out = text;
    for (const char* in = text; *in; ++in)
        if (*in != '\r' && *in != '\n' && *in != ' ' && *in != '\t')
            *out++ = *in;
    *out = '\0';
    return static_cast<int>(out - text);
}

int qvlu_base64_decode(char* text, unsigned char* out, int* length) {
    if (!text || !out || !length)
        return 1;
    int n = qvlu_strip_whitespace(text);
    if (n == 0 || n % 4 != 0)
        return 1;
    int pads = 0;
    unsigned char* o = out;
    for (int i = 0; i < n; i += 4) {
        unsigned long group = 0;
        int group_pads = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            int d = 0;
            if (c == '=') {
                ++group_pads;
            } else if ((d = base64_value(c)) < 0) {
                return 1;
            }
            group = (group << 6) | static_cast<unsigned long>(d);
        }
        // More padding than a group can carry would make the length negative.
        if (group_pads > 2)
            return 1;
        pads += group_pads;
        *o++ = static_cast<unsigned char>(group >> 16);
        *o++ = static_cast<unsigned char>(group >> 8);
        *o++ = static_cast<unsigned char>(group);
    }
    *o = '\0';
    *length = 3 * (n / 4) - pads;
    return 0;
}

int qvlu_base64_encode(const unsigned char* data, char* out, int length, int* out_length) {
    if (!data || !out || !out_length || length < 0)
        return 1;
    if (4LL * ((length + 2LL) / 3) > INT_MAX)
        return 1;
    char* o = out;
    int i = 0;
    for (; i + 2 < length; i += 3) {
        unsigned long v = (static_cast<unsigned long>(data[i]) << 16) |
                          (static_cast<unsigned long>(data[i + 1]) << 8) | data[i + 2];
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = kBase64[v & 63];
    }
    if (length - i == 1) {
        unsigned long v = static_cast<unsigned long>(data[i]) << 16;
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (length - i == 2) {
        unsigned long v = (static_cast<unsigned long>(data[i]) << 16) |
                          (static_cast<unsigned long>(data[i + 1]) << 8);
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = '=';
    }
    *out_length = static_cast<int>(o - out);
    return 0;
}

int qvlu_find_url_param(const qvl_request_stub* stub, const char* name, const char** start,
                        int* length) {
    if (!stub || !stub->req_uri || !name || !start || !length)
        return 3;
    if (!*name) {
        *start = nullptr;
        *length = 0;
        return 0;
    }
    const char* uri = stub->req_uri;
    size_t name_length = std::strlen(name);
    for (const char* p = std::strstr(uri, name); p; p = std::strstr(p + 1, name)) {
        if (p > uri && p[-1] == ';' && p[name_length] == '=') {
            *start = p + name_length + 1;
            *length = static_cast<int>(std::strcspn(*start, ";"));
            return 0;
        }
    }
    return 1;
}

int qvlu_find_cookie_value(const qvl_request_stub* stub, const char* name, const char** start,
                           int* length) {
    if (!stub || !stub->header_names || !stub->header_values || !name || !start || !length)
        return 3;
    if (!*name) {
        *start = nullptr;
        *length = 0;
        return 0;
    }
    size_t name_length = std::strlen(name);
    for (int i = 0; i < stub->num_headers; ++i) {
        const char* header = stub->header_names[i];
        const char* value = stub->header_values[i];
        if (!header || !value || !qvl::equal_nocase(header, "cookie"))
            continue;
        const char* match = last_cookie_match(value, name, name_length);
        if (!match)
            continue;
        *start = match + name_length + 1;
        *length = static_cast<int>(std::strcspn(*start, ",;"));
        return 0;
    }
    return 1;
}

int qvlu_locate_clone_id_in_session_state(const qvl_request_stub* stub, const char* cookie_name,
                                          const char** start, int* length, qvl_logger* logger) {
    if (!stub || !cookie_name || !start || !length) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : in %s, bad input\n",
                 "qvlu_locate_clone_id_in_session_state");
        return 3;
    }
    if (qvlu_find_cookie_value(stub, cookie_name, start, length) == 0)
        return 0;
    return qvlu_find_url_param(stub, "jsessionid", start, length);
}

int qvlu_append_env(const char* name, const char* text) {
    if (!name || !text)
        return 3;
    const char* old = std::getenv(name);
    size_t size = std::strlen(text) + (old ? std::strlen(old) + 1 : 0) + 1;
    char* value = static_cast<char*>(std::malloc(size));
    if (!value)
        return 0;
    if (old)
        std::snprintf(value, size, "%s%c%s", old, kPathSeparator, text);
    else
        std::snprintf(value, size, "%s", text);
    // The environment takes its own copy, so nothing stays allocated here.
    int result = setenv(name, value, 1);
    std::free(value);
    return result;
}

int qvlu_append_path_env(const char* directory) {
    return qvlu_append_env("PATH", directory);
}

int qvlu_load_library(char* error_text, int size, const char* path, void** handle) {
    if (error_text && size > 0)
        error_text[0] = '\0';
    return pyxplat::load_library(path, handle);
}

int qvlu_get_proc(void* handle, int /*flag*/, const char* name, void** function) {
    return pyxplat::get_proc_address(handle, name, function);
}

int qvlu_lock_file(int fd, qvl_logger* logger) {
    // A byte held elsewhere fails the call at once rather than waiting for it.
    int error = pyxplat::lock_range(fd, 0, 1, true, false);
    if (error == 0)
        return 0;
    qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error locking file. Error is %d", error);
    return 1;
}

int qvlu_unlock_file(int fd, qvl_logger* logger) {
    int error = pyxplat::unlock_range(fd, 0, 1);
    if (error == 0)
        return 0;
    qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error locking file. Error is %d", error);
    return 1;
}

}  // extern "C"
