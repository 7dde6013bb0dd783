// The SNMP agent's message engine over its MIB and the statistics of three
// servers: any datagram, any answer within the buffer and well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "snmpmibfixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static snmptest::MibWorld* world = [] {
        auto* w = new snmptest::MibWorld();
        w->request(0, "GET", 200, "/index.html", 300, 1200);
        w->request(1, "POST", 404, "/missing", 500, 200);
        w->request(2, "BREW", 299, "/pot", 10, 10);
        snmp_compute_buckets(w->servers, 1700000000);
        return w;
    }();
    (void)world;
    static snmp_packet pkt;
    std::memset(&pkt, 0, sizeof pkt);
    if (size > sizeof pkt.request)
        size = sizeof pkt.request;
    std::memcpy(pkt.request, data, size);
    pkt.request_len = static_cast<int>(size);
    if (!snmp_process_message(&pkt))
        return 0;
    if (pkt.response_len <= 0 || pkt.response_len > SNMP_MAX_PACKET)
        std::abort();
    std::uint8_t tag;
    std::uint32_t len;
    const std::uint8_t* end = pkt.response + pkt.response_len;
    const std::uint8_t* p = ber_parse_header(pkt.response, end, &tag, &len);
    if (!p || tag != 0x30 || p + len != end)
        std::abort();
    return 0;
}
