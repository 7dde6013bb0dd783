#include "coreshim.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "http_config.h"
#include "http_log.h"
#include "adminconf.h"
#include "http_core.h"
#include "http_protocol.h"
#include "http_request.h"

namespace adminshim {

std::vector<std::string>& log_lines() {
    thread_local std::vector<std::string> lines;
    return lines;
}

FakeBody& fake_body() {
    thread_local FakeBody body;
    return body;
}

FakeResponse& fake_response() {
    thread_local FakeResponse response;
    return response;
}

FakeRequest::FakeRequest() : p(ap_make_sub_pool(nullptr)) {
    rec.pool = p;
    rec.server = &server;
    rec.connection = &conn;
    conn.pool = p;
    conn.server = &server;
    rec.status = 200;
    rec.headers_in = ap_make_table(p, 4);
    rec.headers_out = ap_make_table(p, 4);
    rec.notes = ap_make_table(p, 4);
    rec.subprocess_env = ap_make_table(p, 4);
}

FakeRequest::~FakeRequest() { ap_destroy_pool(p); }

AdminRequest::AdminRequest(const std::string& dir) : r(&req.rec), root_dir(dir) {
    allow.path = ap_pstrdup(req.p, dir.c_str());
    allow.deep = 1;
    root.server_root = allow.path;
    root.server_config = ap_pstrdup(req.p, "httpd.conf");
    root.alias = ap_pstrdup(req.p, "probe");
    root.allow_dirs = &allow;
    conf.roots = &root;
    ac_begin_request(&conf, "probe");
    ac_reset_report();
    log_lines().clear();
}

ac_obj* AdminRequest::build(const std::string& main) {
    return ac_build_tree(r, root_dir.c_str(), main.c_str(), nullptr, nullptr);
}

namespace {

void dump(const ac_obj* n, std::string& out) {
    for (; n; n = n->next) {
        out += std::to_string(n->depth) + "\t" + (n->path ? n->path : "") + "\t" +
               ac_class_name(n->obj_class) + "\t" +
               std::to_string(n->first_line ? n->first_line->line_number : 0) + "\t" +
               std::to_string(n->line_count) + "\t" + (n->nargs ? n->args[0] : "") + "\n";
        if (ac_is_container(n->obj_class))
            dump(n->first_child, out);
    }
}

}  // namespace

std::string dump_tree(const ac_obj* root) {
    std::string out;
    dump(root, out);
    return out;
}

namespace {

void add_line(const char* fmt, va_list ap) {
    char buf[MAX_STRING_LEN];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    log_lines().push_back(buf);
}

}  // namespace

char* vformat(pool* p, const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string buf(static_cast<size_t>(n < 0 ? 0 : n) + 1, '\0');
    std::vsnprintf(&buf[0], buf.size(), fmt, ap);
    return ap_pstrdup(p, buf.c_str());
}

}  // namespace adminshim

extern "C" {

API_VAR_EXPORT char ap_server_root[MAX_STRING_LEN] = "/usr/local/apache";

API_EXPORT_NONSTD(void)
ap_log_error(const char*, int, int, const server_rec*, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    adminshim::add_line(fmt, ap);
    va_end(ap);
}

API_EXPORT_NONSTD(void)
ap_log_rerror(const char*, int, int, const request_rec*, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    adminshim::add_line(fmt, ap);
    va_end(ap);
}

API_EXPORT(int) ap_setup_client_block(request_rec*, int) {
    return adminshim::fake_body().setup_status;
}

API_EXPORT(int) ap_should_client_block(request_rec*) {
    return adminshim::fake_body().present;
}

API_EXPORT(long) ap_get_client_block(request_rec*, char* buffer, int bufsiz) {
    adminshim::FakeBody& b = adminshim::fake_body();
    size_t n = std::min({b.block, static_cast<size_t>(bufsiz), b.data.size() - b.offered});
    std::memcpy(buffer, b.data.data() + b.offered, n);
    b.offered += n;
    return static_cast<long>(n);
}

API_EXPORT(void*) ap_get_module_config(void* conf_vector, module* m) {
    if (!conf_vector || m->module_index < 0)
        return nullptr;
    return static_cast<void**>(conf_vector)[m->module_index];
}

API_EXPORT(void) ap_set_module_config(void* conf_vector, module* m, void* val) {
    static_cast<void**>(conf_vector)[m->module_index] = val;
}

API_EXPORT(void) ap_send_http_header(request_rec* r) {
    adminshim::FakeResponse& out = adminshim::fake_response();
    out.header_sent = true;
    out.status = r->status;
}

API_EXPORT(int) ap_rwrite(const void* buf, int nbyte, request_rec*) {
    adminshim::fake_response().body.append(static_cast<const char*>(buf), static_cast<size_t>(nbyte));
    return nbyte;
}

API_EXPORT(int) ap_rputs(const char* s, request_rec* r) {
    return ap_rwrite(s, static_cast<int>(std::strlen(s)), r);
}

API_EXPORT(void) ap_set_content_length(request_rec* r, long length) {
    ap_table_setn(r->headers_out, "Content-Length", ap_psprintf(r->pool, "%ld", length));
}

API_EXPORT_NONSTD(int) ap_rprintf(request_rec* r, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char* text = adminshim::vformat(r->pool, fmt, ap);
    va_end(ap);
    return ap_rputs(text, r);
}

API_EXPORT(void) ap_send_size(long size, request_rec* r) {
    ap_rprintf(r, "<%ld>", size);
}

// Sub-requests: a file below the page's directory is there with its bytes;
// no URI is.
API_EXPORT(request_rec*) ap_sub_req_lookup_file(const char* new_file, const request_rec* r) {
    auto* rr = static_cast<request_rec*>(ap_pcalloc(r->pool, sizeof(request_rec)));
    *rr = *r;
    rr->main = const_cast<request_rec*>(r);
    std::string dir = r->filename ? r->filename : "";
    dir.resize(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/') + 1);
    rr->filename = ap_pstrcat(r->pool, dir.c_str(), new_file, nullptr);
    rr->content_type = "text/html";
    rr->status = stat(rr->filename, &rr->finfo) == 0 && S_ISREG(rr->finfo.st_mode) ? 200 : 404;
    return rr;
}

API_EXPORT(request_rec*) ap_sub_req_lookup_uri(const char*, const request_rec* r) {
    auto* rr = static_cast<request_rec*>(ap_pcalloc(r->pool, sizeof(request_rec)));
    *rr = *r;
    rr->main = const_cast<request_rec*>(r);
    std::memset(&rr->finfo, 0, sizeof rr->finfo);
    rr->status = 404;
    return rr;
}

API_EXPORT(int) ap_run_sub_req(request_rec* r) {
    FILE* f = std::fopen(r->filename, "r");
    if (!f)
        return 404;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) ap_rwrite(buf, static_cast<int>(n), r);
    std::fclose(f);
    return 0;
}

API_EXPORT(void) ap_destroy_sub_req(request_rec*) {}

API_EXPORT(int) ap_allow_options(request_rec*) {
    return OPT_INCLUDES | OPT_INCNOEXEC;
}

API_EXPORT(int) ap_meets_conditions(request_rec*) {
    return OK;
}

API_EXPORT(time_t) ap_update_mtime(request_rec* r, time_t t) {
    if (r->mtime < t)
        r->mtime = t;
    return r->mtime;
}

API_EXPORT(void) ap_set_last_modified(request_rec*) {}
API_EXPORT(void) ap_hard_timeout(char*, request_rec*) {}
API_EXPORT(void) ap_kill_timeout(request_rec*) {}
API_EXPORT(void) ap_add_common_vars(request_rec*) {}
API_EXPORT(void) ap_add_cgi_vars(request_rec*) {}

API_EXPORT(char**) ap_create_environment(pool* p, table*) {
    return static_cast<char**>(ap_pcalloc(p, sizeof(char*)));
}

// No children here: the fuzz target and the unit tests run no commands.
API_EXPORT(int)
ap_bspawn_child(pool*, int (*)(void*, child_info*), void*, enum kill_conditions, BUFF**, BUFF**,
                BUFF**) {
    return 0;
}

API_EXPORT(int) ap_bread(BUFF*, void*, int) {
    return 0;
}
}
