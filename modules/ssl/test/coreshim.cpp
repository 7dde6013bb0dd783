#include "coreshim.h"

#include <cstdarg>
#include <cstdio>

#include "ap_ext.h"
#include "http_log.h"
#include "modsecure.h"
#include "sslconfig.h"

namespace sslshim {

std::vector<LogLine>& log_lines() {
    static std::vector<LogLine> lines;
    return lines;
}

std::string log_text() {
    std::string out;
    for (const LogLine& l : log_lines()) out += std::to_string(l.level) + " " + l.text + "\n";
    return out;
}

FakeServer::FakeServer(pool* p, const char* name) {
    orvo_ssl_module.module_index = 0;
    rec.server_hostname = ap_pstrdup(p, name);
    rec.port = 443;
    rec.module_config = server_config;
    rec.lookup_defaults = dir_config;
    server_config[0] = ssl_create_server_config(p, &rec);
    dir_config[0] = ssl_create_dir_config(p, nullptr);
}

}  // namespace sslshim

extern "C" {

API_EXPORT_NONSTD(void)
ap_log_error(const char*, int, int level, const server_rec* s, const char* fmt, ...) {
    char buf[MAX_STRING_LEN];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    sslshim::log_lines().push_back({level & APLOG_LEVELMASK, s, buf});
}

API_EXPORT(void*) ap_get_module_config(void* conf_vector, module* m) {
    if (!conf_vector || m->module_index < 0)
        return nullptr;
    return static_cast<void**>(conf_vector)[m->module_index];
}

API_EXPORT(void) ap_set_module_config(void* conf_vector, module* m, void* val) {
    static_cast<void**>(conf_vector)[m->module_index] = val;
}

API_EXPORT(ssl_callbacks*) ap_get_sslcallbacks(void) {
    static ssl_callbacks table;
    return &table;
}

API_EXPORT(void) ap_bset_ssl_handle(BUFF* b, ap_ssl_handle handle) {
    for (ssl_io_rec* io : {&b->ssl_in, &b->ssl_out}) {
        io->handle = handle;
        io->flags = handle ? (io->flags | B_SSL) : (io->flags & ~B_SSL);
    }
}

API_EXPORT(void) ap_bset_ssl_conn_info(BUFF* b, void* info) {
    b->ssl_conn_info = info;
}

API_EXPORT(void*) ap_bget_ssl_conn_info(BUFF* b) {
    return b ? b->ssl_conn_info : nullptr;
}
}
