// The SNMP v1/v2c message engine: BER, the community check, the MIB
// dispatcher and the answer to one datagram, built in fixed buffers.
#ifndef SNMPENGINE_H
#define SNMPENGINE_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

constexpr int SNMP_MAX_PACKET = 1500;
constexpr int SNMP_MAX_NAME = 32;       // sub-identifiers of a request name
constexpr int SNMP_NAME_CAPACITY = 64;  // an instance name may grow past a request's
constexpr int SNMP_COMMUNITY_MAX = 64;
constexpr int SNMP_COMMUNITIES = 10;

// BER tags.
enum : std::uint8_t {
    BER_INTEGER = 0x02,
    BER_BIT_STRING = 0x03,
    BER_OCTET_STRING = 0x04,
    BER_NULL = 0x05,
    BER_OID = 0x06,
    BER_SEQUENCE = 0x30,
    SNMP_IPADDRESS = 0x40,
    SNMP_COUNTER = 0x41,
    SNMP_GAUGE = 0x42,
    SNMP_TIMETICKS = 0x43,
    SNMP_OPAQUE = 0x44,
    SNMP_NSAP = 0x45,
    SNMP_COUNTER64 = 0x46,
    SNMP_UINTEGER32 = 0x47,
    SNMP_NOSUCHOBJECT = 0x80,
    SNMP_NOSUCHINSTANCE = 0x81,
    SNMP_ENDOFMIBVIEW = 0x82,
    SNMP_PDU_GET = 0xA0,
    SNMP_PDU_GETNEXT = 0xA1,
    SNMP_PDU_RESPONSE = 0xA2,
    SNMP_PDU_SET = 0xA3,
    SNMP_PDU_GETBULK = 0xA5,
};

// Error statuses.
enum {
    SNMP_ERR_NOERROR = 0,
    SNMP_ERR_TOOBIG = 1,
    SNMP_ERR_NOSUCHNAME = 2,
    SNMP_ERR_WRONGTYPE = 7,
    SNMP_ERR_PARSE = -1,   // a binding list that does not decode
    SNMP_ERR_NOROOM = -2,  // no room for the list header
};

// Access flags of a MIB variable.
enum : std::uint8_t {
    MIB_SCALAR = 0x01,
    MIB_COLUMN = 0x02,
    MIB_READONLY = 0x04,
    MIB_READWRITE = 0x08,
};

struct oid_name {
    std::uint32_t sub[SNMP_NAME_CAPACITY];
    int count;
};

// Every handler of this agent leaves it empty; a Set stores by the tag.
typedef int (*snmp_write_fn)(int action, std::uint8_t* value, std::uint8_t type, int len,
                             std::uint8_t* storage, int storage_len);

enum { SNMP_NEXT = 0, SNMP_EXACT = 1 };

typedef std::uint8_t* (*mib_scalar_handler)(int* len, snmp_write_fn* write);
typedef std::uint8_t* (*mib_column_handler)(int* len, oid_name* instance, const oid_name* name,
                                            int exact, snmp_write_fn* write);

struct mib_variable {
    std::uint8_t type;
    std::uint8_t access;
    mib_scalar_handler scalar;  // access has MIB_SCALAR
    mib_column_handler column;  // access has MIB_COLUMN
    int suffix_count;
    std::uint32_t suffix[4];
};

struct mib_subtree {
    int prefix_count;
    std::uint32_t prefix[16];
    const mib_variable* variables;
    int variable_count;
    int variable_size;
};

struct snmp_packet {
    sockaddr_in sender;
    socklen_t sender_len;
    int version;
    std::uint8_t pdu_tag;
    std::uint8_t community[SNMP_COMMUNITY_MAX];
    int community_len;
    int community_number;
    std::int32_t request_id;
    std::uint8_t* response_end;
    std::uint8_t request[SNMP_MAX_PACKET];
    int request_len;
    std::uint8_t response[SNMP_MAX_PACKET];
    int response_len;
};

struct community_entry {
    char name[SNMP_COMMUNITY_MAX + 1];
    int length;
    int number;
    bool read_only;  // the built-in default reads but never writes
};

struct community_list {
    community_entry entries[SNMP_COMMUNITIES];
    int count;
};

struct snmp_agent_counters {
    std::uint32_t snmpInPkts;
    std::uint32_t snmpInBadVersions;
    std::uint32_t snmpInBadCommunityNames;
    std::uint32_t snmpInBadCommunityUses;
    std::uint32_t snmpInASNParseErrs;
    std::uint32_t snmpSilentDrops;
    std::uint32_t snmpProxyDrops;
};

extern community_list community_table;
extern snmp_agent_counters snmp_counters;

// The subtree table find_variable walks (ascending OID).
void snmp_set_mib(const mib_subtree* table, int count);
// Around every Set store: MIB storage other threads read.
void snmp_set_store_lock(void (*lock)(), void (*unlock)());

// 0 added, 1 already there, -1 longer than 64, -2 the table is full.
int snmp_add_community(const char* name, int length, bool read_only = false);
void snmp_clear_communities();

int snmp_open_agent_socket(int port);
void snmp_handle_datagram(int sock);
// Answers pkt->request (request_len bytes) in pkt->response; false: nothing to send.
bool snmp_process_message(snmp_packet* pkt);

const std::uint8_t* find_variable(oid_name* name, int exact, std::uint8_t* type, int* len,
                                  std::uint8_t* access, snmp_write_fn* write);
int oid_compare(const std::uint32_t* a, int alen, const std::uint32_t* b, int blen);
int oid_compare_prefix(const std::uint32_t* a, int alen, const std::uint32_t* b, int blen);

// BER primitives. Decoders return the position behind the element, or null;
// encoders the position behind what they wrote, or null when it does not fit.
const std::uint8_t* ber_parse_length(const std::uint8_t* p, const std::uint8_t* end,
                                     std::uint32_t* len);
const std::uint8_t* ber_parse_header(const std::uint8_t* p, const std::uint8_t* end,
                                     std::uint8_t* tag, std::uint32_t* len);
const std::uint8_t* ber_parse_int(const std::uint8_t* p, const std::uint8_t* end,
                                  std::uint8_t* tag, std::int32_t* value);
const std::uint8_t* ber_parse_unsigned(const std::uint8_t* p, const std::uint8_t* end,
                                       std::uint8_t* tag, std::uint32_t* value);
const std::uint8_t* ber_parse_unsigned64(const std::uint8_t* p, const std::uint8_t* end,
                                         std::uint8_t* tag, std::uint32_t* high,
                                         std::uint32_t* low);
// len: the capacity on entry, the byte count on return.
const std::uint8_t* ber_parse_string(const std::uint8_t* p, const std::uint8_t* end,
                                     std::uint8_t* tag, std::uint8_t* out, int* len);
const std::uint8_t* ber_parse_bitstring(const std::uint8_t* p, const std::uint8_t* end,
                                        std::uint8_t* tag, std::uint8_t* out, int* len);
// count: the capacity on entry.
const std::uint8_t* ber_parse_oid(const std::uint8_t* p, const std::uint8_t* end,
                                  std::uint8_t* tag, std::uint32_t* sub, int* count);

std::uint8_t* ber_build_length(std::uint8_t* p, const std::uint8_t* end, std::uint32_t len);
// tag, 0x82 and two length bytes, so it can be rewritten in place.
std::uint8_t* ber_build_header(std::uint8_t* p, const std::uint8_t* end, std::uint8_t tag,
                               std::uint32_t len);
std::uint8_t* ber_build_int(std::uint8_t* p, const std::uint8_t* end, std::uint8_t tag,
                            std::int32_t value);
std::uint8_t* ber_build_unsigned(std::uint8_t* p, const std::uint8_t* end, std::uint8_t tag,
                                 std::uint32_t value);
std::uint8_t* ber_build_unsigned64(std::uint8_t* p, const std::uint8_t* end, std::uint8_t tag,
                                   std::uint32_t high, std::uint32_t low);
std::uint8_t* ber_build_string(std::uint8_t* p, const std::uint8_t* end, std::uint8_t tag,
                               const std::uint8_t* s, int len);
std::uint8_t* ber_build_null(std::uint8_t* p, const std::uint8_t* end, std::uint8_t tag);
std::uint8_t* ber_build_oid(std::uint8_t* p, const std::uint8_t* end, std::uint8_t tag,
                            const std::uint32_t* sub, int count);

#endif
