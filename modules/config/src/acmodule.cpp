// The module record, the directives that name the target servers, the
// session cookies and the processing of posted form data.
#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acpage.h"
#include "adminmod.h"
#include "http_log.h"
#include "http_protocol.h"

namespace {

const char* const kPrefix = "mod_orvo_admin: ";

admin_server_conf* conf_of(cmd_parms* cmd) {
    return static_cast<admin_server_conf*>(
        ap_get_module_config(cmd->server->module_config, &orvo_admin_module));
}

ac_admin_root* last_root(admin_server_conf* c) {
    ac_admin_root* r = c ? c->roots : nullptr;
    while (r && r->next) r = r->next;
    return r;
}

// The last section, when it is open; else the directive's own message.
const char* open_section(cmd_parms* cmd, const char* message, ac_admin_root** out) {
    *out = last_root(conf_of(cmd));
    if (!*out || !(*out)->section_open)
        return message;
    return nullptr;
}

char* canonical(pool* p, const char* name) {
    return ap_os_canonical_filename(p, name);
}

const char* admin_root_open(cmd_parms* cmd, void*, const char* arg) {
    std::string text = arg ? arg : "";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.empty() || text.back() != '>')
        return ap_pstrcat(cmd->pool, kPrefix, "unclosed AdminRoot directive: ", text.c_str(),
                          nullptr);
    text.pop_back();
    const char* s = text.c_str();
    char* word = ap_getword_conf(cmd->pool, &s);
    char* root = *word ? canonical(cmd->pool, word) : word;
    if (!root || !*root)
        return ap_pstrcat(cmd->pool, kPrefix, "empty path in AdminRoot directive", nullptr);
    admin_server_conf* c = conf_of(cmd);
    auto* a = static_cast<ac_admin_root*>(ap_pcalloc(cmd->pool, sizeof(ac_admin_root)));
    a->section_open = 1;
    a->server_root = root;
    a->server_config = ap_pstrdup(cmd->pool, "conf/httpd.conf");
    a->alias = ap_pstrcat(cmd->pool, root, "conf/httpd.conf", nullptr);
    auto* d = static_cast<ac_allow_dir*>(ap_pcalloc(cmd->pool, sizeof(ac_allow_dir)));
    d->path = root;
    d->deep = 1;
    a->allow_dirs = d;
    if (ac_admin_root* last = last_root(c))
        last->next = a;
    else
        c->roots = a;
    if (!c->admin_conf_path && cmd->config_file && cmd->config_file->name)
        c->admin_conf_path = ap_pstrdup(cmd->pool, cmd->config_file->name);
    return nullptr;
}

const char* admin_root_close(cmd_parms* cmd, void*) {
    ac_admin_root* a = nullptr;
    if (const char* err = open_section(cmd, "mod_orvo_admin: unmatched </AdminRoot> directive", &a))
        return err;
    a->section_open = 0;
    return nullptr;
}

// TargetServerConfig, TargetResourceConfig, TargetAccessConfig.
const char* target_file(cmd_parms* cmd, void*, const char* arg) {
    static const char* const messages[] = {
        "mod_orvo_admin: no open AdminRoot section for ServerConfig directive",
        "mod_orvo_admin: no open AdminRoot section for ResourceConfig directive",
        "mod_orvo_admin: no open AdminRoot section for AccessConfig directive"};
    int which = static_cast<int>(reinterpret_cast<intptr_t>(cmd->info));
    ac_admin_root* a = nullptr;
    if (const char* err = open_section(cmd, messages[which], &a))
        return err;
    char* value = canonical(cmd->pool, arg);
    (which == 0 ? a->server_config : which == 1 ? a->resource_config : a->access_config) = value;
    return nullptr;
}

const char* allow_dir(cmd_parms* cmd, void*, const char* path, const char* depth) {
    ac_admin_root* a = nullptr;
    if (const char* err = open_section(
            cmd, "mod_orvo_admin: no open AdminRoot section for AdminAllowDir directive", &a))
        return err;
    char* dir = canonical(cmd->pool, path);
    if (!ap_is_directory(dir))
        return ap_pstrcat(cmd->pool, kPrefix, "AdminAllowDir path is not a directory: ", dir,
                          nullptr);
    int deep = 0;
    if (depth) {
        if (strcasecmp(depth, "deep") == 0)
            deep = 1;
        else if (strcasecmp(depth, "shallow") != 0)
            return ap_pstrcat(cmd->pool, kPrefix, "invaid AdminAllowDir argument: ", depth,
                              nullptr);
    }
    auto* d = static_cast<ac_allow_dir*>(ap_pcalloc(cmd->pool, sizeof(ac_allow_dir)));
    d->path = dir;
    d->deep = deep;
    ac_allow_dir** tail = &a->allow_dirs;
    while (*tail) tail = &(*tail)->next;
    *tail = d;
    return nullptr;
}

const char* admin_alias(cmd_parms* cmd, void*, const char* arg) {
    ac_admin_root* a = nullptr;
    if (const char* err = open_section(
            cmd, "mod_orvo_admin: no open AdminRoot section for AdminAlias directive", &a))
        return err;
    a->alias = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* admin_message(cmd_parms* cmd, void*, const char* id, const char* format) {
    admin_server_conf* c = conf_of(cmd);
    auto* m = static_cast<ac_message_def*>(ap_pcalloc(cmd->pool, sizeof(ac_message_def)));
    m->id = ap_pstrdup(cmd->pool, id);
    m->format = ap_pstrdup(cmd->pool, format);
    m->next = c->messages;
    c->messages = m;
    return nullptr;
}

const char* deny_remote(cmd_parms* cmd, void*, const char* arg) {
    const char* s = arg ? arg : "";
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (!*s)
        return "mod_orvo_admin: no parameters specified for DenyRemote directive";
    conf_of(cmd)->deny_remote = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* xbithack(cmd_parms*, void* mconfig, const char* arg) {
    int* state = static_cast<int*>(mconfig);
    if (strcasecmp(arg, "off") == 0)
        *state = 0;
    else if (strcasecmp(arg, "on") == 0)
        *state = 1;
    else if (strcasecmp(arg, "full") == 0)
        *state = 2;
    else
        return "XBitHack must be set to Off, On, or Full";
    return nullptr;
}

#define CMD(name, fn, data, where, how, help) \
    { name, AP_CMD_FUNC(fn), data, where, how, help }

const command_rec admin_cmds[] = {
    CMD("<AdminRoot", admin_root_open, nullptr, RSRC_CONF, RAW_ARGS,
        "Declare target server root directory for administration"),
    CMD("</AdminRoot>", admin_root_close, nullptr, RSRC_CONF, NO_ARGS, "Marks end of <AdminRoot>"),
    CMD("TargetServerConfig", target_file, reinterpret_cast<void*>(0), RSRC_CONF, TAKE1,
        "Specifies top-level server configuration file in an AdminRoot section"),
    CMD("TargetResourceConfig", target_file, reinterpret_cast<void*>(1), RSRC_CONF, TAKE1,
        "Specifies top-level resource configuration file in an AdminRoot section"),
    CMD("TargetAccessConfig", target_file, reinterpret_cast<void*>(2), RSRC_CONF, TAKE1,
        "Specifies top-level access configuration file in an AdminRoot section"),
    CMD("AdminAllowDir", allow_dir, nullptr, RSRC_CONF, TAKE12,
        "Allows read/write access to a directory by the remote admin module"),
    CMD("AdminAlias", admin_alias, nullptr, RSRC_CONF, TAKE1,
        "Specifies the name by which a server configuration is known"),
    CMD("AdminMessage", admin_message, nullptr, RSRC_CONF, TAKE2,
        "Defines administration module message strings"),
    CMD("DenyRemote", deny_remote, nullptr, RSRC_CONF, RAW_ARGS,
        "Disables remote management of the specified links"),
    CMD("XBitHack", xbithack, nullptr, OR_OPTIONS, TAKE1, "Off, On, or Full"),
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr}};

void* create_admin_server(pool* p, server_rec*) {
    return ap_pcalloc(p, sizeof(admin_server_conf));
}

void* create_admin_dir(pool* p, char*) {
    return ap_pcalloc(p, sizeof(int));
}

// A section for the root "null" is a placeholder that administers nothing.
void admin_init(server_rec* s, pool* p) {
    const char* null_root = canonical(p, "null");
    for (; s; s = s->next) {
        auto* c = static_cast<admin_server_conf*>(
            ap_get_module_config(s->module_config, &orvo_admin_module));
        if (!c)
            continue;
        for (ac_admin_root** at = &c->roots; *at;) {
            if ((*at)->server_root && std::strcmp((*at)->server_root, null_root) == 0)
                *at = (*at)->next;
            else
                at = &(*at)->next;
        }
    }
}

int html_handler(request_rec*) {
    return DECLINED;
}

const handler_rec admin_handlers[] = {{"admin-parsed", ac_parsed_handler},
                                      {"admin-temo", ac_temo_handler},
                                      {"text/html", html_handler},
                                      {nullptr, nullptr}};

}  // namespace

extern "C" {

MODULE_VAR_EXPORT module orvo_admin_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    __FILE__,
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    admin_init,           // init
    create_admin_dir,     // per-directory record
    nullptr,              // merge of per-directory records
    create_admin_server,  // per-server record
    nullptr,              // merge of a virtual host with the main server
    admin_cmds,           // directives
    admin_handlers,       // content handlers
    nullptr,              // translate_handler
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

}  // extern "C"

admin_server_conf* ac_admin_conf(request_rec* r) {
    if (!r || !r->server || !r->server->module_config)
        return nullptr;
    return static_cast<admin_server_conf*>(
        ap_get_module_config(r->server->module_config, &orvo_admin_module));
}

ac_admin_root* ac_get_admin_root(request_rec* r, const char* alias) {
    ac_admin_root* root = ac_find_admin_root(alias);
    if (!root)
        ac_report(r, AC_E_NOROOT, AC_ERROR, "ac_get_admin_root");
    return root;
}

// ---- Cookies ----

namespace {

// Cookie values are escaped, so a container path keeps its "%", ";", "," and blanks.
char* escape_cookie(pool* p, const char* value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(value ? value : ""); *s;
         ++s) {
        if (std::isalnum(*s) || std::strchr("-_.~/&=:@!*'()", *s)) {
            out += static_cast<char>(*s);
        } else {
            out += '%';
            out += hex[*s >> 4];
            out += hex[*s & 15];
        }
    }
    return ap_pstrdup(p, out.c_str());
}

// The value of one cookie of the header, unescaped; null when it is not there.
char* cookie_value(pool* p, const char* header, const char* name) {
    size_t n = std::strlen(name);
    for (const char* s = header; s && *s;) {
        while (*s == ' ' || *s == '\t') ++s;
        const char* end = std::strchr(s, ';');
        if (!end)
            end = s + std::strlen(s);
        if (static_cast<size_t>(end - s) > n && std::strncmp(s, name, n) == 0 && s[n] == '=') {
            char* v = ap_pstrndup(p, s + n + 1, static_cast<int>(end - s - n - 1));
            ap_unescape_url(v);
            return v;
        }
        s = *end ? end + 1 : end;
    }
    return nullptr;
}

}  // namespace

void ac_read_cookies(request_rec* r, ac_state* st) {
    std::memset(st, 0, sizeof *st);
    st->cont = ap_pstrdup(r->pool, "&");
    st->task = ap_pstrdup(r->pool, "");
    st->root = ap_pstrdup(r->pool, "");
    const char* header = r->headers_in ? ap_table_get(r->headers_in, "Cookie") : nullptr;
    if (!header)
        return;
    if (char* v = cookie_value(r->pool, header, "AAT_CONT"); v && *v)
        st->cont = v;
    if (char* v = cookie_value(r->pool, header, "AAT_TASK"); v && *v)
        st->task = v;
    if (char* v = cookie_value(r->pool, header, "AAT_ROOT"); v && *v)
        st->root = v;
    if (char* v = cookie_value(r->pool, header, "AAT_TIME"); v && *v)
        st->time = std::strtol(v, nullptr, 10);
}

void ac_send_cookies(request_rec* r, ac_state* st) {
    if (st->cont_changed)
        ap_table_add(r->headers_out, "Set-Cookie",
                     ap_psprintf(r->pool, "AAT_CONT=%s", escape_cookie(r->pool, st->cont)));
    if (st->task_changed)
        ap_table_add(r->headers_out, "Set-Cookie",
                     ap_psprintf(r->pool, "AAT_TASK=%s", escape_cookie(r->pool, st->task)));
    if (st->root_changed)
        ap_table_add(r->headers_out, "Set-Cookie",
                     ap_psprintf(r->pool, "AAT_ROOT=%s", escape_cookie(r->pool, st->root)));
    if (st->time_changed)
        ap_table_add(r->headers_out, "Set-Cookie", ap_psprintf(r->pool, "AAT_TIME=%li", st->time));
    st->cont_changed = st->task_changed = st->root_changed = st->time_changed = 0;
}

void ac_refresh_time(request_rec*, const char* server_config, ac_state* st) {
    if (!server_config)
        return;
    std::string path = server_config;
    if (!ac_is_absolute_name(server_config)) {
        ac_admin_root* root = ac_find_admin_root(ac_current_alias());
        if (root && root->server_root)
            path = std::string(root->server_root) + "/" + server_config;
    }
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0)
        return;
    if (static_cast<long>(sb.st_mtime) != st->time) {
        st->time = static_cast<long>(sb.st_mtime);
        st->time_changed = 1;
    }
}

void ac_task_from_page(request_rec* r, ac_state* st) {
    if (!r->filename)
        return;
    std::string name = r->filename;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    for (const ac_task_row& row : ac_task_table) {
        if (strcasecmp(row.task, name.c_str()) == 0) {
            st->task = ap_pstrdup(r->pool, row.task);
            st->task_changed = 1;
            return;
        }
    }
}

// ---- Who may ask ----

int ac_require_user(request_rec* r) {
    if (r->connection && r->connection->user && *r->connection->user)
        return 1;
    ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                  "mod_orvo_admin: refused, no authenticated user: %s", r->uri ? r->uri : "");
    return 0;
}

namespace {

struct Origin {
    std::string scheme, host;
    unsigned port = 0;
};

unsigned default_port(const std::string& scheme) {
    return scheme == "https" ? 443 : 80;
}

// "host[:port]" under a scheme.
bool parse_host_port(const std::string& scheme, std::string hp, Origin* o) {
    size_t at = hp.rfind('@');
    if (at != std::string::npos)
        hp.erase(0, at + 1);
    for (char& c : hp) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    o->scheme = scheme;
    size_t colon = hp.rfind(':');
    if (colon != std::string::npos && hp.find(']', colon) == std::string::npos) {
        std::string digits = hp.substr(colon + 1);
        hp.resize(colon);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        o->port = static_cast<unsigned>(std::atoi(digits.c_str()));
    } else {
        o->port = default_port(scheme);
    }
    o->host = hp;
    return !hp.empty();
}

// "scheme://host[:port]" with anything after the authority ignored.
bool parse_origin(const char* text, Origin* o) {
    std::string t = text;
    size_t sep = t.find("://");
    if (sep == std::string::npos || sep == 0)
        return false;
    std::string scheme = t.substr(0, sep);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string rest = t.substr(sep + 3);
    size_t end = rest.find_first_of("/?#");
    if (end != std::string::npos)
        rest.resize(end);
    return parse_host_port(scheme, rest, o);
}

bool own_origin(request_rec* r, Origin* o) {
    conn_rec* c = r->connection;
    bool ssl = c && c->client && (c->client->ssl_in.flags & B_SSL);
    std::string scheme = ssl ? "https" : "http";
    const char* host = r->headers_in ? ap_table_get(r->headers_in, "Host") : nullptr;
    if (host && *host)
        return parse_host_port(scheme, host, o);
    if (!c || !c->local_ip)
        return false;
    o->scheme = scheme;
    o->host = c->local_ip;
    o->port = ntohs(c->local_addr.sin_port);
    return true;
}

bool same(const Origin& a, const Origin& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

int ac_same_origin(request_rec* r) {
    const char* origin = r->headers_in ? ap_table_get(r->headers_in, "Origin") : nullptr;
    const char* referer = r->headers_in ? ap_table_get(r->headers_in, "Referer") : nullptr;
    if (!origin && !referer)
        return 1;
    Origin own;
    bool have_own = own_origin(r, &own);
    for (const char* named : {origin, referer}) {
        if (!named)
            continue;
        Origin o;
        if (!have_own || !parse_origin(named, &o) || !same(o, own)) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                          "mod_orvo_admin: refused, request from another origin: %s", named);
            return 0;
        }
    }
    return 1;
}

int ac_remote_denied(request_rec* r, const char* path) {
    conn_rec* c = r->connection;
    const admin_server_conf* conf = ac_server_conf();
    if (!c || !conf || !conf->deny_remote || !path)
        return 0;
    if (c->remote_ip && c->local_ip && std::strcmp(c->remote_ip, c->local_ip) == 0)
        return 0;
    int count = 0;
    char** words = ac_tokenize_args(r, conf->deny_remote, &count);
    for (int i = 0; words && i < count; ++i) {
        if (*words[i] && std::strstr(path, words[i])) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                          "file permissions deny server access: %s", path);
            return 1;
        }
    }
    return 0;
}

// ---- Form data ----

int ac_display_field(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    if (!row || row->display == AC_D_NONE)
        return 0;
    ac_field_handler h = ac_display_handler(row->display);
    if (!h) {
        ac_report(r, AC_E_BAD_DISP_ARG, AC_ERROR, ac_display_name(row->display),
                  {row->display_arg, row->name});
        return -1;
    }
    return h(r, root, row, st);
}

namespace {

// The write handlers by their id.
ac_field_handler write_handler(int id) {
    // clang-format off
    switch (id) {
        case AC_W_WriteScalarField: return WriteScalarField;
        case AC_W_WriteDirectiveValue: return WriteDirectiveValue;
        case AC_W_WriteArrayField: return WriteArrayField;
        case AC_W_WriteListField: return WriteListField;
        case AC_W_WriteMultiOptions: return WriteMultiOptions;
        case AC_W_WriteAllowDenyEnv: return WriteAllowDenyEnv;
        case AC_W_WriteSetEnvIf: return WriteSetEnvIf;
        case AC_W_WriteLoadedModules: return WriteLoadedModules;
        case AC_W_WriteLogList: return WriteLogList;
        case AC_W_WriteConfigText: return WriteConfigText;
        case AC_W_WriteCookie: return WriteCookie;
        case AC_W_WriteUserFile: return WriteUserFile;
        case AC_W_WriteDigestFile: return WriteDigestFile;
        case AC_W_WriteTableFile: return WriteTableFile;
        case AC_W_PropagateRenamed: return PropagateRenamed;
        case AC_W_CreateContainer: return CreateContainer;
        case AC_W_EditContainer: return EditContainer;
        case AC_W_MoveContainer: return MoveContainer;
        case AC_W_CopyContainer: return CopyContainer;
        case AC_W_DeleteContainer: return DeleteContainer;
        case AC_W_DoRestart: return DoRestart;
        case AC_W_WriteAdminDirectives: return WriteAdminDirectives;
        default: return nullptr;
    }
    // clang-format on
}

}  // namespace

int ac_write_field(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    if (row->write == AC_W_NONE)
        return 0;
    ac_field_handler h = write_handler(row->write);
    if (!h) {
        ac_report(r, AC_E_BAD_WRITE_ARG, AC_ERROR, ac_write_name(row->write),
                  {row->write_arg, row->name});
        return -1;
    }
    return h(r, root, row, st);
}

int ac_process_form_data(request_rec* r, ac_obj* root, ac_state* st, int writes) {
    static const char* const op = "ac_process_form_data";
    if (!r->args)
        return 0;
    char* copy = ap_pstrdup(r->pool, r->args);
    bool wrote = false;
    bool checked = false;
    for (char* s = copy;;) {
        char* amp = std::strchr(s, '&');
        if (amp)
            *amp = '\0';
        char* e = s;
        while (*e == ' ' || *e == '\t') ++e;
        char* eq = std::strchr(e, '=');
        if (!eq) {
            ac_report(r, AC_E_BAD_QUERY_SYNTAX, AC_ERROR, op, {e});
            return -1;
        }
        std::string name(e, eq);
        const ac_form_field* row = ac_find_form_field(name.c_str());
        if (!row) {
            ac_report(r, AC_E_BAD_VARNAME, AC_ERROR, op, {name});
        } else if (row->write != AC_W_NONE) {
            // The handler reads its value by the row's name: a name posted
            // in capitals is written as the row's, or its value would read
            // as empty and remove the directive.
            std::memcpy(r->args + (e - copy), row->name, name.size());
            if (!checked) {
                if (!writes || !ac_same_origin(r))
                    return AC_FORM_REFUSED;
                checked = true;
            }
            wrote = true;
            if (ac_write_field(r, root, row, st) != 0)
                return -1;
        }
        if (!amp)
            break;
        s = amp + 1;
    }
    if (wrote && ac_update_files(r, 1) != 0)
        return -1;
    return 0;
}
