// The servlet-engine adapter of the NSAPI server: server application
// functions that ask the router library about each request and serve the
// engine's callbacks with the server's functions.
#include <pthread.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nsapi.h"
#include "nsstub.h"
#include "qvladapt.h"
#include "qvlloader.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlrecords.h"
#include "qvlutil.h"
#include "qvlvalidate.h"

#define NS_EXPORT extern "C" __attribute__((visibility("default")))

NS_EXPORT int init_exit(pblock* pb, Session* sn, Request* rq);
NS_EXPORT int service_exit(pblock* pb, Session* sn, Request* rq);
NS_EXPORT int auth_exit(pblock* pb, Session* sn, Request* rq);
NS_EXPORT int term_exit(pblock* pb, Session* sn, Request* rq);
NS_EXPORT int printpblocks(pblock* pb, Session* sn, Request* rq);

namespace {

constexpr int kPoolBuffer = 16384;
constexpr int kHostBuffer = 1024;

void ns_log_sink(qvl_logger* sink, int level, const char* text);

// ---- Process state (written only by init_exit) ---------------------------

int g_initialised = 0;
qvl_logger g_server_sink = {1, nullptr, QVL_LOG_WARNING | QVL_LOG_ERROR, nullptr, ns_log_sink};
qvl_logger* g_logger = &g_server_sink;
const char* g_server_name = "localhost";
int g_port = 0;
qvl_props* g_props = nullptr;
se_init_data* g_init = nullptr;
qvl_obj* g_router = nullptr;  // never destroyed: the server may still call in at unload


unsigned hex32(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

int thread_number() {
    return static_cast<int>(syscall(SYS_gettid));
}

void ns_log_sink(qvl_logger* sink, int level, const char* text) {
    int f = level & (sink ? sink->level_mask : 0);
    if (f & QVL_LOG_ERROR)
        log_error(LOG_FAILURE, "[hva error]", nullptr, nullptr, "%s", text);
    else if (f & QVL_LOG_WARNING)
        log_error(LOG_WARN, "[hva warning]", nullptr, nullptr, "%s", text);
    else if (f & QVL_LOG_INFORM)
        log_error(LOG_INFORM, "[hva inform]", nullptr, nullptr, "%s", text);
    else
        log_error(LOG_INFORM, "[hva trace]", nullptr, nullptr, "%s", text);
}

template <typename Stub>
ns_context* context_of(Stub* stub) {
    return stub ? static_cast<ns_context*>(stub->context) : nullptr;
}

bool on_own_thread(const ns_context* c, const char* callback) {
    if (pthread_equal(c->thread, pthread_self()))
        return true;
    qvlu_log(g_logger, QVL_LOG_ERROR, "ThreadID Error in %s\n", callback);
    return false;
}

void remove_all(const char* name, pblock* pb) {
    for (pb_param* p; (p = pblock_remove(name, pb));) param_free(p);
}

// Variables whose values are credentials: traced by length only.
bool secret_variable(const char* name) {
    return name && (std::strcmp(name, "PRIVATE_CREDENTIAL") == 0 ||
                    std::strcmp(name, "auth-cert") == 0 || qvla_secret_header(name));
}

// A block as name="value" words, credentials by their length.
std::string block_text(pblock* pb) {
    std::string out;
    for (int i = 0; pb && pb->ht && i < pb->hsize; ++i)
        for (pb_entry* e = pb->ht[i]; e; e = e->next) {
            if (!e->param || !e->param->name)
                continue;
            const char* value = e->param->value ? e->param->value : "";
            if (!out.empty())
                out += ' ';
            out += e->param->name;
            out += secret_variable(e->param->name)
                       ? "=(" + std::to_string(std::strlen(value)) + " bytes)"
                       : "=\"" + std::string(value) + "\"";
        }
    return out;
}

// The host the request names, up to its first ":", else the server's name.
void request_host(Request* rq, char* host) {
    const char* h = rq && rq->headers ? pblock_findval("host", rq->headers) : nullptr;
    if (!h) {
        std::snprintf(host, kHostBuffer, "%s", g_server_name);
        return;
    }
    size_t n = std::strcspn(h, ":");
    if (n >= static_cast<size_t>(kHostBuffer))
        n = kHostBuffer - 1;
    std::memcpy(host, h, n);
    host[n] = '\0';
}

const char* request_uri(pblock* pb, Request* rq, bool inform) {
    const char* usepath = pb ? pblock_findval("usepath", pb) : nullptr;
    if (usepath && strcasecmp(usepath, "yes") == 0) {
        if (inform)
            qvlu_log(g_logger, QVL_LOG_INFORM,
                     "ns_plugin: as_handler: Using the NSAPI path variable\n");
        return pblock_findval("path", rq->vars);
    }
    if (inform)
        qvlu_log(g_logger, QVL_LOG_INFORM,
                 "ns_plugin: as_handler: Using the NSAPI uri variable\n");
    return pblock_findval("uri", rq->reqpb);
}

// ---- Service callbacks ---------------------------------------------------

const char* ns_get_doc_root(qvl_request_stub* stub) {
    ns_context* c = context_of(stub);
    return c && c->pb ? pblock_findval("root", c->pb) : nullptr;
}

int ns_read_cb(qvl_request_stub* stub, char* buffer, int size, int* count) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "--> ns_read_cb , buf %08X(%04X) acc %08X : [Thread %d]\n",
             hex32(buffer), static_cast<unsigned>(size), hex32(count), thread_number());
    ns_context* c = context_of(stub);
    if (!c || !buffer || size <= 0 || !count)
        return QVL_INVALID_INPUT;
    if (!on_own_thread(c, "ns_read_cb"))
        return QVL_FAILURE;
    int n = 0;
    while (n < size) {
        int b = netbuf_getc(c->sn->inbuf);
        if (b == IO_EOF)
            break;
        buffer[n++] = static_cast<char>(b);
    }
    *count = n;
    int rc = QVL_SUCCESS;
    if (n < size) {
        qvlu_log(g_logger, QVL_LOG_WARNING, "ns_read_cb attempted to read %d bytes\n", size);
        qvlu_log(g_logger, QVL_LOG_WARNING, "ns_read_cb actually read %d bytes\n", n);
        rc = QVL_FAILURE;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "Exitting ns_read_cb\n");
    return rc;
}

int ns_prepare_for_write_cb(qvl_request_stub* stub, int status, const char* reason,
                            const char** names, const char** values, int count) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "Enterred ns_prepare_for_write_cb\n");
    ns_context* c = context_of(stub);
    if (!c || !reason)
        return QVL_INVALID_INPUT;
    if (!on_own_thread(c, "ns_prepare_for_write_cb"))
        return QVL_FAILURE;
    qvlu_log(g_logger, QVL_LOG_TRACE, "response code: %d\n", status);
    qvlu_log(g_logger, QVL_LOG_TRACE, "response reason: %s\n", reason);
    qvlu_log(g_logger, QVL_LOG_TRACE, "Set headers: %d\n", count);
    if (c->prepared || c->written) {
        qvlu_log(g_logger, QVL_LOG_ERROR,
                 "QVL specification violation!!! ns_prepare_for_write() was already called\n");
        qvlu_log(g_logger, QVL_LOG_ERROR, "Exitting ns_prepare_for_write_cb with failure\n");
        return QVL_PROTOCOL_VIOLATION;
    }
    c->prepared = 1;
    pblock* srvhdrs = c->rq->srvhdrs;
    for (int i = 0; names && values && i < count; ++i) {
        if (!names[i] || !values[i])
            continue;
        // The engine's texts are not ours to change: the lower-cased name is a copy.
        char* name = pool_strdup(&c->pool, names[i]);
        if (!name)
            continue;
        for (char* p = name; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        qvlu_log(g_logger, QVL_LOG_TRACE, "header_names[%d]=%s\n", i, name);
        qvlu_log(g_logger, QVL_LOG_TRACE, "header_values[%d]=%s\n", i, values[i]);
        if (strcasecmp(name, "Set-Cookie") != 0)
            remove_all(name, srvhdrs);
        pblock_nvinsert(name, values[i], srvhdrs);
    }
    if (count == 0) {
        remove_all("content-type", srvhdrs);
        pblock_nvinsert("content-type", "text/html", srvhdrs);
    }
    protocol_status(c->sn, c->rq, status, reason);
    int rc = protocol_start_response(c->sn, c->rq);
    if (rc != 0) {
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "Return code %d from NS client protocol_start_response\n", rc);
        rc = QVL_FAILURE;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "Exitting ns_prepare_for_write_cb rc = %d\n", rc);
    return rc;
}

int ns_write_cb(qvl_request_stub* stub, const char* data, int size, int* written) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "Entered ns_write_cb: [Thread %d]\n", thread_number());
    ns_context* c = context_of(stub);
    if (!c || !data)
        return QVL_INVALID_INPUT;
    if (!on_own_thread(c, "ns_write_cb"))
        return QVL_FAILURE;
    if (!c->prepared) {
        qvlu_log(g_logger, QVL_LOG_ERROR,
                 "QVL specification violation!!! prepare_for_write() was not called before "
                 "write()\n");
        qvlu_log(g_logger, QVL_LOG_ERROR, "Exitting ns_write_cb with failure\n");
        return QVL_PROTOCOL_VIOLATION;
    }
    c->written = 1;
    int sent = 0;
    while (sent < size) {
        int n = net_write(c->sn->csd, data + sent, size - sent);
        if (n == IO_ERROR || n <= 0) {
            qvlu_log(g_logger, QVL_LOG_ERROR, "net_write error %s\n", system_errmsg());
            break;
        }
        sent += n;
    }
    if (sent < size)
        qvlu_log(g_logger, QVL_LOG_WARNING, "Wrote %d bytes out of %d bytes\n", sent, size);
    if (written)
        *written = sent;
    qvlu_log(g_logger, QVL_LOG_TRACE, "Exitting ns_write_cb\n");
    return sent == size ? QVL_SUCCESS : QVL_FAILURE;
}

int ns_send_error_cb(qvl_request_stub* stub, int status, const char* reason, const char* message) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "Enterred ns_send_error_cb\n");
    ns_context* c = context_of(stub);
    if (!c)
        return QVL_INVALID_INPUT;
    if (!on_own_thread(c, "ns_send_error_cb"))
        return QVL_FAILURE;
    if (c->prepared) {
        qvlu_log(g_logger, QVL_LOG_ERROR,
                 "QVL specification violation!!! ns_send_error_cb() was called after "
                 "prepare_for_write()\n");
        return QVL_FAILURE;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "ns_send_error_cb(): prepare response for write\n");
    ns_prepare_for_write_cb(stub, status, reason, nullptr, nullptr, 0);
    int rc = QVL_SUCCESS;
    if (message) {
        int length = static_cast<int>(std::strlen(message));
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "ns_send_error_cb(): writing response message. length=%d\n", length);
        int written = 0;
        rc = ns_write_cb(stub, message, length, &written);
        if (rc != QVL_SUCCESS)
            qvlu_log(g_logger, QVL_LOG_TRACE,
                     "Return code %d writing send_error response message to NS client\n", rc);
        else
            c->written = 1;
        qvlu_log(g_logger, QVL_LOG_ERROR, "%s\n", reason ? reason : "");
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "Exitting ns_send_error_cb\n");
    return rc;
}

int ns_alias_translation_cb(qvl_request_stub* stub, const char* path, char* out, int size) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "Enterred ns_alias_translation_cb\n");
    ns_context* c = context_of(stub);
    if (!c || !path || !out || size <= 0)
        return QVL_INVALID_INPUT;
    if (!on_own_thread(c, "ns_alias_translation_cb"))
        return QVL_FAILURE;
    qvlu_log(g_logger, QVL_LOG_TRACE, "Enterring ns_alias_translation_cb(): lookup [%s]\n", path);
    char* file = request_translate_uri(path, c->sn);
    if (!file)
        return QVL_FAILURE;
    size_t length = std::strlen(file);
    int rc = QVL_SUCCESS;
    if (length + 1 > static_cast<size_t>(size)) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Length error in ns_alias_translation_cb\n");
        rc = QVL_BUFFER_TOO_SMALL;
    } else {
        std::memcpy(out, file, length + 1);
        qvlu_log(g_logger, QVL_LOG_TRACE, "Exitting ns_alias_translation_cb\n");
    }
    system_free(file);
    return rc;
}

int ns_mime_translation_cb(qvl_request_stub* stub, const char* name, char*, int) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "Enterred ns_mime_translation_cb\n");
    ns_context* c = context_of(stub);
    if (!c || !name)
        return QVL_INVALID_INPUT;
    if (!on_own_thread(c, "ns_mime_translation_cb"))
        return QVL_FAILURE;
    qvlu_log(g_logger, QVL_LOG_TRACE, "Exitting ns_mime_translation_cb\n");
    return QVL_NOT_SUPPORTED;
}

void* ns_malloc_cb(qvl_request_stub* stub, int size) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "Enterred ns_malloc_cb\n");
    ns_context* c = context_of(stub);
    if (!c || size <= 0)
        return nullptr;
    void* block = pool_alloc(&c->pool, static_cast<size_t>(size));
    qvlu_log(g_logger, QVL_LOG_TRACE, "Exitted ns_malloc_cb\n");
    return block;
}

// ---- Protect callbacks ---------------------------------------------------

int ns_protect_alias_cb(qvl_protect_stub*, const char*, char*, int) {
    return QVL_NOT_SUPPORTED;
}

int ns_protect_mime_cb(qvl_protect_stub*, const char*, char*, int) {
    return QVL_NOT_SUPPORTED;
}

int ns_protect_reject_cb(qvl_protect_stub* stub, int status, const char*, const char* message) {
    ns_context* c = context_of(stub);
    if (!c || !message)
        return QVL_INVALID_INPUT;
    qvlu_log(g_logger, QVL_LOG_TRACE, "Enterred ns_protect_reject_cb()\n");
    if (!on_own_thread(c, "ns_send_error_cb"))
        return QVL_FAILURE;
    c->prepared = 1;
    c->result = REQ_ABORTED;
    protocol_status(c->sn, c->rq, status,
                    "Failure during Authentication Process detected by Halvane");
    int rc = protocol_start_response(c->sn, c->rq);
    if (rc != 0) {
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "Return code %d from NS client protocol_start_response (reject_cb)\n", rc);
        return QVL_FAILURE;
    }
    return QVL_SUCCESS;
}

int ns_protect_add_header_cb(qvl_protect_stub* stub, const char* name, const char* value) {
    ns_context* c = context_of(stub);
    if (!c || !name)
        return QVL_INVALID_INPUT;
    if (!on_own_thread(c, "ns_send_error_cb"))
        return QVL_FAILURE;
    pblock_nvinsert(name, value ? value : "", c->rq->srvhdrs);
    return QVL_SUCCESS;
}

void replace_var(Request* rq, const char* name, const char* value) {
    remove_all(name, rq->vars);
    pblock_nvinsert(name, value, rq->vars);
}

int ns_protect_set_securityvars_cb(qvl_protect_stub* stub, const char* user, const char* type,
                                   const unsigned char* credential, int length) {
    ns_context* c = context_of(stub);
    if (!c || !credential)
        return QVL_INVALID_INPUT;
    if (!on_own_thread(c, "ns_send_error_cb"))
        return QVL_FAILURE;
    if (user)
        replace_var(c->rq, "auth-user", user);
    if (type)
        replace_var(c->rq, "auth-type", type);
    // A variable is a text: the credential's own length bounds the copy.
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    char* text = static_cast<char*>(pool_alloc(&c->pool, n + 1));
    if (!text)
        return QVL_NO_MEMORY;
    std::memcpy(text, credential, n);
    text[n] = '\0';
    replace_var(c->rq, "PRIVATE_CREDENTIAL", text);
    return QVL_SUCCESS;
}

void* ns_protect_malloc_cb(qvl_protect_stub* stub, int size) {
    ns_context* c = context_of(stub);
    return c && size > 0 ? pool_alloc(&c->pool, static_cast<size_t>(size)) : nullptr;
}

// ---- Stubs ---------------------------------------------------------------

void ns_init_qvl_service(qvl_request_stub* s, ns_context* c, const char* uri, const char* host) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "--> ns_init_qvl_service %08X req %08X\n", hex32(s),
             hex32(c->rq));
    clear_service_stub(s);
    ns_fill_request(s, c, uri, host, g_port, "service", g_logger);
    s->host_id = 0;
    const char* cred = pblock_findval("PRIVATE_CREDENTIAL", c->rq->vars);
    s->cred_buf = reinterpret_cast<const unsigned char*>(cred);
    s->cred_buf_len = cred ? static_cast<int>(std::strlen(cred)) : 0;
    s->get_doc_root = ns_get_doc_root;
    s->read = ns_read_cb;
    s->alias_translation = ns_alias_translation_cb;
    s->mime_translation = ns_mime_translation_cb;
    s->write = ns_write_cb;
    s->prepare_for_write = ns_prepare_for_write_cb;
    s->send_error = ns_send_error_cb;
    s->malloc = ns_malloc_cb;
    if (g_logger && (g_logger->level_mask & QVL_LOG_TRACE))
        printpblocks(c->pb, c->sn, c->rq);
    qvlu_log(g_logger, QVL_LOG_TRACE, "<-- ns_init_qvl_service\n");
}

void ns_init_qvl_protect(qvl_protect_stub* s, ns_context* c, const char* uri, const char* host) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "--> ns_init_qvl_protect %08X req %08X\n", hex32(s),
             hex32(c->rq));
    clear_protect_stub(s);
    ns_fill_request(s, c, uri, host, g_port, "protect", g_logger);
    s->alias_translation = ns_protect_alias_cb;
    s->mime_translation = ns_protect_mime_cb;
    s->reject = ns_protect_reject_cb;
    s->add_header = ns_protect_add_header_cb;
    s->set_security_variables = ns_protect_set_securityvars_cb;
    s->malloc = ns_protect_malloc_cb;
    qvlu_log(g_logger, QVL_LOG_TRACE, "<-- ns_init_qvl_protect\n");
}

void init_context(ns_context* c, pblock* pb, Session* sn, Request* rq, char* buffer) {
    std::memset(c, 0, sizeof *c);
    c->sn = sn;
    c->rq = rq;
    c->pb = pb;
    pool_init(&c->pool, buffer, kPoolBuffer);
    c->result = REQ_PROCEED;
    c->thread = pthread_self();
}

bool InitNetscapeNativeAdapter(pblock* pb) {
    const char* given = pb ? pblock_findval("bootstrap.properties", pb) : nullptr;
    // The block is the server's; the path must outlive it.
    char* path = strdup(given ? given : "bootstrap.properties");
    if (!path)
        return false;
    // Kept only by init data that a router object holds.
    auto fail = [&path] {
        std::free(path);
        return false;
    };
    g_logger = &g_server_sink;
    qvlu_log(g_logger, QVL_LOG_TRACE, "In InitNetscapeNativeAdapter\n");
    g_props = load_properties(path, g_logger);
    if (!g_props) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Failed to load bootstrap properties file: %s\n", path);
        return fail();
    }
    qvl_logger* head = nullptr;
    if (qvlu_init_logger(g_props, "ns", nullptr, &head) == 0 && head)
        g_logger = head;
    if (!validate_bootstrap_props(g_props, g_logger)) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Failed to validate bootstrap properties file: %s\n",
                 path);
        return fail();
    }
    conf_global_vars_s* globals = conf_getglobals();
    if (globals) {
        g_port = globals->Vport;
        if (globals->Vserver_hostname)
            g_server_name = strdup(globals->Vserver_hostname);
        if (!g_server_name)
            g_server_name = "localhost";
    }
    const char* software = system_version();
    g_init = static_cast<se_init_data*>(std::calloc(1, sizeof(se_init_data)));
    if (!g_init)
        return fail();
    create_qvl_init_data(g_init, 1, path, g_port, g_server_name, software ? strdup(software) : "",
                         g_logger);
    dump_qvl_init_data(g_logger, g_init);
    int rc = qvlu_create_qvl_obj(g_props, &g_router, g_init, QVL_KIND_PLAIN, g_logger);
    qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_init() return code: %d\n", rc);
    qvlu_log(g_logger, QVL_LOG_TRACE, "Exitting InitNetscapeNativeAdapter\n");
    if (rc != 0) {
        std::free(g_init);
        g_init = nullptr;
        return fail();
    }
    return true;
}

// Runs when the library is unloaded.
__attribute__((destructor)) void ns_unload() {
    qvlu_log(g_logger, QVL_LOG_TRACE, "Enterred DllMain\n");
    term_exit(nullptr, nullptr, nullptr);
}

}  // namespace

NS_EXPORT int init_exit(pblock* pb, Session* sn, Request* rq) {
    bool ok = InitNetscapeNativeAdapter(pb);
    g_initialised = ok ? 1 : 0;
    log_error(LOG_FAILURE, "[hva error]", sn, rq, "%s", "INIT DONE");
    qvlu_log(g_logger, QVL_LOG_TRACE, "Initialization Routine Finished.\n");
    if (ok)
        return REQ_PROCEED;
    log_error(LOG_FAILURE, "[hva error]", sn, rq, "%s",
              "ORVO Halvane Initialization Error occurred.");
    return REQ_ABORTED;
}

NS_EXPORT int service_exit(pblock* pb, Session* sn, Request* rq) {
    if (!g_initialised || !sn || !rq)
        return REQ_ABORTED;
    qvlu_log(g_logger, QVL_LOG_TRACE, "Enterring service_exit\n");
    printpblocks(pb, sn, rq);
    const char* uri = request_uri(pb, rq, true);
    char host[kHostBuffer];
    request_host(rq, host);
    int flag = 0;
    int rc = g_router->qvl_is_servlet_uri(g_router, &flag, uri, host, g_port);
    if (rc != 0) {
        qvlu_log(g_logger, QVL_LOG_TRACE,
                 "service_exit:  qvl_is_servlet_uri() failed with return code %d\n", rc);
        return REQ_NOACTION;
    }
    if (!flag) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "service_exit:  qvl_is_servlet_uri(%s,%s) is FALSE\n",
                 str_or_null(uri), host);
        return REQ_NOACTION;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_is_servlet_uri(): %s\n", "TRUE");
    alignas(8) char buffer[kPoolBuffer];
    ns_context c;
    init_context(&c, pb, sn, rq, buffer);
    remove_all("content-type", rq->srvhdrs);
    qvl_request_stub stub;
    ns_init_qvl_service(&stub, &c, uri, host);
    dump_service_stub(g_logger, &stub);
    int result = REQ_PROCEED;
    rc = g_router->qvl_service(g_router, &stub);
    if (rc != 0) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_service() Failed: return code: %d\n", rc);
        result = REQ_ABORTED;
    }
    pool_destroy(&c.pool);
    return result;
}

NS_EXPORT int auth_exit(pblock* pb, Session* sn, Request* rq) {
    if (!g_initialised || !sn || !rq)
        return REQ_ABORTED;
    const char* uri = request_uri(pb, rq, false);
    char host[kHostBuffer];
    request_host(rq, host);
    qvl_request_info info = {uri, host, pblock_findval("method", rq->reqpb), g_port};
    qvlu_log(g_logger, QVL_LOG_TRACE, "In authorization_exit\n");
    int flag = 0;
    int rc = g_router->qvl_is_request_protected(g_router, &flag, &info);
    if (rc != 0) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Failure in qvl_is_request_protected %d\n", rc);
        return REQ_ABORTED;
    }
    if (!flag) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "Request is not protected\n");
        return REQ_PROCEED;
    }
    qvlu_log(g_logger, QVL_LOG_TRACE, "is protected\n");
    alignas(8) char buffer[kPoolBuffer];
    ns_context c;
    init_context(&c, pb, sn, rq, buffer);
    qvl_protect_stub stub;
    ns_init_qvl_protect(&stub, &c, uri, host);
    dump_protect_stub(g_logger, &stub);
    int result = c.result;
    rc = g_router->qvl_protect(g_router, &stub);
    if (rc != 0) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "qvl_protect() Failed: return code: %d\n", rc);
        result = REQ_ABORTED;
    } else {
        result = c.result;
    }
    pool_destroy(&c.pool);
    return result;
}

NS_EXPORT int term_exit(pblock*, Session*, Request*) {
    return REQ_PROCEED;
}

NS_EXPORT int printpblocks(pblock* pb, Session* sn, Request* rq) {
    if (!qvlu_log_wants(g_logger, QVL_LOG_TRACE))
        return REQ_NOACTION;
    const char* directive = pb ? pblock_findval("directive", pb) : nullptr;
    const char* title = directive ? directive : pb ? "printpblocks" : "printpblocks-local";
    qvlu_log(g_logger, QVL_LOG_TRACE, "--- start --- %s\n", title);
    qvlu_log(g_logger, QVL_LOG_TRACE, "_pb: %s\n", block_text(pb).c_str());
    if (rq) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "_rq->srvhdrs: %s\n", block_text(rq->srvhdrs).c_str());
        qvlu_log(g_logger, QVL_LOG_TRACE, "_rq->reqpb: %s\n", block_text(rq->reqpb).c_str());
        qvlu_log(g_logger, QVL_LOG_TRACE, "_rq->vars: %s\n", block_text(rq->vars).c_str());
        qvlu_log(g_logger, QVL_LOG_TRACE, "_rq->headers: %s\n", block_text(rq->headers).c_str());
    }
    if (sn)
        qvlu_log(g_logger, QVL_LOG_TRACE, "_sn->client: %s\n", block_text(sn->client).c_str());
    qvlu_log(g_logger, QVL_LOG_TRACE, "---- end ---- %s\n", title);
    return REQ_NOACTION;
}
