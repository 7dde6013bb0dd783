// An in-memory adapter: the init data, the router it loads, and one request
// stub per request whose callbacks keep the response.
#ifndef ROADREQUEST_H
#define ROADREQUEST_H

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvlconfig.h"
#include "qvlprops.h"
#include "qvlrecords.h"
#include "qvlutil.h"

// The bytes of a body of n bytes: every value, zero included, in no simple cycle.
inline std::string road_body(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + (i >> 9) * 7 + 1) & 0xFF);
    return s;
}

class RoadRequest {
public:
    RoadRequest(const char* method, const std::string& uri, const char* query) : uri_(uri) {
        stub_.version = 1;
        stub_.context = this;
        stub_.scheme = "http";
        stub_.method = method;
        stub_.protocol = "HTTP/1.1";
        stub_.req_uri = uri_.c_str();
        stub_.remote_addr = "127.0.0.1";
        stub_.remote_host = "localhost";
        stub_.query_string = query;
        stub_.server_name = "localhost";
        stub_.server_port = 8080;
        stub_.read = &RoadRequest::read;
        stub_.write = &RoadRequest::write;
        stub_.prepare_for_write = &RoadRequest::prepare;
        stub_.send_error = &RoadRequest::send_error;
        stub_.mime_translation = &RoadRequest::mime;
        stub_.alias_translation = &RoadRequest::alias;
        stub_.malloc = &RoadRequest::allocate;
    }
    RoadRequest(const RoadRequest&) = delete;
    RoadRequest& operator=(const RoadRequest&) = delete;

    void header(const std::string& name, const std::string& value) {
        names_.push_back(name);
        values_.push_back(value);
    }
    void set_body(std::string bytes) { body = std::move(bytes); }

    int serve(qvl_obj* router) {
        for (size_t i = 0; i < names_.size(); ++i) {
            name_ptrs_.push_back(names_[i].c_str());
            value_ptrs_.push_back(values_[i].c_str());
        }
        stub_.num_headers = static_cast<int>(names_.size());
        stub_.header_names = names_.empty() ? nullptr : name_ptrs_.data();
        stub_.header_values = values_.empty() ? nullptr : value_ptrs_.data();
        stub_.content_length = static_cast<int>(body.size());
        return router->qvl_service(router, &stub_);
    }

    std::string response_header(const std::string& name) const {
        for (const auto& h : response_headers)
            if (h.first == name)
                return h.second;
        return std::string();
    }

    std::string body;
    size_t given = 0;
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> response_headers;
    int prepare_calls = 0;
    std::string out;
    bool error_sent = false;
    int error_status = 0;
    std::string error_reason;
    std::string error_message;

private:
    static RoadRequest* of(qvl_request_stub* s) { return static_cast<RoadRequest*>(s->context); }
    static std::string text(const char* t) { return t ? t : ""; }

    static int read(qvl_request_stub* s, char* buffer, int size, int* count) {
        RoadRequest* r = of(s);
        size_t n = r->body.size() - r->given;
        if (n > static_cast<size_t>(size))
            n = static_cast<size_t>(size);
        std::memcpy(buffer, r->body.data() + r->given, n);
        r->given += n;
        *count = static_cast<int>(n);
        return QVL_SUCCESS;
    }
    static int write(qvl_request_stub* s, const char* data, int size, int* written) {
        of(s)->out.append(data, static_cast<size_t>(size));
        *written = size;
        return QVL_SUCCESS;
    }
    static int prepare(qvl_request_stub* s, int status, const char* reason, const char** names,
                       const char** values, int count) {
        RoadRequest* r = of(s);
        ++r->prepare_calls;
        r->status = status;
        r->reason = text(reason);
        for (int i = 0; i < count; ++i)
            r->response_headers.emplace_back(text(names[i]), text(values[i]));
        return QVL_SUCCESS;
    }
    static int send_error(qvl_request_stub* s, int status, const char* reason,
                          const char* message) {
        RoadRequest* r = of(s);
        r->error_sent = true;
        r->error_status = status;
        r->error_reason = text(reason);
        r->error_message = text(message);
        return QVL_SUCCESS;
    }
    static int mime(qvl_request_stub*, const char* name, char* out, int size) {
        return std::snprintf(out, static_cast<size_t>(size), "type/%s", name) < size ? 0 : 4;
    }
    static int alias(qvl_request_stub*, const char* path, char* out, int size) {
        return std::snprintf(out, static_cast<size_t>(size), "/srv%s", path) < size ? 0 : 4;
    }
    static void* allocate(qvl_request_stub* s, int size) {
        if (size <= 0)
            return nullptr;
        of(s)->memory_.emplace_back(new char[static_cast<size_t>(size)]);
        return of(s)->memory_.back().get();
    }

    std::string uri_;
    qvl_request_stub stub_{};
    std::vector<std::string> names_, values_;
    std::vector<const char*> name_ptrs_, value_ptrs_;
    std::vector<std::unique_ptr<char[]>> memory_;
};

// The adapter's side of start-up: init data and the router of the bootstrap file.
class RoadAdapter {
public:
    int start(const char* bootstrap) {
        boot_ = bootstrap;
        qvl_props* props = load_properties(bootstrap, &sink_);
        if (!props)
            return QVL_FAILURE;
        char path[260];
        int size = sizeof path;
        int rc = cfg_get_qvl_commonserv_lib(props, path, &size, &sink_);
        destroy_properties(props, &sink_);
        if (rc != 0)
            return rc;
        void* library = nullptr;
        void* init = nullptr;
        if ((rc = qvlu_load_library(nullptr, 0, path, &library)) != 0 ||
            (rc = qvlu_get_proc(library, 0, "qvl_init", &init)) != 0) {
            std::fprintf(stderr, "routeradapter: %s: error %d\n", path, rc);
            return rc;
        }
        init_.version = 1;
        init_.number1 = -1;
        init_.number2 = -1;
        init_.number3 = 1;
        init_.boot_props = boot_.c_str();
        init_.default_port = 8080;
        init_.default_server_name = "localhost";
        init_.default_server_software = "routeradapter/1.0";
        init_.url_map.version = 1;
        init_.mime_map.version = 1;
        init_.logger = &sink_;
        return reinterpret_cast<qvl_init_fn>(init)(&router_, &init_, QVL_KIND_PLAIN);
    }
    void stop() {
        if (router_)
            router_->qvl_destroy(router_, &router_);
    }
    qvl_obj* router() { return router_; }

private:
    static void errors(qvl_logger*, int, const char* text) { std::fputs(text, stderr); }

    std::string boot_;
    qvl_logger sink_{1, nullptr, QVL_LOG_ERROR, nullptr, &RoadAdapter::errors};
    se_init_data init_{};
    qvl_obj* router_ = nullptr;
};

#endif
