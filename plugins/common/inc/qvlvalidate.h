/*
 * Bootstrap validation (the required keys, their directories, the admin
 * queue and the router library file), the JVM checks of a queue and its
 * class path, a directory scan and the file tests. Class paths are joined
 * with ":" and paths with "/".
 */
#ifndef QVLVALIDATE_H
#define QVLVALIDATE_H

#include "qvlrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Bootstrap validation: 1 valid, 0 invalid -------------------------- */

/* Runs once per store: the validated field makes later calls pass at once. */
int validate_bootstrap_props(qvl_props* store, qvl_logger* logger);
int validate_required_props(qvl_props* store, qvl_logger* logger);
int validate_dirs(qvl_props* store, qvl_logger* logger);
int validate_conf_prop_values(qvl_props* store, qvl_logger* logger);

/* 0 valid, 1 invalid (3 for a NULL store in validate_server_dirs). */
int validate_server_dirs(qvl_props* store, qvl_logger* logger);
int validate_qvl_lib_dir(qvl_props* store, qvl_logger* logger);
int validate_temp_dir(qvl_props* store, qvl_logger* logger);
int validate_dir(const char* path, qvl_logger* logger);

void report_missing_prop(qvl_logger* logger, const char* key);

/* ---- A queue's JVM: 0 valid, 1 invalid, 3 bad arguments ---------------- */

int validate_java_lib_path(qvl_props* store, const char* queue, qvl_logger* logger);
int validate_java_path(qvl_props* store, const char* queue, qvl_logger* logger);
int validate_java_lib(qvl_props* store, const char* queue, qvl_logger* logger);
int validate_java_exe(qvl_props* store, const char* queue, qvl_logger* logger);
int validate_stub_lib(qvl_props* store, const char* queue, qvl_logger* logger);
int validate_java_cp_generation(qvl_props* store, const char* queue, qvl_logger* logger);

/* ---- Class path -------------------------------------------------------- */

/* The configured entries, <root>/lib, <root>/web/admin/classes, then
 * <root>/properties/vko and <root>/deployedEJBs when they exist; each
 * directory followed by the archives in it; then CLASSPATH (else classpath)
 * when use_system is set. A new heap text (the caller frees it) or NULL. */
char* construct_classpath(qvl_logger* logger, const char* root, int use_system,
                          const char* configured);
/* Reports each entry that does not exist; 1 (0 only without memory). */
int validate_classpath(qvl_logger* logger, const char* classpath);
/* The paths in the directory that hold ".jar" or ".zip", ":" between them:
 * a new heap text ("" when none) or NULL when the directory cannot be read. */
char* get_jars_from_dir(const char* directory, qvl_logger* logger);
/* list ":" entry (the entry alone for an empty or NULL list), new on the
 * heap; both arguments are freed. NULL when entry is NULL. */
char* append_classpath_entry(char* list, char* entry);

/* ---- Directory scan (one at a time: the entry record is process-wide) -- */

typedef struct qvl_dir_entry {
    int valid;
    char name[256];
} qvl_dir_entry;

typedef struct qvl_dir_scan qvl_dir_scan;

/* Every entry, "." and ".." included. NULL when the directory cannot be
 * read or holds nothing. */
qvl_dir_scan* dir_open_first(const char* directory);
qvl_dir_entry* dir_read_next(qvl_dir_scan* scan);
void dir_close(qvl_dir_scan* scan);

/* ---- File tests: 1 or 0 ------------------------------------------------ */

int qvlu_is_dir(const char* path);
int qvlu_is_file(const char* path);
/* Exists and has the owner-read permission bit. */
int qvlu_is_readable(const char* path);
/* "\" becomes "/", then one trailing "/" is removed. */
void normalize_dir_path(char* path);
int qvlu_always_true(void);

#ifdef __cplusplus
}
#endif

#endif
