// Requests written byte by byte and answers taken apart, for the engine's tests.
#ifndef SNMPTESTUTIL_H
#define SNMPTESTUTIL_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "snmpengine.h"

namespace snmptest {

inline std::string tlv(std::uint8_t tag, const std::string& content) {
    std::string s(1, static_cast<char>(tag));
    std::size_t n = content.size();
    if (n < 128) {
        s += static_cast<char>(n);
    } else if (n < 256) {
        s += '\x81';
        s += static_cast<char>(n);
    } else {
        s += '\x82';
        s += static_cast<char>(n >> 8);
        s += static_cast<char>(n);
    }
    return s + content;
}

inline std::string int_content(long v) {
    std::string s;
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((static_cast<unsigned long>(v) >> (8 * i)) & 0xFF);
    while (s.size() > 1 && ((s[0] == 0 && !(s[1] & 0x80)) ||
                            (static_cast<unsigned char>(s[0]) == 0xFF && (s[1] & 0x80))))
        s.erase(0, 1);
    return s;
}

inline std::string integer(long v) { return tlv(0x02, int_content(v)); }

// "1.3.6.1.2.1.1.1.0" as an OBJECT IDENTIFIER element.
inline std::string oid(const std::string& dotted) {
    std::vector<std::uint32_t> sub;
    std::size_t at = 0;
    while (at <= dotted.size()) {
        std::size_t dot = dotted.find('.', at);
        if (dot == std::string::npos)
            dot = dotted.size();
        sub.push_back(static_cast<std::uint32_t>(std::stoul(dotted.substr(at, dot - at))));
        at = dot + 1;
    }
    std::string c;
    auto put = [&c](std::uint32_t v) {
        std::string t;
        t += static_cast<char>(v & 0x7F);
        while (v >>= 7)
            t.insert(t.begin(), static_cast<char>((v & 0x7F) | 0x80));
        c += t;
    };
    put(40 * sub[0] + sub[1]);
    for (std::size_t i = 2; i < sub.size(); ++i)
        put(sub[i]);
    return tlv(0x06, c);
}

struct Binding {
    std::string name;
    std::string value;  // the whole value element
};

inline std::string message(int version, const std::string& community, std::uint8_t pdu_tag,
                           const std::vector<Binding>& bindings, long request_id = 77,
                           long f1 = 0, long f2 = 0) {
    std::string list;
    for (const Binding& b : bindings)
        list += tlv(0x30, oid(b.name) + b.value);
    std::string pdu =
        tlv(pdu_tag, integer(request_id) + integer(f1) + integer(f2) + tlv(0x30, list));
    return tlv(0x30, integer(version) + tlv(0x04, community) + pdu);
}

inline std::string null_value() { return std::string("\x05\x00", 2); }

struct Answer {
    bool present = false;
    int version = -1;
    std::string community;
    int pdu_tag = 0;
    long request_id = 0;
    int error_status = -1;
    int error_index = -1;
    struct Vb {
        std::string name;
        int tag;
        std::string content;
    };
    std::vector<Vb> bindings;
    bool well_formed = false;  // one SEQUENCE of the length it claims
};

inline std::string dotted(const std::uint32_t* sub, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "." : "") + std::to_string(sub[i]);
    return s;
}

inline Answer decode(const snmp_packet& pkt, bool sent) {
    Answer a;
    if (!sent)
        return a;
    a.present = true;
    const std::uint8_t* p = pkt.response;
    const std::uint8_t* end = p + pkt.response_len;
    std::uint8_t tag;
    std::uint32_t len;
    p = ber_parse_header(p, end, &tag, &len);
    if (!p || tag != 0x30 || p + len != end)
        return a;
    std::int32_t v;
    p = ber_parse_int(p, end, &tag, &v);
    a.version = v;
    std::uint8_t comm[64];
    int clen = 64;
    p = ber_parse_string(p, end, &tag, comm, &clen);
    if (!p)
        return a;
    a.community.assign(reinterpret_cast<char*>(comm), static_cast<std::size_t>(clen));
    p = ber_parse_header(p, end, &tag, &len);
    if (!p)
        return a;
    a.pdu_tag = tag;
    p = ber_parse_int(p, end, &tag, &v);
    a.request_id = v;
    p = ber_parse_int(p, end, &tag, &v);
    a.error_status = v;
    p = ber_parse_int(p, end, &tag, &v);
    a.error_index = v;
    p = ber_parse_header(p, end, &tag, &len);
    if (!p || tag != 0x30)
        return a;
    const std::uint8_t* list_end = p + len;
    while (p < list_end) {
        const std::uint8_t* vb = ber_parse_header(p, list_end, &tag, &len);
        if (!vb)
            return a;
        const std::uint8_t* vb_end = vb + len;
        std::uint32_t sub[SNMP_NAME_CAPACITY];
        int n = SNMP_NAME_CAPACITY;
        vb = ber_parse_oid(vb, vb_end, &tag, sub, &n);
        if (!vb)
            return a;
        Answer::Vb b;
        b.name = dotted(sub, n);
        vb = ber_parse_header(vb, vb_end, &tag, &len);
        if (!vb)
            return a;
        b.tag = tag;
        b.content.assign(reinterpret_cast<const char*>(vb), len);
        a.bindings.push_back(b);
        p = vb_end;
    }
    a.well_formed = p == end;
    return a;
}

// The datagram through the engine; the answer taken apart.
inline Answer process(const std::string& bytes, int* response_len = nullptr) {
    static snmp_packet pkt;
    std::memset(&pkt, 0, sizeof pkt);
    std::memcpy(pkt.request, bytes.data(), std::min(bytes.size(), sizeof pkt.request));
    pkt.request_len = static_cast<int>(std::min(bytes.size(), sizeof pkt.request));
    bool sent = snmp_process_message(&pkt);
    if (response_len)
        *response_len = pkt.response_len;
    return decode(pkt, sent);
}

}  // namespace snmptest

#endif
