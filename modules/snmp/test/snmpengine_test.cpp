// The message engine over a small MIB: which datagrams get which answer and
// which counter moves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "snmpengine.h"
#include "snmptestutil.h"

using snmptest::Answer;
using snmptest::Binding;
using snmptest::integer;
using snmptest::message;
using snmptest::null_value;
using snmptest::tlv;

namespace {

char g_descr[64] = "small agent";
char g_contact[64] = "nobody";
std::int32_t g_services = 76;
std::int32_t g_rows[3] = {10, 20, 30};
std::uint8_t g_big[1460];

std::uint8_t* descr(int* len, snmp_write_fn* w) {
    *w = nullptr;
    *len = static_cast<int>(std::strlen(g_descr));
    return reinterpret_cast<std::uint8_t*>(g_descr);
}
std::uint8_t* contact(int* len, snmp_write_fn* w) {
    *w = nullptr;
    *len = static_cast<int>(std::strlen(g_contact));
    return reinterpret_cast<std::uint8_t*>(g_contact);
}
std::uint8_t* services(int* len, snmp_write_fn* w) {
    *w = nullptr;
    *len = 4;
    return reinterpret_cast<std::uint8_t*>(&g_services);
}
std::uint8_t* big(int* len, snmp_write_fn* w) {
    *w = nullptr;
    *len = sizeof g_big;
    return g_big;
}
// Rows 1 to 3.
std::uint8_t* row(int* len, oid_name* inst, const oid_name* name, int exact, snmp_write_fn* w) {
    *w = nullptr;
    int base = inst->count;
    for (std::uint32_t r = 1; r <= 3; ++r) {
        inst->sub[base] = r;
        inst->count = base + 1;
        int c = oid_compare(inst->sub, inst->count, name->sub, name->count);
        if (exact ? c == 0 : c > 0) {
            *len = 4;
            return reinterpret_cast<std::uint8_t*>(&g_rows[r - 1]);
        }
    }
    return nullptr;
}

const mib_variable system_vars[] = {
    {BER_OCTET_STRING, 0x05, descr, nullptr, 2, {1, 0}},
    {BER_OCTET_STRING, 0x09, contact, nullptr, 2, {4, 0}},
    {BER_INTEGER, 0x09, services, nullptr, 2, {7, 0}},
};
const mib_variable table_vars[] = {
    {BER_INTEGER, 0x0A, nullptr, row, 1, {2}},
};
const mib_variable big_vars[] = {
    {BER_OCTET_STRING, 0x05, big, nullptr, 1, {0}},
};
const mib_subtree small_mib[] = {
    {7, {1, 3, 6, 1, 2, 1, 1}, system_vars, 3, sizeof(mib_variable)},
    {8, {1, 3, 6, 1, 4, 1, 9, 1}, table_vars, 1, sizeof(mib_variable)},
    {8, {1, 3, 6, 1, 4, 1, 9, 2}, big_vars, 1, sizeof(mib_variable)},
};

class SnmpEngine : public ::testing::Test {
protected:
    void SetUp() override {
        snmp_set_mib(small_mib, 3);
        snmp_clear_communities();
        snmp_add_community("secret", 6);
        snmp_add_community("ravine", 6, true);
        std::memset(&snmp_counters, 0, sizeof snmp_counters);
        std::strcpy(g_contact, "nobody");
        g_services = 76;
        g_rows[0] = 10;
    }
    Answer send(const std::string& bytes) {
        int len = 0;
        Answer a = snmptest::process(bytes, &len);
        EXPECT_TRUE(!a.present || a.well_formed);
        EXPECT_LE(len, SNMP_MAX_PACKET);
        return a;
    }
};

const char* kDescr = "1.3.6.1.2.1.1.1.0";
const char* kContact = "1.3.6.1.2.1.1.4.0";
const char* kServices = "1.3.6.1.2.1.1.7.0";

TEST_F(SnmpEngine, DroppedDatagramsAndTheirCounters) {
    struct Case {
        const char* name;
        std::string datagram;
        std::uint32_t bad_versions, bad_communities, parse_errors;
    };
    std::vector<Binding> get{{kDescr, null_value()}};
    const Case cases[] = {
        {"version 2", message(2, "secret", 0xA0, get), 1, 0, 0},
        {"version 3", message(3, "secret", 0xA0, get), 1, 0, 0},
        {"wrong community", message(1, "Secret", 0xA0, get), 0, 1, 0},
        {"65-byte community", message(1, std::string(65, 'a'), 0xA0, get), 0, 1, 0},
        {"getbulk in v1", message(0, "secret", 0xA5, get), 0, 0, 0},
        {"getresponse", message(1, "secret", 0xA2, get), 0, 0, 0},
        {"trap", message(1, "secret", 0xA7, get), 0, 0, 0},
        {"not a sequence", std::string("\x04\x01\x00", 3), 0, 0, 1},
        {"no version", tlv(0x30, tlv(0x04, "secret")), 0, 0, 1},
        {"bindings not a sequence",
         tlv(0x30, integer(1) + tlv(0x04, "secret") +
                       tlv(0xA0, integer(1) + integer(0) + integer(0) + tlv(0x31, ""))),
         0, 0, 1},
        {"request-id of 5 bytes",
         tlv(0x30, integer(1) + tlv(0x04, "secret") +
                       tlv(0xA0, tlv(0x02, std::string("\x00\x01\x02\x03\x04", 5)) + integer(0) +
                                     integer(0) + tlv(0x30, ""))),
         0, 0, 1},
    };
    for (const Case& c : cases) {
        std::memset(&snmp_counters, 0, sizeof snmp_counters);
        Answer a = send(c.datagram);
        EXPECT_FALSE(a.present) << c.name;
        EXPECT_EQ(snmp_counters.snmpInPkts, 1u) << c.name;
        EXPECT_EQ(snmp_counters.snmpInBadVersions, c.bad_versions) << c.name;
        EXPECT_EQ(snmp_counters.snmpInBadCommunityNames, c.bad_communities) << c.name;
        EXPECT_EQ(snmp_counters.snmpInASNParseErrs, c.parse_errors) << c.name;
    }
}

TEST_F(SnmpEngine, Reads) {
    struct Case {
        const char* name;
        int version;
        std::uint8_t pdu;
        std::vector<Binding> bindings;
        long f1, f2;
        int status, index;
        std::vector<std::string> names;  // name=tag of every answered binding
    };
    const Case cases[] = {
        {"get", 1, 0xA0, {{kDescr, null_value()}, {kServices, null_value()}}, 0, 0, 0, 0,
         {"1.3.6.1.2.1.1.1.0=4", "1.3.6.1.2.1.1.7.0=2"}},
        {"get of a missing oid in v2c", 1, 0xA0,
         {{kDescr, null_value()}, {"1.3.6.1.2.1.1.2.0", null_value()}}, 0, 0, 2, 2,
         {"1.3.6.1.2.1.1.1.0=5", "1.3.6.1.2.1.1.2.0=5"}},
        {"getnext into the subtree", 0, 0xA1, {{"1.3.6.1.2.1.1", null_value()}}, 0, 0, 0, 0,
         {"1.3.6.1.2.1.1.1.0=4"}},
        {"getnext from before every subtree", 1, 0xA1, {{"1.3", null_value()}}, 0, 0, 0, 0,
         {"1.3.6.1.2.1.1.1.0=4"}},
        {"getnext across subtrees", 1, 0xA1, {{kServices, null_value()}}, 0, 0, 0, 0,
         {"1.3.6.1.4.1.9.1.2.1=2"}},
        {"getnext in a column", 1, 0xA1, {{"1.3.6.1.4.1.9.1.2.1", null_value()}}, 0, 0, 0, 0,
         {"1.3.6.1.4.1.9.1.2.2=2"}},
        {"getnext past the end", 1, 0xA1, {{"1.3.6.1.4.1.9.3", null_value()}}, 0, 0, 2, 1,
         {"1.3.6.1.4.1.9.3=5"}},
        {"getbulk past the end", 1, 0xA5, {{"1.3.6.1.4.1.9.2.0", null_value()}}, 0, 3, 0, 0,
         {"1.3.6.1.4.1.9.2.0=130"}},
        {"getbulk of two repeaters", 1, 0xA5,
         {{"1.3.6.1.2.1.1", null_value()}, {"1.3.6.1.4.1.9.1", null_value()}}, 0, 3, 0, 0,
         {"1.3.6.1.2.1.1.1.0=4", "1.3.6.1.2.1.1.4.0=4", "1.3.6.1.2.1.1.7.0=2",
          "1.3.6.1.4.1.9.1.2.1=2", "1.3.6.1.4.1.9.1.2.2=2", "1.3.6.1.4.1.9.1.2.3=2"}},
        {"getbulk with a non-repeater", 1, 0xA5,
         {{kDescr, null_value()}, {"1.3.6.1.4.1.9.1", null_value()}}, 1, 2, 0, 0,
         {"1.3.6.1.2.1.1.4.0=4", "1.3.6.1.4.1.9.1.2.1=2", "1.3.6.1.4.1.9.1.2.2=2"}},
        {"getbulk negative counts", 1, 0xA5, {{kDescr, null_value()}}, -5, -1, 0, 0, {}},
        {"getbulk non-repeaters beyond the bindings", 1, 0xA5, {{kDescr, null_value()}}, 9, 4, 0,
         0, {"1.3.6.1.2.1.1.4.0=4"}},
        {"getbulk of an empty list", 1, 0xA5, {}, 0, 10, 0, 0, {}},
        {"get too big in v2c", 1, 0xA0, {{kDescr, null_value()}, {"1.3.6.1.4.1.9.2.0", null_value()}},
         0, 0, 1, 0, {}},
        {"get too big in v1", 0, 0xA0, {{kDescr, null_value()}, {"1.3.6.1.4.1.9.2.0", null_value()}},
         0, 0, 1, 2, {"1.3.6.1.2.1.1.1.0=5", "1.3.6.1.4.1.9.2.0=5"}},
        {"getbulk cut at the buffer", 1, 0xA5, {{"1.3.6.1.2.1.1.7.0", null_value()}}, 0, 9, 0, 0,
         {"1.3.6.1.4.1.9.1.2.1=2", "1.3.6.1.4.1.9.1.2.2=2", "1.3.6.1.4.1.9.1.2.3=2"}},
    };
    for (const Case& c : cases) {
        Answer a = send(message(c.version, "secret", c.pdu, c.bindings, 4242, c.f1, c.f2));
        ASSERT_TRUE(a.present) << c.name;
        EXPECT_EQ(a.version, c.version) << c.name;
        EXPECT_EQ(a.community, "secret") << c.name;
        EXPECT_EQ(a.pdu_tag, 0xA2) << c.name;
        EXPECT_EQ(a.request_id, 4242) << c.name;
        EXPECT_EQ(a.error_status, c.status) << c.name;
        EXPECT_EQ(a.error_index, c.index) << c.name;
        std::vector<std::string> names;
        for (const Answer::Vb& b : a.bindings)
            names.push_back(b.name + "=" + std::to_string(b.tag));
        EXPECT_EQ(names, c.names) << c.name;
    }
    EXPECT_EQ(snmp_counters.snmpInASNParseErrs, 0u);
}

TEST_F(SnmpEngine, GetAnswersTheValues) {
    Answer a = send(message(1, "secret", 0xA0, {{kDescr, null_value()}, {kServices, null_value()}}));
    ASSERT_EQ(a.bindings.size(), 2u);
    EXPECT_EQ(a.bindings[0].content, "small agent");
    EXPECT_EQ(a.bindings[1].content, "L");
}

TEST_F(SnmpEngine, Sets) {
    struct Case {
        const char* name;
        const char* community;
        std::vector<Binding> bindings;
        int status, index;
        const char* contact;  // after the Set
        std::int32_t services;
    };
    const Case cases[] = {
        {"read-only variable", "secret", {{kDescr, tlv(0x04, "x")}}, 2, 1, "nobody", 76},
        {"missing variable", "secret", {{"1.3.6.1.2.1.1.9.0", integer(1)}}, 2, 1, "nobody", 76},
        {"another tag", "secret", {{kServices, tlv(0x41, "\x05")}}, 7, 1, "nobody", 76},
        {"longer value", "secret", {{kContact, tlv(0x04, "somebody")}}, 7, 1, "nobody", 76},
        {"good", "secret", {{kContact, tlv(0x04, "me")}, {kServices, integer(-3)}}, 0, 0, "me", -3},
        // The first store shortens the text, so the second no longer fits in phase 2.
        {"phase-2 store kept when a later binding fails", "secret",
         {{kContact, tlv(0x04, "me")}, {kContact, tlv(0x04, "abc")}}, 7, 2, "me", 76},
        {"built-in community refused", "ravine", {{kContact, tlv(0x04, "me")}}, 2, 1, "nobody", 76},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string req = message(1, c.community, 0xA3, c.bindings, 9);
        Answer a = send(req);
        ASSERT_TRUE(a.present) << c.name;
        EXPECT_EQ(a.pdu_tag, 0xA2) << c.name;
        EXPECT_EQ(a.error_status, c.status) << c.name;
        EXPECT_EQ(a.error_index, c.index) << c.name;
        ASSERT_EQ(a.bindings.size(), c.bindings.size()) << c.name;
        EXPECT_EQ(std::string(g_contact), c.contact) << c.name;
        EXPECT_EQ(g_services, c.services) << c.name;
    }
}

TEST_F(SnmpEngine, NothingStoredWhenAnEarlierPhaseFails) {
    // A read-only binding behind a writable one fails phase 0: nothing is stored.
    Answer a = send(message(1, "secret", 0xA3,
                            {{"1.3.6.1.4.1.9.1.2.1", integer(99)}, {kDescr, tlv(0x04, "x")}}));
    EXPECT_EQ(a.error_status, 2);
    EXPECT_EQ(a.error_index, 2);
    EXPECT_EQ(g_rows[0], 10);
    // A successful Set stores in phase 2.
    a = send(message(1, "secret", 0xA3, {{"1.3.6.1.4.1.9.1.2.1", integer(99)}}));
    EXPECT_EQ(a.error_status, 0);
    EXPECT_EQ(g_rows[0], 99);
}

TEST_F(SnmpEngine, ErrorAnswerWhoseFieldWouldChangeLengthIsDropped) {
    // error-status written in two bytes: the noSuchName in one would not fit in place.
    std::string pdu = tlv(0xA0, integer(5) + tlv(0x02, std::string("\x00\x00", 2)) + integer(0) +
                                    tlv(0x30, tlv(0x30, snmptest::oid("1.3.6.1.9") + null_value())));
    Answer a = send(tlv(0x30, integer(1) + tlv(0x04, "secret") + pdu));
    EXPECT_FALSE(a.present);
}

}  // namespace
