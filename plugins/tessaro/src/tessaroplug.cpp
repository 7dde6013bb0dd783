// The servlet-engine filter of the Tessaro server: for each request it runs
// the engine's authentication when the router says so, then serves servlet
// URLs through the router; headers the engine added while authenticating a
// request the server then serves go on the server's response.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvladapt.h"
#include "qvlconfig.h"
#include "qvlloader.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlrecords.h"
#include "qvlvalidate.h"
#include "txapi.h"
#include "txheaders.h"

#define TX_EXPORT extern "C" __attribute__((visibility("default")))

TX_EXPORT int FilterInit(TX_FILTER_VERSION* version);
TX_EXPORT int HttpFilterProc(TX_FILTER_CONTEXT* fc, unsigned long event, void* data);
TX_EXPORT int TerminateFilter(void);

namespace {

constexpr int kInitPool = 16384;
constexpr int kRequestPool = 32768;
constexpr unsigned long kVarSize = 512;
constexpr unsigned long kQuerySize = 8192;
constexpr const char* k401Text = "\r\n401 Access Denied\n";

void quiet_sink(qvl_logger*, int, const char*) {}

// ---- Process state (written only by FilterInit and TerminateFilter) -------

alignas(8) char g_init_buffer[kInitPool];
qvl_pool g_init_pool;
qvl_logger g_sink = {1, nullptr, QVL_LOG_INFORM | QVL_LOG_WARNING | QVL_LOG_ERROR, nullptr,
                     quiet_sink};
qvl_logger* g_logger = &g_sink;
se_init_data* g_init = nullptr;
qvl_obj* g_router = nullptr;
qvl_props* g_props = nullptr;

struct tx_context {
    TX_FILTER_CONTEXT* fc;
    int status;
    int written;
    int prepared;
    qvl_pool* pool;
    const char** names;  // the queued headers
    const char** values;
    int count;
    int capacity;
    const unsigned char* cred;
    int cred_len;
    const char* user;
    const char* auth_type;
    int consumed;
};

unsigned hex32(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

template <typename Stub>
tx_context* context_of(Stub* stub) {
    return stub ? static_cast<tx_context*>(stub->context) : nullptr;
}

const char* or_empty(const char* t) {
    return t ? t : "";
}

// A server variable in a new pool buffer; the empty answer is NULL.
char* get_var(TX_FILTER_CONTEXT* fc, qvl_pool* pool, const char* name,
              unsigned long size = kVarSize) {
    char* buffer = static_cast<char*>(pool_alloc(pool, size));
    unsigned long error = 0;
    if (!buffer || !fc->GetServerVariable(fc, name, buffer, size, &error))
        return nullptr;
    buffer[size - 1] = '\0';
    return *buffer ? buffer : nullptr;
}

int get_int_var(TX_FILTER_CONTEXT* fc, qvl_pool* pool, const char* name) {
    const char* text = get_var(fc, pool, name);
    if (!text || std::strlen(text) > 10)
        return -1;
    long long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        v = v * 10 + (*p - '0');
    }
    return v > 0x7FFFFFFF ? -1 : static_cast<int>(v);
}

char* cut_query(char* url) {
    if (url) {
        char* q = std::strchr(url, '?');
        if (q)
            *q = '\0';
    }
    return url;
}

// "name: value\r\n" for each complete pair, then "\r\n" when closing.
char* tessaro_process_queued_hdrs(tx_context* c, const char** names, const char** values,
                                  int count, bool closing) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "tessaro_process_queued_hdrs: num_headers = %d\n", count);
    std::string text;
    for (int i = 0; names && values && i < count; ++i)
        if (names[i] && values[i])
            text += std::string(names[i]) + ": " + values[i] + "\r\n";
    if (closing)
        text += "\r\n";
    return pool_strdup(c->pool, text.c_str());
}

template <typename Stub>
void fill_request(Stub* s, tx_context* c, TX_REQUEST* req, const char* raw, size_t raw_length,
                  const tx_context* carried) {
    TX_FILTER_CONTEXT* fc = c->fc;
    qvl_pool* pool = c->pool;
    const char* https = get_var(fc, pool, "HTTPS");
    bool secure = https && std::strcmp(https, "ON") == 0;
    s->version = 1;
    s->context = c;
    s->scheme = pool_strdup(pool, secure ? "https" : "http");
    s->method = get_var(fc, pool, "REQUEST_METHOD");
    s->protocol = req->Protocol;
    s->req_uri = cut_query(req->URL);
    s->remote_addr = get_var(fc, pool, "REMOTE_ADDR");
    const char* host = get_var(fc, pool, "REMOTE_HOST");
    s->remote_host = host ? host : s->remote_addr;
    s->remote_user = carried && carried->user ? carried->user : get_var(fc, pool, "REMOTE_USER");
    s->auth_type = carried && carried->auth_type ? carried->auth_type : get_var(fc, pool, "AUTH_TYPE");
    s->query_string = get_var(fc, pool, "QUERY_STRING", kQuerySize);
    s->server_name = get_var(fc, pool, "SERVER_NAME");
    s->server_port = get_int_var(fc, pool, "SERVER_PORT");
    s->is_ssl = secure ? 1 : 0;
    s->ssl_cert = req->ClientCert;
    s->ssl_cert_len = req->ClientCert ? static_cast<int>(req->ClientCertLen) : 0;
    s->cipher = get_var(fc, pool, "HTTPS_KEYSIZE");
    s->content_type = get_var(fc, pool, "CONTENT_TYPE");
    int length = get_int_var(fc, pool, "CONTENT_LENGTH");
    s->content_length = length > 0 ? length : 0;
    s->num_headers = tessaro_parse_raw_headers(raw, raw_length, carried ? carried->names : nullptr,
                                       carried ? carried->values : nullptr,
                                       carried ? carried->count : 0, pool, &s->header_names,
                                       &s->header_values);
}

// ---- Service callbacks ---------------------------------------------------

const char* get_doc_root(qvl_request_stub*) {
    return nullptr;
}

int tessaro_read_cb(qvl_request_stub* stub, char* buffer, int size, int* count) {
    tx_context* c = context_of(stub);
    if (!c || !buffer || size < 0 || !count)
        return QVL_INVALID_INPUT;
    const char* contents = nullptr;
    unsigned long total = 0, error = 0;
    if (!c->fc->GetRequestContents(c->fc, &contents, &total, &error)) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "tessaro_read_cb() failed with return code %d\n",
                 static_cast<int>(error));
        return QVL_FAILURE;
    }
    if (c->consumed == 0)
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "tessaro_read_cb() = QVL_SUCCESS: attempted to read %d bytes, actually "
                 "available %d bytes\n",
                 size, static_cast<int>(total));
    unsigned long rest = total > static_cast<unsigned long>(c->consumed) ? total - c->consumed : 0;
    int n = static_cast<int>(rest < static_cast<unsigned long>(size) ? rest : size);
    if (n > 0)
        std::memcpy(buffer, contents + c->consumed, static_cast<size_t>(n));
    *count = n;
    c->consumed += n;
    return QVL_SUCCESS;
}

int send_header(tx_context* c, int status, const char* reason, const char* text) {
    TX_SEND_HEADER record = {static_cast<unsigned long>(status), reason, text};
    unsigned long error = 0;
    c->fc->ServerSupport(c->fc, TX_SEND_RESPONSE_HEADER, &record, nullptr, 0, &error);
    return static_cast<int>(error);
}

const char* with_401_text(tx_context* c, int status, const char* text) {
    if (status != 401)
        return text;
    std::string all = std::string(or_empty(text)) + "\r\n" + k401Text;
    return pool_strdup(c->pool, all.c_str());
}

int tessaro_prep_write_cb(qvl_request_stub* stub, int status, const char* reason,
                          const char** names, const char** values, int count) {
    tx_context* c = context_of(stub);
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
    qvlu_log(g_logger, QVL_LOG_TRACE, "response code: %d\n", status);
    qvlu_log(g_logger, QVL_LOG_TRACE, "response reason: %s\n", or_empty(reason));
    const char* text =
        with_401_text(c, status, tessaro_process_queued_hdrs(c, names, values, count, true));
    qvlu_log(g_logger, QVL_LOG_TRACE, "headerText=%s\n", or_empty(text));
    int error = send_header(c, status, reason, or_empty(text));
    qvlu_log(g_logger, QVL_LOG_TRACE, "tessaro_prep_write_cb(), ServerSupport call rc = %d\n",
             error);
    return error != 0 ? QVL_FAILURE : QVL_SUCCESS;
}

int tessaro_write_cb(qvl_request_stub* stub, const char* data, int length, int* count) {
    tx_context* c = context_of(stub);
    if (!c || !data || length < 0)
        return QVL_INVALID_INPUT;
    if (!c->prepared) {
        qvlu_log(g_logger, QVL_LOG_ERROR,
                 "QVL specification violation!!! prepare_for_write() was not called before "
                 "write()\n");
        return QVL_FAILURE;
    }
    c->written = 1;
    unsigned long error = 0;
    if (c->fc->WriteClient(c->fc, data, static_cast<unsigned long>(length), 0, &error)) {
        if (count)
            *count = length;
        qvlu_log(g_logger, QVL_LOG_TRACE, "tessaro_write_cb() == QVL_SUCCESS:  wrote %d bytes\n",
                 length);
        return QVL_SUCCESS;
    }
    if (count)
        *count = 0;
    qvlu_log(g_logger, QVL_LOG_ERROR, "tessaro_write_cb() returned error %d\n",
             static_cast<int>(error));
    return QVL_FAILURE;
}

int tessaro_send_error_cb(qvl_request_stub* stub, int status, const char* reason,
                          const char* message) {
    tx_context* c = context_of(stub);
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
    tessaro_prep_write_cb(stub, status, reason, nullptr, nullptr, 0);
    if (message) {
        int length = static_cast<int>(std::strlen(message));
        qvlu_log(g_logger, QVL_LOG_TRACE, "send_error(): writing response message. length=%d\n",
                 length);
        int written = 0;
        tessaro_write_cb(stub, message, length, &written);
        qvlu_log(g_logger, QVL_LOG_ERROR, "%s\n", or_empty(reason));
    }
    return QVL_SUCCESS;
}

int not_supported(qvl_request_stub*, const char*, char*, int) {
    return QVL_NOT_SUPPORTED;
}

void* service_malloc(qvl_request_stub* stub, int size) {
    tx_context* c = context_of(stub);
    return c && size > 0 ? pool_alloc(c->pool, static_cast<size_t>(size)) : nullptr;
}

// ---- Protect callbacks ---------------------------------------------------

int tessaro_reject_cb(qvl_protect_stub* stub, int status, const char* reason, const char* message) {
    tx_context* c = context_of(stub);
    if (!c)
        return QVL_INVALID_INPUT;
    c->status = status;
    qvlu_log(g_logger, QVL_LOG_TRACE, "tessaro_reject_cb() response code: %d; '%s'; '%s'\n",
             status, or_empty(reason), or_empty(message));
    qvlu_log(g_logger, QVL_LOG_TRACE, "response code: %d\n", status);
    qvlu_log(g_logger, QVL_LOG_TRACE, "response reason: %s\n", or_empty(message));
    qvlu_log(g_logger, QVL_LOG_TRACE, "reject_phrase: %s\n", or_empty(reason));
    const char* text = with_401_text(
        c, status, tessaro_process_queued_hdrs(c, c->names, c->values, c->count, true));
    qvlu_log(g_logger, QVL_LOG_TRACE, "headerText: %s\n", or_empty(text));
    send_header(c, status, message, or_empty(text));
    qvlu_log(g_logger, QVL_LOG_TRACE, "done setting headers\n");
    return QVL_SUCCESS;
}

int tessaro_add_header_cb(qvl_protect_stub* stub, const char* name, const char* value) {
    tx_context* c = context_of(stub);
    if (!c)
        return QVL_INVALID_INPUT;
    qvlu_log(g_logger, QVL_LOG_TRACE, "tessaro_add_header_cb(): %s=%s\n", or_empty(name),
             or_empty(value));
    if (c->count == c->capacity) {
        int grown = c->capacity + 5;
        auto names = static_cast<const char**>(pool_alloc(c->pool, sizeof(char*) * grown));
        auto values = static_cast<const char**>(pool_alloc(c->pool, sizeof(char*) * grown));
        if (!names || !values)
            return QVL_NO_MEMORY;
        for (int i = 0; i < c->count; ++i) {
            names[i] = c->names[i];
            values[i] = c->values[i];
        }
        c->names = names;
        c->values = values;
        c->capacity = grown;
    }
    c->names[c->count] = name ? pool_strdup(c->pool, name) : nullptr;
    c->values[c->count] = value ? pool_strdup(c->pool, value) : nullptr;
    ++c->count;
    return QVL_SUCCESS;
}

int tessaro_set_security_variables_cb(qvl_protect_stub* stub, const char* user, const char* type,
                                      const unsigned char* credential, int length) {
    tx_context* c = context_of(stub);
    if (!c)
        return QVL_INVALID_INPUT;
    qvlu_log(g_logger, QVL_LOG_TRACE, "tessaro_set_security_variables_cb()");
    c->user = user ? pool_strdup(c->pool, user) : nullptr;
    c->auth_type = type ? pool_strdup(c->pool, type) : nullptr;
    // Bytes, not a text: exactly length of them, zeros included.
    c->cred = nullptr;
    c->cred_len = 0;
    if (credential && length > 0) {
        auto copy = static_cast<unsigned char*>(pool_alloc(c->pool, static_cast<size_t>(length)));
        if (!copy)
            return QVL_NO_MEMORY;
        std::memcpy(copy, credential, static_cast<size_t>(length));
        c->cred = copy;
        c->cred_len = length;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "cred_buf_len = %d\n", c->cred_len);
    return QVL_SUCCESS;
}

void* protect_malloc(qvl_protect_stub* stub, int size) {
    tx_context* c = context_of(stub);
    return c && size > 0 ? pool_alloc(c->pool, static_cast<size_t>(size)) : nullptr;
}

// ---- The request stage ---------------------------------------------------

void init_context(tx_context* c, TX_FILTER_CONTEXT* fc, qvl_pool* pool) {
    std::memset(c, 0, sizeof *c);
    c->fc = fc;
    c->status = 200;
    c->pool = pool;
}

bool raw_headers(TX_REQUEST_HEADERS* data, TX_FILTER_CONTEXT* fc, const char** text,
                 unsigned long* length) {
    unsigned long error = 0;
    *text = nullptr;
    *length = 0;
    return data && data->GetRawHeaders && data->GetRawHeaders(fc, text, length, &error);
}

enum Phase { kContinue, kRejected, kError };

Phase Authenticate(TX_FILTER_CONTEXT* fc, TX_REQUEST_HEADERS* data, qvl_pool* pool,
                   tx_context* carried) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "In Authenticate\n");
    TX_REQUEST* req = nullptr;
    unsigned long error = 0;
    if (!fc->GetRequest(fc, &req, &error) || !req || !req->URL)
        return kError;
    qvlu_log(g_logger, QVL_LOG_TRACE, "orig_uri = %s\n", req->URL);
    cut_query(req->URL);
    size_t urllen = std::strlen(req->URL);
    if (urllen > 0 && std::strchr(req->URL, '%'))
        unescape_url(req->URL, static_cast<int>(urllen + 1), g_logger);
    qvlu_log(g_logger, QVL_LOG_TRACE, "urilen = %d\n", static_cast<int>(std::strlen(req->URL)));
    qvl_request_info info = {req->URL, get_var(fc, pool, "SERVER_NAME"),
                             get_var(fc, pool, "REQUEST_METHOD"),
                             get_int_var(fc, pool, "SERVER_PORT")};
    int flag = 0;
    int rc = g_router->qvl_is_request_protected(g_router, &flag, &info);
    if (rc != 0) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "qvl_is_request_protected returned %d\n", rc);
        return kError;
    }
    if (!flag) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "Request is not protected\n");
        return kContinue;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "Request is protected\n");
    tx_context c;
    init_context(&c, fc, pool);
    const char* raw = nullptr;
    unsigned long raw_length = 0;
    raw_headers(data, fc, &raw, &raw_length);
    qvl_protect_stub stub;
    clear_protect_stub(&stub);
    fill_request(&stub, &c, req, raw, raw_length, nullptr);
    stub.reject = tessaro_reject_cb;
    stub.add_header = tessaro_add_header_cb;
    stub.set_security_variables = tessaro_set_security_variables_cb;
    stub.malloc = protect_malloc;
    dump_protect_stub(g_logger, &stub);
    rc = g_router->qvl_protect(g_router, &stub);
    if (rc != 0) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_protect() Failed: return code: %d\n", rc);
        return kError;
    }
    if (c.status != 200)
        return kRejected;
    *carried = c;
    return kContinue;
}

int Service_Request(TX_FILTER_CONTEXT* fc, TX_REQUEST_HEADERS* data, qvl_pool* pool,
                    tx_context* carried) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "Service Request entry\n");
    TX_REQUEST* req = nullptr;
    unsigned long error = 0;
    if (!fc->GetRequest(fc, &req, &error) || !req || !req->URL)
        return TX_ERROR;
    cut_query(req->URL);
    const char* host = get_var(fc, pool, "SERVER_NAME");
    int port = get_int_var(fc, pool, "SERVER_PORT");
    int flag = 0;
    int result;
    if (g_router->qvl_is_servlet_uri(g_router, &flag, req->URL, host, port) != 0) {
        result = TX_ERROR;
    } else if (flag) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_is_servlet_uri(): TRUE\n");
        tx_context c;
        init_context(&c, fc, pool);
        c.names = carried->names;
        c.values = carried->values;
        c.count = carried->count;
        c.capacity = carried->capacity;
        const char* raw = nullptr;
        unsigned long raw_length = 0;
        raw_headers(data, fc, &raw, &raw_length);
        qvl_request_stub stub;
        clear_service_stub(&stub);
        fill_request(&stub, &c, req, raw, raw_length, carried);
        stub.host_id = 0;
        stub.cred_buf = carried->cred;
        stub.cred_buf_len = carried->cred_len;
        stub.get_doc_root = get_doc_root;
        stub.read = tessaro_read_cb;
        stub.alias_translation = not_supported;
        stub.mime_translation = not_supported;
        stub.write = tessaro_write_cb;
        stub.prepare_for_write = tessaro_prep_write_cb;
        stub.send_error = tessaro_send_error_cb;
        stub.malloc = service_malloc;
        dump_service_stub(g_logger, &stub);
        int rc = g_router->qvl_service(g_router, &stub);
        if (rc != 0) {
            qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_service() Failed: return code: %d\n", rc);
            result = TX_ERROR;
        } else {
            result = TX_FINISHED;
        }
    } else {
        qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_is_servlet_uri(): FALSE\n");
        result = TX_CONTINUE;
        if (carried->count > 0) {
            tx_context c;
            init_context(&c, fc, pool);
            const char* text =
                tessaro_process_queued_hdrs(&c, carried->names, carried->values, carried->count,
                                            false);
            qvlu_log(g_logger, QVL_LOG_TRACE, "Service_Request: Saving header string: %s\n",
                     or_empty(text));
            size_t length = std::strlen(or_empty(text));
            unsigned long alloc_error = 0;
            char* saved = static_cast<char*>(fc->AllocMem(fc, length + 1, &alloc_error));
            if (!saved) {
                qvlu_log(g_logger, QVL_LOG_WARNING,
                         "Service_Request: Unable to allocate %d bytes for response headers. "
                         "Error = %d\n",
                         static_cast<int>(length + 1), static_cast<int>(alloc_error));
            } else {
                std::memcpy(saved, or_empty(text), length + 1);
                fc->pFilterContext = saved;
            }
        } else {
            qvlu_log(g_logger, QVL_LOG_TRACE, "Service_Request: No queued headers\n");
        }
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "service_exit return_code: %d\n", result);
    return result;
}

int request_stage(TX_FILTER_CONTEXT* fc, TX_REQUEST_HEADERS* data) {
    alignas(8) char buffer[kRequestPool];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    fc->pFilterContext = nullptr;
    tx_context carried;
    init_context(&carried, fc, &pool);
    int result;
    switch (Authenticate(fc, data, &pool, &carried)) {
        case kError:
            result = TX_ERROR;
            break;
        case kRejected:
            result = TX_FINISHED;
            break;
        default:
            result = Service_Request(fc, data, &pool, &carried);
    }
    pool_destroy(&pool);
    return result;
}

int Response(TX_FILTER_CONTEXT* fc, TX_RESPONSE* data) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "Response: context = %x code = %d reason = %s\n", hex32(fc),
             data ? static_cast<int>(data->ResponseCode) : 0,
             data ? or_empty(data->ReasonText) : "");
    const char* text = static_cast<const char*>(fc->pFilterContext);
    if (text && data && data->AddHeader) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "Response: Adding header string: %s\n", text);
        unsigned long error = 0;
        data->AddHeader(fc, text, &error);
        qvlu_log(g_logger, QVL_LOG_TRACE, "Response: AddHeader return code = %d\n",
                 static_cast<int>(error));
    } else {
        qvlu_log(g_logger, QVL_LOG_TRACE, "Response: No queued headers\n");
    }
    return TX_FINISHED;
}

void failed(int code) {
    pool_destroy(&g_init_pool);
    std::printf("\nHalvane TXAPI filter initialization failed. Return code = %x\n", code);
    std::fflush(stdout);
}

}  // namespace

TX_EXPORT int FilterInit(TX_FILTER_VERSION* version) {
    if (!version)
        return TX_FILTER_FAILED;
    version->FilterVersion = 2;
    version->EventMask = TX_EVENT_REQUEST | TX_EVENT_RESPONSE;
    std::snprintf(version->FilterDesc, sizeof version->FilterDesc, "%s", "Halvane TXAPI Filter");
    pool_init(&g_init_pool, g_init_buffer, kInitPool);
    const char* path = get_bootstrap_location(&g_init_pool);
    g_props = path ? load_properties(path, g_logger) : nullptr;
    if (!g_props) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Failed to load bootstrap properties file: %s\n",
                 str_or_null(path));
        failed(1);
        return TX_FILTER_FAILED;
    }
    int mask = 0;
    if (cfg_get_plugin_log_level(g_props, &mask, g_logger) == 0)
        g_sink.level_mask = mask;
    qvl_logger* head = nullptr;
    g_logger = qvlu_init_logger(g_props, "tessaro", &g_sink, &head) == 0 && head ? head : &g_sink;
    if (!validate_bootstrap_props(g_props, g_logger)) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Failed to validate bootstrap properties file: %s\n",
                 path);
        failed(1);
        return TX_FILTER_FAILED;
    }
    char software[64];
    std::snprintf(software, sizeof software, "Tessaro %d",
                  static_cast<int>(version->ServerFilterVersion));
    g_init = static_cast<se_init_data*>(pool_alloc(&g_init_pool, sizeof(se_init_data)));
    int rc = create_qvl_init_data(g_init, 1, path, 80, "localhost",
                                  pool_strdup(&g_init_pool, software), g_logger);
    if (rc != 0) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "init_exit:  create_qvl_init_data failed: %d\n", rc);
        failed(rc);
        return TX_FILTER_FAILED;
    }
    dump_qvl_init_data(g_logger, g_init);
    rc = qvlu_create_qvl_obj(g_props, &g_router, g_init, QVL_KIND_PLAIN, g_logger);
    qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_init() return code: %d\n", rc);
    if (rc != 0) {
        failed(rc);
        return TX_FILTER_FAILED;
    }
    std::printf("\nHalvane TXAPI filter loaded\n");
    std::fflush(stdout);
    return TX_FILTER_READY;
}

TX_EXPORT int HttpFilterProc(TX_FILTER_CONTEXT* fc, unsigned long event, void* data) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "HttpFilterProc: eventType = %d context = %x\n",
             static_cast<int>(event), hex32(fc));
    if (!fc || !g_router)
        return TX_CONTINUE;
    switch (event) {
        case TX_EVENT_REQUEST:
            return request_stage(fc, static_cast<TX_REQUEST_HEADERS*>(data));
        case TX_EVENT_RESPONSE:
            return Response(fc, static_cast<TX_RESPONSE*>(data));
        default:
            return TX_CONTINUE;
    }
}

TX_EXPORT int TerminateFilter(void) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "TerminateFilter()");
    int rc = g_router ? g_router->qvl_destroy(g_router, &g_router) : 1;
    qvlu_close_logger(&g_logger);
    g_logger = &g_sink;
    qvlu_log(g_logger, QVL_LOG_TRACE, "TerminateFilter() return code: %d\n", rc);
    pool_destroy(&g_init_pool);
    std::printf("\nHalvane TXAPI filter unloaded\n");
    std::fflush(stdout);
    return TX_FILTER_READY;
}
