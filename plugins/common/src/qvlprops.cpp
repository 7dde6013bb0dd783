// The properties store and its two file readers.
#include "qvlprops.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <locale.h>

#include "qvlascii.h"
#include "qvllog.h"
#include "qvlutil.h"

namespace {

constexpr int kLineBuffer = 2049;  // a longer line is read as several
constexpr int kGrowBy = 100;

bool first_wants(qvl_logger* logger, int level) {
    return logger && (logger->level_mask & level) != 0;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void strip_comment(char* line) {
    char* cut = std::strchr(line, '#');
    if (!cut)
        cut = std::strchr(line, '\n');
    if (cut)
        *cut = '\0';
}

// Removes white space at both ends; answers the start of the trimmed text.
// In a Java-style file a blank after an odd run of backslashes is escaped and
// ends the trim: Properties.store() writes a value of blanks so.
char* trim_line(char* line, bool java) {
    while (is_blank(*line)) ++line;
    size_t n = std::strlen(line);
    while (n > 0 && is_blank(line[n - 1])) {
        size_t run = 0;
        while (java && line[n - 1] == ' ' && run + 1 < n && line[n - 2 - run] == '\\') ++run;
        if (run % 2 == 1)
            break;
        line[--n] = '\0';
    }
    return line;
}

bool is_java_style(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return std::strcmp(base, "vhosts.properties") == 0 ||
           std::strcmp(base, "rules.properties") == 0 ||
           std::strcmp(base, "queues.properties") == 0;
}

// The separator of a Java-style line: the first "=" after the first character
// that is not escaped (an even run of backslashes before it escapes only
// themselves).
char* java_separator(char* line) {
    if (!*line)
        return nullptr;
    for (char* p = line + 1; *p; ++p) {
        if (*p != '=')
            continue;
        size_t run = 0;
        for (char* q = p; q > line && q[-1] == '\\'; --q) ++run;
        if (run % 2 == 0)
            return p;
    }
    return nullptr;
}

int grow_properties(qvl_props* store) {
    if (store->capacity - store->count >= 2)
        return 1;
    if (store->capacity > INT_MAX - kGrowBy)
        return 0;
    int capacity = store->capacity + kGrowBy;
    char** values = static_cast<char**>(std::calloc(capacity, sizeof(char*)));
    char** keys = static_cast<char**>(std::calloc(capacity, sizeof(char*)));
    if (!values || !keys) {
        std::free(values);
        std::free(keys);
        return 0;
    }
    for (int i = 0; i < store->count; ++i) {
        values[i] = store->values[i];
        keys[i] = store->keys[i];
    }
    std::free(store->values);
    std::free(store->keys);
    store->values = values;
    store->keys = keys;
    store->capacity = capacity;
    return 1;
}

void free_string_array(char** array, int count) {
    if (!array)
        return;
    for (int i = 0; i < count; ++i) std::free(array[i]);
    std::free(array);
}

// Appends copies of key and value; the capacity must already allow it.
bool append_pair(qvl_props* store, const char* key, const char* value) {
    char* k = strdup(key);
    char* v = strdup(value);
    if (!k || !v) {
        std::free(k);
        std::free(v);
        return false;
    }
    store->keys[store->count] = k;
    store->values[store->count] = v;
    ++store->count;
    return true;
}

// Copies count pairs of a source record onto the end of the store.
bool copy_string_array(qvl_props* store, char* const* keys, char* const* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!keys[i] || !values[i])
            continue;
        if (!grow_properties(store) || !append_pair(store, keys[i], values[i]))
            return false;
    }
    return true;
}

qvl_props* new_store() {
    return static_cast<qvl_props*>(std::calloc(1, sizeof(qvl_props)));
}

void free_store(qvl_props* store) {
    free_string_array(store->values, store->count);
    free_string_array(store->keys, store->count);
    std::free(store);
}

// Splits one trimmed, non-empty line; false when it holds no entry.
bool split_line(char* line, bool java, char** key, char** value) {
    char* sep = java ? java_separator(line) : std::strchr(line, '=');
    if (!sep)
        return false;
    *sep = '\0';
    *key = line;
    *value = sep + 1;
    if (java) {
        unescape_property(*key);
        unescape_property(*value);
        if (!**key)
            return false;
    }
    return **value != '\0';
}

// Appends a code point in the store's narrow text: one byte up to 0xFF,
// otherwise UTF-8.
char* put_code(char* out, unsigned long code) {
    if (code <= 0xFF) {
        *out++ = static_cast<char>(code);
    } else if (code <= 0x7FF) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code <= 0xFFFF) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

int hex_digit(char c) {
    int d = qvlu_hex_value(static_cast<unsigned char>(c));
    return d < 16 ? d : -1;
}

// "\uXXXX" at p: its code unit, or -1.
long unicode_escape(const char* p) {
    if (p[0] != '\\' || p[1] != 'u')
        return -1;
    long code = 0;
    for (int i = 2; i < 6; ++i) {
        int d = hex_digit(p[i]);
        if (d < 0)
            return -1;
        code = code * 16 + d;
    }
    return code;
}

locale_t c_numeric_locale() {
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

extern "C" {

qvl_props* load_properties(const char* path, qvl_logger* logger) {
    if (!path) {
        if (first_wants(logger, QVL_LOG_ERROR))
            qvlu_log(logger, QVL_LOG_ERROR, "load_properties : Error - NULL file name");
        return nullptr;
    }
    FILE* file = std::fopen(path, "r");
    if (!file) {
        if (first_wants(logger, QVL_LOG_WARNING))
            qvlu_log(logger, QVL_LOG_WARNING, "load_properties : Couldn't find property file %s",
                     path);
        return nullptr;
    }
    if (first_wants(logger, QVL_LOG_TRACE))
        qvlu_log(logger, QVL_LOG_TRACE, "load_properties : Opens property file %s %s", path,
                 "- OK -");
    qvl_props* store = load_properties_stream(file, is_java_style(path), logger);
    std::fclose(file);
    return store;
}

qvl_props* load_properties_stream(FILE* file, int java_style, qvl_logger* logger) {
    if (!file)
        return nullptr;
    qvl_props* store = new_store();
    if (!store)
        return nullptr;
    char buffer[kLineBuffer];
    for (;;) {
        if (!grow_properties(store)) {
            free_store(store);
            return nullptr;
        }
        if (!std::fgets(buffer, sizeof buffer, file))
            break;
        strip_comment(buffer);
        char* line = trim_line(buffer, java_style != 0);
        char* key;
        char* value;
        if (!*line || !split_line(line, java_style != 0, &key, &value))
            continue;
        if (!append_pair(store, key, value)) {
            free_store(store);
            return nullptr;
        }
    }
    if (first_wants(logger, QVL_LOG_TRACE)) {
        qvlu_log(logger, QVL_LOG_TRACE, "load_properties : Done ...");
        list_properties(store, logger);
    }
    return store;
}

void destroy_properties(qvl_props* store, qvl_logger* logger) {
    if (!store) {
        if (first_wants(logger, QVL_LOG_ERROR))
            qvlu_log(logger, QVL_LOG_ERROR, "destroy_properties : Error - NULL input\n");
        return;
    }
    free_store(store);
    if (first_wants(logger, QVL_LOG_TRACE))
        qvlu_log(logger, QVL_LOG_TRACE, "destroy_properties - Done ...\n");
}

char** get_properties(qvl_props* store, qvl_logger* logger) {
    if (!store) {
        if (first_wants(logger, QVL_LOG_ERROR))
            qvlu_log(logger, QVL_LOG_ERROR, "get_properties : Error - NULL input\n");
        return nullptr;
    }
    return store->keys;
}

void list_properties(qvl_props* store, qvl_logger* logger) {
    if (!store) {
        if (first_wants(logger, QVL_LOG_ERROR))
            qvlu_log(logger, QVL_LOG_ERROR, "list_properties : Error - NULL input\n");
        return;
    }
    if (!first_wants(logger, QVL_LOG_INFORM))
        return;
    for (int i = 0; i < store->count; ++i)
        qvlu_log(logger, QVL_LOG_INFORM, "Property %s = %s\n", store->keys[i], store->values[i]);
}

char* get_property(qvl_props* store, const char* key, qvl_logger* logger) {
    if (!store || !key) {
        if (first_wants(logger, QVL_LOG_ERROR))
            qvlu_log(logger, QVL_LOG_ERROR, "get_property : Error - NULL input\n");
        return nullptr;
    }
    char* value = nullptr;
    for (int i = 0; i < store->count; ++i) {
        if (store->keys[i] && std::strcmp(store->keys[i], key) == 0) {
            value = store->values[i];
            break;
        }
    }
    if (first_wants(logger, QVL_LOG_TRACE))
        qvlu_log(logger, QVL_LOG_TRACE, "get_property :  Return %s for %s.\n",
                 value ? value : "NULL", key);
    return value;
}

const char* get_property_or(qvl_props* store, const char* key, const char* def,
                            qvl_logger* logger) {
    const char* value = get_property(store, key, logger);
    return value ? value : def;
}

int get_bool_property(qvl_props* store, const char* key, int def, qvl_logger* logger) {
    const char* value = get_property(store, key, logger);
    if (!value)
        return def;
    return std::strcmp(value, "1") == 0 || qvl::equal_nocase(value, "true");
}

int get_int_property(qvl_props* store, const char* key, int def, qvl_logger* logger) {
    const char* value = get_property(store, key, logger);
    if (!value || !*value)
        return def;
    size_t end = std::strlen(value);
    long long factor = 1;
    switch (value[end - 1]) {
        case 'k':
        case 'K':
            factor = 1024;
            --end;
            break;
        case 'm':
        case 'M':
            factor = 1048576;
            --end;
            break;
        default:
            break;
    }
    // A decimal scan of the text before the suffix, as "%d" takes it.
    size_t i = 0;
    while (i < end && is_blank(value[i])) ++i;
    bool negative = false;
    if (i < end && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    if (i >= end || value[i] < '0' || value[i] > '9')
        return def;
    long long number = 0;
    for (; i < end && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + (value[i] - '0');
        if (number > INT_MAX)
            number = static_cast<long long>(INT_MAX) + 1;
    }
    long long result = (negative ? -number : number) * factor;
    if (result > INT_MAX)
        return INT_MAX;
    if (result < INT_MIN)
        return INT_MIN;
    return static_cast<int>(result);
}

float get_float_property(qvl_props* store, const char* key, float def, qvl_logger* logger) {
    const char* value = get_property(store, key, logger);
    if (!value)
        return def;
    // Read in the C locale: a host may have switched the process to one with
    // a decimal comma.
    char* end = nullptr;
    locale_t c = c_numeric_locale();
    float number = c ? strtof_l(value, &end, c) : std::strtof(value, &end);
    return end == value ? def : number;
}

char* set_property(qvl_props* store, const char* key, const char* value, qvl_logger* logger) {
    if (!store || !key || !value) {
        if (first_wants(logger, QVL_LOG_ERROR))
            qvlu_log(logger, QVL_LOG_ERROR, "set_property : Error - NULL input\n");
        return nullptr;
    }
    for (int i = 0; i < store->count; ++i) {
        if (store->keys[i] && std::strcmp(store->keys[i], key) == 0) {
            char* copy = strdup(value);
            if (!copy)
                return nullptr;
            char* old = store->values[i];
            store->values[i] = copy;
            return old;
        }
    }
    if (grow_properties(store))
        append_pair(store, key, value);
    return nullptr;
}

int add_props_from_src_2_dst(qvl_props* store, const qvl_props* source, qvl_logger* logger) {
    if (!store || !source) {
        if (first_wants(logger, QVL_LOG_ERROR))
            qvlu_log(logger, QVL_LOG_ERROR, "add_props_from_src_2_dst : Error - NULL input\n");
        return 0;
    }
    if (source->count <= 0)
        return 1;
    if (!source->keys || !source->values)
        return 0;
    return copy_string_array(store, source->keys, source->values, source->count) ? 1 : 0;
}

int create_props_from_dst(qvl_props** store, const qvl_props* source, qvl_logger* logger) {
    if (!store)
        return 1;
    *store = new_store();
    if (!*store) {
        qvlu_log(logger, QVL_LOG_ERROR, "create_props_from_dst:  malloc failure\n");
        return 1;
    }
    return add_props_from_src_2_dst(*store, source, logger);
}

int unescape_property(char* text) {
    if (!text)
        return 0;
    char* out = text;
    const char* in = text;
    while (*in) {
        if (*in != '\\') {
            *out++ = *in++;
            continue;
        }
        char next = in[1];
        switch (next) {
            case ' ':
            case '!':
            case '#':
            case ':':
            case '=':
            case '\\':
                *out++ = next;
                in += 2;
                continue;
            case 'f':
                *out++ = '\f';
                in += 2;
                continue;
            case 'n':
                *out++ = '\n';
                in += 2;
                continue;
            case 'r':
                *out++ = '\r';
                in += 2;
                continue;
            case 't':
                *out++ = '\t';
                in += 2;
                continue;
            default:
                break;
        }
        long code = unicode_escape(in);
        if (code < 0) {
            *out++ = *in++;  // the backslash stays; what follows is read normally
            continue;
        }
        in += 6;
        // A character beyond the first 64K comes as two escapes.
        long low = code >= 0xD800 && code <= 0xDBFF ? unicode_escape(in) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            in += 6;
        }
        out = put_code(out, static_cast<unsigned long>(code));
    }
    *out = '\0';
    return static_cast<int>(out - text);
}

}  // extern "C"
