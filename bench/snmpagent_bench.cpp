// The HTTP server's SNMP agent beside snmpd: one synchronous manager walks
// the response-out table of 29 servers (4 176 variables) with GetNext and
// with GetBulk (25 repetitions), and snmpd's extend output of as many lines.
// Variables per second and the 99th percentile of one request.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "servebench.h"

namespace {

using namespace servebench;

struct WalkResult {
    long variables = 0;
    double seconds = 0;
    double p99_us = 0;
};

// Walks everything under root; bulk: GetBulk of 25, else GetNext.
WalkResult walk(int port, const char* community, const std::string& root, bool bulk) {
    WalkResult out;
    netsnmp_session init;
    snmp_sess_init(&init);
    std::string peer = "udp:127.0.0.1:" + std::to_string(port);
    init.peername = const_cast<char*>(peer.c_str());
    init.version = SNMP_VERSION_2c;
    init.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
    init.community_len = std::strlen(community);
    init.retries = 1;
    init.timeout = 2000000;
    netsnmp_session* ss = snmp_open(&init);
    if (!ss)
        return out;
    oid base[MAX_OID_LEN], name[MAX_OID_LEN];
    size_t base_len = MAX_OID_LEN;
    read_objid(root.c_str(), base, &base_len);
    std::copy(base, base + base_len, name);
    size_t name_len = base_len;
    std::vector<double> times;
    auto start = std::chrono::steady_clock::now();
    for (bool more = true; more;) {
        netsnmp_pdu* pdu = snmp_pdu_create(bulk ? SNMP_MSG_GETBULK : SNMP_MSG_GETNEXT);
        if (bulk) {
            pdu->non_repeaters = 0;
            pdu->max_repetitions = 25;
        }
        snmp_add_null_var(pdu, name, name_len);
        netsnmp_pdu* reply = nullptr;
        auto t0 = std::chrono::steady_clock::now();
        int rc = snmp_synch_response(ss, pdu, &reply);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        more = false;
        if (rc == STAT_SUCCESS && reply && reply->errstat == SNMP_ERR_NOERROR) {
            for (netsnmp_variable_list* v = reply->variables; v; v = v->next_variable) {
                if (v->type == SNMP_ENDOFMIBVIEW || v->name_length < base_len ||
                    netsnmp_oid_equals(v->name, base_len, base, base_len) != 0) {
                    more = false;
                    break;
                }
                ++out.variables;
                std::copy(v->name, v->name + v->name_length, name);
                name_len = v->name_length;
                more = true;
            }
        }
        if (reply)
            snmp_free_pdu(reply);
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(times.begin(), times.end());
    out.p99_us = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
    snmp_close(ss);
    return out;
}

bool answers(int port, const char* community, const std::string& root) {
    for (int i = 0; i < 300; ++i) {
        if (walk(port, community, root, true).variables > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void report(const char* what, const WalkResult& ours, const WalkResult& peer) {
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.0f var/s", ours.variables / ours.seconds);
    std::snprintf(b, sizeof b, "%.0f var/s", peer.variables / peer.seconds);
    benchutil::TimeReporter::print_pair_line(std::string(what) + " variables per second", a, b,
                                             (ours.variables / ours.seconds) /
                                                 (peer.variables / peer.seconds),
                                             1.0);
    std::snprintf(a, sizeof a, "%.0f us", ours.p99_us);
    std::snprintf(b, sizeof b, "%.0f us", peer.p99_us);
    benchutil::TimeReporter::print_pair_line(std::string(what) + " p99 per request", a, b,
                                             peer.p99_us / ours.p99_us, 1.0);
}

}  // namespace

int main() {
    // Numeric names only: no MIB files read.
    setenv("MIBS", "", 1);
    setenv("MIBDIRS", "/dev/null", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    init_snmp("snmpagent_bench");
    char tmpl[] = "/tmp/snmpbench.XXXXXX";
    std::string dir = mkdtemp(tmpl);
    mkdir((dir + "/htdocs").c_str(), 0755);
    const int servers = 29, rows = 48 * 3;  // three columns of 48 status rows
    std::string conf = "ServerRoot " + dir +
                       "\nListen 127.0.0.1:0\nServerName localhost\nDocumentRoot htdocs\n"
                       "TypesConfig /etc/mime.types\nErrorLog apache_error_log\nPidFile apache.pid\n"
                       "LogLevel error\nLoadModule snmp_agt_module " PYX_BENCH_BIN_DIR
                       "/modsnmpagent.dll\nSNMPenable\nSNMPcommunity a\n";
    int agent_port = free_port();
    conf += "<SNMP " + std::to_string(agent_port) + ">\n</SNMP>\n";
    std::string vhosts;
    for (int i = 1; i < servers; ++i)
        vhosts += "<VirtualHost *>\nServerName v" + std::to_string(i) + ".bench\n</VirtualHost>\n";
    spit(dir + "/apache.conf", conf + vhosts);
    Peer apache;
    const std::string table = ".1.3.6.1.2.1.8080.1.2.5.1";
    if (!start_apache(apache, PYX_BENCH_BIN_DIR, dir, 500, "resuming normal operations") ||
        !answers(agent_port, "a", table)) {
        std::fprintf(stderr, "the agent did not start\n");
        return 1;
    }
    std::string lines;
    for (int i = 0; i < servers * rows; ++i)
        lines += "line " + std::to_string(i) + "\n";
    spit(dir + "/lines.txt", lines);
    int snmpd_port = free_port();
    spit(dir + "/snmpd.conf", "rocommunity a 127.0.0.1\nextend t /bin/cat " + dir + "/lines.txt\n");
    pid_t snmpd = spawn({"snmpd", "-f", "-Lf", "/dev/null", "-C", "-c", dir + "/snmpd.conf",
                         "udp:127.0.0.1:" + std::to_string(snmpd_port)});
    const std::string extend = ".1.3.6.1.4.1.8072.1.3.2.4.1.2";
    if (!answers(snmpd_port, "a", extend)) {
        std::fprintf(stderr, "snmpd did not start\n");
        kill(apache.pid, SIGTERM);
        return 1;
    }
    WalkResult ours_next = walk(agent_port, "a", table, false);
    WalkResult peer_next = walk(snmpd_port, "a", extend, false);
    WalkResult ours_bulk = walk(agent_port, "a", table, true);
    WalkResult peer_bulk = walk(snmpd_port, "a", extend, true);
    std::printf("agent %ld variables, snmpd %ld\n", ours_next.variables, peer_next.variables);
    report("snmp GetNext walk", ours_next, peer_next);
    report("snmp GetBulk walk (25)", ours_bulk, peer_bulk);

    // The cost of the per-request record: the same server without the agent.
    spit(dir + "/htdocs/1k.html", std::string(1024, 'k'));
    std::string plain_dir = dir + "/plain";
    mkdir(plain_dir.c_str(), 0755);
    spit(plain_dir + "/apache.conf", "ServerRoot " + plain_dir +
                                         "\nListen 127.0.0.1:0\nServerName localhost\nDocumentRoot " + dir +
                                         "/htdocs\nTypesConfig /etc/mime.types\n"
                                         "ErrorLog apache_error_log\nPidFile apache.pid\nLogLevel error\n" + vhosts);
    Peer plain;
    if (start_apache(plain, PYX_BENCH_BIN_DIR, plain_dir, 500, "resuming normal operations")) {
        auto rate = [](int port) {
            std::string out = output_of("ab -q -n 20000 -c 16 http://127.0.0.1:" + std::to_string(port) +
                                        "/1k.html 2>/dev/null");
            std::size_t at = out.find("Requests per second:");
            return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + 20);
        };
        double with = rate(apache.port), without = rate(plain.port);
        char a[32], b[32];
        std::snprintf(a, sizeof a, "%.0f req/s", with);
        std::snprintf(b, sizeof b, "%.0f req/s", without);
        benchutil::TimeReporter::print_pair_line("ab 1 KiB with SNMPenable / without", a, b,
                                                 without > 0 ? with / without : 0, 0.95);
        kill(plain.pid, SIGTERM);
        waitpid(plain.pid, nullptr, 0);
    }
    kill(snmpd, SIGTERM);
    kill(apache.pid, SIGTERM);
    waitpid(snmpd, nullptr, 0);
    waitpid(apache.pid, nullptr, 0);
    servebench::output_of("rm -rf '" + dir + "'");
    return 0;
}
