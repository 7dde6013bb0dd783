// The agent's MIB: the system and snmp groups, the server, protocol and
// document tables and the worker-thread table, over the module's statistics
// and the core's scoreboard.
#ifndef SNMPMIB_H
#define SNMPMIB_H

#include <chrono>
#include <ctime>

#include "ap_ext.h"
#include "snmpengine.h"

constexpr int SNMP_MIB_SUBTREES = 14;
constexpr int SNMP_TEXT_MAX = 256;

extern const mib_subtree mib_subtree_table[SNMP_MIB_SUBTREES];

// What the MIB reads of the core; the module fills it, tests give their own.
struct snmp_core_access {
    scoreboard* (*scoreboard_image)();
    int (*threads_per_child)();
    time_t* (*restart_time)();
    int (*sync_scoreboard)();  // called before a thread record is read
};

struct snmp_mib_state {
    bool enabled;
    server_rec* servers;
    // Texts with room for their terminator: a Set stores into them.
    char descr[SNMP_TEXT_MAX + 1];
    char contact[SNMP_TEXT_MAX + 1];
    char location[SNMP_TEXT_MAX + 1];
    std::chrono::steady_clock::time_point start;
    snmp_core_access core;
};

extern snmp_mib_state snmp_mib;

// The module's banner: product token, blank, the server and module versions.
const char* snmp_banner();
// Defaults of the texts and the start time; the directives overwrite them.
void snmp_mib_reset();
void snmp_mib_set_text(char* field, const char* text);

// The callback the core calls: every server slot of the scoreboard running.
void reset_vhost_status();

// Eight bytes of DateAndTime, UTC; 0 gives eight zero bytes.
void snmp_date_and_time(std::uint32_t t, std::uint8_t out[8]);

#endif
