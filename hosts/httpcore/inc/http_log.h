// The error log.
#ifndef AP_HTTP_LOG_H
#define AP_HTTP_LOG_H

#include "httpd.h"

AP_BEGIN_DECLS

#define APLOG_EMERG 0
#define APLOG_ALERT 1
#define APLOG_CRIT 2
#define APLOG_ERR 3
#define APLOG_WARNING 4
#define APLOG_NOTICE 5  // always written, whatever LogLevel says
#define APLOG_INFO 6
#define APLOG_DEBUG 7
#define APLOG_LEVELMASK 7
#define APLOG_NOERRNO (APLOG_LEVELMASK + 1)  // no system error text

#define APLOG_MARK __FILE__, __LINE__

// One line "[time] [level] text" (plus ": " and the errno text unless
// APLOG_NOERRNO) in the server's error log; s null: the main server's.
API_EXPORT_NONSTD(void)
ap_log_error(const char* file, int line, int level, const server_rec* s, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
API_EXPORT_NONSTD(void)
ap_log_rerror(const char* file, int line, int level, const request_rec* r, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
API_EXPORT(void) ap_log_error_old(const char* err, server_rec* s);
API_EXPORT(void)
ap_log_unixerr(const char* routine, const char* file, const char* msg, server_rec* s);

AP_END_DECLS

#endif
