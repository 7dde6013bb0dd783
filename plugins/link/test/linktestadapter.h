// A web-server adapter for the link's tests: a request stub whose callbacks
// serve a request body and record what the engine sent back.
#ifndef LINK_TEST_LINKTESTADAPTER_H
#define LINK_TEST_LINKTESTADAPTER_H

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qvlrecords.h"

struct FakeAdapter {
    // The request.
    std::string body;
    size_t body_pos = 0;
    int read_chunk = 1 << 30;  // most bytes one read call gives
    int read_result = 0;       // what read answers once the body is used up (5: end of data)
    int read_calls = 0;
    std::vector<std::string> header_names, header_values;
    std::vector<const char*> name_ptrs, value_ptrs;
    std::string cert, cred;

    // The response.
    int write_result = 0;
    int write_limit = 1 << 30;  // most bytes one write call takes
    std::vector<int> write_sizes;
    std::string written;
    int status = 0;
    std::string reason = "(unset)";
    std::vector<std::pair<std::string, std::string>> response_headers;
    int prepare_result = 0;
    std::vector<std::string> errors;  // "status|reason|message"
    std::map<std::string, std::string> mime, alias;
    std::vector<std::string> translated;  // inputs seen

    qvl_request_stub stub{};

    FakeAdapter() {
        stub.version = 1;
        stub.context = this;
        stub.scheme = "http";
        stub.method = "POST";
        stub.protocol = "HTTP/1.1";
        stub.req_uri = "/servlet/echo";
        stub.remote_addr = "127.0.0.1";
        stub.remote_host = "client.example";
        stub.server_name = "www.example";
        stub.server_port = 80;
        stub.read = &FakeAdapter::read;
        stub.write = &FakeAdapter::write;
        stub.prepare_for_write = &FakeAdapter::prepare;
        stub.send_error = &FakeAdapter::send_error;
        stub.mime_translation = &FakeAdapter::mime_cb;
        stub.alias_translation = &FakeAdapter::alias_cb;
    }
    FakeAdapter(const FakeAdapter&) = delete;
    FakeAdapter& operator=(const FakeAdapter&) = delete;

    void set_body(const std::string& b) {
        body = b;
        stub.content_length = static_cast<int>(b.size());
    }
    void set_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
        header_names.clear();
        header_values.clear();
        for (const auto& h : headers) {
            header_names.push_back(h.first);
            header_values.push_back(h.second);
        }
        name_ptrs.clear();
        value_ptrs.clear();
        for (size_t i = 0; i < headers.size(); ++i) {
            name_ptrs.push_back(header_names[i].c_str());
            value_ptrs.push_back(header_values[i].c_str());
        }
        stub.header_names = name_ptrs.data();
        stub.header_values = value_ptrs.data();
        stub.num_headers = static_cast<int>(headers.size());
    }
    void set_ssl(const std::string& certificate, const std::string& credential) {
        cert = certificate;
        cred = credential;
        stub.is_ssl = 1;
        stub.ssl_cert = reinterpret_cast<const unsigned char*>(cert.data());
        stub.ssl_cert_len = static_cast<int>(cert.size());
        stub.cipher = "RC4-MD5";
        stub.cred_buf = reinterpret_cast<const unsigned char*>(cred.data());
        stub.cred_buf_len = static_cast<int>(cred.size());
    }

    static FakeAdapter* of(qvl_request_stub* s) { return static_cast<FakeAdapter*>(s->context); }

    static int read(qvl_request_stub* s, char* buffer, int size, int* count) {
        FakeAdapter* a = of(s);
        ++a->read_calls;
        *count = 0;
        size_t left = a->body.size() - a->body_pos;
        if (left == 0)
            return a->read_result;
        size_t n =
            std::min<size_t>({left, static_cast<size_t>(size), static_cast<size_t>(a->read_chunk)});
        std::memcpy(buffer, a->body.data() + a->body_pos, n);
        a->body_pos += n;
        *count = static_cast<int>(n);
        return 0;
    }
    static int write(qvl_request_stub* s, const char* data, int size, int* written) {
        FakeAdapter* a = of(s);
        a->write_sizes.push_back(size);
        if (a->write_result != 0)
            return a->write_result;
        int n = std::min(size, a->write_limit);
        a->written.append(data, static_cast<size_t>(n));
        *written = n;
        return 0;
    }
    static int prepare(qvl_request_stub* s, int status, const char* reason, const char** names,
                       const char** values, int count) {
        FakeAdapter* a = of(s);
        a->status = status;
        a->reason = reason ? reason : "(null)";
        a->response_headers.clear();
        for (int i = 0; i < count; ++i) a->response_headers.emplace_back(names[i], values[i]);
        return a->prepare_result;
    }
    static int send_error(qvl_request_stub* s, int status, const char* reason,
                          const char* message) {
        of(s)->errors.push_back(std::to_string(status) + "|" + reason + "|" + message);
        return 0;
    }
    static int translate(std::map<std::string, std::string>& table, FakeAdapter* a,
                         const char* input, char* out, int out_size) {
        a->translated.push_back(input);
        auto it = table.find(input);
        if (it == table.end() || static_cast<int>(it->second.size()) >= out_size)
            return 1;
        std::memcpy(out, it->second.c_str(), it->second.size() + 1);
        return 0;
    }
    static int mime_cb(qvl_request_stub* s, const char* name, char* out, int out_size) {
        return translate(of(s)->mime, of(s), name, out, out_size);
    }
    static int alias_cb(qvl_request_stub* s, const char* path, char* out, int out_size) {
        return translate(of(s)->alias, of(s), path, out, out_size);
    }
};

#endif
