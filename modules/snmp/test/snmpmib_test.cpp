// The MIB through the engine: order, indexes, values and tags.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "snmpmibfixture.h"
#include "snmptestutil.h"

using snmptest::Answer;
using snmptest::Binding;
using snmptest::integer;
using snmptest::message;
using snmptest::MibWorld;
using snmptest::null_value;
using snmptest::tlv;

namespace {

const std::string kWww = "1.3.6.1.2.1.8080.1.";

Answer exchange(const std::string& bytes) {
    Answer a = snmptest::process(bytes);
    EXPECT_TRUE(!a.present || a.well_formed);
    return a;
}

Answer get(const std::string& name, std::uint8_t pdu = 0xA0) {
    return exchange(message(1, "secret", pdu, {{name, null_value()}}));
}

std::int64_t number(const std::string& content) {
    std::int64_t v = (!content.empty() && (content[0] & 0x80)) ? -1 : 0;
    for (unsigned char c : content)
        v = (v << 8) | c;
    return v;
}

// GetNext from prefix while the answers stay below it: name=value text.
std::vector<std::string> walk(const std::string& prefix, bool values = false) {
    std::vector<std::string> out;
    std::string at = prefix;
    for (int guard = 0; guard < 5000; ++guard) {
        Answer a = get(at, 0xA1);
        if (!a.present || a.error_status != 0 || a.bindings.empty())
            break;
        const Answer::Vb& b = a.bindings[0];
        if (b.name.compare(0, prefix.size() + 1, prefix + ".") != 0)
            break;
        std::string v;
        if (values)
            v = "=" + (b.tag == 4 ? b.content : std::to_string(number(b.content)));
        out.push_back(b.name.substr(prefix.size() + 1) + v);
        at = b.name;
    }
    return out;
}

TEST(SnmpMib, SystemGroup) {
    MibWorld w;
    struct Case {
        const char* name;
        std::string oid;
        std::uint8_t pdu;
        std::string answered;
        int tag;
    };
    const Case cases[] = {
        {"next of the system group is sysDescr", "1.3.6.1.2.1.1", 0xA1, "1.3.6.1.2.1.1.1.0", 4},
        {"next of sysServices skips sysOR", "1.3.6.1.2.1.1.7.0", 0xA1, "1.3.6.1.2.1.11.1.0", 0x41},
        {"sysObjectID", "1.3.6.1.2.1.1.2.0", 0xA0, "1.3.6.1.2.1.1.2.0", 6},
        {"sysUpTime is TimeTicks", "1.3.6.1.2.1.1.3.0", 0xA0, "1.3.6.1.2.1.1.3.0", 0x43},
        {"sysServices", "1.3.6.1.2.1.1.7.0", 0xA0, "1.3.6.1.2.1.1.7.0", 2},
        {"snmpEnableAuthenTraps", "1.3.6.1.2.1.11.30.0", 0xA0, "1.3.6.1.2.1.11.30.0", 2},
        {"next of snmpProxyDrops is the service table", "1.3.6.1.2.1.11.32.0", 0xA1,
         kWww + "1.1.1.2.1", 4},
    };
    for (const Case& c : cases) {
        Answer a = get(c.oid, c.pdu);
        ASSERT_EQ(a.bindings.size(), 1u) << c.name;
        EXPECT_EQ(a.error_status, 0) << c.name;
        EXPECT_EQ(a.bindings[0].name, c.answered) << c.name;
        EXPECT_EQ(a.bindings[0].tag, c.tag) << c.name;
    }
    EXPECT_EQ(get("1.3.6.1.2.1.1.1.0").bindings[0].content,
              std::string(snmp_banner()));
    EXPECT_NE(std::string(snmp_banner()).find(" Apache/1.3.12 - HTTP/1.1 - SNMP module 1.3.0"),
              std::string::npos);
    EXPECT_EQ(get("1.3.6.1.2.1.1.4.0").bindings[0].content, "[no address given]");
    EXPECT_EQ(get("1.3.6.1.2.1.1.6.0").bindings[0].content, "Internet");
    EXPECT_EQ(number(get("1.3.6.1.2.1.1.7.0").bindings[0].content), 76);
    EXPECT_EQ(get("1.3.6.1.2.1.1.8.0").error_status, 2);
    EXPECT_EQ(get("1.3.6.1.2.1.1.9.1.2").error_status, 2);
    EXPECT_LE(get("1.3.6.1.2.1.1.5.0").bindings[0].content.size(), 50u);
}

TEST(SnmpMib, UpTimeInHundredths) {
    MibWorld w;
    snmp_mib.start = std::chrono::steady_clock::now() - std::chrono::seconds(90);
    std::int64_t ticks = number(get("1.3.6.1.2.1.1.3.0").bindings[0].content);
    EXPECT_GE(ticks, 9000);
    EXPECT_LT(ticks, 9500);
}

TEST(SnmpMib, Sets) {
    struct Case {
        const char* name;
        const char* community;
        std::string oid;
        std::string value;
        int status;
        std::string read_back;  // name of what is read after
        std::string expected;
    };
    const Case cases[] = {
        {"sysContact", "secret", "1.3.6.1.2.1.1.4.0", tlv(4, "ops"), 0, "1.3.6.1.2.1.1.4.0", "ops"},
        {"sysContact under the built-in community", "ravine", "1.3.6.1.2.1.1.4.0", tlv(4, "ops"), 2,
         "1.3.6.1.2.1.1.4.0", "[no address given]"},
        {"sysLocation", "secret", "1.3.6.1.2.1.1.6.0", tlv(4, "Lab"), 0, "1.3.6.1.2.1.1.6.0", "Lab"},
        {"sysDescr is read-only", "secret", "1.3.6.1.2.1.1.1.0", tlv(4, "x"), 2, "", ""},
        {"buckets as INTEGER", "secret", kWww + "3.1.1.3.1", integer(4), 0, kWww + "3.1.1.3.1",
         "4"},
        {"buckets as Counter", "secret", kWww + "3.1.1.3.1", tlv(0x41, "\x04"), 7,
         kWww + "3.1.1.3.1", "2"},
        {"bucket interval as TimeTicks", "secret", kWww + "3.1.1.4.1",
         tlv(0x43, std::string("\x00\xC8\x00\x00\x00", 5)), 0, kWww + "3.1.1.4.1", "3355443200"},
        {"auth traps read 2", "secret", "1.3.6.1.2.1.11.30.0", integer(1), 0,
         "1.3.6.1.2.1.11.30.0", "2"},
    };
    for (const Case& c : cases) {
        MibWorld w;
        Answer a = exchange(message(1, c.community, 0xA3, {{c.oid, c.value}}));
        ASSERT_TRUE(a.present) << c.name;
        EXPECT_EQ(a.error_status, c.status) << c.name;
        if (c.read_back.empty())
            continue;
        const Answer::Vb b = get(c.read_back).bindings.at(0);
        std::string got = b.tag == 4 ? b.content
                                     : std::to_string(b.tag == 0x43 ? static_cast<std::int64_t>(
                                                                         number(b.content) & 0xFFFFFFFF)
                                                                   : number(b.content));
        EXPECT_EQ(got, c.expected) << c.name;
        // The interval is its own word: topn_size keeps its value.
        EXPECT_EQ(w.stats(0)->topn_size, 25) << c.name;
    }
}

TEST(SnmpMib, ServerTables) {
    MibWorld w;
    w.request(0, "GET", 200, "/a", 10, 100);
    EXPECT_EQ(walk(kWww + "1.1.1.5", true),
              (std::vector<std::string>{"1=host0.test", "2=host1.test", "3=host2.test"}));
    EXPECT_EQ(walk(kWww + "1.1.1.3", true),
              (std::vector<std::string>{"1=admin0@test", "2=admin1@test", "3=admin2@test"}));
    Answer oid = get(kWww + "1.1.1.4.2");
    EXPECT_EQ(oid.bindings.at(0).tag, 6);
    EXPECT_EQ(get(kWww + "1.1.1.7.1").bindings.at(0).content.size(), 8u);
    snmptest::MibWorld::board()->vhosts[1].status = 0;
    reset_vhost_status();
    EXPECT_EQ(number(get(kWww + "1.1.1.8.2").bindings.at(0).content), 2);

    EXPECT_EQ(walk(kWww + "2.1.1.1", true), (std::vector<std::string>{"1=1", "2=0", "3=0"}));
    EXPECT_EQ(walk(kWww + "2.1.1.2"), std::vector<std::string>{});
    EXPECT_EQ(get(kWww + "2.1.1.2.1").error_status, 2);
    EXPECT_EQ(walk(kWww + "2.1.1.6", true), (std::vector<std::string>{"1=10", "2=0", "3=0"}));
    EXPECT_EQ(walk(kWww + "2.1.1.8", true), (std::vector<std::string>{"1=100", "2=0", "3=0"}));
}

TEST(SnmpMib, RequestInRowsByStringIndex) {
    MibWorld w;
    w.request(0, "GET", 200, "/a", 10, 100);
    std::vector<std::string> rows = walk(kWww + "2.2.1.2.1");
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0], "3.71.69.84");  // GET
    EXPECT_EQ(rows[1], "3.80.85.84");  // PUT
    auto pos = [&](const std::string& m) {
        std::string idx = std::to_string(m.size());
        for (char ch : m)
            idx += "." + std::to_string(static_cast<int>(ch));
        return std::find(rows.begin(), rows.end(), idx) - rows.begin();
    };
    EXPECT_LT(pos("PUT"), pos("POST"));
    EXPECT_LT(pos("TRACE"), pos("DELETE"));
    EXPECT_LT(pos("PATCH"), pos("DELETE"));
    EXPECT_EQ(number(get(kWww + "2.2.1.2.1.3.71.69.84").bindings.at(0).content), 1);
    EXPECT_EQ(walk(kWww + "2.3"), std::vector<std::string>{});
    EXPECT_EQ(walk(kWww + "2.4"), std::vector<std::string>{});
}

TEST(SnmpMib, ResponseOutRows) {
    MibWorld w;
    std::vector<std::string> rows = walk(kWww + "2.5.1.2.1");
    ASSERT_EQ(rows.size(), 48u);
    EXPECT_EQ(rows.front(), "100");
    EXPECT_EQ(rows.back(), "510");
    // The whole column: three servers of 48 rows each.
    EXPECT_EQ(walk(kWww + "2.5.1.2").size(), 144u);
}

TEST(SnmpMib, LastNTable) {
    MibWorld w;
    w.request(0, "GET", 200, "/one", 1, 1);
    w.request(0, "BREW", 299, "/two", 2, 2);
    w.request(0, "POST", 404, "/three", 3, 3);
    EXPECT_EQ(walk(kWww + "3.2.1.2.1", true),
              (std::vector<std::string>{"1=/one", "2=/two", "3=/three"}));
    w.stats(0)->lastn_size = 2;
    EXPECT_EQ(walk(kWww + "3.2.1.2.1"), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(walk(kWww + "3.2.1.4.1", true), (std::vector<std::string>{"2=", "3=POST"}));
    EXPECT_EQ(walk(kWww + "3.2.1.5.1", true), (std::vector<std::string>{"3=404"}));
    EXPECT_EQ(walk(kWww + "3.2.1.6"), std::vector<std::string>{});
    EXPECT_EQ(walk(kWww + "3.2.1.7.1", true), (std::vector<std::string>{"2=2", "3=3"}));
    w.stats(0)->lastn_size = 1000;
    EXPECT_EQ(walk(kWww + "3.2.1.2.1").size(), 3u);
}

TEST(SnmpMib, BucketsAndTopN) {
    MibWorld w;
    for (int i = 0; i < 5; ++i)
        w.request(0, "GET", 200, "/five", 1, 1);
    for (int i = 0; i < 3; ++i)
        w.request(0, "GET", 200, "/three", 1, 1);
    for (int i = 0; i < 6; ++i)
        snmp_compute_buckets(w.servers, 1700000000 + i);
    EXPECT_EQ(walk(kWww + "3.3.1.3.1"), (std::vector<std::string>{"5", "6"}));
    Answer set = exchange(message(1, "secret", 0xA3, {{kWww + "3.1.1.3.1", integer(4)}}));
    EXPECT_EQ(set.error_status, 0);
    EXPECT_EQ(walk(kWww + "3.3.1.3.1", true),
              (std::vector<std::string>{"3=8", "4=8", "5=8", "6=8"}));
    w.stats(0)->buckets = 50;  // any INTEGER, read as at most the five slots
    EXPECT_EQ(walk(kWww + "3.3.1.3.1").size(), 5u);
    w.stats(0)->buckets = 1;
    EXPECT_EQ(walk(kWww + "3.4.1.2.1", true),
              (std::vector<std::string>{"6.1=/five", "6.2=/three"}));
    EXPECT_EQ(walk(kWww + "3.5.1.3.1", true), (std::vector<std::string>{"6.1=5", "6.2=3"}));
    EXPECT_EQ(walk(kWww + "3.4.1.5.1", true), (std::vector<std::string>{"6.1=200", "6.2=200"}));
    w.stats(0)->topn_size = 1;
    snmp_compute_buckets(w.servers, 1700000010);
    EXPECT_EQ(walk(kWww + "3.4.1.2.1"), (std::vector<std::string>{"7.1"}));
}

TEST(SnmpMib, ThreadTable) {
    MibWorld w;
    scoreboard* sb = MibWorld::board();
    short_score& busy = sb->servers[1];
    busy.status = SERVER_BUSY_WRITE;
    busy.access_count = 3;
    busy.start_time = 1700000000;
    std::strcpy(busy.client, "127.0.0.1");
    std::strcpy(busy.request, "GET /slow HTTP/1.0");
    busy.vhostrec = &w.servers[2];
    sb->servers[3].status = SERVER_READY;
    EXPECT_EQ(walk("1.3.6.1.4.1.4.1.1.1.3", true), (std::vector<std::string>{"2=3", "4=1"}));
    EXPECT_EQ(walk("1.3.6.1.4.1.4.1.1.1.8", true),
              (std::vector<std::string>{"2=GET /slow HTTP/1.0"}));
    EXPECT_EQ(walk("1.3.6.1.4.1.4.1.1.1.9", true), (std::vector<std::string>{"2=host2.test"}));
    EXPECT_EQ(walk("1.3.6.1.4.1.4.1.1.1.6"), std::vector<std::string>{});
    EXPECT_EQ(get("1.3.6.1.4.1.4.1.1.1.3.1").error_status, 2);
    EXPECT_EQ(walk("1.3.6.1.4.1.4.1.1.1.2"), std::vector<std::string>{});
    EXPECT_GT(w.syncs, 0);
    // Rows end with the threads the core runs.
    w.threads = 1;
    EXPECT_EQ(walk("1.3.6.1.4.1.4.1.1.1.3"), std::vector<std::string>{});
}

TEST(SnmpMib, ServerWithoutStatisticsHasNoRows) {
    MibWorld w;
    std::free(w.servers[1].snmp_stats);
    w.servers[1].snmp_stats = nullptr;
    EXPECT_EQ(walk(kWww + "2.1.1.1"), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(walk(kWww + "1.1.1.6").size(), 3u);
}

TEST(SnmpMib, WalkOfTheWholeTreeEnds) {
    MibWorld w;
    w.request(0, "GET", 200, "/a", 1, 1);
    snmp_compute_buckets(w.servers, 1700000000);
    std::vector<std::string> all = walk("1.3");
    EXPECT_GT(all.size(), 600u);
    Answer end = get(std::string("1.3.") + all.back(), 0xA1);
    EXPECT_EQ(end.error_status, 2);
}

}  // namespace
