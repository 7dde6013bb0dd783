// The module's configuration records, their merging and its directives.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "http_log.h"
#include "modsecure.h"
#include "sslconfig.h"

namespace {

#define SSL_LOG_ERR APLOG_MARK, APLOG_ERR | APLOG_NOERRNO

const char kDefaultFakePassword[] = SSL_DEFAULT_FAKE_BASIC_PASSWORD;

ssl_server_config* server_of(cmd_parms* cmd) {
    return ssl_server_conf(cmd->server);
}

char* cat(pool* p, const char* a, const char* b) {
    if (!a && !b)
        return nullptr;
    return ap_pstrcat(p, a ? a : "", b ? b : "", nullptr);
}

const char* set_disable(cmd_parms* cmd, void*) {
    server_of(cmd)->enabled = 0;
    return nullptr;
}

const char* set_enable(cmd_parms* cmd, void*) {
    server_of(cmd)->enabled = 1;
    return nullptr;
}

const char* set_version(cmd_parms* cmd, void* mconfig, const char* arg) {
    if (strcasecmp(arg, "ALL") != 0 && strcasecmp(arg, "SSLV2") != 0 &&
        strcasecmp(arg, "SSLV3") != 0)
        return "Invalid value for SSLVersion directive, Valid values: ALL|SSLV2|SSLV3\n";
    static_cast<ssl_dir_config*>(mconfig)->version = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_server_cert(cmd_parms* cmd, void*, const char* arg) {
    if (!arg || !*arg)
        return "No value specified for SSLServerCert\n";
    server_of(cmd)->cert_label = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_cipher_spec(cmd_parms* cmd, void*, const char* arg) {
    ssl_server_config* sc = server_of(cmd);
    ssl_add_cipher(cmd->pool, &sc->v2_ciphers, &sc->v3_ciphers, arg, kSpecMessages);
    return nullptr;
}

const char* set_cipher_ban(cmd_parms* cmd, void* mconfig, const char* arg) {
    ssl_dir_config* dc = static_cast<ssl_dir_config*>(mconfig);
    ssl_add_cipher(cmd->pool, &dc->v2_ban, &dc->v3_ban, arg, kBanMessages);
    return nullptr;
}

const char* set_cipher_require(cmd_parms* cmd, void* mconfig, const char* arg) {
    ssl_dir_config* dc = static_cast<ssl_dir_config*>(mconfig);
    ssl_add_cipher(cmd->pool, &dc->v2_require, &dc->v3_require, arg, kRequireMessages);
    return nullptr;
}

// Decimal seconds within 1..max, else the default with the message.
int timeout_value(const char* arg, long max) {
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(arg, &end, 10);
    if (errno != 0 || end == arg || v < 1 || v > max)
        return -1;
    return static_cast<int>(v);
}

const char* set_v2_timeout(cmd_parms* cmd, void*, const char* arg) {
    int v = timeout_value(arg, 100);
    if (v < 0) {
        ap_log_error(SSL_LOG_ERR, nullptr,
                     "mod_orvo_ssl: Invalid value for sslv2timeout, using default value of 40 "
                     "seconds");
        v = 40;
    }
    server_of(cmd)->v2_timeout = v;
    return nullptr;
}

const char* set_v3_timeout(cmd_parms* cmd, void*, const char* arg) {
    int v = timeout_value(arg, 86400);
    if (v < 0) {
        ap_log_error(SSL_LOG_ERR, nullptr,
                     "mod_orvo_ssl: Invalid value for sslv3timeout, using default value of 120 "
                     "seconds");
        v = 120;
    }
    server_of(cmd)->v3_timeout = v;
    return nullptr;
}

const char* set_keyfile(cmd_parms* cmd, void*, const char* arg) {
    ssl_server_config* sc = server_of(cmd);
    ssl_keyfile_names(cmd->pool, arg, &sc->keyfile, &sc->stashfile);
    return nullptr;
}

const char* set_client_auth(cmd_parms* cmd, void*, const char* arg) {
    int v;
    if (std::strcmp(arg, "0") == 0 || strcasecmp(arg, "none") == 0) {
        v = 0;
    } else if (std::strcmp(arg, "1") == 0 || strcasecmp(arg, "optional") == 0) {
        v = 1;
    } else if (std::strcmp(arg, "2") == 0 || strcasecmp(arg, "required") == 0) {
        v = 2;
    } else {
        ap_log_error(APLOG_MARK, APLOG_WARNING | APLOG_NOERRNO, nullptr,
                     "mod_orvo_ssl: Invalid argument for SSLClientAuth: %s, value must be 0, 1, "
                     "2, none, optional, required",
                     arg);
        v = 0;
    }
    server_of(cmd)->client_auth = v;
    return nullptr;
}

const char* set_fake_basic_auth(cmd_parms*, void* mconfig) {
    static_cast<ssl_dir_config*>(mconfig)->fake_basic_auth = 1;
    return nullptr;
}

const char* set_client_auth_require(cmd_parms* cmd, void* mconfig, const char* arg) {
    ssl_expr* tree = ssl_expr_parse(cmd->pool, arg);
    if (!tree) {
        ap_log_error(SSL_LOG_ERR, nullptr, "mod_orvo_ssl: No parse tree created for %s\n", arg);
        return nullptr;
    }
    ssl_dir_config* dc = static_cast<ssl_dir_config*>(mconfig);
    ssl_expr_list* node = static_cast<ssl_expr_list*>(ap_pcalloc(cmd->pool, sizeof(ssl_expr_list)));
    node->tree = tree;
    ssl_expr_list** tail = &dc->require;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    return nullptr;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* set_client_auth_group(cmd_parms* cmd, void*, const char* arg) {
    const char* at = arg;
    while (blank(*at)) ++at;
    const char* name_end = at;
    while (*name_end && !blank(*name_end)) ++name_end;
    const char* second = name_end;
    while (blank(*second)) ++second;
    const char* second_end = second;
    while (*second_end && !blank(*second_end)) ++second_end;
    if (name_end == at || second_end == second) {
        ap_log_error(SSL_LOG_ERR, nullptr,
                     "mod_orvo_ssl: Not enough arguments specified for SSLClientAuthGroup\n");
        return "Syntax: SSLClientAuthGroup <group name> <logic string>\n";
    }
    std::string word(second, static_cast<size_t>(second_end - second));
    const char* expression = std::strstr(name_end, word.c_str());
    ssl_auth_group* g = static_cast<ssl_auth_group*>(ap_pcalloc(cmd->pool, sizeof(ssl_auth_group)));
    g->name = ap_pstrndup(cmd->pool, at, static_cast<int>(name_end - at));
    g->expression = ap_pstrdup(cmd->pool, expression);
    g->tree = ssl_expr_parse_group(cmd->pool, g->expression);
    ssl_auth_group** tail = &server_of(cmd)->groups;
    while (*tail) tail = &(*tail)->next;
    *tail = g;
    return nullptr;
}

const char* set_expr_trace(cmd_parms*, void*, const char*) {
    ssl_expr_trace = 1;
    return nullptr;
}

const char* set_cache_enable(cmd_parms* cmd, void*, const char*) {
    server_of(cmd)->cache_enabled = 1;
    return nullptr;
}

const char* set_cache_disable(cmd_parms* cmd, void*, const char*) {
    server_of(cmd)->cache_enabled = 0;
    return nullptr;
}

const char* set_cache_port_file(cmd_parms* cmd, void*, const char* arg) {
    server_of(cmd)->cache_port_file = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_cache_path(cmd_parms* cmd, void*, const char* arg) {
    server_of(cmd)->cache_path = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_cache_error_log(cmd_parms* cmd, void*, const char* arg) {
    server_of(cmd)->cache_error_log = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_cache_trace_log(cmd_parms* cmd, void*, const char* arg) {
    server_of(cmd)->cache_trace_log = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

const char* set_trace(cmd_parms*, void*) {
    ssl_trace = 1;
    return nullptr;
}

const char* set_fake_password(cmd_parms* cmd, void*, const char* arg) {
    server_of(cmd)->fake_basic_password = ap_pstrdup(cmd->pool, arg);
    return nullptr;
}

#define DIR_CONF OR_AUTHCFG

}  // namespace

const command_rec ssl_commands[] = {
    {"SSLDisable", AP_CMD_FUNC(set_disable), nullptr, RSRC_CONF, NO_ARGS,
     "SSL is disabled for this server"},
    {"SSLEnable", AP_CMD_FUNC(set_enable), nullptr, RSRC_CONF, NO_ARGS,
     "SSL is enabled for this server"},
    {"SSLVersion", AP_CMD_FUNC(set_version), nullptr, DIR_CONF, TAKE1,
     "Allows the user to ban access based on the version negotiated for the request"},
    {"SSLServerCert", AP_CMD_FUNC(set_server_cert), nullptr, RSRC_CONF, RAW_ARGS,
     "Certificate within keyfile for this server"},
    {"SSLCipherSpec", AP_CMD_FUNC(set_cipher_spec), nullptr, RSRC_CONF, TAKE1, "The Cipher Specs"},
    {"SSLCipherBan", AP_CMD_FUNC(set_cipher_ban), nullptr, DIR_CONF, TAKE1,
     "Allows the user to ban access based on the cipher(s) negotiated for the request"},
    {"SSLCipherRequire", AP_CMD_FUNC(set_cipher_require), nullptr, DIR_CONF, TAKE1,
     "Allows the user to ban access if the specified cipher spec(s) is not negotiated"},
    {"SSLV2Timeout", AP_CMD_FUNC(set_v2_timeout), nullptr, RSRC_CONF, TAKE1, "The SSL V2 Timeout"},
    {"SSLV3Timeout", AP_CMD_FUNC(set_v3_timeout), nullptr, RSRC_CONF, TAKE1, "The SSL V3 Timeout"},
    {"Keyfile", AP_CMD_FUNC(set_keyfile), nullptr, RSRC_CONF, TAKE1,
     "Path and name of the keyfile"},
    {"SSLClientAuth", AP_CMD_FUNC(set_client_auth), nullptr, RSRC_CONF, TAKE1,
     "The type of Client Authentication"},
    {"SSLFakeBasicAuth", AP_CMD_FUNC(set_fake_basic_auth), nullptr, DIR_CONF, NO_ARGS,
     "Emulation of Apache SSL's fake basic authentication (Deprecated)"},
    {"SSLClientAuthRequire", AP_CMD_FUNC(set_client_auth_require), nullptr, RSRC_CONF | OR_LIMIT,
     RAW_ARGS,
     "Allows the user to specify specific attributes in the client certificate on which to "
     "authenticate"},
    {"SSLClientAuthGroup", AP_CMD_FUNC(set_client_auth_group), nullptr, RSRC_CONF, RAW_ARGS,
     "Specify groups of client certificate attributes for use with the SSLClientAuthRequire "
     "directive"},
    {"SSLClientAuthRequireTraceOn", AP_CMD_FUNC(set_expr_trace), nullptr, RSRC_CONF, RAW_ARGS,
     "Turns tracing on during the creation of the parse tree and client certificate access "
     "checking"},
    {"SSLCacheEnable", AP_CMD_FUNC(set_cache_enable), nullptr, RSRC_CONF, RAW_ARGS,
     "Enables Session ID Caching"},
    {"SSLCacheDisable", AP_CMD_FUNC(set_cache_disable), nullptr, RSRC_CONF, RAW_ARGS,
     "Disables Session ID Caching"},
    {"SSLCachePortFilename", AP_CMD_FUNC(set_cache_port_file), nullptr, RSRC_CONF, TAKE1,
     "Session ID cache unix domain socket port filename"},
    {"SSLCachePath", AP_CMD_FUNC(set_cache_path), nullptr, RSRC_CONF, TAKE1,
     "Session ID cache executable path"},
    {"SSLCacheErrorLog", AP_CMD_FUNC(set_cache_error_log), nullptr, RSRC_CONF, TAKE1,
     "Session ID Cache error log"},
    {"SSLCacheTraceLog", AP_CMD_FUNC(set_cache_trace_log), nullptr, RSRC_CONF, TAKE1,
     "Session ID Cache trace log"},
    {"SSLTrace", AP_CMD_FUNC(set_trace), nullptr, RSRC_CONF, NO_ARGS,
     "Enable tracing of the SSL module"},
    {"SSLFakeBasicAuthPassword", AP_CMD_FUNC(set_fake_password), nullptr, RSRC_CONF, TAKE1,
     nullptr},
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr},
};

void* ssl_create_server_config(pool* p, server_rec*) {
    ssl_server_config* sc =
        static_cast<ssl_server_config*>(ap_pcalloc(p, sizeof(ssl_server_config)));
    sc->v2_timeout = 40;
    sc->v3_timeout = 120;
    sc->cache_enabled = 1;
    sc->server_vars = ap_make_table(p, 16);
    sc->state = SSL_STATE_VARS_PENDING;
    pthread_mutex_init(&sc->lock, nullptr);
    sc->config_pool = p;
    sc->fake_basic_password = kDefaultFakePassword;
    return sc;
}

void* ssl_merge_server_config(pool* p, void* base_conf, void* add_conf) {
    const ssl_server_config* base = static_cast<ssl_server_config*>(base_conf);
    const ssl_server_config* add = static_cast<ssl_server_config*>(add_conf);
    ssl_server_config* m = static_cast<ssl_server_config*>(ssl_create_server_config(p, nullptr));
    m->enabled = add->enabled;
    m->client_auth = add->client_auth;
    m->v2_ciphers = add->v2_ciphers;
    m->v3_ciphers = add->v3_ciphers;
    m->cert_label = add->cert_label;
    m->groups = add->groups;
    // Server-wide: one key file for every SSL server of the process.
    m->v2_timeout = base->v2_timeout;
    m->v3_timeout = base->v3_timeout;
    m->cache_enabled = base->cache_enabled;
    m->keyfile = base->keyfile;
    m->stashfile = base->stashfile;
    m->cache_port_file = base->cache_port_file;
    m->cache_error_log = base->cache_error_log;
    m->cache_trace_log = base->cache_trace_log;
    m->cache_path = base->cache_path;
    m->fake_basic_password = add->fake_basic_password != kDefaultFakePassword
                                 ? add->fake_basic_password
                                 : base->fake_basic_password;
    return m;
}

void* ssl_create_dir_config(pool* p, char*) {
    ssl_dir_config* dc = static_cast<ssl_dir_config*>(ap_pcalloc(p, sizeof(ssl_dir_config)));
    dc->version = ap_pstrdup(p, "ALL");
    return dc;
}

void* ssl_merge_dir_config(pool* p, void* base_conf, void* add_conf) {
    const ssl_dir_config* base = static_cast<ssl_dir_config*>(base_conf);
    const ssl_dir_config* add = static_cast<ssl_dir_config*>(add_conf);
    ssl_dir_config* m = static_cast<ssl_dir_config*>(ap_pcalloc(p, sizeof(ssl_dir_config)));
    m->fake_basic_auth = base->fake_basic_auth || add->fake_basic_auth;
    ssl_expr_list** tail = &m->require;
    for (const ssl_expr_list* l : {base->require, add->require}) {
        for (; l; l = l->next) {
            ssl_expr_list* node = static_cast<ssl_expr_list*>(ap_pcalloc(p, sizeof(ssl_expr_list)));
            node->tree = l->tree;
            *tail = node;
            tail = &node->next;
        }
    }
    m->version = add->version;
    m->v2_ban = cat(p, base->v2_ban, add->v2_ban);
    m->v3_ban = cat(p, base->v3_ban, add->v3_ban);
    m->v2_require = cat(p, base->v2_require, add->v2_require);
    m->v3_require = cat(p, base->v3_require, add->v3_require);
    return m;
}
