// Exercises the extended core: an SSL stand-in that XORs every byte with
// 0x5A, the SNMP callback table, a logger that reads the client buffer's byte
// counters in place, and a reader of the scoreboard. Handlers under /x/ report.
#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ap_ext.h"
#include "http_config.h"
#include "http_protocol.h"

namespace {

int g_xor = 0, g_drop = 0, g_snmp = 0;
std::atomic<unsigned> g_next_handle{100};
std::atomic<int> g_handshakes{0}, g_closes{0};
std::atomic<uint32_t> g_req_bytes{0}, g_resp_bytes{0};
std::atomic<int> g_logged{0};
std::atomic<bool> g_release{false};
int g_start_agent = 0, g_reset = 0, g_init = 0;
std::string g_agent_servers;
char g_conn_info[] = "xor-conn-info";

int xor_handshake(conn_rec* c) {
    ++g_handshakes;
    if (g_drop)
        return 0;
    ap_bset_ssl_handle(c->client, g_next_handle++);
    ap_bset_ssl_conn_info(c->client, g_conn_info);
    return 1;
}

int xor_read(ssl_io_rec* io, char* buf, int len) {
    ssize_t n = recv(io->connection->client->fd, buf, static_cast<size_t>(len), 0);
    for (ssize_t i = 0; i < n; ++i) buf[i] ^= 0x5A;
    return static_cast<int>(n);
}

int xor_write(ssl_io_rec* io, const char* buf, int len) {
    std::vector<char> out(buf, buf + len);
    for (char& ch : out) ch ^= 0x5A;
    return static_cast<int>(send(io->connection->client->fd, out.data(), out.size(), MSG_NOSIGNAL));
}

int xor_close(ap_ssl_handle* handle) {
    ++g_closes;
    *handle = 0;
    return 0;
}

void snmp_init() {
    ++g_init;
}
void snmp_reset() {
    ++g_reset;
}
void snmp_start(server_rec* list) {
    ++g_start_agent;
    for (server_rec* s = list; s; s = s->next)
        g_agent_servers += std::string(g_agent_servers.empty() ? "" : ",") + s->server_hostname;
}

void ext_init(server_rec*, pool*) {
    if (g_xor) {
        ssl_callbacks* t = ap_get_sslcallbacks();
        t->handshake = xor_handshake;
        t->read = xor_read;
        t->write = xor_write;
        t->close = xor_close;
    }
    if (g_snmp) {
        snmp_callbacks* t = ap_get_snmpcallbacks();
        t->init = snmp_init;
        t->reset_vhost_status = snmp_reset;
        t->start_agent = snmp_start;
        t->enabled = 1;
        t->init();
    }
}

int logger(request_rec* r) {
    // The counters as a separately built module reads them: by byte offset.
    const char* b = reinterpret_cast<const char*>(r->connection->client);
    uint32_t req, resp;
    std::memcpy(&req, b + 64, 4);
    std::memcpy(&resp, b + 16, 4);
    if (std::strcmp(r->uri, "/x/counters") != 0) {
        g_req_bytes = req;
        g_resp_bytes = resp;
        ++g_logged;
    }
    return OK;
}

int reply(request_rec* r, const std::string& text) {
    r->content_type = "text/plain";
    ap_rputs(text.c_str(), r);
    return OK;
}

std::string scoreboard_report() {
    using Sync = int (*)();
    auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "ordinal_237"));
    std::string out;
    const char* names[] = {"ordinal_237",
                           "ordinal_1024",
                           "ordinal_1025",
                           "ordinal_1026",
                           "ordinal_1027",
                           "ap_get_sslcallbacks",
                           "ap_bget_ssl_conn_info",
                           "ap_bset_ssl_conn_info",
                           "ap_bset_ssl_handle",
                           "ap_get_snmpcallbacks",
                           "ap_get_scoreboard_image",
                           "ap_get_threads_per_child",
                           "ap_get_restart_time"};
    bool all = true;
    for (const char* n : names) all = all && dlsym(RTLD_DEFAULT, n) != nullptr;
    out += all ? "exports ok\n" : "exports missing\n";
    if (!sync)
        return out;
    sync();
    const unsigned char* image = reinterpret_cast<const unsigned char*>(ap_get_scoreboard_image());
    int threads = ap_get_threads_per_child();
    for (int t = 0; t < threads; ++t) {
        const unsigned char* rec = image + 144 * t;
        if (rec[0] < SERVER_BUSY_READ)
            continue;
        server_rec* s;
        std::memcpy(&s, rec + 136, sizeof s);
        out += "busy " + std::to_string(rec[0]) + " " +
               std::string(reinterpret_cast<const char*>(rec + 72)) + " @" +
               (s && s->server_hostname ? s->server_hostname : "-") + "\n";
    }
    uint32_t status;
    std::memcpy(&status, image + 4 * 75777, 4);
    out += "host0=" + std::to_string(status) + "\n";
    return out;
}

int handler(request_rec* r) {
    if (std::strncmp(r->uri, "/x/", 3) != 0)
        return DECLINED;
    std::string what = r->uri + 3;
    if (what == "counters")
        return reply(r, "req=" + std::to_string(g_req_bytes) +
                            " resp=" + std::to_string(g_resp_bytes) +
                            " logged=" + std::to_string(g_logged) + "\n");
    if (what == "closes")
        return reply(r, "handshakes=" + std::to_string(g_handshakes) +
                            " closes=" + std::to_string(g_closes) + "\n");
    if (what == "snmp")
        return reply(
            r, "init=" + std::to_string(g_init) + " start=" + std::to_string(g_start_agent) +
                   " reset=" + std::to_string(g_reset) + " servers=" + g_agent_servers + "\n");
    if (what == "sb")
        return reply(r, scoreboard_report());
    if (what == "release") {
        g_release = true;
        return reply(r, "released\n");
    }
    if (what == "slow") {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!g_release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return reply(r, "slow done\n");
    }
    return DECLINED;
}

const char* set_flag(cmd_parms* cmd, void*, int on) {
    *static_cast<int*>(cmd->info) = on;
    return nullptr;
}

const command_rec cmds[] = {
    {"TestXor", AP_CMD_FUNC(set_flag), &g_xor, RSRC_CONF, FLAG, "XOR every byte"},
    {"TestXorDrop", AP_CMD_FUNC(set_flag), &g_drop, RSRC_CONF, FLAG, "drop at the handshake"},
    {"TestSnmp", AP_CMD_FUNC(set_flag), &g_snmp, RSRC_CONF, FLAG, "fill the SNMP table"},
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr}};

const handler_rec handlers[] = {{"*/*", handler}, {nullptr, nullptr}};

}  // namespace

MODULE_VAR_EXPORT module ext_module = {STANDARD_MODULE_STUFF,
                                       ext_init,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       cmds,
                                       handlers,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       logger,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
