// The module list and the configuration reader: directives to modules (first
// the loaded ones, then the built-ins), sections, virtual hosts, merging.
#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core.h"

extern "C" {
API_VAR_EXPORT module* top_module = nullptr;
API_VAR_EXPORT char ap_server_root[MAX_STRING_LEN] = "/usr/local/apache";
API_VAR_EXPORT pool* pconf = nullptr;
API_VAR_EXPORT server_rec* ap_main_server = nullptr;
API_VAR_EXPORT const char* ap_server_argv0 = "apache";
API_VAR_EXPORT time_t ap_restart_time = 0;
}

namespace httpcore {

Global g;

namespace {

int g_next_index = 0;

const char* invoke(const command_rec* cmd, cmd_parms* parms, void* mconfig, const char* args) {
    pool* p = parms->temp_pool;
    auto count_words = [&](const char* a) {
        int n = 0;
        const char* s = a;
        while (*ap_getword_conf(p, &s)) ++n;
        return n;
    };
    auto usage = [&](const char* what) {
        return ap_pstrcat(parms->pool, cmd->name, " ", what, cmd->errmsg ? ", " : nullptr,
                          cmd->errmsg, nullptr);
    };
    using F0 = const char* (*)(cmd_parms*, void*);
    using F1 = const char* (*)(cmd_parms*, void*, const char*);
    using F2 = const char* (*)(cmd_parms*, void*, const char*, const char*);
    using F3 = const char* (*)(cmd_parms*, void*, const char*, const char*, const char*);
    using FF = const char* (*)(cmd_parms*, void*, int);
    auto fn = reinterpret_cast<void (*)()>(cmd->func);
    const char* a = args;
    int n = count_words(args);
    switch (cmd->args_how) {
        case RAW_ARGS:
            return reinterpret_cast<F1>(fn)(parms, mconfig, args);
        case NO_ARGS:
            if (n != 0)
                return usage("takes no arguments");
            return reinterpret_cast<F0>(fn)(parms, mconfig);
        case TAKE1:
            if (n != 1)
                return usage("takes one argument");
            return reinterpret_cast<F1>(fn)(parms, mconfig, ap_getword_conf(parms->pool, &a));
        case TAKE2: {
            if (n != 2)
                return usage("takes two arguments");
            char* w1 = ap_getword_conf(parms->pool, &a);
            char* w2 = ap_getword_conf(parms->pool, &a);
            return reinterpret_cast<F2>(fn)(parms, mconfig, w1, w2);
        }
        case TAKE12: {
            if (n < 1 || n > 2)
                return usage("takes 1-2 arguments");
            char* w1 = ap_getword_conf(parms->pool, &a);
            char* w2 = n == 2 ? ap_getword_conf(parms->pool, &a) : nullptr;
            return reinterpret_cast<F2>(fn)(parms, mconfig, w1, w2);
        }
        case TAKE3:
        case TAKE23:
        case TAKE123:
        case TAKE13: {
            int lo = cmd->args_how == TAKE3 ? 3 : cmd->args_how == TAKE23 ? 2 : 1;
            bool ok = n >= lo && n <= 3 && !(cmd->args_how == TAKE13 && n == 2);
            if (!ok)
                return usage("takes a different number of arguments");
            char* w1 = ap_getword_conf(parms->pool, &a);
            char* w2 = n >= 2 ? ap_getword_conf(parms->pool, &a) : nullptr;
            char* w3 = n >= 3 ? ap_getword_conf(parms->pool, &a) : nullptr;
            return reinterpret_cast<F3>(fn)(parms, mconfig, w1, w2, w3);
        }
        case ITERATE: {
            if (n == 0)
                return usage("requires at least one argument");
            while (*a) {
                const char* err =
                    reinterpret_cast<F1>(fn)(parms, mconfig, ap_getword_conf(parms->pool, &a));
                if (err)
                    return err;
            }
            return nullptr;
        }
        case ITERATE2: {
            if (n < 2)
                return usage("requires at least two arguments");
            char* w1 = ap_getword_conf(parms->pool, &a);
            // A module that only observes the directive declines each word:
            // it sees them all, then the directive goes on to its owner.
            const char* declined = nullptr;
            while (*a) {
                const char* err =
                    reinterpret_cast<F2>(fn)(parms, mconfig, w1, ap_getword_conf(parms->pool, &a));
                if (err && std::strcmp(err, DECLINE_CMD) == 0)
                    declined = err;
                else if (err)
                    return err;
            }
            return declined;
        }
        case FLAG: {
            char* w = ap_getword_conf(parms->pool, &a);
            if (n != 1 || (strcasecmp(w, "on") != 0 && strcasecmp(w, "off") != 0))
                return usage("must be On or Off");
            return reinterpret_cast<FF>(fn)(parms, mconfig, strcasecmp(w, "on") == 0);
        }
    }
    return "unknown argument kind";
}

const char* execute(cmd_parms* parms, void** dir_conf, const char* line) {
    const char* args = line;
    char* name = ap_getword_white(parms->temp_pool, &args);
    bool found = false;
    for (module* m = top_module; m; m = m->next) {
        for (const command_rec* cmd = m->cmds; cmd && cmd->name; ++cmd) {
            if (strcasecmp(cmd->name, name) != 0)
                continue;
            found = true;
            if (!(cmd->req_override & parms->override))
                return ap_pstrcat(parms->pool, cmd->name, " not allowed here", nullptr);
            void* mconfig = ap_get_module_config(dir_conf, m);
            if (!mconfig && m->create_dir_config) {
                mconfig = m->create_dir_config(parms->pool, parms->path);
                ap_set_module_config(dir_conf, m, mconfig);
            }
            parms->info = cmd->cmd_data;
            parms->cmd = cmd;
            const char* err = invoke(cmd, parms, mconfig, args);
            if (err && std::strcmp(err, DECLINE_CMD) == 0)
                goto next_module;  // the next module that has it
            return err;
        }
    next_module:;
    }
    if (found)
        return nullptr;
    return ap_pstrcat(parms->pool, "Invalid command '", name,
                      "', perhaps mis-spelled or defined by a module not included in the "
                      "server configuration",
                      nullptr);
}

}  // namespace

void add_module(module* m) {
    if (m->module_index < 0 || m->module_index >= kMaxModules)
        m->module_index = g_next_index++;
    m->next = top_module;
    top_module = m;
}

const char* check_module_record(const module* m) {
    if (m->version != MODULE_MAGIC_NUMBER_MAJOR)
        return "is garbled - perhaps this is not an Apache module DSO?";
    if (m->magic != MODULE_MAGIC_COOKIE)
        return "is garbled - the module cookie is wrong";
    if (m->minor_version < 0 || m->minor_version > MODULE_MAGIC_NUMBER_MINOR)
        return "is newer than this server";
    if (g_next_index >= kMaxModules)
        return "cannot be added: too many modules";
    return nullptr;
}

void** create_empty_config(pool* p) {
    return static_cast<void**>(ap_pcalloc(p, sizeof(void*) * kMaxModules));
}

void** create_server_configs(pool* p, server_rec* s) {
    void** v = create_empty_config(p);
    // Built-ins first, then the loaded modules in load order, as the list grew.
    std::vector<module*> order;
    for (module* m = top_module; m; m = m->next) order.push_back(m);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if ((*it)->create_server_config)
            ap_set_module_config(v, *it, (*it)->create_server_config(p, s));
    return v;
}

void** create_dir_configs(pool* p, char* dir) {
    void** v = create_empty_config(p);
    for (module* m = top_module; m; m = m->next)
        if (m->create_dir_config)
            ap_set_module_config(v, m, m->create_dir_config(p, dir));
    return v;
}

void* merge_dir_configs(pool* p, void* base, void* add) {
    void** b = static_cast<void**>(base);
    void** a = static_cast<void**>(add);
    void** v = create_empty_config(p);
    for (module* m = top_module; m; m = m->next) {
        int i = m->module_index;
        if (!a[i])
            v[i] = b[i];
        else if (!b[i] || !m->merge_dir_config)
            v[i] = a[i];
        else
            v[i] = m->merge_dir_config(p, b[i], a[i]);
    }
    return v;
}

core_server_config* core_sconf(server_rec* s) {
    return static_cast<core_server_config*>(ap_get_module_config(s->module_config, &core_module));
}

core_dir_config* core_dconf(void* per_dir_config) {
    return static_cast<core_dir_config*>(ap_get_module_config(per_dir_config, &core_module));
}

namespace {

server_rec* new_server(pool* p, server_rec* main) {
    auto* s = static_cast<server_rec*>(ap_pcalloc(p, sizeof(server_rec)));
    s->server_admin = main ? main->server_admin : ap_pstrdup(p, "[no address given]");
    s->timeout = main ? 0 : DEFAULT_TIMEOUT;
    s->keep_alive_timeout = main ? 0 : 15;
    s->keep_alive_max = main ? -1 : 100;
    s->keep_alive = main ? -1 : 1;
    s->loglevel = main ? main->loglevel : APLOG_WARNING;
    s->limit_req_line = DEFAULT_LIMIT_REQUEST_LINE;
    s->limit_req_fieldsize = DEFAULT_LIMIT_REQUEST_FIELDSIZE;
    s->limit_req_fields = DEFAULT_LIMIT_REQUEST_FIELDS;
    s->server_uid = getuid();
    s->server_gid = getgid();
    s->names = ap_make_array(p, 2, sizeof(char*));
    s->is_virtual = main ? 1 : 0;
    s->module_config = create_server_configs(p, s);
    s->lookup_defaults = create_dir_configs(p, nullptr);
    return s;
}

const char* command_loop(cmd_parms* parms, void** dir_conf, const char* end_token) {
    char line[MAX_STRING_LEN];
    while (ap_cfg_getline(line, sizeof line, parms->config_file) == 0) {
        if (line[0] == '\0' || line[0] == '#')
            continue;
        if (end_token && strcasecmp(line, end_token) == 0)
            return nullptr;
        if (const char* err = execute(parms, dir_conf, line))
            return err;
    }
    if (end_token)
        return ap_pstrcat(parms->pool, "Expected ", end_token, " but saw end of file", nullptr);
    return nullptr;
}

// "<Directory path>" argument: the path without the closing ">".
const char* section_arg(cmd_parms* cmd, const char* arg, char** out) {
    const char* end = std::strrchr(arg, '>');
    if (!end)
        return ap_pstrcat(cmd->pool, cmd->cmd->name, "> directive missing closing '>'", nullptr);
    char* raw = ap_pstrndup(cmd->pool, arg, static_cast<int>(end - arg));
    const char* r = raw;
    *out = ap_getword_conf(cmd->pool, &r);
    if (!**out)
        return ap_pstrcat(cmd->pool, cmd->cmd->name, "> takes one argument", nullptr);
    return nullptr;
}

const char* section(cmd_parms* cmd, const char* arg, bool location) {
    if (cmd->path)
        return ap_pstrcat(cmd->pool, cmd->cmd->name, "> cannot occur within another section",
                          nullptr);
    char* path = nullptr;
    if (const char* err = section_arg(cmd, arg, &path))
        return err;
    if (!location)
        path = ap_server_root_relative(cmd->pool, path);
    size_t n = std::strlen(path);
    while (n > 1 && path[n - 1] == '/') path[--n] = '\0';
    void** conf = create_dir_configs(cmd->pool, path);
    cmd_parms inner = *cmd;
    inner.path = path;
    inner.override = ACCESS_CONF | OR_ALL;
    const char* end = location ? "</Location>" : "</Directory>";
    if (const char* err = command_loop(&inner, conf, end))
        return err;
    auto* sec = static_cast<Section*>(ap_pcalloc(cmd->pool, sizeof(Section)));
    sec->location = location;
    sec->path = path;
    sec->config = conf;
    int comps = 0;
    for (const char* s = path; *s; ++s) comps += *s == '/';
    sec->components = comps;
    core_server_config* sc = core_sconf(cmd->server);
    *static_cast<Section**>(ap_push_array(location ? sc->sec_url : sc->sec)) = sec;
    return nullptr;
}

}  // namespace

const char* directory_section(cmd_parms* cmd, void*, const char* arg) {
    return section(cmd, arg, false);
}

const char* location_section(cmd_parms* cmd, void*, const char* arg) {
    return section(cmd, arg, true);
}

const char* virtualhost_section(cmd_parms* cmd, void*, const char* arg) {
    if (cmd->server->is_virtual || cmd->path)
        return "<VirtualHost> cannot occur within another section";
    char* addrs = nullptr;
    const char* end = std::strrchr(arg, '>');
    if (!end)
        return "<VirtualHost> directive missing closing '>'";
    addrs = ap_pstrndup(cmd->pool, arg, static_cast<int>(end - arg));
    server_rec* main = cmd->server;
    server_rec* s = new_server(cmd->pool, main);
    s->defn_name = cmd->config_file->name;
    s->defn_line_number = cmd->config_file->line_number;
    const char* a = addrs;
    server_addr_rec** tail = &s->addrs;
    while (*a) {
        char* w = ap_getword_conf(cmd->pool, &a);
        auto* sar = static_cast<server_addr_rec*>(ap_pcalloc(cmd->pool, sizeof(server_addr_rec)));
        sar->virthost = w;
        char* colon = std::strrchr(w, ':');
        std::string host = colon ? std::string(w, colon) : std::string(w);
        if (colon && std::strcmp(colon + 1, "*") != 0)
            sar->host_port = static_cast<unsigned short>(std::atoi(colon + 1));
        if (host == "*" || host == "_default_")
            sar->host_addr.s_addr = htonl(INADDR_ANY);
        else if (inet_pton(AF_INET, host.c_str(), &sar->host_addr) != 1)
            return ap_pstrcat(cmd->pool, "Cannot parse virtual host address ", w, nullptr);
        *tail = sar;
        tail = &sar->next;
    }
    if (!s->addrs)
        return "<VirtualHost> takes at least one address";
    // The list keeps the order of the configuration: main server first.
    server_rec** at = &main->next;
    while (*at) at = &(*at)->next;
    *at = s;
    cmd_parms inner = *cmd;
    inner.server = s;
    return command_loop(&inner, static_cast<void**>(s->lookup_defaults), "</VirtualHost>");
}

namespace {

void fixup_virtual_hosts(pool* p, server_rec* main) {
    for (server_rec* s = main->next; s; s = s->next) {
        void** base = static_cast<void**>(main->module_config);
        void** virt = static_cast<void**>(s->module_config);
        std::vector<module*> order;
        for (module* m = top_module; m; m = m->next) order.push_back(m);
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            module* m = *it;
            int i = m->module_index;
            if (!virt[i])
                virt[i] = base[i];
            else if (m->merge_server_config && base[i])
                virt[i] = m->merge_server_config(p, base[i], virt[i]);
        }
        s->lookup_defaults = merge_dir_configs(p, main->lookup_defaults, s->lookup_defaults);
        if (!s->server_admin)
            s->server_admin = main->server_admin;
        if (!s->timeout)
            s->timeout = main->timeout;
        if (!s->keep_alive_timeout)
            s->keep_alive_timeout = main->keep_alive_timeout;
        if (s->keep_alive_max == -1)
            s->keep_alive_max = main->keep_alive_max;
        if (s->keep_alive == -1)
            s->keep_alive = main->keep_alive;
        if (!s->error_fname)
            s->error_fname = main->error_fname;
        if (!s->port)
            s->port = main->port;
        if (!s->server_hostname)
            s->server_hostname = main->server_hostname;
    }
    // Shorter directory paths merge first; equal ones in the order written.
    for (server_rec* s = main; s; s = s->next) {
        core_server_config* sc = core_sconf(s);
        auto* b = reinterpret_cast<Section**>(sc->sec->elts);
        std::stable_sort(b, b + sc->sec->nelts, [](const Section* x, const Section* y) {
            return x->components < y->components;
        });
    }
}

}  // namespace

const char* read_config(pool* p, const char* file) {
    server_rec* main = new_server(p, nullptr);
    ap_main_server = main;
    configfile_t* cfp = ap_pcfg_openfile(p, file);
    if (!cfp)
        return ap_pstrcat(p, "could not open document config file ", file, nullptr);
    cmd_parms parms;
    std::memset(&parms, 0, sizeof parms);
    parms.override = RSRC_CONF | OR_ALL;
    parms.config_file = cfp;
    parms.pool = p;
    parms.temp_pool = ap_make_sub_pool(p);
    parms.server = main;
    const char* err = command_loop(&parms, static_cast<void**>(main->lookup_defaults), nullptr);
    if (err) {
        const char* at =
            ap_psprintf(p, "Syntax error on line %u of %s:\n%s", cfp->line_number, cfp->name, err);
        ap_cfg_closefile(cfp);
        return at;
    }
    ap_cfg_closefile(cfp);
    ap_destroy_pool(parms.temp_pool);
    if (!main->server_hostname)
        main->server_hostname = ap_pstrdup(p, "localhost");
    fixup_virtual_hosts(p, main);
    return nullptr;
}

server_rec* find_virtual_server(conn_rec* c, const char* host) {
    server_rec* main = ap_main_server;
    unsigned short port = ntohs(c->local_addr.sin_port);
    server_rec* first = nullptr;
    for (server_rec* s = main->next; s; s = s->next) {
        bool match = false;
        for (server_addr_rec* a = s->addrs; a && !match; a = a->next)
            match = (a->host_addr.s_addr == htonl(INADDR_ANY) ||
                     a->host_addr.s_addr == c->local_addr.sin_addr.s_addr) &&
                    (a->host_port == 0 || a->host_port == port);
        if (!match)
            continue;
        if (!first)
            first = s;
        if (!host)
            continue;
        if (s->server_hostname && strcasecmp(s->server_hostname, host) == 0)
            return s;
        auto* names = reinterpret_cast<char**>(s->names->elts);
        for (int i = 0; i < s->names->nelts; ++i)
            if (strcasecmp(names[i], host) == 0)
                return s;
    }
    if (host && main->server_hostname && strcasecmp(main->server_hostname, host) == 0)
        return main;
    return first ? first : main;
}

}  // namespace httpcore

extern "C" {

API_EXPORT(void*) ap_get_module_config(void* conf_vector, module* m) {
    if (!conf_vector || m->module_index < 0)
        return nullptr;
    return static_cast<void**>(conf_vector)[m->module_index];
}

API_EXPORT(void) ap_set_module_config(void* conf_vector, module* m, void* val) {
    static_cast<void**>(conf_vector)[m->module_index] = val;
}

API_EXPORT_NONSTD(const char*) ap_set_string_slot(cmd_parms* cmd, char* mconfig, char* arg) {
    *reinterpret_cast<char**>(mconfig + reinterpret_cast<intptr_t>(cmd->info)) = arg;
    return nullptr;
}

API_EXPORT_NONSTD(const char*) ap_set_string_slot_lower(cmd_parms* cmd, char* mconfig, char* arg) {
    ap_str_tolower(arg);
    return ap_set_string_slot(cmd, mconfig, arg);
}

API_EXPORT_NONSTD(const char*) ap_set_flag_slot(cmd_parms* cmd, char* mconfig, int arg) {
    *reinterpret_cast<int*>(mconfig + reinterpret_cast<intptr_t>(cmd->info)) = arg;
    return nullptr;
}

API_EXPORT_NONSTD(const char*) ap_set_file_slot(cmd_parms* cmd, char* mconfig, char* arg) {
    return ap_set_string_slot(cmd, mconfig, ap_server_root_relative(cmd->pool, arg));
}

API_EXPORT(const char*) ap_check_cmd_context(cmd_parms* cmd, unsigned forbidden) {
    if ((forbidden & NOT_IN_VIRTUALHOST) && cmd->server->is_virtual)
        return ap_pstrcat(cmd->pool, cmd->cmd->name, " cannot occur within <VirtualHost> section",
                          nullptr);
    if ((forbidden & (NOT_IN_DIRECTORY | NOT_IN_LOCATION)) && cmd->path)
        return ap_pstrcat(cmd->pool, cmd->cmd->name,
                          " cannot occur within <Directory/Location> section", nullptr);
    return nullptr;
}

API_EXPORT(module*) ap_find_linked_module(const char* name) {
    for (module* m = top_module; m; m = m->next)
        if (std::strcmp(m->name, name) == 0)
            return m;
    return nullptr;
}

API_EXPORT(const char*) ap_find_module_name(module* m) {
    return m->name;
}

}  // extern "C"
