/* Sizes of the public records as the C compiler lays them out. */
#ifndef HEADER_C_H
#define HEADER_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct zeph_header_layout {
    size_t oid, oid_set, buffer, name_set, options, pidu, target, bad_target, callbacks;
    int (*test1)(void);
};

void zeph_header_c_layout(struct zeph_header_layout* out);

#ifdef __cplusplus
}
#endif

#endif
