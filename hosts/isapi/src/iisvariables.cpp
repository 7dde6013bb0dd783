#include "iisvariables.h"

#include <cctype>

namespace iisvars {

namespace {

std::string path_of(const std::string& url) {
    return url.substr(0, url.find('?'));
}

// The names a request always answers, in the order a listing shows them.
const char* const kNames[] = {
    "ALL_HTTP",        "ALL_RAW",          "AUTH_TYPE",        "AUTH_USER",
    "CONTENT_LENGTH",  "CONTENT_TYPE",     "HTTPS",            "HTTPS_KEYSIZE",
    "INSTANCE_META_PATH", "QUERY_STRING",  "REMOTE_ADDR",      "REMOTE_HOST",
    "REMOTE_USER",     "REQUEST_METHOD",   "SERVER_NAME",      "SERVER_PORT",
    "SERVER_PORT_SECURE", "SERVER_PROTOCOL", "SERVER_SOFTWARE", "URL",
};

}  // namespace

std::string var_name(const std::string& header) {
    std::string out = "HTTP_";
    for (char c : header)
        out += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool variable(const RequestView& r, const std::string& name, std::string* value) {
    const hostkit::Exchange* ex = r.ex;
    bool secure = ex && ex->listener && ex->listener->secure;
    static const Headers none;
    const Headers& headers = r.headers ? *r.headers : none;
    if (name == "URL") {
        *value = path_of(r.url);
    } else if (name == "QUERY_STRING") {
        size_t q = r.url.find('?');
        *value = q == std::string::npos ? "" : r.url.substr(q + 1);
    } else if (name == "REQUEST_METHOD") {
        *value = r.method;
    } else if (name == "SERVER_PROTOCOL") {
        *value = ex ? ex->protocol : "HTTP/1.1";
    } else if (name == "SERVER_NAME") {
        *value = r.config ? r.config->server_name : "";
    } else if (name == "SERVER_PORT") {
        *value = std::to_string(ex ? ex->local_port : 0);
    } else if (name == "SERVER_PORT_SECURE") {
        *value = secure ? "1" : "0";
    } else if (name == "HTTPS") {
        *value = secure ? "on" : "off";
    } else if (name == "HTTPS_KEYSIZE") {
        if (!secure)
            return false;
        *value = std::to_string(ex->listener->keysize);
    } else if (name == "REMOTE_ADDR" || name == "REMOTE_HOST") {
        if (!ex)
            return false;
        *value = ex->remote_addr;
    } else if (name == "CONTENT_LENGTH") {
        *value = std::to_string(r.content_length);
    } else if (name == "CONTENT_TYPE") {
        *value = r.content_type;
    } else if (name == "AUTH_TYPE") {
        *value = r.auth_type;
    } else if (name == "REMOTE_USER" || name == "AUTH_USER") {
        *value = r.user;
    } else if (name == "INSTANCE_META_PATH") {
        if (!r.meta_path)
            return false;
        *value = *r.meta_path;
    } else if (name == "SERVER_SOFTWARE") {
        *value = r.software;
    } else if (name == "ALL_HTTP") {
        value->clear();
        for (const auto& h : headers) *value += var_name(h.first) + ":" + h.second + "\n";
    } else if (name == "ALL_RAW") {
        value->clear();
        for (const auto& h : headers) *value += h.first + ": " + h.second + "\r\n";
    } else if (name.compare(0, 5, "HTTP_") == 0) {
        for (const auto& h : headers)
            if (var_name(h.first) == name) {
                *value = h.second;
                return true;
            }
        return false;
    } else {
        return false;
    }
    return true;
}

Headers all_variables(const RequestView& r) {
    Headers out;
    std::string value;
    for (const char* name : kNames)
        if (variable(r, name, &value))
            out.emplace_back(name, value);
    if (r.headers)
        for (const auto& h : *r.headers) {
            std::string n = var_name(h.first);
            bool seen = false;
            for (const auto& o : out) seen = seen || o.first == n;
            if (!seen && variable(r, n, &value))
                out.emplace_back(n, value);
        }
    return out;
}

}  // namespace iisvars
