// txhost: loads a TXAPI filter as the Tessaro server does and turns HTTP
// requests into its events. Configuration (-f FILE), besides the common
// lines of the host kit:
//
//   Filter PATH          the filter (FilterInit, HttpFilterProc, TerminateFilter)
//   ServerVersion N      the server's version number handed to FilterInit
//   SetVar NAME VALUE    a server variable of every request, over its own
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostkit.h"
#include "txapi.h"

namespace {

using InitFn = int (*)(TX_FILTER_VERSION*);
using ProcFn = int (*)(TX_FILTER_CONTEXT*, unsigned long, void*);
using TermFn = int (*)(void);

hostkit::Config g_config;
InitFn g_init = nullptr;
ProcFn g_proc = nullptr;
TermFn g_term = nullptr;
bool g_ready = false;
unsigned long g_version = 0;
std::vector<std::pair<std::string, std::string>> g_set_vars;

struct Request {
    TX_FILTER_CONTEXT fc;  // first: the filter hands it back
    hostkit::Exchange* ex;
    std::map<std::string, std::string> vars;
    std::string url, protocol, raw;
    std::vector<char> url_text, protocol_text;
    TX_REQUEST record;
    std::string body;
    bool body_read = false;
    std::vector<std::unique_ptr<char[]>> memory;
};

Request* of(TX_FILTER_CONTEXT* fc) {
    return reinterpret_cast<Request*>(fc);
}

int get_request(TX_FILTER_CONTEXT* fc, TX_REQUEST** request, unsigned long* error) {
    *request = &of(fc)->record;
    *error = 0;
    return 1;
}

int get_contents(TX_FILTER_CONTEXT* fc, const char** contents, unsigned long* length,
                 unsigned long* error) {
    Request* r = of(fc);
    if (!r->body_read) {
        r->body_read = true;
        char buffer[65536];
        for (int n; (n = r->ex->read_body(buffer, sizeof buffer)) > 0;)
            r->body.append(buffer, static_cast<size_t>(n));
    }
    *contents = r->body.data();
    *length = r->body.size();
    *error = 0;
    return 1;
}

int get_variable(TX_FILTER_CONTEXT* fc, const char* name, char* buffer, unsigned long size,
                 unsigned long* error) {
    if (!name || !buffer || size == 0) {
        *error = 87;
        return 0;
    }
    auto it = of(fc)->vars.find(name);
    std::string value = it == of(fc)->vars.end() ? "" : it->second;
    if (value.size() + 1 > size) {
        *error = 122;
        return 0;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    *error = 0;
    return 1;
}

int write_client(TX_FILTER_CONTEXT* fc, const char* data, unsigned long length, unsigned long,
                 unsigned long* error) {
    Request* r = of(fc);
    if (!r->ex->started() || r->ex->write(data, static_cast<int>(length)) < 0) {
        *error = 32;
        return 0;
    }
    *error = 0;
    return 1;
}

void* alloc_mem(TX_FILTER_CONTEXT* fc, unsigned long size, unsigned long* error) {
    Request* r = of(fc);
    r->memory.emplace_back(new char[size ? size : 1]);
    *error = 0;
    return r->memory.back().get();
}

int server_support(TX_FILTER_CONTEXT* fc, unsigned long function, void* argument, void*,
                   unsigned long, unsigned long* error) {
    Request* r = of(fc);
    TX_SEND_HEADER* h = static_cast<TX_SEND_HEADER*>(argument);
    if (function != TX_SEND_RESPONSE_HEADER || !h || r->ex->started()) {
        *error = 87;
        return 0;
    }
    r->ex->status = static_cast<int>(h->Status);
    r->ex->reason = h->Reason ? h->Reason : "";
    if (!r->ex->start_response_raw(h->Headers ? h->Headers : "\r\n")) {
        *error = 32;
        return 0;
    }
    *error = 0;
    return 1;
}

int raw_headers(TX_FILTER_CONTEXT* fc, const char** text, unsigned long* length,
                unsigned long* error) {
    *text = of(fc)->raw.data();
    *length = of(fc)->raw.size();
    *error = 0;
    return 1;
}

int add_header(TX_FILTER_CONTEXT* fc, const char* headers, unsigned long* error) {
    std::string text = headers ? headers : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon != std::string::npos && colon > 0) {
            size_t v = line.find_first_not_of(' ', colon + 1);
            of(fc)->ex->out_headers.emplace_back(line.substr(0, colon),
                                                 v == std::string::npos ? "" : line.substr(v));
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    *error = 0;
    return 1;
}

void serve_request(hostkit::Exchange& ex) {
    if (!g_ready) {
        ex.serve_static();
        return;
    }
    Request r{};
    r.fc.pFilterContext = nullptr;
    r.fc.ServerContext = &r;
    r.fc.GetRequest = get_request;
    r.fc.GetRequestContents = get_contents;
    r.fc.GetServerVariable = get_variable;
    r.fc.WriteClient = write_client;
    r.fc.AllocMem = alloc_mem;
    r.fc.ServerSupport = server_support;
    r.ex = &ex;
    r.url_text.assign(ex.uri.begin(), ex.uri.end());
    r.url_text.push_back('\0');
    r.protocol_text.assign(ex.protocol.begin(), ex.protocol.end());
    r.protocol_text.push_back('\0');
    r.record.URL = r.url_text.data();
    r.record.Protocol = r.protocol_text.data();
    bool secure = ex.listener && ex.listener->secure;
    if (secure && !ex.listener->cert_der.empty()) {
        r.record.ClientCert = reinterpret_cast<const unsigned char*>(ex.listener->cert_der.data());
        r.record.ClientCertLen = ex.listener->cert_der.size();
    }
    r.raw = ex.method + " " + ex.uri + " " + ex.protocol + "\r\n";
    for (const auto& h : ex.headers) r.raw += h.first + ": " + h.second + "\r\n";
    r.raw += "\r\n";
    auto& v = r.vars;
    v["SERVER_NAME"] = g_config.server_name;
    v["SERVER_PORT"] = std::to_string(ex.local_port);
    v["REQUEST_METHOD"] = ex.method;
    v["REMOTE_ADDR"] = ex.remote_addr;
    v["QUERY_STRING"] = ex.query;
    v["HTTPS"] = secure ? "ON" : "OFF";
    if (secure)
        v["HTTPS_KEYSIZE"] = std::to_string(ex.listener->keysize);
    std::string user = ex.basic_user();
    if (!user.empty()) {
        v["REMOTE_USER"] = user;
        v["AUTH_TYPE"] = "Basic";
    }
    if (const std::string* t = ex.header("Content-Type"))
        v["CONTENT_TYPE"] = *t;
    if (const std::string* l = ex.header("Content-Length"))
        v["CONTENT_LENGTH"] = *l;
    for (const auto& s : g_set_vars) v[s.first] = s.second;

    TX_REQUEST_HEADERS event2 = {raw_headers};
    int rc = g_proc(&r.fc, TX_EVENT_REQUEST, &event2);
    if (rc == TX_CONTINUE) {
        ex.before_head = [&r](hostkit::Exchange& e) {
            TX_RESPONSE event32 = {static_cast<unsigned long>(e.status), e.reason.c_str(),
                                   add_header};
            g_proc(&r.fc, TX_EVENT_RESPONSE, &event32);
        };
        ex.serve_static();
        ex.before_head = nullptr;
    } else if (!ex.started()) {
        ex.respond(500, hostkit::reason_of(500), "");
    }
}

bool configure() {
    std::string filter;
    for (const hostkit::Line& line : g_config.lines) {
        if (line.words.empty())
            continue;
        if (line.directive == "Filter") {
            filter = line.words[0];
        } else if (line.directive == "ServerVersion") {
            g_version = std::strtoul(line.words[0].c_str(), nullptr, 10);
        } else if (line.directive == "SetVar") {
            size_t blank = line.rest.find(' ');
            g_set_vars.emplace_back(line.rest.substr(0, blank),
                                    blank == std::string::npos ? "" : line.rest.substr(blank + 1));
        }
    }
    void* handle = dlopen(filter.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "txhost: cannot load %s: %s\n", filter.c_str(), dlerror());
        return false;
    }
    g_init = reinterpret_cast<InitFn>(dlsym(handle, "FilterInit"));
    g_proc = reinterpret_cast<ProcFn>(dlsym(handle, "HttpFilterProc"));
    g_term = reinterpret_cast<TermFn>(dlsym(handle, "TerminateFilter"));
    if (!g_init || !g_proc || !g_term) {
        std::fprintf(stderr, "txhost: %s is not a filter\n", filter.c_str());
        return false;
    }
    TX_FILTER_VERSION version{};
    version.ServerFilterVersion = g_version;
    int rc = g_init(&version);
    std::fflush(stdout);
    // A filter that failed is left out; the server runs without it.
    g_ready = rc == TX_FILTER_READY;
    std::fprintf(stderr, "txhost: FilterInit answered %d: version %lu, events %lu, \"%s\"\n", rc,
                 version.FilterVersion, version.EventMask, version.FilterDesc);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (int rc = hostkit::config_from_args("txhost", argc, argv, &g_config))
        return rc;
    return hostkit::serve(
        g_config, [](hostkit::Exchange& ex) { serve_request(ex); },
        [] {
            if (g_ready)
                g_term();
        },
        configure);
}
