// The module in the server: apache on loopback, the agent on a UDP port the
// test picked, net-snmp's tools as the manager.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "httpcore_harness.h"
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
    EXPECT_NE(tool("snmpget", "ravine", port, "1.3.6.1.2.1.1.7.0").find("Timeout"), std::string::npos);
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
        for (int i = 0; i < 500 && s.pid() > 0 && kill(s.pid(), 0) == 0; ++i) {
            int status;
            if (waitpid(s.pid(), &status, WNOHANG) == s.pid()) {
                EXPECT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 2);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        EXPECT_EQ(file_text(s.file("logs/exit")), "exit status " + std::to_string(2 << 8) + "\n");
    }
    EXPECT_NE(s.error_log().find("Failed to bind to SNMP port, make sure no other SNMP daemons are running"),
              std::string::npos)
        << s.error_log();
    close(hold);
}

}  // namespace
