// Sub-requests and internal redirects.
#ifndef AP_HTTP_REQUEST_H
#define AP_HTTP_REQUEST_H

#include "httpd.h"

AP_BEGIN_DECLS

// Runs the request cycle for uri (relative URIs against r's directory) up to
// the handler: translation (Alias, DocumentRoot), access, types. The result
// carries filename, content_type and status (200 when it would be served).
API_EXPORT(request_rec*) ap_sub_req_lookup_uri(const char* new_uri, const request_rec* r);
// The same for a file name (relative ones against r's file's directory).
API_EXPORT(request_rec*) ap_sub_req_lookup_file(const char* new_file, const request_rec* r);
API_EXPORT(int) ap_run_sub_req(request_rec* r);
API_EXPORT(void) ap_destroy_sub_req(request_rec* r);
API_EXPORT(void) ap_internal_redirect(const char* new_uri, request_rec* r);
API_EXPORT(int) ap_some_auth_required(request_rec* r);
API_EXPORT(int) ap_is_initial_req(request_rec* r);
API_EXPORT(void) ap_die(int type, request_rec* r);

AP_END_DECLS

#endif
