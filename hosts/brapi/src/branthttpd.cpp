// branthttpd: the server functions of the BRAPI host, by ordinal, over the
// request records of branthost.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "brantserver.h"
#include "brapi.h"

#define BRANT_EXPORT extern "C" __attribute__((visibility("default")))

namespace brant {

struct Request {
    Io* io = nullptr;
    std::map<std::string, std::string> vars;
    // Response headers: normalised name, shown name, value.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> headers;
};

namespace {

std::mutex g_log_lock;
FILE* g_error_log = stderr;
FILE* g_trace_log = stderr;

std::string normal(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void log_line(FILE* f, const char* text, unsigned long* length, long* outcome) {
    if (!text || !length) {
        if (outcome)
            *outcome = HTTPD_EOF;
        return;
    }
    std::lock_guard<std::mutex> guard(g_log_lock);
    std::fwrite(text, 1, *length, f);
    std::fflush(f);
    *outcome = HTTPD_SUCCESS;
}

// A text answer into the caller's buffer.
void answer(const std::string& value, char* buffer, unsigned long* length, long* outcome) {
    if (*length < value.size()) {
        *length = value.size();
        *outcome = HTTPD_BUFFER_TOO_SMALL;
        return;
    }
    if (buffer)
        std::memcpy(buffer, value.data(), value.size());
    *length = value.size();
    *outcome = HTTPD_SUCCESS;
}

Request* of(HTTPD_HANDLE h) {
    return static_cast<Request*>(h);
}

}  // namespace

Request* new_request(Io* io) {
    Request* r = new Request;
    r->io = io;
    return r;
}

void free_request(Request* r) {
    delete r;
}

void set(Request* r, const std::string& name, const std::string& value) {
    r->vars[name] = value;
}

bool get(Request* r, const std::string& name, std::string* value) {
    auto it = r->vars.find(name);
    if (it == r->vars.end())
        return false;
    *value = it->second;
    return true;
}

std::vector<std::pair<std::string, std::string>> response_headers(Request* r) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& h : r->headers) out.push_back(h.second);
    return out;
}

void set_logs(FILE* error_log, FILE* trace_log) {
    g_error_log = error_log ? error_log : stderr;
    g_trace_log = trace_log ? trace_log : stderr;
}

}  // namespace brant

using brant::Request;

BRANT_EXPORT void ordinal_11(HTTPD_HANDLE handle, const char* name, unsigned long* name_length,
                             char* buffer, unsigned long* length, long* outcome) {
    Request* r = brant::of(handle);
    if (!r || !name || !name_length || !length || !outcome) {
        if (outcome)
            *outcome = HTTPD_EOF;
        return;
    }
    auto it = r->vars.find(std::string(name, std::min<size_t>(*name_length, std::strlen(name))));
    if (it == r->vars.end()) {
        *length = 0;
        *outcome = HTTPD_EOF;
        return;
    }
    brant::answer(it->second, buffer, length, outcome);
}

BRANT_EXPORT void ordinal_12(HTTPD_HANDLE handle, const char* name, unsigned long* name_length,
                             const char* value, unsigned long* value_length, long* outcome) {
    Request* r = brant::of(handle);
    if (!r || !name || !name_length || !value || !value_length || !outcome) {
        if (outcome)
            *outcome = HTTPD_EOF;
        return;
    }
    std::string key(name, std::min<size_t>(*name_length, std::strlen(name)));
    std::string text(value, *value_length);
    r->vars[key] = text;
    if (key.size() > 5 && key.compare(0, 5, "HTTP_") == 0 && key != "HTTP_RESPONSE" &&
        key != "HTTP_REASON") {
        std::string shown = key.substr(5);
        std::string n = brant::normal(shown);
        auto same = [&](const std::pair<std::string, std::pair<std::string, std::string>>& h) {
            return h.first == n;
        };
        auto it = std::find_if(r->headers.begin(), r->headers.end(), same);
        if (n == "set-cookie" || it == r->headers.end())
            r->headers.push_back({n, {shown, text}});
        else
            it->second.second = text;
    }
    *outcome = HTTPD_SUCCESS;
}

BRANT_EXPORT void ordinal_15(HTTPD_HANDLE handle, char* buffer, unsigned long* length,
                             long* outcome) {
    Request* r = brant::of(handle);
    if (!r || !buffer || !length || !outcome) {
        if (outcome)
            *outcome = HTTPD_EOF;
        return;
    }
    unsigned long wanted = *length, got = 0;
    while (got < wanted) {
        int n = r->io->read(buffer + got, static_cast<int>(std::min<unsigned long>(wanted - got, 1 << 20)));
        if (n <= 0)
            break;
        got += static_cast<unsigned long>(n);
    }
    *length = got;
    *outcome = got == wanted ? HTTPD_SUCCESS : HTTPD_EOF;
}

BRANT_EXPORT void ordinal_16(HTTPD_HANDLE handle, const char* data, unsigned long* length,
                             long* outcome) {
    Request* r = brant::of(handle);
    if (!r || !data || !length || !outcome) {
        if (outcome)
            *outcome = HTTPD_EOF;
        return;
    }
    int n = r->io->write(data, static_cast<int>(*length));
    if (n < 0) {
        *length = 0;
        *outcome = HTTPD_EOF;
        return;
    }
    *outcome = HTTPD_SUCCESS;
}

BRANT_EXPORT void ordinal_18(HTTPD_HANDLE, const char* text, unsigned long* length, long* outcome) {
    brant::log_line(brant::g_error_log, text, length, outcome);
}

BRANT_EXPORT void ordinal_19(HTTPD_HANDLE, const char* text, unsigned long* length, long* outcome) {
    brant::log_line(brant::g_trace_log, text, length, outcome);
}

BRANT_EXPORT void ordinal_21(HTTPD_HANDLE handle, const char* name, unsigned long* name_length,
                             char* buffer, unsigned long* length, long* outcome) {
    Request* r = brant::of(handle);
    if (!r || !name || !name_length || !length || !outcome) {
        if (outcome)
            *outcome = HTTPD_EOF;
        return;
    }
    std::string type =
        r->io->content_type(std::string(name, std::min<size_t>(*name_length, std::strlen(name))));
    brant::answer(type.empty() ? "" : "Content-Type: " + type, buffer, length, outcome);
}

BRANT_EXPORT void ordinal_23(HTTPD_HANDLE handle, const char* path, unsigned long* path_length,
                             char* buffer, unsigned long* length, char*, unsigned long*,
                             long* outcome) {
    Request* r = brant::of(handle);
    if (!r || !path || !path_length || !length || !outcome) {
        if (outcome)
            *outcome = HTTPD_EOF;
        return;
    }
    std::string file =
        r->io->translate(std::string(path, std::min<size_t>(*path_length, std::strlen(path))));
    if (file.empty()) {
        *length = 0;
        *outcome = HTTPD_EOF;
        return;
    }
    brant::answer(file, buffer, length, outcome);
}
