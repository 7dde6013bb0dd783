// The servlet-engine adapter of the Brant server: its exits mark the engine's
// requests in name translation, protect them in authorisation and serve them
// in the service step, all through the server's request variables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brantheaders.h"
#include "brapi.h"
#include "qvladapt.h"
#include "qvlconfig.h"
#include "qvlloader.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlrecords.h"
#include "qvlutil.h"
#include "qvlvalidate.h"

#define BRANT_EXPORT extern "C" __attribute__((visibility("default")))

BRANT_EXPORT void init_exit(HTTPD_HANDLE handle, void* unused1, void* unused2, long* rc);
BRANT_EXPORT void nametrans_exit(HTTPD_HANDLE handle, long* rc);
BRANT_EXPORT void authorization_exit(HTTPD_HANDLE handle, long* rc);
BRANT_EXPORT void service_exit(HTTPD_HANDLE handle, long* rc);
BRANT_EXPORT void term_exit(HTTPD_HANDLE handle, long* rc);

namespace {

constexpr int kPoolBuffer = 16384;
constexpr unsigned long kVarBuffer = 1024;
constexpr const char* kMarker = "ORVOHalvane";

void brant_log_sink(qvl_logger* sink, int level, const char* text);

// ---- Process state (written only by init_exit and term_exit) -------------

HTTPD_HANDLE g_handle = nullptr;
qvl_logger g_sink = {1, nullptr, QVL_LOG_INFORM | QVL_LOG_WARNING | QVL_LOG_ERROR, nullptr,
                     brant_log_sink};
qvl_logger* g_logger = &g_sink;
alignas(8) char g_init_buffer[kPoolBuffer];
qvl_pool g_init_pool;
qvl_props* g_props = nullptr;
qvl_obj* g_router = nullptr;

struct brant_context {
    HTTPD_HANDLE handle;
    int status;
    int written;
    int prepared;
    qvl_pool pool;
};

void write_line(bool trace, const char* prefix, const char* text) {
    std::string line = std::string(prefix) + text + "\n";
    unsigned long length = line.size();
    long outcome = 0;
    if (trace)
        ordinal_19(g_handle, line.c_str(), &length, &outcome);
    else
        ordinal_18(g_handle, line.c_str(), &length, &outcome);
}

void brant_log_sink(qvl_logger* sink, int level, const char* text) {
    int mask = sink ? sink->level_mask : 0;
    if (level & QVL_LOG_ERROR)
        write_line(false, "[hva error] ", text);
    if (level & QVL_LOG_WARNING)
        write_line(false, "[hva warning] ", text);
    if ((level & QVL_LOG_INFORM) && (mask & QVL_LOG_INFORM))
        write_line(false, "[hva inform] ", text);
    if ((level & QVL_LOG_TRACE) && (mask & QVL_LOG_TRACE))
        write_line(true, "[hva trace] ", text);
}

template <typename Stub>
brant_context* context_of(Stub* stub) {
    return stub ? static_cast<brant_context*>(stub->context) : nullptr;
}

// ---- Variables -----------------------------------------------------------

// A variable's value in the pool (NUL-terminated) and its length, or NULL.
char* brant_get_var_n(HTTPD_HANDLE handle, const char* name, qvl_pool* pool, int* size) {
    unsigned long name_length = std::strlen(name);
    unsigned long capacity = kVarBuffer;
    char* buffer = static_cast<char*>(pool_alloc(pool, capacity));
    if (!buffer)
        return nullptr;
    unsigned long length = capacity;
    long outcome = 0;
    ordinal_11(handle, name, &name_length, buffer, &length, &outcome);
    if (outcome == HTTPD_BUFFER_TOO_SMALL || (outcome == HTTPD_SUCCESS && length == capacity)) {
        capacity = length + 1;
        buffer = static_cast<char*>(pool_alloc(pool, capacity));
        if (!buffer)
            return nullptr;
        length = capacity;
        ordinal_11(handle, name, &name_length, buffer, &length, &outcome);
    }
    if (outcome != HTTPD_SUCCESS || length == 0 || length >= capacity)
        return nullptr;
    buffer[length] = '\0';
    if (size)
        *size = static_cast<int>(length);
    return buffer;
}

char* brant_get_var(HTTPD_HANDLE handle, const char* name, qvl_pool* pool) {
    return brant_get_var_n(handle, name, pool, nullptr);
}

// Decimal in 0 .. 2^31-1; -1 when absent or not such a number.
int brant_get_int_var(HTTPD_HANDLE handle, const char* name, qvl_pool* pool) {
    const char* text = brant_get_var(handle, name, pool);
    if (!text || !*text || std::strlen(text) > 10)
        return -1;
    long long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        v = v * 10 + (*p - '0');
    }
    return v > 0x7FFFFFFF ? -1 : static_cast<int>(v);
}

void brant_set_var_n(HTTPD_HANDLE handle, const char* name, const char* value, size_t size) {
    unsigned long name_length = std::strlen(name);
    unsigned long value_length = size;
    long outcome = 0;
    ordinal_12(handle, name, &name_length, value, &value_length, &outcome);
    if (outcome != HTTPD_SUCCESS)
        qvlu_log(g_logger, QVL_LOG_TRACE, "Unable to set brapi return code");
}

void brant_set_var(HTTPD_HANDLE handle, const char* name, const char* value) {
    brant_set_var_n(handle, name, value, std::strlen(value));
}

template <typename Stub>
void brant_fill_ssl(Stub* s, HTTPD_HANDLE handle, qvl_pool* pool, bool service) {
    const char* https = brant_get_var(handle, "HTTPS", pool);
    s->is_ssl = https && std::strcmp(https, "ON") == 0 ? 1 : 0;
    s->ssl_cert = nullptr;
    s->ssl_cert_len = 0;
    s->cipher = nullptr;
    if (s->is_ssl) {
        int length = 0;
        char* cert = brant_get_var_n(handle, "HTTPS_CLIENT_CERT", pool, &length);
        if (cert && service) {
            auto out = static_cast<unsigned char*>(pool_alloc(pool, length * 3 / 4 + 1));
            int n = 0;
            if (out && qvlu_base64_decode(cert, out, &n) == 0) {
                s->ssl_cert = out;
                s->ssl_cert_len = n;
            }
        } else if (cert) {
            s->ssl_cert = reinterpret_cast<const unsigned char*>(cert);
            s->ssl_cert_len = length;
        }
        if (cert && service)
            s->cipher = brant_get_var(handle, "HTTPS_KEYSIZE", pool);
    }
    s->scheme = pool_strdup(pool, s->is_ssl ? "https" : "http");
}

template <typename Stub>
void fill_request(Stub* s, brant_context* c) {
    HTTPD_HANDLE h = c->handle;
    qvl_pool* pool = &c->pool;
    s->version = 1;
    s->context = c;
    s->method = brant_get_var(h, "CLIENTMETHOD", pool);
    s->protocol = brant_get_var(h, "SERVER_PROTOCOL", pool);
    const char* actual = brant_get_var(h, "PRIVATE_ACTUAL_URI", pool);
    s->req_uri = actual ? actual : brant_get_var(h, "PPATH", pool);
    s->remote_addr = brant_get_var(h, "CLIENT_ADDR", pool);
    s->remote_host = brant_get_var(h, "CLIENT_NAME", pool);
    s->server_name = brant_get_var(h, "SERVER_NAME", pool);
    s->server_port = brant_get_int_var(h, "SERVER_PORT", pool);
    s->num_headers = brant_parse_headers(brant_get_var(h, "REQHDR", pool), &s->header_names,
                                         &s->header_values, pool);
}

// ---- Service callbacks ---------------------------------------------------

const char* brant_get_doc_root(qvl_request_stub*) {
    return nullptr;
}

int brant_read_cb(qvl_request_stub* stub, char* buffer, int size, int* count) {
    brant_context* c = context_of(stub);
    if (!c || !buffer || size < 0 || !count)
        return QVL_INVALID_INPUT;
    unsigned long length = static_cast<unsigned long>(size);
    long outcome = 0;
    ordinal_15(c->handle, buffer, &length, &outcome);
    *count = static_cast<int>(length);
    if (outcome == HTTPD_SUCCESS) {
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "brant_read_cb() = QVL_SUCCESS: attempted to read %d bytes, actually read %d "
                 "bytes",
                 size, *count);
        return QVL_SUCCESS;
    }
    if (outcome == HTTPD_EOF) {
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "brant_read_cb() = QVL_EOF: attempted to read %d bytes, actually read %d bytes",
                 size, *count);
        return *count == size ? QVL_SUCCESS : QVL_FAILURE;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE,
             "brant_read_cb() = QVL_FAILURE: HTTPD_read() failed: return code: %d\n",
             static_cast<int>(outcome));
    qvlu_log(g_logger, QVL_LOG_TRACE, "brant_read_cb() = HTTPD_read(%d, %d, %d, %d)\n",
             static_cast<int>(reinterpret_cast<std::uintptr_t>(c->handle)),
             static_cast<int>(reinterpret_cast<std::uintptr_t>(buffer)), size,
             static_cast<int>(outcome));
    return QVL_FAILURE;
}

int brant_prepare_for_write_cb(qvl_request_stub* stub, int status, const char* reason,
                               const char** names, const char** values, int count) {
    brant_context* c = context_of(stub);
    if (!c)
        return QVL_INVALID_INPUT;
    qvlu_log(g_logger, QVL_LOG_TRACE, "call prepare_for_write()\n");
    if (c->prepared) {
        qvlu_log(g_logger, QVL_LOG_ERROR,
                 "QVL specification violation!!! prepare_for_write() was already called\n");
        return QVL_FAILURE;
    }
    c->prepared = 1;
    c->status = status;
    char code[16];
    std::snprintf(code, sizeof code, "%d", status);
    brant_set_var(c->handle, "HTTP_RESPONSE", code);
    qvlu_log(g_logger, QVL_LOG_TRACE, "response code: %s\n", code);
    brant_set_var(c->handle, "HTTP_REASON", reason ? reason : "");
    qvlu_log(g_logger, QVL_LOG_TRACE, "response reason: %s\n", reason ? reason : "");
    qvlu_log(g_logger, QVL_LOG_TRACE, "Set headers: %d\n", count);
    for (int i = 0; names && values && i < count; ++i) {
        if (!names[i] || !values[i])
            continue;
        qvlu_log(g_logger, QVL_LOG_TRACE, "set header->%s: %s\n", names[i], values[i]);
        std::string var = std::string("HTTP_") + names[i];
        brant_set_var(c->handle, var.c_str(), values[i]);
    }
    return QVL_SUCCESS;
}

int brant_write_cb(qvl_request_stub* stub, const char* data, int size, int* written) {
    brant_context* c = context_of(stub);
    if (!c || !data || size < 0)
        return QVL_INVALID_INPUT;
    if (!c->prepared) {
        qvlu_log(g_logger, QVL_LOG_ERROR,
                 "QVL specification violation!!! prepare_for_write() was not called before "
                 "write()\n");
        return QVL_FAILURE;
    }
    c->written = 1;
    unsigned long length = static_cast<unsigned long>(size);
    long outcome = 0;
    ordinal_16(c->handle, data, &length, &outcome);
    if (written)
        *written = static_cast<int>(length);
    if (outcome == HTTPD_SUCCESS) {
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "brant_write_cb() = QVL_SUCCESS: attempted to write %d bytes, actually wrote %d "
                 "bytes\n",
                 size, static_cast<int>(length));
        return QVL_SUCCESS;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE,
             "brant_write_cb() = QVL_FAILURE: HTTPD_write() failed: return code: %d",
             static_cast<int>(outcome));
    return QVL_FAILURE;
}

int brant_send_error_cb(qvl_request_stub* stub, int status, const char* reason,
                        const char* message) {
    brant_context* c = context_of(stub);
    if (!c)
        return QVL_INVALID_INPUT;
    qvlu_log(g_logger, QVL_LOG_TRACE, "call send_error()\n");
    if (c->prepared) {
        qvlu_log(g_logger, QVL_LOG_ERROR,
                 "QVL specification violation!!! send_error() was called after "
                 "prepare_for_write()\n");
        return QVL_FAILURE;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "send_error(): prepare response for write\n");
    brant_prepare_for_write_cb(stub, status, reason, nullptr, nullptr, 0);
    if (message) {
        int length = static_cast<int>(std::strlen(message));
        qvlu_log(g_logger, QVL_LOG_TRACE, "send_error(): writing response message. length=%d\n",
                 length);
        int written = 0;
        brant_write_cb(stub, message, length, &written);
        c->written = 1;
        c->status = 200;
        qvlu_log(g_logger, QVL_LOG_ERROR, "%s\n", reason ? reason : "");
    } else {
        c->status = status;
    }
    return QVL_SUCCESS;
}

int brant_alias_translation_cb(qvl_request_stub* stub, const char* path, char* out, int size) {
    brant_context* c = context_of(stub);
    if (!c || !path || !out || size <= 0)
        return QVL_INVALID_INPUT;
    qvlu_log(g_logger, QVL_LOG_TRACE, "brant_alias_translation_cb(): lookup [%s]\n", path);
    unsigned long path_length = std::strlen(path);
    unsigned long length = static_cast<unsigned long>(size - 1);
    long outcome = 0;
    ordinal_23(c->handle, path, &path_length, out, &length, nullptr, nullptr, &outcome);
    if (outcome == HTTPD_SUCCESS && length < static_cast<unsigned long>(size)) {
        out[length] = '\0';
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "brant_alias_translation_cb() = QVL_SUCCESS: [%s] translated to [%s]\n", path,
                 out);
        return QVL_SUCCESS;
    }
    if (outcome == HTTPD_BUFFER_TOO_SMALL) {
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "brant_alias_translation_cb() = QVL_BUFFER_TOO_SMALL: need buffer size %d, but "
                 "recieved buffer size %d\n",
                 static_cast<int>(length + 1), size);
        return QVL_BUFFER_TOO_SMALL;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE,
             "brant_alias_translation_cb() = QVL_FAILURE: HTTPD_translate() failed: return "
             "code: %d\n",
             static_cast<int>(outcome));
    return QVL_FAILURE;
}

int brant_mime_translation_cb(qvl_request_stub* stub, const char* name, char* out, int size) {
    brant_context* c = context_of(stub);
    if (!c || !name || !out || size <= 0)
        return QVL_INVALID_INPUT;
    unsigned long name_length = std::strlen(name);
    unsigned long capacity = 64;
    char* buffer = static_cast<char*>(pool_alloc(&c->pool, capacity));
    unsigned long length = capacity - 1;
    long outcome = HTTPD_EOF;
    if (buffer)
        ordinal_21(c->handle, name, &name_length, buffer, &length, &outcome);
    // A server that keeps asking for more is given up after three rounds.
    for (int round = 1; buffer && outcome == HTTPD_BUFFER_TOO_SMALL; ++round) {
        if (round >= 3) {
            outcome = HTTPD_EOF;
            break;
        }
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "HTTPD_attributes() = HTTPD_BUFFER_TOO_SMALL: need buffer size %d\n",
                 static_cast<int>(length + 1));
        qvlu_log(g_logger, QVL_LOG_TRACE, "reallocate buffer with size %d\n",
                 static_cast<int>(length + 1));
        capacity = length + 1;
        buffer = static_cast<char*>(pool_alloc(&c->pool, capacity));
        length = capacity - 1;
        if (buffer)
            ordinal_21(c->handle, name, &name_length, buffer, &length, &outcome);
    }
    if (!buffer || outcome != HTTPD_SUCCESS || length >= capacity) {
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "brant_mime_translation_cb() = QVL_FAILURE: HTTPD_attributes() failed: return "
                 "code: %d\n",
                 static_cast<int>(outcome));
        return QVL_FAILURE;
    }
    buffer[length] = '\0';
    qvlu_log(g_logger, QVL_LOG_TRACE,
             "HTTPD_attributes() = HTTPD_SUCCESS: [%s] attribute are [%s]\n", name, buffer);
    const char** names = nullptr;
    const char** values = nullptr;
    int count = brant_parse_headers(buffer, &names, &values, &c->pool);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(names[i], "Content-Type") != 0)
            continue;
        size_t n = std::strlen(values[i]);
        if (n >= static_cast<size_t>(size)) {
            qvlu_log(g_logger, QVL_LOG_TRACE,
                     "brant_mime_translation_cb() = QVL_BUFFER_TOO_SMALL: need buffer size %d, "
                     "but recieved buffer size %d\n",
                     static_cast<int>(n + 1), size);
            qvlu_log(g_logger, QVL_LOG_TRACE,
                     "brant_mime_translation_cb() = QVL_BUFFER_TOO_SMALL: mime-type of [%s] is "
                     "[%s]\n",
                     name, values[i]);
            return QVL_BUFFER_TOO_SMALL;
        }
        std::memcpy(out, values[i], n + 1);
    }
    qvlu_log(g_logger, QVL_LOG_TRACE,
             "brant_mime_translation_cb() = QVL_SUCCESS: [%s] mime type is [%s]\n", name, out);
    return QVL_SUCCESS;
}

void* brant_malloc_cb(qvl_request_stub* stub, int size) {
    brant_context* c = context_of(stub);
    return c && size > 0 ? pool_alloc(&c->pool, static_cast<size_t>(size)) : nullptr;
}

// ---- Protect callbacks ---------------------------------------------------

int brant_reject_cb(qvl_protect_stub* stub, int status, const char* reason, const char* message) {
    brant_context* c = context_of(stub);
    if (!c)
        return QVL_INVALID_INPUT;
    c->status = status;
    qvlu_log(g_logger, QVL_LOG_TRACE, "brant_reject_cb() response code: %d; '%s'; '%s'\n", status,
             reason ? reason : "", message ? message : "");
    return QVL_SUCCESS;
}

int brant_add_header_cb(qvl_protect_stub* stub, const char* name, const char* value) {
    brant_context* c = context_of(stub);
    if (!c || !name)
        return QVL_INVALID_INPUT;
    qvlu_log(g_logger, QVL_LOG_TRACE, "brant_add_header_cb(): %s=%s\n", name, value ? value : "");
    std::string var = std::string("HTTP_") + name;
    brant_set_var(c->handle, var.c_str(), value ? value : "");
    return QVL_SUCCESS;
}

int brant_set_security_variables_cb(qvl_protect_stub* stub, const char* user, const char*,
                                    const unsigned char* credential, int length) {
    brant_context* c = context_of(stub);
    if (!c)
        return QVL_INVALID_INPUT;
    qvlu_log(g_logger, QVL_LOG_TRACE, "brant_set_security_variables_cb(): TBD");
    if (user)
        brant_set_var(c->handle, "USERNAME", user);
    // A credential is bytes: exactly its length, zeros included.
    if (credential)
        brant_set_var_n(c->handle, "PRIVATE_CREDENTIAL", reinterpret_cast<const char*>(credential),
                        length > 0 ? static_cast<size_t>(length) : 0);
    return QVL_SUCCESS;
}

void* brant_protect_malloc_cb(qvl_protect_stub* stub, int size) {
    brant_context* c = context_of(stub);
    return c && size > 0 ? pool_alloc(&c->pool, static_cast<size_t>(size)) : nullptr;
}

// ---- Stubs ---------------------------------------------------------------

void init_context(brant_context* c, HTTPD_HANDLE handle, char* buffer) {
    std::memset(c, 0, sizeof *c);
    c->handle = handle;
    c->status = 200;
    pool_init(&c->pool, buffer, kPoolBuffer);
}

void build_service_stub(qvl_request_stub* s, brant_context* c) {
    clear_service_stub(s);
    fill_request(s, c);
    HTTPD_HANDLE h = c->handle;
    s->remote_user = brant_get_var(h, "REMOTE_USER", &c->pool);
    s->auth_type = brant_get_var(h, "AUTH_TYPE", &c->pool);
    s->query_string = brant_get_var(h, "QUERY_STRING", &c->pool);
    s->content_type = brant_get_var(h, "CONTENT_TYPE", &c->pool);
    int length = brant_get_int_var(h, "CONTENT_LENGTH", &c->pool);
    s->content_length = length > 0 ? length : 0;
    brant_fill_ssl(s, h, &c->pool, true);
    int cred_length = 0;
    s->cred_buf = reinterpret_cast<const unsigned char*>(
        brant_get_var_n(h, "PRIVATE_CREDENTIAL", &c->pool, &cred_length));
    s->cred_buf_len = s->cred_buf ? cred_length : 0;
    s->host_id = 0;
    s->get_doc_root = brant_get_doc_root;
    s->read = brant_read_cb;
    s->alias_translation = brant_alias_translation_cb;
    s->mime_translation = brant_mime_translation_cb;
    s->write = brant_write_cb;
    s->prepare_for_write = brant_prepare_for_write_cb;
    s->send_error = brant_send_error_cb;
    s->malloc = brant_malloc_cb;
}

void build_protect_stub(qvl_protect_stub* s, brant_context* c) {
    clear_protect_stub(s);
    fill_request(s, c);
    brant_fill_ssl(s, c->handle, &c->pool, false);
    s->reject = brant_reject_cb;
    s->add_header = brant_add_header_cb;
    s->set_security_variables = brant_set_security_variables_cb;
    s->malloc = brant_protect_malloc_cb;
}

// Without a router object every exit leaves the request to the server; the
// first exit of a request says so once.
bool have_router(bool report) {
    if (g_router)
        return true;
    if (report)
        qvlu_log(g_logger, QVL_LOG_ERROR, "No router object: the request is left to the server\n");
    return false;
}

}  // namespace

BRANT_EXPORT void init_exit(HTTPD_HANDLE handle, void*, void*, long* rc) {
    if (!rc)
        return;
    pool_init(&g_init_pool, g_init_buffer, kPoolBuffer);
    *rc = 200;
    g_handle = handle;
    const char* path = brant_get_var(handle, "INIT_STRING", &g_init_pool);
    g_props = path ? load_properties(path, g_logger) : nullptr;
    bool level_read = false;
    if (!g_props) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Failed to load bootstrap properties file: %s\n",
                 str_or_null(path));
        *rc = 500;
    } else {
        int mask = 0;
        if (cfg_get_plugin_log_level(g_props, &mask, g_logger) == 0) {
            g_sink.level_mask = mask;
            level_read = true;
        }
        qvl_logger* head = nullptr;
        g_logger = qvlu_init_logger(g_props, "brant", &g_sink, &head) == 0 && head ? head : &g_sink;
        if (!validate_bootstrap_props(g_props, g_logger)) {
            qvlu_log(g_logger, QVL_LOG_ERROR, "Failed to validate bootstrap properties file: %s\n",
                     path);
            *rc = 500;
        }
    }
    if (*rc == 200 && level_read) {
        auto init = static_cast<se_init_data*>(pool_alloc(&g_init_pool, sizeof(se_init_data)));
        const char* name = brant_get_var(handle, "SERVER_NAME", &g_init_pool);
        if (!init) {
            qvlu_log(g_logger, QVL_LOG_ERROR, "init_exit:  memory allocation failure\n");
            *rc = 500;
        } else {
            create_qvl_init_data(init, 1, path, brant_get_int_var(handle, "SERVER_PORT", &g_init_pool),
                                 name ? name : "localhost",
                                 brant_get_var(handle, "SERVER_SOFTWARE", &g_init_pool), g_logger);
            dump_qvl_init_data(g_logger, init);
            int code = qvlu_create_qvl_obj(g_props, &g_router, init, QVL_KIND_PLAIN, g_logger);
            qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_init() return code: %d\n", code);
            if (code != 0)
                *rc = 500;
        }
    }
    if (*rc != 200)
        pool_destroy(&g_init_pool);
}

BRANT_EXPORT void nametrans_exit(HTTPD_HANDLE handle, long* rc) {
    if (!rc)
        return;
    *rc = 0;
    if (!have_router(true))
        return;
    alignas(8) char buffer[kPoolBuffer];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    const char* path = brant_get_var(handle, "PPATH", &pool);
    const char* name = brant_get_var(handle, "SERVER_NAME", &pool);
    int port = brant_get_int_var(handle, "SERVER_PORT", &pool);
    int flag = 0;
    int code = g_router->qvl_is_servlet_uri(g_router, &flag, path, name, port);
    if (code != 0) {
        *rc = 500;
    } else if (flag == 1) {
        brant_set_var(handle, "PRIVATE_ACTUAL_URI", path);
        brant_set_var(handle, "PPATH", kMarker);
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "nametrans_exit return_code: %d\n", static_cast<int>(*rc));
    pool_destroy(&pool);
}

BRANT_EXPORT void authorization_exit(HTTPD_HANDLE handle, long* rc) {
    if (!rc)
        return;
    *rc = 0;
    qvlu_log(g_logger, QVL_LOG_TRACE, "In authorization_exit\n");
    if (!have_router(false))
        return;
    alignas(8) char buffer[kPoolBuffer];
    brant_context c;
    init_context(&c, handle, buffer);
    const char* actual = brant_get_var(handle, "PRIVATE_ACTUAL_URI", &c.pool);
    qvl_request_info info = {actual ? actual : brant_get_var(handle, "PPATH", &c.pool),
                             brant_get_var(handle, "SERVER_NAME", &c.pool),
                             brant_get_var(handle, "CLIENTMETHOD", &c.pool),
                             brant_get_int_var(handle, "SERVER_PORT", &c.pool)};
    int flag = 0;
    int code = g_router->qvl_is_request_protected(g_router, &flag, &info);
    if (code != 0) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "qvl_is_request_protected returned %d\n", code);
        *rc = 500;
    } else if (!flag) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "Request is not protected\n");
    } else {
        qvlu_log(g_logger, QVL_LOG_TRACE, "Request is protected\n");
        qvl_protect_stub stub;
        build_protect_stub(&stub, &c);
        dump_protect_stub(g_logger, &stub);
        code = g_router->qvl_protect(g_router, &stub);
        if (code != 0) {
            qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_protect() Failed: return code: %d\n", code);
            *rc = 500;
        } else {
            *rc = c.status;
        }
    }
    pool_destroy(&c.pool);
}

BRANT_EXPORT void service_exit(HTTPD_HANDLE handle, long* rc) {
    if (!rc)
        return;
    *rc = 200;
    if (!have_router(false)) {
        *rc = 0;
        return;
    }
    alignas(8) char buffer[kPoolBuffer];
    brant_context c;
    init_context(&c, handle, buffer);
    const char* uri = brant_get_var(handle, "PRIVATE_ACTUAL_URI", &c.pool);
    const char* name = brant_get_var(handle, "SERVER_NAME", &c.pool);
    int port = brant_get_int_var(handle, "SERVER_PORT", &c.pool);
    if (!uri) {
        uri = brant_get_var(handle, "PPATH", &c.pool);
        int flag = 0;
        int code = g_router->qvl_is_servlet_uri(g_router, &flag, uri, name, port);
        bool servlet = code == 0 && flag;
        qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_is_servlet_uri(): %s\n", servlet ? "TRUE" : "FALSE");
        if (!servlet) {
            *rc = 0;
            pool_destroy(&c.pool);
            return;
        }
    }
    qvl_request_stub stub;
    build_service_stub(&stub, &c);
    dump_service_stub(g_logger, &stub);
    brant_set_var(handle, "HTTP_CONTENT_TYPE", "text/html");
    int code = g_router->qvl_service(g_router, &stub);
    bool failed_silently = false;
    if (code != 0) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_service() Failed: return code: %d\n", code);
        // Nothing reached the client: a failure, not a success.
        failed_silently = !c.prepared && !c.written;
    }
    *rc = failed_silently ? 500 : c.status == 500 ? 200 : c.status;
    qvlu_log(g_logger, QVL_LOG_TRACE, "service_exit return_code: %d\n", static_cast<int>(*rc));
    pool_destroy(&c.pool);
}

BRANT_EXPORT void term_exit(HTTPD_HANDLE, long* rc) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_destroy()");
    int code = g_router ? g_router->qvl_destroy(g_router, &g_router) : 1;
    qvlu_close_logger(&g_logger);
    g_logger = &g_sink;
    qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_destroy() return code: %d\n", code);
    if (rc)
        *rc = code == 0 ? 200 : 500;
    pool_destroy(&g_init_pool);
}
