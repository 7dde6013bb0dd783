// Reading the request body and writing the response.
#ifndef AP_HTTP_PROTOCOL_H
#define AP_HTTP_PROTOCOL_H

#include "httpd.h"

AP_BEGIN_DECLS

// Sends the status line and the headers (headers_out and err_headers_out,
// with the content type, encoding and language); once per request.
API_EXPORT(void) ap_send_http_header(request_rec* r);
API_EXPORT(int) ap_rwrite(const void* buf, int nbyte, request_rec* r);  // count or -1
API_EXPORT(int) ap_rputs(const char* s, request_rec* r);
API_EXPORT(int) ap_rputc(int c, request_rec* r);
API_EXPORT_NONSTD(int)
ap_rprintf(request_rec* r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
API_EXPORT(int) ap_rflush(request_rec* r);  // 0 or -1
API_EXPORT(void) ap_set_content_length(request_rec* r, long length);
API_EXPORT(int) ap_set_keepalive(request_rec* r);
API_EXPORT(long) ap_send_fd_length(FILE* f, request_rec* r, long length);

// Request bodies.
#define REQUEST_NO_BODY 0
#define REQUEST_CHUNKED_ERROR 1  // a chunked body is refused with 411
#define REQUEST_CHUNKED_DECHUNK 2
#define REQUEST_CHUNKED_PASS 3
API_EXPORT(int) ap_setup_client_block(request_rec* r, int read_policy);  // OK or a status
API_EXPORT(int) ap_should_client_block(request_rec* r);
API_EXPORT(long) ap_get_client_block(request_rec* r, char* buffer, int bufsiz);  // 0 at end, -1
API_EXPORT(int) ap_discard_request_body(request_rec* r);

// Basic authentication.
API_EXPORT(void) ap_note_basic_auth_failure(request_rec* r);
API_EXPORT(void) ap_note_auth_failure(request_rec* r);
// OK with *pw (and the connection's user set), DECLINED when the directory
// asks no basic authentication, 401 when the client sent no usable credentials.
API_EXPORT(int) ap_get_basic_auth_pw(request_rec* r, const char** pw);

// Conditional requests: OK, or 304 / 412 by the If- headers against
// r->mtime and the ETag of headers_out.
API_EXPORT(int) ap_meets_conditions(request_rec* r);
API_EXPORT(time_t) ap_update_mtime(request_rec* r, time_t dependency_mtime);  // the later one
API_EXPORT(void) ap_set_last_modified(request_rec* r);
API_EXPORT(char*) ap_make_etag(request_rec* r, int force_weak);
API_EXPORT(void) ap_set_etag(request_rec* r);
// A size in five columns: "    -", "   0k", "   1k", "%4ldk", "%4.1fM", "%4ldM".
API_EXPORT(void) ap_send_size(long size, request_rec* r);

API_EXPORT(const char*) ap_get_status_line(int status);
API_EXPORT(int) ap_index_of_response(int status);

AP_END_DECLS

#endif
