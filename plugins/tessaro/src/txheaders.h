// The request headers of the raw head that the server hands the filter.
#ifndef TXHEADERS_H
#define TXHEADERS_H

#include <cstddef>

#include "qvlrecords.h"

// The header lines after the request line, then the carried pairs; the
// text is copied into the pool and cut there. The count of headers.
int tessaro_parse_raw_headers(const char* raw, size_t length, const char** carried_names,
                              const char** carried_values, int carried, qvl_pool* pool,
                              const char*** names_out, const char*** values_out);

#endif
