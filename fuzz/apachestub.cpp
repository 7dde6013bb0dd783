// Raw requests through the HTTP server core's head parser into the servlet
// module's request-to-stub conversion: the header table, Content-Length, and
// the client certificate's Base64 text (the bytes after the head) cut by the
// length an "X-Cert-Length" field gives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "alloc.h"
#include "enginestub.h"
#include "reqparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    httpcore::Limits limits;
    limits.request_line = 512;
    limits.field_size = 512;
    limits.fields = 32;
    httpcore::HeadParser head(limits);
    size_t at = 0;
    int state = 0;
    while (at < in.size() && state == 0) {
        size_t nl = in.find('\n', at);
        if (nl == std::string::npos)
            nl = in.size();
        std::string line = in.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        at = nl + 1;
        if (line.size() > head.line_limit())
            return 0;
        state = head.add_line(line);
    }
    if (state != 1)
        return 0;
    pool* p = ap_make_sub_pool(nullptr);
    table* headers = ap_make_table(p, 8);
    for (const auto& f : head.head().fields) ap_table_add(headers, f.first.c_str(), f.second.c_str());

    const char** names = nullptr;
    const char** values = nullptr;
    int n = enginelink::copy_headers(p, headers, &names, &values);
    for (int i = 0; i < n; ++i)
        if (!names[i] || std::strlen(names[i]) != std::strlen(head.head().fields[i].first.c_str()))
            __builtin_trap();

    bool invalid = false;
    long length = enginelink::header_content_length(ap_table_get(headers, "Content-Length"), &invalid);
    if (length < 0 || (invalid && length != 0))
        __builtin_trap();

    std::string body = at < in.size() ? in.substr(at) : "";
    const unsigned char* der = nullptr;
    int der_length = 0, rc = 0;
    enginelink::CertResult r = enginelink::decode_client_cert(
        p, body.c_str(), ap_table_get(headers, "X-Cert-Length"), &der, &der_length, &rc);
    if (r == enginelink::kCertOk && (der_length < 0 || static_cast<size_t>(der_length) > body.size()))
        __builtin_trap();
    if (r == enginelink::kCertOk && der_length > 0) {
        volatile unsigned char sum = 0;
        for (int i = 0; i < der_length; ++i) sum = static_cast<unsigned char>(sum + der[i]);
    }
    ap_destroy_pool(p);
    return 0;
}
