// The core module ("http_core.c"): the server's own directives, translation
// of a URI under DocumentRoot, and the default handler that serves files;
// and "mod_so.c", which loads modules.
#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "platlibrary.h"

namespace httpcore {

const char* directory_section(cmd_parms* cmd, void*, const char* arg);
const char* location_section(cmd_parms* cmd, void*, const char* arg);
const char* virtualhost_section(cmd_parms* cmd, void*, const char* arg);

namespace {

void* create_core_server(pool* p, server_rec*) {
    auto* c = static_cast<core_server_config*>(ap_pcalloc(p, sizeof(core_server_config)));
    c->sec = ap_make_array(p, 4, sizeof(Section*));
    c->sec_url = ap_make_array(p, 4, sizeof(Section*));
    return c;
}

void* merge_core_server(pool* p, void* basev, void* virtv) {
    auto* base = static_cast<core_server_config*>(basev);
    auto* virt = static_cast<core_server_config*>(virtv);
    auto* c = static_cast<core_server_config*>(ap_pcalloc(p, sizeof(core_server_config)));
    c->head_timeout = virt->head_timeout ? virt->head_timeout : base->head_timeout;
    c->document_root = virt->document_root ? virt->document_root : base->document_root;
    c->sec = ap_append_arrays(p, virt->sec, base->sec);
    c->sec_url = ap_append_arrays(p, virt->sec_url, base->sec_url);
    return c;
}

void* create_core_dir(pool* p, char* dir) {
    auto* c = static_cast<core_dir_config*>(ap_pcalloc(p, sizeof(core_dir_config)));
    c->d = dir ? ap_pstrdup(p, dir) : nullptr;
    c->opts = dir ? OPT_UNSET : OPT_UNSET | OPT_ALL;
    return c;
}

void* merge_core_dir(pool* p, void* basev, void* newv) {
    auto* base = static_cast<core_dir_config*>(basev);
    auto* add = static_cast<core_dir_config*>(newv);
    auto* c = static_cast<core_dir_config*>(ap_palloc(p, sizeof(core_dir_config)));
    *c = *base;
    c->d = add->d;
    if (add->auth_type)
        c->auth_type = add->auth_type;
    if (add->auth_name)
        c->auth_name = add->auth_name;
    if (add->requires)
    c->requires = add->requires;
    if (add->default_type)
        c->default_type = add->default_type;
    if (add->satisfy)
        c->satisfy = add->satisfy;
    if (add->opts & OPT_UNSET) {
        // Only "+" and "-" words: they change what the outer sections gave.
        c->opts_add = (c->opts_add & ~add->opts_remove) | add->opts_add;
        c->opts_remove = (c->opts_remove & ~add->opts_add) | add->opts_remove;
        c->opts = (c->opts & ~c->opts_remove) | c->opts_add;
        if ((base->opts & OPT_INCNOEXEC) && (add->opts & OPT_INCLUDES))
            c->opts = (c->opts & ~OPT_INCNOEXEC) | OPT_INCLUDES;
    } else {
        c->opts = add->opts;
        c->opts_add = add->opts_add;
        c->opts_remove = add->opts_remove;
    }
    return c;
}

const char* global_only(cmd_parms* cmd) {
    return ap_check_cmd_context(cmd, GLOBAL_ONLY);
}

const char* set_server_root(cmd_parms* cmd, void*, const char* arg) {
    if (const char* err = global_only(cmd))
        return err;
    if (!ap_is_directory(arg))
        return "ServerRoot must be a valid directory";
    std::strncpy(ap_server_root, arg, sizeof ap_server_root - 1);
    size_t n = std::strlen(ap_server_root);
    while (n > 1 && ap_server_root[n - 1] == '/') ap_server_root[--n] = '\0';
    return nullptr;
}

bool parse_port(const char* s, unsigned short* port) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > 65535)
        return false;
    *port = static_cast<unsigned short>(v);
    return true;
}

const char* set_listen(cmd_parms* cmd, void*, const char* arg) {
    if (const char* err = global_only(cmd))
        return err;
    ListenAddr l{};
    l.addr.s_addr = htonl(INADDR_ANY);
    l.fd = -1;
    const char* colon = std::strrchr(arg, ':');
    std::string host = colon ? std::string(arg, colon) : std::string();
    if (!parse_port(colon ? colon + 1 : arg, &l.port))
        return "Listen requires a port number";
    if (!host.empty() && host != "*" && inet_pton(AF_INET, host.c_str(), &l.addr) != 1)
        return ap_pstrcat(cmd->pool, "Cannot parse Listen address ", host.c_str(), nullptr);
    g.listeners.push_back(l);
    return nullptr;
}

const char* set_port(cmd_parms* cmd, void*, const char* arg) {
    if (cmd->path)
        return "Port not allowed here";
    unsigned short port = 0;
    if (!parse_port(arg, &port))
        return "The port number must be in the range 0 to 65535";
    cmd->server->port = port;
    if (!cmd->server->is_virtual)
        g.port_given = true;
    return nullptr;
}

const char* set_server_name(cmd_parms* cmd, void*, const char* arg) {
    cmd->server->server_hostname = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_server_alias(cmd_parms* cmd, void*, const char* arg) {
    if (!cmd->server->is_virtual)
        return "ServerAlias only used in <VirtualHost>";
    *static_cast<char**>(ap_push_array(cmd->server->names)) = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_server_admin(cmd_parms* cmd, void*, const char* arg) {
    cmd->server->server_admin = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_document_root(cmd_parms* cmd, void*, const char* arg) {
    char* root = ap_server_root_relative(cmd->pool, ap_pstrdup(cmd->pool, arg));
    size_t n = std::strlen(root);
    while (n > 1 && root[n - 1] == '/') root[--n] = '\0';
    if (!ap_is_directory(root))
        ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_WARNING, cmd->server,
                     "Warning: DocumentRoot [%s] does not exist", root);
    core_sconf(cmd->server)->document_root = root;
    return nullptr;
}

const char* set_number(cmd_parms* cmd, const char* arg, int lo, int hi, int* out) {
    char* end = nullptr;
    long v = std::strtol(arg, &end, 10);
    if (!*arg || *end || v < lo || v > hi)
        return ap_psprintf(cmd->pool, "%s must be a number from %d to %d", cmd->cmd->name, lo, hi);
    *out = static_cast<int>(v);
    return nullptr;
}

const char* set_threads(cmd_parms* cmd, void*, const char* arg) {
    if (const char* err = global_only(cmd))
        return err;
    return set_number(cmd, arg, 1, HARD_THREAD_LIMIT, &g.threads_per_child);
}

const char* set_timeout(cmd_parms* cmd, void*, const char* arg) {
    const char* err = set_number(cmd, arg, 1, 86400, &cmd->server->timeout);
    if (!err)
        core_sconf(cmd->server)->head_timeout = cmd->server->timeout;
    return err;
}

const char* set_keep_alive(cmd_parms* cmd, void*, int on) {
    cmd->server->keep_alive = on;
    return nullptr;
}

const char* set_keep_alive_timeout(cmd_parms* cmd, void*, const char* arg) {
    return set_number(cmd, arg, 1, 86400, &cmd->server->keep_alive_timeout);
}

const char* set_keep_alive_max(cmd_parms* cmd, void*, const char* arg) {
    return set_number(cmd, arg, 0, 1000000, &cmd->server->keep_alive_max);
}

const char* set_error_log(cmd_parms* cmd, void*, const char* arg) {
    cmd->server->error_fname = ap_pstrdup(cmd->pool, arg);
    if (!cmd->server->is_virtual)
        g.error_log = arg;
    return nullptr;
}

const char* set_log_level(cmd_parms* cmd, void*, const char* arg) {
    static const char* const names[] = {"emerg", "alert",  "crit", "error",
                                        "warn",  "notice", "info", "debug"};
    for (int i = 0; i < 8; ++i) {
        if (strcasecmp(arg, names[i]) == 0) {
            cmd->server->loglevel = i;
            return nullptr;
        }
    }
    return "LogLevel requires level keyword: one of emerg/alert/crit/error/warn/notice/info/debug";
}

const char* set_pid_file(cmd_parms* cmd, void*, const char* arg) {
    if (const char* err = global_only(cmd))
        return err;
    g.pid_file = arg;
    return nullptr;
}

const char* set_auth_type(cmd_parms* cmd, void* mconfig, const char* arg) {
    static_cast<core_dir_config*>(mconfig)->auth_type = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_auth_name(cmd_parms* cmd, void* mconfig, const char* arg) {
    static_cast<core_dir_config*>(mconfig)->auth_name = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* add_require(cmd_parms* cmd, void* mconfig, const char* arg) {
    auto* c = static_cast<core_dir_config*>(mconfig);
    if (!c->requires)
    c->requires = ap_make_array(cmd->pool, 2, sizeof(require_line));
    auto* r = static_cast<require_line*>(ap_push_array(c->requires));
    r->method_mask = -1;
    r->requirement = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_satisfy(cmd_parms*, void* mconfig, const char* arg) {
    auto* c = static_cast<core_dir_config*>(mconfig);
    if (strcasecmp(arg, "all") == 0)
        c->satisfy = 1;
    else if (strcasecmp(arg, "any") == 0)
        c->satisfy = 2;
    else
        return "Satisfy either 'any' or 'all'.";
    return nullptr;
}

const char* set_default_type(cmd_parms* cmd, void* mconfig, const char* arg) {
    static_cast<core_dir_config*>(mconfig)->default_type = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_options(cmd_parms* cmd, void* mconfig, const char* arg) {
    auto* d = static_cast<core_dir_config*>(mconfig);
    bool first = true;
    const char* l = arg;
    while (*l) {
        char* w = ap_getword_conf(cmd->pool, &l);
        if (!*w)
            break;
        char action = '\0';
        if (*w == '+' || *w == '-')
            action = *w++;
        else if (first) {
            d->opts = OPT_NONE;
            first = false;
        }
        int opt;
        if (!strcasecmp(w, "Indexes"))
            opt = OPT_INDEXES;
        else if (!strcasecmp(w, "Includes"))
            opt = OPT_INCLUDES;
        else if (!strcasecmp(w, "IncludesNOEXEC"))
            opt = OPT_INCLUDES | OPT_INCNOEXEC;
        else if (!strcasecmp(w, "FollowSymLinks"))
            opt = OPT_SYM_LINKS;
        else if (!strcasecmp(w, "SymLinksIfOwnerMatch"))
            opt = OPT_SYM_OWNER;
        else if (!strcasecmp(w, "ExecCGI"))
            opt = OPT_EXECCGI;
        else if (!strcasecmp(w, "MultiViews"))
            opt = OPT_MULTI;
        else if (!strcasecmp(w, "None"))
            opt = OPT_NONE;
        else if (!strcasecmp(w, "All"))
            opt = OPT_ALL;
        else
            return ap_pstrcat(cmd->pool, "Illegal option ", w, nullptr);
        if (action == '-') {
            d->opts_remove |= opt;
            d->opts_add &= ~opt;
            d->opts &= ~opt;
        } else if (action == '+') {
            d->opts_add |= opt;
            d->opts_remove &= ~opt;
            d->opts |= opt;
        } else {
            d->opts |= opt;
        }
    }
    return nullptr;
}

#define CMD(name, fn, where, how, help) \
    { name, AP_CMD_FUNC(fn), nullptr, where, how, help }

const command_rec core_cmds[] = {
    CMD("ServerRoot", set_server_root, RSRC_CONF, TAKE1, "a directory"),
    CMD("Listen", set_listen, RSRC_CONF, TAKE1, "a port number or an IP address and port"),
    CMD("Port", set_port, RSRC_CONF, TAKE1, "a TCP port number"),
    CMD("ServerName", set_server_name, RSRC_CONF, TAKE1, "the hostname of the server"),
    CMD("ServerAlias", set_server_alias, RSRC_CONF, ITERATE, "names of the virtual host"),
    CMD("ServerAdmin", set_server_admin, RSRC_CONF, TAKE1, "an e-mail address"),
    CMD("DocumentRoot", set_document_root, RSRC_CONF, TAKE1, "Root directory of the document tree"),
    CMD("ThreadsPerChild", set_threads, RSRC_CONF, TAKE1, "number of worker threads"),
    CMD("Timeout", set_timeout, RSRC_CONF, TAKE1, "timeout duration (sec)"),
    CMD("KeepAlive", set_keep_alive, RSRC_CONF, FLAG, "whether to keep connections open"),
    CMD("KeepAliveTimeout", set_keep_alive_timeout, RSRC_CONF, TAKE1,
        "keep-alive timeout duration (sec)"),
    CMD("MaxKeepAliveRequests", set_keep_alive_max, RSRC_CONF, TAKE1,
        "maximum number of requests on one connection, 0 for no limit"),
    CMD("ErrorLog", set_error_log, RSRC_CONF, TAKE1, "the filename of the error log"),
    CMD("LogLevel", set_log_level, RSRC_CONF, TAKE1, "a level of logging"),
    CMD("PidFile", set_pid_file, RSRC_CONF, TAKE1, "a file for the process id"),
    CMD("<VirtualHost", virtualhost_section, RSRC_CONF, RAW_ARGS,
        "Container for directives affecting resources located in the specified virtual hosts"),
    CMD("<Directory", directory_section, RSRC_CONF, RAW_ARGS,
        "Container for directives affecting resources located in the specified directories"),
    CMD("<Location", location_section, RSRC_CONF, RAW_ARGS,
        "Container for directives affecting resources accessed through the specified URL paths"),
    CMD("AuthType", set_auth_type, OR_AUTHCFG, TAKE1,
        "an HTTP authorization type (e.g., \"Basic\")"),
    CMD("AuthName", set_auth_name, OR_AUTHCFG, TAKE1, "the authentication realm"),
    CMD("Require", add_require, OR_AUTHCFG, RAW_ARGS,
        "Selects which authenticated users or groups may access a protected space"),
    CMD("Satisfy", set_satisfy, OR_AUTHCFG, TAKE1,
        "access policy if both allow and require used ('all' or 'any')"),
    CMD("Options", set_options, OR_OPTIONS, RAW_ARGS,
        "one or more of Indexes, Includes, IncludesNOEXEC, ExecCGI, FollowSymLinks, "
        "SymLinksIfOwnerMatch, MultiViews, None or All, with + or -"),
    CMD("DefaultType", set_default_type, OR_FILEINFO, TAKE1,
        "the default MIME type for untypable files"),
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr}};

int core_translate(request_rec* r) {
    if (r->uri[0] != '/')
        return HTTP_BAD_REQUEST;
    const char* root = ap_document_root(r);
    r->filename = ap_pstrcat(r->pool, root, r->uri, nullptr);
    return OK;
}

int default_handler(request_rec* r) {
    if (r->method_number != M_GET)
        return r->method_number == M_INVALID ? HTTP_NOT_IMPLEMENTED : HTTP_METHOD_NOT_ALLOWED;
    if (r->finfo.st_mode == 0) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "File does not exist: %s",
                      r->filename ? r->filename : r->uri);
        return HTTP_NOT_FOUND;
    }
    if (!S_ISREG(r->finfo.st_mode))
        return HTTP_FORBIDDEN;
    OpenFileRef file = open_file(r->filename, r->finfo);
    if (!file) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, r, "file permissions deny server access: %s",
                      r->filename);
        return HTTP_FORBIDDEN;
    }
    ap_set_content_length(r, static_cast<long>(r->finfo.st_size));
    ap_table_setn(r->headers_out, "Last-Modified",
                  file->st.st_mtime == r->finfo.st_mtime
                      ? ap_pstrdup(r->pool, file->last_modified)
                      : ap_ht_time(r->pool, r->finfo.st_mtime, "%a, %d %b %Y %H:%M:%S GMT", 1));
    ap_send_http_header(r);
    if (r->header_only)
        return OK;
    static thread_local char buf[65536];
    long left = static_cast<long>(r->finfo.st_size);
    off_t at = 0;
    while (left > 0) {
        ssize_t n = pread(file->fd, buf, sizeof buf < static_cast<size_t>(left) ? sizeof buf : left,
                          at);
        if (n <= 0)
            break;
        if (ap_rwrite(buf, static_cast<int>(n), r) < 0)
            break;
        left -= n;
        at += n;
    }
    return OK;
}

const handler_rec core_handlers[] = {{"*/*", default_handler}, {nullptr, nullptr}};

const char* load_module(cmd_parms* cmd, void*, const char* name, const char* path) {
    if (const char* err = global_only(cmd))
        return err;
    char* file = ap_server_root_relative(cmd->pool, ap_pstrdup(cmd->pool, path));
    void* handle = nullptr;
    if (pyxplat::load_library(file, &handle) != 0)
        return ap_pstrcat(cmd->pool, "Cannot load ", file,
                          " into server: ", pyxplat::last_library_error().c_str(), nullptr);
    void* sym = nullptr;
    if (pyxplat::get_proc_address(handle, name, &sym) != 0) {
        pyxplat::free_library(handle);
        return ap_pstrcat(cmd->pool, "Can't locate API module structure `", name, "' in file ",
                          file, nullptr);
    }
    module* m = static_cast<module*>(sym);
    if (const char* why = check_module_record(m)) {
        pyxplat::free_library(handle);
        return ap_pstrcat(cmd->pool, "API module structure `", name, "' in file ", file, " ", why,
                          nullptr);
    }
    m->dynamic_load_handle = handle;
    m->module_index = -1;
    add_module(m);
    // The servers and the default directory records read so far get the new module's records.
    for (server_rec* s = ap_main_server; s; s = s->next) {
        if (m->create_server_config)
            ap_set_module_config(s->module_config, m, m->create_server_config(cmd->pool, s));
        if (m->create_dir_config)
            ap_set_module_config(s->lookup_defaults, m, m->create_dir_config(cmd->pool, nullptr));
    }
    return nullptr;
}

const command_rec so_cmds[] = {
    CMD("LoadModule", load_module, RSRC_CONF, TAKE2,
        "a module name and the name of a shared object file to load it from"),
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr}};

}  // namespace

}  // namespace httpcore

using namespace httpcore;

extern "C" {

module core_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "http_core.c",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    nullptr,             // init
    create_core_dir,     // per-directory record
    merge_core_dir,      // merge of per-directory records
    create_core_server,  // per-server record
    merge_core_server,   // merge of a virtual host with the main server
    core_cmds,           // directives
    core_handlers,       // content handlers
    core_translate,      // translate_handler
    nullptr,             // check_user_id
    nullptr,             // auth_checker
    nullptr,             // access_checker
    nullptr,             // type_checker
    nullptr,             // fixer_upper
    nullptr,             // logger
    nullptr,             // header_parser
    nullptr,             // child_init
    nullptr,             // child_exit
    nullptr,             // post_read_request
};

module so_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_so.c",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    nullptr,  // init
    nullptr,  // per-directory record
    nullptr,  // merge of per-directory records
    nullptr,  // per-server record
    nullptr,  // merge of a virtual host with the main server
    so_cmds,  // directives
    nullptr,  // content handlers
    nullptr,  // translate_handler
    nullptr,  // check_user_id
    nullptr,  // auth_checker
    nullptr,  // access_checker
    nullptr,  // type_checker
    nullptr,  // fixer_upper
    nullptr,  // logger
    nullptr,  // header_parser
    nullptr,  // child_init
    nullptr,  // child_exit
    nullptr,  // post_read_request
};

API_EXPORT(const char*) ap_document_root(request_rec* r) {
    const char* root = core_sconf(r->server)->document_root;
    return root ? root : DOCUMENT_LOCATION;
}

API_EXPORT(const char*) ap_get_remote_host(conn_rec* conn, void*, int type) {
    if (conn->remote_host && *conn->remote_host)
        return conn->remote_host;
    if (type == REMOTE_HOST || type == REMOTE_DOUBLE_REV)
        return nullptr;
    return conn->remote_ip;
}

API_EXPORT(const char*) ap_get_remote_logname(request_rec*) {
    return nullptr;
}

API_EXPORT(const char*) ap_auth_type(request_rec* r) {
    return core_dconf(r->per_dir_config)->auth_type;
}

API_EXPORT(const char*) ap_auth_name(request_rec* r) {
    return core_dconf(r->per_dir_config)->auth_name;
}

API_EXPORT(const array_header*) ap_requires(request_rec* r) {
    return core_dconf(r->per_dir_config)->requires;
}

API_EXPORT(int) ap_satisfies(request_rec* r) {
    return core_dconf(r->per_dir_config)->satisfy == 2 ? 1 : 0;
}

API_EXPORT(int) ap_allow_options(request_rec* r) {
    return core_dconf(r->per_dir_config)->opts & ~OPT_UNSET;
}

API_EXPORT(const char*) ap_default_type(request_rec* r) {
    const char* t = r->per_dir_config ? core_dconf(r->per_dir_config)->default_type : nullptr;
    return t ? t : DEFAULT_TYPE;
}

// Reads and writes carry the server's time limit themselves.
API_EXPORT(void) ap_hard_timeout(char*, request_rec*) {}
API_EXPORT(void) ap_soft_timeout(char*, request_rec*) {}
API_EXPORT(void) ap_kill_timeout(request_rec*) {}
API_EXPORT(void) ap_reset_timeout(request_rec*) {}

}  // extern "C"
