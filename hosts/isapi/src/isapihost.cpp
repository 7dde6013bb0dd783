// isapihost: loads one library as the IIS server loads an ISAPI filter and
// extension, and runs each HTTP request through it on one thread: the
// header pre-processing, the authentication (when the filter asks for it),
// the extension when the (rewritten) URL is the extension URL or else the
// static file, then the log notification. Configuration (-f FILE), besides
// the common lines of the host kit:
//
//   Library PATH            the filter and extension
//   InstanceMetaPath PATH   INSTANCE_META_PATH of the listener declared last
//   WaitReady               before listening, waits until the extension serves
//
// The extension URL is the registry's ("iisextensionloc" of the product key).
#include <dlfcn.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostkit.h"
#include "iisvariables.h"
#include "isapi.h"
#include "platregistry.h"

namespace {

using FilterVersionFn = BOOL (*)(HTTP_FILTER_VERSION*);
using FilterProcFn = DWORD (*)(HTTP_FILTER_CONTEXT*, DWORD, void*);
using ExtVersionFn = BOOL (*)(HSE_VERSION_INFO*);
using ExtProcFn = DWORD (*)(EXTENSION_CONTROL_BLOCK*);
using TermFn = BOOL (*)(DWORD);

constexpr DWORD kPreloadMax = 48 * 1024;

hostkit::Config g_config;
FilterVersionFn g_filter_version = nullptr;
FilterProcFn g_filter = nullptr;
ExtVersionFn g_ext_version = nullptr;
ExtProcFn g_ext = nullptr;
TermFn g_term_filter = nullptr;
TermFn g_term_ext = nullptr;
DWORD g_flags = 0;
bool g_filter_loaded = false;
bool g_wait_ready = false;
std::string g_extension_url;
std::map<int, std::string> g_meta_paths;  // listener index -> INSTANCE_META_PATH

struct Request {
    HTTP_FILTER_CONTEXT fc;  // first: the filter hands it back
    hostkit::Exchange* ex = nullptr;
    std::string url;  // the request URL, query included
    std::vector<std::pair<std::string, std::string>> headers;
    std::string user, auth_type;
    std::vector<std::unique_ptr<char[]>> memory;
    EXTENSION_CONTROL_BLOCK ecb{};
    std::string body;  // the preloaded part
    long long left = 0;  // body bytes not yet read
    std::string method, query, content_type;
    bool wrote = false;
    // The probe of WaitReady: no exchange.
    bool probe = false;
};

Request* of(HTTP_FILTER_CONTEXT* fc) {
    return reinterpret_cast<Request*>(fc);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "Name:" and "name" name the same header.
std::string header_key(const char* name) {
    std::string n = name ? name : "";
    if (!n.empty() && n.back() == ':')
        n.pop_back();
    return lower(n);
}

const std::string* find_header(const Request* r, const std::string& key) {
    for (const auto& h : r->headers)
        if (lower(h.first) == key)
            return &h.second;
    return nullptr;
}

std::string path_of(const std::string& url) {
    return url.substr(0, url.find('?'));
}

bool variable(Request* r, const std::string& name, std::string* value) {
    hostkit::Exchange* ex = r->ex;
    iisvars::RequestView view;
    view.ex = ex;
    view.config = &g_config;
    view.url = r->url;
    view.method = r->method;
    view.headers = &r->headers;
    view.user = r->user;
    view.auth_type = r->auth_type;
    view.content_type = r->content_type;
    view.content_length = r->ecb.cbTotalBytes;
    int index = 0;
    for (const auto& l : g_config.listeners) {
        if (ex && ex->listener == &l)
            break;
        ++index;
    }
    auto it = g_meta_paths.find(index);
    view.meta_path = it == g_meta_paths.end() ? nullptr : &it->second;
    return iisvars::variable(view, name, value);
}

BOOL give(const std::string& value, void* buffer, DWORD* size) {
    if (!size) {
        errno = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (!buffer || value.size() + 1 > *size) {
        *size = static_cast<DWORD>(value.size() + 1);
        errno = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    *size = static_cast<DWORD>(value.size() + 1);
    return TRUE;
}

BOOL get_var(Request* r, const char* name, void* buffer, DWORD* size) {
    std::string value;
    if (!name || !variable(r, name, &value)) {
        errno = ERROR_INVALID_INDEX;
        return FALSE;
    }
    return give(value, buffer, size);
}

// ---- Filter context -----------------------------------------------------

BOOL fc_get_var(HTTP_FILTER_CONTEXT* fc, const char* name, void* buffer, DWORD* size) {
    return get_var(of(fc), name, buffer, size);
}

BOOL fc_add_response_headers(HTTP_FILTER_CONTEXT* fc, const char* text, DWORD) {
    Request* r = of(fc);
    std::string t = text ? text : "";
    for (size_t at = 0; at < t.size();) {
        size_t end = t.find('\n', at);
        std::string line = t.substr(at, end == std::string::npos ? end : end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon != std::string::npos && colon > 0 && r->ex) {
            size_t v = line.find_first_not_of(' ', colon + 1);
            r->ex->out_headers.emplace_back(line.substr(0, colon),
                                            v == std::string::npos ? "" : line.substr(v));
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return TRUE;
}

BOOL send_status(Request* r, const char* status, const char* more) {
    hostkit::Exchange* ex = r->ex;
    r->wrote = true;
    if (!ex)
        return TRUE;
    if (ex->started()) {
        errno = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    std::string s = status ? status : "200 OK";
    ex->status = std::atoi(s.c_str());
    size_t blank = s.find(' ');
    ex->reason = blank == std::string::npos ? "" : s.substr(blank + 1);
    std::string head;
    for (const auto& h : ex->out_headers) head += h.first + ": " + h.second + "\r\n";
    head += more && *more ? more : "\r\n";
    if (!ex->start_response_raw(head)) {
        errno = 32;
        return FALSE;
    }
    return TRUE;
}

BOOL write_bytes(Request* r, const void* data, DWORD* bytes) {
    r->wrote = true;
    if (!r->ex)
        return TRUE;
    if (!bytes || r->ex->write(static_cast<const char*>(data), static_cast<int>(*bytes)) < 0) {
        errno = 32;
        return FALSE;
    }
    return TRUE;
}

BOOL fc_write(HTTP_FILTER_CONTEXT* fc, const void* data, DWORD* bytes, DWORD) {
    return write_bytes(of(fc), data, bytes);
}

void* fc_alloc(HTTP_FILTER_CONTEXT* fc, DWORD size, DWORD) {
    Request* r = of(fc);
    r->memory.emplace_back(new char[size ? size : 1]);
    return r->memory.back().get();
}

BOOL fc_support(HTTP_FILTER_CONTEXT* fc, DWORD request, void* p1, std::uintptr_t p2,
                std::uintptr_t) {
    if (request != SF_REQ_SEND_RESPONSE_HEADER) {
        errno = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    return send_status(of(fc), static_cast<const char*>(p1), reinterpret_cast<const char*>(p2));
}

BOOL pre_get(HTTP_FILTER_CONTEXT* fc, const char* name, void* buffer, DWORD* size) {
    Request* r = of(fc);
    std::string key = header_key(name);
    if (key == "url")
        return give(r->url, buffer, size);
    if (key == "method")
        return give(r->method, buffer, size);
    const std::string* v = find_header(r, key);
    if (!v) {
        errno = ERROR_INVALID_INDEX;
        return FALSE;
    }
    return give(*v, buffer, size);
}

BOOL pre_set(HTTP_FILTER_CONTEXT* fc, const char* name, const char* value) {
    Request* r = of(fc);
    std::string key = header_key(name);
    std::string v = value ? value : "";
    if (key == "url") {
        r->url = v;
        return TRUE;
    }
    std::vector<std::pair<std::string, std::string>> kept;
    bool set = false;
    for (auto& h : r->headers) {
        if (lower(h.first) != key) {
            kept.push_back(h);
        } else if (!v.empty() && !set) {
            kept.emplace_back(h.first, v);
            set = true;
        }
    }
    if (!v.empty() && !set)
        kept.emplace_back(header_key(name), v);
    r->headers = kept;
    return TRUE;
}

BOOL pre_add(HTTP_FILTER_CONTEXT* fc, const char* name, const char* value) {
    Request* r = of(fc);
    std::string key = header_key(name);
    if (key.empty()) {
        errno = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    r->headers.emplace_back(key, value ? value : "");
    return TRUE;
}

// ---- Extension control block --------------------------------------------

BOOL ecb_get_var(void* conn, const char* name, void* buffer, DWORD* size) {
    return get_var(static_cast<Request*>(conn), name, buffer, size);
}

BOOL ecb_write(void* conn, const void* data, DWORD* bytes, DWORD) {
    return write_bytes(static_cast<Request*>(conn), data, bytes);
}

BOOL ecb_read(void* conn, void* buffer, DWORD* size) {
    Request* r = static_cast<Request*>(conn);
    if (!size || !buffer) {
        errno = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (r->left <= 0 || !r->ex) {
        *size = 0;
        return TRUE;
    }
    DWORD want = *size;
    if (want > r->left)
        want = static_cast<DWORD>(r->left);
    int n = r->ex->read_body(static_cast<char*>(buffer), static_cast<int>(want));
    if (n < 0) {
        errno = 10054;
        *size = 0;
        return FALSE;
    }
    r->left -= n;
    *size = static_cast<DWORD>(n);
    return TRUE;
}

BOOL ecb_support(void* conn, DWORD request, void* p1, DWORD* p2, DWORD* p3) {
    Request* r = static_cast<Request*>(conn);
    switch (request) {
        case HSE_REQ_SEND_RESPONSE_HEADER:
            return send_status(r, static_cast<const char*>(p1), reinterpret_cast<const char*>(p3));
        case HSE_REQ_MAP_URL_TO_PATH: {
            char* buffer = static_cast<char*>(p1);
            if (!buffer || !p2 || !r->ex) {
                errno = ERROR_INVALID_PARAMETER;
                return FALSE;
            }
            std::string path = r->ex->translate(buffer);
            if (path.empty() || path.size() + 1 > *p2) {
                errno = path.empty() ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER;
                return FALSE;
            }
            std::memcpy(buffer, path.c_str(), path.size() + 1);
            *p2 = static_cast<DWORD>(path.size() + 1);
            return TRUE;
        }
        case HSE_REQ_GET_CERT_INFO_EX: {
            auto* ctx = static_cast<CERT_CONTEXT_EX*>(p1);
            if (!ctx) {
                errno = ERROR_INVALID_PARAMETER;
                return FALSE;
            }
            const hostkit::Listener* l = r->ex ? r->ex->listener : nullptr;
            if (!l || !l->secure || l->cert_der.empty()) {
                ctx->dwCertificateFlags = 0;
                ctx->CertContext.cbCertEncoded = 0;
                return TRUE;
            }
            ctx->CertContext.cbCertEncoded = static_cast<DWORD>(l->cert_der.size());
            if (l->cert_der.size() > ctx->cbAllocated || !ctx->CertContext.pbCertEncoded)
                return TRUE;  // the caller sees the size and asks again
            std::memcpy(ctx->CertContext.pbCertEncoded, l->cert_der.data(), l->cert_der.size());
            ctx->CertContext.dwCertEncodingType = X509_ASN_ENCODING;
            ctx->dwCertificateFlags = CERT_FLAG_PRESENT;
            return TRUE;
        }
        default:
            errno = ERROR_INVALID_PARAMETER;
            return FALSE;
    }
}

void init_request(Request* r, hostkit::Exchange* ex) {
    std::memset(&r->fc, 0, sizeof r->fc);
    r->fc.cbSize = sizeof r->fc;
    r->fc.Revision = 0x40000;
    r->fc.ServerContext = r;
    r->fc.fIsSecurePort = ex && ex->listener && ex->listener->secure;
    r->fc.GetServerVariable = fc_get_var;
    r->fc.AddResponseHeaders = fc_add_response_headers;
    r->fc.WriteClient = fc_write;
    r->fc.AllocMem = fc_alloc;
    r->fc.ServerSupportFunction = fc_support;
    r->ex = ex;
}

DWORD run_extension(Request* r) {
    EXTENSION_CONTROL_BLOCK& e = r->ecb;
    e.cbSize = sizeof e;
    e.dwVersion = 0x40000;
    e.ConnID = r;
    e.lpszMethod = r->method.c_str();
    size_t q = r->url.find('?');
    r->query = q == std::string::npos ? "" : r->url.substr(q + 1);
    e.lpszQueryString = r->query.c_str();
    e.lpszPathInfo = "";
    e.lpszPathTranslated = "";
    e.lpszContentType = r->content_type.c_str();
    if (r->ex && r->ex->content_length > 0) {
        long long total = r->ex->content_length;
        e.cbTotalBytes = total > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<DWORD>(total);
        r->left = total;
        std::vector<char> pre(static_cast<size_t>(std::min<long long>(total, kPreloadMax)));
        size_t got = 0;
        while (got < pre.size()) {
            int n = r->ex->read_body(pre.data() + got, static_cast<int>(pre.size() - got));
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        r->left -= static_cast<long long>(got);
        r->body.assign(pre.data(), got);
    }
    e.cbAvailable = static_cast<DWORD>(r->body.size());
    e.lpbData = reinterpret_cast<unsigned char*>(r->body.data());
    e.GetServerVariable = ecb_get_var;
    e.WriteClient = ecb_write;
    e.ReadClient = ecb_read;
    e.ServerSupportFunction = ecb_support;
    return g_ext(&e);
}

void serve_request(hostkit::Exchange& ex) {
    Request r;
    init_request(&r, &ex);
    r.url = ex.uri;
    r.method = ex.method;
    r.headers = ex.headers;
    if (const std::string* t = ex.header("Content-Type"))
        r.content_type = *t;
    r.user = ex.basic_user();
    if (!r.user.empty())
        r.auth_type = "Basic";
    if (g_filter_loaded && (g_flags & SF_NOTIFY_PREPROC_HEADERS)) {
        HTTP_FILTER_PREPROC_HEADERS pre{pre_get, pre_set, pre_add, 0};
        DWORD rc = g_filter(&r.fc, SF_NOTIFY_PREPROC_HEADERS, &pre);
        if (rc == SF_STATUS_REQ_FINISHED || rc == SF_STATUS_REQ_ERROR) {
            if (!ex.started())
                ex.respond(500, hostkit::reason_of(500), "");
            return;
        }
    }
    bool finished = false;
    if (g_filter_loaded && (g_flags & SF_NOTIFY_AUTHENTICATION)) {
        char user[257] = {0}, password[257] = {0};
        std::snprintf(user, sizeof user, "%s", r.user.c_str());
        HTTP_FILTER_AUTHENT auth{user, sizeof user, password, sizeof password};
        DWORD rc = g_filter(&r.fc, SF_NOTIFY_AUTHENTICATION, &auth);
        if (rc == SF_STATUS_REQ_FINISHED || rc == SF_STATUS_REQ_FINISHED_KEEP_CONN) {
            finished = true;
            if (!ex.started())
                ex.respond(500, hostkit::reason_of(500), "");
        } else if (rc == SF_STATUS_REQ_ERROR) {
            finished = true;
            if (!ex.started())
                ex.respond(500, hostkit::reason_of(500), "");
        }
    }
    if (!finished) {
        std::string path = path_of(r.url);
        if (!g_extension_url.empty() && path == g_extension_url && g_ext) {
            DWORD rc = run_extension(&r);
            if (!ex.started()) {
                if (rc == HSE_STATUS_ERROR)
                    ex.respond(500, hostkit::reason_of(500), "");
                else
                    ex.respond(static_cast<int>(r.ecb.dwHttpStatusCode ? r.ecb.dwHttpStatusCode
                                                                        : 200),
                               "", "");
            }
        } else {
            ex.path = path;
            size_t q = r.url.find('?');
            ex.query = q == std::string::npos ? "" : r.url.substr(q + 1);
            ex.serve_static();
        }
    }
    std::string target = path_of(ex.uri);
    if (g_filter_loaded && (g_flags & SF_NOTIFY_LOG)) {
        std::string host = ex.remote_addr;
        HTTP_FILTER_LOG log{host.c_str(), r.user.c_str(), g_config.server_name.c_str(),
                            r.method.c_str(), path_of(r.url).c_str(), "",
                            static_cast<DWORD>(ex.status), 0, 0, 0, 0};
        std::string kept = path_of(r.url);
        log.pszTarget = kept.c_str();
        g_filter(&r.fc, SF_NOTIFY_LOG, &log);
        target = log.pszTarget ? log.pszTarget : "";
    }
    std::fprintf(stderr, "isapihost: log %s %s\n", r.method.c_str(), target.c_str());
}

std::string registry_extension_url() {
    pyxplat::reg::Key key = nullptr;
    if (pyxplat::reg::open_key(pyxplat::reg::local_machine(),
                               "SOFTWARE\\ORVO\\Halvane Application Server\\3.5", &key) != 0)
        return "";
    char buffer[2048];
    std::uint32_t type = 0, size = sizeof buffer - 1;
    long rc = pyxplat::reg::query_value(key, "iisextensionloc", &type, buffer, &size);
    pyxplat::reg::close_key(key);
    if (rc != 0 || type != pyxplat::reg::kTypeString)
        return "";
    buffer[size < sizeof buffer ? size : sizeof buffer - 1] = '\0';
    return buffer;
}

// The extension answers once its initialisation has finished.
void wait_ready() {
    for (int i = 0; i < 2000; ++i) {
        Request r;
        init_request(&r, nullptr);
        r.probe = true;
        r.url = g_extension_url;
        r.method = "GET";
        run_extension(&r);
        if (r.wrote)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "isapihost: the extension did not become ready\n");
}

bool configure() {
    std::string library;
    int listener = -1;
    for (const hostkit::Line& line : g_config.lines) {
        if (line.directive == "Listen" || line.directive == "Secure")
            ++listener;
        if (line.directive == "WaitReady")
            g_wait_ready = true;
        if (line.words.empty())
            continue;
        if (line.directive == "Library")
            library = line.words[0];
        else if (line.directive == "InstanceMetaPath")
            g_meta_paths[listener < 0 ? 0 : listener] = line.words[0];
    }
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "isapihost: cannot load %s: %s\n", library.c_str(), dlerror());
        return false;
    }
    g_filter_version = reinterpret_cast<FilterVersionFn>(dlsym(handle, "GetFilterVersion"));
    g_filter = reinterpret_cast<FilterProcFn>(dlsym(handle, "HttpFilterProc"));
    g_ext_version = reinterpret_cast<ExtVersionFn>(dlsym(handle, "GetExtensionVersion"));
    g_ext = reinterpret_cast<ExtProcFn>(dlsym(handle, "HttpExtensionProc"));
    g_term_filter = reinterpret_cast<TermFn>(dlsym(handle, "TerminateFilter"));
    g_term_ext = reinterpret_cast<TermFn>(dlsym(handle, "TerminateExtension"));
    g_extension_url = registry_extension_url();
    if (g_filter_version && g_filter) {
        HTTP_FILTER_VERSION v{};
        v.dwServerFilterVersion = 0x50000;
        g_filter_loaded = g_filter_version(&v) == TRUE;
        g_flags = g_filter_loaded ? v.dwFlags : 0;
        std::fprintf(stderr, "isapihost: filter %s: version %08X, flags %05X, \"%s\"\n",
                     g_filter_loaded ? "loaded" : "refused", v.dwFilterVersion, v.dwFlags,
                     v.lpszFilterDesc);
    }
    if (g_ext_version && g_ext) {
        HSE_VERSION_INFO v{};
        BOOL ok = g_ext_version(&v);
        std::fprintf(stderr, "isapihost: extension %s: version %08X, \"%s\"\n",
                     ok ? "loaded" : "refused", v.dwExtensionVersion, v.lpszExtensionDesc);
        if (!ok)
            g_ext = nullptr;
    }
    if (g_wait_ready && g_ext)
        wait_ready();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (int rc = hostkit::config_from_args("isapihost", argc, argv, &g_config))
        return rc;
    return hostkit::serve(
        g_config, [](hostkit::Exchange& ex) { serve_request(ex); },
        [] {
            if (g_term_filter)
                g_term_filter(0);
            if (g_term_ext)
                g_term_ext(0);
        },
        configure);
}
