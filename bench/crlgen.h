// A CRL of n entries written directly as DER, the same bytes every time, for
// the CRL benchmarks and the peak-memory program: a version 2 CRL with 16-byte
// serial numbers in which every fourth entry has a reason code. The signature
// is a placeholder of the usual size; nothing here verifies it.
#ifndef CRLGEN_H
#define CRLGEN_H

#include <cstddef>
#include <cstring>
#include <vector>

namespace crlgen {

using Bytes = std::vector<unsigned char>;

inline void put_length(Bytes& out, std::size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
        return;
    }
    int size = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
    out.push_back(static_cast<unsigned char>(0x80 | size));
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(n >> (8 * i)));
}

inline void raw(Bytes& out, const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(bytes[i]));
}

inline void put(Bytes& out, unsigned char tag, const Bytes& contents) {
    out.push_back(tag);
    put_length(out, contents.size());
    raw(out, reinterpret_cast<const char*>(contents.data()), contents.size());
}

inline Bytes make_crl(int n) {
    static const char kAlgorithm[] = "\x30\x0A\x06\x08\x2A\x86\x48\xCE\x3D\x04\x03\x02";
    static const char kTime[] =
        "\x17\x0D"
        "231114221320Z";
    static const char kReason[] = "\x30\x0C\x30\x0A\x06\x03\x55\x1D\x15\x04\x03\x0A\x01\x01";
    Bytes entries;
    entries.reserve(static_cast<std::size_t>(n) * 40);
    for (int i = 0; i < n; ++i) {
        Bytes entry;
        unsigned char serial[18] = {0x02, 0x10, 0x4A};
        for (int k = 0; k < 4; ++k) serial[14 + k] = static_cast<unsigned char>(i >> (24 - 8 * k));
        raw(entry, reinterpret_cast<const char*>(serial), sizeof serial);
        raw(entry, kTime, sizeof kTime - 1);
        if (i % 4 == 0)
            raw(entry, kReason, sizeof kReason - 1);
        put(entries, 0x30, entry);
    }
    Bytes name;
    {
        Bytes o, cn;
        raw(o,
            "\x31\x12\x30\x10\x06\x03\x55\x04\x0A\x0C\x09"
            "Pyx Bench",
            20);
        raw(cn,
            "\x31\x11\x30\x0F\x06\x03\x55\x04\x03\x0C\x08"
            "Bench CA",
            19);
        raw(o, reinterpret_cast<const char*>(cn.data()), cn.size());
        put(name, 0x30, o);
    }
    Bytes tbs;
    raw(tbs, "\x02\x01\x01", 3);
    raw(tbs, kAlgorithm, sizeof kAlgorithm - 1);
    raw(tbs, reinterpret_cast<const char*>(name.data()), name.size());
    raw(tbs, kTime, sizeof kTime - 1);
    raw(tbs, kTime, sizeof kTime - 1);
    if (n > 0)
        put(tbs, 0x30, entries);
    Bytes tbsElement;
    put(tbsElement, 0x30, tbs);
    Bytes signature(71, 0x5A);
    signature[0] = 0x00;
    Bytes all(tbsElement);
    raw(all, kAlgorithm, sizeof kAlgorithm - 1);
    put(all, 0x03, signature);
    Bytes out;
    out.reserve(all.size() + 8);
    put(out, 0x30, all);
    return out;
}

}  // namespace crlgen

#endif
