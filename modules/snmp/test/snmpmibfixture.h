// Three servers with statistics, a scoreboard of our own and the real MIB
// behind the engine, for the MIB, statistics and fuzz tests.
#ifndef SNMPMIBFIXTURE_H
#define SNMPMIBFIXTURE_H

#include <cstring>
#include <ctime>

#include "snmpengine.h"
#include "snmpmib.h"
#include "snmpstats.h"

namespace snmptest {

struct MibWorld {
    server_rec servers[3];
    char names[3][32];
    char admins[3][32];
    int threads = 4;
    time_t restart = 1700000000;
    int syncs = 0;

    static MibWorld*& current() {
        static MibWorld* w = nullptr;
        return w;
    }
    static scoreboard* board() {
        static scoreboard* sb = new scoreboard();
        return sb;
    }

    MibWorld() {
        current() = this;
        std::memset(servers, 0, sizeof servers);
        std::memset(board(), 0, sizeof(scoreboard));
        for (int i = 0; i < 3; ++i) {
            std::snprintf(names[i], sizeof names[i], "host%d.test", i);
            std::snprintf(admins[i], sizeof admins[i], "admin%d@test", i);
            servers[i].server_hostname = names[i];
            servers[i].server_admin = admins[i];
            servers[i].snmp_vhost_index = i;
            servers[i].next = i < 2 ? &servers[i + 1] : nullptr;
        }
        snmp_alloc_stats(servers);
        snmp_dictionary_clear();
        snmp_mib_reset();
        snmp_mib.enabled = true;
        snmp_mib.servers = servers;
        snmp_mib.core.scoreboard_image = [] { return board(); };
        snmp_mib.core.threads_per_child = [] { return current()->threads; };
        snmp_mib.core.restart_time = [] { return &current()->restart; };
        snmp_mib.core.sync_scoreboard = [] { return ++current()->syncs, 0; };
        snmp_set_mib(mib_subtree_table, SNMP_MIB_SUBTREES);
        snmp_set_store_lock([] { snmp_stats_lock().lock(); }, [] { snmp_stats_lock().unlock(); });
        snmp_clear_communities();
        snmp_add_community("secret", 6);
        snmp_add_community("ravine", 6, true);
        std::memset(&snmp_counters, 0, sizeof snmp_counters);
    }
    ~MibWorld() {
        for (server_rec& s : servers)
            std::free(s.snmp_stats);
        snmp_dictionary_clear();
        current() = nullptr;
    }
    snmp_vhost_stats* stats(int i) { return static_cast<snmp_vhost_stats*>(servers[i].snmp_stats); }

    void request(int server, const char* method, int status, const char* uri, std::uint32_t in,
                 std::uint32_t out, std::uint32_t when = 1700000100) {
        snmp_request_record r;
        std::memset(&r, 0, sizeof r);
        r.vhost_index = server;
        r.time = when;
        r.method_index = snmp_method_index(method);
        r.status_index = snmp_status_index(status);
        r.request_bytes = in;
        r.response_bytes = out;
        std::snprintf(r.uri, sizeof r.uri, "%s", uri);
        std::snprintf(r.host_tag, sizeof r.host_tag, "host '%d'", server);
        snmp_count_record(servers, r);
    }
};

}  // namespace snmptest

#endif
