// branthost: loads a BRAPI plug-in as the Brant server does and turns HTTP
// requests into its exits. Configuration (-f FILE), besides the common lines
// of the host kit:
//
//   Library PATH        the plug-in (init_exit, nametrans_exit,
//                       authorization_exit, service_exit, term_exit)
//   InitString TEXT     INIT_STRING of init_exit
//   ErrorLog PATH       lines of ordinal 18 (else standard error)
//   TraceLog PATH       lines of ordinal 19 (else standard error)
//   SetVar NAME VALUE   a variable of every request, over the request's own
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brantserver.h"
#include "hostkit.h"

namespace {

using InitExit = void (*)(void* handle, void* a, void* b, long* rc);
using Exit = void (*)(void* handle, long* rc);

hostkit::Config g_config;
InitExit g_init = nullptr;
Exit g_nametrans = nullptr, g_authorization = nullptr, g_service = nullptr, g_term = nullptr;
brant::Request* g_init_request = nullptr;
std::vector<std::pair<std::string, std::string>> g_set_vars;

class Io : public brant::Io {
public:
    explicit Io(hostkit::Exchange& ex) : ex_(ex) {}
    void attach(brant::Request* r) { r_ = r; }
    int read(char* out, int n) override { return ex_.read_body(out, n); }
    int write(const char* data, int n) override {
        if (!ex_.started())
            send_head();
        return ex_.write(data, n);
    }
    std::string translate(const std::string& path) override { return ex_.translate(path); }
    std::string content_type(const std::string& name) override { return hostkit::mime_type(name); }

    // Status, reason and headers from the variables.
    void send_head() {
        std::string status, reason;
        ex_.status = brant::get(r_, "HTTP_RESPONSE", &status) ? std::atoi(status.c_str()) : 200;
        if (ex_.status < 100 || ex_.status > 999)
            ex_.status = 500;
        ex_.reason = brant::get(r_, "HTTP_REASON", &reason) ? reason : "";
        ex_.out_headers = brant::response_headers(r_);
        ex_.start_response();
    }

private:
    hostkit::Exchange& ex_;
    brant::Request* r_ = nullptr;
};

std::string reqhdr(const hostkit::Exchange& ex) {
    std::string out;
    for (const auto& h : ex.headers) out += (out.empty() ? "" : "\n") + h.first + ": " + h.second;
    return out;
}

void serve_request(hostkit::Exchange& ex) {
    Io io(ex);
    brant::Request* r = brant::new_request(&io);
    io.attach(r);
    auto set = [&](const char* name, const std::string& value) { brant::set(r, name, value); };
    set("CLIENTMETHOD", ex.method);
    set("SERVER_PROTOCOL", ex.protocol);
    set("PPATH", ex.path);
    if (!ex.query.empty())
        set("QUERY_STRING", ex.query);
    set("CLIENT_ADDR", ex.remote_addr);
    set("CLIENT_NAME", ex.remote_addr);
    set("SERVER_NAME", g_config.server_name);
    set("SERVER_PORT", std::to_string(ex.local_port));
    set("SERVER_SOFTWARE", "branthost/1.0");
    std::string user = ex.basic_user();
    if (!user.empty()) {
        set("REMOTE_USER", user);
        set("AUTH_TYPE", "Basic");
    }
    if (const std::string* t = ex.header("Content-Type"))
        set("CONTENT_TYPE", *t);
    if (const std::string* l = ex.header("Content-Length"))
        set("CONTENT_LENGTH", *l);
    if (!ex.headers.empty())
        set("REQHDR", reqhdr(ex));
    if (ex.listener && ex.listener->secure) {
        set("HTTPS", "ON");
        set("HTTPS_KEYSIZE", std::to_string(ex.listener->keysize));
        if (!ex.listener->cert_base64.empty())
            set("HTTPS_CLIENT_CERT", ex.listener->cert_base64);
    } else {
        set("HTTPS", "OFF");
    }
    for (const auto& v : g_set_vars) set(v.first.c_str(), v.second);

    long rc = 0;
    bool done = false;
    if (g_nametrans) {
        g_nametrans(r, &rc);
        if (rc == 500) {
            ex.respond(500, hostkit::reason_of(500), "");
            done = true;
        }
    }
    if (!done && g_authorization) {
        rc = 0;
        g_authorization(r, &rc);
        if (rc != 0 && rc != 200) {
            std::string body = std::string(hostkit::reason_of(static_cast<int>(rc))) + "\n";
            ex.status = static_cast<int>(rc);
            ex.out_headers = brant::response_headers(r);
            ex.out_headers.emplace_back("Content-Length", std::to_string(body.size()));
            if (ex.start_response())
                ex.write(body.data(), static_cast<int>(body.size()));
            done = true;
        }
    }
    std::string ppath;
    if (!done && g_service && brant::get(r, "PPATH", &ppath) && ppath == "ORVOHalvane") {
        rc = 0;
        g_service(r, &rc);
        if (rc != 0) {
            std::string status;
            if (!ex.started() && brant::get(r, "HTTP_RESPONSE", &status)) {
                io.send_head();
            } else if (!ex.started()) {
                ex.respond(rc == 200 ? 500 : static_cast<int>(rc),
                           hostkit::reason_of(rc == 200 ? 500 : static_cast<int>(rc)), "");
            }
            done = true;
        }
    }
    if (!done)
        ex.serve_static();
    brant::free_request(r);
}

bool configure() {
    std::string library, init_string;
    FILE* error_log = nullptr;
    FILE* trace_log = nullptr;
    for (const hostkit::Line& line : g_config.lines) {
        if (line.words.empty())
            continue;
        if (line.directive == "Library") {
            library = line.words[0];
        } else if (line.directive == "InitString") {
            init_string = line.rest;
        } else if (line.directive == "ErrorLog" || line.directive == "TraceLog") {
            FILE* f = std::fopen(line.words[0].c_str(), "a");
            if (!f) {
                std::fprintf(stderr, "branthost: cannot open %s\n", line.words[0].c_str());
                return false;
            }
            (line.directive == "ErrorLog" ? error_log : trace_log) = f;
        } else if (line.directive == "SetVar") {
            size_t blank = line.rest.find(' ');
            g_set_vars.emplace_back(line.rest.substr(0, blank),
                                    blank == std::string::npos ? "" : line.rest.substr(blank + 1));
        }
    }
    brant::set_logs(error_log, trace_log);
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "branthost: cannot load %s: %s\n", library.c_str(), dlerror());
        return false;
    }
    g_init = reinterpret_cast<InitExit>(dlsym(handle, "init_exit"));
    g_nametrans = reinterpret_cast<Exit>(dlsym(handle, "nametrans_exit"));
    g_authorization = reinterpret_cast<Exit>(dlsym(handle, "authorization_exit"));
    g_service = reinterpret_cast<Exit>(dlsym(handle, "service_exit"));
    g_term = reinterpret_cast<Exit>(dlsym(handle, "term_exit"));
    if (g_init) {
        // The init handle lives as long as the plug-in may log through it.
        g_init_request = brant::new_request(nullptr);
        brant::set(g_init_request, "INIT_STRING", init_string);
        brant::set(g_init_request, "SERVER_NAME", g_config.server_name);
        brant::set(g_init_request, "SERVER_PORT", std::to_string(g_config.listeners.front().port));
        brant::set(g_init_request, "SERVER_SOFTWARE", "branthost/1.0");
        long rc = 0;
        g_init(g_init_request, nullptr, nullptr, &rc);
        if (rc != 200)
            std::fprintf(stderr, "branthost: init_exit answered %ld\n", rc);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (int rc = hostkit::config_from_args("branthost", argc, argv, &g_config))
        return rc;
    return hostkit::serve(
        g_config, [](hostkit::Exchange& ex) { serve_request(ex); },
        [] {
            if (g_term) {
                long rc = 0;
                g_term(g_init_request, &rc);
                std::fprintf(stderr, "branthost: term_exit answered %ld\n", rc);
            }
        },
        configure);
}
