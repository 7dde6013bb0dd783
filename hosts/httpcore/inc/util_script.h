// The environment of scripts and of server-side includes.
#ifndef AP_UTIL_SCRIPT_H
#define AP_UTIL_SCRIPT_H

#include "httpd.h"

AP_BEGIN_DECLS

// "KEY=value" strings of the table's entries (those with a value), null-ended.
API_EXPORT(char**) ap_create_environment(pool* p, table* t);
// The request's headers as HTTP_ variables and the server's and client's
// addresses, into subprocess_env.
API_EXPORT(void) ap_add_common_vars(request_rec* r);
// GATEWAY_INTERFACE, SERVER_PROTOCOL, REQUEST_METHOD, QUERY_STRING,
// REQUEST_URI, SCRIPT_NAME, PATH_INFO and PATH_TRANSLATED.
API_EXPORT(void) ap_add_cgi_vars(request_rec* r);

AP_END_DECLS

#endif
