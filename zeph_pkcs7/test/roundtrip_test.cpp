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

TEST(RoundTrip, RecipientLabelNamingAnotherCertificate) {
    // Two databases label a different certificate "peer", as one re-imported
    // under its label would: each environment encrypts to its own
    // database's, on the first protect and on later ones.
    std::string pw = std::string(" ") + kPassword + " ";
    std::string kdbmake = pyxtest::bin_dir() + "/kdbmake ";
    Pki7& pki = Pki7::get();
    pki.sh(kdbmake + "peer-signer.kdb" + pw + "ca:ca.pem::t me:stranger.pem:stranger.key:- peer:signer.pem::-");
    pki.sh(kdbmake + "peer-second.kdb" + pw + "ca:ca.pem::t me:stranger.pem:stranger.key:- peer:second.pem::-");
    Env before("peer-signer.kdb");
    Env after("peer-second.kdb");
    Env alice("alice.kdb");  // holds signer's key
    Env bob("bob.kdb");      // holds second's key
    const std::vector<std::string> toPeer = {"peer"};
    struct Case {
        const char* name;
        const Env* from;
        bool aliceOpens, bobOpens;
    } cases[] = {
        {"the first database, first protect", &before, true, false},
        {"the second database, first protect", &after, false, true},
        {"the first database again", &before, true, false},
        {"the second database again", &after, false, true},
    };
    for (const Case& c : cases) {
        const std::string data = std::string("to peer: ") + c.name;
        Outcome p = protect(*c.from, 2, 0, 0, data, &toPeer);
        ASSERT_EQ(p.major, GSS_S_COMPLETE) << c.name << " minor " << p.minor;
        Outcome a = unprotect(alice, p.token), b = unprotect(bob, p.token);
        EXPECT_EQ(a.major == GSS_S_COMPLETE && a.data == data, c.aliceOpens) << c.name;
        EXPECT_EQ(b.major == GSS_S_COMPLETE && b.data == data, c.bobOpens) << c.name;
    }
}

}  // namespace
