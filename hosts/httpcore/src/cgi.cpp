// CGI/1.1 ("mod_cgi.c"): the script runs from an argument vector, never a
// shell, with the request in its environment and the body on its input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "util_script.h"

namespace httpcore {

namespace {

std::vector<std::string> cgi_environment(request_rec* r) {
    ap_add_common_vars(r);
    ap_add_cgi_vars(r);
    std::vector<std::string> env;
    for (char** e = ap_create_environment(r->pool, r->subprocess_env); *e; ++e) env.push_back(*e);
    return env;
}

// Applies the script's header lines; 0 or a status.
int script_headers(request_rec* r, const std::string& head) {
    size_t at = 0;
    while (at < head.size()) {
        size_t nl = head.find('\n', at);
        std::string line = head.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? head.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                          "malformed header from script. Bad header=%s: %s", line.c_str(),
                          r->filename);
            return HTTP_INTERNAL_SERVER_ERROR;
        }
        std::string key = line.substr(0, colon);
        size_t v = line.find_first_not_of(" \t", colon + 1);
        std::string val = v == std::string::npos ? "" : line.substr(v);
        if (strcasecmp(key.c_str(), "Content-type") == 0) {
            r->content_type = ap_pstrdup(r->pool, val.c_str());
        } else if (strcasecmp(key.c_str(), "Status") == 0) {
            r->status = std::atoi(val.c_str());
            r->status_line = ap_pstrdup(r->pool, val.c_str());
        } else if (strcasecmp(key.c_str(), "Location") == 0) {
            ap_table_set(r->headers_out, "Location", val.c_str());
            if (r->status == HTTP_OK)
                r->status = HTTP_MOVED_TEMPORARILY;
        } else {
            ap_table_add(r->headers_out, key.c_str(), val.c_str());
        }
    }
    return 0;
}

void reap(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A running script and our ends of its three pipes (-1 once closed).
struct Child {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
    int errs = -1;
};

// Starts the script in its own directory with the request's environment; OK or a status.
int spawn_script(request_rec* r, Child& child) {
    std::vector<std::string> env = cgi_environment(r);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string dir = r->filename;
    dir.resize(dir.rfind('/') + 1);
    char* argv[] = {r->filename, nullptr};

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return HTTP_INTERNAL_SERVER_ERROR;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, r->filename, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        errno = spawned;
        ap_log_rerror(APLOG_MARK, APLOG_ERR, r, "couldn't spawn child process: %s", r->filename);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    child.pid = pid;
    child.to_child = in[1];
    child.from_child = out[0];
    child.errs = err[0];
    return OK;
}

// Cuts the header block at its blank line (LF LF or CR LF CR LF, whichever
// comes first): head keeps the lines with one line end, rest what follows.
bool split_head(std::string& head, std::string& rest) {
    size_t end = head.find("\n\n");
    size_t crlf = head.find("\r\n\r\n");
    size_t cut = std::string::npos, skip = 0;
    if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) {
        cut = crlf;
        skip = 4;
    } else if (end != std::string::npos) {
        cut = end;
        skip = 2;
    }
    if (cut == std::string::npos)
        return false;
    rest = head.substr(cut + skip);
    head.resize(cut + 1);
    return true;
}

void close_fd(int& fd) {
    close(fd);
    fd = -1;
}

// The script's output so far: the header block until its blank line, then
// the body passed straight to the client.
struct Output {
    std::string head;
    bool head_done = false;
    int status = OK;
};

// One read of the script's output taken; false when the script must stop.
bool take_output(request_rec* r, Output& o, const char* buf, size_t got) {
    if (o.head_done)
        return ap_rwrite(buf, static_cast<int>(got), r) >= 0;
    o.head.append(buf, got);
    std::string rest;
    if (!split_head(o.head, rest)) {
        if (o.head.size() > MAX_STRING_LEN) {
            o.status = HTTP_INTERNAL_SERVER_ERROR;
            return false;
        }
        return true;
    }
    if ((o.status = script_headers(r, o.head)) != 0)
        return false;
    o.head_done = true;
    ap_send_http_header(r);
    return rest.empty() || ap_rwrite(rest.data(), static_cast<int>(rest.size()), r) >= 0;
}

// Feeds the body and reads the output at once, so that neither side waits
// on the other, until the script closes its output and error pipes.
void pump(request_rec* r, Child& c, Output& o) {
    bool body = ap_should_client_block(r) != 0;
    std::string pending;
    if (!body)
        close_fd(c.to_child);
    int timeout_ms = r->server->timeout * 1000;
    char buf[16384];
    while (c.from_child >= 0 || c.errs >= 0) {
        if (c.to_child >= 0 && pending.empty() && body) {
            long n = ap_get_client_block(r, buf, sizeof buf);
            if (n > 0)
                pending.assign(buf, static_cast<size_t>(n));
            else
                body = false;
            if (!body && pending.empty())
                close_fd(c.to_child);
        }
        pollfd pfd[3];
        int n = 0;
        int ip = -1, op = -1, ep = -1;
        if (c.to_child >= 0 && !pending.empty()) {
            pfd[n] = {c.to_child, POLLOUT, 0};
            ip = n++;
        }
        if (c.from_child >= 0) {
            pfd[n] = {c.from_child, POLLIN, 0};
            op = n++;
        }
        if (c.errs >= 0) {
            pfd[n] = {c.errs, POLLIN, 0};
            ep = n++;
        }
        int pr = poll(pfd, static_cast<nfds_t>(n), timeout_ms);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "script timed out: %s",
                          r->filename);
            kill(c.pid, SIGKILL);
            o.status = HTTP_INTERNAL_SERVER_ERROR;
            return;
        }
        if (ip >= 0 && pfd[ip].revents) {
            ssize_t w = write(c.to_child, pending.data(), pending.size());
            if (w > 0) {
                pending.erase(0, static_cast<size_t>(w));
            } else if (w < 0 && errno != EAGAIN) {
                // The script stopped reading: what is left of the body is dropped.
                pending.clear();
                close_fd(c.to_child);
            }
            if (c.to_child >= 0 && pending.empty() && !body)
                close_fd(c.to_child);
        }
        if (ep >= 0 && pfd[ep].revents) {
            ssize_t got = read(c.errs, buf, sizeof buf - 1);
            if (got <= 0) {
                close_fd(c.errs);
            } else {
                buf[got] = '\0';
                ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "%s", buf);
            }
        }
        if (op >= 0 && pfd[op].revents) {
            ssize_t got = read(c.from_child, buf, sizeof buf);
            if (got <= 0) {
                close_fd(c.from_child);
            } else if (!take_output(r, o, buf, static_cast<size_t>(got))) {
                kill(c.pid, SIGKILL);
                return;
            }
        }
    }
}

int cgi_handler(request_rec* r) {
    if (r->method_number == M_OPTIONS || r->method_number == M_INVALID)
        return HTTP_NOT_IMPLEMENTED;
    if (r->finfo.st_mode == 0) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                      "script not found or unable to stat: %s", r->filename);
        return HTTP_NOT_FOUND;
    }
    if (!S_ISREG(r->finfo.st_mode) || access(r->filename, X_OK) != 0 ||
        !(r->finfo.st_mode & 0111)) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                      "file permissions deny server execution: %s", r->filename);
        return HTTP_FORBIDDEN;
    }
    int rc = ap_setup_client_block(r, REQUEST_CHUNKED_ERROR);
    if (rc != OK)
        return rc;
    Child child;
    if ((rc = spawn_script(r, child)) != OK)
        return rc;
    Output output;
    pump(r, child, output);
    for (int fd : {child.to_child, child.from_child, child.errs})
        if (fd >= 0)
            close(fd);
    reap(child.pid);
    if (output.status != OK && !req_of(r)->header_sent)
        return output.status;
    if (!output.head_done) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                      "Premature end of script headers: %s", r->filename);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    return OK;
}

const handler_rec cgi_handlers[] = {
    {CGI_MAGIC_TYPE, cgi_handler}, {"cgi-script", cgi_handler}, {nullptr, nullptr}};

}  // namespace

}  // namespace httpcore

extern "C" {

module cgi_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_cgi.c",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    nullptr,                 // init
    nullptr,                 // per-directory record
    nullptr,                 // merge of per-directory records
    nullptr,                 // per-server record
    nullptr,                 // merge of a virtual host with the main server
    nullptr,                 // directives
    httpcore::cgi_handlers,  // content handlers
    nullptr,                 // translate_handler
    nullptr,                 // check_user_id
    nullptr,                 // auth_checker
    nullptr,                 // access_checker
    nullptr,                 // type_checker
    nullptr,                 // fixer_upper
    nullptr,                 // logger
    nullptr,                 // header_parser
    nullptr,                 // child_init
    nullptr,                 // child_exit
    nullptr,                 // post_read_request
};

}  // extern "C"
