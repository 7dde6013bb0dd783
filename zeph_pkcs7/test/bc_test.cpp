// BouncyCastle as the peer: its CMS classes verify our signed tokens and
// open our enveloped ones (p7peer.BcPeer, run in a JVM of its own).
#include <gtest/gtest.h>

#include <cstdlib>

#include "p7fixture.h"

using namespace p7test;

namespace {

std::string peer() {
    const char* java = std::getenv("PYX_TEST_JAVA");
    const char* cp = std::getenv("PYX_TEST_JAVA_CLASSPATH");
    if (!java || !cp)
        return std::string();
    return std::string(java) + " -cp " + cp + " p7peer.BcPeer ";
}

TEST(BouncyCastle, VerifiesAndDecryptsOurTokens) {
    std::string bc = peer();
    if (bc.empty())
        GTEST_SKIP() << "run through ctest: the JVM and the peer's classes are named there";
    Pki7& pki = Pki7::get();
    Env alice("alice.kdb");
    const std::string data = "for the other side, with a few more bytes than one block";
    pki.write("bc-data.bin", data);
    struct Case {
        const char* name;
        OM_uint32 operation, sign;
        const char* arguments;
    } cases[] = {
        {"sign sha1", 1, 0x300, "verify bc.der signer.pem bc-out.bin"},
        {"sign md5", 1, 0x200, "verify bc.der signer.pem bc-out.bin"},
        {"detached sha1", 7, 0x300, "verify bc.der signer.pem bc-data.bin bc-out.bin"},
        {"detached md5", 7, 0x200, "verify bc.der signer.pem bc-data.bin bc-out.bin"},
        {"without certificates sha1", 8, 0x300, "verify bc.der signer.pem bc-out.bin"},
        {"without certificates md5", 8, 0x200, "verify bc.der signer.pem bc-out.bin"},
        {"encrypt only", 2, 0xF00, "decrypt bc.der second.pem second.p8 bc-out.bin"},
    };
    const std::vector<std::string> toSecond = {"second"};
    for (const Case& c : cases) {
        Outcome p = protect(alice, c.operation, 0, c.sign, data,
                            c.operation == 2 ? &toSecond : nullptr);
        ASSERT_EQ(p.major, GSS_S_COMPLETE) << c.name;
        pki.write("bc.der", p.token);
        pki.write("bc-out.bin", "");
        EXPECT_EQ(pki.sh(bc + c.arguments + " 2>&1"), "ok\n") << c.name;
        EXPECT_EQ(pki.read("bc-out.bin"), data) << c.name;
    }
}

}  // namespace
