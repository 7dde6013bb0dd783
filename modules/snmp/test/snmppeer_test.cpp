// Answers the tools hide, as libnetsnmp decodes them: the two tooBig forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Ours first: libnetsnmp's macros share some of the engine's names.
#include "snmptestutil.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

using snmptest::null_value;

namespace {

std::uint8_t g_huge[1400];
std::uint8_t* huge(int* len, snmp_write_fn* w) {
    *w = nullptr;
    *len = sizeof g_huge;
    return g_huge;
}
const mib_variable huge_vars[] = {
    {BER_OCTET_STRING, 0x05, huge, nullptr, 1, {0}},
    {BER_OCTET_STRING, 0x05, huge, nullptr, 1, {1}},
};
const mib_subtree huge_mib[] = {{8, {1, 3, 6, 1, 4, 1, 9, 9}, huge_vars, 2, sizeof(mib_variable)}};

TEST(SnmpPeer, TooBigAsLibnetsnmpDecodesIt) {
    struct Case {
        const char* name;
        int version;
        long errstat, errindex;
        std::size_t bindings;
    };
    const Case cases[] = {
        {"v2c: empty list", 1, SNMP_ERR_TOOBIG, 0, 0},
        {"v1: the request with the index", 0, SNMP_ERR_TOOBIG, 2, 2},
    };
    snmp_set_mib(huge_mib, 1);
    snmp_clear_communities();
    snmp_add_community("secret", 6);
    for (const Case& c : cases) {
        std::string req = snmptest::message(c.version, "secret", 0xA0,
                                            {{"1.3.6.1.4.1.9.9.0", null_value()},
                                             {"1.3.6.1.4.1.9.9.1", null_value()}},
                                            31337);
        static snmp_packet pkt;
        std::memset(&pkt, 0, sizeof pkt);
        std::memcpy(pkt.request, req.data(), req.size());
        pkt.request_len = static_cast<int>(req.size());
        ASSERT_TRUE(snmp_process_message(&pkt)) << c.name;
        netsnmp_session session;
        snmp_sess_init(&session);
        session.version = c.version == 0 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
        int rc = snmp_parse(nullptr, &session, pdu, pkt.response, static_cast<size_t>(pkt.response_len));
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_EQ(pdu->command, SNMP_MSG_RESPONSE) << c.name;
        EXPECT_EQ(pdu->reqid, 31337) << c.name;
        EXPECT_EQ(pdu->errstat, c.errstat) << c.name;
        EXPECT_EQ(pdu->errindex, c.errindex) << c.name;
        std::size_t n = 0;
        for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
            ++n;
        EXPECT_EQ(n, c.bindings) << c.name;
        snmp_free_pdu(pdu);
    }
}

}  // namespace
