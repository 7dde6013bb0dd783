// Exercises the module interface: one directive per argument kind, handlers
// of standard directives that decline, per-server and per-directory records
// that remember how they merged, every request phase, every way of choosing
// a handler, request bodies and sub-requests. Handlers under /t/ report.
#include <cstring>
#include <mutex>
#include <string>

#include "http_config.h"
#include "http_core.h"
#include "http_protocol.h"
#include "http_request.h"

extern "C" module api_module;

namespace {

std::mutex g_lock;
std::string g_log;  // directives and record calls, in order
int g_servers = 0;

void note(const std::string& s) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log += s + ";";
}

struct server_conf {
    char* name;
};

struct dir_conf {
    char* chain;
    char* handler;
};

const char* word(const char* w) {
    return w ? w : "(null)";
}

const char* take_one(cmd_parms* cmd, void*, const char* a) {
    note(std::string(cmd->cmd->name) + "(" + a + ")");
    return nullptr;
}
const char* take_two(cmd_parms* cmd, void*, const char* a, const char* b) {
    note(std::string(cmd->cmd->name) + "(" + word(a) + "|" + word(b) + ")");
    return nullptr;
}
const char* flag(cmd_parms* cmd, void*, int on) {
    note(std::string(cmd->cmd->name) + "(" + (on ? "on" : "off") + ")");
    return nullptr;
}
const char* no_args(cmd_parms* cmd, void*) {
    note(std::string(cmd->cmd->name) + "()");
    return nullptr;
}
const char* declining_one(cmd_parms* cmd, void*, const char* a) {
    note(std::string("saw ") + cmd->cmd->name + "(" + a + ")");
    return DECLINE_CMD;
}
const char* declining_two(cmd_parms* cmd, void*, const char* a, const char* b) {
    note(std::string("saw ") + cmd->cmd->name + "(" + a + "|" + b + ")");
    return DECLINE_CMD;
}
const char* server_tag(cmd_parms* cmd, void*, const char* a) {
    auto* c =
        static_cast<server_conf*>(ap_get_module_config(cmd->server->module_config, &api_module));
    c->name = ap_pstrdup(cmd->pool, a);
    return nullptr;
}
const char* dir_tag(cmd_parms* cmd, void* mconfig, const char* a) {
    static_cast<dir_conf*>(mconfig)->chain = ap_pstrdup(cmd->pool, a);
    return nullptr;
}
const char* set_handler(cmd_parms* cmd, void* mconfig, const char* a) {
    static_cast<dir_conf*>(mconfig)->handler = ap_pstrdup(cmd->pool, a);
    return nullptr;
}

const command_rec cmds[] = {
    {"TestTake1", AP_CMD_FUNC(take_one), nullptr, OR_ALL | RSRC_CONF, TAKE1, "one word"},
    {"TestTake2", AP_CMD_FUNC(take_two), nullptr, OR_ALL | RSRC_CONF, TAKE2, "two words"},
    {"TestTake12", AP_CMD_FUNC(take_two), nullptr, OR_ALL | RSRC_CONF, TAKE12, "1-2 words"},
    {"TestIterate", AP_CMD_FUNC(take_one), nullptr, OR_ALL | RSRC_CONF, ITERATE, "words"},
    {"TestIterate2", AP_CMD_FUNC(take_two), nullptr, OR_ALL | RSRC_CONF, ITERATE2, "words"},
    {"TestFlag", AP_CMD_FUNC(flag), nullptr, OR_ALL | RSRC_CONF, FLAG, "On or Off"},
    {"TestNoArgs", AP_CMD_FUNC(no_args), nullptr, OR_ALL | RSRC_CONF, NO_ARGS, "nothing"},
    {"TestRaw", AP_CMD_FUNC(take_one), nullptr, OR_ALL | RSRC_CONF, RAW_ARGS, "the line"},
    {"AddType", AP_CMD_FUNC(declining_two), nullptr, OR_FILEINFO, ITERATE2, "type, extensions"},
    {"TypesConfig", AP_CMD_FUNC(declining_one), nullptr, RSRC_CONF, TAKE1, "file"},
    {"Alias", AP_CMD_FUNC(declining_two), nullptr, RSRC_CONF, TAKE2, "fake, real"},
    {"DocumentRoot", AP_CMD_FUNC(declining_one), nullptr, RSRC_CONF, TAKE1, "directory"},
    {"TestServerTag", AP_CMD_FUNC(server_tag), nullptr, RSRC_CONF, TAKE1, "name"},
    {"TestDirTag", AP_CMD_FUNC(dir_tag), nullptr, OR_ALL | RSRC_CONF, TAKE1, "name"},
    {"TestHandler", AP_CMD_FUNC(set_handler), nullptr, OR_ALL, TAKE1, "handler name"},
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr}};

void* create_server(pool* p, server_rec*) {
    auto* c = static_cast<server_conf*>(ap_pcalloc(p, sizeof(server_conf)));
    std::string n = "S" + std::to_string(++g_servers);
    c->name = ap_pstrdup(p, n.c_str());
    note("create " + n);
    return c;
}

void* merge_server(pool* p, void* basev, void* virtv) {
    auto* base = static_cast<server_conf*>(basev);
    auto* virt = static_cast<server_conf*>(virtv);
    note(std::string("merge ") + base->name + " " + virt->name);
    auto* c = static_cast<server_conf*>(ap_pcalloc(p, sizeof(server_conf)));
    c->name = ap_pstrcat(p, base->name, ">", virt->name, nullptr);
    return c;
}

void* create_dir(pool* p, char* dir) {
    auto* c = static_cast<dir_conf*>(ap_pcalloc(p, sizeof(dir_conf)));
    c->chain = ap_pstrdup(p, dir ? "?" : "d");
    return c;
}

void* merge_dir(pool* p, void* basev, void* addv) {
    auto* base = static_cast<dir_conf*>(basev);
    auto* add = static_cast<dir_conf*>(addv);
    auto* c = static_cast<dir_conf*>(ap_pcalloc(p, sizeof(dir_conf)));
    c->chain = ap_pstrcat(p, base->chain, "+", add->chain, nullptr);
    c->handler = add->handler ? add->handler : base->handler;
    return c;
}

void phase(request_rec* r, const char* name) {
    const char* old = ap_table_get(r->notes, "phases");
    ap_table_set(r->notes, "phases", old ? ap_pstrcat(r->pool, old, ",", name, nullptr) : name);
}

bool reporting(request_rec* r) {
    return r->uri && std::strncmp(r->uri, "/t/", 3) == 0;
}

int post_read(request_rec* r) {
    phase(r, "post_read");
    return DECLINED;
}
int translate(request_rec* r) {
    phase(r, "translate");
    return DECLINED;
}
int header_parser(request_rec* r) {
    phase(r, "header_parser");
    return DECLINED;
}
int access_checker(request_rec* r) {
    phase(r, "access");
    ap_table_set(r->notes, "from-access", "yes");
    if (ap_table_get(r->headers_in, "X-Test-Deny")) {
        ap_table_set(r->err_headers_out, "X-Test-Err", "denied");
        ap_table_set(r->headers_out, "X-Test-Out", "not-sent");
        return HTTP_FORBIDDEN;
    }
    return OK;
}
int check_user(request_rec* r) {
    phase(r, "check_user");
    const char* u = ap_table_get(r->headers_in, "X-Test-User");
    if (!u)
        return DECLINED;
    r->connection->user = ap_pstrdup(r->pool, u);
    r->connection->ap_auth_type = const_cast<char*>("Test");
    return OK;
}
int auth_checker(request_rec* r) {
    phase(r, "auth");
    return DECLINED;
}
int type_checker(request_rec* r) {
    phase(r, "type");
    return DECLINED;
}
int fixups(request_rec* r) {
    phase(r, "fixup");
    ap_table_set(r->subprocess_env, "TESTMOD_VAR", "from-module");
    ap_table_setn(r->subprocess_env, "TESTMOD_NULL", nullptr);
    auto* d = static_cast<dir_conf*>(ap_get_module_config(r->per_dir_config, &api_module));
    if (d && d->handler)
        r->handler = d->handler;
    return DECLINED;
}

int reply(request_rec* r, const std::string& text) {
    r->content_type = "text/plain";
    ap_rputs(text.c_str(), r);
    return OK;
}

int by_name(request_rec* r) {
    return reply(r, "by-name\n");
}
int by_type(request_rec* r) {
    return reply(r, "by-type\n");
}
int by_dir(request_rec* r) {
    if (std::strncmp(r->uri, "/tdir", 5) != 0)
        return DECLINED;
    return reply(r, "by-dir\n");
}
int dir_chain(request_rec* r) {
    auto* d = static_cast<dir_conf*>(ap_get_module_config(r->per_dir_config, &api_module));
    return reply(r, std::string(d->chain) + "\n");
}

int body(request_rec* r) {
    int policy = r->args && std::strcmp(r->args, "dechunk") == 0 ? REQUEST_CHUNKED_DECHUNK
                                                                 : REQUEST_CHUNKED_ERROR;
    int rc = ap_setup_client_block(r, policy);
    if (rc != OK)
        return rc;
    unsigned long total = 0, sum = 0;
    if (ap_should_client_block(r)) {
        char buf[4096];
        long n;
        while ((n = ap_get_client_block(r, buf, sizeof buf)) > 0) {
            for (long i = 0; i < n; ++i)
                sum = (sum * 31 + static_cast<unsigned char>(buf[i])) % 1000000007UL;
            total += static_cast<unsigned long>(n);
        }
        if (n < 0)
            return HTTP_BAD_REQUEST;
    }
    return reply(r, "read " + std::to_string(total) + " " + std::to_string(sum) + "\n");
}

// Sends 384 KiB of a 1 MiB body and fails; "length" declares the length first.
int halfway(request_rec* r) {
    r->content_type = "application/octet-stream";
    if (r->args && std::strcmp(r->args, "length") == 0)
        ap_set_content_length(r, 1L << 20);
    std::string block(16384, 'h');
    for (int i = 0; i < 24; ++i)
        if (ap_rwrite(block.data(), static_cast<int>(block.size()), r) < 0)
            break;
    ap_rflush(r);
    return HTTP_INTERNAL_SERVER_ERROR;
}

int lookup(request_rec* r) {
    request_rec* u = ap_sub_req_lookup_uri("/al/file.txt", r);
    std::string out = std::string("uri ") + std::to_string(u->status) + " " +
                      (u->filename ? u->filename : "(none)") + "\n";
    ap_destroy_sub_req(u);
    request_rec* f = ap_sub_req_lookup_file("page.html", r);
    out += std::string("file ") + (f->content_type ? f->content_type : "(none)") + "\n";
    ap_destroy_sub_req(f);
    return reply(r, out);
}

int any(request_rec* r) {
    if (!reporting(r))
        return DECLINED;
    std::string what = r->uri + 3;
    if (what == "args" || what == "log") {
        std::lock_guard<std::mutex> guard(g_lock);
        return reply(r, g_log + "\n");
    }
    if (what == "server") {
        auto* c =
            static_cast<server_conf*>(ap_get_module_config(r->server->module_config, &api_module));
        return reply(r, std::string(c->name) + "\n");
    }
    if (what == "phases") {
        phase(r, "handler");
        const char* a = ap_table_get(r->notes, "from-access");
        return reply(r, std::string(ap_table_get(r->notes, "phases")) +
                            "\nfrom-access=" + (a ? a : "") +
                            "\nuser=" + (r->connection->user ? r->connection->user : "") + "\n");
    }
    if (what == "body")
        return body(r);
    if (what == "lookup")
        return lookup(r);
    if (what == "halfway")
        return halfway(r);
    return reply(r, "by-any\n");
}

const handler_rec handlers[] = {{"test-name-handler", by_name},
                                {"application/x-test", by_type},
                                {"application/x-dirchain", dir_chain},
                                {"httpd/unix-directory", by_dir},
                                {"*/*", any},
                                {nullptr, nullptr}};

}  // namespace

MODULE_VAR_EXPORT module api_module = {
    STANDARD_MODULE_STUFF, nullptr,        create_dir,   merge_dir, create_server,
    merge_server,          cmds,           handlers,     translate, check_user,
    auth_checker,          access_checker, type_checker, fixups,    nullptr,
    header_parser,         nullptr,        nullptr,      post_read};
