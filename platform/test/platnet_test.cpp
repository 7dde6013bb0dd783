#include "platnet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platerror.h"
#include "testsupport.h"

using namespace pyxplat;

namespace {

std::string text(const std::vector<in_addr>& addresses) {
    std::string out;
    for (const in_addr& a : addresses) {
        char buf[INET_ADDRSTRLEN];
        if (!out.empty())
            out += ",";
        out += inet_ntop(AF_INET, &a, buf, sizeof buf);
    }
    return out;
}

struct Case {
    const char* name;
    const char* host;
    int error;
    const char* addresses;
};

void check(const Case& c) {
    SCOPED_TRACE(std::string(c.name) + ": " + (c.host ? c.host : "(null)"));
    std::vector<in_addr> found{in_addr{}};
    set_last_error(0);
    EXPECT_EQ(c.error, resolve_host(c.host, &found));
    EXPECT_EQ(c.error, last_error());
    EXPECT_EQ(c.addresses, text(found));
}

}  // namespace

TEST(ResolveHost, TestsResolveOnlyLocalhostAndNumbers) {
    pyxtest::PlatformSandbox sandbox;  // sets the local resolver
    const Case cases[] = {
        {"localhost", "localhost", 0, "127.0.0.1"},
        {"other letter case", "LocalHost", 0, "127.0.0.1"},
        {"with the root's dot", "localhost.", 0, "127.0.0.1"},
        {"dotted address", "10.1.2.3", 0, "10.1.2.3"},
        {"under .invalid", "clone1.invalid", kWsaHostNotFound, ""},
        {"under .INVALID", "a.b.INVALID", kWsaHostNotFound, ""},
        {"invalid itself", "invalid", kWsaHostNotFound, ""},
        {"a real name", "example.com", kWsaHostNotFound, ""},
        {"a name ending like invalid", "notinvalid", kWsaHostNotFound, ""},
        {"empty", "", kWsaHostNotFound, ""},
        {"none", nullptr, kWsaHostNotFound, ""},
    };
    for (const Case& c : cases) check(c);
}

TEST(ResolveHost, SystemResolverAsksTheSystemButNeverForInvalidNames) {
    pyxtest::PlatformSandbox sandbox;
    sandbox.set("PYX_PLATFORM_RESOLVER", "system");
    std::vector<in_addr> found;
    ASSERT_EQ(0, resolve_host("localhost", &found)) << "from the hosts file";
    EXPECT_NE(std::string::npos, text(found).find("127.")) << text(found);
    const Case cases[] = {
        {"under .invalid", "queue.clone.invalid", kWsaHostNotFound, ""},
        {"dotted address", "192.0.2.7", 0, "192.0.2.7"},
    };
    for (const Case& c : cases) check(c);
}
