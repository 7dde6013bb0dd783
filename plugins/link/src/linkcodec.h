// Encodings inside link items: NUL-terminated fields, decimal numbers and
// pair lists (written from the last pair to the first).
#ifndef LINKCODEC_H
#define LINKCODEC_H

#include <cstddef>

#include "linkstream.h"
#include "qvlrecords.h"

namespace qvllink {

// Builds a field list in a caller's buffer; every add fails (and the writer
// stays failed) when the field does not fit.
class FieldWriter {
public:
    FieldWriter(char* buffer, int capacity) : buf_(buffer), cap_(capacity) {}
    bool text(const char* value);  // absent is written as the empty field
    bool count(int value);         // zero or below is "0", never a sign
    bool number(int value);        // as "%d" writes it
    bool ok() const { return ok_; }
    int length() const { return len_; }

private:
    bool put(const char* bytes, int n);
    char* buf_;
    int cap_;
    int len_ = 0;
    bool ok_ = true;
};

// Walks a field list; every field must end with its NUL inside the list.
class FieldReader {
public:
    FieldReader(const char* data, int length) : at_(data), end_(data + length) {}
    bool text(const char** value);          // the field in place; empty stays ""
    bool text_or_null(const char** value);  // the empty field is absent
    bool count(int* value);                 // leading digits only
    bool number(int* value);                // an optional minus, then digits
    bool at_end() const { return at_ == end_; }

private:
    const char* at_;
    const char* end_;
};

// Decimal numbers from their leading digits; an empty or non-numeric text is
// 0, and values beyond a 32-bit int stop at its limits.
int parse_count(const char* text);
int parse_number(const char* text);

// Writes "%d" and its NUL as one item.
int write_number_item(link_stream* stream, int type, int value);
// The text and its NUL as one item; absent is the empty text.
int write_text_item(link_stream* stream, int type, const char* text);
// An empty item, then server_message_flush.
int send_answer(link_stream* stream, int type);

// The bytes of one pair item of count pairs, built in the pool, so that a
// caller can check a whole message before it appends its first item. 0; 3
// when a name is missing or empty; 2 when the item would be too long or
// memory runs out.
int build_pair_item(const char* const* names, const char* const* values, int count, qvl_pool* pool,
                    char** item, int* length);

// One pair item of count pairs. 1, or 0 when build_pair_item refuses it or a
// write failed.
int write_pair_item(link_stream* stream, int type, const char* const* names,
                    const char* const* values, int count, qvl_pool* pool);

// Splits a pair item (copied, so it may be cut up in place) into count names
// and values from the pool; the first pair of the item is the last element.
// false when the item does not hold exactly count pairs or a name is empty.
bool split_pairs(char* data, int length, int count, qvl_pool* pool, const char*** names,
                 const char*** values);

// The next item's first piece when it has the type the message must hold
// there; null when the link failed or the item is of another type.
char* next_item_of(link_stream* stream, int type);

// The current item (first as link_next_chunk gave it, or null) copied into
// the pool with one NUL after its bytes; null on failure. length receives the
// item's length.
char* read_item_copy(link_stream* stream, const char* first, qvl_pool* pool, int* length);

}  // namespace qvllink

#endif
