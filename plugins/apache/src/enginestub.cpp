#include "enginestub.h"

#include <ctype.h>

#include <cstdlib>
#include <cstring>

#include "qvlutil.h"

namespace enginelink {

long header_content_length(const char* header, bool* invalid) {
    *invalid = false;
    if (!header)
        return 0;
    for (const char* c = header; *c; ++c) {
        if (!isdigit(static_cast<unsigned char>(*c)) && !isspace(static_cast<unsigned char>(*c))) {
            *invalid = true;
            return 0;
        }
    }
    long n = std::strtol(header, nullptr, 10);
    // The stub holds a 32-bit length.
    return n > 0 && n <= 0x7FFFFFFF ? n : 0;
}

int copy_headers(pool* p, const table* headers, const char*** names, const char*** values) {
    *names = nullptr;
    *values = nullptr;
    const array_header* a = ap_table_elts(headers);
    if (!a || a->nelts <= 0)
        return 0;
    auto* items = reinterpret_cast<const table_entry*>(a->elts);
    auto** n = static_cast<const char**>(ap_pcalloc(p, static_cast<int>(sizeof(char*)) * a->nelts));
    auto** v = static_cast<const char**>(ap_pcalloc(p, static_cast<int>(sizeof(char*)) * a->nelts));
    if (!n || !v)
        return 0;
    for (int i = 0; i < a->nelts; ++i) {
        char* name = ap_pstrdup(p, items[i].key ? items[i].key : "");
        for (char* c = name; c && *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
        n[i] = name;
        v[i] = items[i].val;
    }
    *names = n;
    *values = v;
    return a->nelts;
}

CertResult decode_client_cert(pool* p, const char* body, const char* length_text,
                              const unsigned char** der, int* der_length, int* decode_rc) {
    *der = nullptr;
    *der_length = 0;
    *decode_rc = 0;
    if (!body || !*body)
        return kCertNone;
    size_t length = std::strlen(body);
    if (length_text) {
        long n = std::strtol(length_text, nullptr, 10);
        if (n < 1)
            length = 0;
        else if (static_cast<unsigned long>(n) < length)
            length = static_cast<size_t>(n);
    }
    if (length == 0)
        return kCertNone;
    if (length > 0x7FFFFFF)
        return kCertNoMemory;
    char* text = ap_pstrndup(p, body, static_cast<int>(length));
    // The decoder writes a terminating zero after the last group.
    auto* out = static_cast<unsigned char*>(ap_palloc(p, static_cast<int>(length * 3 / 4 + 1)));
    if (!text || !out)
        return kCertNoMemory;
    int decoded = 0;
    int rc = qvlu_base64_decode(text, out, &decoded);
    if (rc != 0) {
        *decode_rc = rc;
        return kCertBadText;
    }
    *der = out;
    *der_length = decoded;
    return kCertOk;
}

}  // namespace enginelink
