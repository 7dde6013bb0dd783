// Children of the server (scripts, include commands) and their environment;
// conditional requests, validators and abbreviated sizes.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core.h"
#include "util_script.h"

namespace httpcore {

namespace {

struct Spawned {
    pid_t pid;
    enum kill_conditions how;
};

void reap_child(void* data) {
    auto* s = static_cast<Spawned*>(data);
    if (s->how == kill_never)
        return;
    if (s->how == kill_always)
        kill(s->pid, SIGKILL);
    for (int i = 0; s->how == kill_after_timeout && i < 300; ++i) {
        if (waitpid(s->pid, nullptr, WNOHANG) == s->pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (s->how == kill_after_timeout)
        kill(s->pid, SIGKILL);
    while (waitpid(s->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

BUFF* child_buff(pool* p, int fd, request_rec* r) {
    auto* b = static_cast<BUFF*>(ap_pcalloc(p, sizeof(BUFF)));
    b->fd = fd;
    b->pool = p;
    b->timeout_ms = (r && r->server ? r->server->timeout : DEFAULT_TIMEOUT) * 1000;
    ap_register_cleanup(
        p, reinterpret_cast<void*>(static_cast<intptr_t>(fd)),
        [](void* d) { close(static_cast<int>(reinterpret_cast<intptr_t>(d))); }, ap_null_cleanup);
    return b;
}

std::string header_var(const char* key) {
    std::string name = "HTTP_";
    for (const char* s = key; *s; ++s)
        name += std::isalnum(static_cast<unsigned char>(*s))
                    ? static_cast<char>(std::toupper(static_cast<unsigned char>(*s)))
                    : '_';
    return name;
}

}  // namespace

}  // namespace httpcore

using namespace httpcore;

extern "C" {

API_EXPORT(int)
ap_bspawn_child(pool* p, int (*func)(void*, child_info*), void* data, enum kill_conditions kill_how,
                BUFF** pipe_in, BUFF** pipe_out, BUFF** pipe_err) {
    // Socket pairs, so that the buffer reads work on them as on a connection.
    int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    BUFF** wanted[3] = {pipe_in, pipe_out, pipe_err};
    for (int i = 0; i < 3; ++i) {
        if (wanted[i] && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds[i]) != 0) {
            for (auto& f : fds)
                for (int fd : f)
                    if (fd >= 0)
                        close(fd);
            return 0;
        }
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Only what is safe after fork in a threaded process.
        for (int i = 0; i < 3; ++i)
            if (wanted[i])
                dup2(fds[i][1], i);
        signal(SIGPIPE, SIG_DFL);
        func(data, nullptr);
        _exit(127);
    }
    for (int i = 0; i < 3; ++i)
        if (wanted[i])
            close(fds[i][1]);
    if (pid < 0) {
        for (int i = 0; i < 3; ++i)
            if (wanted[i])
                close(fds[i][0]);
        return 0;
    }
    auto* s = static_cast<Spawned*>(ap_palloc(p, sizeof(Spawned)));
    s->pid = pid;
    s->how = kill_how;
    ap_register_cleanup(p, s, reap_child, ap_null_cleanup);
    for (int i = 0; i < 3; ++i)
        if (wanted[i])
            *wanted[i] = child_buff(p, fds[i][0], nullptr);
    return static_cast<int>(pid);
}

API_EXPORT(char**) ap_create_environment(pool* p, table* t) {
    const array_header* a = ap_table_elts(t);
    auto* e = reinterpret_cast<const table_entry*>(a->elts);
    auto** env =
        static_cast<char**>(ap_palloc(p, (a->nelts + 1) * static_cast<int>(sizeof(char*))));
    int n = 0;
    for (int i = 0; i < a->nelts; ++i)
        if (e[i].key && e[i].val)
            env[n++] = ap_pstrcat(p, e[i].key, "=", e[i].val, nullptr);
    env[n] = nullptr;
    return env;
}

API_EXPORT(void) ap_add_common_vars(request_rec* r) {
    table* env = r->subprocess_env;
    conn_rec* c = r->connection;
    const array_header* hdrs = ap_table_elts(r->headers_in);
    auto* fields = reinterpret_cast<const table_entry*>(hdrs->elts);
    for (int i = 0; i < hdrs->nelts; ++i) {
        const char* k = fields[i].key;
        // Credentials stay with the server; HTTP_PROXY would name a proxy
        // that the script's HTTP clients use.
        if (!k || !fields[i].val || strcasecmp(k, "Authorization") == 0 ||
            strcasecmp(k, "Proxy-Authorization") == 0 || strcasecmp(k, "Proxy") == 0)
            continue;
        if (strcasecmp(k, "Content-Type") == 0)
            ap_table_set(env, "CONTENT_TYPE", fields[i].val);
        else if (strcasecmp(k, "Content-Length") == 0)
            ap_table_set(env, "CONTENT_LENGTH", fields[i].val);
        else
            ap_table_set(env, header_var(k).c_str(), fields[i].val);
    }
    const char* path = std::getenv("PATH");
    ap_table_set(env, "PATH", path ? path : "/bin:/usr/bin:/usr/local/bin");
    ap_table_set(env, "SERVER_SOFTWARE", SERVER_BASEVERSION);
    ap_table_set(env, "SERVER_NAME", ap_get_server_name(r));
    ap_table_set(env, "SERVER_PORT", std::to_string(ap_get_server_port(r)).c_str());
    if (c->local_ip)
        ap_table_set(env, "SERVER_ADDR", c->local_ip);
    if (c->remote_ip)
        ap_table_set(env, "REMOTE_ADDR", c->remote_ip);
    ap_table_set(env, "REMOTE_PORT", std::to_string(ntohs(c->remote_addr.sin_port)).c_str());
    ap_table_set(env, "DOCUMENT_ROOT", ap_document_root(r));
    if (r->server->server_admin)
        ap_table_set(env, "SERVER_ADMIN", r->server->server_admin);
    if (r->filename)
        ap_table_set(env, "SCRIPT_FILENAME", r->filename);
    if (c->user)
        ap_table_set(env, "REMOTE_USER", c->user);
    if (c->ap_auth_type)
        ap_table_set(env, "AUTH_TYPE", c->ap_auth_type);
}

API_EXPORT(void) ap_add_cgi_vars(request_rec* r) {
    table* env = r->subprocess_env;
    ap_table_set(env, "GATEWAY_INTERFACE", "CGI/1.1");
    if (r->protocol)
        ap_table_set(env, "SERVER_PROTOCOL", r->protocol);
    if (r->method)
        ap_table_set(env, "REQUEST_METHOD", r->method);
    ap_table_set(env, "QUERY_STRING", r->args ? r->args : "");
    if (r->unparsed_uri)
        ap_table_set(env, "REQUEST_URI", r->unparsed_uri);
    std::string script = r->uri ? r->uri : "";
    if (r->path_info && *r->path_info) {
        size_t n = std::strlen(r->path_info);
        if (script.size() >= n && script.compare(script.size() - n, n, r->path_info) == 0)
            script.resize(script.size() - n);
        ap_table_set(env, "PATH_INFO", r->path_info);
        ap_table_set(env, "PATH_TRANSLATED",
                     ap_pstrcat(r->pool, ap_document_root(r), r->path_info, nullptr));
    }
    ap_table_set(env, "SCRIPT_NAME", script.c_str());
}

API_EXPORT(time_t) ap_update_mtime(request_rec* r, time_t dependency_mtime) {
    if (r->mtime < dependency_mtime)
        r->mtime = dependency_mtime;
    return r->mtime;
}

API_EXPORT(void) ap_set_last_modified(request_rec* r) {
    // A time in the future is not promised to the client.
    time_t mod = r->mtime > r->request_time && r->request_time ? r->request_time : r->mtime;
    ap_table_setn(r->headers_out, "Last-Modified",
                  ap_ht_time(r->pool, mod, "%a, %d %b %Y %H:%M:%S GMT", 1));
}

API_EXPORT(char*) ap_make_etag(request_rec* r, int force_weak) {
    // A file changed within the last second may change again within it.
    bool weak = force_weak || r->request_time - r->mtime <= 1;
    const char* w = weak ? "W/" : "";
    if (r->finfo.st_mode != 0)
        return ap_psprintf(
            r->pool, "%s\"%lx-%lx-%lx\"", w, static_cast<unsigned long>(r->finfo.st_ino),
            static_cast<unsigned long>(r->finfo.st_size), static_cast<unsigned long>(r->mtime));
    return ap_psprintf(r->pool, "%s\"%lx\"", w, static_cast<unsigned long>(r->mtime));
}

API_EXPORT(void) ap_set_etag(request_rec* r) {
    if (!r->vlist_validator) {
        ap_table_setn(r->headers_out, "ETag", ap_make_etag(r, 0));
        return;
    }
    ap_table_setn(r->headers_out, "ETag", r->vlist_validator);
}

namespace {

// An If-Match / If-None-Match list holds the tag ("*" holds any).
bool etag_listed(const char* list, const char* etag, bool weak_ok) {
    if (!list)
        return false;
    if (std::strcmp(list, "*") == 0)
        return true;
    if (!etag)
        return false;
    std::string want = etag;
    if (weak_ok && want.compare(0, 2, "W/") == 0)
        want.erase(0, 2);
    std::string l = list;
    size_t at = 0;
    while (at < l.size()) {
        size_t comma = l.find(',', at);
        std::string item =
            l.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? l.size() : comma + 1;
        size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
        if (b == std::string::npos)
            continue;
        item = item.substr(b, e - b + 1);
        if (weak_ok && item.compare(0, 2, "W/") == 0)
            item.erase(0, 2);
        if (item == want)
            return true;
    }
    return false;
}

time_t http_date(const char* text) {
    if (!text)
        return -1;
    struct tm tm {};
    const char* end = strptime(text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end)
        end = strptime(text, "%A, %d-%b-%y %H:%M:%S GMT", &tm);
    if (!end)
        end = strptime(text, "%a %b %d %H:%M:%S %Y", &tm);
    if (!end)
        return -1;
    return timegm(&tm);
}

}  // namespace

API_EXPORT(int) ap_meets_conditions(request_rec* r) {
    if (r->main || r->status < 200 || r->status >= 300)
        return OK;
    const char* etag = ap_table_get(r->headers_out, "ETag");
    time_t mtime = r->mtime ? r->mtime : time(nullptr);
    const char* if_match = ap_table_get(r->headers_in, "If-Match");
    if (if_match && !etag_listed(if_match, etag, false))
        return 412;
    time_t ius = http_date(ap_table_get(r->headers_in, "If-Unmodified-Since"));
    if (!if_match && ius != -1 && mtime > ius)
        return 412;
    const char* if_none = ap_table_get(r->headers_in, "If-None-Match");
    if (if_none) {
        if (etag_listed(if_none, etag, r->method_number == M_GET))
            return r->method_number == M_GET ? HTTP_NOT_MODIFIED : 412;
        return OK;
    }
    time_t ims = http_date(ap_table_get(r->headers_in, "If-Modified-Since"));
    if (r->method_number == M_GET && ims != -1 && ims <= r->request_time && mtime <= ims)
        return HTTP_NOT_MODIFIED;
    return OK;
}

API_EXPORT(void) ap_send_size(long size, request_rec* r) {
    if (size == -1)
        ap_rputs("    -", r);
    else if (!size)
        ap_rputs("   0k", r);
    else if (size < 1024)
        ap_rputs("   1k", r);
    else if (size < 1048576)
        ap_rprintf(r, "%4ldk", (size + 512) / 1024);
    else if (size < 103809024)
        ap_rprintf(r, "%4.1fM", size / 1048576.0);
    else
        ap_rprintf(r, "%4ldM", (size + 524288) / 1048576);
}

}  // extern "C"
