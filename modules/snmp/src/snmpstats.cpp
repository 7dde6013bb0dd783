// Counting on the agent thread, buckets on the statistics thread.
#include "snmpstats.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

const char* const snmp_method_table[SNMP_METHODS] = {
    "GET",  "PUT",      "POST",      "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH",
    "PROPFIND", "PROPPATCH", "MKCOL", "COPY",  "MOVE",    "LOCK",    "UNLOCK"};

const int snmp_status_table[SNMP_STATUSES] = {
    100, 101, 102, 200, 201, 202, 203, 204, 205, 206, 207, 300, 301, 302, 303, 304,
    305, 307, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413,
    414, 415, 416, 417, 422, 423, 424, 500, 501, 502, 503, 504, 505, 506, 507, 510};

namespace {

struct doc_entry {
    std::string key;
    doc_record record;
};

// In order of first appearance for the buckets, indexed for the lookup.
std::vector<doc_entry>& dictionary() {
    static std::vector<doc_entry> d;
    return d;
}
std::unordered_map<std::string, std::size_t>& dictionary_index() {
    static std::unordered_map<std::string, std::size_t> i;
    return i;
}

template <class T>
void put(std::uint8_t* out, std::size_t at, const T& v) {
    std::memcpy(out + at, &v, sizeof v);
}
template <class T>
void get(const std::uint8_t* in, std::size_t at, T* v) {
    std::memcpy(v, in + at, sizeof *v);
}

void add_carry(std::uint32_t* high, std::uint32_t* low, std::uint32_t n) {
    std::uint32_t before = *low;
    *low += n;
    if (*low < before)
        ++*high;
}

template <class Key>
void topn_insert(doc_record* list, int n, const doc_record& d, Key key) {
    if (n <= 0)
        return;
    for (int i = 0; i <= n - 3; ++i) {
        if (key(d) >= key(list[i])) {
            std::memmove(&list[i + 1], &list[i], sizeof(doc_record) * static_cast<std::size_t>(n - 1 - i));
            list[i] = d;
            return;
        }
    }
    int at = n - 2 > 0 ? n - 2 : 0;
    if (key(d) >= key(list[at]))
        list[at] = d;
}

}  // namespace

int snmp_method_index(const char* method) {
    if (!method)
        return -1;
    for (int i = 0; i < SNMP_METHODS; ++i) {
        if (std::strcmp(method, snmp_method_table[i]) == 0)
            return i;
    }
    return -1;
}

int snmp_status_index(int status) {
    for (int i = 0; i < SNMP_STATUSES; ++i) {
        if (snmp_status_table[i] == status)
            return i;
    }
    return -1;
}

void snmp_record_encode(const snmp_request_record& r, std::uint8_t out[SNMP_RECORD_SIZE]) {
    std::memset(out, 0, SNMP_RECORD_SIZE);
    put(out, 0, r.vhost_index);
    put(out, 4, r.time);
    put(out, 8, r.method_index);
    put(out, 12, r.status_index);
    put(out, 16, r.request_bytes);
    put(out, 20, r.response_bytes);
    std::memcpy(out + 24, r.uri, sizeof r.uri);
    std::memcpy(out + 280, r.host_tag, sizeof r.host_tag);
}

bool snmp_record_decode(const std::uint8_t* in, std::size_t n, snmp_request_record* r) {
    if (n != SNMP_RECORD_SIZE)
        return false;
    get(in, 0, &r->vhost_index);
    get(in, 4, &r->time);
    get(in, 8, &r->method_index);
    get(in, 12, &r->status_index);
    get(in, 16, &r->request_bytes);
    get(in, 20, &r->response_bytes);
    std::memcpy(r->uri, in + 24, sizeof r->uri);
    std::memcpy(r->host_tag, in + 280, sizeof r->host_tag);
    // What another sender wrote need not be terminated.
    r->uri[sizeof r->uri - 1] = 0;
    r->host_tag[sizeof r->host_tag - 1] = 0;
    return true;
}

int snmp_clamp(std::int32_t value, int limit) {
    if (value < 0)
        return 0;
    return value > limit ? limit : value;
}

std::mutex& snmp_stats_lock() {
    static std::mutex m;
    return m;
}

void snmp_alloc_stats(server_rec* servers) {
    for (server_rec* s = servers; s; s = s->next) {
        auto* st = static_cast<snmp_vhost_stats*>(std::calloc(1, sizeof(snmp_vhost_stats)));
        if (st) {
            st->lastn_size = 25;
            st->lastn_lock = 1;
            st->buckets = 2;
            st->bucket_interval = 90000;
            st->topn_size = 25;
        }
        s->snmp_stats = st;
    }
}

server_rec* snmp_find_server(server_rec* servers, std::int32_t vhost_index) {
    for (server_rec* s = servers; s; s = s->next) {
        if (s->snmp_vhost_index == vhost_index)
            return s;
    }
    return nullptr;
}

void snmp_count_record(server_rec* servers, const snmp_request_record& r) {
    server_rec* s = snmp_find_server(servers, r.vhost_index);
    if (!s || !s->snmp_stats)
        return;
    auto* st = static_cast<snmp_vhost_stats*>(s->snmp_stats);
    ++st->requests;
    ++st->responses;
    add_carry(&st->in_bytes_high, &st->in_bytes_low, r.request_bytes);
    add_carry(&st->out_bytes_high, &st->out_bytes_low, r.response_bytes);
    if (r.method_index >= 0 && r.method_index < SNMP_METHODS) {
        snmp_counter_row& m = st->methods[r.method_index];
        ++m.count;
        m.bytes = r.request_bytes;
        m.last_time = r.time;
    }
    if (r.status_index >= 0 && r.status_index < SNMP_STATUSES) {
        snmp_counter_row& m = st->statuses[r.status_index];
        ++m.count;
        m.bytes = r.response_bytes;
        m.last_time = r.time;
    }
    ++st->lastn_counter;
    lastn_entry& e = st->lastn[st->lastn_counter % SNMP_LASTN];
    std::memcpy(e.uri, r.uri, sizeof e.uri);
    e.time = r.time;
    e.method_index = r.method_index;
    e.status_index = r.status_index;
    std::memcpy(e.host_tag, r.host_tag, sizeof e.host_tag);
    e.request_bytes = r.request_bytes;

    std::string key(r.uri, strnlen(r.uri, sizeof r.uri));
    std::lock_guard<std::mutex> hold(snmp_stats_lock());
    auto& index = dictionary_index();
    auto found = index.find(key);
    if (found != index.end()) {
        doc_record& d = dictionary()[found->second].record;
        ++d.accesses;
        d.bytes += r.request_bytes;
        d.status_index = r.status_index;
        d.time = r.time;
        return;
    }
    if (dictionary().size() >= SNMP_DICTIONARY_MAX)
        return;
    doc_entry entry;
    entry.key = key;
    std::memset(&entry.record, 0, sizeof entry.record);
    std::memcpy(entry.record.uri, key.data(), key.size());
    entry.record.accesses = 1;
    entry.record.bytes = r.request_bytes;
    entry.record.status_index = r.status_index;
    entry.record.time = r.time;
    try {
        dictionary().push_back(std::move(entry));
        index.emplace(key, dictionary().size() - 1);
    } catch (const std::bad_alloc&) {
        if (dictionary().size() > index.size())
            dictionary().pop_back();
    }
}

std::size_t snmp_dictionary_size() {
    std::lock_guard<std::mutex> hold(snmp_stats_lock());
    return dictionary().size();
}

void snmp_dictionary_clear() {
    std::lock_guard<std::mutex> hold(snmp_stats_lock());
    dictionary().clear();
    dictionary_index().clear();
}

void topn_insert_by_accesses(doc_record* list, int n, const doc_record& d) {
    topn_insert(list, n, d,
                [](const doc_record& r) { return static_cast<std::uint32_t>(r.accesses); });
}

void topn_insert_by_bytes(doc_record* list, int n, const doc_record& d) {
    topn_insert(list, n, d, [](const doc_record& r) { return r.bytes; });
}

void snmp_compute_buckets(server_rec* servers, std::uint32_t now) {
    std::lock_guard<std::mutex> hold(snmp_stats_lock());
    for (server_rec* s = servers; s; s = s->next) {
        auto* st = static_cast<snmp_vhost_stats*>(s->snmp_stats);
        if (!st)
            continue;
        ++st->bucket_counter;
        stat_bucket& b = st->bucket[st->bucket_counter % SNMP_BUCKETS];
        std::memset(&b, 0, sizeof b);
        b.start_time = now;
        int n = snmp_clamp(st->topn_size, SNMP_TOPN);
        for (const doc_entry& e : dictionary()) {
            topn_insert_by_accesses(b.top_accesses, n, e.record);
            topn_insert_by_bytes(b.top_bytes, n, e.record);
            b.accesses += static_cast<std::uint32_t>(e.record.accesses);
            ++b.documents;
            b.bytes += e.record.bytes;
        }
    }
}
