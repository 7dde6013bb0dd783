// Bootstrap validation, a queue's JVM checks, its class path, the directory
// scan and the file tests.
#include "qvlvalidate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platlibrary.h"
#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlloader.h"
#include "qvlprops.h"

namespace {

constexpr int kPathSize = 260;
constexpr int kFileSize = 261;
constexpr char kListSeparator = ':';

struct Key {
    char text[QVL_KEY_BUFFER];
};

bool queue_key(Key& key, const char* queue, const char* suffix) {
    int n = std::snprintf(key.text, sizeof key.text, "%s.%s%s", QVL_KEY_SRVGRP, queue, suffix);
    return n > 0 && n < static_cast<int>(sizeof key.text);
}

int wrong_input(qvl_logger* logger, const char* name) {
    qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : wrong input to %s\n", name);
    return QVL_INVALID_INPUT;
}

int property_missing(qvl_logger* logger, const char* function, const char* key) {
    qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : in %s, property %s is missing\n", function, key);
    return 1;
}

// A property that must name a directory: 0 or 1.
int named_dir(qvl_props* store, qvl_logger* logger, const char* function, const char* key) {
    const char* value = get_property(store, key, logger);
    if (!value)
        return property_missing(logger, function, key);
    return validate_dir(value, logger);
}

char* copy_of(const char* text) {
    return text ? strdup(text) : nullptr;
}

// A readable file as the loader will open it: a library name maps to its
// native file in the same directory.
int library_file_ok(const char* path) {
    std::string native = pyxplat::native_library_path(path);
    return qvlu_is_file(native.c_str()) && qvlu_is_readable(native.c_str());
}

// The process-wide state of the one directory scan.
struct ScanState {
    DIR* dir;
    bool pending;
    qvl_dir_entry entry;
};
ScanState g_scan = {nullptr, false, {0, {0}}};

bool next_entry(DIR* dir) {
    dirent* d = readdir(dir);
    if (!d)
        return false;
    std::snprintf(g_scan.entry.name, sizeof g_scan.entry.name, "%s", d->d_name);
    g_scan.entry.valid = 1;
    return true;
}

}  // namespace

extern "C" {

// ---- Bootstrap validation -------------------------------------------------

int validate_bootstrap_props(qvl_props* store, qvl_logger* logger) {
    if (store && store->validated)
        return 1;
    qvlu_log(logger, QVL_LOG_TRACE, "Validating bootstrap properties file...");
    if (!store || !validate_required_props(store, logger) || !validate_dirs(store, logger) ||
        !validate_conf_prop_values(store, logger)) {
        qvlu_log(logger, QVL_LOG_ERROR, "bootstrap properties failed validation test");
        return 0;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "bootstrap properties passed validation test");
    store->validated = 1;
    return 1;
}

int validate_required_props(qvl_props* store, qvl_logger* logger) {
    static const char* const kRequired[] = {QVL_KEY_SERVER_ROOT, QVL_KEY_LIBRARY_PATH,
                                            QVL_KEY_COMMONSERV_LIB, QVL_KEY_LIBRARY_OUT,
                                            QVL_KEY_TMP_DIR, QVL_KEY_ADMINQUEUE};
    for (const char* key : kRequired) {
        if (!store || !get_property(store, key, logger)) {
            report_missing_prop(logger, key);
            return 0;
        }
    }
    return 1;
}

int validate_dirs(qvl_props* store, qvl_logger* logger) {
    // Every check runs, so that one start reports every bad directory.
    int server = validate_server_dirs(store, logger);
    int lib = validate_qvl_lib_dir(store, logger);
    int temp = validate_temp_dir(store, logger);
    return server == 0 && lib == 0 && temp == 0;
}

int validate_server_dirs(qvl_props* store, qvl_logger* logger) {
    static const char* const kName = "validate_server_dirs";
    if (!store)
        return QVL_INVALID_INPUT;
    char* root = get_property(store, QVL_KEY_SERVER_ROOT, logger);
    if (!root)
        return property_missing(logger, kName, QVL_KEY_SERVER_ROOT);
    // Later readers of the store see the normalised text.
    normalize_dir_path(root);
    if (validate_dir(root, logger) != 0)
        return 1;
    char lib[kPathSize];
    int size = sizeof lib;
    if (make_path_in_dir(lib, &size, root, "lib") != 0) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT,
                 "Error : in %s, can not generate directory from %s & %s\n", kName, root, "lib");
        return 1;
    }
    return validate_dir(lib, logger);
}

int validate_qvl_lib_dir(qvl_props* store, qvl_logger* logger) {
    if (!store)
        return 1;
    return named_dir(store, logger, "validate_qvl_lib_dir", QVL_KEY_LIBRARY_PATH);
}

int validate_temp_dir(qvl_props* store, qvl_logger* logger) {
    if (!store)
        return 1;
    return named_dir(store, logger, "validate_temp_dir", QVL_KEY_TMP_DIR);
}

int validate_dir(const char* path, qvl_logger* logger) {
    if (path && qvlu_is_dir(path))
        return 0;
    qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : in %s, %s is not a directory\n", "validate_dir",
             path ? path : "");
    return 1;
}

int validate_conf_prop_values(qvl_props* store, qvl_logger* logger) {
    static const char* const kName = "validate_conf_prop_values";
    const char* admin = store ? get_property(store, QVL_KEY_ADMINQUEUE, logger) : nullptr;
    if (!admin || qvlu_validate_queue_props_value(store, admin, logger) != 0) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT,
                 "Error : in %s, can not validate properties for the admin queue.\n", kName);
        return 0;
    }
    char path[kPathSize];
    int size = sizeof path;
    if (cfg_get_qvl_commonserv_lib(store, path, &size, logger) != 0) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT,
                 "Error : in %s, can not get the name of the common services DLL.\n", kName);
        return 0;
    }
    if (!library_file_ok(path)) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT,
                 "Error : in %s, common services DLL %s is not readable or not a file.\n", kName,
                 path);
        return 0;
    }
    return 1;
}

void report_missing_prop(qvl_logger* logger, const char* key) {
    qvlu_log(logger, QVL_LOG_ERROR, "Missing required property [%s]", key ? key : "");
}

// ---- A queue's JVM --------------------------------------------------------

int validate_java_lib_path(qvl_props* store, const char* queue, qvl_logger* logger) {
    static const char* const kName = "validate_java_lib_path";
    Key key;
    if (!store || !queue || !queue_key(key, queue, ".java.libpath"))
        return wrong_input(logger, kName);
    const char* value = get_property(store, key.text, logger);
    if (!value) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : in %s no java libpath given in %s.\n", kName,
                 key.text);
        return 1;
    }
    return validate_dir(value, logger);
}

int validate_java_path(qvl_props* store, const char* queue, qvl_logger* logger) {
    Key key;
    if (!store || !queue || !queue_key(key, queue, ".java.path"))
        return wrong_input(logger, "validate_java_path");
    const char* value = get_property(store, key.text, logger);
    if (!value) {
        qvlu_log(logger, QVL_LOG_ERROR, "validate_java_path : Can not get [%s]\n", key.text);
        return 1;
    }
    return validate_dir(value, logger);
}

int validate_java_lib(qvl_props* store, const char* queue, qvl_logger* logger) {
    if (!store || !queue)
        return wrong_input(logger, "validate_java_lib");
    for (int debug = 0; debug <= 1; ++debug) {
        char path[kFileSize];
        int size = sizeof path;
        if (cfg_get_java_lib(store, queue, path, &size, debug, logger) != 0) {
            if (debug)
                qvlu_log(logger, QVL_LOG_WARNING,
                         "validate_java_lib : Can not get the debug java library\n");
            else
                qvlu_log(logger, QVL_LOG_ERROR, "validate_java_lib : Can not get the java library\n");
            return 1;
        }
        if (!qvlu_is_file(path) || !qvlu_is_readable(path)) {
            qvlu_log(logger, QVL_LOG_ERROR, "validate_java_lib : [%s] not a file or not readable\n",
                     path);
            return 1;
        }
    }
    return 0;
}

int validate_java_exe(qvl_props* store, const char* queue, qvl_logger* logger) {
    if (!store || !queue)
        return wrong_input(logger, "validate_java_exe");
    for (int debug = 0; debug <= 1; ++debug) {
        char path[kFileSize];
        int size = sizeof path;
        if (cfg_get_java_exe(store, queue, path, &size, debug, logger) != 0) {
            if (debug)
                qvlu_log(logger, QVL_LOG_WARNING,
                         "validate_java_exe : Can not get the debug java exe\n");
            else
                qvlu_log(logger, QVL_LOG_ERROR, "validate_java_exe : Can not get the java exe\n");
            return 1;
        }
        if (!qvlu_is_file(path) || !qvlu_is_readable(path)) {
            qvlu_log(logger, QVL_LOG_WARNING,
                     "validate_java_exe : [%s] not a file or not readable\n", path);
            return 1;
        }
    }
    return 0;
}

int validate_stub_lib(qvl_props* store, const char* queue, qvl_logger* logger) {
    if (!store || !queue)
        return wrong_input(logger, "validate_stub_lib");
    char path[kFileSize];
    int size = sizeof path;
    if (cfg_get_stub_lib(store, queue, path, &size, logger) != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "validate_stub_lib : Can not get the stub library\n");
        return 1;
    }
    if (!library_file_ok(path)) {
        qvlu_log(logger, QVL_LOG_ERROR, "validate_java_exe : [%s] not a file or not readable\n",
                 path);
        return 1;
    }
    return 0;
}

int validate_java_cp_generation(qvl_props* store, const char* queue, qvl_logger* logger) {
    if (!store || !queue)
        return wrong_input(logger, "validate_java_cp_generation");
    qvlu_log(logger, QVL_LOG_TRACE, "Enterred validate_java_cp_generation");
    int use_system = 0;
    const char* classpath = nullptr;
    const char* root = nullptr;
    const char* failed = nullptr;
    if (cfg_get_use_sys_cp(store, queue, &use_system, logger) != 0)
        failed = "cfg_get_use_sys_cp";
    else if (cfg_get_java_cp_raw(store, queue, &classpath, logger) != 0)
        failed = "cfg_get_java_cp_raw";
    else if (cfg_get_server_root_raw(store, queue, &root, logger) != 0)
        failed = "cfg_get_server_root_raw";
    if (failed) {
        qvlu_log(logger, QVL_LOG_ERROR, "validate_java_cp_generation : %s failed\n", failed);
        return 1;
    }
    if (!classpath) {
        qvlu_log(logger, QVL_LOG_ERROR,
                 "validate_java_cp_generation : java classpath is missing for interface %s\n",
                 queue);
        return 1;
    }
    if (!root) {
        qvlu_log(logger, QVL_LOG_ERROR, "validate_java_cp_generation : server root is missing\n");
        return 1;
    }
    qvlu_log(logger, QVL_LOG_TRACE,
             "validate_java_cp_generation : server root = %s, classpath = %s use system "
             "classpath = %s\n",
             root, classpath, use_system ? "true" : "false");
    char* built = construct_classpath(logger, root, use_system, classpath);
    if (!built) {
        qvlu_log(logger, QVL_LOG_ERROR, "validate_java_cp_generation : Can not create classpath\n");
        return 1;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "validate_java_cp_generation : classpath = %s\n", built);
    std::free(built);
    qvlu_log(logger, QVL_LOG_TRACE, "Exitting validate_java_cp_generation");
    return 0;
}

// ---- Class path -----------------------------------------------------------

char* construct_classpath(qvl_logger* logger, const char* root, int use_system,
                          const char* configured) {
    qvlu_log(logger, QVL_LOG_TRACE, "Entering construct_classpath:%s",
             configured ? configured : "NULL");
    if (!configured) {
        qvlu_log(logger, QVL_LOG_ERROR, "ERROR: config CLASSPATH is [%s]\n", "NULL");
        return nullptr;
    }
    const std::string base = root ? root : "";
    std::string candidates = configured;
    candidates += kListSeparator + base + "/lib";
    candidates += kListSeparator + base + "/web/admin/classes";
    for (const char* optional : {"/properties/vko", "/deployedEJBs"})
        if (qvlu_is_dir((base + optional).c_str()))
            candidates += kListSeparator + base + optional;

    char* result = nullptr;
    size_t start = 0;
    while (start <= candidates.size()) {
        size_t end = candidates.find(kListSeparator, start);
        if (end == std::string::npos)
            end = candidates.size();
        std::string entry = candidates.substr(start, end - start);
        start = end + 1;
        result = append_classpath_entry(result, copy_of(entry.c_str()));
        if (!result)
            return nullptr;
        if (qvlu_is_dir(entry.c_str())) {
            char* jars = get_jars_from_dir(entry.c_str(), logger);
            if (jars && *jars) {
                qvlu_log(logger, QVL_LOG_TRACE, "append jars from dir to classpath: %s", jars);
                result = append_classpath_entry(result, jars);
                if (!result)
                    return nullptr;
            } else {
                std::free(jars);
            }
        }
    }
    if (use_system) {
        const char* system = std::getenv("CLASSPATH");
        if (!system)
            system = std::getenv("classpath");
        if (!system) {
            qvlu_log(logger, QVL_LOG_ERROR, "ERROR: can't find system environment variable [%s]",
                     "CLASSPATH");
            std::free(result);
            return nullptr;
        }
        result = append_classpath_entry(result, copy_of(system));
        if (!result)
            return nullptr;
    }
    if (validate_classpath(logger, result))
        qvlu_log(logger, QVL_LOG_TRACE, "successful classpath validation\n");
    else
        qvlu_log(logger, QVL_LOG_TRACE, "failed classpath validation\n");
    qvlu_log(logger, QVL_LOG_TRACE, "exiting construct_classpath():%s", result);
    return result;
}

int validate_classpath(qvl_logger* logger, const char* classpath) {
    qvlu_log(logger, QVL_LOG_TRACE, "Enterred validate_classpath");
    char* copy = copy_of(classpath ? classpath : "");
    if (!copy)
        return 0;
    char* rest = copy;
    for (char* entry = strsep(&rest, ":"); entry; entry = strsep(&rest, ":")) {
        struct stat st;
        if (stat(entry, &st) == 0)
            qvlu_log(logger, QVL_LOG_TRACE, "Successfully detected classpath entry: %s", entry);
        else
            qvlu_log(logger, QVL_LOG_WARNING, "Detected bad classpath entry: %s", entry);
    }
    std::free(copy);
    qvlu_log(logger, QVL_LOG_TRACE, "Exitting validate_classpath");
    return 1;
}

char* get_jars_from_dir(const char* directory, qvl_logger* logger) {
    qvlu_log(logger, QVL_LOG_TRACE, "Enterred get_jars_from_dir %s", directory ? directory : "");
    std::string dir = directory ? directory : "";
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\'))
        dir += '/';
    qvl_dir_scan* scan = dir_open_first(dir.c_str());
    if (!scan) {
        qvlu_log(logger, QVL_LOG_ERROR, "Can't open directory %s\n", dir.c_str());
        return nullptr;
    }
    std::string list;
    for (qvl_dir_entry* e = dir_read_next(scan); e; e = dir_read_next(scan)) {
        std::string full = dir + e->name;
        if (full.find(".jar") == std::string::npos && full.find(".zip") == std::string::npos)
            continue;
        if (!list.empty())
            list += kListSeparator;
        list += full;
    }
    dir_close(scan);
    qvlu_log(logger, QVL_LOG_TRACE, "Exitting get_jars_from_dir");
    return copy_of(list.c_str());
}

char* append_classpath_entry(char* list, char* entry) {
    if (!entry) {
        std::free(list);
        return nullptr;
    }
    if (!list || !*list) {
        std::free(list);
        return entry;
    }
    size_t a = std::strlen(list);
    size_t b = std::strlen(entry);
    char* joined = static_cast<char*>(std::malloc(a + b + 2));
    if (joined) {
        std::memcpy(joined, list, a);
        joined[a] = kListSeparator;
        std::memcpy(joined + a + 1, entry, b + 1);
    }
    std::free(list);
    std::free(entry);
    return joined;
}

// ---- Directory scan -------------------------------------------------------

qvl_dir_scan* dir_open_first(const char* directory) {
    if (!directory)
        return nullptr;
    std::string path = directory;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (g_scan.dir) {
        closedir(g_scan.dir);
        g_scan.dir = nullptr;
    }
    g_scan.pending = false;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return nullptr;
    if (!next_entry(dir)) {
        closedir(dir);
        return nullptr;
    }
    g_scan.dir = dir;
    g_scan.pending = true;
    return reinterpret_cast<qvl_dir_scan*>(&g_scan);
}

qvl_dir_entry* dir_read_next(qvl_dir_scan* scan) {
    if (!scan || !g_scan.dir)
        return nullptr;
    if (g_scan.pending) {
        g_scan.pending = false;
        return &g_scan.entry;
    }
    return next_entry(g_scan.dir) ? &g_scan.entry : nullptr;
}

void dir_close(qvl_dir_scan* scan) {
    if (scan && g_scan.dir) {
        closedir(g_scan.dir);
        g_scan.dir = nullptr;
    }
    g_scan.pending = false;
}

// ---- File tests -----------------------------------------------------------

int qvlu_is_dir(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int qvlu_is_file(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int qvlu_is_readable(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && (st.st_mode & S_IRUSR) ? 1 : 0;
}

void normalize_dir_path(char* path) {
    if (!path)
        return;
    qvlu_replace_char(path, '\\', '/');
    size_t n = std::strlen(path);
    if (n > 0 && (path[n - 1] == '/' || path[n - 1] == '\\'))
        path[n - 1] = '\0';
}

int qvlu_always_true(void) {
    return 1;
}

}  // extern "C"
