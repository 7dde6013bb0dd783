// Name constraints do bounded work: names times bases past 2^20 refuse the
// certificate before any comparison; up to the bound it validates.
#include <gtest/gtest.h>

#include "pyxchainstate.h"
#include "pyxerrcodes.h"
#include "pyxpkixvalidator.h"
#include "pyxvalpkixcert.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

const char kCA[] = "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign";

std::string dnsList(const std::string& prefix, int n, const std::string& domain) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += (i ? "," : "") + prefix + "DNS:n" + std::to_string(i) + domain;
    }
    return out;
}

}  // namespace

TEST(NameConstraintBound, NamesTimesBasesPastTwoToTheTwentyAreRefused) {
    struct Case {
        const char* name;
        int bases;  // excluded dNSName bases of the intermediate
        int names;  // dNSNames of the leaf; its subject is one name more
        int expected;
        std::uint64_t comparisons;  // in the excluded state while the leaf is checked
    };
    const Case cases[] = {
        {"4 000 bases over 4 000 names", 4000, 4000, PYXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO, 0},
        {"1 024 bases over 1 024 names, exactly 2^20", 1024, 1023, 0, 1024u * 1023u},
        {"one name more", 1024, 1024, PYXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO, 0},
        {"a normal chain", 3, 2, 0, 3u * 2u},
    };
    Pki pki;
    pki.issue({"root", "/CN=Bound Root", "", 1024, "20200101000000Z", "20400101000000Z", kCA,
               "sha1", ""});
    FixedTime now;
    TestSource trust;
    trust.addCert(pki.der("root"));
    PYXDataSourceSet t, c, l;
    t.insert(&trust);
    PYXVALMethod::PKIX method(&t, &c, &l, nullptr);
    PYXPKIXValidator validator(method);
    for (const Case& k : cases) {
        std::string ca = std::string("ca") + std::to_string(k.bases);
        std::string leaf = "leaf" + std::to_string(k.bases) + "-" + std::to_string(k.names);
        pki.issue({ca, "/CN=Bound CA " + std::to_string(k.bases), "root", 1024, "20200101000000Z",
                   "20400101000000Z",
                   std::string(kCA) + "\nnameConstraints = critical," +
                       dnsList("excluded;", k.bases, ".excluded.example"),
                   "sha1", ""});
        pki.issue({leaf, "/CN=Bound Leaf", ca, 1024, "20200101000000Z", "20400101000000Z",
                   "subjectAltName = " + dnsList("", k.names, ".host.example"), "sha1", ""});

        EXPECT_EQ(k.expected, validator.validateCertificateChain(*chainOf(pki, {"root", ca, leaf})))
            << k.name;

        // The leaf's own step, with the work it did counted.
        PYXValPKIXCert issuer(pki.cert(ca).release());
        PYXValPKIXCert subject(pki.cert(leaf).release());
        PYXChainState state(3);
        state.setPosition(2);
        ASSERT_EQ(0, issuer.updateNameConstraintsState(state)) << k.name;
        ASSERT_EQ(static_cast<std::size_t>(k.bases), state.excluded.size()) << k.name;
        state.setPosition(3);
        EXPECT_EQ(k.expected, subject.enforceNameConstraints(state)) << k.name;
        EXPECT_EQ(k.comparisons, state.excluded.comparisons()) << k.name;
    }
}
