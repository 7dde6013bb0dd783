// The request statistics the agent keeps per server: what a request thread
// sends, how the agent thread counts it, and the buckets and top-N lists the
// statistics thread builds from the document dictionary.
#ifndef SNMPSTATS_H
#define SNMPSTATS_H

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "httpd.h"

constexpr int SNMP_METHODS = 15;
constexpr int SNMP_STATUSES = 48;
constexpr int SNMP_LASTN = 25;
constexpr int SNMP_BUCKETS = 5;
constexpr int SNMP_TOPN = 25;
constexpr int SNMP_RECORD_SIZE = 296;
constexpr int SNMP_URI_MAX = 256;
// Clients choose URIs: past this many the dictionary takes no new one.
constexpr std::size_t SNMP_DICTIONARY_MAX = 100000;

extern const char* const snmp_method_table[SNMP_METHODS];
extern const int snmp_status_table[SNMP_STATUSES];

int snmp_method_index(const char* method);  // -1 when not in the table
int snmp_status_index(int status);

struct snmp_request_record {
    std::int32_t vhost_index;
    std::uint32_t time;
    std::int32_t method_index;
    std::int32_t status_index;
    std::uint32_t request_bytes;
    std::uint32_t response_bytes;
    char uri[SNMP_URI_MAX];
    char host_tag[16];
};

// The 296-byte wire form, host byte order, field by field.
void snmp_record_encode(const snmp_request_record& r, std::uint8_t out[SNMP_RECORD_SIZE]);
bool snmp_record_decode(const std::uint8_t* in, std::size_t n, snmp_request_record* r);

struct snmp_counter_row {
    std::uint32_t count;
    std::uint32_t bytes;
    std::uint32_t last_time;
};

struct lastn_entry {
    char uri[SNMP_URI_MAX];
    std::uint32_t time;
    std::int32_t method_index;
    std::int32_t status_index;
    char host_tag[16];
    std::uint32_t request_bytes;
};

struct doc_record {
    char uri[SNMP_URI_MAX];
    std::int32_t accesses;
    std::uint32_t bytes;
    std::int32_t status_index;
    std::uint32_t time;
};
static_assert(sizeof(doc_record) == 272, "272-byte document records");

struct stat_bucket {
    std::uint32_t start_time;
    std::uint32_t accesses;
    std::uint32_t documents;
    std::uint32_t bytes;
    doc_record top_accesses[SNMP_TOPN];
    doc_record top_bytes[SNMP_TOPN];
};

struct snmp_vhost_stats {
    std::uint32_t requests;
    std::uint32_t unused[2];
    std::uint32_t responses;
    std::uint32_t in_bytes_high;
    std::uint32_t in_bytes_low;
    std::uint32_t out_bytes_high;
    std::uint32_t out_bytes_low;
    snmp_counter_row methods[SNMP_METHODS];
    snmp_counter_row statuses[SNMP_STATUSES];
    std::int32_t lastn_size;
    std::int32_t lastn_lock;
    std::int32_t buckets;
    std::uint32_t bucket_interval;
    std::int32_t topn_size;
    lastn_entry lastn[SNMP_LASTN];
    std::uint32_t lastn_counter;
    stat_bucket bucket[SNMP_BUCKETS];
    std::uint32_t bucket_counter;
};

// The settings a Set may give any INTEGER, as the fixed slots read them.
int snmp_clamp(std::int32_t value, int limit);

// The one lock around the dictionary and the buckets.
std::mutex& snmp_stats_lock();

// Gives every server of the list a zeroed block with the defaults.
void snmp_alloc_stats(server_rec* servers);
server_rec* snmp_find_server(server_rec* servers, std::int32_t vhost_index);

// Agent thread: one record into its server's data and the dictionary.
void snmp_count_record(server_rec* servers, const snmp_request_record& r);
std::size_t snmp_dictionary_size();
void snmp_dictionary_clear();

// Statistics thread: the next bucket of every server from the dictionary.
void snmp_compute_buckets(server_rec* servers, std::uint32_t now);
void topn_insert_by_accesses(doc_record* list, int n, const doc_record& d);
void topn_insert_by_bytes(doc_record* list, int n, const doc_record& d);

#endif
