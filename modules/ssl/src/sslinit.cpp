// Start-up of the SSL module: the engine's binding, what it supports, and
// one initialised environment per SSL server.
#include "sslinit.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "http_log.h"
#include "sslconfig.h"

namespace {

void log_supported(const server_rec* s) {
    pyx_cipher_info info{};
    if (ssl_pyx.get_cipher_info(2, &info, nullptr) != 0) {
        ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, s,
                     "mod_orvo_ssl: Failure obtaining supported cipher specs from the PYX library");
        return;
    }
    std::string v2(info.v2_cipher_specs,
                   strnlen(info.v2_cipher_specs, sizeof info.v2_cipher_specs));
    std::string v3(info.v3_cipher_specs,
                   strnlen(info.v3_cipher_specs, sizeof info.v3_cipher_specs));
    for (char ch : v2) {
        char code[2] = {ch, '\0'};
        const ssl_cipher_row* row = ssl_cipher_by_code(2, code);
        ap_log_error(APLOG_MARK, APLOG_INFO | APLOG_NOERRNO, s,
                     "mod_orvo_ssl: Support provided for Version 2 Cipher: %s(%s%s)",
                     row ? row->name : "", "2", code);
    }
    for (size_t i = 0; i + 1 < v3.size(); i += 2) {
        std::string code = v3.substr(i, 2);
        const ssl_cipher_row* row = ssl_cipher_by_code(3, code.c_str());
        ap_log_error(APLOG_MARK, APLOG_INFO | APLOG_NOERRNO, s,
                     "mod_orvo_ssl: Support provided for Version 3 Cipher: %s(%s%s)",
                     row ? row->name : "", "3", code.c_str());
    }
}

// The key file as the operating system names it.
std::string native_path(const char* keyfile) {
    std::string path(keyfile);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// Logs a failing environment call; true when it succeeded.
bool env_call(const server_rec* log_to, int rc, const char* text) {
    if (rc == 0)
        return true;
    ssl_log_init_rc(log_to, rc, text);
    return false;
}

// The environment's attributes; false only for a missing key file.
bool set_environment(const server_rec* log_to, ssl_server_config* sc, pool* p) {
    if (!sc->keyfile) {
        ap_log_error(APLOG_MARK, APLOG_CRIT | APLOG_NOERRNO, log_to,
                     "mod_orvo_ssl: PYX could not initialize, no keyfile specified.");
        return false;
    }
    struct stat st;
    if (stat(native_path(sc->keyfile).c_str(), &st) != 0) {
        ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, log_to,
                     "mod_orvo_ssl: Keyfile does not exist: %s", sc->keyfile);
        return false;
    }
    pyx_env_handle env = sc->env;
    env_call(log_to, ssl_pyx.attribute_set_buffer(env, PYX_KEYRING_FILE, sc->keyfile, 0),
             ap_psprintf(p, "attrib_set_buffer(env_handle, PYX_KEYRING_FILE, %s, 0)", sc->keyfile));
    if (sc->cert_label)
        env_call(log_to, ssl_pyx.attribute_set_buffer(env, PYX_KEYRING_LABEL, sc->cert_label, 0),
                 ap_psprintf(p, "attrib_set_buffer(env_handle, PYX_KEYRING_LABEL, %s, 0)",
                             sc->cert_label));
    env_call(log_to, ssl_pyx.attribute_set_enum(env, PYX_CIPHER_V2, PYX_CIPHER_V2_ENABLED),
             "attrib_set_enum(env_handle,PYX_CIPHER_V2, PYX_CIPHER_V2_ENABLED)");
    env_call(log_to, ssl_pyx.attribute_set_enum(env, PYX_CIPHER_V3, PYX_CIPHER_V3_ENABLED),
             "attrib_set_enum(env_handle,PYX_CIPHER_V3, PYX_CIPHER_V3_ENABLED)");
    env_call(log_to, ssl_pyx.attribute_set_buffer(env, PYX_KEYRING_STASH_FILE, sc->stashfile, 0),
             ap_psprintf(p, "attrib_set_buffer(env_handle, PYX_KEYRING_STASH_FILE, %s, 0)",
                         sc->stashfile ? sc->stashfile : "(null)"));
    env_call(log_to,
             ssl_pyx.attribute_set_numeric_value(env, PYX_V2_SESSION_TIMEOUT, sc->v2_timeout),
             ap_psprintf(p, "attrib_set_numeric_value(env_handle, PYX_V2_SESSION_TIMEOUT, %d)",
                         sc->v2_timeout));
    env_call(log_to,
             ssl_pyx.attribute_set_numeric_value(env, PYX_V3_SESSION_TIMEOUT, sc->v3_timeout),
             ap_psprintf(p, "attrib_set_numeric_value(env_handle, PYX_V3_SESSION_TIMEOUT, %d)",
                         sc->v3_timeout));
    env_call(log_to, ssl_pyx.attribute_set_enum(env, PYX_CLIENT_AUTH_TYPE, PYX_CLIENT_AUTH_FULL),
             "attrib_set_enum(env_handle,PYX_CLIENT_AUTH_TYPE, PYX_CLIENT_AUTH_FULL )");
    return true;
}

void close_environment(const server_rec* log_to, ssl_server_config* sc) {
    env_call(log_to, ssl_pyx.environment_close(&sc->env), nullptr);
    sc->env = 0;
}

}  // namespace

void ssl_init(server_rec* main_server, pool* p) {
    ssl_callbacks* table = ap_get_sslcallbacks();
    if (!ssl_bind(table, main_server))
        return;
    ssl_install_supplier();
    log_supported(main_server);
    pool* temp = ap_make_sub_pool(p);
    for (server_rec* s = main_server; s; s = s->next) {
        if (ssl_trace)
            ap_log_error(APLOG_MARK, APLOG_DEBUG | APLOG_NOERRNO, main_server,
                         "SSL initialization for server: %s, port: %u",
                         s->server_hostname ? s->server_hostname : "", s->port);
        ssl_server_config* sc = ssl_server_conf(s);
        if (!sc || !sc->enabled)
            continue;
        if (!env_call(main_server, ssl_pyx.environment_open(&sc->env), nullptr))
            continue;
        if (!set_environment(main_server, sc, temp)) {
            close_environment(main_server, sc);
            continue;
        }
        if (!env_call(main_server, ssl_pyx.environment_init(sc->env), nullptr)) {
            close_environment(main_server, sc);
            continue;
        }
        sc->state |= SSL_STATE_INITIALISED;
        if (ssl_trace)
            ap_log_error(APLOG_MARK, APLOG_DEBUG | APLOG_NOERRNO, main_server,
                         "Validating ciphers for server: %s, port: %u",
                         s->server_hostname ? s->server_hostname : "", s->port);
        ssl_validate_ciphers(main_server, s, sc, p);
    }
    ap_destroy_pool(temp);
}
