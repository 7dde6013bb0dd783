// The servlet-engine module of the HTTP server: it hands servlet requests to
// the router library and serves the router's callbacks on the request record.
// One source, two builds: the installation's own server (module record
// orvo_app_server_module, SSL from the extended core's connection flags) and
// a stock server (ENGINELINK_STOCK: app_server_module, always "http").
#include <ctype.h>
#include <inttypes.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "ap_ext.h"
#include "enginestub.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"
#include "http_main.h"
#include "http_protocol.h"
#include "http_request.h"
#include "httpd.h"
#include "qvlconfig.h"
#include "qvlloader.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlrecords.h"
#include "qvlutil.h"
#include "qvlvalidate.h"

#ifdef ENGINELINK_STOCK
#define AS_MODULE app_server_module
#define AS_PLUGIN_ID "apache"
#define AS_SERVER_SOFTWARE "Apache/1.3.12"
#define AS_MINOR_VERSION 7
#else
#define AS_MODULE orvo_app_server_module
#define AS_PLUGIN_ID "orvohttp"
#define AS_SERVER_SOFTWARE "ORVO_HTTP_Server/1.3.6.3 Apache/1.3.7-dev"
#define AS_MINOR_VERSION 0
#endif

extern "C" MODULE_VAR_EXPORT module AS_MODULE;

namespace {

constexpr int kLogNameSize = 2048;
constexpr int kTypesLine = 8192;
constexpr int kLogSlots = 4;

struct as_config_rec {
    as_config_rec* next;
    table* mime_table;
    table* url_table;
    char* types_file;
    char* boot_file;
    int is_virtual;
    int host_number;
    char* log_base;
    int log_mask;
    int security;
    server_rec* server;
};

struct app_common_rec {
    request_rec* r;
    as_config_rec* cfg;
    int read_started;
    int headers_sent;
    long content_length;
};

// ---- Module-wide state: written while reading the configuration and in
// as_init, before requests are served; the lazy start is serialised.

as_config_rec* g_list = nullptr;
pool* g_saved_pool = nullptr;
std::atomic<qvl_obj*> g_router{nullptr};
se_init_data g_init;
qvl_logger g_module_logger;
qvl_logger* g_logger = nullptr;
std::mutex g_init_lock;

void error_log_sink(qvl_logger*, int, const char* text);

struct LoggerSetup {
    LoggerSetup() {
        g_module_logger = {1, nullptr, QVL_LOG_ERROR | QVL_LOG_WARNING | QVL_LOG_INFORM, nullptr,
                           error_log_sink};
        g_logger = &g_module_logger;
    }
} g_logger_setup;

void error_log(const char* text) {
    ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, nullptr, "%s", text);
}

as_config_rec* config_of(server_rec* s) {
    return static_cast<as_config_rec*>(ap_get_module_config(s->module_config, &AS_MODULE));
}

// ---- The module's logger --------------------------------------------------

void error_log_sink(qvl_logger*, int, const char* text) {
    ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, nullptr, "server id %d time is %s %s  ",
                 static_cast<int>(getpid()), ap_get_time(), text ? text : "");
}

struct LevelFile {
    const char* name;
    int bit;
};
const LevelFile kLevelFiles[kLogSlots] = {{"ERROR", QVL_LOG_ERROR},
                                          {"INFORM", QVL_LOG_INFORM},
                                          {"WARNING", QVL_LOG_WARNING},
                                          {"TRACE", QVL_LOG_TRACE}};

void level_file_sink(qvl_logger* sink, int level, const char* text) {
    if (!sink->file_holder)
        return;
    for (int i = 0; i < kLogSlots; ++i) {
        FILE* f = sink->file_holder[i].file;
        if (f && (kLevelFiles[i].bit & level & sink->level_mask)) {
            std::fprintf(f, "id %d %s - %s\n", static_cast<int>(getpid()), ap_get_time(),
                         text ? text : "");
            std::fflush(f);
        }
    }
}

void close_level_files() {
    qvl_log_file* slots = g_module_logger.file_holder;
    if (!slots)
        return;
    for (int i = 0; i < kLogSlots; ++i)
        if (slots[i].file)
            std::fclose(slots[i].file);
    std::free(slots);
    g_module_logger.file_holder = nullptr;
}

// One file per level of the mask; the mask keeps the levels whose file opened.
void open_level_files(const char* base, int mask) {
    close_level_files();
    auto* slots = static_cast<qvl_log_file*>(std::calloc(kLogSlots, sizeof(qvl_log_file)));
    if (!slots)
        return;
    int opened = 0;
    for (int i = 0; i < kLogSlots; ++i) {
        if (!(mask & kLevelFiles[i].bit))
            continue;
        char name[kLogNameSize];
        int n = std::snprintf(name, sizeof name, "%s.%s.%d", base, kLevelFiles[i].name,
                              static_cast<int>(getpid()));
        if (n <= 0 || n >= static_cast<int>(sizeof name))
            continue;  // a name that does not fit opens nothing
        slots[i].file = std::fopen(name, "w");
        if (slots[i].file) {
            slots[i].initialised = 1;
            opened |= kLevelFiles[i].bit;
        }
    }
    g_module_logger.file_holder = slots;
    g_module_logger.level_mask = opened;
    g_module_logger.sink = level_file_sink;
}

// ---- Configuration --------------------------------------------------------

void renumber() {
    int next = 1;
    for (as_config_rec* c = g_list; c; c = c->next) c->host_number = c->is_virtual ? next++ : 0;
}

void* as_create_config(pool* p, server_rec* s) {
    auto* c = static_cast<as_config_rec*>(ap_pcalloc(p, sizeof(as_config_rec)));
    if (!c) {
        error_log("as_create_config: mod_enginelink: Memory allocation failed");
        return nullptr;
    }
    c->mime_table = ap_make_table(p, 4);
    c->url_table = ap_make_table(p, 4);
    c->is_virtual = s->is_virtual;
    c->server = s;
    if (!s->is_virtual)
        g_list = c;
    return c;
}

void* as_merge_server_config(pool* p, void* base_conf, void* virt_conf) {
    auto* base = static_cast<as_config_rec*>(base_conf);
    auto* virt = static_cast<as_config_rec*>(virt_conf);
    if (!base || !base->boot_file) {
        error_log("as_merge_server_config: mod_enginelink: BootStrap file not provided");
        return nullptr;
    }
    auto* c = static_cast<as_config_rec*>(ap_pcalloc(p, sizeof(as_config_rec)));
    if (!c) {
        error_log("as_merge_server_config: mod_enginelink: Memory allocation for merge failed");
        return nullptr;
    }
    c->boot_file = ap_pstrdup(p, base->boot_file);
    c->log_base = ap_pstrdup(p, base->log_base);
    c->log_mask = base->log_mask;
    c->security = base->security;
    c->server = base->server;
    c->mime_table = ap_copy_table(p, base->mime_table);
    c->url_table = ap_copy_table(p, base->url_table);
    c->is_virtual = virt ? virt->is_virtual : 1;
    c->host_number = 0;
    c->types_file = nullptr;
    if (!g_list) {
        error_log("as_merge_server_config: mod_enginelink: Configuration list is empty");
        return c;
    }
    as_config_rec* last = g_list;
    while (last->next) last = last->next;
    last->next = c;
    renumber();
    return c;
}

const char* add_type(cmd_parms* cmd, void*, const char* type, const char* ext) {
    as_config_rec* c = config_of(cmd->server);
    if (c && type && ext) {
        if (*ext == '.')
            ++ext;
        ap_table_set(c->mime_table, ext, type);
    }
    return DECLINE_CMD;
}

const char* types_config(cmd_parms* cmd, void*, const char* file) {
    as_config_rec* c = config_of(cmd->server);
    if (c)
        c->types_file = ap_pstrdup(cmd->pool, file);
    return DECLINE_CMD;
}

const char* alias(cmd_parms* cmd, void*, const char* fake, const char* real) {
    as_config_rec* c = config_of(cmd->server);
    if (c && fake && real)
        ap_table_set(c->url_table, fake, real);
    return DECLINE_CMD;
}

const char* document_root(cmd_parms* cmd, void*, const char* dir) {
    as_config_rec* c = config_of(cmd->server);
    if (c && dir && !ap_table_get(c->url_table, "/"))
        ap_table_set(c->url_table, "/", dir);
    return DECLINE_CMD;
}

const char* engine_config(cmd_parms* cmd, void*, const char* keyword, const char* value) {
    as_config_rec* c = config_of(cmd->server);
    if (!keyword || !value || !c)
        return "as_config : NULL input ...";
    if (std::strcmp(keyword, "BootFile") == 0) {
        c->boot_file = ap_pstrdup(cmd->pool, value);
    } else if (std::strcmp(keyword, "LogFile") == 0) {
        c->log_base = ap_pstrdup(cmd->pool, value);
        if (c->log_mask)
            open_level_files(c->log_base, c->log_mask);
    } else if (std::strcmp(keyword, "LogLevel") == 0) {
        char* levels = ap_pstrdup(cmd->pool, value);
        int mask = 0;
        if (qvlu_parse_log_levels(levels, &mask) == 0)
            c->log_mask = mask;
        if (c->log_mask && c->log_base)
            open_level_files(c->log_base, c->log_mask);
    } else {
        ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, cmd->server,
                     "as_config : Error directive unknown: %s\n", keyword);
        std::exit(-1);
    }
    return nullptr;
}

// ---- Initialisation -------------------------------------------------------

int fill_entry(pool* p, qvl_host_entry* e, int host, const table* t) {
    const array_header* a = ap_table_elts(t);
    auto* items = reinterpret_cast<const table_entry*>(a->elts);
    e->host_id = host;
    e->unused = "";
    e->count = a->nelts;
    e->keys = static_cast<const char**>(ap_pcalloc(p, sizeof(char*) * (a->nelts + 1)));
    e->values = static_cast<const char**>(ap_pcalloc(p, sizeof(char*) * (a->nelts + 1)));
    if (!e->keys || !e->values) {
        e->keys = nullptr;
        e->values = nullptr;
        return 0;
    }
    for (int i = 0; i < a->nelts; ++i) {
        e->keys[i] = ap_pstrdup(p, items[i].key);
        e->values[i] = ap_pstrdup(p, items[i].val ? items[i].val : "");
    }
    return 1;
}

void set_all(table* into, const table* from) {
    const array_header* a = ap_table_elts(from);
    auto* items = reinterpret_cast<const table_entry*>(a->elts);
    for (int i = 0; i < a->nelts; ++i)
        if (items[i].val)
            ap_table_set(into, items[i].key, items[i].val);
}

void fill_map(pool* p, qvl_host_map* map, as_config_rec* own, bool mime) {
    int count = 0;
    for (as_config_rec* c = g_list; c; c = c->next) ++count;
    map->version = 1;
    map->flag = 0;
    map->host_count = count;
    map->hosts = static_cast<qvl_host_entry*>(ap_pcalloc(p, sizeof(qvl_host_entry) * (count + 1)));
    if (!map->hosts || count == 0)
        return;
    const table* own_table = mime ? own->mime_table : own->url_table;
    fill_entry(p, &map->hosts[0], own->host_number, own_table);
    int filled = 1;
    table* work = ap_make_table(p, mime ? 200 : 5);
    for (as_config_rec* c = g_list; c && filled < count; c = c->next) {
        if (c->host_number == 0)
            continue;
        ap_clear_table(work);
        set_all(work, own_table);
        set_all(work, mime ? c->mime_table : c->url_table);
        fill_entry(p, &map->hosts[filled++], c->host_number, work);
    }
}

// The types file, then the AddType entries over it.
table* read_mime_types(pool* p, as_config_rec* c) {
    table* t = ap_make_table(p, 200);
    char* name = ap_server_root_relative(
        p, ap_pstrdup(p, c->types_file ? c->types_file : "conf/mime.types"));
    configfile_t* f = name ? ap_pcfg_openfile(p, name) : nullptr;
    if (f) {
        char line[kTypesLine];
        while (ap_cfg_getline(line, sizeof line, f) == 0) {
            if (line[0] == '#')
                continue;
            const char* rest = line;
            char* type = ap_getword_conf(p, &rest);
            if (!*type)
                continue;
            while (*rest) {
                char* ext = ap_getword_conf(p, &rest);
                if (!*ext)
                    break;
                ap_str_tolower(ext);
                ap_table_set(t, ext, type);
            }
        }
        ap_cfg_closefile(f);
    }
    set_all(t, c->mime_table);
    return t;
}

void as_init(server_rec* s, pool* p) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "as_init starting\n");
    if (s->is_virtual && !g_saved_pool) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "as_init rejecting virtual host\n");
        return;
    }
    g_saved_pool = p;
    renumber();
    as_config_rec* c = config_of(s);
    if (!c || !c->boot_file) {
        qvlu_log(g_logger, QVL_LOG_ERROR | QVL_LOG_WARNING | QVL_LOG_INFORM | QVL_LOG_TRACE,
                 "Error : bootstrap.properties was not provided.\n");
        error_log("as_init mod_enginelink: Error locating the qvl bootstrap file");
        std::exit(-1);
    }
    qvl_props* store = load_properties(c->boot_file, g_logger);
    if (!store) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Error : Could not generate properties from %s.\n",
                 c->boot_file);
        error_log("as_init mod_enginelink: Error : Could not generate properties from given file");
        std::exit(-1);
    }
    c->security = 1;
    cfg_get_is_using_qvl_security(store, &c->security, g_logger);
    qvl_logger* core_logger = nullptr;
    if (qvlu_init_logger(store, AS_PLUGIN_ID, nullptr, &core_logger) != 0 || !core_logger) {
        g_logger = &g_module_logger;
    } else {
        g_logger = core_logger;
        close_level_files();
        g_module_logger.level_mask = 0;
        g_module_logger.sink = error_log_sink;
    }
    if (!validate_bootstrap_props(store, g_logger)) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Error : Could not validate %s.\n", c->boot_file);
        error_log("as_init mod_enginelink Error : Could not validate given properties file");
        std::exit(-1);
    }
    c->mime_table = read_mime_types(p, c);

    std::memset(&g_init, 0, sizeof g_init);
    g_init.version = 1;
    g_init.number1 = static_cast<int>(s->server_gid);
    g_init.number2 = static_cast<int>(s->server_uid);
    g_init.number3 = 1;
    g_init.boot_props = c->boot_file;
    g_init.default_port = s->port;
    g_init.default_server_name = s->server_hostname ? s->server_hostname : "";
    g_init.default_server_software = AS_SERVER_SOFTWARE;
    g_init.logger = g_logger;
    fill_map(p, &g_init.url_map, c, false);
    fill_map(p, &g_init.mime_map, c, true);
    qvl_obj* router = nullptr;
    if (qvlu_create_qvl_obj(store, &router, &g_init, QVL_KIND_APACHE, g_logger) != 0 || !router) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Error : Can not create or initialize the qvl object\n");
        error_log("as_init mod_enginelink Error creating and initialization  the qvl object");
        std::exit(-1);
    }
    g_router.store(router);
    destroy_properties(store, g_logger);
}

// The request hooks start the module when its start-up did not.
bool ensure_router(request_rec* r) {
    std::lock_guard<std::mutex> guard(g_init_lock);
    if (!g_router.load())
        as_init(r->server, g_saved_pool);
    return g_router.load() != nullptr;
}

// ---- Request stubs --------------------------------------------------------

app_common_rec* context_of(void* context) {
    auto* ctx = static_cast<app_common_rec*>(context);
    return ctx && ctx->r ? ctx : nullptr;
}

bool refused(const app_common_rec* ctx) {
    return ctx->r->status != HTTP_OK;
}

const char* or_empty(const char* text) {
    return text ? text : "";
}

long content_length_of(request_rec* r) {
    if (r->clength > 0)
        return r->clength;
    const char* header = ap_table_get(r->headers_in, "Content-Length");
    bool invalid = false;
    long n = enginelink::header_content_length(header, &invalid);
    if (invalid)
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "Invalid Content-Length %s",
                      header);
    return n;
}

bool connection_is_ssl(const request_rec* r) {
#ifdef ENGINELINK_STOCK
    (void)r;
    return false;
#else
    const BUFF* b = r->connection ? r->connection->client : nullptr;
    return b && (b->ssl_in.flags & B_SSL) != 0;
#endif
}

template <typename Stub>
void store_client_cert(request_rec* r, Stub* stub) {
    int rc = 0;
    switch (enginelink::decode_client_cert(
        r->pool, ap_table_get(r->subprocess_env, "SSL_CLIENT_CERTBODY"),
        ap_table_get(r->subprocess_env, "SSL_CLIENT_CERTBODYLEN"), &stub->ssl_cert,
        &stub->ssl_cert_len, &rc)) {
        case enginelink::kCertOk:
            break;
        case enginelink::kCertNone:
            qvlu_log(g_logger, QVL_LOG_INFORM, "store_client_cert: no certificate\n");
            break;
        case enginelink::kCertNoMemory:
            qvlu_log(g_logger, QVL_LOG_ERROR, "store_client_cert: Memory error !!!\n");
            break;
        case enginelink::kCertBadText:
            qvlu_log(g_logger, QVL_LOG_ERROR, "store_client_cert: decode error %d\n", rc);
            break;
    }
}

template <typename Stub>
void app_common_rec_init(app_common_rec* ctx, request_rec* r, Stub* stub) {
    std::memset(stub, 0, sizeof *stub);
    ctx->r = r;
    ctx->cfg = config_of(r->server);
    ctx->read_started = 0;
    ctx->headers_sent = 0;
    ctx->content_length = content_length_of(r);
    r->status = HTTP_OK;
    conn_rec* c = r->connection;
    stub->version = 1;
    stub->context = ctx;
    stub->scheme = connection_is_ssl(r) ? "https" : "http";
    stub->method = r->method;
    stub->protocol = r->protocol;
    stub->req_uri = r->uri;
    stub->remote_addr = or_empty(c->remote_ip);
    stub->remote_host = or_empty(ap_get_remote_host(c, r->per_dir_config, REMOTE_NAME));
    stub->remote_user = or_empty(c->user);
    stub->auth_type = or_empty(c->ap_auth_type);
    stub->query_string = or_empty(r->args);
    stub->server_name =
        r->hostname ? r->hostname : or_empty(r->server->server_hostname);
    stub->server_port = r->server->port;
    stub->is_ssl = std::strcmp(stub->scheme, "https") == 0 ? 1 : 0;
    if (stub->is_ssl) {
        store_client_cert(r, stub);
        stub->cipher = ap_table_get(r->subprocess_env, "SSL_CIPHER");
        if (!stub->cipher)
            qvlu_log(g_logger, QVL_LOG_ERROR, "store_cipher_suite: no cipher suite\n");
    }
    stub->content_type = ap_table_get(r->headers_in, "Content-Type");
    stub->content_length = static_cast<int>(ctx->content_length);
    stub->num_headers =
        enginelink::copy_headers(r->pool, r->headers_in, &stub->header_names, &stub->header_values);
}

bool secret_header(const char* name) {
    return name && (strcasecmp(name, "authorization") == 0 ||
                    strcasecmp(name, "proxy-authorization") == 0 || strcasecmp(name, "cookie") == 0);
}

template <typename Stub>
void dump_stub(const char* title, const Stub* s) {
    if (!qvlu_log_wants(g_logger, QVL_LOG_TRACE))
        return;
    qvlu_log(g_logger, QVL_LOG_TRACE, "%s", title);
    qvlu_log(g_logger, QVL_LOG_TRACE, "version=%d\n", s->version);
    qvlu_log(g_logger, QVL_LOG_TRACE, "scheme=%s\n", or_empty(s->scheme));
    qvlu_log(g_logger, QVL_LOG_TRACE, "method=%s\n", or_empty(s->method));
    qvlu_log(g_logger, QVL_LOG_TRACE, "protocol=%s\n", or_empty(s->protocol));
    qvlu_log(g_logger, QVL_LOG_TRACE, "req_uri=%s\n", or_empty(s->req_uri));
    qvlu_log(g_logger, QVL_LOG_TRACE, "remote_addr=%s\n", or_empty(s->remote_addr));
    qvlu_log(g_logger, QVL_LOG_TRACE, "remote_host=%s\n", or_empty(s->remote_host));
    qvlu_log(g_logger, QVL_LOG_TRACE, "remote_user=%s\n", or_empty(s->remote_user));
    qvlu_log(g_logger, QVL_LOG_TRACE, "auth_type=%s\n", or_empty(s->auth_type));
    qvlu_log(g_logger, QVL_LOG_TRACE, "req_uri=%s\n", or_empty(s->req_uri));
    qvlu_log(g_logger, QVL_LOG_TRACE, "query_string=%s\n", or_empty(s->query_string));
    qvlu_log(g_logger, QVL_LOG_TRACE, "server_name=%s\n", or_empty(s->server_name));
    qvlu_log(g_logger, QVL_LOG_TRACE, "server_port=%d\n", s->server_port);
    qvlu_log(g_logger, QVL_LOG_TRACE, "is_ssl=%d\n", s->is_ssl);
    qvlu_log(g_logger, QVL_LOG_TRACE, "scheme=%s\n", or_empty(s->scheme));
    // The certificate's bytes are not text: its place and length only.
    qvlu_log(g_logger, QVL_LOG_TRACE, "ssl_cert=%p\n", static_cast<const void*>(s->ssl_cert));
    qvlu_log(g_logger, QVL_LOG_TRACE, "ssl_cert_len=%d\n", s->ssl_cert_len);
    qvlu_log(g_logger, QVL_LOG_TRACE, "ssl_cipher=%s\n", or_empty(s->cipher));
    qvlu_log(g_logger, QVL_LOG_TRACE, "num_headers=%d\n", s->num_headers);
    for (int i = 0; i < s->num_headers; ++i) {
        const char* name = s->header_names[i];
        const char* value = or_empty(s->header_values[i]);
        if (secret_header(name))
            qvlu_log(g_logger, QVL_LOG_TRACE, "Header %d:%s = (%d bytes)\n", i, or_empty(name),
                     static_cast<int>(std::strlen(value)));
        else
            qvlu_log(g_logger, QVL_LOG_TRACE, "Header %d:%s = %s\n", i, or_empty(name), value);
    }
}

// ---- Callbacks of both forms ----------------------------------------------

int alias_translation(void* context, const char* path, char* out, int out_size) {
    app_common_rec* ctx = context_of(context);
    if (!ctx || !path || !out || out_size <= 0 || path[0] != '/' || std::strstr(path, ".."))
        return QVL_INVALID_INPUT;
    if (refused(ctx))
        return QVL_PROTOCOL_VIOLATION;
    request_rec* r = ctx->r;
    char* uri = ap_os_escape_path(r->pool, path, 1);
    request_rec* sub = ap_sub_req_lookup_uri(uri, r);
    if (!sub)
        return QVL_NO_MEMORY;
    int rc = QVL_SUCCESS;
    const char* full = nullptr;
    if (!sub->filename)
        rc = QVL_NO_MEMORY;
    else if (!(full = ap_os_is_path_absolute(sub->filename)
                          ? sub->filename
                          : ap_make_full_path(r->pool, ap_server_root, sub->filename)))
        rc = QVL_NO_MEMORY;
    else if (std::strlen(full) >= static_cast<size_t>(out_size))
        rc = QVL_BUFFER_TOO_SMALL;
    else
        std::memcpy(out, full, std::strlen(full) + 1);
    ap_destroy_sub_req(sub);
    return rc;
}

int mime_translation(void* context, const char* name, char* out, int out_size) {
    app_common_rec* ctx = context_of(context);
    if (!ctx || !name || !out)
        return QVL_INVALID_INPUT;
    if (refused(ctx))
        return QVL_PROTOCOL_VIOLATION;
    request_rec* sub = ap_sub_req_lookup_file(name, ctx->r);
    if (!sub)
        return QVL_FAILURE;
    int rc = QVL_FAILURE;
    if (sub->content_type && out_size > 0 &&
        std::strlen(sub->content_type) < static_cast<size_t>(out_size)) {
        std::memcpy(out, sub->content_type, std::strlen(sub->content_type) + 1);
        rc = QVL_SUCCESS;
    }
    ap_destroy_sub_req(sub);
    return rc;
}

void* pool_malloc(void* context, int size) {
    app_common_rec* ctx = context_of(context);
    if (!ctx || size <= 0 || refused(ctx))
        return nullptr;
    return ap_palloc(ctx->r->pool, size);
}

// ---- Protect callbacks ----------------------------------------------------

int pt_alias(qvl_protect_stub* s, const char* path, char* out, int size) {
    return s ? alias_translation(s->context, path, out, size) : QVL_INVALID_INPUT;
}

int pt_mime(qvl_protect_stub* s, const char* name, char* out, int size) {
    return s ? mime_translation(s->context, name, out, size) : QVL_INVALID_INPUT;
}

void* pt_malloc(qvl_protect_stub* s, int size) {
    return s ? pool_malloc(s->context, size) : nullptr;
}

void set_status(request_rec* r, int status, const char* text) {
    r->status = status;
    if (text)
        r->status_line = ap_psprintf(r->pool, "%d %s", status, text);
}

int pt_reject(qvl_protect_stub* s, int status, const char* reason, const char* message) {
    app_common_rec* ctx = s ? context_of(s->context) : nullptr;
    if (!ctx || !reason)
        return QVL_INVALID_INPUT;
    if (refused(ctx))
        return QVL_PROTOCOL_VIOLATION;
    request_rec* r = ctx->r;
    set_status(r, status, message);
    if (message)
        ap_table_set(r->notes, "error-notes", message);
    if (status == HTTP_UNAUTHORIZED)
        ap_table_set(r->err_headers_out, "WWW-Authenticate", reason);
    return QVL_SUCCESS;
}

int pt_add_header(qvl_protect_stub* s, const char* name, const char* value) {
    app_common_rec* ctx = s ? context_of(s->context) : nullptr;
    if (!ctx || !name || !value)
        return QVL_INVALID_INPUT;
    if (refused(ctx))
        return QVL_PROTOCOL_VIOLATION;
    ap_table_set(ctx->r->headers_out, name, value);
    return QVL_SUCCESS;
}

int pt_set_security_variables(qvl_protect_stub* s, const char* user, const char* type,
                              const unsigned char* credential, int length) {
    app_common_rec* ctx = s ? context_of(s->context) : nullptr;
    if (!ctx || !credential || length <= 0)
        return QVL_INVALID_INPUT;
    if (refused(ctx))
        return QVL_PROTOCOL_VIOLATION;
    request_rec* r = ctx->r;
    r->connection->user = ap_pstrdup(r->pool, or_empty(user));
    r->connection->ap_auth_type = ap_pstrdup(r->pool, or_empty(type));
    void* copy = ap_palloc(r->pool, length);
    if (!copy)
        return QVL_FAILURE;
    std::memcpy(copy, credential, static_cast<size_t>(length));
    // The full address, so that the service step of this request finds it.
    ap_table_set(r->notes, "cred_buf",
                 ap_psprintf(r->pool, "%" PRIuPTR, reinterpret_cast<uintptr_t>(copy)));
    ap_table_set(r->notes, "cred_buf_len", ap_psprintf(r->pool, "%d", length));
    return QVL_SUCCESS;
}

// ---- Service callbacks ----------------------------------------------------

const char* sv_doc_root(qvl_request_stub* s) {
    app_common_rec* ctx = s ? context_of(s->context) : nullptr;
    return ctx ? ap_document_root(ctx->r) : nullptr;
}

int sv_alias(qvl_request_stub* s, const char* path, char* out, int size) {
    return s ? alias_translation(s->context, path, out, size) : QVL_INVALID_INPUT;
}

int sv_mime(qvl_request_stub* s, const char* name, char* out, int size) {
    return s ? mime_translation(s->context, name, out, size) : QVL_INVALID_INPUT;
}

void* sv_malloc(qvl_request_stub* s, int size) {
    return s ? pool_malloc(s->context, size) : nullptr;
}

int sv_read(qvl_request_stub* s, char* buffer, int size, int* count) {
    app_common_rec* ctx = s ? context_of(s->context) : nullptr;
    if (!ctx || !buffer || !count)
        return QVL_INVALID_INPUT;
    if (refused(ctx))
        return QVL_PROTOCOL_VIOLATION;
    request_rec* r = ctx->r;
    if (!ctx->read_started && ap_setup_client_block(r, REQUEST_CHUNKED_ERROR) == OK &&
        ap_should_client_block(r)) {
        ctx->read_started = 1;
        qvlu_log(g_logger, QVL_LOG_TRACE, "Read from Vund client %d - available %ld\n", size,
                 r->remaining);
    }
    *count = 0;
    if (!ctx->read_started) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Error starting read from Vund client\n");
        return QVL_NO_MEMORY;
    }
    long n = size > 0 ? ap_get_client_block(r, buffer, size) : 0;
    if (n > 0) {
        *count = static_cast<int>(n);
        return QVL_SUCCESS;
    }
    qvlu_log(g_logger, QVL_LOG_ERROR, "Error completing read from Vund client\n");
    return QVL_FAILURE;
}

int sv_write(qvl_request_stub* s, const char* data, int length, int* written) {
    app_common_rec* ctx = s ? context_of(s->context) : nullptr;
    if (!ctx || !data || !written)
        return QVL_INVALID_INPUT;
    request_rec* r = ctx->r;
    if (!ctx->headers_sent) {
        ap_send_http_header(r);
        ctx->headers_sent = 1;
    }
    *written = 0;
    while (*written < length) {
        int n = ap_rwrite(data + *written, length - *written, r);
        if (n < 0) {
            *written = 0;
            return QVL_NO_MEMORY;
        }
        if (n == 0)
            break;
        *written += n;
    }
    int rc = ap_rflush(r);
    if (rc < 0) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "Return code %d completing write to Vund client\n", rc);
        return QVL_FAILURE;
    }
    return QVL_SUCCESS;
}

int sv_prepare_for_write(qvl_request_stub* s, int status, const char* reason, const char** names,
                         const char** values, int count) {
    app_common_rec* ctx = s ? context_of(s->context) : nullptr;
    if (!ctx || !reason || !names || !values)
        return QVL_INVALID_INPUT;
    if (ctx->headers_sent || refused(ctx))
        return QVL_PROTOCOL_VIOLATION;
    request_rec* r = ctx->r;
    qvlu_log(g_logger, QVL_LOG_TRACE, "as_serv_prepare_for_write: %d %s\n", status, reason);
    set_status(r, status, reason);
    for (int i = 0; i < count; ++i) {
        if (!names[i] || !values[i])
            continue;
        if (strcasecmp(names[i], "content-type") == 0)
            r->content_type = ap_pstrdup(r->pool, values[i]);
        else if (strcasecmp(names[i], "content-encoding") == 0)
            r->content_encoding = ap_pstrdup(r->pool, values[i]);
        else if (strcasecmp(names[i], "content-language") == 0)
            r->content_language = ap_pstrdup(r->pool, values[i]);
        else
            ap_table_add(r->headers_out, names[i], values[i]);
    }
    ap_send_http_header(r);
    ctx->headers_sent = 1;
    return QVL_SUCCESS;
}

int sv_send_error(qvl_request_stub* s, int status, const char* reason, const char* message) {
    app_common_rec* ctx = s ? context_of(s->context) : nullptr;
    if (!ctx || !message)
        return QVL_INVALID_INPUT;
    if (refused(ctx))
        return QVL_PROTOCOL_VIOLATION;
    request_rec* r = ctx->r;
    set_status(r, status, reason);
    if (reason)
        ap_table_set(r->notes, "error-notes", reason);
    if (status == HTTP_UNAUTHORIZED)
        ap_table_set(r->err_headers_out, "WWW-Authenticate", message);
    return QVL_SUCCESS;
}

void build_protect_stub(app_common_rec* ctx, request_rec* r, qvl_protect_stub* stub) {
    app_common_rec_init(ctx, r, stub);
    stub->alias_translation = pt_alias;
    stub->mime_translation = pt_mime;
    stub->reject = pt_reject;
    stub->add_header = pt_add_header;
    stub->set_security_variables = pt_set_security_variables;
    stub->malloc = pt_malloc;
}

void build_service_stub(app_common_rec* ctx, request_rec* r, qvl_request_stub* stub) {
    app_common_rec_init(ctx, r, stub);
    stub->host_id = ctx->cfg ? ctx->cfg->host_number : 0;
    const char* length = ap_table_get(r->notes, "cred_buf_len");
    const char* address = ap_table_get(r->notes, "cred_buf");
    if (length && address) {
        int n = std::atoi(length);
        uintptr_t at = static_cast<uintptr_t>(std::strtoull(address, nullptr, 10));
        if (n > 0 && at) {
            stub->cred_buf = reinterpret_cast<const unsigned char*>(at);
            stub->cred_buf_len = n;
        }
    }
    stub->get_doc_root = sv_doc_root;
    stub->read = sv_read;
    stub->alias_translation = sv_alias;
    stub->mime_translation = sv_mime;
    stub->write = sv_write;
    stub->prepare_for_write = sv_prepare_for_write;
    stub->send_error = sv_send_error;
    stub->malloc = sv_malloc;
}

// ---- Request hooks --------------------------------------------------------

const char* host_of(request_rec* r) {
    if (r->hostname)
        return r->hostname;
    return r->server->server_hostname ? r->server->server_hostname : "localhost";
}

int as_access_checker(request_rec* r) {
    qvl_request_info info;
    info.host = ap_pstrdup(r->pool, host_of(r));
    info.method = ap_pstrdup(r->pool, r->method);
    info.uri = ap_pstrdup(r->pool, r->uri);
    info.port = r->server->port;
    if (!g_router.load() && !ensure_router(r))
        return DECLINED;
    qvl_obj* router = g_router.load();
    qvlu_log(g_logger, QVL_LOG_TRACE, "as_handler : uri = %s\n", or_empty(r->uri));
    int is_protected = 0;
    if (router->qvl_is_request_protected(router, &is_protected, &info) != 0)
        return HTTP_INTERNAL_SERVER_ERROR;
    if (!is_protected)
        return DECLINED;
    app_common_rec ctx;
    qvl_protect_stub stub;
    build_protect_stub(&ctx, r, &stub);
    dump_stub("\n\nProtect Rec\n", &stub);
    if (router->qvl_protect(router, &stub) != 0)
        return HTTP_INTERNAL_SERVER_ERROR;
    ap_kill_timeout(r);
    ap_table_set(r->notes, "HalvanProtect", "true");
    return r->status != HTTP_OK ? r->status : DECLINED;
}

int server_error_after_pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return HTTP_INTERNAL_SERVER_ERROR;
}

int as_handler(request_rec* r) {
    if (!g_router.load() && !ensure_router(r))
        return DECLINED;
    qvl_obj* router = g_router.load();
    qvlu_log(g_logger, QVL_LOG_TRACE, "as_handler : uri = %s\n", or_empty(r->uri));
    int is_servlet = 0;
    if (router->qvl_is_servlet_uri(router, &is_servlet, r->uri,
                                     r->hostname ? r->hostname : "localhost",
                                     r->server->port) != 0) {
        qvlu_log(g_logger, QVL_LOG_ERROR, "as_handler : Error in qvl_is_servlet_uri function\n");
        return server_error_after_pause();
    }
    if (!is_servlet)
        return DECLINED;
    qvlu_log(g_logger, QVL_LOG_TRACE, "as_handler : uri %s is a servlet uri.\n", r->uri);
    // The read callback takes no chunked body: the client hears so before
    // the engine is called, instead of a servlet that saw no body.
    int body = ap_setup_client_block(r, REQUEST_CHUNKED_ERROR);
    if (body != OK)
        return body;
    app_common_rec ctx;
    qvl_request_stub stub;
    build_service_stub(&ctx, r, &stub);
    dump_stub("\n\nService Rec\n", &stub);
    int rc = router->qvl_service(router, &stub);
    r->no_cache = 1;
    ap_kill_timeout(r);
    if (rc == 0) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "as_handler : qvlrc %d.\n", rc);
        return OK;
    }
    qvlu_log(g_logger, QVL_LOG_ERROR, "as_handler : Error qvlrc %d.\n", rc);
    return server_error_after_pause();
}

const command_rec as_cmds[] = {
    {"AddType", AP_CMD_FUNC(add_type), nullptr, OR_FILEINFO, ITERATE2,
     "a mime type followed by one or more file extensions"},
    {"TypesConfig", AP_CMD_FUNC(types_config), nullptr, RSRC_CONF, TAKE1,
     "the MIME types config file"},
    {"Alias", AP_CMD_FUNC(alias), nullptr, RSRC_CONF, TAKE2, "a fakename and a realname"},
    {"PdwRidAvidurConfig", AP_CMD_FUNC(engine_config), nullptr, RSRC_CONF, TAKE2,
     "Quintwell module config file ..."},
    {"DocumentRoot", AP_CMD_FUNC(document_root), nullptr, RSRC_CONF, TAKE1,
     "Root directory of the document tree"},
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr}};

const handler_rec as_handlers[] = {{"app-server-handler", as_handler},
                                   {"httpd/unix-directory", as_handler},
                                   {"*/*", as_handler},
                                   {nullptr, nullptr}};

}  // namespace

extern "C" {

MODULE_VAR_EXPORT module AS_MODULE = {
    MODULE_MAGIC_NUMBER_MAJOR,
    AS_MINOR_VERSION,
    -1,
    __FILE__,
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    as_init,
    nullptr,  // per-directory configuration
    nullptr,
    as_create_config,
    as_merge_server_config,
    as_cmds,
    as_handlers,
    nullptr,  // translate
    nullptr,  // authentication
    nullptr,  // authorisation
    as_access_checker,
    nullptr,  // type
    nullptr,  // fix-up
    nullptr,  // logger
    nullptr,  // header parser
    nullptr,  // child init
    nullptr,  // child exit
    nullptr,  // post read
};

}  // extern "C"
