#include "txheaders.h"

#include <cstring>

#include "qvlprops.h"

// Header lines of the raw head, then the carried ones. Capacity: the lines
// but the request line, never fewer than the carried count; each step stops
// at the text's end.
int tessaro_parse_raw_headers(const char* raw, size_t length, const char** carried_names,
                      const char** carried_values, int carried, qvl_pool* pool,
                      const char*** names_out, const char*** values_out) {
    *names_out = nullptr;
    *values_out = nullptr;
    char* text = static_cast<char*>(pool_alloc(pool, length + 1));
    if (!text)
        return 0;
    if (raw && length)
        std::memcpy(text, raw, length);
    text[length] = '\0';
    length = std::strlen(text);
    int lines = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\n')
            ++lines;
    int parsed_cap = lines > 1 ? lines - 1 : 0;
    int capacity = parsed_cap + (carried > 0 ? carried : 0);
    if (capacity == 0)
        return 0;
    auto names = static_cast<const char**>(pool_alloc(pool, sizeof(char*) * capacity));
    auto values = static_cast<const char**>(pool_alloc(pool, sizeof(char*) * capacity));
    if (!names || !values)
        return 0;
    auto delimiter = [](char c) { return c == ' ' || c == ':' || c == '\r' || c == '\n'; };
    auto line_end = [](char c) { return c == '\r' || c == '\n'; };
    char* end = text + length;
    char* p = text;
    int count = 0;
    bool first = true;
    while (p < end) {
        while (p < end && delimiter(*p)) ++p;
        if (p >= end)
            break;
        char* name = p;
        while (p < end && !delimiter(*p)) ++p;
        const char* value = "";
        if (p < end && !line_end(*p)) {
            *p++ = '\0';
            while (p < end && (*p == ' ' || *p == ':')) ++p;
            char* v = p;
            while (p < end && !line_end(*p)) ++p;
            if (p < end)
                *p++ = '\0';
            value = v;
        } else if (p < end) {
            *p++ = '\0';
        }
        if (first) {
            first = false;
            continue;
        }
        if (count < parsed_cap) {
            names[count] = name;
            values[count] = value;
            ++count;
        }
    }
    for (int i = 0; i < carried; ++i) {
        names[count] = carried_names[i];
        values[count] = carried_values[i];
        ++count;
    }
    *names_out = names;
    *values_out = values;
    return count;
}

