// Base64 for fake basic authentication, and the forgery check.
#include "sslfakeauth.h"

#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

namespace modsecure {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

size_t fake_base64_length(size_t n) {
    return (n + 2) / 3 * 4;
}

void fake_base64_encode(const unsigned char* in, size_t n, char* out) {
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    if (i < n) {
        unsigned v = unsigned(in[i]) << 16;
        if (i + 1 < n)
            v |= unsigned(in[i + 1]) << 8;
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
}

size_t fake_header_size(const char* dn, const char* password) {
    return 6 + fake_base64_length(strlen(dn) + 1 + strlen(password)) + 1;
}

void fake_header_write(const char* dn, const char* password, char* scratch, char* out) {
    size_t d = strlen(dn), p = strlen(password);
    memcpy(scratch, dn, d);
    scratch[d] = ':';
    memcpy(scratch + d + 1, password, p);
    memcpy(out, "Basic ", 6);
    fake_base64_encode(reinterpret_cast<const unsigned char*>(scratch), d + 1 + p, out + 6);
    explicit_bzero(scratch, d + 1 + p);
}

bool basic_carries_password(const char* authorization, const char* password) {
    if (!authorization || !password)
        return false;
    const char* s = authorization;
    size_t n = 0;
    while (s[n] && !is_space(s[n])) ++n;
    if (n != 5 || strncasecmp(s, "Basic", 5) != 0)
        return false;
    s += n;
    while (is_space(*s)) ++s;
    // Decoded as far as the stock reader decodes, to its first NUL.
    std::vector<char> plain;
    plain.reserve(strlen(s) * 3 / 4 + 1);
    unsigned acc = 0;
    int bits = 0;
    for (const unsigned char* in = reinterpret_cast<const unsigned char*>(s); b64_value(*in) >= 0;
         ++in) {
        acc = (acc << 6) | unsigned(b64_value(*in));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            plain.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    plain.push_back('\0');
    const char* colon = strchr(plain.data(), ':');
    bool same = colon && strcmp(colon + 1, password) == 0;
    explicit_bzero(plain.data(), plain.size());
    return same;
}

}  // namespace modsecure
