// The running server.
#ifndef AP_HTTP_MAIN_H
#define AP_HTTP_MAIN_H

#include "httpd.h"

AP_BEGIN_DECLS

extern API_VAR_EXPORT pool* pconf;  // the configuration pool
extern API_VAR_EXPORT server_rec* ap_main_server;
extern API_VAR_EXPORT const char* ap_server_argv0;
extern API_VAR_EXPORT time_t ap_restart_time;

AP_END_DECLS

#endif
