// What the core keeps per directory and per server, as modules ask for it.
#ifndef AP_HTTP_CORE_H
#define AP_HTTP_CORE_H

#include "httpd.h"

AP_BEGIN_DECLS

typedef struct {
    int method_mask;
    char* requirement;  // the words after "Require"
} require_line;

// What the directory's Options allow (the OPT_ bits).
typedef unsigned char allow_options_t;
#define OPT_NONE 0
#define OPT_INDEXES 1
#define OPT_INCLUDES 2
#define OPT_SYM_LINKS 4
#define OPT_EXECCGI 8
#define OPT_UNSET 16
#define OPT_INCNOEXEC 32
#define OPT_SYM_OWNER 64
#define OPT_MULTI 128
#define OPT_ALL (OPT_INDEXES | OPT_INCLUDES | OPT_SYM_LINKS | OPT_EXECCGI)
API_EXPORT(int) ap_allow_options(request_rec* r);

API_EXPORT(const char*) ap_document_root(request_rec* r);
// REMOTE_NAME (and REMOTE_HOST without a lookup) give the address text when
// no name is known; the core makes no name lookups.
API_EXPORT(const char*) ap_get_remote_host(conn_rec* conn, void* dir_config, int type);
API_EXPORT(const char*) ap_get_remote_logname(request_rec* r);
API_EXPORT(const char*) ap_auth_type(request_rec* r);
API_EXPORT(const char*) ap_auth_name(request_rec* r);
API_EXPORT(const array_header*) ap_requires(request_rec* r);
API_EXPORT(int) ap_satisfies(request_rec* r);
API_EXPORT(const char*) ap_default_type(request_rec* r);

// Timeouts: the connection's reads and writes give up after the server's
// Timeout; these mark the moments as the 1.3 interface does.
API_EXPORT(void) ap_hard_timeout(char* name, request_rec* r);
API_EXPORT(void) ap_soft_timeout(char* name, request_rec* r);
API_EXPORT(void) ap_kill_timeout(request_rec* r);
API_EXPORT(void) ap_reset_timeout(request_rec* r);

AP_END_DECLS

#endif
