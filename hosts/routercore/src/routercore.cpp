// The test router: the router library contract over a rules file of one URI
// prefix per queue. It reads the bootstrap file named by the init data,
// loads each ruled queue's transport library by the queue's type, sets the
// transport up for the queue and passes it the init data; a request goes to
// the queue whose prefix is the longest that starts its URI.
//
// rules.properties in qvl.tmp.dir: <queue>=<URI prefix>, one line per queue.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlrecords.h"
#include "qvlutil.h"

#if defined(__GNUC__)
#define ROUTER_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ROUTER_EXPORT extern "C"
#endif

namespace {

constexpr int kPathBuffer = 260;
constexpr int kNamesPool = 4096;

struct route {
    const char* queue;   // in the router's pool
    const char* prefix;  // in the router's pool
    int type;
    se_interface* iface;
};

struct router {
    qvl_obj ops;  // first: the adapters hold the router by this address
    se_init_data* init;
    qvl_logger* logger;
    qvl_props* props;
    qvl_pool pool;
    alignas(8) char pool_buffer[kNamesPool];
    route* routes;
    int route_count;
    const char* runs_queue;  // the run-servlet queue, or none
};

std::mutex g_lock;
router* g_instance = nullptr;

router* self_of(qvl_obj* self) {
    return reinterpret_cast<router*>(self);
}

const char* library_key(int type, const char** def) {
    switch (type) {
        case QVL_TYPE_JNI:
            *def = QVL_DEFAULT_LIBRARY_IN_JNI;
            return QVL_KEY_LIBRARY_IN_JNI;
        case QVL_TYPE_FASTLINK:
            *def = QVL_DEFAULT_LIBRARY_OUT;
            return QVL_KEY_LIBRARY_OUT;
        case QVL_TYPE_MSJVM:
            *def = QVL_DEFAULT_LIBRARY_IN_MSJVM;
            return QVL_KEY_LIBRARY_IN_MSJVM;
        default:
            *def = QVL_DEFAULT_LIBRARY_IIOP;
            return QVL_KEY_LIBRARY_IIOP;
    }
}

int create_interface(router* r, route* q) {
    const char* def = nullptr;
    const char* key = library_key(q->type, &def);
    char path[kPathBuffer];
    int size = sizeof path;
    if (cfg_get_qvl_lib(r->props, key, def, path, &size, r->logger) != 0)
        return QVL_FAILURE;
    void* library = nullptr;
    void* create = nullptr;
    int rc = qvlu_load_library(nullptr, 0, path, &library);
    if (rc == 0)
        rc = qvlu_get_proc(library, 0, "sei_create_se_interface", &create);
    if (rc != 0) {
        qvlu_log(r->logger, QVL_LOG_ERROR, "routercore: transport library %s: error %d\n", path,
                 rc);
        return QVL_FAILURE;
    }
    rc = reinterpret_cast<sei_create_fn>(create)(&q->iface, r->props, r->logger);
    if (rc != 0)
        return rc;
    if (q->iface->verify && (rc = q->iface->verify(q->iface, q->queue, r->props, r->logger)) != 0)
        return rc;
    if (q->type == QVL_TYPE_JNI)
        rc = reinterpret_cast<sei_jvm_init_fn>(q->iface->init)(q->iface, q->queue, r->props,
                                                               r->logger);
    else
        rc = reinterpret_cast<sei_link_init_fn>(q->iface->init)(q->iface, q->queue, r->props,
                                                                r->props, r->logger);
    if (rc != 0)
        return rc;
    return q->iface->pass_init_request(q->iface, r->init, 1, r->logger);
}

// The queues that a rule names, in the order of the bootstrap file.
int read_routes(router* r) {
    int count = 0;
    if (cfg_get_num_of_se_inters(r->props, &count, r->logger) != 0)
        return QVL_FAILURE;
    char** names = static_cast<char**>(pool_alloc(&r->pool, sizeof(char*) * count));
    r->routes = static_cast<route*>(pool_alloc(&r->pool, sizeof(route) * count));
    if (!names || !r->routes)
        return QVL_NO_MEMORY;
    if (cfg_get_names_of_se_inters(r->props, names, &r->pool, r->logger) != 0)
        return QVL_FAILURE;
    char path[kPathBuffer];
    int size = sizeof path;
    if (cfg_get_rules_props_file(r->props, path, &size, r->logger) != 0)
        return QVL_FAILURE;
    qvl_props* rules = load_properties(path, r->logger);
    if (!rules) {
        qvlu_log(r->logger, QVL_LOG_ERROR, "routercore: cannot read the rules file %s\n", path);
        return QVL_FAILURE;
    }
    int rc = QVL_SUCCESS;
    for (int i = 0; i < count && rc == QVL_SUCCESS; ++i) {
        const char* prefix = get_property(rules, names[i], r->logger);
        if (!prefix || !*prefix)
            continue;
        route& q = r->routes[r->route_count];
        q.queue = names[i];
        q.prefix = pool_strdup(&r->pool, prefix);
        q.iface = nullptr;
        if (!q.prefix)
            rc = QVL_NO_MEMORY;
        else
            rc = cfg_get_interface_type_by_name(r->props, q.queue, &q.type, r->logger);
        ++r->route_count;
    }
    destroy_properties(rules, r->logger);
    return rc;
}

const route* route_of(const router* r, const char* uri) {
    const route* best = nullptr;
    size_t best_length = 0;
    for (int i = 0; uri && i < r->route_count; ++i) {
        size_t n = std::strlen(r->routes[i].prefix);
        if (std::strncmp(uri, r->routes[i].prefix, n) == 0 && (!best || n > best_length)) {
            best = &r->routes[i];
            best_length = n;
        }
    }
    return best;
}

const route* route_named(const router* r, const char* queue) {
    for (int i = 0; queue && i < r->route_count; ++i)
        if (std::strcmp(r->routes[i].queue, queue) == 0)
            return &r->routes[i];
    return nullptr;
}

void release(router* r) {
    for (int i = 0; i < r->route_count; ++i)
        if (r->routes[i].iface)
            r->routes[i].iface->destroy(&r->routes[i].iface, r->logger);
    if (r->props)
        destroy_properties(r->props, r->logger);
    pool_destroy(&r->pool);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_instance == r)
            g_instance = nullptr;
    }
    r->~router();
    std::free(r);
}

// ---- The operations -------------------------------------------------------

int op_is_request_protected(qvl_obj* self, int* is_protected, qvl_request_info* request) {
    if (!self || !is_protected || !request)
        return QVL_INVALID_INPUT;
    *is_protected = 0;
    return QVL_SUCCESS;
}

int op_protect(qvl_obj* self, qvl_protect_stub* stub) {
    return self && stub ? QVL_SUCCESS : QVL_INVALID_INPUT;
}

int op_is_servlet_uri(qvl_obj* self, int* is_servlet, const char* uri, const char*, int) {
    if (!self || !is_servlet || !uri)
        return QVL_INVALID_INPUT;
    *is_servlet = route_of(self_of(self), uri) ? 1 : 0;
    return QVL_SUCCESS;
}

int op_service(qvl_obj* self, qvl_request_stub* stub) {
    if (!self || !stub)
        return QVL_INVALID_INPUT;
    router* r = self_of(self);
    const route* q = route_of(r, stub->req_uri);
    if (!q || !q->iface)
        return QVL_FAILURE;
    return q->iface->mediate_service(q->iface, stub, nullptr, r->logger);
}

int op_run_servlet(qvl_obj* self, qvl_request_stub* stub, qvl_servlet_data* servlet) {
    if (!self || !stub || !servlet)
        return QVL_INVALID_INPUT;
    router* r = self_of(self);
    const route* q = r->runs_queue ? route_named(r, r->runs_queue) : route_of(r, stub->req_uri);
    if (!q || !q->iface)
        return QVL_FAILURE;
    return q->iface->mediate_service(q->iface, stub, servlet, r->logger);
}

int op_destroy(qvl_obj* self, qvl_obj** address) {
    if (!self)
        return QVL_INVALID_INPUT;
    release(self_of(self));
    if (address)
        *address = nullptr;
    return QVL_SUCCESS;
}

}  // namespace

ROUTER_EXPORT int qvl_init(qvl_obj** obj, se_init_data* init, int kind) {
    if (!obj || !init || !init->boot_props)
        return QVL_INVALID_INPUT;
    *obj = nullptr;
    void* memory = std::malloc(sizeof(router));
    if (!memory)
        return QVL_NO_MEMORY;
    router* r = new (memory) router{};
    r->ops.qvl_is_request_protected = op_is_request_protected;
    r->ops.qvl_protect = op_protect;
    r->ops.qvl_is_servlet_uri = op_is_servlet_uri;
    r->ops.qvl_service = op_service;
    r->ops.qvl_run_servlet = op_run_servlet;
    r->ops.qvl_destroy = op_destroy;
    r->init = init;
    r->logger = init->logger;
    pool_init(&r->pool, r->pool_buffer, sizeof r->pool_buffer);
    qvlu_log(r->logger, QVL_LOG_TRACE, "routercore: init for adapter kind %d from %s\n", kind,
             init->boot_props);
    r->props = load_properties(init->boot_props, r->logger);
    int rc = r->props ? read_routes(r) : QVL_FAILURE;
    char runs[kPathBuffer];
    int size = sizeof runs;
    if (rc == QVL_SUCCESS && get_property(r->props, QVL_KEY_RUNSQUEUE, nullptr) &&
        cfg_get_name_of_run_servlet_queue(r->props, runs, &size, r->logger) == 0)
        r->runs_queue = pool_strdup(&r->pool, runs);
    for (int i = 0; i < r->route_count && rc == QVL_SUCCESS; ++i) {
        rc = create_interface(r, &r->routes[i]);
        if (rc != QVL_SUCCESS)
            qvlu_log(r->logger, QVL_LOG_ERROR, "routercore: queue %s could not be set up: %d\n",
                     r->routes[i].queue, rc);
    }
    if (rc == QVL_SUCCESS && r->route_count == 0) {
        qvlu_log(r->logger, QVL_LOG_ERROR, "routercore: no queue has a rule\n");
        rc = QVL_FAILURE;
    }
    if (rc != QVL_SUCCESS) {
        release(r);
        return rc;
    }
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_instance = r;
    }
    *obj = &r->ops;
    return QVL_SUCCESS;
}

ROUTER_EXPORT void* qvl_get_instance(void) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_instance ? &g_instance->ops : nullptr;
}

ROUTER_EXPORT int qvl_destroy(qvl_obj** obj) {
    if (!obj || !*obj)
        return QVL_INVALID_INPUT;
    return (*obj)->qvl_destroy(*obj, obj);
}
