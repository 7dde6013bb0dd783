#include "brantheaders.h"

#include <cstring>

#include "qvlprops.h"

// "name: value" lines cut in place; arrays sized by the line feeds + 1, for
// the last line has none.
int brant_parse_headers(char* text, const char*** names, const char*** values, qvl_pool* pool) {
    *names = nullptr;
    *values = nullptr;
    if (!text || !*text)
        return 0;
    int lines = 1;
    for (const char* p = text; *p; ++p)
        if (*p == '\n')
            ++lines;
    auto n = static_cast<const char**>(pool_alloc(pool, sizeof(char*) * lines));
    auto v = static_cast<const char**>(pool_alloc(pool, sizeof(char*) * lines));
    if (!n || !v)
        return 0;
    int count = 0;
    for (char* line = text; line && *line && count < lines;) {
        char* end = std::strchr(line, '\n');
        if (end)
            *end = '\0';
        char* colon = std::strchr(line, ':');
        if (colon && colon != line) {
            *colon = '\0';
            char* value = colon + 1;
            while (*value == ' ' || *value == '\t') ++value;
            n[count] = line;
            v[count] = value;
            ++count;
        }
        line = end ? end + 1 : nullptr;
    }
    if (count > 0) {
        *names = n;
        *values = v;
    }
    return count;
}

