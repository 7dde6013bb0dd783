// Stands in for an SSL module's request data without any SSL: each request's
// connection gets a non-zero SSL handle (the callbacks stay empty, so the
// bytes go plain) and the request environment the certificate body, its
// length and a cipher, as "TestSslEnv <file with the Base64 body> [length]".
#include <cstring>
#include <string>

#include "ap_ext.h"
#include "http_config.h"
#include "http_protocol.h"

namespace {

std::string g_body;
std::string g_length;
bool g_on = false;

const char* set_env(cmd_parms* cmd, void*, const char* file, const char* length) {
    FILE* f = ap_pfopen(cmd->pool, file, "r");
    if (!f)
        return "TestSslEnv: cannot read the certificate body";
    char buf[4096];
    size_t n;
    g_body.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) g_body.append(buf, n);
    ap_pfclose(cmd->pool, f);
    g_length = length ? length : "";
    g_on = true;
    return nullptr;
}

int attach(request_rec* r) {
    if (!g_on)
        return DECLINED;
    ap_bset_ssl_handle(r->connection->client, 7);
    ap_table_set(r->subprocess_env, "SSL_CLIENT_CERTBODY", g_body.c_str());
    if (!g_length.empty())
        ap_table_set(r->subprocess_env, "SSL_CLIENT_CERTBODYLEN", g_length.c_str());
    ap_table_set(r->subprocess_env, "SSL_CIPHER", "TEST-CIPHER-SHA");
    return DECLINED;
}

const command_rec cmds[] = {
    {"TestSslEnv", AP_CMD_FUNC(set_env), nullptr, RSRC_CONF, TAKE12, "a file and a length"},
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr}};

}  // namespace

MODULE_VAR_EXPORT module sslenv_module = {STANDARD_MODULE_STUFF,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          cmds,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          attach};
