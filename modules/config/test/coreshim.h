// The few functions of the HTTP server core that the model calls beyond its
// pools and words, for tests, the probe and fuzzing without the program.
#ifndef ADMIN_CORESHIM_H
#define ADMIN_CORESHIM_H

#include <cstdarg>
#include <string>
#include <vector>

#include "adminconf.h"

namespace adminshim {

char* vformat(pool* p, const char* fmt, va_list ap);

// Every error-log line of this thread since the last clear.
std::vector<std::string>& log_lines();

// The request body the client-block functions hand out, in blocks of at most
// block bytes; setup_status is what ap_setup_client_block answers.
struct FakeBody {
    bool present = false;
    std::string data;
    size_t block = 8192;
    int setup_status = 0;
    size_t offered = 0;  // bytes handed out so far
};
FakeBody& fake_body();

// What the handlers sent: the status and headers at ap_send_http_header, the body.
struct FakeResponse {
    bool header_sent = false;
    int status = 0;
    std::string body;
};
FakeResponse& fake_response();

// A request record on its own root pool.
struct FakeRequest {
    FakeRequest();
    ~FakeRequest();
    FakeRequest(const FakeRequest&) = delete;
    FakeRequest& operator=(const FakeRequest&) = delete;
    pool* p;
    request_rec rec{};
    server_rec server{};
    conn_rec conn{};
};

// A request with one admin root (alias "probe") whose allowed directory is dir.
struct AdminRequest {
    explicit AdminRequest(const std::string& dir);
    FakeRequest req;
    request_rec* r;
    admin_server_conf conf{};
    ac_admin_root root{};
    ac_allow_dir allow{};
    std::string root_dir;
    // The tree of a file under dir (resource and access files not read).
    ac_obj* build(const std::string& main = "httpd.conf");
};

// One line per node in document order: depth, path, class name, first line
// number, line count and argument 0, separated by tabs.
std::string dump_tree(const ac_obj* root);

}  // namespace adminshim

#endif
