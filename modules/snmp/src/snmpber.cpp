// BER as SNMP uses it: definite lengths of up to four bytes, one-byte tags,
// 32- and 64-bit numbers in their shortest two's-complement form.
#include <cstring>

#include "snmpengine.h"

using u8 = std::uint8_t;

const u8* ber_parse_length(const u8* p, const u8* end, std::uint32_t* len) {
    if (!p || p >= end)
        return nullptr;
    u8 b = *p++;
    if (b < 0x80) {
        *len = b;
        return p;
    }
    int n = b & 0x7F;
    if (n == 0 || n > 4 || end - p < n)
        return nullptr;
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | *p++;
    *len = v;
    return p;
}

const u8* ber_parse_header(const u8* p, const u8* end, u8* tag, std::uint32_t* len) {
    if (!p || p >= end)
        return nullptr;
    *tag = *p;
    if ((*tag & 0x1F) == 0x1F)
        return nullptr;  // multi-byte tags
    p = ber_parse_length(p + 1, end, len);
    if (!p || *len > static_cast<std::uint32_t>(end - p))
        return nullptr;
    return p;
}

const u8* ber_parse_int(const u8* p, const u8* end, u8* tag, std::int32_t* value) {
    std::uint32_t len;
    p = ber_parse_header(p, end, tag, &len);
    if (!p || len < 1 || len > 4)
        return nullptr;
    std::uint32_t v = (p[0] & 0x80) ? 0xFFFFFFFFu : 0;
    for (std::uint32_t i = 0; i < len; ++i)
        v = (v << 8) | p[i];
    *value = static_cast<std::int32_t>(v);
    return p + len;
}

const u8* ber_parse_unsigned(const u8* p, const u8* end, u8* tag, std::uint32_t* value) {
    std::uint32_t len;
    p = ber_parse_header(p, end, tag, &len);
    if (!p || len < 1 || len > 5 || (len == 5 && p[0] != 0))
        return nullptr;
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < len; ++i)
        v = (v << 8) | p[i];
    *value = v;
    return p + len;
}

const u8* ber_parse_unsigned64(const u8* p, const u8* end, u8* tag, std::uint32_t* high,
                               std::uint32_t* low) {
    std::uint32_t len;
    p = ber_parse_header(p, end, tag, &len);
    if (!p || len < 1 || len > 9 || (len == 9 && p[0] != 0))
        return nullptr;
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < len; ++i)
        v = (v << 8) | p[i];
    *high = static_cast<std::uint32_t>(v >> 32);
    *low = static_cast<std::uint32_t>(v);
    return p + len;
}

const u8* ber_parse_string(const u8* p, const u8* end, u8* tag, u8* out, int* len) {
    std::uint32_t n;
    p = ber_parse_header(p, end, tag, &n);
    if (!p || n > static_cast<std::uint32_t>(*len))
        return nullptr;
    std::memcpy(out, p, n);
    *len = static_cast<int>(n);
    return p + n;
}

const u8* ber_parse_bitstring(const u8* p, const u8* end, u8* tag, u8* out, int* len) {
    std::uint32_t n;
    const u8* c = ber_parse_header(p, end, tag, &n);
    if (!c || n < 1 || c[0] > 7)
        return nullptr;
    return ber_parse_string(p, end, tag, out, len);
}

const u8* ber_parse_oid(const u8* p, const u8* end, u8* tag, std::uint32_t* sub, int* count) {
    std::uint32_t len;
    p = ber_parse_header(p, end, tag, &len);
    if (!p)
        return nullptr;
    const u8* e = p + len;
    int cap = *count;
    int n = 0;
    if (len == 0) {
        for (; n < 2 && n < cap; ++n)
            sub[n] = 0;
        *count = n;
        return e;
    }
    bool first = true;
    while (p < e) {
        std::uint32_t v = 0;
        int bytes = 0;
        for (;;) {
            if (p >= e || ++bytes > 5 || v > (0xFFFFFFFFu >> 7))
                return nullptr;  // unterminated, or above 2^32 - 1
            u8 b = *p++;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        if (first) {
            first = false;
            std::uint32_t arc = v / 40 < 2 ? v / 40 : 2;
            if (n < cap)
                sub[n++] = arc;
            if (n < cap)
                sub[n++] = v - 40 * arc;
        } else if (n < cap) {
            sub[n++] = v;
        }
    }
    *count = n;
    return e;
}

u8* ber_build_length(u8* p, const u8* end, std::uint32_t len) {
    if (!p)
        return nullptr;
    if (len < 0x80) {
        if (end - p < 1)
            return nullptr;
        *p++ = static_cast<u8>(len);
    } else if (len < 0x100) {
        if (end - p < 2)
            return nullptr;
        *p++ = 0x81;
        *p++ = static_cast<u8>(len);
    } else {
        if (end - p < 3 || len > 0xFFFF)
            return nullptr;
        *p++ = 0x82;
        *p++ = static_cast<u8>(len >> 8);
        *p++ = static_cast<u8>(len);
    }
    return p;
}

u8* ber_build_header(u8* p, const u8* end, u8 tag, std::uint32_t len) {
    if (!p || end - p < 4 || len > 0xFFFF)
        return nullptr;
    p[0] = tag;
    p[1] = 0x82;
    p[2] = static_cast<u8>(len >> 8);
    p[3] = static_cast<u8>(len);
    return p + 4;
}

namespace {

u8* build_primitive(u8* p, const u8* end, u8 tag, const u8* content, std::uint32_t len) {
    if (!p || end - p < 1)
        return nullptr;
    *p++ = tag;
    p = ber_build_length(p, end, len);
    if (!p || static_cast<std::uint32_t>(end - p) < len)
        return nullptr;
    if (len)
        std::memcpy(p, content, len);
    return p + len;
}

// The shortest form: leading bytes go while they and the next top bit are
// all zeros or all ones.
u8* build_minimal(u8* p, const u8* end, u8 tag, const u8* bytes, int n) {
    int i = 0;
    while (i < n - 1 && ((bytes[i] == 0 && !(bytes[i + 1] & 0x80)) ||
                         (bytes[i] == 0xFF && (bytes[i + 1] & 0x80))))
        ++i;
    return build_primitive(p, end, tag, bytes + i, static_cast<std::uint32_t>(n - i));
}

void big_endian(u8* out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        out[i] = static_cast<u8>(v);
        v >>= 8;
    }
}

}  // namespace

u8* ber_build_int(u8* p, const u8* end, u8 tag, std::int32_t value) {
    u8 b[4];
    big_endian(b, static_cast<std::uint32_t>(value), 4);
    return build_minimal(p, end, tag, b, 4);
}

u8* ber_build_unsigned(u8* p, const u8* end, u8 tag, std::uint32_t value) {
    u8 b[5] = {0};
    big_endian(b + 1, value, 4);
    if (value & 0x80000000u)
        return build_primitive(p, end, tag, b, 5);
    return build_minimal(p, end, tag, b + 1, 4);
}

u8* ber_build_unsigned64(u8* p, const u8* end, u8 tag, std::uint32_t high, std::uint32_t low) {
    u8 b[9] = {0};
    big_endian(b + 1, (static_cast<std::uint64_t>(high) << 32) | low, 8);
    if (high & 0x80000000u)
        return build_primitive(p, end, tag, b, 9);
    return build_minimal(p, end, tag, b + 1, 8);
}

u8* ber_build_string(u8* p, const u8* end, u8 tag, const u8* s, int len) {
    if (len < 0)
        return nullptr;
    return build_primitive(p, end, tag, s, static_cast<std::uint32_t>(len));
}

u8* ber_build_null(u8* p, const u8* end, u8 tag) { return build_primitive(p, end, tag, nullptr, 0); }

u8* ber_build_oid(u8* p, const u8* end, u8 tag, const std::uint32_t* sub, int count) {
    u8 content[5 * SNMP_NAME_CAPACITY];
    int n = 0;
    auto put = [&](std::uint32_t v) {
        u8 tmp[5];
        int k = 0;
        do {
            tmp[k++] = static_cast<u8>(v & 0x7F);
            v >>= 7;
        } while (v);
        while (k > 0) {
            --k;
            content[n++] = static_cast<u8>(tmp[k] | (k ? 0x80 : 0));
        }
    };
    if (count < 2) {
        content[n++] = 0;
    } else {
        put(40 * sub[0] + sub[1]);
        for (int i = 2; i < count && i < SNMP_NAME_CAPACITY; ++i)
            put(sub[i]);
    }
    return build_primitive(p, end, tag, content, static_cast<std::uint32_t>(n));
}
