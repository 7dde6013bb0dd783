// The ISAPI filter and extension of the servlet engine: the filter rewrites
// servlet URLs to the extension URL (keeping the old one) and runs the
// engine's authentication; the extension serves the request through the
// router.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iisparse.h"
#include "iisplugin.h"
#include "iisrequest.h"
#include "isapi.h"
#include "platthread.h"
#include "qvladapt.h"
#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlprops.h"

#define ISAPI_EXPORT extern "C" __attribute__((visibility("default")))

ISAPI_EXPORT BOOL GetFilterVersion(HTTP_FILTER_VERSION* version);
ISAPI_EXPORT DWORD HttpFilterProc(HTTP_FILTER_CONTEXT* pfc, DWORD type, void* data);
ISAPI_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* version);
ISAPI_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb);
ISAPI_EXPORT BOOL TerminateFilter(DWORD flags);
ISAPI_EXPORT BOOL TerminateExtension(DWORD flags);

namespace {

Plugin g_plugin;
PluginLogger* const L = &g_plugin_logger;

constexpr const char* kDescription = "ORVO Halvane Application Server Engine";
constexpr const char* kOldUrlHeader = "x-orvo-old-url";
constexpr int kUrlSize = 2084;
constexpr int kRequestPool = 8192;

const char k500Page[] =
    "<HTML>\r\n<HEAD>\r\n<TITLE>\r\n500 - Internal Server Error\r\n</TITLE>\r\n</HEAD>\r\n"
    "<BODY><H1>Internal Server Error</H1>\r\nThe server encountered an internal error or "
    "misconfiguration and was unable to complete your request.\r\n<P>Please contact the server "
    "administrator and inform them of the error and the time the error occurred.\r\n<P>More "
    "information about this error may be available in the server error log.\r\n<P><HR>\r\nHTTP "
    "500 - Internal server error\r\n</BODY>\r\n</HTML>";
static_assert(sizeof k500Page - 1 == 459, "the 500 page");

unsigned hex32(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

bool ready() {
    return security_slot_ready() && g_plugin.ready();
}

// A server variable into a zeroed buffer, cut at the reported length; the
// default text when the read fails.
template <typename Get>
bool read_var(Get get, const char* name, char* buffer, DWORD size, const char* def) {
    std::memset(buffer, 0, size);
    DWORD n = size;
    if (get(name, buffer, &n)) {
        if (n > size)
            n = size;
        buffer[n > 0 ? n - 1 : 0] = '\0';
        buffer[size - 1] = '\0';
        return true;
    }
    if (def)
        std::snprintf(buffer, size, "%s", def);
    return false;
}

// A decimal number, 0 when the text is not one.
int number(const char* text) {
    if (!text || !*text)
        return 0;
    long long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || v > 0x7FFFFFFF)
            return 0;
        v = v * 10 + (*p - '0');
    }
    return v > 0x7FFFFFFF ? 0 : static_cast<int>(v);
}

bool is_secret(const char* name) {
    return qvla_secret_header(name) != 0;
}

void dump_server_variables(HTTP_FILTER_CONTEXT* pfc) {
    static const char* const kNames[] = {
        "ALL_HTTP", "ALL_RAW", "APPL_MD_PATH", "APPL_PHYSICAL_PATH", "AUTH_TYPE", "AUTH_USER",
        "CERT_COOKIE", "CERT_FLAGS", "CERT_ISSUER", "CERT_KEYSIZE", "CERT_SECRETKEYSIZE",
        "CERT_SERIALNUMBER", "CERT_SERVER_ISSUER", "CERT_SERVER_SUBJECT", "CERT_SUBJECT",
        "CONTENT_LENGTH", "CONTENT_TYPE", "HTTP_ACCEPT", "HTTPS", "HTTPS_KEYSIZE",
        "HTTPS_SECRETKEYSIZE", "HTTPS_SERVER_ISSUER", "HTTPS_SERVER_SUBJECT", "INSTANCE_ID",
        "INSTANCE_META_PATH", "PATH_INFO", "PATH_TRANSLATED", "QUERY_STRING", "REMOTE_ADDR",
        "REMOTE_HOST", "REMOTE_USER", "REQUEST_METHOD", "SCRIPT_NAME", "SERVER_NAME",
        "SERVER_PORT", "SERVER_PORT_SECURE", "SERVER_PROTOCOL", "SERVER_SOFTWARE", "URL"};
    std::vector<char> buffer(10000);
    for (const char* name : kNames) {
        DWORD n = static_cast<DWORD>(buffer.size());
        errno = 0;
        if (pfc->GetServerVariable(pfc, name, buffer.data(), &n)) {
            if (n > buffer.size())
                n = static_cast<DWORD>(buffer.size());
            buffer[n > 0 ? n - 1 : 0] = '\0';
            buffer.back() = '\0';
            bool headers = std::strcmp(name, "ALL_HTTP") == 0 || std::strcmp(name, "ALL_RAW") == 0;
            if (!headers) {
                plugin_log(L, QVL_LOG_TRACE, "%s == %s\n", name, buffer.data());
                continue;
            }
            // Credential headers by their length only.
            std::string shown;
            for (const char* p = buffer.data(); *p;) {
                const char* e = std::strchr(p, '\n');
                std::string line(p, e ? static_cast<size_t>(e - p) : std::strlen(p));
                size_t c = line.find(':');
                std::string hn = c == std::string::npos ? "" : line.substr(0, c);
                if (hn.compare(0, 5, "HTTP_") == 0)
                    hn = hn.substr(5);
                for (char& ch : hn) ch = ch == '_' ? '-' : ch;
                if (c != std::string::npos && is_secret(hn.c_str()))
                    line = line.substr(0, c + 1) + " <" +
                           std::to_string(line.size() - c - 1) + " bytes>";
                shown += line + "\n";
                if (!e)
                    break;
                p = e + 1;
            }
            plugin_log(L, QVL_LOG_TRACE, "%s == %s\n", name, shown.c_str());
            continue;
        }
        switch (errno) {
            case ERROR_INVALID_PARAMETER:
                plugin_log(L, QVL_LOG_TRACE, "%s == <ERROR_INVALID_PARAMETER>\n", name);
                break;
            case ERROR_INSUFFICIENT_BUFFER:
                plugin_log(L, QVL_LOG_TRACE, "%s == <ERROR_INSUFFICIENT_BUFFER>\n", name);
                break;
            case ERROR_NO_DATA:
                plugin_log(L, QVL_LOG_TRACE, "%s == <ERROR_NO_DATA>\n", name);
                break;
            case ERROR_MORE_DATA:
                plugin_log(L, QVL_LOG_TRACE, "%s == <ERROR_MORE_DATA>\n", name);
                break;
            case ERROR_INVALID_INDEX:
                plugin_log(L, QVL_LOG_TRACE, "%s == <ERROR_INVALID_INDEX>\n", name);
                break;
            default:
                plugin_log(L, QVL_LOG_TRACE, "%s == <UNKNOWN_ERROR - %08X>\n", name,
                           static_cast<unsigned>(errno));
        }
    }
}

const char* nn(const char* t) {
    return t ? t : "NULL";
}

template <typename Stub>
void dump_fields(const Stub* s) {
    plugin_log(L, QVL_LOG_TRACE, "version=%d\n", s->version);
    plugin_log(L, QVL_LOG_TRACE, "content_type=%s\n", nn(s->content_type));
    plugin_log(L, QVL_LOG_TRACE, "content_length=%d\n", s->content_length);
    plugin_log(L, QVL_LOG_TRACE, "scheme=%s\n", nn(s->scheme));
    plugin_log(L, QVL_LOG_TRACE, "method=%s\n", nn(s->method));
    plugin_log(L, QVL_LOG_TRACE, "protocol=%s\n", nn(s->protocol));
    plugin_log(L, QVL_LOG_TRACE, "req_uri=%s\n", nn(s->req_uri));
    plugin_log(L, QVL_LOG_TRACE, "remote_addr=%s\n", nn(s->remote_addr));
    plugin_log(L, QVL_LOG_TRACE, "remote_host=%s\n", nn(s->remote_host));
    plugin_log(L, QVL_LOG_TRACE, "remote_user=%s\n", nn(s->remote_user));
    plugin_log(L, QVL_LOG_TRACE, "auth_type=%s\n", nn(s->auth_type));
    plugin_log(L, QVL_LOG_TRACE, "query_string=%s\n", nn(s->query_string));
    plugin_log(L, QVL_LOG_TRACE, "server_name=%s\n", nn(s->server_name));
    plugin_log(L, QVL_LOG_TRACE, "server_port=%d\n", s->server_port);
}

template <typename Stub>
void dump_tail(const Stub* s) {
    plugin_log(L, QVL_LOG_TRACE, "is_ssl=%d\n", s->is_ssl);
    // DER bytes are no text: their place and length.
    char place[32] = "NULL";
    if (s->ssl_cert)
        std::snprintf(place, sizeof place, "<%08X>", hex32(s->ssl_cert));
    plugin_log(L, QVL_LOG_TRACE, "ssl_cert=%s\n", place);
    plugin_log(L, QVL_LOG_TRACE, "ssl_cert_len=%d\n", s->ssl_cert_len);
    plugin_log(L, QVL_LOG_TRACE, "num_headers=%d\n", s->num_headers);
    for (int i = 0; i < s->num_headers; ++i) {
        const char* n = s->header_names[i];
        if (n && is_secret(n))
            plugin_log(L, QVL_LOG_TRACE, "%s : <%d bytes>\n", n,
                       s->header_values[i] ? static_cast<int>(std::strlen(s->header_values[i])) : 0);
        else
            plugin_log(L, QVL_LOG_TRACE, "%s : %s\n", nn(n), nn(s->header_values[i]));
    }
}

void dump_service_request(const qvl_request_stub* s) {
    plugin_log(L, QVL_LOG_TRACE, "\n\n\nService Request Parameters:\n");
    dump_fields(s);
    plugin_log(L, QVL_LOG_TRACE, "cred_buf_len=%d\n", s->cred_buf_len);
    dump_tail(s);
}

void dump_protect_request(const qvl_protect_stub* s) {
    plugin_log(L, QVL_LOG_TRACE, "\n\n\nProtect Request Parameters:\n");
    dump_fields(s);
    dump_tail(s);
}

// "path?query": the path cut, the query after it (or NULL).
void split_url(char* url, const char** query) {
    char* q = std::strchr(url, '?');
    if (q) {
        *q = '\0';
        *query = q + 1;
    }
}

DWORD on_pre_proc(HTTP_FILTER_CONTEXT* pfc, HTTP_FILTER_PREPROC_HEADERS* data) {
    security_slot_clear();
    plugin_log(L, QVL_LOG_TRACE, "--> Plugin::on_pre_proc, pfc %08X, data %08X\n", hex32(pfc),
               hex32(data));
    // Only the filter names the old URL: a client's own header goes.
    data->SetHeader(pfc, "x-orvo-old-url:", "");
    char path[kUrlSize] = {0};
    DWORD n = sizeof path;
    if (data->GetHeader(pfc, "url", path, &n)) {
        if (n > sizeof path)
            n = sizeof path;
        path[n > 0 ? n - 1 : 0] = '\0';
    }
    path[sizeof path - 1] = '\0';
    std::string query;
    if (char* q = std::strchr(path, '?')) {
        query = q;  // with its "?"
        *q = '\0';
    }
    auto get = [pfc](const char* name, char* b, DWORD* s) {
        return pfc->GetServerVariable(pfc, name, b, s);
    };
    char host[256], port_text[6];
    read_var(get, "SERVER_NAME", host, sizeof host, nullptr);
    read_var(get, "SERVER_PORT", port_text, sizeof port_text, nullptr);
    plugin_log(L, QVL_LOG_TRACE, "Uri is %s on %s vhost\n", path, host);
    int port = number(port_text);
    if (path[0] && std::strchr(path, '%'))
        unescape_url(path, sizeof path, L->head());
    int flag = 0;
    qvl_obj* router = g_plugin.library.router;
    if (router && router->qvl_is_servlet_uri(router, &flag, path, host, port) == 0 && flag) {
        // The query follows the path as it now is.
        std::string old = std::string(path) + query;
        if (old.size() >= kUrlSize)
            old.resize(kUrlSize - 1);
        plugin_log(L, QVL_LOG_TRACE, "Uri %s should be changed into %s\n", old.c_str(),
                   g_plugin.extension_url);
        char* block = static_cast<char*>(pfc->AllocMem(pfc, kUrlSize, 0));
        if (block) {
            std::memset(block, 0, kUrlSize);
            std::memcpy(block, old.c_str(), old.size());
            pfc->pFilterContext = block;
            plugin_log(L, QVL_LOG_TRACE, "AllocMem %08X,%04X for pfc %08X thd %08X\n",
                       hex32(block), kUrlSize, hex32(pfc),
                       static_cast<unsigned>(pyxplat::current_thread_id()));
        } else {
            pfc->pFilterContext = nullptr;
            plugin_log(L, QVL_LOG_WARNING, "Could not allocate ORVO_OLD_URL data area\n");
        }
        data->SetHeader(pfc, "url", g_plugin.extension_url);
        data->AddHeader(pfc, "x-orvo-old-url:", old.c_str());
    }
    if (L->traces()) {
        plugin_log(L, QVL_LOG_TRACE, "Server variables on exit from on_pre_proc_notify function\n");
        dump_server_variables(pfc);
        plugin_log(L, QVL_LOG_TRACE, "\n\n");
    }
    plugin_log(L, QVL_LOG_TRACE, "<-- Plugin::on_pre_proc - REQ_NEXT\n");
    return SF_STATUS_REQ_NEXT_NOTIFICATION;
}

DWORD do_protect_stage(HTTP_FILTER_CONTEXT* pfc) {
    qvl_protect_stub stub;
    std::memset(&stub, 0, sizeof stub);
    stub.version = 1;
    auto get = [pfc](const char* name, char* b, DWORD* s) {
        return pfc->GetServerVariable(pfc, name, b, s);
    };
    char method[20], protocol[30], url[256], addr[20], rhost[257], user[129], auth[33],
        server[257], port[6], length[10], ctype[256], query[kUrlSize];
    std::vector<char> all(10240);
    read_var(get, "REQUEST_METHOD", method, sizeof method, "GET");
    if (method[0]) stub.method = method;
    read_var(get, "SERVER_PROTOCOL", protocol, sizeof protocol, "HTTP/1.0");
    if (protocol[0]) stub.protocol = protocol;
    read_var(get, "HTTP_X_ORVO_OLD_URL", url, sizeof url, "");
    if (!url[0])
        read_var(get, "URL", url, sizeof url, "");
    read_var(get, "REMOTE_ADDR", addr, sizeof addr, "");
    read_var(get, "REMOTE_HOST", rhost, sizeof rhost, addr);
    if (addr[0]) {
        stub.remote_addr = addr;
        stub.remote_host = rhost;
    }
    read_var(get, "AUTH_TYPE", auth, sizeof auth, "");
    if (auth[0]) stub.auth_type = auth;
    read_var(get, "REMOTE_USER", user, sizeof user, "");
    if (stub.auth_type && user[0]) stub.remote_user = user;
    read_var(get, "SERVER_NAME", server, sizeof server, "");
    if (server[0]) stub.server_name = server;
    read_var(get, "SERVER_PORT", port, sizeof port, "80");
    stub.server_port = number(port);
    read_var(get, "CONTENT_LENGTH", length, sizeof length, "0");
    stub.content_length = number(length);
    read_var(get, "ALL_HTTP", all.data(), static_cast<DWORD>(all.size()), "");
    if (stub.content_length != 0) {
        read_var(get, "CONTENT_TYPE", ctype, sizeof ctype, "");
        if (ctype[0]) stub.content_type = ctype;
    }
    if (url[0]) {
        const char* q = nullptr;
        split_url(url, &q);
        stub.req_uri = url;
        stub.query_string = q;
    } else {
        stub.req_uri = g_plugin.extension_url;
        read_var(get, "QUERY_STRING", query, sizeof query, "");
        stub.query_string = query;
    }
    stub.scheme = "http";
    if (pfc->fIsSecurePort) {
        stub.scheme = "https";
        stub.is_ssl = 1;
    }
    std::vector<const char*> names, values;
    stub.num_headers = iis_parse_all_http(all.data(), &names, &values);
    stub.header_names = names.data();
    stub.header_values = values.data();
    if (L->traces())
        dump_protect_request(&stub);
    alignas(8) char pool_buffer[kRequestPool];
    IISProtectRequest request(&stub, pfc, pool_buffer, sizeof pool_buffer);
    qvl_obj* router = g_plugin.library.router;
    if (!router || router->qvl_protect(router, &stub) != 0) {
        pfc->ServerSupportFunction(pfc, SF_REQ_SEND_RESPONSE_HEADER,
                                   const_cast<char*>("500 Internal Server Error"), 0, 0);
        return SF_STATUS_REQ_FINISHED;
    }
    if (request.rejected()) {
        plugin_log(L, QVL_LOG_TRACE, "do_protect_stage returning rejected\n");
        security_slot_clear();
        return SF_STATUS_REQ_FINISHED;
    }
    plugin_log(L, QVL_LOG_TRACE, "do_protect_stage returning success\n");
    return SF_STATUS_REQ_HANDLED_NOTIFICATION;
}

DWORD check_protect(HTTP_FILTER_CONTEXT* pfc) {
    plugin_log(L, QVL_LOG_TRACE, "Inter to check_protect function\n");
    if (L->traces())
        dump_server_variables(pfc);
    auto get = [pfc](const char* name, char* b, DWORD* s) {
        return pfc->GetServerVariable(pfc, name, b, s);
    };
    char url[kUrlSize], old[kUrlSize], host[256], method[20], port[6];
    read_var(get, "URL", url, sizeof url, "");
    read_var(get, "HTTP_X_ORVO_OLD_URL", old, sizeof old, url);
    read_var(get, "SERVER_NAME", host, sizeof host, "");
    read_var(get, "REQUEST_METHOD", method, sizeof method, "GET");
    read_var(get, "SERVER_PORT", port, sizeof port, nullptr);
    if (char* q = std::strchr(old, '?'))
        *q = '\0';
    qvl_request_info info = {old, host, method, number(port)};
    int is_protected = 0;
    qvl_obj* router = g_plugin.library.router;
    if (!router || router->qvl_is_request_protected(router, &is_protected, &info) != 0) {
        plugin_log(L, QVL_LOG_TRACE | QVL_LOG_ERROR, "Error, failed in is_request_protected\n");
        return SF_STATUS_REQ_ERROR;
    }
    if (is_protected) {
        plugin_log(L, QVL_LOG_TRACE, "Method %s for uri %s on %s should be protected \n", method,
                   old, host);
        return do_protect_stage(pfc);
    }
    plugin_log(L, QVL_LOG_TRACE, "Request is not protected\n");
    return SF_STATUS_REQ_NEXT_NOTIFICATION;
}

void send_500(EXTENSION_CONTROL_BLOCK* ecb) {
    ecb->dwHttpStatusCode = 500;
    char headers[128];
    std::snprintf(headers, sizeof headers, "Content-Type:text/html\r\nContent-Length:%d\r\n\r\n",
                  static_cast<int>(sizeof k500Page - 1));
    errno = 0;
    if (!ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                    const_cast<char*>("500 Internal Server Error"), nullptr,
                                    reinterpret_cast<DWORD*>(headers))) {
        plugin_log(L, QVL_LOG_TRACE, "Return code %d writing header to IIS client\n", errno);
        return;
    }
    DWORD n = sizeof k500Page - 1;
    errno = 0;
    if (!ecb->WriteClient(ecb->ConnID, k500Page, &n, HSE_IO_SYNC))
        plugin_log(L, QVL_LOG_TRACE, "Return code %d writing to IIS client\n", errno);
}

DWORD do_service_stage(EXTENSION_CONTROL_BLOCK* ecb) {
    qvl_request_stub stub;
    std::memset(&stub, 0, sizeof stub);
    stub.version = 1;
    stub.scheme = "http";
    stub.method = ecb->lpszMethod;
    if (SecurityVariables* sv = security_slot_get()) {
        stub.remote_user = sv->remote_user;
        stub.auth_type = sv->auth_type;
        stub.cred_buf = sv->cred_buf;
        stub.cred_buf_len = sv->cred_len;
    }
    ecb->dwHttpStatusCode = 500;
    auto get = [ecb](const char* name, char* b, DWORD* s) {
        return ecb->GetServerVariable(ecb->ConnID, name, b, s);
    };
    char meta[100], auth[129], user[129], addr[20], rhost[257], protocol[30], server[257],
        port[6], secure[2], old[kUrlSize];
    std::vector<char> all(10240);
    bool has_meta = read_var(get, "INSTANCE_META_PATH", meta, sizeof meta, "");
    if (!stub.auth_type) {
        read_var(get, "AUTH_TYPE", auth, sizeof auth, "");
        if (auth[0]) stub.auth_type = auth;
    }
    if (!stub.remote_user) {
        read_var(get, "REMOTE_USER", user, sizeof user, "");
        if (user[0]) stub.remote_user = user;
    }
    read_var(get, "REMOTE_ADDR", addr, sizeof addr, "");
    read_var(get, "REMOTE_HOST", rhost, sizeof rhost, addr);
    if (addr[0]) {
        stub.remote_addr = addr;
        stub.remote_host = rhost;
    }
    read_var(get, "SERVER_PROTOCOL", protocol, sizeof protocol, "HTTP/1.0");
    if (protocol[0]) stub.protocol = protocol;
    read_var(get, "ALL_HTTP", all.data(), static_cast<DWORD>(all.size()), "");
    read_var(get, "SERVER_NAME", server, sizeof server, "");
    if (server[0]) stub.server_name = server;
    read_var(get, "SERVER_PORT", port, sizeof port, "80");
    stub.server_port = number(port);
    read_var(get, "SERVER_PORT_SECURE", secure, sizeof secure, "0");
    if (std::strcmp(secure, "1") == 0) {
        stub.scheme = "https";
        stub.is_ssl = 1;
    }
    read_var(get, "HTTP_X_ORVO_OLD_URL", old, sizeof old, "");
    if (has_meta)
        for (int i = 0; i < g_plugin.host_count; ++i)
            if (g_plugin.hosts[i].name && std::strcmp(g_plugin.hosts[i].name, meta) == 0) {
                stub.host_id = g_plugin.hosts[i].id;
                break;
            }
    if (old[0]) {
        const char* q = nullptr;
        split_url(old, &q);
        stub.req_uri = old;
        stub.query_string = q;
    } else {
        stub.req_uri = g_plugin.extension_url;
        stub.query_string = ecb->lpszQueryString;
    }
    stub.content_length = static_cast<int>(ecb->cbTotalBytes > 0x7FFFFFFF ? 0 : ecb->cbTotalBytes);
    if (ecb->lpszContentType && ecb->lpszContentType[0])
        stub.content_type = ecb->lpszContentType;
    std::vector<const char*> names, values;
    stub.num_headers = iis_parse_all_http(all.data(), &names, &values);
    stub.header_names = names.data();
    stub.header_values = values.data();
    if (stub.is_ssl && g_plugin.iis_major >= 4)
        get_client_certificate(&g_plugin, &stub, ecb);
    DWORD result;
    {
        alignas(8) char pool_buffer[kRequestPool];
        IISServiceRequest request(&stub, ecb, pool_buffer, sizeof pool_buffer);
        if (L->traces())
            dump_service_request(&stub);
        qvl_obj* router = g_plugin.library.router;
        if (router && router->qvl_service(router, &stub) == 0) {
            ecb->dwHttpStatusCode = 200;
            result = g_plugin.iis_major >= 4 ? HSE_STATUS_SUCCESS_AND_KEEP_CONN
                                             : HSE_STATUS_SUCCESS;
        } else {
            send_500(ecb);
            result = HSE_STATUS_ERROR;
        }
    }
    std::free(const_cast<unsigned char*>(stub.ssl_cert));
    return result;
}

__attribute__((constructor)) void attach() {
    plugin_log(L, QVL_LOG_TRACE, "--> DllMain, reason %08X\n", 1u);
    security_slot_alloc();
    plugin_log(L, QVL_LOG_TRACE, "<-- DllMain\n");
}

__attribute__((destructor)) void detach() {
    plugin_log(L, QVL_LOG_TRACE, "--> DllMain, reason %08X\n", 0u);
    plugin_log(L, QVL_LOG_TRACE, "Wants to terminate the app server\n");
    try {
        TerminateFilter(0);
    } catch (...) {
        plugin_log(L, QVL_LOG_TRACE, "Wants to terminate the app server got an exception\n");
    }
    security_slot_free();
    plugin_log(L, QVL_LOG_TRACE, "<-- DllMain\n");
}

BOOL start_initialisation() {
    if (g_plugin.is_ok == 1)
        return TRUE;
    return g_plugin.start_init_thread() ? TRUE : FALSE;
}

}  // namespace

ISAPI_EXPORT BOOL GetFilterVersion(HTTP_FILTER_VERSION* version) {
    try {
        if (!version)
            return FALSE;
        plugin_log(L, QVL_LOG_INFORM, "--> GetFilterVersion from ISAPI %08X\n",
                   version->dwServerFilterVersion);
        char path[261] = {0};
        if (!locate_bootstrap_file(path, sizeof path, L, nullptr, 0))
            return FALSE;
        qvl_props* props = load_properties(path, L->head());
        if (!props)
            return FALSE;
        int security = 1;
        int rc = cfg_get_is_using_qvl_security(props, &security, L->head());
        destroy_properties(props, L->head());
        if (rc != 0)
            return FALSE;
        version->dwFilterVersion =
            version->dwServerFilterVersion < 0x40000 ? version->dwServerFilterVersion : 0x40000;
        version->dwFlags = SF_NOTIFY_ORDER_HIGH | SF_NOTIFY_PREPROC_HEADERS | SF_NOTIFY_LOG |
                           SF_NOTIFY_SECURE_PORT | SF_NOTIFY_NONSECURE_PORT |
                           (security ? SF_NOTIFY_AUTHENTICATION : 0);
        std::snprintf(version->lpszFilterDesc, sizeof version->lpszFilterDesc, "%s",
                      kDescription);
        return start_initialisation();
    } catch (...) {
        return FALSE;
    }
}

ISAPI_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
    if (!version)
        return FALSE;
    version->dwExtensionVersion = 0x40000;
    std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc, "%s",
                  kDescription);
    try {
        return start_initialisation();
    } catch (...) {
        return FALSE;
    }
}

ISAPI_EXPORT DWORD HttpFilterProc(HTTP_FILTER_CONTEXT* pfc, DWORD type, void* data) {
    plugin_log(L, QVL_LOG_TRACE, "--> HttpFilter pfc %08X type %08X thd %08X\n", hex32(pfc),
               type, static_cast<unsigned>(pyxplat::current_thread_id()));
    DWORD rc = SF_STATUS_REQ_NEXT_NOTIFICATION;
    if (!pfc || !ready())
        return rc;
    try {
        switch (type) {
            case SF_NOTIFY_LOG: {
                auto* log = static_cast<HTTP_FILTER_LOG*>(data);
                const char* old = static_cast<const char*>(pfc->pFilterContext);
                if (log && old && old[0])
                    log->pszTarget = old;
                plugin_log(L, QVL_LOG_INFORM, "SF_NOTIFY_LOG request %s complete, time %08X\n",
                           log && log->pszTarget ? log->pszTarget : "",
                           log ? log->msTimeForProcessing : 0);
                break;
            }
            case SF_NOTIFY_AUTHENTICATION:
                if (g_plugin.security_enabled == 1)
                    rc = check_protect(pfc);
                break;
            case SF_NOTIFY_PREPROC_HEADERS:
                if (data)
                    rc = on_pre_proc(pfc, static_cast<HTTP_FILTER_PREPROC_HEADERS*>(data));
                break;
            default:
                plugin_log(L, QVL_LOG_WARNING,
                           "HttpFilterProc received request %08X which was not handled\n", type);
        }
    } catch (...) {
        rc = SF_STATUS_REQ_NEXT_NOTIFICATION;
    }
    plugin_log(L, QVL_LOG_TRACE, "<-- HttpFilter - rc %08X\n", rc);
    return rc;
}

ISAPI_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
    DWORD rc = HSE_STATUS_ERROR;
    if (ecb && ready()) {
        try {
            rc = do_service_stage(ecb);
        } catch (...) {
            ecb->dwHttpStatusCode = 500;
            plugin_log(L, QVL_LOG_TRACE, "HttpExtensionProc : got an exception\n");
            rc = HSE_STATUS_ERROR;
        }
    }
    security_slot_clear();
    return rc;
}

ISAPI_EXPORT BOOL TerminateFilter(DWORD) {
    plugin_log(L, QVL_LOG_TRACE, "Wants to terminate the app server\n");
    if (g_plugin.ready())
        g_plugin.terminate();
    return TRUE;
}

ISAPI_EXPORT BOOL TerminateExtension(DWORD flags) {
    return TerminateFilter(flags);
}
