// The router and transport loader.
#include "qvlloader.h"

#include <cstdio>

#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlloaderseam.h"
#include "qvlutil.h"

namespace {

constexpr int kTypes = 4;
constexpr int kPathSize = 260;
constexpr const char* kCreateExport = "sei_create_se_interface";
constexpr const char* kInitExport = "qvl_init";

// Not locked: the loader runs during an adapter's initialisation only.
sei_create_fn g_create[kTypes] = {nullptr, nullptr, nullptr, nullptr};
int g_loads = 0;

struct TransportLib {
    const char* key;
    const char* def;
};

const TransportLib kLibs[kTypes] = {
    {QVL_KEY_LIBRARY_IN_JNI, QVL_DEFAULT_LIBRARY_IN_JNI},
    {QVL_KEY_LIBRARY_OUT, QVL_DEFAULT_LIBRARY_OUT},
    {QVL_KEY_LIBRARY_IN_MSJVM, QVL_DEFAULT_LIBRARY_IN_MSJVM},
    {QVL_KEY_LIBRARY_IIOP, QVL_DEFAULT_LIBRARY_IIOP},
};

int wrong_input(qvl_logger* logger, const char* name) {
    qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : wrong input to %s\n", name);
    return QVL_INVALID_INPUT;
}

int validate_failed(qvl_logger* logger, const char* step, int rc) {
    qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : in %s, %s failed\n",
             "qvlu_validate_queue_props_value", step);
    return rc;
}

}  // namespace

namespace qvl {

int transport_loads() {
    return g_loads;
}

void reset_transport_cache() {
    for (auto& f : g_create) f = nullptr;
    g_loads = 0;
}

}  // namespace qvl

extern "C" {

int qvlu_get_create_func_by_type(qvl_props* store, int type, sei_create_fn* function,
                                 qvl_logger* logger) {
    static const char* const kName = "qvlu_get_create_func_by_type";
    if (!store || !function || type < 0 || type >= kTypes)
        return wrong_input(logger, kName);
    if (g_create[type]) {
        *function = g_create[type];
        return QVL_SUCCESS;
    }
    char path[kPathSize];
    int size = sizeof path;
    if (cfg_get_qvl_lib(store, kLibs[type].key, kLibs[type].def, path, &size, logger) != 0) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : in %s can not get the qvl lib [%s]\n", kName,
                 kLibs[type].key);
    } else {
        qvlu_log(logger, QVL_LOG_TRACE, "in %s name of qvl lib is [%s]\n", kName, path);
        char error_text[256];
        void* library = nullptr;
        ++g_loads;
        int rc = qvlu_load_library(error_text, sizeof error_text, path, &library);
        if (rc != 0) {
            qvlu_log(logger, QVL_LOG_ERROR, "Error %d loading transport layer library [%s]: %s\n",
                     rc, path, error_text);
        } else {
            void* found = nullptr;
            rc = qvlu_get_proc(library, 0, kCreateExport, &found);
            if (rc == 0 && found) {
                g_create[type] = reinterpret_cast<sei_create_fn>(found);
                *function = g_create[type];
                return QVL_SUCCESS;
            }
            qvlu_log(logger, QVL_LOG_ERROR,
                     "Error loading function pointer for [%s] from [%s]: Error %d\n",
                     kCreateExport, path, rc);
        }
    }
    g_create[type] = nullptr;
    *function = nullptr;
    return QVL_FAILURE;
}

int qvlu_get_qvl_init_func(qvl_props* store, qvl_init_fn* function, qvl_logger* logger) {
    static const char* const kName = "qvlu_get_qvl_init_func";
    if (!store || !function)
        return wrong_input(logger, kName);
    *function = nullptr;
    char path[kPathSize];
    int size = sizeof path;
    if (cfg_get_qvl_commonserv_lib(store, path, &size, logger) != 0) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : in %s can not get the qvl router lib\n",
                 kName);
        return QVL_FAILURE;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "in %s name of the qvl common lib is [%s]\n", kName, path);
    char error_text[256];
    void* library = nullptr;
    int rc = qvlu_load_library(error_text, sizeof error_text, path, &library);
    if (rc != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "Error %d loading qvl router library [%s]: %s\n", rc, path,
                 error_text);
        return QVL_FAILURE;
    }
    void* found = nullptr;
    rc = qvlu_get_proc(library, 0, kInitExport, &found);
    if (rc != 0 || !found) {
        qvlu_log(logger, QVL_LOG_ERROR,
                 "Error loading function pointer for [%s] from [%s]: Error %d\n", kInitExport,
                 path, rc);
        return QVL_FAILURE;
    }
    *function = reinterpret_cast<qvl_init_fn>(found);
    return QVL_SUCCESS;
}

int qvlu_create_qvl_obj(qvl_props* store, qvl_obj** obj, se_init_data* init, int kind,
                        qvl_logger* logger) {
    static const char* const kName = "qvlu_create_qvl_obj";
    if (!store || !obj || !init)
        return wrong_input(logger, kName);
    qvl_init_fn init_func = nullptr;
    if (qvlu_get_qvl_init_func(store, &init_func, logger) != 0) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : in %s can not locate qvl init method\n",
                 kName);
        return QVL_FAILURE;
    }
    return init_func(obj, init, kind);
}

int qvlu_validate_queue_props_value(qvl_props* store, const char* queue, qvl_logger* logger) {
    qvlu_log(logger, QVL_LOG_TRACE, "Validating properties for queue named %s...",
             queue ? queue : "");
    int type = 0;
    if (cfg_get_interface_type_by_name(store, queue, &type, logger) != 0)
        return validate_failed(logger, "cfg_get_interface_type_by_name", QVL_FAILURE);
    sei_create_fn create = nullptr;
    if (qvlu_get_create_func_by_type(store, type, &create, logger) != 0)
        return validate_failed(logger, "qvlu_get_create_func_by_type", QVL_FAILURE);
    se_interface* iface = nullptr;
    if (create(&iface, store, logger) != 0 || !iface)
        return validate_failed(logger, "creat_func", QVL_FAILURE);
    int rc = iface->verify ? iface->verify(iface, queue, store, logger) : QVL_SUCCESS;
    if (iface->destroy)
        iface->destroy(&iface, logger);
    if (rc != 0)
        return validate_failed(logger, "sei_verify_interface_configuration", rc);
    return QVL_SUCCESS;
}

}  // extern "C"
