// Chains validated root first through validateCertificateChain, each case
// beside what `openssl verify` answers for the same files at the same time.
#include <gtest/gtest.h>

#include "asnx509extensions.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

const char kCA[] =
    "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid";
const char kLeaf[] = "basicConstraints = CA:FALSE\nsubjectKeyIdentifier = hash";

// Index of the first extension with the given OID.
unsigned int findExtension(const PYXASNx509Certificate& c, const std::uint32_t* oid) {
    const PYXASNx509Extensions& list = c.tbsCertificate.extensions.inner;
    for (unsigned int i = 0; i < list.get_child_count(); ++i) {
        if (list.get_child(i)->extnID.is_equal(oid, 4))
            return i;
    }
    ADD_FAILURE() << "extension not found";
    return 0;
}

void duplicateExtension(PYXASNx509Certificate& c, unsigned int index) {
    PYXASNx509Extensions& list = c.tbsCertificate.extensions.inner;
    PYXASNx509Extension* copy = list.add_child();
    PYXASNUtility::asncpy(*copy, *list.get_child(index));
}

// The PKI of the chain table: one root, its intermediates and their leaves.
void buildChainPki(Pki& pki) {
    pki.issue({"root", "/CN=Chain Root", "", 2048, "20200101000000Z", "20400101000000Z", kCA,
               "sha1", ""});
    pki.issue({"int", "/CN=Chain Int", "root", 1024, "20200101000000Z", "20400101000000Z", kCA,
               "sha1", ""});
    CertSpec leaf{"leaf", "/CN=Chain Leaf", "int", 1024, "20200101000000Z", "20400101000000Z",
                  kLeaf,  "sha1",           ""};
    pki.issue(leaf);
    auto variant = [&](const std::string& name, const std::function<void(CertSpec&)>& f) {
        CertSpec s = leaf;
        s.name = name;
        s.key = "leaf";
        f(s);
        pki.issue(s);
    };
    variant("expired", [](CertSpec& s) { s.end = "20250101000000Z"; });
    variant("notyet", [](CertSpec& s) { s.start = "20350101000000Z"; });
    variant("endsnow", [](CertSpec& s) { s.end = kNowText; });
    variant("unknowncrit",
            [](CertSpec& s) { s.ext += "\n1.2.3.4.5 = critical,ASN1:UTF8String:x"; });
    variant("noext", [](CertSpec& s) { s.ext = ""; });
    variant("sha256", [](CertSpec& s) { s.md = "sha256"; });

    pki.issue({"notca", "/CN=Chain NotCA", "root", 1024, "20200101000000Z", "20400101000000Z",
               "basicConstraints = critical,CA:FALSE", "sha1", ""});
    pki.issue({"notca-leaf", "/CN=Chain Leaf", "notca", 1024, "20200101000000Z", "20400101000000Z",
               kLeaf, "sha1", "leaf"});
    pki.issue({"len0", "/CN=Chain Len0", "root", 1024, "20200101000000Z", "20400101000000Z",
               "basicConstraints = critical,CA:TRUE,pathlen:0\n"
               "keyUsage = critical,keyCertSign,cRLSign",
               "sha1", ""});
    pki.issue({"below0", "/CN=Chain Below0", "len0", 1024, "20200101000000Z", "20400101000000Z",
               kCA, "sha1", ""});
    pki.issue({"below0-leaf", "/CN=Chain Leaf", "below0", 1024, "20200101000000Z",
               "20400101000000Z", kLeaf, "sha1", "leaf"});
    pki.issue({"len0-leaf", "/CN=Chain Leaf", "len0", 1024, "20200101000000Z", "20400101000000Z",
               kLeaf, "sha1", "leaf"});
    pki.issue({"nosign", "/CN=Chain NoSign", "root", 1024, "20200101000000Z", "20400101000000Z",
               "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,digitalSignature", "sha1",
               ""});
    pki.issue({"nosign-leaf", "/CN=Chain Leaf", "nosign", 1024, "20200101000000Z",
               "20400101000000Z", kLeaf, "sha1", "leaf"});
    pki.issue(
        {"noncasign", "/CN=Chain NonCASign", "root", 1024, "20200101000000Z", "20400101000000Z",
         "basicConstraints = critical,CA:FALSE\nkeyUsage = critical,keyCertSign", "sha1", ""});
    pki.issue({"noncasign-leaf", "/CN=Chain Leaf", "noncasign", 1024, "20200101000000Z",
               "20400101000000Z", kLeaf, "sha1", "leaf"});
    pki.issue({"int-md5", "/CN=Chain Int MD5", "root", 1024, "20200101000000Z", "20400101000000Z",
               kCA, "md5", ""});
    pki.issue({"leaf-md5", "/CN=Chain Leaf", "int-md5", 1024, "20200101000000Z", "20400101000000Z",
               kLeaf, "md5", "leaf"});

    // What openssl will not make, made with the toolkit and signed again.
    std::string der = pki.der("leaf");
    der[der.size() - 5] ^= 0x01;
    std::unique_ptr<PYXASNx509Certificate> flipped(new PYXASNx509Certificate());
    PYXASNUtility::setDEREncoding(bytesOf(der).get(), *flipped);
    pki.store("badsig", *flipped, false);

    alterCert(pki, "leaf", "wrongissuer", "int", [&](PYXASNx509Certificate& c) {
        PYXASNUtility::asncpy(c.tbsCertificate.issuer, pki.cert("root")->tbsCertificate.subject);
    });
    alterCert(pki, "unknowncrit", "unknowncrit2", "int", [](PYXASNx509Certificate& c) {
        const std::uint32_t oid[] = {1, 2, 3, 4, 5};
        const PYXASNx509Extensions& list = c.tbsCertificate.extensions.inner;
        for (unsigned int i = 0; i < list.get_child_count(); ++i)
            if (list.get_child(i)->extnID.is_equal(oid, 5)) {
                duplicateExtension(c, i);
                return;
            }
        ADD_FAILURE() << "no 1.2.3.4.5";
    });
    alterCert(pki, "leaf", "dupext", "int", [](PYXASNx509Certificate& c) {
        duplicateExtension(c, findExtension(c, PYXASNOID::VALUE_SubjectKeyIdentifier));
    });
    alterCert(pki, "leaf", "badext", "int", [](PYXASNx509Certificate& c) {
        const unsigned char wrong[] = {0x04, 0x01, 0x00};
        c.tbsCertificate.extensions.inner
            .get_child(findExtension(c, PYXASNOID::VALUE_BasicConstraints))
            ->extnValue.set_value(wrong, sizeof wrong);
    });
    alterCert(pki, "leaf", "v1ext", "int",
              [](PYXASNx509Certificate& c) { c.tbsCertificate.version.set_value(X509_V1); });
    alterCert(pki, "noext", "v2uid", "int", [](PYXASNx509Certificate& c) {
        c.tbsCertificate.version.set_value(X509_V2);
        const unsigned char id[] = {0xA5, 0x5A};
        c.tbsCertificate.issuerUniqueID.inner.set_value(id, 16);
        c.tbsCertificate.subjectUniqueID.inner.set_value(id, 16);
    });
    alterCert(pki, "noext", "v1uid", "int", [](PYXASNx509Certificate& c) {
        c.tbsCertificate.version.set_value(X509_V1);
        const unsigned char id[] = {0xA5, 0x5A};
        c.tbsCertificate.subjectUniqueID.inner.set_value(id, 16);
    });
    alterCert(pki, "leaf", "innerouter", "int", [](PYXASNx509Certificate& c) {
        c.tbsCertificate.signature.algorithm.set_value(PYXASNOID::VALUE_MD5WithRSASignature, 7);
    });
}

}  // namespace

TEST(ValidateCertificateChain, ChainTableBesideOpensslVerify) {
    Pki pki;
    buildChainPki(pki);
    FixedTime now;

    struct Case {
        const char* name;
        std::vector<std::string> chain;  // root first, as given to the validator
        int expected;
        const char* openssl;     // start of what openssl verify says; "" when not asked
        const char* difference;  // why the two differ, when they do
    };
    const Case cases[] = {
        {"three sha1WithRSA certificates", {"root", "int", "leaf"}, 0, "OK", ""},
        {"leaf first",
         {"leaf", "int", "root"},
         PYXVAL_ERR_ROOT_NOT_TRUSTED,
         "",
         "openssl orders the path itself"},
        {"expired leaf", {"root", "int", "expired"}, PYXVAL_ERR_CERT_EXPIRED, "error 10", ""},
        {"leaf not yet valid",
         {"root", "int", "notyet"},
         PYXVAL_ERR_CERT_NOT_YET_VALID,
         "error 9",
         ""},
        {"notAfter is the current second",
         {"root", "int", "endsnow"},
         0,
         "error 10",
         "valid at both bounds here; openssl ends validity before notAfter"},
        {"flipped signature byte",
         {"root", "int", "badsig"},
         PYXVAL_ERR_SIGNATURE_MISMATCH,
         "error 7",
         ""},
        {"issuer name differs",
         {"root", "int", "wrongissuer"},
         PYXVAL_ERR_NAMES_DONT_CHAIN,
         "error 20",
         ""},
        {"intermediate with cA FALSE",
         {"root", "notca", "notca-leaf"},
         PYXVAL_ERR_BASIC_CONTRAINTS_NOT_CA,
         "error 79",
         ""},
        {"pathLenConstraint 0 above one more intermediate",
         {"root", "len0", "below0", "below0-leaf"},
         PYXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED,
         "error 25",
         ""},
        {"pathLenConstraint 0 directly above the leaf", {"root", "len0", "len0-leaf"}, 0, "OK", ""},
        {"critical KeyUsage without keyCertSign",
         {"root", "nosign", "nosign-leaf"},
         PYXVAL_ERR_NO_SIGN_AUTH,
         "error 79",
         ""},
        {"cA FALSE with keyCertSign",
         {"root", "noncasign", "noncasign-leaf"},
         PYXVAL_ERR_NONCA_SIGNED,
         "error 79",
         ""},
        {"unknown critical extension",
         {"root", "int", "unknowncrit"},
         PYXVAL_ERR_UNKNOWN_CRIT_XTNS,
         "error 34",
         ""},
        {"unknown critical extension twice",
         {"root", "int", "unknowncrit2"},
         PYXVAL_ERR_UNKNOWN_CRIT_XTNS,
         "error 34",
         ""},
        {"duplicate extensions",
         {"root", "int", "dupext"},
         PYXVAL_ERR_DUP_XTNS,
         "error 20",
         "openssl refuses to decode the certificate"},
        {"version 1 with extensions",
         {"root", "int", "v1ext"},
         PYXVAL_ERR_VER_EXCLUDES_EXTNS,
         "",
         "openssl does not look at the version"},
        {"version 1 with a unique identifier",
         {"root", "int", "v1uid"},
         PYXVAL_ERR_VER_EXCLUDES_UNIQUE_IDS,
         "",
         "openssl does not look at the version"},
        {"version 2 with unique identifiers, no extensions", {"root", "int", "v2uid"}, 0, "OK", ""},
        {"inner and outer algorithms differ",
         {"root", "int", "innerouter"},
         PYXVAL_ERR_SIGALG_MISMATCH,
         "error 7",
         ""},
        {"chain signed with md5", {"root", "int-md5", "leaf-md5"}, 0, "OK", ""},
        {"sha256WithRSA, which the provider lacks",
         {"root", "int", "sha256"},
         PYXVAL_ERR_KRY_ERROR,
         "OK",
         "the software provider verifies no SHA-2 signature"},
        {"extension value that does not decode",
         {"root", "int", "badext"},
         PYXVAL_ERR_ASN_ERROR,
         "",
         ""},
        {"the anchor alone", {"root"}, 0, "", ""},
    };
    TestSource trust;
    trust.addCert(pki.der("root"));
    std::unique_ptr<PYXNativeValidator> v = makeValidator(&trust, nullptr, nullptr);
    for (const Case& c : cases) {
        std::unique_ptr<PYXASNCertificateContainer> chain = chainOf(pki, c.chain);
        EXPECT_EQ(c.expected, v->validateCertificateChain(*chain)) << c.name;
        EXPECT_EQ(c.chain.size(), chain->size()) << c.name;
        if (*c.openssl) {
            std::string untrusted;
            if (c.chain.size() > 2) {
                std::string bundle;
                for (std::size_t i = 1; i + 1 < c.chain.size(); ++i)
                    bundle += pyxtest::read_file(pki.path(c.chain[i] + ".pem"));
                pyxtest::write_file(pki.path("untrusted.pem"), bundle);
                untrusted = "untrusted";
            }
            std::string answer = pki.verify("root", untrusted, c.chain.back());
            EXPECT_EQ(0u, answer.find(c.openssl))
                << c.name << ": openssl said " << answer << " (" << c.difference << ")";
        }
    }
}

TEST(ValidateCertificateChain, EmptyContainerAsksNoSource) {
    TestSource trust, certs, crls;
    std::unique_ptr<PYXNativeValidator> v = makeValidator(&trust, &certs, &crls);
    PYXASNCertificateContainer empty;
    EXPECT_EQ(PYXVAL_ERR_NO_CHAIN_BUILT, v->validateCertificateChain(empty));
    EXPECT_EQ(0, trust.log().queries + certs.log().queries + crls.log().queries);
}

TEST(ValidateCertificateChain, WithoutTrustPointsASelfSignedRootIsTheAnchor) {
    Pki pki;
    pki.issue({"root", "/CN=Chain Root", "", 1024, "20200101000000Z", "20400101000000Z", kCA,
               "sha1", ""});
    pki.issue({"leaf", "/CN=Chain Leaf", "root", 1024, "20200101000000Z", "20400101000000Z", kLeaf,
               "sha1", ""});
    FixedTime now;
    std::unique_ptr<PYXNativeValidator> v = makeValidator(nullptr, nullptr, nullptr);
    EXPECT_EQ(0, v->validateCertificateChain(*chainOf(pki, {"root", "leaf"})));
    EXPECT_EQ(PYXVAL_ERR_ROOT_NOT_TRUSTED,
              v->validateCertificateChain(*chainOf(pki, {"leaf", "root"})));
    // A trust-point source that does not hold the root makes it untrusted.
    TestSource other;
    std::unique_ptr<PYXNativeValidator> w = makeValidator(&other, nullptr, nullptr);
    EXPECT_EQ(PYXVAL_ERR_ROOT_NOT_TRUSTED,
              w->validateCertificateChain(*chainOf(pki, {"root", "leaf"})));
}

TEST(ValidateCertificateChain, BuiltinRootsExpireToday) {
    std::string data = std::string(PYX_TEST_DADAVO_DATA);
    struct Case {
        const char* file;
    };
    const Case cases[] = {
        {"builtin-ca-01.der"}, {"builtin-ca-07.der"}, {"builtin-ca-09.der"}, {"builtin-ca-12.der"}};
    std::unique_ptr<PYXNativeValidator> v = makeValidator(nullptr, nullptr, nullptr);
    for (const Case& c : cases) {
        std::string der = pyxtest::read_file(data + "/" + c.file);
        ASSERT_FALSE(der.empty()) << c.file;
        PYXASNCertificateContainer chain;
        PYXASNx509Certificate* cert = new PYXASNx509Certificate();
        PYXASNUtility::setDEREncoding(bytesOf(der).get(), *cert);
        chain.push_back(cert);
        EXPECT_EQ(PYXVAL_ERR_CERT_EXPIRED, v->validateCertificateChain(chain)) << c.file;
        std::time_t from, to;
        ASSERT_EQ(0, cert->tbsCertificate.validity.notBefore.get_value(from));
        ASSERT_EQ(0, cert->tbsCertificate.validity.notAfter.get_value(to));
        FixedTime inside(from + (to - from) / 2);
        EXPECT_EQ(0, v->validateCertificateChain(chain)) << c.file;
    }
}
