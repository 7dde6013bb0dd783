// The request cycle: phases in module order, the directory and location
// walk, handler choice, sub-requests and internal redirects.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core.h"

namespace httpcore {

namespace {

using Hook = int (*module::*)(request_rec*);

// The first module that does not decline decides.
int run_first(Hook hook, request_rec* r) {
    for (module* m = top_module; m; m = m->next) {
        if (!(m->*hook))
            continue;
        int rc = (m->*hook)(r);
        if (rc != DECLINED)
            return rc;
    }
    return DECLINED;
}

// Every module runs until one answers something other than OK or DECLINED.
int run_all(Hook hook, request_rec* r) {
    for (module* m = top_module; m; m = m->next) {
        if (!(m->*hook))
            continue;
        int rc = (m->*hook)(r);
        if (rc != OK && rc != DECLINED)
            return rc;
    }
    return OK;
}

bool has_dotdot_segment(const char* path) {
    for (const char* s = path; (s = std::strstr(s, "..")) != nullptr; s += 2) {
        bool starts = s == path || s[-1] == '/';
        bool ends = s[2] == '\0' || s[2] == '/';
        if (starts && ends)
            return true;
    }
    return false;
}

bool path_under(const char* path, const char* dir) {
    size_t n = std::strlen(dir);
    if (n == 1 && dir[0] == '/')
        return true;
    return std::strncmp(path, dir, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// Finds the file (a part of the name after an existing file is path info)
// and merges the matching sections into the request's directory record.
void directory_walk(request_rec* r) {
    void* per_dir = r->server->lookup_defaults;
    core_server_config* sc = core_sconf(r->server);
    if (r->filename && r->filename[0] == '/') {
        struct stat st;
        std::string name = r->filename;
        std::string info;
        std::memset(&r->finfo, 0, sizeof r->finfo);
        for (;;) {
            if (stat(name.c_str(), &st) == 0) {
                // Path info follows only a file, never a directory.
                if (info.empty() || !S_ISDIR(st.st_mode)) {
                    r->finfo = st;
                    if (!info.empty()) {
                        r->filename = ap_pstrdup(r->pool, name.c_str());
                        r->path_info = ap_pstrcat(r->pool, info.c_str(), r->path_info, nullptr);
                    }
                }
                break;
            }
            if (errno != ENOENT && errno != ENOTDIR)
                break;
            size_t slash = name.rfind('/');
            if (slash == std::string::npos || slash == 0)
                break;
            info = name.substr(slash) + info;
            name.resize(slash);
        }
        auto* secs = reinterpret_cast<Section**>(sc->sec->elts);
        for (int i = 0; i < sc->sec->nelts; ++i)
            if (path_under(r->filename, secs[i]->path))
                per_dir = merge_dir_configs(r->pool, per_dir, secs[i]->config);
    }
    if (r->uri) {
        auto* locs = reinterpret_cast<Section**>(sc->sec_url->elts);
        for (int i = 0; i < sc->sec_url->nelts; ++i)
            if (path_under(r->uri, locs[i]->path))
                per_dir = merge_dir_configs(r->pool, per_dir, locs[i]->config);
    }
    r->per_dir_config = per_dir;
}

// Everything before the handler; OK or the status that ends the request.
int run_phases(request_rec* r) {
    Req* rq = req_of(r);
    if (!rq->file_lookup) {
        if (!r->uri || r->uri[0] != '/')
            return HTTP_BAD_REQUEST;
        char* decoded = ap_pstrdup(r->pool, r->uri);
        // A NUL or a ".." segment after decoding never reaches a file name.
        if (ap_unescape_url(decoded) != OK || has_dotdot_segment(decoded))
            return HTTP_BAD_REQUEST;
        ap_getparents(decoded);
        r->uri = decoded;
        int rc = run_first(&module::translate_handler, r);
        if (rc == DECLINED)
            return HTTP_INTERNAL_SERVER_ERROR;
        if (rc != OK)
            return rc;
    }
    directory_walk(r);
    int rc = run_all(&module::header_parser, r);
    if (rc != OK)
        return rc;
    rc = run_all(&module::access_checker, r);
    if (rc != OK)
        return rc;
    if (ap_some_auth_required(r)) {
        rc = run_first(&module::ap_check_user_id, r);
        if (rc == DECLINED) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                          "configuration error:  couldn't check user.  No user file?: %s", r->uri);
            return HTTP_INTERNAL_SERVER_ERROR;
        }
        if (rc != OK)
            return rc;
        rc = run_first(&module::auth_checker, r);
        if (rc == DECLINED) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                          "configuration error:  couldn't check access.  No groups file?: %s",
                          r->uri);
            return HTTP_INTERNAL_SERVER_ERROR;
        }
        if (rc != OK)
            return rc;
    }
    rc = run_first(&module::type_checker, r);
    if (rc != OK && rc != DECLINED)
        return rc;
    return run_all(&module::fixer_upper, r);
}

int call_handlers(request_rec* r, const char* name) {
    std::string h(name);
    size_t semi = h.find(';');
    if (semi != std::string::npos)
        h.resize(semi);
    while (!h.empty() && h.back() == ' ') h.pop_back();
    // Exact names and types first, then "type/*" and "*/*".
    for (int pass = 0; pass < 2; ++pass) {
        for (module* m = top_module; m; m = m->next) {
            for (const handler_rec* hr = m->handlers; hr && hr->content_type; ++hr) {
                const char* t = hr->content_type;
                bool match;
                if (pass == 0) {
                    match = strcasecmp(t, h.c_str()) == 0;
                } else {
                    size_t n = std::strlen(t);
                    match = n >= 2 && t[n - 1] == '*' && t[n - 2] == '/' &&
                            (std::strcmp(t, "*/*") == 0 || (strncasecmp(t, h.c_str(), n - 1) == 0));
                }
                if (!match)
                    continue;
                int rc = hr->handler(r);
                if (rc != DECLINED)
                    return rc;
            }
        }
    }
    return DECLINED;
}

void run_loggers(request_rec* r) {
    for (module* m = top_module; m; m = m->next)
        if (m->logger)
            m->logger(r);
}

request_rec* last_of(request_rec* r) {
    while (r->next) r = r->next;
    return r;
}

}  // namespace

int invoke_handler(request_rec* r) {
    if (r->handler) {
        int rc = call_handlers(r, r->handler);
        if (rc != DECLINED)
            return rc;
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_WARNING, r,
                      "handler \"%s\" not found for: %s", r->handler, r->filename);
    }
    int rc = call_handlers(r, r->content_type ? r->content_type : ap_default_type(r));
    return rc == DECLINED ? HTTP_INTERNAL_SERVER_ERROR : rc;
}

int process_request_internal(request_rec* r) {
    int rc = run_phases(r);
    if (rc != OK)
        return rc;
    return invoke_handler(r);
}

void process_request(request_rec* r) {
    auto started = std::chrono::steady_clock::now();
    int rc = run_all(&module::post_read_request, r);
    if (rc == OK)
        rc = process_request_internal(r);
    if (rc != OK && rc != DONE)
        ap_die(rc, r);
    request_rec* last = last_of(r);
    finalize_request(last);
    // Counted before the last bytes leave, so a reader that has the response sees them.
    long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count());
    perf_add(AP_PERF_REQUESTS, 1);
    perf_add(AP_PERF_REQUEST_MS, static_cast<uint32_t>(ms));
    perf_add(AP_PERF_BYTES_SENT, r->connection->client->bytes_sent);
    perf_add(AP_PERF_BYTES_READ, r->connection->client->bytes_read);
    if (last->status >= 400)
        perf_add(AP_PERF_ERRORS, 1);
    scoreboard_count(conn_of(r->connection)->slot, last);
    vhost_count(last);
    scoreboard_set(conn_of(r->connection)->slot, SERVER_BUSY_LOG, last, r->connection);
    run_loggers(last);
    ap_bflush(r->connection->client);
}

request_rec* make_sub_request(const request_rec* r) {
    pool* p = ap_make_sub_pool(r->pool);
    Req* rq = new_request(p);
    request_rec* rr = &rq->r;
    rr->connection = r->connection;
    rr->server = r->server;
    rr->main = const_cast<request_rec*>(r);
    rr->method = "GET";
    rr->method_number = M_GET;
    rr->protocol = r->protocol;
    rr->proto_num = r->proto_num;
    rr->hostname = r->hostname;
    rr->request_time = r->request_time;
    rr->headers_in = r->headers_in;
    rr->subprocess_env = ap_copy_table(p, r->subprocess_env);
    rr->per_dir_config = r->server->lookup_defaults;
    rr->the_request = r->the_request;
    return rr;
}

}  // namespace httpcore

using namespace httpcore;

extern "C" {

API_EXPORT(request_rec*) ap_sub_req_lookup_uri(const char* new_uri, const request_rec* r) {
    request_rec* rr = make_sub_request(r);
    std::string uri = new_uri ? new_uri : "";
    if (uri.empty() || uri[0] != '/') {
        std::string base = r->uri ? r->uri : "/";
        base.resize(base.rfind('/') + 1);
        uri = base + uri;
    }
    size_t q = uri.find('?');
    if (q != std::string::npos) {
        rr->args = ap_pstrdup(rr->pool, uri.substr(q + 1).c_str());
        uri.resize(q);
    }
    rr->uri = ap_pstrdup(rr->pool, uri.c_str());
    rr->unparsed_uri = rr->uri;
    int rc = run_phases(rr);
    rr->status = rc == OK ? HTTP_OK : rc;
    return rr;
}

API_EXPORT(request_rec*) ap_sub_req_lookup_file(const char* new_file, const request_rec* r) {
    request_rec* rr = make_sub_request(r);
    req_of(rr)->file_lookup = true;
    std::string file = new_file ? new_file : "";
    if (file.empty() || file[0] != '/') {
        std::string base =
            r->filename ? r->filename : ap_document_root(const_cast<request_rec*>(r));
        if (!r->filename || !S_ISDIR(r->finfo.st_mode))
            base.resize(base.rfind('/') + 1);
        else
            base += '/';
        file = base + file;
    }
    rr->filename = ap_pstrdup(rr->pool, file.c_str());
    rr->uri = r->uri;
    int rc = run_phases(rr);
    rr->status = rc == OK ? HTTP_OK : rc;
    return rr;
}

API_EXPORT(int) ap_run_sub_req(request_rec* r) {
    int rc = invoke_handler(r);
    ap_rflush(r->main ? r->main : r);
    return rc;
}

API_EXPORT(void) ap_destroy_sub_req(request_rec* r) {
    if (r)
        ap_destroy_pool(r->pool);
}

API_EXPORT(void) ap_internal_redirect(const char* new_uri, request_rec* r) {
    Req* rq = new_request(r->pool);
    request_rec* nr = &rq->r;
    nr->connection = r->connection;
    nr->server = r->server;
    nr->prev = r;
    r->next = nr;
    nr->method = r->method;
    nr->method_number = r->method_number;
    nr->header_only = r->header_only;
    nr->protocol = r->protocol;
    nr->proto_num = r->proto_num;
    nr->hostname = r->hostname;
    nr->request_time = r->request_time;
    nr->the_request = r->the_request;
    nr->headers_in = r->headers_in;
    nr->subprocess_env = r->subprocess_env;
    nr->notes = r->notes;
    nr->expecting_100 = r->expecting_100;
    nr->per_dir_config = r->server->lookup_defaults;
    std::string uri = new_uri;
    size_t q = uri.find('?');
    if (q != std::string::npos) {
        nr->args = ap_pstrdup(r->pool, uri.substr(q + 1).c_str());
        uri.resize(q);
    } else {
        nr->args = r->args;
    }
    nr->uri = ap_pstrdup(r->pool, uri.c_str());
    nr->unparsed_uri = nr->uri;
    int rc = process_request_internal(nr);
    if (rc != OK && rc != DONE)
        ap_die(rc, nr);
}

API_EXPORT(int) ap_some_auth_required(request_rec* r) {
    const array_header* req = ap_requires(r);
    return req && req->nelts > 0;
}

API_EXPORT(int) ap_is_initial_req(request_rec* r) {
    return !r->main && !r->prev;
}

API_EXPORT(void) ap_die(int type, request_rec* r) {
    if (type == DONE || type == OK)
        return;
    r->status = type;
    if (req_of(r)->header_sent) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_INFO, r,
                      "status %d after the response began: %s", type, r->uri);
        conn_of(r->connection)->force_close = true;
        conn_of(r->connection)->broken = true;
        return;
    }
    send_error_response(r);
}

}  // extern "C"
