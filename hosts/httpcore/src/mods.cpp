// The small built-ins: MIME types and handlers ("mod_mime.c"), aliases ("mod_alias.c"),
// directory indexes ("mod_dir.c"), host access ("mod_access.c") and basic
// authentication against a password file ("mod_auth.c").
#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core.h"

namespace httpcore {

namespace {

#define CMD(name, fn, data, where, how, help) \
    { name, AP_CMD_FUNC(fn), data, where, how, help }
#define END_CMDS \
    { nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr }

// ---- MIME types --------------------------------------------------------

struct mime_server_conf {
    char* types_file;
    // Extension -> type, from the types file: a file of some thousand
    // extensions is looked up on every request.
    std::unordered_map<std::string, const char*>* file_types;
};

struct mime_dir_conf {
    table* forced;    // AddType: extension -> type
    table* handlers;  // AddHandler: extension -> handler
    char* handler;    // SetHandler; "none" undoes an outer one
};

void* mime_create_server(pool* p, server_rec*) {
    auto* c = static_cast<mime_server_conf*>(ap_pcalloc(p, sizeof(mime_server_conf)));
    return c;
}

void* mime_merge_server(pool* p, void* basev, void* virtv) {
    auto* base = static_cast<mime_server_conf*>(basev);
    auto* virt = static_cast<mime_server_conf*>(virtv);
    auto* c = static_cast<mime_server_conf*>(ap_pcalloc(p, sizeof(mime_server_conf)));
    c->types_file = virt->types_file ? virt->types_file : base->types_file;
    return c;
}

void* mime_create_dir(pool* p, char*) {
    auto* c = static_cast<mime_dir_conf*>(ap_pcalloc(p, sizeof(mime_dir_conf)));
    c->forced = ap_make_table(p, 4);
    c->handlers = ap_make_table(p, 4);
    return c;
}

void* mime_merge_dir(pool* p, void* basev, void* addv) {
    auto* base = static_cast<mime_dir_conf*>(basev);
    auto* add = static_cast<mime_dir_conf*>(addv);
    auto* c = static_cast<mime_dir_conf*>(ap_pcalloc(p, sizeof(mime_dir_conf)));
    c->forced = ap_overlay_tables(p, add->forced, base->forced);
    c->handlers = ap_overlay_tables(p, add->handlers, base->handlers);
    c->handler = add->handler ? add->handler : base->handler;
    return c;
}

const char* add_type(cmd_parms* cmd, void* mconfig, const char* type, const char* ext) {
    auto* c = static_cast<mime_dir_conf*>(mconfig);
    if (*ext == '.')
        ++ext;
    char* key = ap_pstrdup(cmd->pool, ext);
    ap_str_tolower(key);
    char* t = ap_pstrdup(cmd->pool, type);
    ap_str_tolower(t);
    ap_table_setn(c->forced, key, t);
    return nullptr;
}

const char* add_handler(cmd_parms* cmd, void* mconfig, const char* handler, const char* ext) {
    auto* c = static_cast<mime_dir_conf*>(mconfig);
    if (*ext == '.')
        ++ext;
    char* key = ap_pstrdup(cmd->pool, ext);
    ap_str_tolower(key);
    ap_table_setn(c->handlers, key, ap_pstrdup(cmd->pool, handler));
    return nullptr;
}

const char* set_handler(cmd_parms* cmd, void* mconfig, const char* handler) {
    static_cast<mime_dir_conf*>(mconfig)->handler = ap_pstrdup(cmd->pool, handler);
    return nullptr;
}

const char* set_types_config(cmd_parms* cmd, void*, const char* arg) {
    auto* c = static_cast<mime_server_conf*>(
        ap_get_module_config(cmd->server->module_config, &mime_module));
    c->types_file = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const command_rec mime_cmds[] = {
    CMD("AddType", add_type, nullptr, OR_FILEINFO, ITERATE2,
        "a mime type followed by one or more file extensions"),
    CMD("AddHandler", add_handler, nullptr, OR_FILEINFO, ITERATE2,
        "a handler name followed by one or more file extensions"),
    CMD("SetHandler", set_handler, nullptr, OR_FILEINFO, TAKE1,
        "a handler name that overrides any other configured handler"),
    CMD("TypesConfig", set_types_config, nullptr, RSRC_CONF, TAKE1, "the MIME types config file"),
    END_CMDS};

void mime_init(server_rec* main, pool* p) {
    for (server_rec* s = main; s; s = s->next) {
        auto* c =
            static_cast<mime_server_conf*>(ap_get_module_config(s->module_config, &mime_module));
        if (c->file_types)
            continue;
        char* name = ap_server_root_relative(
            p, c->types_file ? c->types_file : ap_pstrdup(p, "conf/mime.types"));
        configfile_t* f = ap_pcfg_openfile(p, name);
        if (!f) {
            ap_log_error(APLOG_MARK, APLOG_ERR, s, "could not open mime types config file %s.",
                         name);
            std::exit(1);
        }
        c->file_types = new std::unordered_map<std::string, const char*>();
        ap_register_cleanup(
            p, c->file_types,
            [](void* m) { delete static_cast<std::unordered_map<std::string, const char*>*>(m); },
            ap_null_cleanup);
        char line[MAX_STRING_LEN];
        while (ap_cfg_getline(line, sizeof line, f) == 0) {
            if (line[0] == '#' || !line[0])
                continue;
            const char* at = line;
            char* type = ap_getword_conf(p, &at);
            while (*at) {
                char* ext = ap_getword_conf(p, &at);
                ap_str_tolower(ext);
                (*c->file_types)[ext] = type;
            }
        }
        ap_cfg_closefile(f);
    }
}

int find_type(request_rec* r) {
    // SetHandler wins over the extensions, for directories too; "none" undoes an outer one.
    auto* forced =
        static_cast<mime_dir_conf*>(ap_get_module_config(r->per_dir_config, &mime_module));
    if (forced && forced->handler && strcasecmp(forced->handler, "none") != 0 && !r->handler)
        r->handler = forced->handler;
    if (S_ISDIR(r->finfo.st_mode)) {
        r->content_type = DIR_MAGIC_TYPE;
        return OK;
    }
    if (!r->filename)
        return DECLINED;
    auto* sc = static_cast<mime_server_conf*>(
        ap_get_module_config(r->server->module_config, &mime_module));
    auto* dc = static_cast<mime_dir_conf*>(ap_get_module_config(r->per_dir_config, &mime_module));
    const char* base = std::strrchr(r->filename, '/');
    base = base ? base + 1 : r->filename;
    const char* dot = std::strchr(base, '.');
    const char* found = nullptr;
    const char* handler = nullptr;
    while (dot) {
        const char* next = std::strchr(dot + 1, '.');
        std::string ext(dot + 1, next ? static_cast<size_t>(next - dot - 1) : std::strlen(dot + 1));
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const char* t = dc ? ap_table_get(dc->forced, ext.c_str()) : nullptr;
        if (!t && sc && sc->file_types) {
            auto it = sc->file_types->find(ext);
            if (it != sc->file_types->end())
                t = it->second;
        }
        if (t)
            found = t;
        if (const char* h = dc ? ap_table_get(dc->handlers, ext.c_str()) : nullptr)
            handler = h;
        dot = next;
    }
    if (handler && !r->handler)
        r->handler = handler;
    if (!found)
        return handler ? OK : DECLINED;
    r->content_type = found;
    return OK;
}

// ---- Aliases ----------------------------------------------------------------

struct alias_entry {
    char* fake;
    char* real;
    const char* handler;
};

struct alias_server_conf {
    array_header* aliases;
};

void* alias_create_server(pool* p, server_rec*) {
    auto* c = static_cast<alias_server_conf*>(ap_pcalloc(p, sizeof(alias_server_conf)));
    c->aliases = ap_make_array(p, 4, sizeof(alias_entry));
    return c;
}

void* alias_merge_server(pool* p, void* basev, void* virtv) {
    auto* base = static_cast<alias_server_conf*>(basev);
    auto* virt = static_cast<alias_server_conf*>(virtv);
    auto* c = static_cast<alias_server_conf*>(ap_pcalloc(p, sizeof(alias_server_conf)));
    c->aliases = ap_append_arrays(p, virt->aliases, base->aliases);
    return c;
}

const char* add_alias_to(cmd_parms* cmd, const char* fake, const char* real, const char* handler) {
    auto* c = static_cast<alias_server_conf*>(
        ap_get_module_config(cmd->server->module_config, &alias_module));
    auto* e = static_cast<alias_entry*>(ap_push_array(c->aliases));
    e->fake = ap_pstrdup(cmd->pool, fake);
    e->real = ap_server_root_relative(cmd->pool, ap_pstrdup(cmd->pool, real));
    e->handler = handler;
    return nullptr;
}

const char* add_alias(cmd_parms* cmd, void*, const char* fake, const char* real) {
    return add_alias_to(cmd, fake, real, nullptr);
}

const char* add_script_alias(cmd_parms* cmd, void*, const char* fake, const char* real) {
    return add_alias_to(cmd, fake, real, "cgi-script");
}

const command_rec alias_cmds[] = {
    CMD("Alias", add_alias, nullptr, RSRC_CONF, TAKE2, "a fakename and a realname"),
    CMD("ScriptAlias", add_script_alias, nullptr, RSRC_CONF, TAKE2, "a fakename and a realname"),
    END_CMDS};

// The length of uri that fake covers, or 0; the match ends at a segment boundary.
size_t alias_match(const char* uri, const char* fake) {
    size_t n = std::strlen(fake);
    if (std::strncmp(uri, fake, n) != 0)
        return 0;
    if (n && fake[n - 1] == '/')
        return n;
    return uri[n] == '\0' || uri[n] == '/' ? n : 0;
}

int translate_alias(request_rec* r) {
    if (r->uri[0] != '/')
        return DECLINED;
    auto* c = static_cast<alias_server_conf*>(
        ap_get_module_config(r->server->module_config, &alias_module));
    auto* e = reinterpret_cast<alias_entry*>(c->aliases->elts);
    for (int i = 0; i < c->aliases->nelts; ++i) {
        size_t n = alias_match(r->uri, e[i].fake);
        if (!n)
            continue;
        r->filename = ap_pstrcat(r->pool, e[i].real, r->uri + n, nullptr);
        if (e[i].handler)
            r->handler = e[i].handler;
        return OK;
    }
    return DECLINED;
}

// ---- Directory indexes ----------------------------------------------------

struct dir_conf {
    array_header* index_names;
};

void* dir_create(pool* p, char*) {
    return ap_pcalloc(p, sizeof(dir_conf));
}

void* dir_merge(pool* p, void* basev, void* addv) {
    auto* c = static_cast<dir_conf*>(ap_pcalloc(p, sizeof(dir_conf)));
    auto* add = static_cast<dir_conf*>(addv);
    c->index_names =
        add->index_names ? add->index_names : static_cast<dir_conf*>(basev)->index_names;
    return c;
}

const char* add_index(cmd_parms* cmd, void* mconfig, const char* arg) {
    auto* c = static_cast<dir_conf*>(mconfig);
    if (!c->index_names)
        c->index_names = ap_make_array(cmd->pool, 2, sizeof(char*));
    *static_cast<char**>(ap_push_array(c->index_names)) = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const command_rec dir_cmds[] = {
    CMD("DirectoryIndex", add_index, nullptr, OR_INDEXES, ITERATE, "a list of file names"),
    END_CMDS};

int handle_dir(request_rec* r) {
    size_t n = std::strlen(r->uri);
    if (n == 0 || r->uri[n - 1] != '/') {
        char* uri = ap_os_escape_path(r->pool, r->uri, 1);
        char* loc = ap_construct_url(
            r->pool,
            ap_pstrcat(r->pool, uri, "/", r->args ? "?" : "", r->args ? r->args : "", nullptr), r);
        ap_table_setn(r->headers_out, "Location", loc);
        return HTTP_MOVED_PERMANENTLY;
    }
    auto* c = static_cast<dir_conf*>(ap_get_module_config(r->per_dir_config, &dir_module));
    static const char* const kDefault[] = {"index.html"};
    const char* const* names = kDefault;
    int count = 1;
    if (c && c->index_names) {
        names = reinterpret_cast<char**>(c->index_names->elts);
        count = c->index_names->nelts;
    }
    for (int i = 0; i < count; ++i) {
        request_rec* rr = ap_sub_req_lookup_uri(names[i], r);
        bool found = rr->status == HTTP_OK && S_ISREG(rr->finfo.st_mode);
        ap_destroy_sub_req(rr);
        if (found) {
            char* uri = ap_pstrcat(r->pool, ap_os_escape_path(r->pool, r->uri, 1), names[i],
                                   r->args ? "?" : "", r->args ? r->args : "", nullptr);
            ap_internal_redirect(uri, r);
            return OK;
        }
    }
    ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "Directory index forbidden by rule: %s",
                  r->filename);
    return HTTP_FORBIDDEN;
}

const handler_rec dir_handlers[] = {{DIR_MAGIC_TYPE, handle_dir}, {nullptr, nullptr}};

// ---- Host access --------------------------------------------------------------

enum Order { DENY_THEN_ALLOW = 0, ALLOW_THEN_DENY = 1, MUTUAL_FAILURE = 2 };

struct access_entry {
    int all;
    in_addr_t net;
    in_addr_t mask;
    char* name;  // a host name: matches only a known remote host name
};

struct access_conf {
    int order;
    int order_set;
    array_header* allows;
    array_header* denys;
};

void* access_create(pool* p, char*) {
    auto* c = static_cast<access_conf*>(ap_pcalloc(p, sizeof(access_conf)));
    c->allows = ap_make_array(p, 1, sizeof(access_entry));
    c->denys = ap_make_array(p, 1, sizeof(access_entry));
    return c;
}

void* access_merge(pool* p, void* basev, void* addv) {
    auto* base = static_cast<access_conf*>(basev);
    auto* add = static_cast<access_conf*>(addv);
    auto* c = static_cast<access_conf*>(ap_pcalloc(p, sizeof(access_conf)));
    *c = *(add->order_set ? add : base);
    c->order_set = base->order_set || add->order_set;
    bool own = add->allows->nelts || add->denys->nelts;
    c->allows = own ? add->allows : base->allows;
    c->denys = own ? add->denys : base->denys;
    return c;
}

const char* set_order(cmd_parms*, void* mconfig, const char* arg) {
    auto* c = static_cast<access_conf*>(mconfig);
    if (strcasecmp(arg, "deny,allow") == 0)
        c->order = DENY_THEN_ALLOW;
    else if (strcasecmp(arg, "allow,deny") == 0)
        c->order = ALLOW_THEN_DENY;
    else if (strcasecmp(arg, "mutual-failure") == 0)
        c->order = MUTUAL_FAILURE;
    else
        return "unknown order";
    c->order_set = 1;
    return nullptr;
}

const char* allow_cmd(cmd_parms* cmd, void* mconfig, const char* from, const char* where) {
    if (strcasecmp(from, "from") != 0)
        return "allow and deny must be followed by 'from'";
    auto* c = static_cast<access_conf*>(mconfig);
    auto* e = static_cast<access_entry*>(ap_push_array(cmd->info ? c->denys : c->allows));
    std::memset(e, 0, sizeof *e);
    std::string w = where;
    if (strcasecmp(where, "all") == 0) {
        e->all = 1;
        return nullptr;
    }
    size_t slash = w.find('/');
    std::string addr = w.substr(0, slash);
    in_addr a{};
    if (slash != std::string::npos) {
        std::string m = w.substr(slash + 1);
        in_addr mask{};
        if (inet_pton(AF_INET, addr.c_str(), &a) != 1)
            return "syntax error in network portion of network/netmask";
        if (m.find('.') != std::string::npos) {
            if (inet_pton(AF_INET, m.c_str(), &mask) != 1)
                return "syntax error in mask portion of network/netmask";
            e->mask = mask.s_addr;
        } else {
            int bits = std::atoi(m.c_str());
            if (bits < 0 || bits > 32)
                return "invalid mask in network/netmask";
            e->mask = bits ? htonl(~0u << (32 - bits)) : 0;
        }
        e->net = a.s_addr & e->mask;
        return nullptr;
    }
    // A whole or partial dotted address ("10.1.") names a network.
    bool numeric = !addr.empty() && addr.find_first_not_of("0123456789.") == std::string::npos;
    if (numeric) {
        int parts = 0;
        unsigned v = 0;
        size_t at = 0;
        while (at < addr.size() && parts < 4) {
            size_t dot = addr.find('.', at);
            std::string part =
                addr.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
            if (part.empty())
                break;
            int octet = std::atoi(part.c_str());
            if (octet > 255)
                return "invalid address";
            v = (v << 8) | static_cast<unsigned>(octet);
            ++parts;
            if (dot == std::string::npos)
                break;
            at = dot + 1;
        }
        v <<= 8 * (4 - parts);
        e->mask = parts ? htonl(~0u << (8 * (4 - parts))) : 0;
        if (parts == 4)
            e->mask = 0xffffffffu;
        e->net = htonl(v) & e->mask;
        return nullptr;
    }
    e->name = ap_pstrdup(cmd->pool, where);
    return nullptr;
}

const command_rec access_cmds[] = {
    CMD("order", set_order, nullptr, OR_LIMIT, TAKE1,
        "'allow,deny', 'deny,allow', or 'mutual-failure'"),
    CMD("allow", allow_cmd, nullptr, OR_LIMIT, ITERATE2,
        "'from' followed by hostnames or IP-address wildcards"),
    CMD("deny", allow_cmd, reinterpret_cast<void*>(1), OR_LIMIT, ITERATE2,
        "'from' followed by hostnames or IP-address wildcards"),
    END_CMDS};

bool find_host(const array_header* list, request_rec* r) {
    auto* e = reinterpret_cast<const access_entry*>(list->elts);
    in_addr_t ip = r->connection->remote_addr.sin_addr.s_addr;
    for (int i = 0; i < list->nelts; ++i) {
        if (e[i].all)
            return true;
        if (e[i].name) {
            const char* host = r->connection->remote_host;
            if (host && *host && strcasecmp(host, e[i].name) == 0)
                return true;
            continue;
        }
        if ((ip & e[i].mask) == e[i].net)
            return true;
    }
    return false;
}

int check_access(request_rec* r) {
    auto* c = static_cast<access_conf*>(ap_get_module_config(r->per_dir_config, &access_module));
    if (!c || (c->allows->nelts == 0 && c->denys->nelts == 0))
        return DECLINED;
    bool ok;
    switch (c->order) {
        case ALLOW_THEN_DENY:
            ok = find_host(c->allows, r) && !find_host(c->denys, r);
            break;
        case MUTUAL_FAILURE:
            ok = find_host(c->allows, r) && !find_host(c->denys, r);
            break;
        default:
            ok = !find_host(c->denys, r) || find_host(c->allows, r);
    }
    if (ok)
        return OK;
    ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                  "client denied by server configuration: %s", r->filename ? r->filename : r->uri);
    return HTTP_FORBIDDEN;
}

// ---- Basic authentication -------------------------------------------------------

struct auth_conf {
    char* user_file;
    int authoritative;
};

void* auth_create(pool* p, char*) {
    auto* c = static_cast<auth_conf*>(ap_pcalloc(p, sizeof(auth_conf)));
    c->authoritative = 1;
    return c;
}

// A section that names no password file keeps the enclosing one.
void* auth_merge(pool* p, void* basev, void* addv) {
    auto* base = static_cast<auth_conf*>(basev);
    auto* add = static_cast<auth_conf*>(addv);
    auto* c = static_cast<auth_conf*>(ap_palloc(p, sizeof(auth_conf)));
    *c = *add;
    if (!c->user_file)
        c->user_file = base->user_file;
    return c;
}

const char* set_user_file(cmd_parms* cmd, void* mconfig, const char* arg) {
    static_cast<auth_conf*>(mconfig)->user_file =
        ap_server_root_relative(cmd->pool, ap_pstrdup(cmd->pool, arg));
    return nullptr;
}

const char* set_authoritative(cmd_parms*, void* mconfig, int on) {
    static_cast<auth_conf*>(mconfig)->authoritative = on;
    return nullptr;
}

const command_rec auth_cmds[] = {
    CMD("AuthUserFile", set_user_file, nullptr, OR_AUTHCFG, TAKE1,
        "text file containing user IDs and passwords"),
    CMD("AuthAuthoritative", set_authoritative, nullptr, OR_AUTHCFG, FLAG,
        "Set to 'off' to allow access control to be passed along to lower modules if the UserID is "
        "not known to this module"),
    END_CMDS};

// The hash of user in the file, or null.
char* find_hash(request_rec* r, const char* file, const char* user) {
    configfile_t* f = ap_pcfg_openfile(r->pool, file);
    if (!f) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, r, "Could not open password file: %s", file);
        return nullptr;
    }
    char line[MAX_STRING_LEN];
    char* found = nullptr;
    while (!found && ap_cfg_getline(line, sizeof line, f) == 0) {
        if (line[0] == '#' || !line[0])
            continue;
        const char* at = line;
        char* name = ap_getword(r->pool, &at, ':');
        if (std::strcmp(name, user) == 0)
            found = ap_getword(r->pool, &at, ':');
    }
    ap_cfg_closefile(f);
    return found;
}

int authenticate_basic_user(request_rec* r) {
    auto* c = static_cast<auth_conf*>(ap_get_module_config(r->per_dir_config, &auth_module));
    if (!c || !c->user_file)
        return DECLINED;
    const char* pw = nullptr;
    int rc = ap_get_basic_auth_pw(r, &pw);
    if (rc != OK)
        return rc;
    const char* user = r->connection->user;
    char* hash = find_hash(r, c->user_file, user);
    if (!hash) {
        if (!c->authoritative)
            return DECLINED;
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "user %s not found: %s", user,
                      r->uri);
        ap_note_basic_auth_failure(r);
        return HTTP_UNAUTHORIZED;
    }
    if (const char* why = ap_validate_password(pw, hash)) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                      "user %s: authentication failure for \"%s\": %s", user, r->uri, why);
        ap_note_basic_auth_failure(r);
        return HTTP_UNAUTHORIZED;
    }
    return OK;
}

int check_user_access(request_rec* r) {
    auto* c = static_cast<auth_conf*>(ap_get_module_config(r->per_dir_config, &auth_module));
    const array_header* reqs = ap_requires(r);
    if (!reqs)
        return DECLINED;
    const char* user = r->connection->user;
    auto* lines = reinterpret_cast<const require_line*>(reqs->elts);
    for (int i = 0; i < reqs->nelts; ++i) {
        const char* t = lines[i].requirement;
        char* w = ap_getword_white(r->pool, &t);
        if (strcasecmp(w, "valid-user") == 0)
            return OK;
        if (strcasecmp(w, "user") == 0) {
            while (*t) {
                char* name = ap_getword_conf(r->pool, &t);
                if (user && std::strcmp(user, name) == 0)
                    return OK;
            }
        }
    }
    if (!c || !c->authoritative)
        return DECLINED;
    ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                  "access to %s failed, reason: user %s not allowed access", r->uri,
                  user ? user : "");
    ap_note_basic_auth_failure(r);
    return HTTP_UNAUTHORIZED;
}

}  // namespace

}  // namespace httpcore

using namespace httpcore;

extern "C" {

module mime_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_mime.c",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    mime_init,           // init
    mime_create_dir,     // per-directory record
    mime_merge_dir,      // merge of per-directory records
    mime_create_server,  // per-server record
    mime_merge_server,   // merge of a virtual host with the main server
    mime_cmds,           // directives
    nullptr,             // content handlers
    nullptr,             // translate_handler
    nullptr,             // check_user_id
    nullptr,             // auth_checker
    nullptr,             // access_checker
    find_type,           // type_checker
    nullptr,             // fixer_upper
    nullptr,             // logger
    nullptr,             // header_parser
    nullptr,             // child_init
    nullptr,             // child_exit
    nullptr,             // post_read_request
};

module alias_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_alias.c",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    nullptr,              // init
    nullptr,              // per-directory record
    nullptr,              // merge of per-directory records
    alias_create_server,  // per-server record
    alias_merge_server,   // merge of a virtual host with the main server
    alias_cmds,           // directives
    nullptr,              // content handlers
    translate_alias,      // translate_handler
    nullptr,              // check_user_id
    nullptr,              // auth_checker
    nullptr,              // access_checker
    nullptr,              // type_checker
    nullptr,              // fixer_upper
    nullptr,              // logger
    nullptr,              // header_parser
    nullptr,              // child_init
    nullptr,              // child_exit
    nullptr,              // post_read_request
};

module dir_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_dir.c",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    nullptr,       // init
    dir_create,    // per-directory record
    dir_merge,     // merge of per-directory records
    nullptr,       // per-server record
    nullptr,       // merge of a virtual host with the main server
    dir_cmds,      // directives
    dir_handlers,  // content handlers
    nullptr,       // translate_handler
    nullptr,       // check_user_id
    nullptr,       // auth_checker
    nullptr,       // access_checker
    nullptr,       // type_checker
    nullptr,       // fixer_upper
    nullptr,       // logger
    nullptr,       // header_parser
    nullptr,       // child_init
    nullptr,       // child_exit
    nullptr,       // post_read_request
};

module access_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_access.c",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    nullptr,        // init
    access_create,  // per-directory record
    access_merge,   // merge of per-directory records
    nullptr,        // per-server record
    nullptr,        // merge of a virtual host with the main server
    access_cmds,    // directives
    nullptr,        // content handlers
    nullptr,        // translate_handler
    nullptr,        // check_user_id
    nullptr,        // auth_checker
    check_access,   // access_checker
    nullptr,        // type_checker
    nullptr,        // fixer_upper
    nullptr,        // logger
    nullptr,        // header_parser
    nullptr,        // child_init
    nullptr,        // child_exit
    nullptr,        // post_read_request
};

module auth_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_auth.c",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    nullptr,                  // init
    auth_create,              // per-directory record
    auth_merge,               // merge of per-directory records
    nullptr,                  // per-server record
    nullptr,                  // merge of a virtual host with the main server
    auth_cmds,                // directives
    nullptr,                  // content handlers
    nullptr,                  // translate_handler
    authenticate_basic_user,  // check_user_id
    check_user_access,        // auth_checker
    nullptr,                  // access_checker
    nullptr,                  // type_checker
    nullptr,                  // fixer_upper
    nullptr,                  // logger
    nullptr,                  // header_parser
    nullptr,                  // child_init
    nullptr,                  // child_exit
    nullptr,                  // post_read_request
};

}  // extern "C"
