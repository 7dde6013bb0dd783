/*
 * Properties files (key=value lines) and the per-request string pool.
 *
 * The files "queues.properties", "rules.properties" and "vhosts.properties"
 * are written by the servlet engine in the Java style (escapes, \uXXXX) and
 * read so; every other file, the bootstrap file above all, in the plain
 * style. A store's messages are written only when the first sink of the
 * logger chain takes their level.
 */
#ifndef QVLPROPS_H
#define QVLPROPS_H

#include <stddef.h>
#include <stdio.h>

#include "qvlrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new store, or NULL when the file cannot be read or memory runs out. */
qvl_props* load_properties(const char* path, qvl_logger* logger);

/* Reads an open file (left open) in the given style into a new store. */
qvl_props* load_properties_stream(FILE* file, int java_style, qvl_logger* logger);

void destroy_properties(qvl_props* store, qvl_logger* logger);

/* The keys array, NULL-terminated. */
char** get_properties(qvl_props* store, qvl_logger* logger);

void list_properties(qvl_props* store, qvl_logger* logger);

/* The value of the first entry with exactly this key, or NULL. */
char* get_property(qvl_props* store, const char* key, qvl_logger* logger);
const char* get_property_or(qvl_props* store, const char* key, const char* def, qvl_logger* logger);

/* "1" or "true" in any case is 1, any other value 0; absent gives def. */
int get_bool_property(qvl_props* store, const char* key, int def, qvl_logger* logger);

/* Decimal, with a last k/K (x1024) or m/M (x1048576); absent, empty or not
 * starting with a number gives def. Out-of-range values stop at the limits
 * of a 32-bit int. */
int get_int_property(qvl_props* store, const char* key, int def, qvl_logger* logger);

float get_float_property(qvl_props* store, const char* key, float def, qvl_logger* logger);

/* Replaces the first entry's value and answers the old one (now the
 * caller's, to free), or appends the pair and answers NULL. */
char* set_property(qvl_props* store, const char* key, const char* value, qvl_logger* logger);

/* Appends copies of every pair of source (only its values, keys and count
 * are read). 1 on success, 0 on failure. */
int add_props_from_src_2_dst(qvl_props* store, const qvl_props* source, qvl_logger* logger);

/* A new store holding copies of source: 1 with *store NULL when the store
 * cannot be made, otherwise the result of add_props_from_src_2_dst. */
int create_props_from_dst(qvl_props** store, const qvl_props* source, qvl_logger* logger);

/* Decodes Java-style escapes in place; answers the new length. */
int unescape_property(char* text);

/* ---- String pool ------------------------------------------------------- */

/* The pool hands out blocks in multiples of 8 bytes, aligned to 8 when the
 * caller's buffer is (a misaligned buffer loses its first few bytes). */
void pool_init(qvl_pool* pool, char* buffer, int size);
void* pool_alloc(qvl_pool* pool, size_t n);
/* A new block of at least n bytes; the old one's contents are not copied. */
void* pool_realloc(qvl_pool* pool, void* old, size_t n);
/* A copy in the pool; the empty text is one shared static text. */
char* pool_strdup(qvl_pool* pool, const char* text);
void pool_reset(qvl_pool* pool);
void pool_destroy(qvl_pool* pool);
void pool_dump(qvl_pool* pool, FILE* file);

#ifdef __cplusplus
}
#endif

#endif
