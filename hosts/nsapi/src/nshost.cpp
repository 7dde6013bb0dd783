// nshost: loads server application functions as the NSAPI server does and
// turns HTTP requests into their calls. Configuration (-f FILE), besides the
// common lines of the host kit:
//
//   Init fn="load-modules" shlib="PATH" funcs="a,b,c"
//   Init fn="NAME" name="value" ...
//   PathCheck fn="NAME" ...    every request, in order
//   Service fn="NAME" ...      the first that does not answer REQ_NOACTION serves
//   ErrorLog PATH              log_error lines (else standard error)
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostkit.h"
#include "nsapi.h"
#include "pblocks.h"

// The request body of one exchange.
struct netbuf {
    hostkit::Exchange* ex;
};

namespace {

// ---- The server ----------------------------------------------------------

hostkit::Config g_config;
conf_global_vars_s g_globals;
FILE* g_error_log = stderr;
std::mutex g_log_lock;


hostkit::Exchange* exchange_of(Session* sn) {
    return sn ? static_cast<hostkit::Exchange*>(sn->csd) : nullptr;
}

conf_global_vars_s* ns_conf_getglobals() {
    return &g_globals;
}

const char* ns_system_version() {
    return "nshost/1.0";
}

char* ns_session_dns(Session*) {
    return nullptr;  // names are not looked up
}

char* ns_request_translate_uri(const char* uri, Session* sn) {
    hostkit::Exchange* ex = exchange_of(sn);
    if (!ex || !uri)
        return nullptr;
    std::string file = ex->translate(uri);
    return file.empty() ? nullptr : strdup(file.c_str());
}

int ns_protocol_status(Session* sn, Request*, int n, const char* r) {
    hostkit::Exchange* ex = exchange_of(sn);
    if (!ex)
        return REQ_ABORTED;
    ex->status = n;
    ex->reason = r ? r : hostkit::reason_of(n);
    return REQ_PROCEED;
}

int ns_protocol_start_response(Session* sn, Request* rq) {
    hostkit::Exchange* ex = exchange_of(sn);
    if (!ex || !rq || ex->started())
        return REQ_ABORTED;
    ex->out_headers.clear();
    for (int i = 0; i < rq->srvhdrs->hsize; ++i)
        for (pb_entry* e = rq->srvhdrs->ht[i]; e; e = e->next)
            ex->out_headers.emplace_back(e->param->name, e->param->value);
    rq->senthdrs = 1;
    return ex->start_response() ? REQ_PROCEED : REQ_ABORTED;
}

int ns_net_write(SYS_NETFD sd, const char* buf, int sz) {
    hostkit::Exchange* ex = static_cast<hostkit::Exchange*>(sd);
    if (!ex || !buf || sz < 0)
        return IO_ERROR;
    int n = ex->write(buf, sz);
    return n < 0 ? IO_ERROR : n;
}

const char* ns_system_errmsg() {
    static thread_local char text[128];
    std::snprintf(text, sizeof text, "%s", std::strerror(errno ? errno : EPIPE));
    return text;
}

int ns_netbuf_getc(netbuf* buf) {
    int c = buf && buf->ex ? buf->ex->getc() : -1;
    return c < 0 ? IO_EOF : c;
}

int ns_log_error(int degree, const char* func, Session*, Request*, const char* fmt, ...) {
    static const char* names[] = {"warning", "config", "security", "failure", "catastrophe",
                                  "info"};
    char text[8192];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> guard(g_log_lock);
    std::fprintf(g_error_log, "[%s] %s: %s%s", degree >= 0 && degree <= 5 ? names[degree] : "?",
                 func ? func : "", text,
                 *text && text[std::strlen(text) - 1] == '\n' ? "" : "\n");
    std::fflush(g_error_log);
    return 0;
}

nsapi_function_table g_table = {
    ns_pblock_findval,    ns_pblock_remove,          ns_param_free,
    ns_pblock_nvinsert,   ns_pblock_pblock2str,      ns_system_free,
    ns_conf_getglobals,   ns_system_version,         ns_session_dns,
    ns_request_translate_uri, ns_protocol_status,    ns_protocol_start_response,
    ns_net_write,         ns_system_errmsg,          ns_netbuf_getc,
    ns_log_error,
};

// ---- Directives ----------------------------------------------------------

struct Step {
    SAF* fn;
    std::vector<std::pair<std::string, std::string>> params;
};

std::map<std::string, SAF*> g_functions;
std::vector<Step> g_path_checks, g_services;

pblock* block_of(const std::vector<std::pair<std::string, std::string>>& params) {
    pblock* pb = pblock_create(5);
    for (const auto& p : params) ns_pblock_nvinsert(p.first.c_str(), p.second.c_str(), pb);
    return pb;
}

std::string value_of(const std::vector<std::pair<std::string, std::string>>& params,
                     const char* name) {
    for (const auto& p : params)
        if (p.first == name)
            return p.second;
    return "";
}

bool load_modules(const std::vector<std::pair<std::string, std::string>>& params) {
    std::string shlib = value_of(params, "shlib");
    void* handle = dlopen(shlib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "nshost: cannot load %s: %s\n", shlib.c_str(), dlerror());
        return false;
    }
    std::string funcs = value_of(params, "funcs");
    size_t at = 0;
    while (at <= funcs.size()) {
        size_t comma = funcs.find(',', at);
        std::string name = funcs.substr(at, comma == std::string::npos ? comma : comma - at);
        if (!name.empty()) {
            void* fn = dlsym(handle, name.c_str());
            if (!fn) {
                std::fprintf(stderr, "nshost: %s has no function %s\n", shlib.c_str(), name.c_str());
                return false;
            }
            g_functions[name] = reinterpret_cast<SAF*>(fn);
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return true;
}

bool configure() {
    for (const hostkit::Line& line : g_config.lines) {
        if (line.directive == "ErrorLog" && !line.words.empty()) {
            FILE* f = std::fopen(line.words[0].c_str(), "a");
            if (!f) {
                std::fprintf(stderr, "nshost: cannot open %s\n", line.words[0].c_str());
                return false;
            }
            g_error_log = f;
            continue;
        }
        if (line.directive != "Init" && line.directive != "PathCheck" &&
            line.directive != "Service")
            continue;
        auto params = hostkit::pairs_of(line);
        std::string fn = value_of(params, "fn");
        if (line.directive == "Init" && fn == "load-modules") {
            if (!load_modules(params))
                return false;
            continue;
        }
        auto found = g_functions.find(fn);
        if (found == g_functions.end()) {
            std::fprintf(stderr, "nshost: no function %s was loaded\n", fn.c_str());
            return false;
        }
        if (line.directive == "Init") {
            pblock* pb = block_of(params);
            int rc = found->second(pb, nullptr, nullptr);
            pblock_free(pb);
            if (rc != REQ_PROCEED)
                std::fprintf(stderr, "nshost: Init fn=%s answered %d\n", fn.c_str(), rc);
        } else {
            (line.directive == "PathCheck" ? g_path_checks : g_services)
                .push_back({found->second, params});
        }
    }
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void serve_request(hostkit::Exchange& ex) {
    netbuf in{&ex};
    Session sn{pblock_create(5), &ex, &in};
    Request rq{pblock_create(5), pblock_create(5), 0, pblock_create(1), 0, pblock_create(1)};
    ns_pblock_nvinsert("ip", ex.remote_addr.c_str(), sn.client);
    if (ex.listener && ex.listener->secure) {
        ns_pblock_nvinsert("cipher", ex.listener->cipher.c_str(), sn.client);
        ns_pblock_nvinsert("secret-keysize", std::to_string(ex.listener->keysize).c_str(),
                           sn.client);
        if (!ex.listener->cert_base64.empty())
            ns_pblock_nvinsert("auth-cert", ex.listener->cert_base64.c_str(), rq.vars);
    }
    ns_pblock_nvinsert("method", ex.method.c_str(), rq.reqpb);
    ns_pblock_nvinsert("uri", ex.path.c_str(), rq.reqpb);
    ns_pblock_nvinsert("protocol", ex.protocol.c_str(), rq.reqpb);
    if (!ex.query.empty())
        ns_pblock_nvinsert("query", ex.query.c_str(), rq.reqpb);
    ns_pblock_nvinsert("clf-request", (ex.method + " " + ex.uri + " " + ex.protocol).c_str(),
                       rq.reqpb);
    for (const auto& h : ex.headers) ns_pblock_nvinsert(lower(h.first).c_str(), h.second.c_str(), rq.headers);
    std::string file = ex.translate(ex.path);
    if (!file.empty())
        ns_pblock_nvinsert("path", file.c_str(), rq.vars);
    std::string user = ex.basic_user();
    if (!user.empty()) {
        ns_pblock_nvinsert("auth-user", user.c_str(), rq.vars);
        ns_pblock_nvinsert("auth-type", "basic", rq.vars);
    }

    bool done = false;
    for (const Step& step : g_path_checks) {
        pblock* pb = block_of(step.params);
        int rc = step.fn(pb, &sn, &rq);
        pblock_free(pb);
        if (rc == REQ_ABORTED || rc == REQ_EXIT) {
            if (!ex.started())
                ex.respond(500, hostkit::reason_of(500), "");
            done = true;
            break;
        }
    }
    for (size_t i = 0; !done && i < g_services.size(); ++i) {
        pblock* pb = block_of(g_services[i].params);
        int rc = g_services[i].fn(pb, &sn, &rq);
        pblock_free(pb);
        if (rc == REQ_NOACTION)
            continue;
        if (rc != REQ_PROCEED && !ex.started())
            ex.respond(500, hostkit::reason_of(500), "");
        done = true;
    }
    if (!done)
        ex.serve_static();
    pblock_free(sn.client);
    pblock_free(rq.vars);
    pblock_free(rq.reqpb);
    pblock_free(rq.headers);
    pblock_free(rq.srvhdrs);
}

}  // namespace

__attribute__((visibility("default"))) nsapi_function_table* __nsapi30_table = &g_table;

int main(int argc, char** argv) {
    if (int rc = hostkit::config_from_args("nshost", argc, argv, &g_config))
        return rc;
    // The port is known once bound; the Init functions read it, so bind first.
    g_globals.Vserver_hostname = const_cast<char*>(g_config.server_name.c_str());
    return hostkit::serve(
        g_config,
        [](hostkit::Exchange& ex) { serve_request(ex); },
        [] {},
        [] {
            g_globals.Vport = g_config.listeners.front().port;
            return configure();
        });
}
