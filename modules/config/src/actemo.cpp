// The TEMO handler: the management console's XML requests over HTTP. The
// command comes in headers, changes in the body, and every reply is one XML
// document that stays well-formed whatever the configuration files hold.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adminmod.h"
#include "http_log.h"
#include "http_protocol.h"

namespace {

enum { EXPAND_MACHINE = 1, EXPAND_SERVER, EXPAND_HOST, EXPAND_DIRECTORY, WRITE_DATA };

struct Command {
    const char* name;
    int code;
};
const Command kCommands[] = {{"ExpandMachine", EXPAND_MACHINE},
                             {"ExpandServer", EXPAND_SERVER},
                             {"ExpandHost", EXPAND_HOST},
                             {"ExpandDirectory", EXPAND_DIRECTORY},
                             {"WriteData", WRITE_DATA}};

const char* const kProlog =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Data TEMO_Version=\"1.0\">\n";

// The files are Latin-1 and the reply utf-8: bytes above 0x7F go as
// character references, control bytes XML cannot carry are dropped. In an
// attribute, tab and line ends are references too, so they survive.
std::string xml(pool* p, const char* s, bool attribute) {
    std::string out;
    for (const unsigned char* c =
             reinterpret_cast<const unsigned char*>(ap_escape_html(p, s ? s : ""));
         *c; ++c) {
        if (*c >= 0x80)
            out += "&#" + std::to_string(*c) + ";";
        else if (*c == '\t' || *c == '\n' || *c == '\r')
            out +=
                attribute ? "&#" + std::to_string(*c) + ";" : std::string(1, static_cast<char>(*c));
        else if (*c >= 0x20)
            out += static_cast<char>(*c);
    }
    return out;
}

std::string attr(request_rec* r, const char* s) {
    return xml(r->pool, s, true);
}
std::string text(request_rec* r, const char* s) {
    return xml(r->pool, s, false);
}

bool xml_name(const char* s) {
    if (!s || !(std::isalpha(static_cast<unsigned char>(*s)) || *s == '_'))
        return false;
    for (++s; *s; ++s)
        if (!(std::isalnum(static_cast<unsigned char>(*s)) || std::strchr("._-", *s)))
            return false;
    return true;
}

void put(request_rec* r, const std::string& s) {
    ap_rwrite(s.data(), static_cast<int>(s.size()), r);
}

void start_reply(request_rec* r) {
    r->content_type = "text/xml";
    ap_send_http_header(r);
    ap_rputs(kProlog, r);
}

int no_body(request_rec* r, int status) {
    r->status = status;
    ap_set_content_length(r, 0);
    ap_send_http_header(r);
    return OK;
}

const char* arg0(const ac_obj* o) {
    return o->nargs > 0 ? o->args[0] : "";
}

// A relative directory is taken from the administration server's own root.
char* absolute_canonical(request_rec* r, const char* name) {
    if (!name || !*name)
        return ap_pstrdup(r->pool, "");
    const char* full =
        ac_is_absolute_name(name) ? name : ap_make_full_path(r->pool, ap_server_root, name);
    return ap_os_canonical_filename(r->pool, full);
}

ac_obj* build(request_rec* r, const ac_admin_root* root) {
    if (!root->server_root || !root->server_config)
        return nullptr;
    ac_create_empty_file(r, root->server_root, root->server_config);
    return ac_build_tree(r, root->server_root, root->server_config, root->resource_config,
                         root->access_config);
}

bool module_directive(const ac_obj* n) {
    for (const char* p : {"&dv=AddModule", "&dv=LoadModule", "&dv=ClearModuleList"})
        if (strcasecmp(n->path, p) == 0)
            return true;
    return false;
}

void expand_machine(request_rec* r, const admin_server_conf* conf) {
    start_reply(r);
    for (const ac_admin_root* a = conf ? conf->roots : nullptr; a; a = a->next) {
        put(r, "<TEMO_Server Alias=\"" + attr(r, a->alias) + "\" SConf=\"" +
                   attr(r, a->server_config) + "\">\n");
        ac_begin_request(conf, a->alias);
        ac_obj* tree = build(r, a);
        ac_module_entry* modules = nullptr;
        if (tree && ac_list_modules(r, tree, a->alias, &modules) == 0)
            for (ac_module_entry* m = modules; m; m = m->next)
                put(r, "<TEMO_Module Src=\"" + attr(r, m->source) + "\" Mod=\"" +
                           attr(r, m->record) + "\" SO=\"" + attr(r, m->library) + "\" Active=\"" +
                           std::to_string(m->active) + "\" Comp=\"" + std::to_string(m->compiled) +
                           "\" />\n");
        ac_obj_list* all = nullptr;
        if (tree)
            ac_collect_objects(r->pool, tree, &all, AC_DIRECTIVE, "*");
        for (ac_obj_list* e = all; e; e = e->next) {
            const ac_obj* n = e->obj;
            if (!n->path || std::strncmp(n->path, "&dv=", 4) != 0 || module_directive(n) ||
                n->line_count == 0 || n->nargs < 2 || !xml_name(arg0(n)))
                continue;
            std::string element = std::string("<") + arg0(n) + ">";
            for (int i = 1; i < n->nargs; ++i)
                element += "<TEMO_Arg>" + text(r, n->args[i]) + "</TEMO_Arg>\n";
            element += std::string("</") + arg0(n) + ">\n";
            put(r, element);
        }
        ap_rputs("</TEMO_Server>", r);
    }
}

void hosts(request_rec* r, const ac_obj* n) {
    for (; n; n = n->next) {
        if (n->obj_class == AC_ROOTCONTAINER || n->obj_class == AC_VIRTUALHOST)
            put(r, "<TEMO_Host Path=\"" + attr(r, n->path) + "\">" + text(r, arg0(n)) +
                       "</TEMO_Host>\n");
        if (ac_is_container(n->obj_class))
            hosts(r, n->first_child);
    }
}

void expand_host(request_rec* r, ac_obj* tree, const char* path) {
    start_reply(r);
    if (!tree)
        return;
    const char* lookup = std::strcmp(path, "Global") == 0 ? "&" : path;
    std::string docroot;
    bool have_docroot = false;
    ac_obj_list* found = nullptr;
    if (ac_get_directives(r, tree, &found, lookup, "DocumentRoot", AC_SCOPE_FIND) == 0)
        for (ac_obj_list* e = found; e; e = e->next)
            if (e->obj->nargs > 1) {
                docroot = e->obj->args[1];
                have_docroot = true;
            }
    if (have_docroot)
        put(r, "<DocumentRoot><TEMO_Arg>" +
                   text(r, ap_os_canonical_filename(r->pool, docroot.c_str())) +
                   "</TEMO_Arg></DocumentRoot>\n");
    found = nullptr;
    if (ac_get_directives(r, tree, &found, lookup, "ScriptAlias", AC_SCOPE_DIRECT) == 0)
        for (ac_obj_list* e = found; e; e = e->next) {
            const ac_obj* n = e->obj;
            if (n->nargs < 2)
                continue;
            const char* dir = n->nargs > 2 ? absolute_canonical(r, n->args[2]) : "";
            put(r, "<ScriptAlias><TEMO_Arg>" + text(r, n->args[1]) + "</TEMO_Arg><TEMO_Arg>" +
                       text(r, dir) + "</TEMO_Arg></ScriptAlias>\n");
        }
    ac_obj* c = ac_get_container(r, tree, lookup);
    if (!c)
        return;
    std::string own_root = have_docroot ? absolute_canonical(r, docroot.c_str()) : "";
    for (ac_obj* n = ac_first_node(c->first_child); n; n = ac_next_node(n)) {
        if (n->obj_class != AC_DIRECTORY)
            continue;
        std::string dir = absolute_canonical(r, arg0(n));
        if (have_docroot && (strcasecmp(arg0(n), docroot.c_str()) == 0 ||
                             strcasecmp(dir.c_str(), own_root.c_str()) == 0))
            continue;
        put(r, "<TEMO_Dir Path=\"" + attr(r, n->path) + "\" FSPath=\"" + attr(r, dir.c_str()) +
                   "\">" + text(r, dir.c_str()) + "</TEMO_Dir>\n");
    }
}

int expand_directory(request_rec* r, const char* alias, const char* dir) {
    static const char* const op = "ExpandDirectory";
    start_reply(r);
    if (ac_file_allowed(r, alias, dir) != 1) {
        ac_report(r, AC_E_ACCESS, AC_ERROR, op, {dir});
        return -1;
    }
    DIR* d = opendir(dir);
    if (!d) {
        ac_report(r, AC_E_OPENFILE, AC_ERROR, op, {errno, dir});
        return -1;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strncmp(n, "..", 2) == 0 || n[0] == '#')
            continue;
        names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) {
        char* full = ap_os_canonical_filename(r->pool, ap_make_full_path(r->pool, dir, n.c_str()));
        struct stat sb;
        if (stat(full, &sb) != 0) {
            ac_report(r, AC_E_STATFILE, AC_ERROR, op, {errno, dir});
            put(r, out);
            return -1;
        }
        if (S_ISDIR(sb.st_mode))
            out += "<TEMO_Dir FSPath=\"" + attr(r, full) + "\">" + text(r, n.c_str()) +
                   "</TEMO_Dir>\n";
        else if (S_ISREG(sb.st_mode))
            out += "<TEMO_F>" + text(r, n.c_str()) + "</TEMO_F>\n";
    }
    put(r, out);
    return 0;
}

int write_data(request_rec* r, ac_obj* tree, const ac_admin_root* root) {
    ac_state st;
    ac_read_cookies(r, &st);
    st.cont = ap_pstrdup(r->pool, "&");
    int rc = ac_process_form_data(r, tree, &st, 1);
    if (rc == AC_FORM_REFUSED)
        return HTTP_FORBIDDEN;
    if (rc != 0) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                      "mod_orvo_admin: error processsing mmc form data");
        r->status = HTTP_INTERNAL_SERVER_ERROR;
    } else {
        if (root->server_config) {
            const char* conf = root->server_config;
            if (!ac_is_absolute_name(conf) && root->server_root)
                conf = ap_make_full_path(r->pool, root->server_root, conf);
            ac_refresh_time(r, conf, &st);
        }
        ac_send_cookies(r, &st);
        r->status = HTTP_OK;
    }
    const char* id = nullptr;
    const char* op = nullptr;
    const char* msg = nullptr;
    int severity = ac_get_report(r->pool, &id, &op, &msg, 1);
    if (severity == 0) {
        ap_set_content_length(r, 0);
        ap_send_http_header(r);
        return OK;
    }
    r->status = HTTP_INTERNAL_SERVER_ERROR;
    start_reply(r);
    put(r, "<TEMO_Error Severity=\"" + std::to_string(severity) + "\" File=\"" + attr(r, op) +
               "\" ID=\"" + attr(r, id) + "\" Msg=\"" + attr(r, msg) + "\" /></Data>");
    return OK;
}

}  // namespace

int ac_temo_handler(request_rec* r) {
    if (!ac_require_user(r))
        return HTTP_FORBIDDEN;
    const admin_server_conf* conf = ac_admin_conf(r);
    ac_begin_request(conf, "");
    ac_reset_report();
    if (char* body = ac_get_request_body(r))
        r->args = body;
    const char* name = ac_get_header(r, "TEMOCmd");
    if (!name)
        return no_body(r, HTTP_INTERNAL_SERVER_ERROR);
    const char* alias = ac_get_header(r, "AdminRoot");
    if (!alias)
        alias = "Global";
    const char* path = ac_get_header(r, "Path");
    if (!path)
        path = "";
    int code = 0;
    for (const Command& c : kCommands)
        if (strcasecmp(c.name, name) == 0)
            code = c.code;
    if (!code)
        return no_body(r, HTTP_INTERNAL_SERVER_ERROR);
    ac_begin_request(conf, alias);
    if (code == EXPAND_MACHINE) {
        expand_machine(r, conf);
    } else if (code == EXPAND_DIRECTORY) {
        expand_directory(r, alias, path);
    } else {
        ac_admin_root none{};
        const ac_admin_root* root = ac_get_admin_root(r, alias);
        if (!root) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                          "orvo_mod_admin: error getting admin root");
            root = &none;
        }
        ac_begin_request(conf, alias);
        ac_obj* tree = build(r, root);
        if (!tree)
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                          "orvo_mod_admin: error building configuration tree");
        if (code == WRITE_DATA)
            return write_data(r, tree, root);
        if (code == EXPAND_SERVER) {
            start_reply(r);
            if (tree)
                hosts(r, tree);
        } else {
            expand_host(r, tree, path);
        }
    }
    ap_rputs("</Data>", r);
    return OK;
}
