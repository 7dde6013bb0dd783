// Protect and unprotect through the C calls: every operation by QOP, back
// to the data, the operation and the algorithms.
#include <gtest/gtest.h>

#include "p7fixture.h"

using namespace p7test;

namespace {

const std::vector<std::string> kToSecond = {"second"};

TEST(RoundTrip, OperationsByQop) {
    Env alice("alice.kdb");
    Env bob("bob.kdb");
    const std::string data = "the quick brown fox jumps over the lazy dog";
    struct Case {
        const char* name;
        OM_uint32 operation, conf, sign;
        OM_uint32 reported;      // operation unprotect reports
        OM_uint32 signReported;  // its sign QOP
        OM_uint32 confReported;
    } cases[] = {
        {"sign sha1 by default", 1, 0, 0, 1, 0x300, 0x1F00},
        {"sign md2", 1, 0, 0x100, 1, 0x100, 0x1F00},
        {"sign md5", 1, 0, 0x200, 1, 0x200, 0x1F00},
        {"sign sha1", 1, 0x1F00, 0x300, 1, 0x300, 0x1F00},
        {"encrypt triple DES by default", 2, 0, 0xF00, 2, 0xF00, 0x100},
        {"encrypt triple DES", 2, 0x100, 0, 2, 0xF00, 0x100},
        {"encrypt DES", 2, 0x200, 0, 2, 0xF00, 0x200},
        {"encrypt RC2", 2, 0x300, 0, 2, 0xF00, 0x300},
        {"sign then encrypt", 3, 0x100, 0x300, 3, 0x300, 0x100},
        {"sign then encrypt data", 4, 0x200, 0x200, 3, 0x200, 0x200},
        {"sign then encrypt full", 5, 0x300, 0x100, 3, 0x100, 0x300},
        {"encrypt then sign", 6, 0, 0, 6, 0x300, 0x100},
        {"encrypt then sign RC2 md5", 6, 0x300, 0x200, 6, 0x200, 0x300},
        {"without certificates, verified from the database", 8, 0, 0, 1, 0x300, 0x1F00},
        {"encrypt then sign without certificates", 9, 0x200, 0, 6, 0x300, 0x200},
    };
    for (const Case& c : cases) {
        bool targeted = c.operation != 1 && c.operation != 8;
        Outcome p = protect(alice, c.operation, c.conf, c.sign, data, targeted ? &kToSecond : nullptr);
        ASSERT_EQ(p.major, GSS_S_COMPLETE) << c.name << " minor " << p.minor;
        Outcome u = unprotect(bob, p.token);
        ASSERT_EQ(u.major, GSS_S_COMPLETE) << c.name << " minor " << u.minor;
        EXPECT_EQ(u.minor, 0u) << c.name;
        EXPECT_EQ(u.data, data) << c.name;
        EXPECT_EQ(u.operation, c.reported) << c.name;
        EXPECT_EQ(u.signQop, c.signReported) << c.name;
        EXPECT_EQ(u.confQop, c.confReported) << c.name;
        if (c.reported != 2) {
            EXPECT_EQ(u.originator, "/CN=P7 Signer/O=P7") << c.name;
        }
    }
}

}  // namespace
