// The SNMP agent module: directives, hooks, the agent and statistics threads
// and the loopback channel request threads report on.
#ifndef MODSNMP_H
#define MODSNMP_H

#include "http_config.h"

extern "C" {
extern module snmp_agt_module;
}

extern const command_rec snmp_commands[];

void snmp_module_init(server_rec* servers, pool* p);
void snmp_start_agent(server_rec* servers);
int snmp_log_request(request_rec* r);
void snmp_noop_init();

// The channel's socket and address; -1 when it is not open.
int snmp_channel_socket();
// One record from the channel; only the channel's own address may send.
void snmp_read_request_record(int sock, server_rec* servers);

#endif
