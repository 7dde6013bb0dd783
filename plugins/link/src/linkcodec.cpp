// Fields, numbers and pairs of the link's items.
#include "linkcodec.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "qvlprops.h"

namespace qvllink {

namespace {

int digits_value(const char* text, bool negative) {
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > static_cast<std::int64_t>(INT_MAX) + 1)
            value = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

bool FieldWriter::put(const char* bytes, int n) {
    if (!ok_ || n + 1 > cap_ - len_)
        return ok_ = false;
    std::memcpy(buf_ + len_, bytes, static_cast<size_t>(n));
    buf_[len_ + n] = '\0';
    len_ += n + 1;
    return true;
}

bool FieldWriter::text(const char* value) {
    return value ? put(value, static_cast<int>(std::strlen(value))) : put("", 0);
}

bool FieldWriter::count(int value) {
    return number(value > 0 ? value : 0);
}

bool FieldWriter::number(int value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", value);
    return put(digits, n);
}

bool FieldReader::text(const char** value) {
    if (at_ >= end_)
        return false;
    const void* nul = std::memchr(at_, '\0', static_cast<size_t>(end_ - at_));
    if (!nul)
        return false;
    *value = at_;
    at_ = static_cast<const char*>(nul) + 1;
    return true;
}

bool FieldReader::text_or_null(const char** value) {
    if (!text(value))
        return false;
    if (!**value)
        *value = nullptr;
    return true;
}

bool FieldReader::count(int* value) {
    const char* field;
    if (!text(&field))
        return false;
    *value = parse_count(field);
    return true;
}

bool FieldReader::number(int* value) {
    const char* field;
    if (!text(&field))
        return false;
    *value = parse_number(field);
    return true;
}

int parse_count(const char* text) {
    return digits_value(text, false);
}

int parse_number(const char* text) {
    if (*text == '-')
        return digits_value(text + 1, true);
    return digits_value(text, false);
}

int write_number_item(link_stream* stream, int type, int value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", value);
    return link_write_item(stream, type, n + 1, digits);
}

int write_text_item(link_stream* stream, int type, const char* text) {
    if (!text)
        text = "";
    size_t n = std::strlen(text) + 1;
    if (n > static_cast<size_t>(kLinkItemMax))
        return 0;
    return link_write_item(stream, type, static_cast<int>(n), text);
}

int send_answer(link_stream* stream, int type) {
    if (!link_write_item(stream, type, 0, nullptr))
        return 0;
    return server_message_flush(stream);
}

int build_pair_item(const char* const* names, const char* const* values, int count, qvl_pool* pool,
                    char** item, int* length) {
    if (count <= 0 || !names || !values)
        return QVL_INVALID_INPUT;
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        if (!names[i] || !*names[i])
            return QVL_INVALID_INPUT;
        total += std::strlen(names[i]) + 1 + (values[i] ? std::strlen(values[i]) : 0) + 1;
        if (total > static_cast<size_t>(kLinkItemMax))
            return QVL_NO_MEMORY;
    }
    char* bytes = static_cast<char*>(pool_alloc(pool, total));
    if (!bytes)
        return QVL_NO_MEMORY;
    char* at = bytes;
    for (int i = count - 1; i >= 0; --i) {
        for (const char* part : {names[i], values[i] ? values[i] : ""}) {
            size_t n = std::strlen(part) + 1;
            std::memcpy(at, part, n);
            at += n;
        }
    }
    *item = bytes;
    *length = static_cast<int>(total);
    return QVL_SUCCESS;
}

int write_pair_item(link_stream* stream, int type, const char* const* names,
                    const char* const* values, int count, qvl_pool* pool) {
    char* item = nullptr;
    int length = 0;
    if (build_pair_item(names, values, count, pool, &item, &length) != QVL_SUCCESS)
        return 0;
    return link_write_item(stream, type, length, item);
}

bool split_pairs(char* data, int length, int count, qvl_pool* pool, const char*** names,
                 const char*** values) {
    // Each pair takes at least three bytes: a name character and two NULs.
    if (count <= 0 || length < 0 || count > length / 3)
        return false;
    auto** n = static_cast<const char**>(pool_alloc(pool, sizeof(char*) * count));
    auto** v = static_cast<const char**>(pool_alloc(pool, sizeof(char*) * count));
    if (!n || !v)
        return false;
    FieldReader reader(data, length);
    for (int i = count - 1; i >= 0; --i) {
        if (!reader.text(&n[i]) || !*n[i] || !reader.text(&v[i]))
            return false;
    }
    if (!reader.at_end())
        return false;
    *names = n;
    *values = v;
    return true;
}

char* next_item_of(link_stream* stream, int type) {
    char* piece = link_next_chunk(stream);
    return piece && stream->item_type == type ? piece : nullptr;
}

char* read_item_copy(link_stream* stream, const char* first, qvl_pool* pool, int* length) {
    const char* piece = first ? first : link_next_chunk(stream);
    if (!piece)
        return nullptr;
    int total = stream->item_left;
    char* copy = static_cast<char*>(pool_alloc(pool, static_cast<size_t>(total) + 1));
    if (!copy || !link_read_item_data(stream, copy, total, piece))
        return nullptr;
    copy[total] = '\0';
    *length = total;
    return copy;
}

}  // namespace qvllink
