// The SSL connection record, built after the handshake from the client's
// certificate elements and the session's attributes.
#include "sslconninfo.h"

#include "http_log.h"

namespace {

#define INFO APLOG_MARK, APLOG_INFO | APLOG_NOERRNO

const char* copy(pool* p, const char* text, int length) {
    if (!text)
        return nullptr;
    return length >= 0 ? ap_pstrndup(p, text, length) : ap_pstrdup(p, text);
}

// The field an element fills and the text it is logged with.
struct Slot {
    int id;
    const char* ssl_name_parts::*name;  // or null
    const char* ssl_conn_info::*field;  // or null
    const char* log;
};

const Slot kSlots[] = {
    {PYX_CERT_SERIALNUM, nullptr, &ssl_conn_info::serial, "Serial Number: %s"},
    {PYX_CERT_CN, &ssl_name_parts::cn, nullptr, "Common Name: %s"},
    {PYX_CERT_L, &ssl_name_parts::l, nullptr, "Locality: %s"},
    {PYX_CERT_ST, nullptr, &ssl_conn_info::st, "State or Province: %s"},
    {PYX_CERT_C, &ssl_name_parts::c, nullptr, "Country: %s"},
    {PYX_CERT_O, &ssl_name_parts::o, nullptr, "Organization: %s"},
    {PYX_CERT_OU, &ssl_name_parts::ou, nullptr, "Organization Unit: %s"},
    {PYX_CERT_DN, &ssl_name_parts::dn, nullptr, "Distinguished name %s"},
    {PYX_CERT_PC, &ssl_name_parts::pc, nullptr, "Postal Code: %s"},
    {PYX_CERT_EMAIL, &ssl_name_parts::email, nullptr, "Email: %s"},
    {PYX_CERT_ICN, &ssl_name_parts::icn, nullptr, "Issuer's Common Name: %s"},
    {PYX_CERT_IL, &ssl_name_parts::il, nullptr, "Issuer's Locality: %s"},
    {PYX_CERT_IST, nullptr, &ssl_conn_info::ist, "Issuer's State or Province: %s"},
    {PYX_CERT_IC, &ssl_name_parts::ic, nullptr, "Issuer's Country: %s"},
    {PYX_CERT_IO, &ssl_name_parts::io, nullptr, "Issuer's Organization: %s"},
    {PYX_CERT_IOU, &ssl_name_parts::iou, nullptr, "Issuer's Organization Unit: %s"},
    {PYX_CERT_IDN, &ssl_name_parts::idn, nullptr, "Issuer's Distinguished Name: %s"},
    {PYX_CERT_IPC, &ssl_name_parts::ipc, nullptr, "Issuer's Postal Code: %s"},
    {PYX_CERT_IEMAIL, &ssl_name_parts::iemail, nullptr, "Issuer's Email: %s"},
};

void fill(conn_rec* c, ssl_conn_info* info, const pyx_cert_info_element& e) {
    const server_rec* s = c->server;
    if (e.id == PYX_CERT_BODY_BASE64) {
        info->cert_body = copy(c->pool, e.value, e.length);
        info->cert_body_len = e.length;
        ap_log_error(INFO, s, "Cert Body: %s", info->cert_body ? info->cert_body : "");
        ap_log_error(INFO, s, "Cert Body Len: %d", info->cert_body_len);
        return;
    }
    for (const Slot& slot : kSlots) {
        if (slot.id != e.id)
            continue;
        const char* value = copy(c->pool, e.value, e.length);
        if (slot.name)
            info->names->*slot.name = value;
        else
            info->*slot.field = value;
        // The log texts are the module's own; the value is only an argument.
        ap_log_error(INFO, s, slot.log, value ? value : "");
        return;
    }
}

// A text attribute of the socket, copied into the connection's pool.
const char* socket_text(conn_rec* c, pyx_soc_handle h, int id) {
    const char* text = nullptr;
    int length = 0;
    int rc = ssl_pyx.attribute_get_buffer(h, id, &text, &length);
    if (rc != 0) {
        ssl_log_handshake_rc(c->server, rc, nullptr);
        return nullptr;
    }
    return copy(c->pool, text, length > 0 ? length : (text ? -1 : 0));
}

}  // namespace

ssl_conn_info* ssl_conn_build(conn_rec* c, const pyx_cert_info_element* elements, int count,
                              pyx_soc_handle h) {
    ssl_conn_info* info = static_cast<ssl_conn_info*>(ap_pcalloc(c->pool, sizeof(ssl_conn_info)));
    ssl_name_parts* names =
        info ? static_cast<ssl_name_parts*>(ap_pcalloc(c->pool, sizeof(ssl_name_parts))) : nullptr;
    if (!info || !names) {
        ap_bset_ssl_conn_info(c->client, nullptr);
        return nullptr;
    }
    info->names = names;
    ap_bset_ssl_conn_info(c->client, info);
    if (elements && count > 0) {
        info->cert_present = 1;
        ssl_conn_set_session_id(c, info, h);
        ssl_conn_set_new_session(c, info, h);
        for (int i = 0; i < count; ++i) fill(c, info, elements[i]);
    }
    return info;
}

void ssl_conn_set_session_id(conn_rec* c, ssl_conn_info* info, pyx_soc_handle h) {
    const char* id = socket_text(c, h, PYX_SESSION_ID);
    if (!id)
        return;
    info->session_id = id;
    ap_log_error(INFO, c->server, "Session ID: %s", id);
}

void ssl_conn_set_new_session(conn_rec* c, ssl_conn_info* info, pyx_soc_handle h) {
    int value = PYX_ENUM_UNDEFINED;
    int rc = ssl_pyx.attribute_get_enum(h, PYX_SESSION_ID_NEW, &value);
    if (rc != 0)
        ssl_log_handshake_rc(c->server, rc, nullptr);
    info->new_session = value == PYX_SESSION_ID_NEW_TRUE ? 1 : 0;
    ap_log_error(INFO, c->server, "New Session ID: %d", info->new_session);
}

void ssl_conn_set_protocol(conn_rec* c, ssl_conn_info* info, pyx_soc_handle h) {
    if (const char* text = socket_text(c, h, PYX_CONNECTION_PROTOCOL))
        info->protocol = text;
}

void ssl_conn_set_cipher(conn_rec* c, ssl_conn_info* info, pyx_soc_handle h) {
    if (const char* text = socket_text(c, h, PYX_CONNECTION_CIPHER))
        info->cipher = text;
}

ssl_conn_info* ssl_conn_get(conn_rec* c) {
    return c ? static_cast<ssl_conn_info*>(ap_bget_ssl_conn_info(c->client)) : nullptr;
}

#define NAME_GETTER(fn, member)                            \
    const char* fn(const ssl_conn_info* i) {               \
        return i && i->names ? i->names->member : nullptr; \
    }
#define FIELD_GETTER(type, fn, member, none) \
    type fn(const ssl_conn_info* i) {        \
        return i ? i->member : none;         \
    }

NAME_GETTER(ssl_conn_subject_dn, dn)
NAME_GETTER(ssl_conn_subject_cn, cn)
NAME_GETTER(ssl_conn_subject_o, o)
NAME_GETTER(ssl_conn_subject_ou, ou)
NAME_GETTER(ssl_conn_subject_l, l)
NAME_GETTER(ssl_conn_subject_c, c)
NAME_GETTER(ssl_conn_subject_pc, pc)
NAME_GETTER(ssl_conn_subject_email, email)
NAME_GETTER(ssl_conn_issuer_dn, idn)
NAME_GETTER(ssl_conn_issuer_cn, icn)
NAME_GETTER(ssl_conn_issuer_o, io)
NAME_GETTER(ssl_conn_issuer_ou, iou)
NAME_GETTER(ssl_conn_issuer_l, il)
NAME_GETTER(ssl_conn_issuer_c, ic)
NAME_GETTER(ssl_conn_issuer_pc, ipc)
NAME_GETTER(ssl_conn_issuer_email, iemail)
FIELD_GETTER(const char*, ssl_conn_subject_st, st, nullptr)
FIELD_GETTER(const char*, ssl_conn_issuer_st, ist, nullptr)
FIELD_GETTER(const char*, ssl_conn_cert_body, cert_body, nullptr)
FIELD_GETTER(int, ssl_conn_cert_body_len, cert_body_len, 0)
FIELD_GETTER(const char*, ssl_conn_session_id, session_id, nullptr)
FIELD_GETTER(int, ssl_conn_new_session, new_session, 0)
FIELD_GETTER(const char*, ssl_conn_serial, serial, nullptr)
FIELD_GETTER(const char*, ssl_conn_cipher, cipher, nullptr)
FIELD_GETTER(const char*, ssl_conn_protocol, protocol, nullptr)
FIELD_GETTER(int, ssl_conn_cert_present, cert_present, 0)
FIELD_GETTER(int, ssl_conn_cipher_read, cipher_read, 0)

const char* ssl_conn_new_session_text(const ssl_conn_info* i) {
    return ssl_conn_new_session(i) == 1 ? "TRUE" : "FALSE";
}

void ssl_conn_set_cipher_read(ssl_conn_info* i) {
    if (i)
        i->cipher_read = 1;
}
