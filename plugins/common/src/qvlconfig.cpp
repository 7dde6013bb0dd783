// The cfg_get_ accessors of the bootstrap configuration.
#include "qvlconfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvlascii.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlutil.h"

namespace {

constexpr int kMaxLevelList = 260;
constexpr const char* kNameDelimiters = " ,";

using Key = char[QVL_KEY_BUFFER];

int invalid(qvl_logger* logger, const char* name) {
    cfg_report_invalid_params(logger, name);
    return QVL_INVALID_INPUT;
}

// "qvl.srvgrp." + queue + suffix; false when it does not fit the key buffer.
bool queue_key(Key& key, const char* queue, const char* suffix) {
    int n = std::snprintf(key, sizeof key, "qvl.srvgrp.%s%s", queue, suffix);
    return n >= 0 && n < static_cast<int>(sizeof key);
}

bool clone_key(Key& key, const char* queue, int clone, const char* suffix) {
    int n = std::snprintf(key, sizeof key, "qvl.srvgrp.%s.clone%d%s", queue, clone, suffix);
    return n >= 0 && n < static_cast<int>(sizeof key);
}

int queue_int(qvl_props* store, const char* queue, int* out, qvl_logger* logger, const char* name,
              const char* suffix, int def) {
    Key key;
    if (!store || !queue || !out || !queue_key(key, queue, suffix))
        return invalid(logger, name);
    return cfg_get_int_item(store, key, def, out, logger);
}

int queue_bool(qvl_props* store, const char* queue, int* out, qvl_logger* logger, const char* name,
               const char* suffix, int def) {
    Key key;
    if (!store || !queue || !out || !queue_key(key, queue, suffix))
        return invalid(logger, name);
    return cfg_get_boolean_item(store, key, def, out, logger);
}

int queue_raw(qvl_props* store, const char* queue, const char** text, qvl_logger* logger,
              const char* name, const char* suffix) {
    Key key;
    if (!store || !queue || !text || !queue_key(key, queue, suffix))
        return invalid(logger, name);
    *text = get_property(store, key, logger);
    return QVL_SUCCESS;
}

int global_int(qvl_props* store, int* out, qvl_logger* logger, const char* name, const char* key,
               int def) {
    if (!store || !out)
        return invalid(logger, name);
    return cfg_get_int_item(store, key, def, out, logger);
}

int global_bool(qvl_props* store, int* out, qvl_logger* logger, const char* name, const char* key,
                int def) {
    if (!store || !out)
        return invalid(logger, name);
    return cfg_get_boolean_item(store, key, def, out, logger);
}

// A file in the directory that key names; missing is the accessor's message.
int file_in_dir(qvl_props* store, char* buffer, int* size, const char* name, qvl_logger* logger,
                const char* accessor, const char* key, const char* missing) {
    if (!store || !buffer || !size || !name)
        return invalid(logger, accessor);
    const char* dir = get_property(store, key, logger);
    if (!dir) {
        qvlu_log(logger, QVL_LOG_ERROR, missing, key);
        return QVL_FAILURE;
    }
    return make_path_in_dir(buffer, size, dir, name);
}

int level_list(qvl_props* store, int* mask, qvl_logger* logger, const char* accessor,
               const char* key, const char* unavailable, const char* unparsable) {
    if (!store || !mask)
        return invalid(logger, accessor);
    *mask = 0;
    const char* value = get_property_or(store, key, QVL_DEFAULT_LOG_LEVELS, logger);
    size_t length = std::strlen(value);
    if (length == 0 || length > kMaxLevelList) {
        qvlu_log(logger, QVL_LOG_ERROR, unavailable, key);
        return QVL_FAILURE;
    }
    char copy[kMaxLevelList + 1];
    std::memcpy(copy, value, length + 1);
    if (qvlu_parse_log_levels(copy, mask) != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, unparsable, value);
        return QVL_FAILURE;
    }
    return QVL_SUCCESS;
}

// The names of qvl.srvgrp: -1 when the private copy cannot be made.
int count_names(const char* list) {
    char* copy = strdup(list);
    if (!copy)
        return -1;
    int count = 0;
    char* save = nullptr;
    for (char* t = strtok_r(copy, kNameDelimiters, &save); t;
         t = strtok_r(nullptr, kNameDelimiters, &save))
        ++count;
    std::free(copy);
    return count;
}

}  // namespace

extern "C" {

void cfg_report_invalid_params(qvl_logger* logger, const char* name) {
    qvlu_log(logger, QVL_LOG_BAD_INPUT, "Invalid parameters for %s\n", name ? name : "");
}

int make_path_in_dir(char* buffer, int* size, const char* directory, const char* name) {
    if (!buffer || !size || !directory || !name || *size <= 0)
        return QVL_INVALID_INPUT;
    buffer[0] = '\0';
    size_t dir_length = std::strlen(directory);
    size_t name_length = std::strlen(name);
    if (dir_length + name_length + 2 >= static_cast<size_t>(*size))
        return QVL_BUFFER_TOO_SMALL;
    std::memcpy(buffer, directory, dir_length);
    size_t at = dir_length;
    if (dir_length > 0 && directory[dir_length - 1] != '/')
        buffer[at++] = '/';
    std::memcpy(buffer + at, name, name_length + 1);
    return QVL_SUCCESS;
}

// ---- Generic ------------------------------------------------------------

int cfg_get_string_item(qvl_props* store, const char* key, const char* def, char* buffer, int* size,
                        qvl_logger* logger) {
    if (!store || !key || !buffer || !size)
        return invalid(logger, "cfg_get_string_item");
    const char* value = get_property_or(store, key, def, logger);
    if (!value)
        return QVL_FAILURE;
    int needed = static_cast<int>(std::strlen(value)) + 1;
    if (*size < needed) {
        *size = needed;
        return QVL_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, value, needed);
    return QVL_SUCCESS;
}

int cfg_get_boolean_item(qvl_props* store, const char* key, int def, int* out, qvl_logger* logger) {
    if (!store || !key || !out)
        return invalid(logger, "cfg_get_boolean_item");
    *out = get_bool_property(store, key, def, logger);
    return QVL_SUCCESS;
}

int cfg_get_int_item(qvl_props* store, const char* key, int def, int* out, qvl_logger* logger) {
    if (!store || !key || !out)
        return invalid(logger, "cfg_get_int_item");
    *out = get_int_property(store, key, def, logger);
    return QVL_SUCCESS;
}

// ---- Global scalars -----------------------------------------------------

int cfg_get_inet_conn_retries(qvl_props* store, int* out, qvl_logger* logger) {
    return global_int(store, out, logger, "cfg_get_inet_conn_retries()",
                      "qvl.connection.inet.retries", 1);
}

int cfg_get_domain_conn_retries(qvl_props* store, int* out, qvl_logger* logger) {
    return global_int(store, out, logger, "cfg_get_domain_conn_retries()",
                      "qvl.connection.domain.retries", 1);
}

int cfg_get_qvl_failure_timer(qvl_props* store, int* out, qvl_logger* logger) {
    return global_int(store, out, logger, "cfg_get_qvl_failure_timer()", "qvl.failure.retry_timer",
                      0);
}

int cfg_get_is_in_ping_mode(qvl_props* store, int* out, qvl_logger* logger) {
    return global_bool(store, out, logger, "cfg_get_is_in_ping_mode", "qvl.commonservice.ping", 0);
}

int cfg_get_refresh_interval(qvl_props* store, int* out, qvl_logger* logger) {
    return global_int(store, out, logger, "cfg_get_refresh_interval", "qvl.refresh.interval", 10);
}

int cfg_get_is_single_threaded_servlets(qvl_props* store, int* out, qvl_logger* logger) {
    return global_bool(store, out, logger, "cfg_get_is_single_threaded_servlets",
                       "qvl.single.thread", 0);
}

int cfg_get_is_using_qvl_security(qvl_props* store, int* out, qvl_logger* logger) {
    return global_bool(store, out, logger, "cfg_get_is_using_qvl_security", "qvl.security.enabled",
                       1);
}

int cfg_get_session_affinity(qvl_props* store, int* out, qvl_logger* logger) {
    return global_bool(store, out, logger, "cfg_get_session_affinity", "qvl.session.affinity", 1);
}

int cfg_get_session_id_length(qvl_props* store, int* out, qvl_logger* logger) {
    return global_int(store, out, logger, "cfg_get_session_id_length", "qvl.sessionid.length", 23);
}

// ---- Per-queue scalars --------------------------------------------------

int cfg_get_native_stack_sz(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_int(store, queue, out, logger, "cfg_get_native_stack_sz", ".ss", 0);
}

int cfg_get_java_stack_sz(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_int(store, queue, out, logger, "cfg_get_java_stack_sz", ".oss", 0);
}

int cfg_get_min_heap_sz(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_int(store, queue, out, logger, "cfg_get_min_heap_sz", ".ms", 0);
}

int cfg_get_max_heap_sz(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_int(store, queue, out, logger, "cfg_get_max_heap_sz", ".mx", 0);
}

int cfg_get_use_class_gc(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_bool(store, queue, out, logger, "cfg_get_use_class_gc", ".classgc", 0);
}

int cfg_get_use_async_gc(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_bool(store, queue, out, logger, "cfg_get_use_async_gc", ".asyncgc", 0);
}

int cfg_get_use_verify(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_bool(store, queue, out, logger, "cfg_get_use_verify", ".verify", 0);
}

int cfg_get_use_debug(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_bool(store, queue, out, logger, "cfg_get_use_debug", ".debug", 0);
}

int cfg_get_debug_port(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_int(store, queue, out, logger, "cfg_get_debug_port", ".debug.port", 0);
}

int cfg_get_use_verbose_gc(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_bool(store, queue, out, logger, "cfg_get_use_verbose_gc", ".verbosegc", 0);
}

int cfg_get_use_verbose(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_bool(store, queue, out, logger, "cfg_get_use_verbose", ".verbose", 0);
}

int cfg_get_use_sys_cp(qvl_props* store, const char* queue, int* out, qvl_logger* logger) {
    return queue_bool(store, queue, out, logger, "cfg_get_use_sys_cp", ".use.system.classpath", 0);
}

int cfg_get_is_keep_session_affinity_interface(qvl_props* store, const char* queue, int* out,
                                               qvl_logger* logger) {
    return queue_bool(store, queue, out, logger, "cfg_get_is_keep_session_affinity_interface",
                      ".keepaffinity", 1);
}

// ---- Raw texts ----------------------------------------------------------

int cfg_get_jit_raw(qvl_props* store, const char* queue, const char** text, qvl_logger* logger) {
    return queue_raw(store, queue, text, logger, "cfg_get_jit_raw", ".compiler");
}

int cfg_get_java_cp_raw(qvl_props* store, const char* queue, const char** text,
                        qvl_logger* logger) {
    return queue_raw(store, queue, text, logger, "cfg_get_java_cp_raw", ".classpath");
}

int cfg_get_java_libpath_raw(qvl_props* store, const char* queue, const char** text,
                             qvl_logger* logger) {
    return queue_raw(store, queue, text, logger, "cfg_get_java_libpath_raw", ".java.libpath");
}

int cfg_get_server_root_raw(qvl_props* store, const char* queue, const char** text,
                            qvl_logger* logger) {
    if (!store || !queue || !text)
        return invalid(logger, "cfg_get_server_root_raw");
    *text = get_property(store, QVL_KEY_SERVER_ROOT, logger);
    return QVL_SUCCESS;
}

// ---- Words --------------------------------------------------------------

int cfg_get_interface_type_by_name(qvl_props* store, const char* queue, int* type,
                                   qvl_logger* logger) {
    static const char* const kTypes[] = {"JNI", "FASTLINK", "MSJVM", "IIOP"};
    Key key;
    if (!store || !queue || !type || !queue_key(key, queue, ".type"))
        return invalid(logger, "cfg_get_interface_type_by_name");
    const char* value = get_property(store, key, logger);
    if (!value) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_interface_type_by_name: property %s is missing\n",
                 key);
        return QVL_FAILURE;
    }
    for (int i = 0; i < 4; ++i) {
        if (qvl::equal_nocase(value, kTypes[i])) {
            *type = i;
            return QVL_SUCCESS;
        }
    }
    return QVL_NO_MEMORY;
}

int cfg_get_clone_selection_model_interface(qvl_props* store, const char* queue, int* model,
                                            qvl_logger* logger) {
    Key key;
    if (!store || !queue || !model || !queue_key(key, queue, ".clone.selection"))
        return invalid(logger, "cfg_get_clone_selection_model_interface");
    const char* value = get_property_or(store, key, "roundrobin", logger);
    if (qvl::equal_nocase(value, "roundrobin")) {
        *model = QVL_SELECT_ROUNDROBIN;
    } else if (qvl::equal_nocase(value, "random")) {
        *model = QVL_SELECT_RANDOM;
    } else {
        return QVL_NO_MEMORY;
    }
    return QVL_SUCCESS;
}

int cfg_get_session_id_name_interface(qvl_props* store, const char* queue, char* buffer, int* size,
                                      qvl_logger* logger) {
    Key key;
    if (!store || !queue || !buffer || !size || !queue_key(key, queue, ".affinityidname"))
        return invalid(logger, "cfg_get_session_id_name_interface");
    return cfg_get_string_item(store, key, "sesessionid", buffer, size, logger);
}

// ---- Clones -------------------------------------------------------------

int cfg_get_num_of_clones_in_queue(qvl_props* store, const char* queue, int* count,
                                   qvl_logger* logger) {
    Key key;
    if (!store || !queue || !count || !queue_key(key, queue, ".clonescount"))
        return invalid(logger, "cfg_get_num_of_clones_in_queue");
    *count = get_int_property(store, key, 1, logger);
    if (*count <= 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_num_of_clones_in_queue: property %s is missing\n",
                 key);
        return QVL_FAILURE;
    }
    return QVL_SUCCESS;
}

int cfg_get_remote_clone_dns(qvl_props* store, const char* queue, int n, char* buffer, int* size,
                             qvl_logger* logger) {
    Key key;
    if (!store || !queue || n <= 0 || !buffer || !size || !clone_key(key, queue, n, ".host"))
        return invalid(logger, "cfg_get_remote_clone_dns");
    const char* host = get_property_or(store, key, "localhost", logger);
    int length = static_cast<int>(std::strlen(host));
    int given = *size;
    *size = length + 1;
    if (length >= given)
        return QVL_BUFFER_TOO_SMALL;
    std::memcpy(buffer, host, length + 1);
    return QVL_SUCCESS;
}

int cfg_get_remote_clone_port(qvl_props* store, const char* queue, int n, int* port,
                              qvl_logger* logger) {
    Key key;
    if (!store || !queue || n <= 0 || !port || !clone_key(key, queue, n, ".port"))
        return invalid(logger, "cfg_get_remote_clone_port");
    *port = get_int_property(store, key, 0, logger);
    if (*port <= 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_remote_clone_port: property %s is missing\n", key);
        return QVL_FAILURE;
    }
    return QVL_SUCCESS;
}

int cfg_get_is_clones_remote(qvl_props* store, const char* queue, int n, int* remote,
                             qvl_logger* logger) {
    Key key;
    if (!store || !queue || n <= 0 || !remote || !clone_key(key, queue, n, ".type"))
        return invalid(logger, "cfg_get_is_clones_remote");
    const char* type = get_property(store, key, logger);
    if (!type) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_is_clones_remote: property %s is missing\n", key);
        return QVL_FAILURE;
    }
    *remote = std::strcmp(type, "remote") == 0 || std::strcmp(type, "remote_java") == 0;
    return QVL_SUCCESS;
}

int cfg_get_clone_lbf(qvl_props* store, const char* queue, int n, double* factor,
                      qvl_logger* logger) {
    Key key;
    if (!store || !queue || n <= 0 || !factor || !clone_key(key, queue, n, ".lbf"))
        return invalid(logger, "cfg_get_clone_lbf");
    // Compared in single precision, so that 10.1 itself is inside; NaN is not.
    float lbf = get_float_property(store, key, 1.0f, logger);
    if (!(lbf >= 0.1f && lbf <= 10.1f)) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_clone_lbf: property %s is missing\n", key);
        return QVL_FAILURE;
    }
    *factor = lbf;
    return QVL_SUCCESS;
}

// ---- Queue lists --------------------------------------------------------

int cfg_get_num_of_se_inters(qvl_props* store, int* count, qvl_logger* logger) {
    if (!store || !count)
        return invalid(logger, "cfg_get_num_of_se_inters");
    if (!get_property(store, QVL_KEY_ADMINQUEUE, logger)) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_num_of_se_inters: can not locate [%s]\n",
                 QVL_KEY_ADMINQUEUE);
        return QVL_FAILURE;
    }
    const char* list = get_property(store, QVL_KEY_SRVGRP, logger);
    if (!list) {
        *count = 1;
        return QVL_SUCCESS;
    }
    int names = count_names(list);
    if (names < 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_num_of_se_inters: malloc error\n");
        return QVL_FAILURE;
    }
    *count = 1 + names;
    return QVL_SUCCESS;
}

int cfg_get_names_of_se_inters(qvl_props* store, char** names, qvl_pool* pool, qvl_logger* logger) {
    if (!store || !names || !pool)
        return invalid(logger, "xxx");
    const char* admin = get_property(store, QVL_KEY_ADMINQUEUE, logger);
    if (!admin) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_names_of_se_inters: can not locate [%s]\n",
                 QVL_KEY_ADMINQUEUE);
        return QVL_FAILURE;
    }
    names[0] = pool_strdup(pool, admin);
    if (!names[0]) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_names_of_se_inters: %s\n",
                 "memory allocation error");
        return QVL_FAILURE;
    }
    const char* list = get_property(store, QVL_KEY_SRVGRP, logger);
    if (!list)
        return QVL_SUCCESS;
    char* copy = strdup(list);
    if (!copy) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_names_of_se_inters: malloc error\n");
        return QVL_FAILURE;
    }
    int result = QVL_SUCCESS;
    int count = 0;
    char* save = nullptr;
    for (char* t = strtok_r(copy, kNameDelimiters, &save); t;
         t = strtok_r(nullptr, kNameDelimiters, &save)) {
        char* name = pool_strdup(pool, t);
        if (!name) {
            qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_names_of_se_inters: %s\n",
                     "memory allocation error");
            result = QVL_FAILURE;
            break;
        }
        names[++count] = name;
    }
    std::free(copy);
    if (result == QVL_SUCCESS && count == 0) {
        qvlu_log(logger, QVL_LOG_ERROR,
                 "cfg_get_names_of_se_inters: malloc error or empty property\n");
        result = QVL_FAILURE;
    }
    return result;
}

int cfg_get_name_of_run_servlet_queue(qvl_props* store, char* buffer, int* size,
                                      qvl_logger* logger) {
    if (!store || !buffer || !size)
        return invalid(logger, "cfg_get_name_of_run_servlet_queue");
    if (!get_property(store, QVL_KEY_RUNSQUEUE, logger)) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_name_of_run_servlet_queue: can not locate [%s]\n",
                 QVL_KEY_RUNSQUEUE);
        return QVL_FAILURE;
    }
    return cfg_get_string_item(store, QVL_KEY_RUNSQUEUE, nullptr, buffer, size, logger);
}

// ---- Paths --------------------------------------------------------------

int cfg_get_qvl_lib(qvl_props* store, const char* key, const char* def, char* buffer, int* size,
                    qvl_logger* logger) {
    if (!store || !key || !buffer || !size)
        return invalid(logger, "cfg_get_qvl_lib");
    const char* dir = get_property(store, QVL_KEY_LIBRARY_PATH, logger);
    if (!dir) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_qvl_lib: can not locate [%s]\n",
                 QVL_KEY_LIBRARY_PATH);
        return QVL_FAILURE;
    }
    const char* name = get_property_or(store, key, def, logger);
    if (!name)
        return QVL_FAILURE;
    return make_path_in_dir(buffer, size, dir, name);
}

int cfg_get_qvl_commonserv_lib(qvl_props* store, char* buffer, int* size, qvl_logger* logger) {
    if (!store || !buffer || !size)
        return invalid(logger, "cfg_get_qvl_commonserv_lib");
    return cfg_get_qvl_lib(store, QVL_KEY_COMMONSERV_LIB, QVL_DEFAULT_COMMONSERV_LIB, buffer, size,
                           logger);
}

int cfg_get_stub_lib(qvl_props* store, const char* queue, char* buffer, int* size,
                     qvl_logger* logger) {
    Key key;
    if (!store || !queue || !buffer || !size || !queue_key(key, queue, ".stub"))
        return invalid(logger, "cfg_get_stub_lib");
    return cfg_get_qvl_lib(store, key, QVL_DEFAULT_STUB_LIB, buffer, size, logger);
}

int cfg_get_java_exe(qvl_props* store, const char* queue, char* buffer, int* size, int debug,
                     qvl_logger* logger) {
    Key dir_key;
    Key exe_key;
    if (!store || !queue || !buffer || !size || !queue_key(dir_key, queue, ".java.path") ||
        !queue_key(exe_key, queue, debug ? ".java.debugexe" : ".java.exe"))
        return invalid(logger, "cfg_get_java_exe");
    const char* dir = get_property(store, dir_key, logger);
    if (!dir) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_java_exe: no java path given.\n");
        return QVL_FAILURE;
    }
    const char* exe = get_property_or(store, exe_key, debug ? "java_g.exe" : "java.exe", logger);
    return make_path_in_dir(buffer, size, dir, exe);
}

int cfg_get_java_lib(qvl_props* store, const char* queue, char* buffer, int* size, int debug,
                     qvl_logger* logger) {
    Key dir_key;
    Key lib_key;
    if (!store || !queue || !buffer || !size || !queue_key(dir_key, queue, ".java.libpath") ||
        !queue_key(lib_key, queue, debug ? ".library.debug" : ".library"))
        return invalid(logger, "xxx");
    const char* dir = get_property(store, dir_key, logger);
    if (!dir) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_java_lib: no java libpath given.\n");
        return QVL_FAILURE;
    }
    const char* lib = get_property(store, lib_key, logger);
    if (!lib) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_java_lib: no java lib name given.\n");
        return QVL_FAILURE;
    }
    return make_path_in_dir(buffer, size, dir, lib);
}

int cfg_get_file_in_logs_dir(qvl_props* store, char* buffer, int* size, const char* name,
                             qvl_logger* logger) {
    return file_in_dir(store, buffer, size, name, logger, "cfg_get_file_in_logs_dir",
                       QVL_KEY_LOGS_DIR, "cfg_get_file_in_logs_dir: property %s is missing\n");
}

int cfg_get_file_in_tmp_dir(qvl_props* store, char* buffer, int* size, const char* name,
                            qvl_logger* logger) {
    return file_in_dir(store, buffer, size, name, logger, "cfg_get_file_in_tmp_dir",
                       QVL_KEY_TMP_DIR, "cfg_get_file_in_tmp_dir: property %s is missing\n");
}

int cfg_get_trace_log_file(qvl_props* store, char* buffer, int* size, qvl_logger* logger) {
    return cfg_get_file_in_logs_dir(store, buffer, size, "trace.log", logger);
}

int cfg_get_queues_props_file(qvl_props* store, char* buffer, int* size, qvl_logger* logger) {
    return cfg_get_file_in_tmp_dir(store, buffer, size, "queues.properties", logger);
}

int cfg_get_rules_props_file(qvl_props* store, char* buffer, int* size, qvl_logger* logger) {
    return cfg_get_file_in_tmp_dir(store, buffer, size, "rules.properties", logger);
}

int cfg_get_vhosts_props_file(qvl_props* store, char* buffer, int* size, qvl_logger* logger) {
    return cfg_get_file_in_tmp_dir(store, buffer, size, "vhosts.properties", logger);
}

int cfg_get_engine_cmd_line_params(qvl_props* store, const char* queue, char* buffer, int* size,
                                   qvl_logger* logger) {
    Key key;
    if (!store || !queue || !buffer || !size || !queue_key(key, queue, ".cmdline"))
        return invalid(logger, "cfg_get_engine_cmd_line_params");
    const char* line = get_property(store, key, logger);
    if (line) {
        size_t length = std::strlen(line);
        if (static_cast<long long>(length) + 1 < *size) {
            std::memcpy(buffer, line, length + 1);
            return QVL_SUCCESS;
        }
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_engine_cmd_line_params given buffer is short\n");
        return QVL_FAILURE;
    }
    qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_engine_cmd_line_params: property %s is missing\n",
             key);
    const char* root = get_property(store, QVL_KEY_SERVER_ROOT, logger);
    if (!root) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_engine_cmd_line_params: property %s is missing\n",
                 QVL_KEY_SERVER_ROOT);
        return QVL_FAILURE;
    }
    if (static_cast<long long>(std::strlen(root)) + 13 >= *size) {
        qvlu_log(logger, QVL_LOG_ERROR, "cfg_get_engine_cmd_line_params: given buffer is short\n");
        return QVL_FAILURE;
    }
    std::snprintf(buffer, *size, "%s %s", "serverRoot", root);
    return QVL_SUCCESS;
}

// ---- Level lists --------------------------------------------------------

int cfg_get_plugin_log_level(qvl_props* store, int* mask, qvl_logger* logger) {
    return level_list(store, mask, logger, "cfg_get_plugin_log_level", QVL_KEY_PLUGIN_LOG_LEVEL,
                      "cfg_get_plugin_log_level: [%s] is not available\n",
                      "cfg_get_plugin_log_level : Error parsing attribute %s\n");
}

int cfg_get_native_log_level(qvl_props* store, int* mask, qvl_logger* logger) {
    return level_list(store, mask, logger, "cfg_get_native_log_level", QVL_KEY_NATIVE_LOG_LEVEL,
                      "cfg_get_native_log_level: [%s] is not available\n",
                      "cfg_get_native_log_level : Error parsing attribute %s\n");
}

}  // extern "C"
