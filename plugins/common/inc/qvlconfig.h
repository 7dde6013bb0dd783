/*
 * The bootstrap configuration: every key with its accessor and default.
 *
 * A queue's keys are qvl.srvgrp.<queue><suffix>, a clone's
 * qvl.srvgrp.<queue>.clone<n><suffix> with n from 1. Every accessor checks
 * its arguments first and answers 3 with "Invalid parameters for %s\n" (at
 * Trace and Error) when one is missing; otherwise 0, 1 (value missing or
 * unusable, mostly with a message at Error), 2 (unknown word) or 4 (the
 * caller's buffer is too small). Text results go into the caller's buffer
 * with an in/out size. Paths are joined with "/".
 */
#ifndef QVLCONFIG_H
#define QVLCONFIG_H

#include "qvlrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Global keys. */
#define QVL_KEY_SERVER_ROOT "server.root"
#define QVL_KEY_LIBRARY_PATH "qvl.library.path"
#define QVL_KEY_COMMONSERV_LIB "qvl.commonserv.lib"
#define QVL_KEY_LIBRARY_OUT "qvl.library.out"
#define QVL_KEY_LIBRARY_IN_JNI "qvl.library.in.jni"
#define QVL_KEY_LIBRARY_IN_MSJVM "qvl.library.in.msjvm"
#define QVL_KEY_LIBRARY_IIOP "qvl.library.iiop"
#define QVL_KEY_TMP_DIR "qvl.tmp.dir"
#define QVL_KEY_LOGS_DIR "qvl.logs.dir"
#define QVL_KEY_ADMINQUEUE "qvl.adminqueue"
#define QVL_KEY_SRVGRP "qvl.srvgrp"
#define QVL_KEY_RUNSQUEUE "qvl.srvgrp.runsqueue"
#define QVL_KEY_PLUGIN_LOG_LEVEL "qvl.plugin.log.level"
#define QVL_KEY_NATIVE_LOG_LEVEL "qvl.native.log.level"

/* Default file names of the libraries, as the configuration spells them;
 * the loader maps them to the native names. */
#define QVL_DEFAULT_COMMONSERV_LIB "routercore.dll"
#define QVL_DEFAULT_LIBRARY_OUT "linkclient.dll"
#define QVL_DEFAULT_LIBRARY_IN_JNI "inprocjvm.dll"
#define QVL_DEFAULT_LIBRARY_IN_MSJVM "msjvmlink.dll"
#define QVL_DEFAULT_LIBRARY_IIOP "iioplink.dll"
#define QVL_DEFAULT_STUB_LIB "connjni.dll"
#define QVL_DEFAULT_LOG_LEVELS "ERROR|INFORM"

/* Transport types of a queue's ".type". */
#define QVL_TYPE_JNI 0
#define QVL_TYPE_FASTLINK 1
#define QVL_TYPE_MSJVM 2
#define QVL_TYPE_IIOP 3

/* Clone selection models of ".clone.selection". */
#define QVL_SELECT_ROUNDROBIN 0
#define QVL_SELECT_RANDOM 1

/* Composed keys are built in a buffer of this size. */
#define QVL_KEY_BUFFER 260

void cfg_report_invalid_params(qvl_logger* logger, const char* name);

/* directory, "/" unless it already ends with one, name. 4 (size unchanged)
 * when length(directory) + length(name) + 2 is not less than size. An empty
 * directory gives the name alone. */
int make_path_in_dir(char* buffer, int* size, const char* directory, const char* name);

/* ---- Generic ----------------------------------------------------------- */

int cfg_get_string_item(qvl_props* store, const char* key, const char* def, char* buffer, int* size,
                        qvl_logger* logger);
int cfg_get_boolean_item(qvl_props* store, const char* key, int def, int* out, qvl_logger* logger);
int cfg_get_int_item(qvl_props* store, const char* key, int def, int* out, qvl_logger* logger);

/* ---- Global scalars ---------------------------------------------------- */

int cfg_get_inet_conn_retries(qvl_props* store, int* out, qvl_logger* logger);
int cfg_get_domain_conn_retries(qvl_props* store, int* out, qvl_logger* logger);
int cfg_get_qvl_failure_timer(qvl_props* store, int* out, qvl_logger* logger);
int cfg_get_is_in_ping_mode(qvl_props* store, int* out, qvl_logger* logger);
int cfg_get_refresh_interval(qvl_props* store, int* out, qvl_logger* logger);
int cfg_get_is_single_threaded_servlets(qvl_props* store, int* out, qvl_logger* logger);
int cfg_get_is_using_qvl_security(qvl_props* store, int* out, qvl_logger* logger);
int cfg_get_session_affinity(qvl_props* store, int* out, qvl_logger* logger);
int cfg_get_session_id_length(qvl_props* store, int* out, qvl_logger* logger);

/* ---- Per-queue scalars ------------------------------------------------- */

int cfg_get_native_stack_sz(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_java_stack_sz(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_min_heap_sz(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_max_heap_sz(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_use_class_gc(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_use_async_gc(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_use_verify(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_use_debug(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_debug_port(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_use_verbose_gc(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_use_verbose(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_use_sys_cp(qvl_props* store, const char* queue, int* out, qvl_logger* logger);
int cfg_get_is_keep_session_affinity_interface(qvl_props* store, const char* queue, int* out,
                                               qvl_logger* logger);

/* ---- Raw texts (NULL when absent; they point into the store) ----------- */

int cfg_get_jit_raw(qvl_props* store, const char* queue, const char** text, qvl_logger* logger);
int cfg_get_java_cp_raw(qvl_props* store, const char* queue, const char** text, qvl_logger* logger);
int cfg_get_java_libpath_raw(qvl_props* store, const char* queue, const char** text,
                             qvl_logger* logger);
/* queue is any non-NULL text; the value is server.root. */
int cfg_get_server_root_raw(qvl_props* store, const char* queue, const char** text,
                            qvl_logger* logger);

/* ---- Words ------------------------------------------------------------- */

int cfg_get_interface_type_by_name(qvl_props* store, const char* queue, int* type,
                                   qvl_logger* logger);
int cfg_get_clone_selection_model_interface(qvl_props* store, const char* queue, int* model,
                                            qvl_logger* logger);
int cfg_get_session_id_name_interface(qvl_props* store, const char* queue, char* buffer, int* size,
                                      qvl_logger* logger);

/* ---- Clones (n from 1) ------------------------------------------------- */

int cfg_get_num_of_clones_in_queue(qvl_props* store, const char* queue, int* count,
                                   qvl_logger* logger);
/* size always receives length + 1. */
int cfg_get_remote_clone_dns(qvl_props* store, const char* queue, int n, char* buffer, int* size,
                             qvl_logger* logger);
int cfg_get_remote_clone_port(qvl_props* store, const char* queue, int n, int* port,
                              qvl_logger* logger);
int cfg_get_is_clones_remote(qvl_props* store, const char* queue, int n, int* remote,
                             qvl_logger* logger);
int cfg_get_clone_lbf(qvl_props* store, const char* queue, int n, double* factor,
                      qvl_logger* logger);

/* ---- Queue lists ------------------------------------------------------- */

int cfg_get_num_of_se_inters(qvl_props* store, int* count, qvl_logger* logger);
/* names holds cfg_get_num_of_se_inters entries: the admin queue, then the
 * further queues in order, all copied into the pool. */
int cfg_get_names_of_se_inters(qvl_props* store, char** names, qvl_pool* pool, qvl_logger* logger);
int cfg_get_name_of_run_servlet_queue(qvl_props* store, char* buffer, int* size,
                                      qvl_logger* logger);

/* ---- Paths ------------------------------------------------------------- */

int cfg_get_qvl_lib(qvl_props* store, const char* key, const char* def, char* buffer, int* size,
                    qvl_logger* logger);
int cfg_get_qvl_commonserv_lib(qvl_props* store, char* buffer, int* size, qvl_logger* logger);
int cfg_get_stub_lib(qvl_props* store, const char* queue, char* buffer, int* size,
                     qvl_logger* logger);
int cfg_get_java_exe(qvl_props* store, const char* queue, char* buffer, int* size, int debug,
                     qvl_logger* logger);
int cfg_get_java_lib(qvl_props* store, const char* queue, char* buffer, int* size, int debug,
                     qvl_logger* logger);
int cfg_get_file_in_logs_dir(qvl_props* store, char* buffer, int* size, const char* name,
                             qvl_logger* logger);
int cfg_get_file_in_tmp_dir(qvl_props* store, char* buffer, int* size, const char* name,
                            qvl_logger* logger);
int cfg_get_trace_log_file(qvl_props* store, char* buffer, int* size, qvl_logger* logger);
int cfg_get_queues_props_file(qvl_props* store, char* buffer, int* size, qvl_logger* logger);
int cfg_get_rules_props_file(qvl_props* store, char* buffer, int* size, qvl_logger* logger);
int cfg_get_vhosts_props_file(qvl_props* store, char* buffer, int* size, qvl_logger* logger);
int cfg_get_engine_cmd_line_params(qvl_props* store, const char* queue, char* buffer, int* size,
                                   qvl_logger* logger);

/* ---- Level lists ------------------------------------------------------- */

int cfg_get_plugin_log_level(qvl_props* store, int* mask, qvl_logger* logger);
int cfg_get_native_log_level(qvl_props* store, int* mask, qvl_logger* logger);

#ifdef __cplusplus
}
#endif

#endif
