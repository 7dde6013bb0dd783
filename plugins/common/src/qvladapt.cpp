// Adapter support routines of the plain web-server adapters.
#include "qvladapt.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platregistry.h"
#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlutil.h"
#include "qvlvalidate.h"

namespace {

constexpr int kLibraryPath = 260;

const char* or_empty(const char* text) {
    return text ? text : "";
}

// The percent codes that are decoded, and nothing else.
char unescaped(const char* code) {
    static const struct {
        char code[3];
        char c;
    } table[] = {{"20", ' '}, {"3E", '>'}, {"25", '%'}, {"7D", '}'}, {"5C", '\\'}, {"7E", '~'},
                 {"5D", ']'}, {"3B", ';'}, {"3F", '?'}, {"40", '@'}, {"26", '&'}, {"3C", '<'},
                 {"23", '#'}, {"7B", '{'}, {"7C", '|'}, {"5E", '^'}, {"5B", '['}, {"60", '`'},
                 {"2F", '/'}, {"3A", ':'}, {"3D", '='}, {"24", '$'}};
    for (const auto& row : table)
        if (code[0] == row.code[0] && code[1] == row.code[1])
            return row.c;
    return '\0';
}

template <typename Stub>
void dump_request_fields(qvl_logger* logger, const Stub* s) {
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.version: %d\n", s->version);
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.scheme: %s\n", str_or_null(s->scheme));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.method: %s\n", str_or_null(s->method));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.protocol: %s\n", str_or_null(s->protocol));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.req_uri: %s\n", str_or_null(s->req_uri));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.content_length: %d\n", s->content_length);
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.content_type: %s\n",
             str_or_null(s->content_type));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.remote_addr: %s\n",
             str_or_null(s->remote_addr));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.remote_host: %s\n",
             str_or_null(s->remote_host));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.remote_user: %s\n",
             str_or_null(s->remote_user));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.auth_type: %s\n", str_or_null(s->auth_type));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.query_string: %s\n",
             str_or_null(s->query_string));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.server_name: %s\n",
             str_or_null(s->server_name));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.server_port: %d\n", s->server_port);
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.is_ssl: %d\n", s->is_ssl);
    // Certificate bytes are not text: their place and length only.
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.ssl_cert: %p\n",
             static_cast<const void*>(s->ssl_cert));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.ssl_cert_len: %d\n", s->ssl_cert_len);
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub headers: %d\n", s->num_headers);
    for (int i = 0; s->header_names && s->header_values && i < s->num_headers; ++i) {
        const char* name = s->header_names[i];
        if (qvla_secret_header(name))
            qvlu_log(logger, QVL_LOG_TRACE, "%s: (%d bytes)\n", str_or_null(name),
                     static_cast<int>(std::strlen(or_empty(s->header_values[i]))));
        else
            qvlu_log(logger, QVL_LOG_TRACE, "%s: %s\n", str_or_null(name),
                     str_or_null(s->header_values[i]));
    }
}

}  // namespace

extern "C" {

int read_product_registry_value(qvl_pool* pool, const char* name, char** text) {
    if (!pool || !name || !text)
        return QVL_FAILURE;
    *text = nullptr;
    pyxplat::reg::Key key = nullptr;
    if (pyxplat::reg::open_key(pyxplat::reg::local_machine(), QVL_PRODUCT_KEY, &key) != 0)
        return QVL_FAILURE;
    std::uint32_t type = 0, size = 0;
    int rc = QVL_FAILURE;
    // Only a string counts, and it ends within the size it was stored with.
    if (pyxplat::reg::query_value(key, name, &type, nullptr, &size) == 0 &&
        type == pyxplat::reg::kTypeString && size > 0) {
        char* out = static_cast<char*>(pool_alloc(pool, size));
        if (out && pyxplat::reg::query_value(key, name, &type, out, &size) == 0 &&
            type == pyxplat::reg::kTypeString && size > 0) {
            out[size - 1] = '\0';
            *text = out;
            rc = QVL_SUCCESS;
        }
    }
    pyxplat::reg::close_key(key);
    return rc;
}

char* get_bootstrap_location(qvl_pool* pool) {
    char* text = nullptr;
    return read_product_registry_value(pool, "bootstrap.properties", &text) == 0 ? text : nullptr;
}

int create_qvl_init_data(se_init_data* init, int version, const char* boot_props, int port,
                         const char* server_name, const char* server_software,
                         qvl_logger* logger) {
    if (!init)
        return QVL_FAILURE;
    std::memset(init, 0, sizeof *init);
    init->version = version;
    init->number1 = -1;
    init->number2 = -1;
    init->number3 = 1;
    init->boot_props = boot_props;
    init->default_port = port;
    init->default_server_name = server_name;
    init->default_server_software = server_software;
    init->url_map.version = version;
    init->mime_map.version = version;
    init->logger = logger;
    return QVL_SUCCESS;
}

void dump_qvl_init_data(qvl_logger* logger, const se_init_data* init) {
    if (!init) {
        qvlu_log(logger, QVL_LOG_TRACE, "dump_qvl_init_data: p_init_data is NULL\n");
        return;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_init_data.version: %i\n", init->version);
    qvlu_log(logger, QVL_LOG_TRACE, "se_init_data.boot_props: %s\n",
             str_or_null(init->boot_props));
    qvlu_log(logger, QVL_LOG_TRACE, "se_init_data.default_port: %i\n", init->default_port);
    qvlu_log(logger, QVL_LOG_TRACE, "se_init_data.default_server_name: %s\n",
             str_or_null(init->default_server_name));
    qvlu_log(logger, QVL_LOG_TRACE, "se_init_data.default_server_software: %s\n",
             str_or_null(init->default_server_software));
}

void dump_request_stub(qvl_logger* logger, const qvl_request_stub* stub) {
    if (stub && qvlu_log_wants(logger, QVL_LOG_TRACE))
        dump_request_fields(logger, stub);
}

void dump_protect_stub(qvl_logger* logger, const qvl_protect_stub* stub) {
    if (stub && qvlu_log_wants(logger, QVL_LOG_TRACE))
        dump_request_fields(logger, stub);
}

void dump_service_stub(qvl_logger* logger, const qvl_request_stub* stub) {
    if (!stub || !qvlu_log_wants(logger, QVL_LOG_TRACE))
        return;
    dump_request_fields(logger, stub);
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.host_id: %d\n", stub->host_id);
    // The credential stays out of the trace.
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.cred_buf: %p\n",
             static_cast<const void*>(stub->cred_buf));
    qvlu_log(logger, QVL_LOG_TRACE, "qvl_request_stub.cred_buf_len: %d\n", stub->cred_buf_len);
}

const char* str_or_null(const char* text) {
    return text ? text : "NULL";
}

int qvla_secret_header(const char* name) {
    return name && (strcasecmp(name, "Authorization") == 0 ||
                    strcasecmp(name, "Proxy-Authorization") == 0 ||
                    strcasecmp(name, "Cookie") == 0);
}

void clear_service_stub(qvl_request_stub* stub) {
    if (stub)
        std::memset(stub, 0, sizeof *stub);
}

void clear_protect_stub(qvl_protect_stub* stub) {
    if (stub)
        std::memset(stub, 0, sizeof *stub);
}

qvl_init_fn load_router_library(qvl_logger* logger, const char* path) {
    void* library = nullptr;
    int rc = qvlu_load_library(nullptr, 0, path, &library);
    if (rc != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "Error %d loading qvl library: %s\n", rc, "");
        return nullptr;
    }
    void* entry = nullptr;
    rc = qvlu_get_proc(library, 0, "qvl_init", &entry);
    if (rc != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "Error loading function pointer for qvl_init: Error %d\n",
                 rc);
        return nullptr;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "Loaded %s and QVL Init Function successfully.\n", path);
    return reinterpret_cast<qvl_init_fn>(entry);
}

qvl_init_fn load_bootstrap_and_router(qvl_logger* logger, const char* boot_props) {
    qvl_props* store = load_properties(boot_props, logger);
    if (!store) {
        qvlu_log(logger, QVL_LOG_ERROR, "Failed to load bootstrap properties file: %s\n",
                 str_or_null(boot_props));
        return nullptr;
    }
    qvl_init_fn entry = nullptr;
    if (validate_bootstrap_props(store, logger)) {
        char path[kLibraryPath];
        int size = sizeof path;
        if (cfg_get_qvl_commonserv_lib(store, path, &size, logger) == 0)
            entry = load_router_library(logger, path);
    }
    destroy_properties(store, logger);
    return entry;
}

void unescape_url(char* url, int size, qvl_logger* logger) {
    if (!url || size <= 0)
        return;
    size_t length = strnlen(url, static_cast<size_t>(size));
    if (length == static_cast<size_t>(size))
        return;  // not terminated within its buffer
    qvlu_log(logger, QVL_LOG_TRACE, "unescaping url : %s\n", url);
    if (!std::strchr(url, '%'))
        return;
    std::vector<char> work(static_cast<size_t>(size), '\0');
    size_t out = 0;
    const char* p = url;
    for (const char* percent; (percent = std::strchr(p, '%'));) {
        char c = percent[1] && percent[2] ? unescaped(percent + 1) : '\0';
        if (!c) {
            qvlu_log(logger, QVL_LOG_TRACE, "Unable to unescape: %s\n", url);
            return;
        }
        std::memcpy(&work[out], p, static_cast<size_t>(percent - p));
        out += static_cast<size_t>(percent - p);
        work[out++] = c;
        p = percent + 3;
    }
    std::memcpy(&work[out], p, std::strlen(p) + 1);
    std::memcpy(url, work.data(), std::strlen(work.data()) + 1);
    qvlu_log(logger, QVL_LOG_TRACE, "unescaped URL is : %s\n", url);
}

}  // extern "C"
