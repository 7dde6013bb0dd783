// The access rules of the SSL module (client-certificate expressions,
// protocol version, banned and required ciphers), fake basic
// authentication, and the request environment with the server's variables.
#include <pthread.h>
#include <string.h>
#include <strings.h>

#include <cstdlib>

#include "http_log.h"
#include "modsecure.h"
#include "sslclientauth.h"
#include "sslconninfo.h"
#include "sslfakeauth.h"

using modsecure::auth_expr_node;

// The module's opaque tree: one parsed expression, outside every pool.
struct ssl_expr {
    auth_expr_node* root;
};

namespace {

#define SSL_LOG_ERR APLOG_MARK, APLOG_ERR | APLOG_NOERRNO
#define SSL_LOG_INFO APLOG_MARK, APLOG_INFO | APLOG_NOERRNO

void log_main_error(void*, const char* message) {
    ap_log_error(SSL_LOG_ERR, nullptr, "%s", message);
}

// The tree lives outside the pool, as long as the configuration that holds it.
void release(void* data) {
    auto* e = static_cast<ssl_expr*>(data);
    modsecure::auth_release(e->root);
    std::free(e);
}

ssl_expr* parse(pool* p, const char* text, modsecure::AuthDirective directive) {
    modsecure::auth_set_trace(ssl_expr_trace != 0);
    auth_expr_node* root = modsecure::auth_parse(text, directive, log_main_error, nullptr);
    if (!root)
        return nullptr;
    auto* e = static_cast<ssl_expr*>(std::malloc(sizeof(ssl_expr)));
    if (!e) {
        modsecure::auth_free(root);
        return nullptr;
    }
    e->root = root;
    if (p)
        ap_register_cleanup(p, e, release, ap_null_cleanup);
    return e;
}

bool is_ssl(const conn_rec* c) {
    return c->client && (c->client->ssl_in.flags & B_SSL);
}

const char* cert_value(void* context, int attribute) {
    auto* i = static_cast<const ssl_conn_info*>(context);
    switch (attribute) {
        case modsecure::kAttrIssuerStateOrProvince:
            return ssl_conn_issuer_st(i);
        case modsecure::kAttrIssuerCommonName:
            return ssl_conn_issuer_cn(i);
        case modsecure::kAttrIssuerOrgUnit:
            return ssl_conn_issuer_ou(i);
        case modsecure::kAttrIssuerCountry:
            return ssl_conn_issuer_c(i);
        case modsecure::kAttrIssuerLocality:
            return ssl_conn_issuer_l(i);
        case modsecure::kAttrIssuerOrg:
            return ssl_conn_issuer_o(i);
        case modsecure::kAttrIssuerEmail:
            return ssl_conn_issuer_email(i);
        case modsecure::kAttrStateOrProvince:
            return ssl_conn_subject_st(i);
        case modsecure::kAttrCommonName:
            return ssl_conn_subject_cn(i);
        case modsecure::kAttrOrgUnit:
            return ssl_conn_subject_ou(i);
        case modsecure::kAttrCountry:
            return ssl_conn_subject_c(i);
        case modsecure::kAttrLocality:
            return ssl_conn_subject_l(i);
        case modsecure::kAttrOrg:
            return ssl_conn_subject_o(i);
        case modsecure::kAttrEmail:
            return ssl_conn_subject_email(i);
        case modsecure::kAttrPostalCode:
            return ssl_conn_subject_pc(i);
        case modsecure::kAttrIssuerPostalCode:
            return ssl_conn_issuer_pc(i);
        default:
            return nullptr;
    }
}

modsecure::AuthGroupFound find_group(void* context, const char* name, const auth_expr_node** tree) {
    auto* g = static_cast<const ssl_auth_group*>(context);
    if (!g)
        return modsecure::kNoGroups;
    for (; g; g = g->next) {
        if (g->name && strcasecmp(g->name, name) == 0) {
            *tree = g->tree ? g->tree->root : nullptr;
            return modsecure::kGroupFound;
        }
    }
    return modsecure::kGroupUndefined;
}

// The negotiated cipher's row: SSLV2 looks up its one-character code, SSLV3
// its two-character code; any other protocol has none.
const ssl_cipher_row* negotiated_row(const ssl_conn_info* info) {
    const char* protocol = ssl_conn_protocol(info);
    const char* cipher = ssl_conn_cipher(info);
    if (!protocol || !cipher)
        return nullptr;
    if (strcasecmp(protocol, "SSLV2") == 0)
        return ssl_cipher_by_code(2, cipher);
    if (strcasecmp(protocol, "SSLV3") == 0)
        return ssl_cipher_by_code(3, cipher);
    return nullptr;
}

void read_cipher_once(request_rec* r, ssl_conn_info* info) {
    if (ssl_conn_cipher_read(info))
        return;
    ssl_conn_set_cipher(r->connection, info, r->connection->client->ssl_in.handle);
    ssl_conn_set_cipher_read(info);
}

bool requirements_hold(request_rec* r, const ssl_dir_config* dc, const ssl_conn_info* info) {
    const ssl_server_config* sc = ssl_server_conf(r->server);
    // A server that asks for no certificate has none to test: its rules
    // refuse rather than let everyone in.
    if (sc->client_auth != 1 && sc->client_auth != 2)
        return false;
    modsecure::auth_set_trace(ssl_expr_trace != 0);
    modsecure::AuthEvalContext context{cert_value,     const_cast<ssl_conn_info*>(info),
                                       find_group,     sc->groups,
                                       log_main_error, nullptr};
    for (const ssl_expr_list* l = dc->require; l; l = l->next)
        if (!l->tree || !modsecure::auth_evaluate(l->tree->root, context))
            return false;
    return true;
}

int check_ban(const ssl_dir_config* dc, const ssl_conn_info* info) {
    const ssl_cipher_row* row = negotiated_row(info);
    if (!row) {
        ap_log_error(SSL_LOG_ERR, nullptr, "mod_orvo_ssl: unable to get cipher in checkBanCipher");
        return HTTP_FORBIDDEN;
    }
    if (row->protocol == 2) {
        if (dc->v2_ban && strchr(dc->v2_ban, row->code[0])) {
            ap_log_error(SSL_LOG_INFO, nullptr,
                         "mod_orvo_ssl: cipher 2%s is in ban list and client is forbidden to "
                         "access object",
                         row->code);
            return HTTP_FORBIDDEN;
        }
        return OK;
    }
    if (dc->v3_ban && strcasestr(dc->v3_ban, row->code)) {
        ap_log_error(SSL_LOG_INFO, nullptr,
                     "mod_orvo_ssl: cipher 3%s is in ban list and client is forbidden to access "
                     "object",
                     row->code + 1);
        return HTTP_FORBIDDEN;
    }
    return OK;
}

int check_require(const ssl_dir_config* dc, const ssl_conn_info* info) {
    const ssl_cipher_row* row = negotiated_row(info);
    if (!row) {
        ap_log_error(SSL_LOG_ERR, nullptr, "mod_orvo_ssl: cipher is NULL in checkRequireCipher");
        return HTTP_FORBIDDEN;
    }
    if (row->protocol == 2) {
        if (dc->v2_require && strchr(dc->v2_require, row->code[0]))
            return OK;
        ap_log_error(SSL_LOG_INFO, nullptr,
                     "mod_orvo_ssl: cipher 2%s used is not in the list of required ciphers to "
                     "access this object",
                     row->code);
        return HTTP_FORBIDDEN;
    }
    if (dc->v3_require && strcasestr(dc->v3_require, row->code))
        return OK;
    ap_log_error(SSL_LOG_INFO, nullptr,
                 "mod_orvo_ssl: cipher 3%s used is not in the list of required ciphers to access "
                 "this object",
                 row->code + 1);
    return HTTP_FORBIDDEN;
}

struct Secret {
    char* bytes;
    size_t size;
};

void wipe_secret(void* data) {
    auto* s = static_cast<Secret*>(data);
    explicit_bzero(s->bytes, s->size);
}

// The environment's variables, in the order they are entered.
void set(table* t, const char* name, const char* value) {
    ap_table_setn(t, name, value);
}

void set_client_vars(request_rec* r, table* t, const ssl_conn_info* i) {
    set(t, "SSL_CLIENT_CERTBODY", ssl_conn_cert_body(i));
    set(t, "SSL_CLIENT_CERTBODYLEN", ap_psprintf(r->pool, "%d", ssl_conn_cert_body_len(i)));
    set(t, "SSL_CLIENT_SESSIONID", ssl_conn_session_id(i));
    set(t, "SSL_CLIENT_NEWSESSIONID", ssl_conn_new_session_text(i));
    set(t, "SSL_CLIENT_SERIALNUM", ssl_conn_serial(i));
    set(t, "SSL_CLIENT_DN", ssl_conn_subject_dn(i));
    set(t, "SSL_CLIENT_CN", ssl_conn_subject_cn(i));
    set(t, "SSL_CLIENT_L", ssl_conn_subject_l(i));
    set(t, "SSL_CLIENT_ST", ssl_conn_subject_st(i));
    set(t, "SSL_CLIENT_C", ssl_conn_subject_c(i));
    set(t, "SSL_CLIENT_PC", ssl_conn_subject_pc(i));
    set(t, "SSL_CLIENT_O", ssl_conn_subject_o(i));
    set(t, "SSL_CLIENT_OU", ssl_conn_subject_ou(i));
    set(t, "SSL_CLIENT_EMAIL", ssl_conn_subject_email(i));
    set(t, "SSL_CLIENT_IDN", ssl_conn_issuer_dn(i));
    set(t, "SSL_CLIENT_ICN", ssl_conn_issuer_cn(i));
    set(t, "SSL_CLIENT_IL", ssl_conn_issuer_l(i));
    set(t, "SSL_CLIENT_IST", ssl_conn_issuer_st(i));
    set(t, "SSL_CLIENT_IC", ssl_conn_issuer_c(i));
    set(t, "SSL_CLIENT_IPC", ssl_conn_issuer_pc(i));
    set(t, "SSL_CLIENT_IO", ssl_conn_issuer_o(i));
    set(t, "SSL_CLIENT_IOU", ssl_conn_issuer_ou(i));
    set(t, "SSL_CLIENT_IEMAIL", ssl_conn_issuer_email(i));
}

struct ServerVar {
    int id;
    const char* name;
};

const ServerVar kServerVars[] = {
    {PYX_CERT_CN, "SSL_SERVER_CN"}, {PYX_CERT_L, "SSL_SERVER_L"},
    {PYX_CERT_ST, "SSL_SERVER_ST"}, {PYX_CERT_C, "SSL_SERVER_C"},
    {PYX_CERT_O, "SSL_SERVER_O"},   {PYX_CERT_OU, "SSL_SERVER_OU"},
    {PYX_CERT_DN, "SSL_SERVER_DN"}, {PYX_CERT_EMAIL, "SSL_SERVER_EMAIL"},
};

// The configuration pool is shared by every server, and the first handshakes
// of two servers may build their tables at once.
pthread_mutex_t g_config_pool_lock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

ssl_expr* ssl_expr_parse(pool* p, const char* text) {
    return parse(p, text, modsecure::kForRequire);
}

ssl_expr* ssl_expr_parse_group(pool* p, const char* text) {
    return parse(p, text, modsecure::kForGroup);
}

int ssl_access_checker(request_rec* r) {
    const ssl_dir_config* dc = ssl_dir_conf(r->per_dir_config);
    // A plain connection has no certificate to test: a directory with
    // client-certificate rules refuses it rather than let everyone in.
    if (!is_ssl(r->connection))
        return dc->require ? HTTP_FORBIDDEN : DECLINED;
    auto* info = static_cast<ssl_conn_info*>(ap_bget_ssl_conn_info(r->connection->client));
    if (!info)
        return HTTP_FORBIDDEN;
    if (dc->require && !requirements_hold(r, dc, info))
        return HTTP_FORBIDDEN;
    const char* version = dc->version ? dc->version : "ALL";
    const char* protocol = ssl_conn_protocol(info);
    if (strcasecmp(version, "ALL") != 0 && (!protocol || strcasecmp(version, protocol) != 0)) {
        ap_log_error(SSL_LOG_INFO, nullptr,
                     "mod_orvo_ssl_clientAuth: Access denied to object due to invalid SSL version "
                     "%s, expected %s",
                     protocol ? protocol : "(null)", version);
        return HTTP_FORBIDDEN;
    }
    read_cipher_once(r, info);
    if (dc->v2_ban || dc->v3_ban) {
        int rc = check_ban(dc, info);
        if (rc != OK)
            return rc;
    }
    if (dc->v2_require || dc->v3_require) {
        int rc = check_require(dc, info);
        if (rc != OK)
            return rc;
    }
    return OK;
}

int ssl_check_user_id(request_rec* r) {
    const ssl_dir_config* dc = ssl_dir_conf(r->per_dir_config);
    if (!dc->fake_basic_auth)
        return DECLINED;
    const ssl_server_config* sc = ssl_server_conf(r->server);
    const char* password =
        sc->fake_basic_password ? sc->fake_basic_password : SSL_DEFAULT_FAKE_BASIC_PASSWORD;
    auto* info = static_cast<ssl_conn_info*>(ap_bget_ssl_conn_info(r->connection->client));
    const char* dn = ssl_conn_subject_dn(info);
    if (!r->connection->user && info && dn) {
        size_t plain = strlen(dn) + 1 + strlen(password);
        size_t size = modsecure::fake_header_size(dn, password);
        auto* scratch = static_cast<char*>(ap_palloc(r->pool, static_cast<int>(plain)));
        auto* value = static_cast<char*>(ap_palloc(r->pool, static_cast<int>(size)));
        auto* secret = static_cast<Secret*>(ap_palloc(r->pool, sizeof(Secret)));
        if (!scratch || !value || !secret) {
            ap_log_error(SSL_LOG_ERR, nullptr,
                         "mod_orvo_ssl: Unable to allocate memory for fake basic authentication "
                         "username");
            return DECLINED;
        }
        secret->bytes = value;
        secret->size = size;
        ap_register_cleanup(r->pool, secret, wipe_secret, ap_null_cleanup);
        modsecure::fake_header_write(dn, password, scratch, value);
        ap_table_setn(r->headers_in, "Authorization", value);
        return DECLINED;
    }
    // Without a certificate name the module sets nothing; a client that sends
    // the scheme's own password itself is posing as a certificate's owner.
    if (!dn &&
        modsecure::basic_carries_password(ap_table_get(r->headers_in, "Authorization"), password)) {
        ap_log_error(SSL_LOG_ERR, nullptr,
                     "mod_orvo_ssl: Fake basic authentication credentials from a client without "
                     "a certificate refused: %s",
                     r->uri);
        return HTTP_FORBIDDEN;
    }
    return DECLINED;
}

int ssl_post_read_request(request_rec* r) {
    table* t = ap_make_table(r->pool, 50);
    const ssl_conn_info* info = nullptr;
    if (!is_ssl(r->connection)) {
        set(t, "HTTPS", "OFF");
    } else {
        set(t, "HTTPS", "ON");
        auto* record = static_cast<ssl_conn_info*>(ap_bget_ssl_conn_info(r->connection->client));
        if (record) {
            read_cipher_once(r, record);
            const ssl_cipher_row* row = negotiated_row(record);
            set(t, "HTTPS_CIPHER", row ? row->name : nullptr);
            set(t, "SSL_CIPHER", row ? row->name : nullptr);
            set(t, "SSL_PROTOCOL_VERSION", ssl_conn_protocol(record));
            set(t, "HTTPS_KEYSIZE", row ? row->key_size : nullptr);
            set(t, "HTTPS_SECRETKEYSIZE", row ? row->secret_key_size : nullptr);
            if (ssl_conn_cert_present(record) == 1)
                set_client_vars(r, t, record);
        }
        info = record;
    }
    const ssl_server_config* sc = ssl_server_conf(r->server);
    if (const table* server_vars = sc->server_vars) {
        const array_header* a = ap_table_elts(server_vars);
        auto* e = reinterpret_cast<const table_entry*>(a->elts);
        for (int k = 0; k < a->nelts; ++k)
            if (e[k].val)
                ap_table_mergen(t, e[k].key, e[k].val);
            else if (!ap_table_get(t, e[k].key))
                ap_table_setn(t, e[k].key, nullptr);
    }
    r->subprocess_env = ap_overlay_tables(r->pool, t, r->subprocess_env);
    if (sc->client_auth == 2 && (!info || ssl_conn_cert_present(info) != 1))
        return HTTP_FORBIDDEN;
    return OK;
}

void ssl_build_server_vars(server_rec*, ssl_server_config* sc,
                           const pyx_cert_info_element* elements, int count) {
    pthread_mutex_lock(&g_config_pool_lock);
    table* t = ap_make_table(sc->config_pool, 50);
    if (!t) {
        ap_log_error(SSL_LOG_ERR, nullptr,
                     "mod_orvo_ssl: Function ap_make_talbe failed processing label %s",
                     sc->cert_label ? sc->cert_label : "");
        sc->server_vars = nullptr;
        pthread_mutex_unlock(&g_config_pool_lock);
        return;
    }
    for (int k = 0; elements && k < count; ++k) {
        const pyx_cert_info_element& e = elements[k];
        for (const ServerVar& v : kServerVars) {
            if (v.id != e.id || !e.value)
                continue;
            char* value = e.length >= 0 ? ap_pstrndup(sc->config_pool, e.value, e.length)
                                        : ap_pstrdup(sc->config_pool, e.value);
            ap_table_setn(t, v.name, value);
            if (e.id == PYX_CERT_DN)
                sc->server_dn = value;
        }
    }
    sc->server_vars = t;
    pthread_mutex_unlock(&g_config_pool_lock);
}
