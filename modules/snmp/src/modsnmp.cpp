// The module around the SNMP engine. Module-wide settings: one agent per
// process, whatever server a directive stands in.
#include "modsnmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ap_ext.h"
#include "buff.h"
#include "http_log.h"
#include "snmpengine.h"
#include "snmpmib.h"
#include "snmpstats.h"

// Log lines name this unit as their source.
#define SNMP_MARK "mod_snmp", __LINE__

namespace {

struct module_settings {
    bool enabled = false;
    int port = 161;
    bool inside = false;
    int channel = -1;
    sockaddr_in channel_addr{};
    server_rec* servers = nullptr;
};

module_settings& settings() {
    static module_settings s;
    return s;
}

// Defaults before the first directive is read.
struct defaults {
    defaults() { snmp_mib_reset(); }
} g_defaults;

void lock_stats() { snmp_stats_lock().lock(); }
void unlock_stats() { snmp_stats_lock().unlock(); }

const char* cmd_enable(cmd_parms*, void*) {
    settings().enabled = true;
    snmp_mib.enabled = true;
    return nullptr;
}

const char* cmd_section(cmd_parms*, void*, const char* word) {
    module_settings& g = settings();
    if (g.inside)
        return "SNMP does not nest";
    std::string w(word);
    std::size_t gt = w.rfind('>');
    if (gt != std::string::npos)
        w.resize(gt);
    long port = std::strtol(w.c_str(), nullptr, 10);
    if (port < 0 || port > 65535)
        return "SNMP port out of range";
    g.port = static_cast<int>(port);
    g.inside = true;
    return nullptr;
}

const char* cmd_section_end(cmd_parms*, void*) {
    module_settings& g = settings();
    if (!g.inside)
        return "</SNMP> out of place";
    g.inside = false;
    return nullptr;
}

const char* cmd_community(cmd_parms*, void*, const char* word) {
    std::size_t n = std::strlen(word);
    if (n > SNMP_COMMUNITY_MAX)
        return "Community string too long";
    if (snmp_add_community(word, static_cast<int>(n)) == -2)
        return "Too many SNMP communities";
    return nullptr;
}

const char* cmd_descr(cmd_parms*, void*, const char* text) {
    snmp_mib_set_text(snmp_mib.descr, text);
    return nullptr;
}
const char* cmd_contact(cmd_parms*, void*, const char* text) {
    snmp_mib_set_text(snmp_mib.contact, text);
    return nullptr;
}
const char* cmd_location(cmd_parms*, void*, const char* text) {
    snmp_mib_set_text(snmp_mib.location, text);
    return nullptr;
}

void open_channel(server_rec* s) {
    module_settings& g = settings();
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        ap_log_unixerr("open_channel", "mod_snmp", "Cannot open 'http-snmp-api' socket in UNIX domain\n",
                       s);
        return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
        ap_log_error(SNMP_MARK, APLOG_ERR, s, "mod_snmp: Cannot bind socket for 'http-snmp-api'\n");
        // A socket without its address would report to nobody.
        close(sock);
        return;
    }
    g.channel = sock;
    g.channel_addr = a;
}

void snmp_bucket_thread(server_rec* servers) {
    for (;;) {
        snmp_compute_buckets(servers, static_cast<std::uint32_t>(time(nullptr)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20000));
    }
}

void snmp_default_community() {
    if (community_table.count != 0)
        return;
    std::fputs("Warning: NO communities defined, SNMP access set to 'ravine' !\n", stderr);
    snmp_add_community("ravine", 6, true);
}

void snmp_agent_thread(server_rec* servers) {
    module_settings& g = settings();
    int sock = snmp_open_agent_socket(g.port);
    if (sock < 0) {
        ap_log_error(SNMP_MARK, APLOG_ERR | APLOG_NOERRNO, servers,
                     "Failed to bind to SNMP port, make sure no other SNMP daemons are running");
        // Other threads serve requests: end without running destructors under them.
        std::fflush(nullptr);
        _exit(2);
    }
    snmp_default_community();
    snmp_alloc_stats(servers);
    snmp_mib.servers = servers;
    try {
        std::thread(snmp_bucket_thread, servers).detach();
    } catch (...) {
        ap_log_error(SNMP_MARK, APLOG_ERR | APLOG_NOERRNO, servers,
                     "mod_snmp: Unable to start compute bucket thread %d", 0);
    }
    ap_log_error(SNMP_MARK, APLOG_NOTICE | APLOG_NOERRNO, servers, "starting SNMP operations PID: %i",
                 static_cast<int>(getpid()));
    for (;;) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(sock, &rd);
        int top = sock;
        if (g.channel >= 0) {
            FD_SET(g.channel, &rd);
            if (g.channel > top)
                top = g.channel;
        }
        timeval tv{2, 0};
        int rc = select(top + 1, &rd, nullptr, nullptr, &tv);
        if (rc == 0)
            continue;
        if (rc < 0) {
            if (errno != EINTR) {
                std::perror("select");
                std::fprintf(stderr, "select returned %d\n", rc);
            }
            continue;
        }
        if (FD_ISSET(sock, &rd))
            snmp_handle_datagram(sock);
        else if (g.channel >= 0 && FD_ISSET(g.channel, &rd))
            snmp_read_request_record(g.channel, servers);
    }
}

scoreboard* core_scoreboard() { return ap_get_scoreboard_image(); }
int core_threads() { return ap_get_threads_per_child(); }
time_t* core_restart() { return ap_get_restart_time(); }
int core_sync() { return ap_sync_scoreboard_image(); }

}  // namespace

void snmp_noop_init() {}

int snmp_channel_socket() { return settings().channel; }

void snmp_module_init(server_rec* servers, pool*) {
    module_settings& g = settings();
    if (!g.enabled)
        return;
    snmp_callbacks* cb = ap_get_snmpcallbacks();
    if (cb) {
        cb->init = snmp_noop_init;
        cb->reset_vhost_status = reset_vhost_status;
        cb->start_agent = snmp_start_agent;
    }
    if (!cb || !cb->init || !cb->reset_vhost_status || !cb->start_agent) {
        ap_log_error(SNMP_MARK, APLOG_ERR | APLOG_NOERRNO, servers,
                     "mod_orvo_snmp: SNMP function address undefined.");
        if (cb) {
            cb->init = nullptr;
            cb->reset_vhost_status = nullptr;
            cb->start_agent = nullptr;
            cb->enabled = 0;
        }
        // Without an agent no request should report to it.
        g.enabled = false;
        snmp_mib.enabled = false;
        return;
    }
    cb->enabled = 1;
    cb->init();
    snmp_mib.core = {core_scoreboard, core_threads, core_restart, core_sync};
    snmp_set_store_lock(lock_stats, unlock_stats);
    snmp_set_mib(mib_subtree_table, SNMP_MIB_SUBTREES);
    open_channel(servers);
    int n = 0;
    for (server_rec* s = servers; s; s = s->next)
        s->snmp_vhost_index = n++;
    if (n >= HARD_VIRTUAL_HOST_MAX) {
        ap_log_error(SNMP_MARK, APLOG_ERR | APLOG_NOERRNO, servers,
                     "mod_snmp: Number of v-hosts exceeds \"HARD_VIRTUAL_HOST_MAX\"");
        std::exit(-1);
    }
    g.servers = servers;
    snmp_mib.start = std::chrono::steady_clock::now();
}

void snmp_start_agent(server_rec* servers) {
    if (!settings().enabled) {
        ap_log_error(SNMP_MARK, APLOG_ERR | APLOG_NOERRNO, servers,
                     "mod_snmp: Returning in snmp_main since snmp is not ON");
        return;
    }
    ap_log_error(SNMP_MARK, APLOG_ERR | APLOG_NOERRNO, servers, "mod_snmp: About to spawn...");
    try {
        std::thread(snmp_agent_thread, servers).detach();
    } catch (...) {
        ap_log_error(SNMP_MARK, APLOG_ERR | APLOG_NOERRNO, servers,
                     "mod_snmp: Unable to fork snmp entity");
    }
}

int snmp_log_request(request_rec* r) {
    module_settings& g = settings();
    if (!g.enabled || g.channel < 0)
        return OK;
    snmp_request_record rec;
    std::memset(&rec, 0, sizeof rec);
    rec.vhost_index = r->server ? r->server->snmp_vhost_index : 0;
    rec.time = static_cast<std::uint32_t>(r->request_time);
    std::snprintf(rec.uri, sizeof rec.uri, "%s", r->uri ? r->uri : "");
    std::snprintf(rec.host_tag, sizeof rec.host_tag, "host '%d'", rec.vhost_index);
    rec.method_index = snmp_method_index(r->method);
    rec.status_index = snmp_status_index(r->status);
    BUFF* b = r->connection ? r->connection->client : nullptr;
    if (b) {
        rec.request_bytes = b->bytes_read;
        rec.response_bytes = b->bytes_sent;
    }
    std::uint8_t wire[SNMP_RECORD_SIZE];
    snmp_record_encode(rec, wire);
    if (sendto(g.channel, wire, sizeof wire, 0, reinterpret_cast<sockaddr*>(&g.channel_addr),
               sizeof g.channel_addr) < 1)
        std::perror("sendto");
    return OK;
}

void snmp_read_request_record(int sock, server_rec* servers) {
    std::uint8_t wire[SNMP_RECORD_SIZE + 1];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(sock, wire, sizeof wire, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n != SNMP_RECORD_SIZE)
        return;
    // Request threads send from the channel socket itself; nobody else may.
    const sockaddr_in& own = settings().channel_addr;
    if (len != sizeof from || from.sin_family != AF_INET || from.sin_port != own.sin_port ||
        from.sin_addr.s_addr != own.sin_addr.s_addr)
        return;
    snmp_request_record rec;
    if (snmp_record_decode(wire, static_cast<std::size_t>(n), &rec))
        snmp_count_record(servers, rec);
}

const command_rec snmp_commands[] = {
    {"SNMPenable", AP_CMD_FUNC(cmd_enable), nullptr, RSRC_CONF, NO_ARGS, "enable SNMP"},
    {"<SNMP", AP_CMD_FUNC(cmd_section), nullptr, RSRC_CONF, TAKE1, "start of SNMP config section"},
    {"</SNMP>", AP_CMD_FUNC(cmd_section_end), nullptr, RSRC_CONF, NO_ARGS, "end of SNMP config section"},
    {"SNMPcommunity", AP_CMD_FUNC(cmd_community), nullptr, RSRC_CONF, ITERATE, "error with communities"},
    {"sysDescr", AP_CMD_FUNC(cmd_descr), nullptr, RSRC_CONF, RAW_ARGS, "incorrect sysDescr"},
    {"sysContact", AP_CMD_FUNC(cmd_contact), nullptr, RSRC_CONF, RAW_ARGS, "incorrect sysContact"},
    {"sysLocation", AP_CMD_FUNC(cmd_location), nullptr, RSRC_CONF, RAW_ARGS, "incorrect sysLocation"},
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr},
};

extern "C" {

MODULE_VAR_EXPORT module snmp_agt_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_snmp",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    snmp_module_init,  // init
    nullptr,           // per-directory record
    nullptr,           // merge of per-directory records
    nullptr,           // per-server record
    nullptr,           // merge of per-server records
    snmp_commands,     // directives
    nullptr,           // no content handlers
    nullptr,           // translate_handler
    nullptr,           // check_user_id
    nullptr,           // auth_checker
    nullptr,           // access_checker
    nullptr,           // type_checker
    nullptr,           // fixer_upper
    snmp_log_request,  // logger
    nullptr,           // header_parser
    nullptr,           // child_init
    nullptr,           // child_exit
    nullptr,           // post_read_request
};
}
