// The link client's transport interface: the queue's set-up, the init
// request to every clone and the road of one request to one clone.
#include "linkqueue.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "linkmsg.h"
#include "pyxexport.h"
#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlprops.h"

namespace {

constexpr int kHostBuffer = 260;
constexpr int kRequestPoolSize = 4096;
constexpr int kInitPoolSize = 16384;
constexpr int kInitAttempts = 10;

link_queue* queue_of(se_interface* iface) {
    return iface ? static_cast<link_queue*>(iface->state) : nullptr;
}

void free_clones(link_queue* q) {
    for (int i = 0; i < q->clone_count; ++i) link_connection_destroy(q->clones[i].connection);
    std::free(q->clones);
    q->clones = nullptr;
    q->clone_count = 0;
}

// One clone's connection record; 0, -1 for a clone whose host does not
// resolve (it is left out), or the failure that ends init.
int build_clone(link_queue* q, const char* queue_name, int n, qvl_props* props, link_clone* clone,
                qvl_logger* logger) {
    int remote = 0;
    int rc = cfg_get_is_clones_remote(props, queue_name, n, &remote, logger);
    if (rc != QVL_SUCCESS)
        return rc;
    link_connection* connection = nullptr;
    if (remote) {
        char host[kHostBuffer] = "";
        int size = sizeof host;
        int host_rc = cfg_get_remote_clone_dns(props, queue_name, n, host, &size, logger);
        in_addr address{};
        if (hv_init_ip_addr(host, &address, logger) != QVL_SUCCESS)
            return -1;
        if (host_rc != QVL_SUCCESS)
            return host_rc;
        int port = 0;
        rc = cfg_get_remote_clone_port(props, queue_name, n, &port, logger);
        if (rc == QVL_SUCCESS)
            rc = link_connection_create(&connection, q->name, 1);
        if (rc == QVL_SUCCESS)
            rc = link_connection_set_port(connection, port);
        if (rc == QVL_SUCCESS)
            rc = link_connection_set_host(connection, host);
    } else {
        char name[kHostBuffer];
        int length = std::snprintf(name, sizeof name, "%s%d", queue_name, n);
        rc = length < 0 || length >= static_cast<int>(sizeof name)
                 ? QVL_INVALID_INPUT
                 : link_connection_create(&connection, name, 0);
    }
    if (rc != QVL_SUCCESS) {
        if (connection)
            link_connection_destroy(connection);
        return rc;
    }
    clone->connection = connection;
    clone->failed = 0;
    clone->failed_at = 0;
    clone->probing = 0;
    clone->needs_init = 0;
    return QVL_SUCCESS;
}

int build_clones(link_queue* q, const char* queue_name, qvl_props* props, qvl_logger* logger) {
    int count = 0;
    if (cfg_get_num_of_clones_in_queue(props, queue_name, &count, logger) != QVL_SUCCESS)
        count = 0;
    q->name = static_cast<char*>(std::malloc(std::strlen(queue_name) + 1));
    q->clones =
        count > 0 ? static_cast<link_clone*>(std::calloc(count, sizeof(link_clone))) : nullptr;
    if (!q->name || (count > 0 && !q->clones)) {
        qvlu_log(logger, QVL_LOG_ERROR,
                 "p_clones or interface_name could not be allocated, returning %d\n",
                 QVL_NO_MEMORY);
        return QVL_NO_MEMORY;
    }
    std::strcpy(q->name, queue_name);
    int invalid = 0;
    for (int n = 1; n <= count; ++n) {
        int rc = build_clone(q, queue_name, n, props, &q->clones[q->clone_count], logger);
        if (rc == -1) {
            ++invalid;
            continue;
        }
        if (rc != QVL_SUCCESS)
            return rc;
        ++q->clone_count;
    }
    if (invalid > 0)
        qvlu_log(logger, QVL_LOG_WARNING, "%d out of %d clones were invalid for %s.\n", invalid,
                 count, queue_name);
    if (q->clone_count == 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "No valid clones found for queue %s.\n", queue_name);
        return QVL_NO_CLONE;
    }
    return QVL_SUCCESS;
}

// ---- The interface's operations ---------------------------------------

int sei_verify(se_interface* iface, const char* queue_name, qvl_props* props, qvl_logger* logger) {
    link_queue* q = queue_of(iface);
    if (!q)
        return QVL_INVALID_INPUT;
    int count = 0;
    int rc = cfg_get_num_of_clones_in_queue(props, queue_name, &count, logger);
    for (int n = 1; rc == QVL_SUCCESS && n <= count; ++n) {
        int remote = 0;
        rc = cfg_get_is_clones_remote(props, queue_name, n, &remote, logger);
        if (rc != QVL_SUCCESS || !remote)
            continue;
        char host[kHostBuffer] = "";
        int size = sizeof host;
        in_addr address{};
        int port = 0;
        if (cfg_get_remote_clone_dns(props, queue_name, n, host, &size, logger) == QVL_SUCCESS)
            hv_init_ip_addr(host, &address, logger);
        cfg_get_remote_clone_port(props, queue_name, n, &port, logger);
    }
    if (rc == QVL_SUCCESS)
        q->verified = 1;
    return rc;
}

int sei_init(se_interface* iface, const char* queue_name, qvl_props* queue_props,
             qvl_props* link_props, qvl_logger* logger) {
    link_queue* q = queue_of(iface);
    if (!q || !queue_name || !queue_props || !link_props)
        return QVL_INVALID_INPUT;
    if (q->initialised)
        return q->verified ? QVL_SUCCESS : QVL_NOT_INITIALISED;
    int flag = 0;
    if (cfg_get_is_keep_session_affinity_interface(queue_props, queue_name, &flag, logger) ==
        QVL_SUCCESS)
        q->keep_affinity = flag;
    int length = 0;
    if (cfg_get_session_id_length(link_props, &length, logger) == QVL_SUCCESS)
        q->sessionid_length = length;
    // A name that does not fit leaves the name as it was.
    int size = sizeof q->affinity_name;
    cfg_get_session_id_name_interface(queue_props, queue_name, q->affinity_name, &size, logger);
    int model = 0;
    if (cfg_get_clone_selection_model_interface(queue_props, queue_name, &model, logger) ==
        QVL_SUCCESS)
        q->selection = model;
    int rc = build_clones(q, queue_name, queue_props, logger);
    if (rc == QVL_SUCCESS) {
        int affinity = 1;
        cfg_get_session_affinity(link_props, &affinity, logger);
        if (q->clone_count == 1 || !affinity)
            q->keep_affinity = 0;
        rc = init_se_retry_props(q, link_props, q->clone_count, logger);
    }
    if (rc != QVL_SUCCESS) {
        free_clones(q);
        std::free(q->name);
        q->name = nullptr;
        return rc;
    }
    q->initialised = 1;
    return QVL_SUCCESS;
}

int sei_destroy(se_interface** iface, qvl_logger* logger) {
    if (!iface || !*iface)
        return QVL_INVALID_INPUT;
    link_queue* q = queue_of(*iface);
    if (!q)
        return QVL_INVALID_INPUT;
    if (q->initialised) {
        qvlu_log(logger, QVL_LOG_INFORM, "Closing the out of process servlet engine interface\n");
        free_clones(q);
    }
    std::free(q->name);
    delete q;
    std::free(*iface);
    *iface = nullptr;
    return QVL_SUCCESS;
}

int sei_pass_init(se_interface* iface, se_init_data* init, int send, qvl_logger* logger) {
    link_queue* q = queue_of(iface);
    if (!q)
        return QVL_INVALID_INPUT;
    if (!q->initialised)
        return QVL_NOT_INITIALISED;
    q->init = init;
    if (!send)
        return QVL_SUCCESS;
    qvlu_log(logger, QVL_LOG_TRACE, "About to pass init request ...\n");
    for (int i = 0; i < q->clone_count; ++i) {
        int rc = QVL_FAILURE;
        for (int attempt = 0; attempt < kInitAttempts && rc != QVL_SUCCESS; ++attempt)
            rc = pass_init_to_clone(q->clones[i].connection, init, logger);
        if (rc != QVL_SUCCESS) {
            qvlu_log(logger, QVL_LOG_WARNING, "Pass init request for clone ... %d - failed\n",
                     i + 1);
            return rc;
        }
        qvlu_log(logger, QVL_LOG_TRACE, "Passed init request for clone ... %d\n", i + 1);
    }
    return QVL_SUCCESS;
}

int sei_mediate(se_interface* iface, qvl_request_stub* stub, qvl_servlet_data* servlet,
                qvl_logger* logger) {
    link_queue* q = queue_of(iface);
    if (!q || !stub)
        return QVL_INVALID_INPUT;
    if (!q->initialised)
        return QVL_NOT_INITIALISED;
    return internal_sei_mediate_service(q, stub, servlet, logger);
}

}  // namespace

int pass_init_to_clone(link_connection* connection, se_init_data* init, qvl_logger* logger) {
    alignas(8) char buffer[kInitPoolSize];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    std::intptr_t handle = -1;
    int rc = connect_to_queue(connection, &handle, logger);
    if (rc != QVL_SUCCESS) {
        pool_destroy(&pool);
        return rc == QVL_NOT_INITIALISED ? rc : QVL_FAILURE;
    }
    // An engine that took the connection but does not answer the init in
    // time fails the attempt instead of holding the web server.
    std::int64_t until_ms = link_deadline_ms();
    link_io io = link_client_io_until(&until_ms);
    link_stream stream;
    link_stream_open(&stream, &io, handle, connection->is_tcp, kLinkKindInit, kLinkRevision);
    if (link_write_init_data(&stream, init, &pool, logger) && server_message_flush(&stream))
        rc = enter_callback_mode(&stream, nullptr, &pool, connection->name, logger);
    else
        rc = QVL_FAILURE;
    hv_close_link(connection->is_tcp, handle);
    pool_destroy(&pool);
    return rc;
}

extern "C" PYX_EXPORT int sei_create_se_interface(se_interface** iface, qvl_props* props,
                                                  qvl_logger* logger) {
    if (!iface || !props) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : sei_create_se_interface NULL input\n");
        return QVL_INVALID_INPUT;
    }
    *iface = static_cast<se_interface*>(std::calloc(1, sizeof(se_interface)));
    link_queue* q = *iface ? new (std::nothrow) link_queue : nullptr;
    if (!q) {
        std::free(*iface);
        *iface = nullptr;
        return QVL_FAILURE;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    std::srand(static_cast<unsigned>(now.tv_usec / 1000));
    q->rr_counter = static_cast<std::uint32_t>(std::rand());
    (*iface)->state = q;
    (*iface)->verify = sei_verify;
    (*iface)->init = reinterpret_cast<sei_any_fn>(static_cast<sei_link_init_fn>(sei_init));
    (*iface)->destroy = sei_destroy;
    (*iface)->pass_init_request = sei_pass_init;
    (*iface)->mediate_service = sei_mediate;
    return QVL_SUCCESS;
}

int do_service_time_request(link_connection* connection, qvl_request_stub* stub,
                            qvl_servlet_data* servlet, qvl_logger* logger) {
    if (!connection || !stub)
        return QVL_INVALID_INPUT;
    static const char kSite[] = "do_service_time_request";
    alignas(8) char buffer[kRequestPoolSize];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    qvlu_log(logger, QVL_LOG_TRACE, "do_service_time queue %s queue type %d\n", connection->name,
             connection->is_tcp);
    std::intptr_t handle = -1;
    if (connect_to_queue(connection, &handle, logger) != QVL_SUCCESS) {
        qvlu_log(logger, QVL_LOG_TRACE, "ERROR: In %s, connect_to_queue failed\n", kSite);
        pool_destroy(&pool);
        return QVL_CLONE_CONNECT_FAILED;
    }
    link_stream stream;
    link_stream_open(&stream, link_client_io(), handle, connection->is_tcp,
                     servlet ? kLinkKindServlet : kLinkKindService, kLinkRevision);
    int rc = QVL_SUCCESS;
    if (!marshale_service_stub_2_m(&stream, stub, &pool, logger)) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "ERROR: In %s, marshale_service_stub_2_m failed\n",
                 kSite);
        rc = QVL_FAILURE;
    } else if (servlet && !marshale_servlet_data_2_m(&stream, servlet, &pool, logger)) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "ERROR: In %s, marshale_servlet_data_2_m failed\n",
                 kSite);
        rc = QVL_FAILURE;
    } else if (stub->content_length > 0 && send_eager_data(&stream, stub, logger) != QVL_SUCCESS) {
        qvlu_log(logger, QVL_LOG_TRACE, "ERROR: In %s, send_eager_data failed\n", kSite);
        rc = QVL_WEB_SERVER_FAILED;
    } else if (!server_message_flush(&stream)) {
        rc = QVL_FAILURE;
    }
    if (rc != QVL_SUCCESS) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "ERROR: In %s, maybe server_message_flush failed\n",
                 kSite);
    } else {
        int refused_first = 0;
        rc = enter_callback_mode(&stream, stub, &pool, connection->name, logger, &refused_first);
        if (rc != QVL_SUCCESS)
            qvlu_log(logger, QVL_LOG_BAD_INPUT, "ERROR: In %s, enter_callback_mode failed\n",
                     kSite);
        if (refused_first)
            rc = kLinkAwaitsInit;
    }
    hv_close_link(connection->is_tcp, handle);
    pool_destroy(&pool);
    return rc;
}
