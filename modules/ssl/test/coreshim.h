// The few functions of the HTTP server core that the module's configuration
// side calls, for tests and fuzzing of its internals without the program.
#ifndef SSL_CORESHIM_H
#define SSL_CORESHIM_H

#include <string>
#include <vector>

#include "httpd.h"

namespace sslshim {

struct LogLine {
    int level;  // without APLOG_NOERRNO
    const server_rec* server;
    std::string text;
};

// Every ap_log_error line since the last clear.
std::vector<LogLine>& log_lines();
// The lines joined by "\n", each as "<level> <text>".
std::string log_text();

// A server record with the module's per-server and per-directory records.
struct FakeServer {
    explicit FakeServer(pool* p, const char* name = "localhost");
    server_rec rec{};
    void* server_config[4] = {};
    void* dir_config[4] = {};
};

}  // namespace sslshim

#endif
