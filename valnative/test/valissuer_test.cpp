// Only a CA issues: each issuer shape under both validators and under the
// manager that holds them both, beside `openssl verify` on the same files.
#include <gtest/gtest.h>

#include "issuershapes.h"
#include "pyxerrcodes.h"
#include "pyxpkixvalidator.h"
#include "pyxvalmanager.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

struct Verdicts {
    const char* shape;
    int x509;       // validateCertificate of the leaf, the issuer in a certificate source
    int x509Chain;  // validateCertificateChain of root, issuer, leaf
    int pkix;
    int manager;  // the X.509 validator first, then the PKIX one
};

}  // namespace

TEST(IssuerShapes, OnlyACAIssuesBesideOpensslVerify) {
    Pki pki;
    buildIssuerShapes(pki);
    FixedTime now;
    const int kNotCA = PYXVAL_ERR_BASIC_CONTRAINTS_NOT_CA;
    const int kNoSign = PYXVAL_ERR_NO_SIGN_AUTH;
    const int kNoChain = PYXVAL_ERR_NO_CHAIN_BUILT;
    // The PKIX search never takes an issuer without cA TRUE, so it finds no path.
    const Verdicts verdicts[] = {
        {"version 3, cA TRUE", 0, 0, 0, 0},
        {"cA FALSE", kNotCA, kNotCA, kNoChain, kNoChain},
        {"no BasicConstraints, keyCertSign", 0, 0, kNoChain, 0},
        {"no BasicConstraints, no KeyUsage", kNotCA, kNotCA, kNoChain, kNoChain},
        {"no BasicConstraints, KeyUsage without keyCertSign", kNoSign, kNoSign, kNoChain, kNoChain},
        {"no BasicConstraints, critical KeyUsage without keyCertSign", kNoSign, kNoSign, kNoChain,
         kNoChain},
        {"cA TRUE, KeyUsage without keyCertSign", kNoSign, kNoSign, kNoSign, kNoSign},
        {"cA TRUE, critical KeyUsage without keyCertSign", kNoSign, kNoSign, kNoSign, kNoSign},
        {"version 1 intermediate", kNotCA, kNotCA, kNoChain, kNoChain},
        {"version 2 intermediate", kNotCA, kNotCA, kNoChain, kNoChain},
        {"version 1 trust point", 0, 0, kNoChain, 0},
    };
    ASSERT_EQ(issuerShapes().size(), sizeof verdicts / sizeof verdicts[0]);

    for (std::size_t i = 0; i < issuerShapes().size(); ++i) {
        const IssuerShape& s = issuerShapes()[i];
        const Verdicts& v = verdicts[i];
        ASSERT_STREQ(s.name, v.shape);
        bool direct = std::string(s.issuer) == s.root;
        TestSource trust, certs;
        trust.addCert(pki.der(s.root));
        if (!direct)
            certs.addCert(pki.der(s.issuer));
        PYXDataSourceSet t, c;
        t.insert(&trust);
        c.insert(&certs);
        PYXVALMethod::X509 x509(&t, &c, nullptr, nullptr);
        PYXVALMethod::PKIX pkix(&t, &c, nullptr, nullptr);
        std::unique_ptr<PYXValidatorContainer> both(new PYXValidatorContainer(1));
        PYXNativeValidator* x = new PYXNativeValidator(x509);
        both->getContainer().insert(x);
        PYXNativeValidator* p = new PYXPKIXValidator(pkix);
        both->getContainer().insert(p);
        PYXVALManager manager(both.release(), 1);

        std::unique_ptr<PYXASNx509Certificate> leaf = pki.cert(s.leaf);
        EXPECT_EQ(v.x509, x->validateCertificate(*leaf, nullptr)) << s.name;
        std::vector<std::string> path{s.root};
        if (!direct)
            path.push_back(s.issuer);
        path.push_back(s.leaf);
        EXPECT_EQ(v.x509Chain, x->validateCertificateChain(*chainOf(pki, path))) << s.name;
        EXPECT_EQ(v.pkix, p->validateCertificate(*leaf, nullptr)) << s.name;
        EXPECT_EQ(v.manager, manager.validateCertificate(*leaf, nullptr)) << s.name;
        EXPECT_EQ(s.issues, v.manager == 0) << s.name;
        EXPECT_EQ(v.manager == 0, manager.validateCertificateChain(*chainOf(pki, path)) == 0)
            << s.name;
        std::string answer = pki.verify(s.root, direct ? "" : s.issuer, s.leaf);
        EXPECT_EQ(0u, answer.find(s.openssl))
            << s.name << ": openssl said " << answer << " (" << s.difference << ")";
    }
}
