// The module in the server: apache on loopback, the agent on a UDP port the
// test picked, net-snmp's tools as the manager.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "httpcore_harness.h"
#include "snmpstats.h"
#include "snmptestutil.h"

using namespace httpcoretest;
using snmptest::null_value;

namespace {

struct SnmpModule : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

const std::string kLoad = load("snmp_agt_module", "modsnmpagent");

int free_udp_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// One datagram and its answer within wait_ms; empty when none came.
std::string udp_exchange(int port, const std::string& bytes, int wait_ms = 500) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{s, POLLIN, 0};
    std::string out;
    if (poll(&p, 1, wait_ms) == 1) {
        char buf[2000];
        ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n > 0)
            out.assign(buf, static_cast<std::size_t>(n));
    }
    close(s);
    return out;
}

// The agent answers (its thread starts beside the server).
bool agent_up(int port, const std::string& community) {
    std::string get = snmptest::message(1, community, 0xA0, {{"1.3.6.1.2.1.1.7.0", null_value()}});
    for (int i = 0; i < 200; ++i) {
        if (!udp_exchange(port, get, 50).empty())
            return true;
    }
    return false;
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* f = popen((cmd + " 2>&1").c_str(), "r");
    if (!f)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    pclose(f);
    return out;
}

std::string tool(const std::string& name, const std::string& community, int port,
                 const std::string& args) {
    return run(name + " -v2c -c " + community + " -On -m '' -r1 -t2 udp:127.0.0.1:" +
               std::to_string(port) + " " + args);
}

std::string file_text(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(SnmpModule, NotEnabledOpensNothing) {
    int port = free_udp_port();
    Server s(kLoad + "<SNMP " + std::to_string(port) + ">\nSNMPcommunity a\n</SNMP>\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    curl(s.url("/"));
    std::string get = snmptest::message(1, "a", 0xA0, {{"1.3.6.1.2.1.1.7.0", null_value()}});
    EXPECT_EQ(udp_exchange(port, get, 300), "");
    EXPECT_EQ(s.error_log().find("About to spawn"), std::string::npos);
}

TEST_F(SnmpModule, ConfiguredCommunities) {
    int port = free_udp_port();
    Server s(kLoad + "SNMPenable\n<SNMP " + std::to_string(port) +
             ">\nSNMPcommunity a b a\nsysContact ops@test\n</SNMP>\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    ASSERT_TRUE(agent_up(port, "a")) << s.error_log();
    EXPECT_NE(tool("snmpget", "a", port, "1.3.6.1.2.1.1.7.0").find("= INTEGER: 76"), std::string::npos);
    EXPECT_NE(tool("snmpget", "b", port, "1.3.6.1.2.1.1.4.0").find("\"ops@test\""), std::string::npos);
    // An unconfigured community, the built-in one too, gets no answer.
    std::string get = snmptest::message(1, "ravine", 0xA0, {{"1.3.6.1.2.1.1.7.0", null_value()}});
    EXPECT_EQ(udp_exchange(port, get, 300), "");
    EXPECT_NE(tool("snmpset", "a", port, "1.3.6.1.2.1.1.4.0 s me").find("STRING: \"me\""),
              std::string::npos);
    EXPECT_NE(tool("snmpget", "a", port, "1.3.6.1.2.1.1.4.0").find("\"me\""), std::string::npos);
    std::string err = file_text(s.file("logs/stderr"));
    EXPECT_EQ(err.find("NO communities"), std::string::npos);
    EXPECT_NE(s.error_log().find("starting SNMP operations PID: "), std::string::npos);
}

TEST_F(SnmpModule, DefaultCommunityReadsOnly) {
    int port = free_udp_port();
    Server s(kLoad + "SNMPenable\n<SNMP " + std::to_string(port) + ">\n</SNMP>\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    ASSERT_TRUE(agent_up(port, "ravine")) << s.error_log();
    EXPECT_NE(tool("snmpget", "ravine", port, "1.3.6.1.2.1.1.7.0").find("INTEGER: 76"),
              std::string::npos);
    std::string set = tool("snmpset", "ravine", port, "1.3.6.1.2.1.1.4.0 s me");
    EXPECT_NE(set.find("noSuchName"), std::string::npos) << set;
    EXPECT_NE(tool("snmpget", "ravine", port, "1.3.6.1.2.1.1.4.0").find("[no address given]"),
              std::string::npos);
    EXPECT_EQ(count_of(file_text(s.file("logs/stderr")),
                       "Warning: NO communities defined, SNMP access set to 'ravine' !\n"),
              1u);
}

TEST_F(SnmpModule, ConfigurationErrors) {
    struct Case {
        const char* name;
        std::string conf;
        const char* error;
    };
    const Case cases[] = {
        {"nesting", "<SNMP 1161>\n<SNMP 1162>\n", "SNMP does not nest"},
        {"end out of place", "</SNMP>\n", "</SNMP> out of place"},
        {"community too long", "SNMPcommunity " + std::string(65, 'c') + "\n",
         "Community string too long"},
        {"eleven communities", "SNMPcommunity c1 c2 c3 c4 c5 c6 c7 c8 c9 c10 c11\n",
         "Too many SNMP communities"},
        {"port out of range", "<SNMP 70000>\n", "SNMP port out of range"},
    };
    for (const Case& c : cases) {
        Server s(kLoad + c.conf);
        EXPECT_FALSE(s.start()) << c.name;
        std::string err = file_text(s.file("logs/stderr")) + s.error_log();
        EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
    }
}

std::string vhosts(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i)
        out += "<VirtualHost *>\nServerName v" + std::to_string(i) + ".test\n</VirtualHost>\n";
    return out;
}

TEST_F(SnmpModule, ServerLimit) {
    int port = free_udp_port();
    std::string base = kLoad + "SNMPenable\nSNMPcommunity a\n<SNMP " + std::to_string(port) + ">\n</SNMP>\n";
    {
        Server s(base + vhosts(28));
        ASSERT_TRUE(s.start()) << s.error_log();
        ASSERT_TRUE(agent_up(port, "a"));
        std::string walk = tool("snmpwalk", "a", port, "1.3.6.1.2.1.8080.1.1.1.1.5");
        EXPECT_EQ(count_of(walk, "STRING:"), 29u) << walk;
    }
    Server s(base + vhosts(29));
    EXPECT_FALSE(s.start());
    EXPECT_NE(s.error_log().find("mod_snmp: Number of v-hosts exceeds \"HARD_VIRTUAL_HOST_MAX\""),
              std::string::npos);
    EXPECT_EQ(file_text(s.file("logs/exit")), "exit status " + std::to_string(255 << 8) + "\n");
}

TEST_F(SnmpModule, PortInUseEndsTheServer) {
    int hold = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(hold, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(hold, reinterpret_cast<sockaddr*>(&a), &len);
    Server s(kLoad + "SNMPenable\n<SNMP " + std::to_string(ntohs(a.sin_port)) + ">\n</SNMP>\n");
    // The agent binds beside the server's start: either start sees the end
    // or the server ends afterwards.
    if (s.start()) {
        // Signal 0: stop only reaps the process that ends by itself.
        EXPECT_EQ(s.stop(0), 2);
    } else {
        EXPECT_EQ(file_text(s.file("logs/exit")), "exit status " + std::to_string(2 << 8) + "\n");
    }
    EXPECT_NE(s.error_log().find("Failed to bind to SNMP port, make sure no other SNMP daemons are running"),
              std::string::npos)
        << s.error_log();
    close(hold);
}

// The agent's answer to a v2c Get of one name, as an integer; -1 without one.
long read_number(int port, const std::string& name) {
    std::string reply = udp_exchange(
        port, snmptest::message(1, "a", 0xA0, {{name, null_value()}}), 2000);
    if (reply.empty())
        return -1;
    static snmp_packet pkt;
    std::memset(&pkt, 0, sizeof pkt);
    std::memcpy(pkt.response, reply.data(), reply.size());
    pkt.response_len = static_cast<int>(reply.size());
    snmptest::Answer a = snmptest::decode(pkt, true);
    if (a.error_status != 0 || a.bindings.empty())
        return -1;
    long v = 0;
    for (unsigned char c : a.bindings[0].content)
        v = (v << 8) | c;
    return v;
}

const std::string kSummary = "1.3.6.1.2.1.8080.1.2.1.1.";

// Until the agent has counted n requests of the server with this row index.
bool counted(int port, int row, long n) {
    for (int i = 0; i < 500; ++i) {
        if (read_number(port, kSummary + "1." + std::to_string(row)) >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct Agent {
    int port = free_udp_port();
    Server server;
    explicit Agent(const std::string& extra = "", int threads = 8)
        : server(kLoad + "SNMPenable\nSNMPcommunity a\n<SNMP " + std::to_string(port) + ">\n</SNMP>\n" +
                     "<VirtualHost *>\nServerName a.test\nServerAdmin web@a.test\n</VirtualHost>\n"
                     "<VirtualHost *>\nServerName b.test\n</VirtualHost>\n" + extra,
                 threads) {}
    bool start() { return server.start() && agent_up(port, "a"); }
    std::string get(const std::string& host, const std::string& path, const std::string& opts = "") {
        return curl(opts + " -H 'Host: " + host + "' '" + server.url(path) + "'");
    }
};

TEST_F(SnmpModule, StatisticsOfTwoVirtualHosts) {
    Agent a;
    a.server.put("htdocs/f.html", std::string(1000, 'x'));
    ASSERT_TRUE(a.start()) << a.server.error_log();
    a.get("a.test", "/f.html");
    a.get("a.test", "/f.html");
    a.get("b.test", "/f.html", "-X BREW");
    ASSERT_TRUE(counted(a.port, 2, 2));
    ASSERT_TRUE(counted(a.port, 3, 1));
    EXPECT_EQ(read_number(a.port, kSummary + "1.1"), 0);
    // Bytes: what the server read and sent for those requests.
    EXPECT_GT(read_number(a.port, kSummary + "6.2"), 100);
    EXPECT_GT(read_number(a.port, kSummary + "8.2"), 2000);
    // GET of server 2 counted twice; BREW in no method row of server 3.
    EXPECT_EQ(read_number(a.port, "1.3.6.1.2.1.8080.1.2.2.1.2.2.3.71.69.84"), 2);
    std::string methods = tool("snmpwalk", "a", a.port, "1.3.6.1.2.1.8080.1.2.2.1.2.3");
    EXPECT_EQ(count_of(methods, "Counter32: 0"), 15u) << methods;
    EXPECT_EQ(read_number(a.port, "1.3.6.1.2.1.8080.1.2.5.1.2.2.200"), 2);
    // Last-N of server 2: entries 1 and 2, the URI.
    std::string lastn = tool("snmpwalk", "a", a.port, "1.3.6.1.2.1.8080.1.3.2.1.2.2");
    EXPECT_NE(lastn.find(".1.3.6.1.2.1.8080.1.3.2.1.2.2.1 = STRING: \"/f.html\""), std::string::npos)
        << lastn;
    EXPECT_NE(lastn.find(".2.2.2 = STRING: \"/f.html\""), std::string::npos) << lastn;
    // The service table: servers 1 to 3 with their administrators.
    std::string admin = tool("snmpget", "a", a.port, "1.3.6.1.2.1.8080.1.1.1.1.3.2");
    EXPECT_NE(admin.find("\"web@a.test\""), std::string::npos) << admin;
    std::string status = tool("snmpget", "a", a.port, "1.3.6.1.2.1.8080.1.1.1.1.8.3");
    EXPECT_NE(status.find("INTEGER: 2"), std::string::npos) << status;
    // buckets as INTEGER works; another tag is wrongType (the tool sends no Counter32).
    EXPECT_NE(tool("snmpset", "a", a.port, "1.3.6.1.2.1.8080.1.3.1.1.3.1 i 4").find("INTEGER: 4"),
              std::string::npos);
    std::string wrong = tool("snmpset", "a", a.port, "1.3.6.1.2.1.8080.1.3.1.1.3.1 u 4");
    EXPECT_NE(wrong.find("wrongType"), std::string::npos) << wrong;
}

TEST_F(SnmpModule, WholeTreeMatchesTheTestMib) {
    Agent a;
    ASSERT_TRUE(a.start()) << a.server.error_log();
    a.get("a.test", "/");
    ASSERT_TRUE(counted(a.port, 2, 1));
    std::string mib = pyxtest::source_dir() + "/modules/snmp/test/data/snmpagent-test.mib";
    std::string walk = run("snmpwalk -v2c -c a -On -m " + mib + " -M /dev/null -r1 -t2 udp:127.0.0.1:" +
                           std::to_string(a.port) + " .1");
    EXPECT_EQ(walk.find("Wrong Type"), std::string::npos) << walk;
    EXPECT_NE(walk.find(".1.3.6.1.2.1.1.3.0 = Timeticks: "), std::string::npos) << walk;
    EXPECT_NE(walk.find(".1.3.6.1.2.1.8080.1.3.1.1.4.1 = Timeticks: (90000)"), std::string::npos);
    EXPECT_GT(count_of(walk, "\n"), 500u);
    std::string bulk = run("snmpbulkwalk -v2c -c a -On -m '' -Cr25 -r1 -t2 udp:127.0.0.1:" +
                           std::to_string(a.port) + " .1");
    EXPECT_EQ(count_of(bulk, "\n.1"), count_of(walk, "\n.1"));
}

TEST_F(SnmpModule, ThreadTableShowsTheBusyRequest) {
    Agent a("ScriptAlias /cgi-bin/ cgi/\n", 4);
    a.server.put("cgi/slow.cgi",
                 "#!/bin/sh\nwhile [ ! -e '" + a.server.file("release") +
                     "' ]; do sleep 0.05; done\necho 'Content-Type: text/plain'\necho\necho done\n",
                 true);
    ASSERT_TRUE(a.start()) << a.server.error_log();
    std::thread slow([&] { a.get("b.test", "/cgi-bin/slow.cgi"); });
    std::string rows;
    for (int i = 0; i < 500; ++i) {
        rows = tool("snmpwalk", "a", a.port, "1.3.6.1.4.1.4.1.1.1.8");
        if (rows.find("GET /cgi-bin/slow.cgi") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string hosts = tool("snmpwalk", "a", a.port, "1.3.6.1.4.1.4.1.1.1.9");
    pyxtest::write_file(a.server.file("release"), "");
    slow.join();
    EXPECT_NE(rows.find("GET /cgi-bin/slow.cgi"), std::string::npos) << rows;
    EXPECT_NE(hosts.find("\"b.test\""), std::string::npos) << hosts;
    std::string status = tool("snmpwalk", "a", a.port, "1.3.6.1.4.1.4.1.1.1.3");
    EXPECT_EQ(status.find("INTEGER: 0"), std::string::npos) << status;
}

TEST_F(SnmpModule, CountsEveryRequestUnderLoadWhileBeingRead) {
    Agent a;
    a.server.put("htdocs/k.html", std::string(1024, 'k'));
    ASSERT_TRUE(a.start()) << a.server.error_log();
    std::atomic<bool> done{false};
    std::string ab;
    std::thread load([&] {
        ab = run("ab -q -n 2000 -c 8 -H 'Host: b.test' " + a.server.url("/k.html"));
        done = true;
    });
    int walks = 0;
    while (!done || walks == 0) {
        std::string walk = run("snmpbulkwalk -v2c -c a -On -m '' -Cr25 -r1 -t2 udp:127.0.0.1:" +
                               std::to_string(a.port) + " 1.3.6.1.2.1.8080.1.2");
        EXPECT_EQ(walk.find("Timeout"), std::string::npos) << walk;
        ++walks;
    }
    load.join();
    EXPECT_NE(ab.find("Complete requests:      2000"), std::string::npos) << ab;
    EXPECT_TRUE(counted(a.port, 3, 2000));
    EXPECT_EQ(read_number(a.port, kSummary + "1.3"), 2000);
    EXPECT_EQ(read_number(a.port, "1.3.6.1.2.1.8080.1.2.5.1.2.3.200"), 2000);
    std::string err = file_text(a.server.file("logs/stderr"));
    EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
}

// The channel's port: the apache process's other loopback UDP socket.
int channel_port(pid_t pid, int agent_port) {
    std::string inodes;
    std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 256; ++fd) {
        char link[128];
        ssize_t n = readlink((fd_dir + std::to_string(fd)).c_str(), link, sizeof link - 1);
        if (n > 0) {
            link[n] = 0;
            if (std::strncmp(link, "socket:[", 8) == 0)
                inodes += " " + std::string(link + 8, std::strlen(link) - 9) + " ";
        }
    }
    std::string table = file_text("/proc/" + std::to_string(pid) + "/net/udp");
    std::size_t at = 0;
    while ((at = table.find('\n', at)) != std::string::npos) {
        ++at;
        unsigned local_ip, local_port;
        char rest[512];
        if (std::sscanf(table.c_str() + at, "%*d: %x:%x %*x:%*x %*x %*x:%*x %*x:%*x %*x %*d %*d %511s",
                        &local_ip, &local_port, rest) != 3)
            continue;
        if (local_ip == 0x0100007F && static_cast<int>(local_port) != agent_port &&
            inodes.find(" " + std::string(rest) + " ") != std::string::npos)
            return static_cast<int>(local_port);
    }
    return -1;
}

TEST_F(SnmpModule, ChannelTakesOnlyItsOwnRecords) {
    Agent a;
    ASSERT_TRUE(a.start()) << a.server.error_log();
    a.get("a.test", "/");
    ASSERT_TRUE(counted(a.port, 2, 1));
    int channel = channel_port(a.server.pid(), a.port);
    ASSERT_GT(channel, 0);
    std::string record(SNMP_RECORD_SIZE, '\0');
    std::int32_t index = 1;
    std::memcpy(&record[0], &index, 4);
    for (int i = 0; i < 5; ++i)
        udp_exchange(channel, record, 0);
    a.get("a.test", "/");
    ASSERT_TRUE(counted(a.port, 2, 2));
    EXPECT_EQ(read_number(a.port, kSummary + "1.2"), 2);
}

}  // namespace
