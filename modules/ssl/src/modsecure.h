// The SSL module of the HTTP server: its configuration records, the
// connection record and what its source files share.
#ifndef MODSECURE_H
#define MODSECURE_H

#include <pthread.h>

#include "http_config.h"
#include "httpd.h"
#include "pyxtlsapi.h"

extern "C" module orvo_ssl_module;

// A parsed client-certificate access expression; built and read by the
// access rules.
struct ssl_expr;

struct ssl_expr_list {
    ssl_expr* tree;
    ssl_expr_list* next;
};

// SSLClientAuthGroup: the expression text is kept beside its tree.
struct ssl_auth_group {
    const char* name;
    ssl_expr* tree;  // null when the expression did not parse: never matches
    ssl_auth_group* next;
    const char* expression;
};

#define SSL_STATE_INITIALISED 2
#define SSL_STATE_VARS_PENDING 4

struct ssl_server_config {
    int enabled;            // SSLEnable
    int v2_timeout;         // seconds
    int v3_timeout;         // seconds
    int client_auth;        // 0 none, 1 optional, 2 required
    int cache_enabled;      // kept, changes nothing
    char* v2_ciphers;       // one-character codes
    char* v3_ciphers;       // two-character codes
    char* cert_label;       // SSLServerCert
    char* keyfile;          // "\" as separator
    char* stashfile;        // the argument as written, "sth" after the last "."
    char* cache_port_file;  // kept, changes nothing
    char* cache_error_log;
    char* cache_trace_log;
    char* cache_path;
    char* server_dn;     // filled with the server variables
    table* server_vars;  // SSL_SERVER_ variables
    ssl_auth_group* groups;
    pyx_env_handle env;
    int state;             // SSL_STATE_ bits
    pthread_mutex_t lock;  // makes the server variables a once-only step
    pool* config_pool;
    const char* fake_basic_password;  // SSLFakeBasicAuthPassword
};

struct ssl_dir_config {
    int fake_basic_auth;
    ssl_expr_list* require;  // SSLClientAuthRequire trees, in order
    char* version;           // SSLVersion as written, "ALL" by default
    char* v2_ban;
    char* v3_ban;
    char* v2_require;
    char* v3_require;
};

// The certificate's name parts, subject then issuer.
struct ssl_name_parts {
    const char* dn;
    const char* cn;
    const char* o;
    const char* ou;
    const char* l;
    const char* c;
    const char* pc;
    const char* email;
    const char* idn;
    const char* icn;
    const char* io;
    const char* iou;
    const char* il;
    const char* ic;
    const char* ipc;
    const char* iemail;
};

struct ssl_conn_info {
    ssl_name_parts* names;
    const char* cert_body;  // Base64
    int cert_body_len;
    const char* session_id;
    int new_session;  // 1 or 0
    const char* serial;
    const char* st;   // subject state or province
    const char* ist;  // issuer state or province
    const char* cipher;
    const char* protocol;  // "SSLV2", "SSLV3", "TLSV1" or "UNDEFINED"
    int cert_present;
    int cipher_read;
};

#define SSL_DEFAULT_FAKE_BASIC_PASSWORD "kiltmoth"

inline ssl_server_config* ssl_server_conf(const server_rec* s) {
    return static_cast<ssl_server_config*>(
        ap_get_module_config(s->module_config, &orvo_ssl_module));
}

inline ssl_dir_config* ssl_dir_conf(void* per_dir_config) {
    return static_cast<ssl_dir_config*>(ap_get_module_config(per_dir_config, &orvo_ssl_module));
}

// Process-wide flags, set by SSLTrace and SSLClientAuthRequireTraceOn.
extern int ssl_trace;
extern int ssl_expr_trace;

// The 16 bound functions of the SSL engine; all null while it is not bound.
struct ssl_pyx_functions {
    int (*secure_soc_read)(pyx_soc_handle, char*, int, int*);
    int (*secure_soc_write)(pyx_soc_handle, const char*, int, int*);
    int (*secure_soc_close)(pyx_soc_handle*);
    int (*environment_open)(pyx_env_handle*);
    int (*environment_init)(pyx_env_handle);
    int (*environment_close)(pyx_env_handle*);
    int (*attribute_get_buffer)(uint32_t, int, const char**, int*);
    int (*attribute_set_buffer)(uint32_t, int, const char*, int);
    int (*attribute_set_numeric_value)(uint32_t, int, int);
    int (*attribute_get_enum)(uint32_t, int, int*);
    int (*attribute_set_enum)(uint32_t, int, int);
    int (*attribute_get_cert_info)(uint32_t, int, pyx_cert_info_element**, int*);
    int (*secure_soc_open)(pyx_env_handle, pyx_soc_handle*);
    int (*secure_soc_init)(pyx_soc_handle);
    int (*get_cipher_info)(int, pyx_cipher_info*, pyx_cipher_info_supplier);
    const char* (*strerror)(int);
};
extern ssl_pyx_functions ssl_pyx;

// One row of the cipher table.
struct ssl_cipher_row {
    int protocol;      // 2 or 3
    const char* code;  // "7", "0A"
    const char* name;
    const char* key_size;
    const char* secret_key_size;
};
// The row of a code ("7" for SSLv2, "0A" for SSLv3), or null.
const ssl_cipher_row* ssl_cipher_by_code(int protocol, const char* code);

// Table A: a failing call on a socket handle, logged against s; call is the
// call's text for the attribute codes, or null.
void ssl_log_handshake_rc(const server_rec* s, int rc, const char* call);
// Table B: a failing call on an environment handle.
void ssl_log_init_rc(const server_rec* s, int rc, const char* call);

// The connection record's setters: each reads its value from the engine
// with the socket handle; a failure logs table A and leaves the field.
void ssl_conn_set_session_id(conn_rec* c, ssl_conn_info* info, pyx_soc_handle h);
void ssl_conn_set_new_session(conn_rec* c, ssl_conn_info* info, pyx_soc_handle h);
void ssl_conn_set_protocol(conn_rec* c, ssl_conn_info* info, pyx_soc_handle h);
void ssl_conn_set_cipher(conn_rec* c, ssl_conn_info* info, pyx_soc_handle h);

// The access rules' side of the directives and the request hooks.
ssl_expr* ssl_expr_parse(pool* p, const char* text);
// The same for SSLClientAuthGroup, whose syntax errors name that directive.
ssl_expr* ssl_expr_parse_group(pool* p, const char* text);
int ssl_check_user_id(request_rec* r);
int ssl_access_checker(request_rec* r);
int ssl_post_read_request(request_rec* r);
// Builds the server's SSL_SERVER_ variables from its own certificate.
void ssl_build_server_vars(server_rec* s, ssl_server_config* sc,
                           const pyx_cert_info_element* elements, int count);

#endif
