// Pools (memory freed all at once, with cleanups), arrays and tables.
#ifndef AP_ALLOC_H
#define AP_ALLOC_H

#include "ap_config.h"

AP_BEGIN_DECLS

typedef struct pool pool;
typedef struct pool ap_pool;

API_EXPORT(pool*) ap_make_sub_pool(pool* parent);  // parent null: a root pool
API_EXPORT(void) ap_clear_pool(pool* p);
API_EXPORT(void) ap_destroy_pool(pool* p);
API_EXPORT(void*) ap_palloc(pool* p, int size);
API_EXPORT(void*) ap_pcalloc(pool* p, int size);
API_EXPORT(char*) ap_pstrdup(pool* p, const char* s);  // null stays null
API_EXPORT(char*) ap_pstrndup(pool* p, const char* s, int n);
API_EXPORT_NONSTD(char*) ap_pstrcat(pool* p, ...);  // ends with a null argument
API_EXPORT_NONSTD(char*)
ap_psprintf(pool* p, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Cleanups run when the pool is cleared or destroyed, last registered first.
API_EXPORT(void)
ap_register_cleanup(pool* p, void* data, void (*plain_cleanup)(void*),
                    void (*child_cleanup)(void*));
API_EXPORT(void) ap_kill_cleanup(pool* p, void* data, void (*plain_cleanup)(void*));
API_EXPORT(void) ap_run_cleanup(pool* p, void* data, void (*cleanup)(void*));
API_EXPORT_NONSTD(void) ap_null_cleanup(void* data);

typedef struct {
    pool* pool;
    int elt_size;
    int nelts;
    int nalloc;
    char* elts;
} array_header;

API_EXPORT(array_header*) ap_make_array(pool* p, int nelts, int elt_size);
API_EXPORT(void*) ap_push_array(array_header* arr);
API_EXPORT(array_header*) ap_copy_array(pool* p, const array_header* arr);
API_EXPORT(void) ap_array_cat(array_header* dst, const array_header* src);
API_EXPORT(array_header*)
ap_append_arrays(pool* p, const array_header* first, const array_header* second);

// Tables: ordered lists of key/value pairs; keys compare without case. A value
// may be null: such an entry is there, but ap_table_get finds nothing.
typedef struct table table;

typedef struct {
    char* key;
    char* val;
} table_entry;

API_EXPORT(table*) ap_make_table(pool* p, int nelts);
API_EXPORT(table*) ap_copy_table(pool* p, const table* t);
API_EXPORT(void) ap_clear_table(table* t);
API_EXPORT(const char*) ap_table_get(const table* t, const char* key);
API_EXPORT(void) ap_table_set(table* t, const char* key, const char* val);   // copies both
API_EXPORT(void) ap_table_setn(table* t, const char* key, const char* val);  // copies neither
API_EXPORT(void) ap_table_unset(table* t, const char* key);
API_EXPORT(void) ap_table_merge(table* t, const char* key, const char* val);  // "old, new"
API_EXPORT(void) ap_table_mergen(table* t, const char* key, const char* val);
API_EXPORT(void) ap_table_add(table* t, const char* key, const char* val);
API_EXPORT(void) ap_table_addn(table* t, const char* key, const char* val);
API_EXPORT(table*) ap_overlay_tables(pool* p, const table* overlay, const table* base);
// Calls comp for every entry (for the given keys only, when the list after t
// is not empty) until it answers 0.
API_EXPORT_NONSTD(void)
ap_table_do(int (*comp)(void*, const char*, const char*), void* rec, const table* t, ...);
API_EXPORT(const array_header*) ap_table_elts(const table* t);
API_EXPORT(int) ap_is_empty_table(const table* t);

// Children whose standard streams are connected to the server.
enum kill_conditions { kill_never, kill_always, kill_after_timeout, just_wait, kill_only_once };
typedef struct child_info child_info;
struct buff_struct;
// Runs func(data, info) in a new process with the asked streams connected
// (to the child's input, from its output, from its error output); the
// process is waited for when p is cleared. func must only exec: the server
// has threads. The child's id, or 0 when it could not be started.
API_EXPORT(int)
ap_bspawn_child(pool* p, int (*func)(void*, child_info*), void* data, enum kill_conditions kill_how,
                struct buff_struct** pipe_in, struct buff_struct** pipe_out,
                struct buff_struct** pipe_err);

AP_END_DECLS

#endif
