// The SNMP message engine. One datagram at a time, on the agent thread: the
// request and the answer live in the fixed buffers of the packet record and
// the answer's headers are written provisionally and patched in place.
#include "snmpengine.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

community_list community_table;
snmp_agent_counters snmp_counters;

namespace {

const mib_subtree* g_mib = nullptr;
int g_mib_count = 0;
void (*g_store_lock)() = nullptr;
void (*g_store_unlock)() = nullptr;

snmp_packet g_packet;  // the agent thread's only work record

// The agent thread ends the process while the server's threads run: no
// destructors under their feet.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    _exit(code);
}

bool is_unsigned_tag(std::uint8_t t) {
    return t == SNMP_COUNTER || t == SNMP_GAUGE || t == SNMP_TIMETICKS || t == SNMP_UINTEGER32;
}

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Where the request's PDU and its two error fields stand, for an answer made
// from the request itself.
struct request_layout {
    const std::uint8_t* pdu;
    const std::uint8_t* pdu_end;
    const std::uint8_t* status;
    int status_len;
    const std::uint8_t* index;
    int index_len;
};

// Tag, 0x82 and two length bytes: the form every header of the answer takes.
std::uint8_t* patch_header(std::uint8_t* at, std::uint8_t tag, const std::uint8_t* content_end) {
    long len = content_end - (at + 4);
    if (len < 0 || len > 0xFFFF)
        return nullptr;
    return ber_build_header(at, at + 4, tag, static_cast<std::uint32_t>(len));
}

std::uint8_t* build_message_header(snmp_packet* pkt, std::uint8_t* r, const std::uint8_t* rend) {
    r = ber_build_header(r, rend, BER_SEQUENCE, 0);
    if (r)
        r = ber_build_int(r, rend, BER_INTEGER, pkt->version);
    if (r)
        r = ber_build_string(r, rend, BER_OCTET_STRING, pkt->community, pkt->community_len);
    return r;
}

// A value as its storage holds it, under its tag.
std::uint8_t* build_value(std::uint8_t* p, const std::uint8_t* end, std::uint8_t type,
                          const std::uint8_t* value, int len) {
    switch (type) {
    case BER_INTEGER:
        if (len < 4)
            return nullptr;
        return ber_build_int(p, end, type, static_cast<std::int32_t>(load32(value)));
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS:
    case SNMP_UINTEGER32:
        if (len < 4)
            return nullptr;
        return ber_build_unsigned(p, end, type, load32(value));
    case SNMP_COUNTER64:
        if (len < 8)
            return nullptr;
        return ber_build_unsigned64(p, end, type, load32(value), load32(value + 4));
    case BER_BIT_STRING:
    case BER_OCTET_STRING:
    case SNMP_IPADDRESS:
    case SNMP_OPAQUE:
    case SNMP_NSAP:
        return ber_build_string(p, end, type, value, len);
    case BER_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        return ber_build_null(p, end, type);
    case BER_OID: {
        std::uint32_t sub[SNMP_NAME_CAPACITY];
        int count = len / 4;
        if (count > SNMP_NAME_CAPACITY)
            count = SNMP_NAME_CAPACITY;
        std::memcpy(sub, value, static_cast<std::size_t>(count) * 4);
        return ber_build_oid(p, end, type, sub, count);
    }
    default:
        return nullptr;  // cannot be built: counted as tooBig
    }
}

std::uint8_t* snmp_build_varbind(std::uint8_t* p, const std::uint8_t* end, const oid_name& name,
                                 std::uint8_t type, const std::uint8_t* value, int len) {
    std::uint8_t* head = p;
    p = ber_build_header(p, end, BER_SEQUENCE, 0);
    if (p)
        p = ber_build_oid(p, end, BER_OID, name.sub, name.count);
    if (p)
        p = build_value(p, end, type, value, len);
    if (!p || !patch_header(head, BER_SEQUENCE, p))
        return nullptr;
    return p;
}

struct varbind {
    oid_name name;
    std::uint8_t tag;
    std::uint32_t len;
    const std::uint8_t* value;  // the value's whole element
    const std::uint8_t* content;
};

const std::uint8_t* snmp_parse_varbind(const std::uint8_t* p, const std::uint8_t* end,
                                       varbind* vb) {
    std::uint8_t tag;
    std::uint32_t len;
    p = ber_parse_header(p, end, &tag, &len);
    if (!p || tag != BER_SEQUENCE)
        return nullptr;
    const std::uint8_t* vb_end = p + len;
    vb->name.count = SNMP_MAX_NAME;
    p = ber_parse_oid(p, vb_end, &tag, vb->name.sub, &vb->name.count);
    if (!p || tag != BER_OID)
        return nullptr;
    vb->value = p;
    p = ber_parse_header(p, vb_end, &vb->tag, &vb->len);
    if (!p)
        return nullptr;
    vb->content = p;
    return vb_end;
}

// A value of the request's tag that is no longer than the variable's. An
// unsigned value may carry the leading zero byte its top bit asks for.
bool snmp_value_fits(const varbind& vb, std::uint8_t type, int len) {
    if (vb.tag != type)
        return false;
    if (static_cast<long>(vb.len) <= len)
        return true;
    return is_unsigned_tag(type) && static_cast<long>(vb.len) == len + 1 && vb.content[0] == 0;
}

void snmp_store_value(const varbind& vb, std::uint8_t type, std::uint8_t* storage, int len) {
    const std::uint8_t* end = vb.content + vb.len;
    std::uint8_t tag;
    switch (type) {
    case BER_INTEGER: {
        std::int32_t v;
        if (ber_parse_int(vb.value, end, &tag, &v))
            store32(storage, static_cast<std::uint32_t>(v));
        break;
    }
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS: {
        std::uint32_t v;
        if (ber_parse_unsigned(vb.value, end, &tag, &v))
            store32(storage, v);
        break;
    }
    case SNMP_COUNTER64: {
        std::uint32_t hi, lo;
        if (len >= 8 && ber_parse_unsigned64(vb.value, end, &tag, &hi, &lo)) {
            store32(storage, hi);
            store32(storage + 4, lo);
        }
        break;
    }
    case BER_BIT_STRING:
    case BER_OCTET_STRING:
    case SNMP_IPADDRESS:
    case SNMP_OPAQUE:
    case SNMP_NSAP: {
        int n = static_cast<int>(vb.len) < len ? static_cast<int>(vb.len) : len;
        std::memcpy(storage, vb.content, static_cast<std::size_t>(n));
        // A text ends after the stored bytes; the storage holds its terminator.
        if (n < len || type == BER_OCTET_STRING)
            storage[n] = 0;
        break;
    }
    case BER_OID: {
        std::uint32_t sub[SNMP_NAME_CAPACITY];
        int count = len / 4 < SNMP_NAME_CAPACITY ? len / 4 : SNMP_NAME_CAPACITY;
        if (ber_parse_oid(vb.value, end, &tag, sub, &count))
            std::memcpy(storage, sub, static_cast<std::size_t>(count) * 4);
        break;
    }
    default:
        break;  // UInteger32 and the rest are not stored
    }
}

// One pass over the binding list. phase < 0 for the reading PDUs.
int snmp_process_varbinds(snmp_packet* pkt, const std::uint8_t* p, const std::uint8_t* end,
                          std::uint8_t** out, int non_repeaters, int max_repetitions, int phase,
                          bool read_only, int* error_index) {
    const std::uint8_t* rend = pkt->response + SNMP_MAX_PACKET;
    std::uint8_t tag;
    std::uint32_t len;
    *error_index = 1;
    p = ber_parse_header(p, end, &tag, &len);
    if (!p || tag != BER_SEQUENCE)
        return SNMP_ERR_PARSE;
    const std::uint8_t* list_end = p + len;
    std::uint8_t* list_head = *out;
    std::uint8_t* r = ber_build_header(*out, rend, BER_SEQUENCE, 0);
    if (!r)
        return SNMP_ERR_NOROOM;
    const bool set = pkt->pdu_tag == SNMP_PDU_SET;
    const int exact = (pkt->pdu_tag == SNMP_PDU_GET || set) ? SNMP_EXACT : SNMP_NEXT;
    varbind vb;
    while (p < list_end && non_repeaters > 0) {
        p = snmp_parse_varbind(p, list_end, &vb);
        if (!p)
            return SNMP_ERR_PARSE;
        std::uint8_t type, access;
        int vlen;
        snmp_write_fn write;
        const std::uint8_t* value = find_variable(&vb.name, exact, &type, &vlen, &access, &write);
        if (set) {
            if (read_only || !value || !(access & MIB_READWRITE))
                return SNMP_ERR_NOSUCHNAME;
            if (!snmp_value_fits(vb, type, vlen))
                return SNMP_ERR_WRONGTYPE;
            if (phase == 2) {
                if (g_store_lock)
                    g_store_lock();
                snmp_store_value(vb, type, const_cast<std::uint8_t*>(value), vlen);
                if (g_store_unlock)
                    g_store_unlock();
            }
        } else {
            if (!value)
                return SNMP_ERR_NOSUCHNAME;
            r = snmp_build_varbind(r, rend, vb.name, type, value, vlen);
            if (!r)
                return SNMP_ERR_TOOBIG;
        }
        ++*error_index;
        --non_repeaters;
    }
    while (p < list_end) {
        p = snmp_parse_varbind(p, list_end, &vb);
        if (!p)
            return SNMP_ERR_PARSE;
        for (int rep = 1; rep <= max_repetitions; ++rep) {
            std::uint8_t type, access;
            int vlen;
            snmp_write_fn write;
            oid_name next = vb.name;
            const std::uint8_t* value =
                find_variable(&next, SNMP_NEXT, &type, &vlen, &access, &write);
            bool end_of_view = value == nullptr;
            if (end_of_view) {
                type = SNMP_ENDOFMIBVIEW;
                vlen = 0;
            } else {
                vb.name = next;
            }
            std::uint8_t* after = snmp_build_varbind(r, rend, vb.name, type, value, vlen);
            if (!after)
                break;  // cut back to before this binding
            r = after;
            if (end_of_view)
                break;
        }
        ++*error_index;
    }
    if (!set && !patch_header(list_head, BER_SEQUENCE, r))
        return SNMP_ERR_TOOBIG;
    *out = r;
    *error_index = 0;
    return SNMP_ERR_NOERROR;
}

bool snmp_toobig_response(snmp_packet* pkt) {
    std::uint8_t* r = pkt->response;
    const std::uint8_t* rend = r + SNMP_MAX_PACKET;
    std::uint8_t* msg = r;
    r = build_message_header(pkt, r, rend);
    std::uint8_t* pdu = r;
    if (r)
        r = ber_build_header(r, rend, SNMP_PDU_RESPONSE, 0);
    if (r)
        r = ber_build_int(r, rend, BER_INTEGER, pkt->request_id);
    if (r)
        r = ber_build_int(r, rend, BER_INTEGER, SNMP_ERR_TOOBIG);
    if (r)
        r = ber_build_int(r, rend, BER_INTEGER, 0);
    if (r)
        r = ber_build_header(r, rend, BER_SEQUENCE, 0);
    if (!r || !patch_header(pdu, SNMP_PDU_RESPONSE, r) || !patch_header(msg, BER_SEQUENCE, r))
        return false;
    pkt->response_end = r;
    pkt->response_len = static_cast<int>(r - pkt->response);
    return true;
}

// Re-encodes one error field of the request in place; false when its length would change.
bool reencode(const std::uint8_t* at, int len, int value) {
    std::uint8_t tmp[8];
    std::uint8_t* e = ber_build_int(tmp, tmp + sizeof tmp, BER_INTEGER, value);
    if (!e || e - tmp != len)
        return false;
    std::memcpy(const_cast<std::uint8_t*>(at), tmp, static_cast<std::size_t>(len));
    return true;
}

bool snmp_error_response(snmp_packet* pkt, const request_layout& l, int status, int index) {
    const_cast<std::uint8_t*>(l.pdu)[0] = SNMP_PDU_RESPONSE;
    if (!reencode(l.status, l.status_len, status) || !reencode(l.index, l.index_len, index))
        return false;
    std::uint8_t* r = pkt->response;
    const std::uint8_t* rend = r + SNMP_MAX_PACKET;
    r = build_message_header(pkt, r, rend);
    long pdu_len = l.pdu_end - l.pdu;
    if (!r || pdu_len > rend - r)
        return false;
    std::memcpy(r, l.pdu, static_cast<std::size_t>(pdu_len));
    r += pdu_len;
    if (!patch_header(pkt->response, BER_SEQUENCE, r))
        return false;
    pkt->response_end = r;
    pkt->response_len = static_cast<int>(r - pkt->response);
    return true;
}

bool community_matches(snmp_packet* pkt, bool* read_only) {
    for (int i = 0; i < community_table.count; ++i) {
        const community_entry& e = community_table.entries[i];
        if (e.length == pkt->community_len &&
            std::memcmp(e.name, pkt->community, static_cast<std::size_t>(e.length)) == 0) {
            pkt->community_number = e.number;
            *read_only = e.read_only;
            return true;
        }
    }
    return false;
}

}  // namespace

void snmp_set_mib(const mib_subtree* table, int count) {
    g_mib = table;
    g_mib_count = count;
}

void snmp_set_store_lock(void (*lock)(), void (*unlock)()) {
    g_store_lock = lock;
    g_store_unlock = unlock;
}

int snmp_add_community(const char* name, int length, bool read_only) {
    if (length > SNMP_COMMUNITY_MAX)
        return -1;
    for (int i = 0; i < community_table.count; ++i) {
        const community_entry& e = community_table.entries[i];
        if (e.length == length && std::memcmp(e.name, name, static_cast<std::size_t>(length)) == 0)
            return 1;
    }
    if (community_table.count >= SNMP_COMMUNITIES)
        return -2;
    community_entry& e = community_table.entries[community_table.count];
    std::memcpy(e.name, name, static_cast<std::size_t>(length));
    e.name[length] = 0;
    e.length = length;
    e.number = ++community_table.count;
    e.read_only = read_only;
    return 0;
}

void snmp_clear_communities() { std::memset(&community_table, 0, sizeof community_table); }

int oid_compare(const std::uint32_t* a, int alen, const std::uint32_t* b, int blen) {
    int n = alen < blen ? alen : blen;
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    if (alen == blen)
        return 0;
    return alen < blen ? -1 : 1;
}

int oid_compare_prefix(const std::uint32_t* a, int alen, const std::uint32_t* b, int blen) {
    int n = alen < blen ? alen : blen;
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return alen < blen ? -1 : 0;
}

const std::uint8_t* find_variable(oid_name* name, int exact, std::uint8_t* type, int* len,
                                  std::uint8_t* access, snmp_write_fn* write) {
    for (int s = 0; s < g_mib_count; ++s) {
        const mib_subtree& st = g_mib[s];
        int c = oid_compare_prefix(name->sub, name->count, st.prefix, st.prefix_count);
        if (!(c == 0 || (!exact && c < 0)))
            continue;
        const std::uint8_t* row = reinterpret_cast<const std::uint8_t*>(st.variables);
        for (int v = 0; v < st.variable_count; ++v, row += st.variable_size) {
            const mib_variable& var = *reinterpret_cast<const mib_variable*>(row);
            oid_name cand;
            std::memcpy(cand.sub, st.prefix, static_cast<std::size_t>(st.prefix_count) * 4);
            std::memcpy(cand.sub + st.prefix_count, var.suffix,
                        static_cast<std::size_t>(var.suffix_count) * 4);
            cand.count = st.prefix_count + var.suffix_count;
            const std::uint8_t* value = nullptr;
            int vlen = 0;
            snmp_write_fn w = nullptr;
            if (var.access & MIB_SCALAR) {
                int k = oid_compare(name->sub, name->count, cand.sub, cand.count);
                if (exact ? k != 0 : k >= 0)
                    continue;
                value = var.scalar(&vlen, &w);
            } else {
                int k = oid_compare_prefix(name->sub, name->count, cand.sub, cand.count);
                if (!(k == 0 || (!exact && k < 0)))
                    continue;
                value = var.column(&vlen, &cand, name, exact, &w);
            }
            if (!value)
                continue;
            *name = cand;
            *type = var.type;
            *len = vlen;
            *access = var.access;
            *write = w;
            return value;
        }
    }
    return nullptr;
}

bool snmp_process_message(snmp_packet* pkt) {
    pkt->response_len = 0;
    ++snmp_counters.snmpInPkts;
    const std::uint8_t* p = pkt->request;
    const std::uint8_t* end = p + pkt->request_len;
    std::uint8_t tag;
    std::uint32_t len;
    std::int32_t version;
    p = ber_parse_header(p, end, &tag, &len);
    if (p && tag == BER_SEQUENCE) {
        end = p + len;
        p = ber_parse_int(p, end, &tag, &version);
    }
    if (!p || tag != BER_INTEGER) {
        ++snmp_counters.snmpInASNParseErrs;
        return false;
    }
    if (version != 0 && version != 1) {
        ++snmp_counters.snmpInBadVersions;
        return false;
    }
    pkt->version = version;
    pkt->community_len = SNMP_COMMUNITY_MAX;
    p = ber_parse_string(p, end, &tag, pkt->community, &pkt->community_len);
    bool read_only = false;
    if (!p || tag != BER_OCTET_STRING || !community_matches(pkt, &read_only)) {
        ++snmp_counters.snmpInBadCommunityNames;
        return false;
    }
    std::uint8_t* r = pkt->response;
    const std::uint8_t* rend = r + SNMP_MAX_PACKET;
    std::uint8_t* msg_head = r;
    r = build_message_header(pkt, r, rend);

    request_layout l;
    l.pdu = p;
    p = ber_parse_header(p, end, &tag, &len);
    if (!p) {
        ++snmp_counters.snmpInASNParseErrs;
        return false;
    }
    pkt->pdu_tag = tag;
    bool accepted = tag == SNMP_PDU_GET || tag == SNMP_PDU_GETNEXT || tag == SNMP_PDU_SET ||
                    (tag == SNMP_PDU_GETBULK && version == 1);
    if (!accepted)
        return false;
    l.pdu_end = p + len;
    std::int32_t status, index;
    p = ber_parse_int(p, l.pdu_end, &tag, &pkt->request_id);
    bool ok = p && tag == BER_INTEGER;
    if (ok) {
        l.status = p;
        p = ber_parse_int(p, l.pdu_end, &tag, &status);
        ok = p && tag == BER_INTEGER;
    }
    if (ok) {
        l.status_len = static_cast<int>(p - l.status);
        l.index = p;
        p = ber_parse_int(p, l.pdu_end, &tag, &index);
        ok = p && tag == BER_INTEGER;
    }
    if (!ok) {
        ++snmp_counters.snmpInASNParseErrs;
        return false;
    }
    l.index_len = static_cast<int>(p - l.index);

    std::uint8_t* pdu_head = r;
    if (r)
        r = ber_build_header(r, rend, SNMP_PDU_RESPONSE, 0);
    if (r)
        r = ber_build_int(r, rend, BER_INTEGER, pkt->request_id);
    if (r)
        r = ber_build_int(r, rend, BER_INTEGER, 0);
    if (r)
        r = ber_build_int(r, rend, BER_INTEGER, 0);
    if (!r)
        return false;

    int err = SNMP_ERR_NOERROR;
    int err_index = 0;
    if (pkt->pdu_tag == SNMP_PDU_SET) {
        for (int phase = 0; phase <= 2 && err == SNMP_ERR_NOERROR; ++phase) {
            std::uint8_t* out = r;
            err = snmp_process_varbinds(pkt, p, l.pdu_end, &out, INT_MAX, 0, phase, read_only,
                                        &err_index);
        }
        std::uint8_t* out = r;
        int ignored;
        snmp_process_varbinds(pkt, p, l.pdu_end, &out, INT_MAX, 0, err ? 4 : 3, read_only,
                              &ignored);
        if (err == SNMP_ERR_NOERROR)
            return snmp_error_response(pkt, l, 0, 0);
    } else {
        int non_repeaters = INT_MAX, max_repetitions = 0;
        if (pkt->pdu_tag == SNMP_PDU_GETBULK) {
            non_repeaters = status < 0 ? 0 : status;
            max_repetitions = index < 0 ? 0 : index;
        }
        err = snmp_process_varbinds(pkt, p, l.pdu_end, &r, non_repeaters, max_repetitions, -1,
                                    read_only, &err_index);
        if (err == SNMP_ERR_NOERROR) {
            if (!patch_header(pdu_head, SNMP_PDU_RESPONSE, r) ||
                !patch_header(msg_head, BER_SEQUENCE, r))
                return false;
            pkt->response_end = r;
            pkt->response_len = static_cast<int>(r - pkt->response);
            return true;
        }
    }
    if (err == SNMP_ERR_TOOBIG && version == 1)
        return snmp_toobig_response(pkt);
    if ((err >= 1 && err <= 9) || (err >= 16 && err <= 23))
        return snmp_error_response(pkt, l, err, err_index);
    if (err == SNMP_ERR_PARSE)
        ++snmp_counters.snmpInASNParseErrs;
    return false;
}

int snmp_open_agent_socket(int port) {
    if (port == 0) {
        std::fputs("The specified port is '0'\n", stderr);
        end_process(1);
    }
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        std::perror("socket");
        end_process(2);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        std::perror("bind");
        close(s);
        return -1;
    }
    return s;
}

void snmp_handle_datagram(int sock) {
    snmp_packet* pkt = &g_packet;
    std::memset(pkt, 0, sizeof *pkt);
    pkt->sender_len = sizeof pkt->sender;
    ssize_t n = recvfrom(sock, pkt->request, sizeof pkt->request, 0,
                         reinterpret_cast<sockaddr*>(&pkt->sender), &pkt->sender_len);
    if (n < 0) {
        std::perror("recvfrom");
        return;
    }
    pkt->request_len = static_cast<int>(n);
    if (!snmp_process_message(pkt))
        return;
    if (sendto(sock, pkt->response, static_cast<std::size_t>(pkt->response_len), 0,
               reinterpret_cast<sockaddr*>(&pkt->sender), pkt->sender_len) < 0)
        std::perror("sendto");
}
