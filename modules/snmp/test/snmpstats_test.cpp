// Counting request records, the last-N ring, the dictionary and the buckets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snmpmibfixture.h"

using snmptest::MibWorld;

namespace {

TEST(SnmpRecord, FieldsAtTheirOffsets) {
    snmp_request_record r;
    std::memset(&r, 0, sizeof r);
    r.vhost_index = 7;
    r.time = 0x01020304;
    r.method_index = -1;
    r.status_index = 47;
    r.request_bytes = 512;
    r.response_bytes = 0xFFFFFFFF;
    std::strcpy(r.uri, "/a");
    std::strcpy(r.host_tag, "host '7'");
    std::uint8_t wire[SNMP_RECORD_SIZE];
    snmp_record_encode(r, wire);
    struct Case {
        const char* name;
        int offset;
        std::int64_t value;
    };
    const Case cases[] = {
        {"vhost index", 0, 7},      {"time", 4, 0x01020304},     {"method index", 8, -1},
        {"status index", 12, 47},   {"request bytes", 16, 512},  {"response bytes", 20, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        std::uint32_t v;
        std::memcpy(&v, wire + c.offset, 4);
        EXPECT_EQ(v, static_cast<std::uint32_t>(c.value)) << c.name;
    }
    EXPECT_STREQ(reinterpret_cast<char*>(wire + 24), "/a");
    EXPECT_STREQ(reinterpret_cast<char*>(wire + 280), "host '7'");
    snmp_request_record back;
    EXPECT_TRUE(snmp_record_decode(wire, sizeof wire, &back));
    EXPECT_EQ(back.response_bytes, 0xFFFFFFFFu);
    EXPECT_FALSE(snmp_record_decode(wire, sizeof wire - 1, &back));
    // An unterminated URI from a foreign sender stays inside its field.
    std::memset(wire + 24, 'x', 256);
    EXPECT_TRUE(snmp_record_decode(wire, sizeof wire, &back));
    EXPECT_EQ(std::strlen(back.uri), 255u);
}

TEST(SnmpTables, MethodsAndStatuses) {
    struct Case {
        const char* name;
        int index;
        int expected;
    };
    const Case cases[] = {
        {"GET", snmp_method_index("GET"), 0},
        {"UNLOCK", snmp_method_index("UNLOCK"), 14},
        {"lower-case get", snmp_method_index("get"), -1},
        {"BREW", snmp_method_index("BREW"), -1},
        {"status 100", snmp_status_index(100), 0},
        {"status 510", snmp_status_index(510), 47},
        {"status 299", snmp_status_index(299), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.index, c.expected) << c.name;
}

TEST(SnmpStats, Counting) {
    MibWorld w;
    w.request(0, "GET", 200, "/a", 100, 1000);
    w.request(0, "BREW", 299, "/b", 10, 20);
    snmp_vhost_stats* st = w.stats(0);
    EXPECT_EQ(st->requests, 2u);
    EXPECT_EQ(st->responses, 2u);
    EXPECT_EQ(st->in_bytes_low, 110u);
    EXPECT_EQ(st->out_bytes_low, 1020u);
    EXPECT_EQ(st->methods[0].count, 1u);
    std::uint32_t method_total = 0, status_total = 0;
    for (const snmp_counter_row& r : st->methods)
        method_total += r.count;
    for (const snmp_counter_row& r : st->statuses)
        status_total += r.count;
    EXPECT_EQ(method_total, 1u);  // BREW counts in no method row
    EXPECT_EQ(status_total, 1u);  // nor 299 in a status row
    EXPECT_EQ(st->lastn_counter, 2u);
    EXPECT_STREQ(st->lastn[1].uri, "/a");
    EXPECT_STREQ(st->lastn[2].uri, "/b");
    EXPECT_EQ(st->lastn[2].method_index, -1);
    EXPECT_STREQ(st->lastn[2].host_tag, "host '0'");
    EXPECT_EQ(w.stats(1)->requests, 0u);
}

TEST(SnmpStats, UnknownServerIgnored) {
    MibWorld w;
    w.request(9, "GET", 200, "/a", 1, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w.stats(i)->requests, 0u);
    EXPECT_EQ(snmp_dictionary_size(), 0u);
}

TEST(SnmpStats, ByteCountersCarry) {
    struct Case {
        const char* name;
        std::uint32_t low_before, add, low_after, high_after;
    };
    const Case cases[] = {
        {"carry", 4294967040u, 512, 256, 1},
        {"exactly to the top", 4294967040u, 255, 4294967295u, 0},
        {"exactly over", 4294967295u, 1, 0, 1},
    };
    for (const Case& c : cases) {
        MibWorld w;
        w.stats(0)->in_bytes_low = c.low_before;
        w.stats(0)->out_bytes_low = c.low_before;
        w.request(0, "GET", 200, "/", c.add, c.add);
        EXPECT_EQ(w.stats(0)->in_bytes_low, c.low_after) << c.name;
        EXPECT_EQ(w.stats(0)->in_bytes_high, c.high_after) << c.name;
        EXPECT_EQ(w.stats(0)->out_bytes_low, c.low_after) << c.name;
        EXPECT_EQ(w.stats(0)->out_bytes_high, c.high_after) << c.name;
    }
}

TEST(SnmpStats, RingHoldsTheLast25) {
    MibWorld w;
    for (int i = 1; i <= 30; ++i)
        w.request(0, "GET", 200, ("/r" + std::to_string(i)).c_str(), 1, 1);
    std::vector<std::string> held;
    for (const lastn_entry& e : w.stats(0)->lastn)
        held.push_back(e.uri);
    // Slot n mod 25 holds record n: records 6 to 30.
    EXPECT_EQ(held[0], "/r25");
    EXPECT_EQ(held[5], "/r30");
    EXPECT_EQ(held[6], "/r6");
}

TEST(SnmpStats, DictionaryMergesAndIsBounded) {
    MibWorld w;
    w.request(0, "GET", 200, "/same", 100, 1);
    w.request(1, "GET", 404, "/same", 50, 1);
    EXPECT_EQ(snmp_dictionary_size(), 1u);
    snmp_compute_buckets(w.servers, 1700000200);
    const stat_bucket& b = w.stats(0)->bucket[1];
    EXPECT_EQ(b.documents, 1u);
    EXPECT_EQ(b.top_accesses[0].accesses, 2);
    EXPECT_EQ(b.top_accesses[0].bytes, 150u);
    EXPECT_EQ(b.top_accesses[0].status_index, snmp_status_index(404));

    for (std::size_t i = 0; i < SNMP_DICTIONARY_MAX + 10; ++i)
        w.request(0, "GET", 200, ("/u" + std::to_string(i)).c_str(), 1, 1);
    EXPECT_EQ(snmp_dictionary_size(), SNMP_DICTIONARY_MAX);
    EXPECT_EQ(w.stats(0)->requests, SNMP_DICTIONARY_MAX + 11);
}

TEST(SnmpStats, TopNOrder) {
    MibWorld w;
    struct Doc {
        const char* uri;
        int accesses;
    };
    const Doc docs[] = {{"/five-a", 5}, {"/three", 3}, {"/five-b", 5}};
    for (const Doc& d : docs)
        for (int i = 0; i < d.accesses; ++i)
            w.request(0, "GET", 200, d.uri, 1, 1);
    snmp_compute_buckets(w.servers, 1700000200);
    const stat_bucket& b = w.stats(0)->bucket[1];
    EXPECT_STREQ(b.top_accesses[0].uri, "/five-b");
    EXPECT_STREQ(b.top_accesses[1].uri, "/five-a");
    EXPECT_STREQ(b.top_accesses[2].uri, "/three");
    EXPECT_EQ(b.accesses, 13u);
    EXPECT_EQ(b.documents, 3u);
}

TEST(SnmpStats, TopNInsertion) {
    struct Case {
        const char* name;
        int n;
        std::vector<int> keys;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"descending", 5, {1, 4, 2}, {4, 2, 1, 0, 0}},
        {"last slot only by moving down", 3, {3, 2, 1}, {3, 2, 0}},
        {"ties put the newer first", 4, {2, 2}, {2, 2, 0, 0}},
        {"one slot", 1, {1, 3, 2}, {3}},
        {"no slots", 0, {1}, {}},
    };
    for (const Case& c : cases) {
        doc_record list[SNMP_TOPN];
        std::memset(list, 0, sizeof list);
        for (int k : c.keys) {
            doc_record d;
            std::memset(&d, 0, sizeof d);
            d.accesses = k;
            topn_insert_by_accesses(list, c.n, d);
        }
        std::vector<int> got;
        for (int i = 0; i < c.n; ++i)
            got.push_back(list[i].accesses);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(SnmpStats, SettingsBeyondTheSlotsAreClamped) {
    MibWorld w;
    w.stats(0)->topn_size = 1000;
    w.stats(1)->topn_size = -4;
    for (int i = 0; i < 40; ++i)
        w.request(0, "GET", 200, ("/d" + std::to_string(i)).c_str(), 1, 1);
    snmp_compute_buckets(w.servers, 1700000200);
    EXPECT_EQ(w.stats(0)->bucket[1].documents, 40u);
    EXPECT_EQ(w.stats(1)->bucket[1].top_accesses[0].accesses, 0);
    EXPECT_EQ(snmp_clamp(1000, 25), 25);
    EXPECT_EQ(snmp_clamp(-1, 25), 0);
}

}  // namespace
