// The MIB's handlers. Rows are visited in ascending index order; a row whose
// value is absent is passed over in next mode.
#include "snmpmib.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "snmpstats.h"

#ifndef SNMP_PRODUCT_TOKEN
#define SNMP_PRODUCT_TOKEN "Server/0"
#endif

snmp_mib_state snmp_mib;

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// Computed values live here until the next handler call.
alignas(8) u8 scratch[SNMP_URI_MAX + 16];
char sysname[52];
std::int32_t auth_traps = 2;

const char kBanner[] = SNMP_PRODUCT_TOKEN " Apache/1.3.12 - HTTP/1.1 - SNMP module 1.3.0";

u8* int_value(std::int32_t v, int* len) {
    std::memcpy(scratch, &v, 4);
    *len = 4;
    return scratch;
}

u8* text_value(const char* s, std::size_t max, int* len) {
    std::size_t n = s ? strnlen(s, std::min(max, sizeof scratch)) : 0;
    std::memcpy(scratch, s ? s : "", n);
    *len = static_cast<int>(n);
    return scratch;
}

u8* time_value(u32 t, int* len) {
    snmp_date_and_time(t, scratch);
    *len = 8;
    return scratch;
}

struct cursor {
    oid_name* inst;
    const oid_name* name;
    int exact;
    int base;
    int* len;
};

// 1: the row answers; 0: go on; -1: the exact row has no value.
template <class F>
int try_row(cursor& c, const u32* idx, int n, F value, u8** out) {
    if (c.base + n > SNMP_NAME_CAPACITY)
        return 0;
    std::memcpy(c.inst->sub + c.base, idx, static_cast<std::size_t>(n) * 4);
    c.inst->count = c.base + n;
    int k = oid_compare(c.inst->sub, c.inst->count, c.name->sub, c.name->count);
    if (c.exact ? k != 0 : k <= 0)
        return 0;
    *out = value(c.len);
    if (*out)
        return 1;
    return c.exact ? -1 : 0;
}

snmp_vhost_stats* stats_of(server_rec* s) { return static_cast<snmp_vhost_stats*>(s->snmp_stats); }
u32 server_index(server_rec* s) { return static_cast<u32>(s->snmp_vhost_index) + 1; }

// One-level server tables; with_stats: only servers that have a block.
template <class F>
u8* server_rows(oid_name* inst, const oid_name* name, int exact, int* len, bool with_stats, F value) {
    cursor c{inst, name, exact, inst->count, len};
    u8* out = nullptr;
    for (server_rec* s = snmp_mib.servers; s; s = s->next) {
        if (with_stats && !s->snmp_stats)
            continue;
        u32 idx[1] = {server_index(s)};
        int r = try_row(c, idx, 1, [&](int* l) { return value(s, l); }, &out);
        if (r)
            return r > 0 ? out : nullptr;
    }
    return nullptr;
}

// Two-level tables: rows(s, st, emit) offers a server's rows in index order
// and stops when emit answers true (the row answered, or the exact row has
// no value). Servers without statistics have no rows.
template <class Rows>
u8* stats_rows(oid_name* inst, const oid_name* name, int exact, int* len, Rows rows) {
    cursor c{inst, name, exact, inst->count, len};
    u8* out = nullptr;
    int r = 0;
    for (server_rec* s = snmp_mib.servers; s; s = s->next) {
        snmp_vhost_stats* st = stats_of(s);
        if (!st)
            continue;
        // A server wholly before the name in next mode: none of its rows qualifies.
        if (!exact && name->count > c.base && oid_compare(inst->sub, c.base, name->sub, c.base) == 0 &&
            name->sub[c.base] > server_index(s))
            continue;
        rows(s, st, [&](const u32* idx, int n, auto value) {
            r = try_row(c, idx, n, value, &out);
            return r != 0;
        });
        if (r)
            return r > 0 ? out : nullptr;
    }
    return nullptr;
}

// --- system group ---

u8* sys_descr(int* len, snmp_write_fn* w) {
    *w = nullptr;
    *len = static_cast<int>(std::strlen(snmp_mib.descr));
    return reinterpret_cast<u8*>(snmp_mib.descr);
}
u8* sys_object_id(int* len, snmp_write_fn* w) {
    static const u32 id[] = {1, 3, 6, 1, 4, 1, 1847, 2, 1};
    *w = nullptr;
    *len = sizeof id;
    return reinterpret_cast<u8*>(const_cast<u32*>(id));
}
u8* sys_up_time(int* len, snmp_write_fn* w) {
    *w = nullptr;
    auto since = std::chrono::steady_clock::now() - snmp_mib.start;
    auto cs = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() / 10;
    u32 v = static_cast<u32>(cs);
    std::memcpy(scratch, &v, 4);
    *len = 4;
    return scratch;
}
u8* sys_contact(int* len, snmp_write_fn* w) {
    *w = nullptr;
    *len = static_cast<int>(std::strlen(snmp_mib.contact));
    return reinterpret_cast<u8*>(snmp_mib.contact);
}
u8* sys_name(int* len, snmp_write_fn* w) {
    *w = nullptr;
    std::memset(sysname, 0, sizeof sysname);
    if (gethostname(sysname, 50) != 0) {
        std::memset(sysname, 0, sizeof sysname);
        *len = 4;
    } else {
        sysname[50] = 0;
        *len = static_cast<int>(std::strlen(sysname));
    }
    return reinterpret_cast<u8*>(sysname);
}
u8* sys_location(int* len, snmp_write_fn* w) {
    *w = nullptr;
    *len = static_cast<int>(std::strlen(snmp_mib.location));
    return reinterpret_cast<u8*>(snmp_mib.location);
}
u8* sys_services(int* len, snmp_write_fn* w) {
    *w = nullptr;
    return int_value(76, len);
}
u8* absent_scalar(int*, snmp_write_fn* w) {
    *w = nullptr;
    return nullptr;
}

const mib_variable system_vars[] = {
    {BER_OCTET_STRING, 0x05, sys_descr, nullptr, 2, {1, 0}},
    {BER_OID, 0x05, sys_object_id, nullptr, 2, {2, 0}},
    {SNMP_TIMETICKS, 0x05, sys_up_time, nullptr, 2, {3, 0}},
    {BER_OCTET_STRING, 0x09, sys_contact, nullptr, 2, {4, 0}},
    {BER_OCTET_STRING, 0x09, sys_name, nullptr, 2, {5, 0}},
    {BER_OCTET_STRING, 0x09, sys_location, nullptr, 2, {6, 0}},
    {BER_INTEGER, 0x05, sys_services, nullptr, 2, {7, 0}},
    {SNMP_TIMETICKS, 0x05, absent_scalar, nullptr, 2, {8, 0}},
    {BER_OID, 0x05, absent_scalar, nullptr, 3, {9, 1, 2}},
    {BER_OCTET_STRING, 0x05, absent_scalar, nullptr, 3, {9, 1, 3}},
    {SNMP_TIMETICKS, 0x05, absent_scalar, nullptr, 3, {9, 1, 4}},
};

// --- snmp group ---

template <std::uint32_t snmp_agent_counters::*field>
u8* counter(int* len, snmp_write_fn* w) {
    *w = nullptr;
    *len = 4;
    return reinterpret_cast<u8*>(&(snmp_counters.*field));
}
u8* enable_auth_traps(int* len, snmp_write_fn* w) {
    *w = nullptr;
    auth_traps = 2;
    *len = 4;
    return reinterpret_cast<u8*>(&auth_traps);
}

const mib_variable snmp_vars[] = {
    {SNMP_COUNTER, 0x05, counter<&snmp_agent_counters::snmpInPkts>, nullptr, 2, {1, 0}},
    {SNMP_COUNTER, 0x05, counter<&snmp_agent_counters::snmpInBadVersions>, nullptr, 2, {3, 0}},
    {SNMP_COUNTER, 0x05, counter<&snmp_agent_counters::snmpInBadCommunityNames>, nullptr, 2, {4, 0}},
    {SNMP_COUNTER, 0x05, counter<&snmp_agent_counters::snmpInBadCommunityUses>, nullptr, 2, {5, 0}},
    {SNMP_COUNTER, 0x05, counter<&snmp_agent_counters::snmpInASNParseErrs>, nullptr, 2, {6, 0}},
    {BER_INTEGER, 0x09, enable_auth_traps, nullptr, 2, {30, 0}},
    {SNMP_COUNTER, 0x05, counter<&snmp_agent_counters::snmpSilentDrops>, nullptr, 2, {31, 0}},
    {SNMP_COUNTER, 0x05, counter<&snmp_agent_counters::snmpProxyDrops>, nullptr, 2, {32, 0}},
};

// --- service table ---

template <int col>
u8* service(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    return server_rows(inst, name, exact, len, false, [](server_rec* s, int* l) -> u8* {
        switch (col) {
        case 2:
            return text_value(kBanner, SNMP_TEXT_MAX, l);
        case 3:
            return text_value(s->server_admin, SNMP_TEXT_MAX, l);
        case 4: {
            static const u32 tcp80[] = {1, 3, 6, 1, 2, 1, 6, 80};
            std::memcpy(scratch, tcp80, sizeof tcp80);
            *l = sizeof tcp80;
            return scratch;
        }
        case 5:
            return text_value(s->server_hostname, SNMP_TEXT_MAX, l);
        case 6:
            return int_value(1, l);
        case 7:
        case 9: {
            time_t* t = snmp_mib.core.restart_time ? snmp_mib.core.restart_time() : nullptr;
            return time_value(t ? static_cast<u32>(*t) : 0, l);
        }
        case 8: {
            scoreboard* sb = snmp_mib.core.scoreboard_image ? snmp_mib.core.scoreboard_image() : nullptr;
            if (!sb || s->snmp_vhost_index < 0 || s->snmp_vhost_index >= HARD_VIRTUAL_HOST_MAX)
                return nullptr;
            return int_value(static_cast<std::int32_t>(sb->vhosts[s->snmp_vhost_index].status), l);
        }
        default:
            return nullptr;
        }
    });
}

// --- summary table ---

template <int col>
u8* summary(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    return server_rows(inst, name, exact, len, true, [](server_rec* s, int* l) -> u8* {
        snmp_vhost_stats* st = stats_of(s);
        const u32 v[] = {st->requests,      0,                 0,
                         st->responses,     st->in_bytes_high, st->in_bytes_low,
                         st->out_bytes_high, st->out_bytes_low};
        if (col == 2 || col == 3)
            return nullptr;
        return int_value(static_cast<std::int32_t>(v[col - 1]), l);
    });
}

u8* counter_row_value(const snmp_counter_row& r, int col, int* l) {
    switch (col) {
    case 2:
        return int_value(static_cast<std::int32_t>(r.count), l);
    case 3:
        return int_value(static_cast<std::int32_t>(r.bytes), l);
    case 4:
        return time_value(r.last_time, l);
    default:
        return nullptr;
    }
}

// Methods in the order of their string index: length, then characters.
const int* methods_by_index() {
    static int order[SNMP_METHODS];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < SNMP_METHODS; ++i)
            order[i] = i;
        std::sort(order, order + SNMP_METHODS, [](int a, int b) {
            std::size_t la = std::strlen(snmp_method_table[a]), lb = std::strlen(snmp_method_table[b]);
            if (la != lb)
                return la < lb;
            return std::strcmp(snmp_method_table[a], snmp_method_table[b]) < 0;
        });
    });
    return order;
}

template <int col>
u8* request_in(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    const int* order = methods_by_index();
    return stats_rows(inst, name, exact, len, [&](server_rec* s, snmp_vhost_stats* st, auto emit) {
        for (int k = 0; k < SNMP_METHODS; ++k) {
            int m = order[k];
            const char* text = snmp_method_table[m];
            u32 idx[16];
            int n = 0;
            idx[n++] = server_index(s);
            idx[n++] = static_cast<u32>(std::strlen(text));
            for (const char* p = text; *p; ++p)
                idx[n++] = static_cast<unsigned char>(*p);
            if (emit(idx, n, [&](int* l) { return counter_row_value(st->methods[m], col, l); }))
                return;
        }
    });
}

u8* always_empty(int*, oid_name*, const oid_name*, int, snmp_write_fn* w) {
    *w = nullptr;
    return nullptr;
}

template <int col>
u8* response_out(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    return stats_rows(inst, name, exact, len, [&](server_rec* s, snmp_vhost_stats* st, auto emit) {
        for (int i = 0; i < SNMP_STATUSES; ++i) {
            u32 idx[2] = {server_index(s), static_cast<u32>(snmp_status_table[i])};
            if (emit(idx, 2, [&](int* l) { return counter_row_value(st->statuses[i], col, l); }))
                return;
        }
    });
}

// --- document control ---

template <int col>
u8* doc_control(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    return server_rows(inst, name, exact, len, true, [](server_rec* s, int* l) -> u8* {
        snmp_vhost_stats* st = stats_of(s);
        *l = 4;
        switch (col) {
        case 1:
            return reinterpret_cast<u8*>(&st->lastn_size);
        case 2:
            return reinterpret_cast<u8*>(&st->lastn_lock);
        case 3:
            return reinterpret_cast<u8*>(&st->buckets);
        case 4:
            return reinterpret_cast<u8*>(&st->bucket_interval);
        case 5:
            return reinterpret_cast<u8*>(&st->topn_size);
        default:
            return nullptr;
        }
    });
}

// --- last-N documents ---

u8* last_n_value(const lastn_entry& e, int col, int* l) {
    switch (col) {
    case 2:
        return text_value(e.uri, sizeof e.uri, l);
    case 3:
        return time_value(e.time, l);
    case 4:
        return text_value(e.method_index >= 0 && e.method_index < SNMP_METHODS
                              ? snmp_method_table[e.method_index]
                              : "",
                          16, l);
    case 5:
        if (e.status_index < 0 || e.status_index >= SNMP_STATUSES)
            return nullptr;
        return int_value(snmp_status_table[e.status_index], l);
    case 7:
        return int_value(static_cast<std::int32_t>(e.request_bytes), l);
    default:
        return nullptr;
    }
}

template <int col>
u8* last_n(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    return stats_rows(inst, name, exact, len, [&](server_rec* s, snmp_vhost_stats* st, auto emit) {
        u32 count = st->lastn_counter;
        u32 size = static_cast<u32>(snmp_clamp(st->lastn_size, SNMP_LASTN));
        u32 first = count > size ? count - size + 1 : 1;
        for (u32 n = first; n <= count && n != 0; ++n) {
            const lastn_entry& e = st->lastn[n % SNMP_LASTN];
            u32 idx[2] = {server_index(s), n};
            if (emit(idx, 2, [&](int* l) { return last_n_value(e, col, l); }))
                return;
        }
    });
}

// --- buckets and top-N ---

void visible_buckets(snmp_vhost_stats* st, u32* first, u32* last) {
    u32 count = st->bucket_counter;
    u32 size = static_cast<u32>(snmp_clamp(st->buckets, SNMP_BUCKETS));
    *first = count > size ? count - size + 1 : 1;
    *last = count;
}

u8* bucket_value(const stat_bucket& b, int col, int* l) {
    switch (col) {
    case 2:
        return time_value(b.start_time, l);
    case 3:
        return int_value(static_cast<std::int32_t>(b.accesses), l);
    case 4:
        return int_value(static_cast<std::int32_t>(b.documents), l);
    case 5:
        return int_value(static_cast<std::int32_t>(b.bytes), l);
    default:
        return nullptr;
    }
}

template <int col>
u8* bucket(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    std::lock_guard<std::mutex> hold(snmp_stats_lock());
    return stats_rows(inst, name, exact, len, [&](server_rec* s, snmp_vhost_stats* st, auto emit) {
        u32 first, last;
        visible_buckets(st, &first, &last);
        for (u32 n = first; n <= last && n != 0; ++n) {
            const stat_bucket& b = st->bucket[n % SNMP_BUCKETS];
            u32 idx[2] = {server_index(s), n};
            if (emit(idx, 2, [&](int* l) { return bucket_value(b, col, l); }))
                return;
        }
    });
}

u8* top_n_value(const doc_record& d, int col, int* l) {
    switch (col) {
    case 2:
        return text_value(d.uri, sizeof d.uri, l);
    case 3:
        return int_value(d.accesses, l);
    case 4:
        return int_value(static_cast<std::int32_t>(d.bytes), l);
    case 5:
        if (d.status_index < 0 || d.status_index >= SNMP_STATUSES)
            return nullptr;
        return int_value(snmp_status_table[d.status_index], l);
    default:
        return nullptr;
    }
}

template <int col, bool by_bytes>
u8* top_n(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    std::lock_guard<std::mutex> hold(snmp_stats_lock());
    return stats_rows(inst, name, exact, len, [&](server_rec* s, snmp_vhost_stats* st, auto emit) {
        u32 first, last;
        visible_buckets(st, &first, &last);
        u32 topn = static_cast<u32>(snmp_clamp(st->topn_size, SNMP_TOPN));
        for (u32 n = first; n <= last && n != 0; ++n) {
            const stat_bucket& b = st->bucket[n % SNMP_BUCKETS];
            u32 ranks = std::min(b.documents, topn);
            for (u32 rank = 1; rank <= ranks; ++rank) {
                const doc_record& d = by_bytes ? b.top_bytes[rank - 1] : b.top_accesses[rank - 1];
                u32 idx[3] = {server_index(s), n, rank};
                if (emit(idx, 3, [&](int* l) { return top_n_value(d, col, l); }))
                    return;
            }
        }
    });
}

// --- worker threads ---

template <int col>
u8* thread_status(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    scoreboard* sb = snmp_mib.core.scoreboard_image ? snmp_mib.core.scoreboard_image() : nullptr;
    if (!sb || !snmp_mib.core.threads_per_child)
        return nullptr;
    int threads = std::min(snmp_mib.core.threads_per_child(), HARD_THREAD_LIMIT);
    cursor c{inst, name, exact, inst->count, len};
    u8* out = nullptr;
    for (int t = 1; t <= threads; ++t) {
        u32 idx[1] = {static_cast<u32>(t)};
        int r = try_row(c, idx, 1,
                        [&](int* l) -> u8* {
                            if (snmp_mib.core.sync_scoreboard)
                                snmp_mib.core.sync_scoreboard();
                            const short_score& ss = sb->servers[t - 1];
                            std::int32_t v = 0;
                            switch (col) {
                            case 3:
                                v = ss.status;
                                break;
                            case 4:
                                v = static_cast<std::int32_t>(ss.start_time);
                                break;
                            case 5:
                                v = static_cast<std::int32_t>(ss.access_count);
                                break;
                            case 6:
                                v = static_cast<std::int32_t>(ss.bytes_served);
                                break;
                            case 7:
                            case 8: {
                                const char* text = col == 7 ? ss.client : ss.request;
                                std::size_t cap = col == 7 ? sizeof ss.client : sizeof ss.request;
                                if (strnlen(text, cap) == 0)
                                    return nullptr;
                                return text_value(text, cap, l);
                            }
                            case 9:
                                if (!ss.vhostrec || !ss.vhostrec->server_hostname ||
                                    !*ss.vhostrec->server_hostname)
                                    return nullptr;
                                return text_value(ss.vhostrec->server_hostname, SNMP_TEXT_MAX, l);
                            default:
                                return nullptr;
                            }
                            return v ? int_value(v, l) : nullptr;
                        },
                        &out);
        if (r)
            return r > 0 ? out : nullptr;
    }
    return nullptr;
}

#define COL(type, access, handler, n) \
    { type, access, nullptr, handler, 1, { n } }

const mib_variable service_vars[] = {
    COL(BER_OCTET_STRING, 0x06, service<2>, 2), COL(BER_OCTET_STRING, 0x06, service<3>, 3),
    COL(BER_OID, 0x06, service<4>, 4),          COL(BER_OCTET_STRING, 0x06, service<5>, 5),
    COL(BER_INTEGER, 0x06, service<6>, 6),      COL(BER_OCTET_STRING, 0x06, service<7>, 7),
    COL(BER_INTEGER, 0x06, service<8>, 8),      COL(BER_OCTET_STRING, 0x06, service<9>, 9),
};
const mib_variable summary_vars[] = {
    COL(SNMP_COUNTER, 0x06, summary<1>, 1), COL(SNMP_COUNTER, 0x06, summary<2>, 2),
    COL(SNMP_COUNTER, 0x06, summary<3>, 3), COL(SNMP_COUNTER, 0x06, summary<4>, 4),
    COL(SNMP_COUNTER, 0x06, summary<5>, 5), COL(SNMP_COUNTER, 0x06, summary<6>, 6),
    COL(SNMP_COUNTER, 0x06, summary<7>, 7), COL(SNMP_COUNTER, 0x06, summary<8>, 8),
};
const mib_variable request_in_vars[] = {
    COL(SNMP_COUNTER, 0x06, request_in<2>, 2),
    COL(SNMP_COUNTER, 0x06, request_in<3>, 3),
    COL(BER_OCTET_STRING, 0x06, request_in<4>, 4),
};
const mib_variable empty_vars[] = {
    COL(SNMP_COUNTER, 0x06, always_empty, 2),
    COL(SNMP_COUNTER, 0x06, always_empty, 3),
    COL(BER_OCTET_STRING, 0x06, always_empty, 4),
};
const mib_variable response_out_vars[] = {
    COL(SNMP_COUNTER, 0x06, response_out<2>, 2),
    COL(SNMP_COUNTER, 0x06, response_out<3>, 3),
    COL(BER_OCTET_STRING, 0x06, response_out<4>, 4),
};
const mib_variable doc_control_vars[] = {
    COL(BER_INTEGER, 0x0A, doc_control<1>, 1),    COL(BER_INTEGER, 0x0A, doc_control<2>, 2),
    COL(BER_INTEGER, 0x0A, doc_control<3>, 3),    COL(SNMP_TIMETICKS, 0x0A, doc_control<4>, 4),
    COL(BER_INTEGER, 0x0A, doc_control<5>, 5),
};
const mib_variable last_n_vars[] = {
    COL(BER_OCTET_STRING, 0x06, last_n<2>, 2), COL(BER_OCTET_STRING, 0x06, last_n<3>, 3),
    COL(BER_OCTET_STRING, 0x06, last_n<4>, 4), COL(BER_INTEGER, 0x06, last_n<5>, 5),
    COL(BER_OCTET_STRING, 0x06, last_n<6>, 6), COL(BER_INTEGER, 0x06, last_n<7>, 7),
};
const mib_variable bucket_vars[] = {
    COL(BER_OCTET_STRING, 0x06, bucket<2>, 2),
    COL(BER_INTEGER, 0x06, bucket<3>, 3),
    COL(BER_INTEGER, 0x06, bucket<4>, 4),
    COL(BER_INTEGER, 0x06, bucket<5>, 5),
};
const mib_variable top_accesses_vars[] = {
    COL(BER_OCTET_STRING, 0x06, (top_n<2, false>), 2),
    COL(BER_INTEGER, 0x06, (top_n<3, false>), 3),
    COL(BER_INTEGER, 0x06, (top_n<4, false>), 4),
    COL(BER_INTEGER, 0x06, (top_n<5, false>), 5),
};
const mib_variable top_bytes_vars[] = {
    COL(BER_OCTET_STRING, 0x06, (top_n<2, true>), 2),
    COL(BER_INTEGER, 0x06, (top_n<3, true>), 3),
    COL(BER_INTEGER, 0x06, (top_n<4, true>), 4),
    COL(BER_INTEGER, 0x06, (top_n<5, true>), 5),
};
const mib_variable thread_vars[] = {
    COL(BER_INTEGER, 0x06, thread_status<2>, 2),      COL(BER_INTEGER, 0x06, thread_status<3>, 3),
    COL(BER_INTEGER, 0x06, thread_status<4>, 4),      COL(BER_INTEGER, 0x06, thread_status<5>, 5),
    COL(BER_INTEGER, 0x06, thread_status<6>, 6),      COL(BER_OCTET_STRING, 0x06, thread_status<7>, 7),
    COL(BER_OCTET_STRING, 0x06, thread_status<8>, 8), COL(BER_OCTET_STRING, 0x06, thread_status<9>, 9),
};

#undef COL

#define VARS(v) v, static_cast<int>(sizeof v / sizeof v[0]), sizeof(mib_variable)

}  // namespace

const mib_subtree mib_subtree_table[SNMP_MIB_SUBTREES] = {
    {7, {1, 3, 6, 1, 2, 1, 1}, VARS(system_vars)},
    {7, {1, 3, 6, 1, 2, 1, 11}, VARS(snmp_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 1, 1, 1}, VARS(service_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 2, 1, 1}, VARS(summary_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 2, 2, 1}, VARS(request_in_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 2, 3, 1}, VARS(empty_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 2, 4, 1}, VARS(empty_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 2, 5, 1}, VARS(response_out_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 3, 1, 1}, VARS(doc_control_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 3, 2, 1}, VARS(last_n_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 3, 3, 1}, VARS(bucket_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 3, 4, 1}, VARS(top_accesses_vars)},
    {11, {1, 3, 6, 1, 2, 1, 8080, 1, 3, 5, 1}, VARS(top_bytes_vars)},
    {10, {1, 3, 6, 1, 4, 1, 4, 1, 1, 1}, VARS(thread_vars)},
};

const char* snmp_banner() { return kBanner; }

void snmp_mib_set_text(char* field, const char* text) {
    std::size_t n = strnlen(text, SNMP_TEXT_MAX);
    std::memcpy(field, text, n);
    field[n] = 0;
}

void snmp_mib_reset() {
    snmp_mib.enabled = false;
    snmp_mib.servers = nullptr;
    snmp_mib_set_text(snmp_mib.descr, kBanner);
    snmp_mib_set_text(snmp_mib.contact, "[no address given]");
    snmp_mib_set_text(snmp_mib.location, "Internet");
    snmp_mib.start = std::chrono::steady_clock::now();
}

void reset_vhost_status() {
    scoreboard* sb = snmp_mib.core.scoreboard_image ? snmp_mib.core.scoreboard_image() : nullptr;
    if (!snmp_mib.enabled || !sb)
        return;
    for (int i = 0; i < HARD_VIRTUAL_HOST_MAX; ++i)
        sb->vhosts[i].status = VHOST_RUNNING;
}

void snmp_date_and_time(std::uint32_t t, std::uint8_t out[8]) {
    std::memset(out, 0, 8);
    if (t == 0)
        return;
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    if (!gmtime_r(&tt, &tm))
        return;
    int year = tm.tm_year + 1900;
    out[0] = static_cast<u8>(year >> 8);
    out[1] = static_cast<u8>(year);
    out[2] = static_cast<u8>(tm.tm_mon + 1);
    out[3] = static_cast<u8>(tm.tm_mday);
    out[4] = static_cast<u8>(tm.tm_hour);
    out[5] = static_cast<u8>(tm.tm_min);
    out[6] = static_cast<u8>(tm.tm_sec > 60 ? 60 : tm.tm_sec);
    out[7] = 0;
}
