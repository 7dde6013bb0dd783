// The SSL connection record: what later requests on a connection need to
// know of its session and of the client's certificate.
#ifndef SSLCONNINFO_H
#define SSLCONNINFO_H

#include "modsecure.h"

// Builds the record from the client's certificate elements (none: null and
// 0), attaches it to the connection and answers it; null when it could not
// be allocated (null is attached then).
ssl_conn_info* ssl_conn_build(conn_rec* c, const pyx_cert_info_element* elements, int count,
                              pyx_soc_handle h);

// The record of a connection, or null.
ssl_conn_info* ssl_conn_get(conn_rec* c);

// Getters; each answers null (or 0) for a null record or an absent field.
const char* ssl_conn_subject_dn(const ssl_conn_info* i);
const char* ssl_conn_subject_cn(const ssl_conn_info* i);
const char* ssl_conn_subject_o(const ssl_conn_info* i);
const char* ssl_conn_subject_ou(const ssl_conn_info* i);
const char* ssl_conn_subject_l(const ssl_conn_info* i);
const char* ssl_conn_subject_st(const ssl_conn_info* i);
const char* ssl_conn_subject_c(const ssl_conn_info* i);
const char* ssl_conn_subject_pc(const ssl_conn_info* i);
const char* ssl_conn_subject_email(const ssl_conn_info* i);
const char* ssl_conn_issuer_dn(const ssl_conn_info* i);
const char* ssl_conn_issuer_cn(const ssl_conn_info* i);
const char* ssl_conn_issuer_o(const ssl_conn_info* i);
const char* ssl_conn_issuer_ou(const ssl_conn_info* i);
const char* ssl_conn_issuer_l(const ssl_conn_info* i);
const char* ssl_conn_issuer_st(const ssl_conn_info* i);
const char* ssl_conn_issuer_c(const ssl_conn_info* i);
const char* ssl_conn_issuer_pc(const ssl_conn_info* i);
const char* ssl_conn_issuer_email(const ssl_conn_info* i);
const char* ssl_conn_cert_body(const ssl_conn_info* i);
int ssl_conn_cert_body_len(const ssl_conn_info* i);
const char* ssl_conn_session_id(const ssl_conn_info* i);
int ssl_conn_new_session(const ssl_conn_info* i);
const char* ssl_conn_new_session_text(const ssl_conn_info* i);  // "TRUE" or "FALSE"
const char* ssl_conn_serial(const ssl_conn_info* i);
const char* ssl_conn_cipher(const ssl_conn_info* i);
const char* ssl_conn_protocol(const ssl_conn_info* i);
int ssl_conn_cert_present(const ssl_conn_info* i);
int ssl_conn_cipher_read(const ssl_conn_info* i);
void ssl_conn_set_cipher_read(ssl_conn_info* i);

#endif
