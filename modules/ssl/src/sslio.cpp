// The per-connection callbacks: the handshake, and reads and writes through
// the engine with its codes turned into socket errors.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>

#include "http_log.h"
#include "sslconninfo.h"
#include "sslinit.h"

namespace {

int state_of(ssl_server_config* sc) {
    return __atomic_load_n(&sc->state, __ATOMIC_ACQUIRE);
}

// Every refusal after the socket opened: handle 0 attached, the socket closed.
int drop(conn_rec* c, pyx_soc_handle* h) {
    ap_bset_ssl_handle(c->client, 0);
    if (*h)
        ssl_pyx.secure_soc_close(h);
    return 0;
}

bool soc_call(const server_rec* s, int rc, const char* text) {
    if (rc == 0)
        return true;
    ssl_log_handshake_rc(s, rc, text);
    return false;
}

// The call's text is formatted only when the call failed.
template <typename Text>
bool soc_call_with(const server_rec* s, int rc, Text text) {
    return rc == 0 || soc_call(s, rc, text());
}

// The server's SSL_SERVER_ variables, built once by the first handshake.
void server_vars_once(server_rec* s, ssl_server_config* sc, pyx_soc_handle h) {
    if (!(state_of(sc) & SSL_STATE_VARS_PENDING))
        return;
    pthread_mutex_lock(&sc->lock);
    if (state_of(sc) & SSL_STATE_VARS_PENDING) {
        pyx_cert_info_element* elements = nullptr;
        int count = 0;
        int rc = ssl_pyx.attribute_get_cert_info(h, PYX_LOCAL_CERT_INFO, &elements, &count);
        if (rc != 0) {
            ssl_log_handshake_rc(s, rc, nullptr);
            ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, s,
                         "mod_orvo_ssl: Failure obtaining Cert data for label %s",
                         sc->cert_label ? sc->cert_label : "");
        } else {
            ssl_build_server_vars(s, sc, elements, count);
        }
        __atomic_fetch_and(&sc->state, ~SSL_STATE_VARS_PENDING, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&sc->lock);
}

struct IoText {
    const char* verb;  // "Read" or "write"
    const char* complete;
};

const IoText kRead = {"Read", "mod_orvo_ssl: Read complete, RC [%d], SSL Connection [%u]"};
const IoText kWrite = {"write", "mod_orvo_ssl: Write complete, RC [%d], SSL Connection [%u]"};

// The socket error of a failed read or write, with its message.
int io_error(const ssl_io_rec* io, int rc, const void* buf, int len, const IoText& t) {
    const server_rec* s = io->server;
    const int err = APLOG_ERR | APLOG_NOERRNO;
    int code = EIO;
    switch (rc) {
        case PYX_INVALID_HANDLE:
            ap_log_error(APLOG_MARK, err, s, "mod_orvo_ssl: %s failed with invalid handle [%d]",
                         t.verb, static_cast<int>(io->handle));
            code = ENOTSOCK;
            break;
        case PYX_API_NOT_AVAILABLE:
            ap_log_error(APLOG_MARK, err, s,
                         "mod_orvo_ssl: %s failed, the Pyxit library is not available.", t.verb);
            break;
        case PYX_INTERNAL_ERROR:
            ap_log_error(APLOG_MARK, err, s, "mod_orvo_ssl: %s failed, internal error.", t.verb);
            break;
        case PYX_INSUFFICIENT_STORAGE:
            ap_log_error(APLOG_MARK, err, s, "mod_orvo_ssl: %s failed, insufficient storage.",
                         t.verb);
            code = ENOMEM;
            break;
        case PYX_INVALID_STATE:
            ap_log_error(APLOG_MARK, err, s,
                         "mod_orvo_ssl: %s failed, SSL handle [%d] is in an invalid state.", t.verb,
                         static_cast<int>(io->handle));
            break;
        case PYX_ERROR_CRYPTO:
            ap_log_error(APLOG_MARK, err, s, "mod_orvo_ssl: %s failed, cryptography error.",
                         t.verb);
            break;
        case PYX_ERROR_ASN:
            ap_log_error(APLOG_MARK, APLOG_INFO | APLOG_NOERRNO, s,
                         "mod_orvo_ssl: %s failed, Error validating ASN fields in certificate.",
                         t.verb);
            break;
        case PYX_INVALID_BUFFER_SIZE:
            // The buffer as a 32-bit number, as the engine's callers always logged it.
            ap_log_error(APLOG_MARK, err, s,
                         "mod_orvo_ssl: %s failed with invalid buffer size. Buffer [%d], size [%d]",
                         t.verb, static_cast<int>(reinterpret_cast<std::uintptr_t>(buf)), len);
            code = EMSGSIZE;
            break;
        case PYX_WOULD_BLOCK:
            code = EAGAIN;
            break;
        default:
            ap_log_error(APLOG_MARK, APLOG_INFO | APLOG_NOERRNO, s,
                         "mod_orvo_ssl: %s failed, RC [%d]", t.verb, rc);
            break;
    }
    if (ssl_trace)
        ap_log_error(APLOG_MARK, APLOG_DEBUG | APLOG_NOERRNO, s, t.complete, -1, io->handle);
    errno = code;
    return -1;
}

}  // namespace

int ssl_handshake(conn_rec* c) {
    server_rec* s = c->server;
    ssl_server_config* sc = ssl_server_conf(s);
    if (!sc || !sc->enabled) {
        ap_bset_ssl_handle(c->client, 0);
        return 1;
    }
    if (!(state_of(sc) & SSL_STATE_INITIALISED)) {
        ap_bset_ssl_handle(c->client, 0);
        ap_log_error(APLOG_MARK, APLOG_WARNING | APLOG_NOERRNO, s,
                     "mod_orvo_ssl: SSL Connection attempted when SSL did not initialize.");
        return 0;
    }
    pyx_soc_handle h = 0;
    if (!soc_call(s, ssl_pyx.secure_soc_open(sc->env, &h), nullptr))
        return drop(c, &h);

    bool ok = true;
    int fd = c->client->fd;
    ok &= soc_call_with(s, ssl_pyx.attribute_set_numeric_value(h, PYX_FD, fd), [&] {
        return ap_psprintf(c->pool, "attrib_set_numeric_value(soc_handle, PYX_FD, %d)", fd);
    });
    unsigned type = sc->client_auth == 1 || sc->client_auth == 2
                        ? PYX_SESSION_TYPE_SERVER_CLIENT_AUTH
                        : PYX_SESSION_TYPE_SERVER;
    ok &= soc_call_with(
        s, ssl_pyx.attribute_set_enum(h, PYX_SESSION_TYPE, static_cast<int>(type)), [&] {
            return ap_psprintf(c->pool, "attrib_set_enum(soc_handle,PYX_SESSION_TYPE, %u", type);
        });
    if (sc->v2_ciphers)
        ok &= soc_call_with(
            s, ssl_pyx.attribute_set_buffer(h, PYX_V2_CIPHER_SPECS, sc->v2_ciphers, 0), [&] {
                return ap_psprintf(c->pool,
                                   "attrib_set_buffer(soc_handle, PYX_V2_CIPHER_SPECS, %s, 0)",
                                   sc->v2_ciphers);
            });
    if (sc->v3_ciphers)
        ok &= soc_call_with(
            s, ssl_pyx.attribute_set_buffer(h, PYX_V3_CIPHER_SPECS, sc->v3_ciphers, 0), [&] {
                return ap_psprintf(c->pool,
                                   "attrib_set_buffer(soc_handle, PYX_V3_CIPHER_SPECS, %s, 0)",
                                   sc->v3_ciphers);
            });
    if (!ok)
        return drop(c, &h);
    // One list configured: the other protocol is off on this socket.
    if (sc->v2_ciphers && !sc->v3_ciphers &&
        !soc_call(s, ssl_pyx.attribute_set_buffer(h, PYX_V3_CIPHER_SPECS, nullptr, 0),
                  "attrib_set_buffer(soc_handle, PYX_V3_CIPHER_SPECS, NULL, 0)"))
        return drop(c, &h);
    if (!sc->v2_ciphers && sc->v3_ciphers &&
        !soc_call(s, ssl_pyx.attribute_set_buffer(h, PYX_V2_CIPHER_SPECS, nullptr, 0),
                  "attrib_set_buffer(soc_handle, PYX_V2_CIPHER_SPECS, NULL, 0)"))
        return drop(c, &h);

    if (!soc_call(s, ssl_pyx.secure_soc_init(h), nullptr))
        return drop(c, &h);

    ap_bset_ssl_handle(c->client, h);
    c->client->ssl_in.server = s;
    c->client->ssl_out.server = s;

    server_vars_once(s, sc, h);

    pyx_cert_info_element* partner = nullptr;
    int count = 0;
    if (sc->client_auth == 1 || sc->client_auth == 2) {
        if (!soc_call(s,
                      ssl_pyx.attribute_get_cert_info(h, PYX_PARTNER_CERT_INFO, &partner, &count),
                      nullptr))
            return drop(c, &h);
        if (sc->client_auth == 2 && (!partner || count <= 0))
            ap_log_error(APLOG_MARK, APLOG_WARNING | APLOG_NOERRNO, s,
                         "mod_orvo_ssl: Client did not supply a certificate.");
    }
    ssl_conn_info* info = ssl_conn_build(c, partner, count, h);
    if (info) {
        ssl_conn_set_protocol(c, info, h);
        ssl_conn_set_cipher(c, info, h);
    }
    if (ssl_trace)
        ap_log_error(APLOG_MARK, APLOG_DEBUG | APLOG_NOERRNO, s,
                     "SSL handshake complete: %s -> %s %d, SSL handle %u",
                     c->remote_ip ? c->remote_ip : "", s->server_hostname ? s->server_hostname : "",
                     static_cast<int>(ntohs(c->local_addr.sin_port)), h);
    return 1;
}

int ssl_read(ssl_io_rec* io, char* buf, int len) {
    int n = 0;
    int rc = ssl_pyx.secure_soc_read(io->handle, buf, len, &n);
    if (rc != 0)
        return io_error(io, rc, buf, len, kRead);
    if (ssl_trace)
        ap_log_error(APLOG_MARK, APLOG_DEBUG | APLOG_NOERRNO, io->server, kRead.complete, n,
                     io->handle);
    return n;
}

int ssl_write(ssl_io_rec* io, const char* buf, int len) {
    int n = 0;
    int rc = ssl_pyx.secure_soc_write(io->handle, buf, len, &n);
    if (rc != 0)
        return io_error(io, rc, buf, len, kWrite);
    if (ssl_trace)
        ap_log_error(APLOG_MARK, APLOG_DEBUG | APLOG_NOERRNO, io->server, kWrite.complete, n,
                     io->handle);
    return n;
}
