// The request headers of the REQHDR variable.
#ifndef BRANTHEADERS_H
#define BRANTHEADERS_H

#include "qvlrecords.h"

// "name: value" lines, cut in place; the arrays come from the pool. The
// count of headers; none gives 0 and NULL arrays.
int brant_parse_headers(char* text, const char*** names, const char*** values, qvl_pool* pool);

#endif
