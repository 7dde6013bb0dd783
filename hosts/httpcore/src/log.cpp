// The error log: one file per server (a virtual host without ErrorLog shares
// the main server's); standard error until the files are open.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core.h"

namespace httpcore {

namespace {

const char* const kLevels[] = {"emerg", "alert",  "crit", "error",
                               "warn",  "notice", "info", "debug"};

void write_line(const server_rec* s, int level, const char* text, int err) {
    const server_rec* target = s ? s : ap_main_server;
    int lvl = level & APLOG_LEVELMASK;
    // Notices are always written.
    if (target && lvl != APLOG_NOTICE && lvl > target->loglevel)
        return;
    FILE* f = target && target->error_log ? target->error_log : stderr;
    char errtext[160] = "";
    if (!(level & APLOG_NOERRNO) && err != 0)
        std::snprintf(errtext, sizeof errtext, "(%d)%s: ", err, std::strerror(err));
    // One call per line: stdio keeps lines of different threads apart.
    std::fprintf(f, "[%s] [%s] %s%s\n", ap_get_time(), kLevels[lvl], errtext, text);
    std::fflush(f);
}

}  // namespace

void open_error_logs(pool* p) {
    for (server_rec* s = ap_main_server; s; s = s->next) {
        if (s->is_virtual && (!s->error_fname || s->error_fname == ap_main_server->error_fname)) {
            s->error_log = ap_main_server->error_log;
            continue;
        }
        char* name = ap_server_root_relative(
            p, s->error_fname ? s->error_fname : ap_pstrdup(p, g.error_log.c_str()));
        FILE* f = std::fopen(name, "ae");
        if (!f) {
            std::fprintf(stderr, "apache: could not open error log file %s.\n", name);
            std::exit(1);
        }
        s->error_log = f;
    }
}

void log_startup_error(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

}  // namespace httpcore

extern "C" {

API_EXPORT_NONSTD(void)
ap_log_error(const char*, int, int level, const server_rec* s, const char* fmt, ...) {
    int err = errno;
    char buf[MAX_STRING_LEN];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    httpcore::write_line(s, level, buf, err);
    errno = err;
}

API_EXPORT_NONSTD(void)
ap_log_rerror(const char*, int, int level, const request_rec* r, const char* fmt, ...) {
    int err = errno;
    char buf[MAX_STRING_LEN];
    va_list ap;
    va_start(ap, fmt);
    int n = std::snprintf(
        buf, sizeof buf, "[client %s] ",
        r && r->connection && r->connection->remote_ip ? r->connection->remote_ip : "-");
    std::vsnprintf(buf + n, sizeof buf - n, fmt, ap);
    va_end(ap);
    httpcore::write_line(r ? r->server : nullptr, level, buf, err);
    errno = err;
}

API_EXPORT(void) ap_log_error_old(const char* err, server_rec* s) {
    ap_log_error(APLOG_MARK, APLOG_ERR, s, "%s", err);
}

API_EXPORT(void)
ap_log_unixerr(const char* routine, const char* file, const char* msg, server_rec* s) {
    ap_log_error(file, 0, APLOG_ERR, s, "%s: %s", routine, msg);
}

}  // extern "C"
