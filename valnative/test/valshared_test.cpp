// A server's way with decoded objects: one certificate, one name and one CRL,
// freshly decoded, used at once by many threads that validate, encode,
// compare and print them.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "asncrl.h"
#include "pyxdatasource.h"
#include "pyxerrcodes.h"
#include "pyxpkixvalidator.h"
#include "together.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

const int kThreads = 16;
const int kRepetitions = 100;

const char kCA[] =
    "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash";
const char kLeaf[] =
    "basicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
    "subjectAltName = DNS:shared.invalid";
const char kStart[] = "20200101000000Z";
const char kEnd[] = "20400101000000Z";

std::string bytesOf(const PYXASNObject& o) {
    PYXASNBuffer out(PYXASN_ORDINARY);
    int r = o.write(out);
    return r == 0 ? std::string(reinterpret_cast<const char*>(out.current), out.remaining)
                  : "error " + std::to_string(r);
}

std::string displayed(const PYXASNObject& o) {
    PYXASNBuffer out(PYXASN_ORDINARY);
    int r = o.display(out);
    return std::to_string(r) + ":" +
           std::string(reinterpret_cast<const char*>(out.current), out.remaining);
}

std::string printed(const PYXASNx500Name& n) {
    PYXASNBuffer out(PYXASN_ORDINARY);
    int r = n.get_value_IA5(out);
    return std::to_string(r) + ":" +
           std::string(reinterpret_cast<const char*>(out.current), out.remaining);
}

std::unique_ptr<PYXASNx500Name> nameOf(const std::string& der) {
    std::unique_ptr<PYXASNx500Name> n(new PYXASNx500Name());
    std::string in = der;
    PYXASNCBuffer v(reinterpret_cast<unsigned char*>(&in[0]),
                    static_cast<std::uint32_t>(in.size()));
    EXPECT_EQ(0, n->read(v));
    return n;
}

}  // namespace

TEST(ValidateSharedObjects, ManyThreadsValidateEncodeCompareAndPrintOneDecodedSet) {
    Pki pki;
    pki.issue({"root", "/CN=Shared Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"int", "/C=DE/O=Shared/CN=Shared Int", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/C=DE/O=Shared/OU=One/CN=Shared Leaf", "int", 1024, kStart, kEnd, kLeaf,
               "sha1", ""});
    pki.issue({"gone", "/C=DE/O=Shared/CN=Shared Gone", "int", 1024, kStart, kEnd, kLeaf, "sha1",
               "leaf"});
    pki.revoke("int", "gone");
    pki.gencrl("int", "list", 24 * 365 * 10);
    FixedTime now;

    const std::string leafDer = pki.der("leaf");
    const std::string crlDer = pki.der("list");
    const std::string issuerDer = bytesOf(pki.cert("leaf")->tbsCertificate.issuer);

    // One validator per thread, over the same lists.
    std::vector<std::unique_ptr<TestSource>> sources;
    std::vector<std::unique_ptr<PYXNativeValidator>> validators;
    for (int i = 0; i < kThreads; ++i) {
        sources.emplace_back(new TestSource());
        TestSource& trust = *sources.back();
        trust.addCert(pki.der("root"));
        sources.emplace_back(new TestSource());
        TestSource& certs = *sources.back();
        certs.addCert(pki.der("int"));
        sources.emplace_back(new TestSource());
        TestSource& crls = *sources.back();
        crls.addCRL(crlDer);
        validators.push_back(makeValidator(&trust, &certs, &crls));
    }

    struct Decoded {
        std::unique_ptr<PYXASNx509Certificate> leaf;
        std::unique_ptr<PYXASNx500Name> name;
        std::unique_ptr<PYXASNCertificateList> crl;
        std::unique_ptr<PYXASNCertificateList> crlAgain;
    };
    auto decode = [&] {
        return Decoded{pki.cert("leaf"), nameOf(issuerDer), pki.crl("list"), pki.crl("list")};
    };
    struct Call {
        const char* name;
        std::function<std::string(const Decoded&, PYXNativeValidator&)> call;
    };
    const Call calls[] = {
        {"leaf validated",
         [](const Decoded& d, PYXNativeValidator& v) {
             return std::to_string(v.validateCertificate(*d.leaf, nullptr));
         }},
        {"leaf written", [](const Decoded& d, PYXNativeValidator&) { return bytesOf(*d.leaf); }},
        {"leaf's issuer against the name",
         [](const Decoded& d, PYXNativeValidator&) {
             return std::to_string(PYXASNx500Name::compare(d.leaf->tbsCertificate.issuer, *d.name));
         }},
        {"leaf's subject printed",
         [](const Decoded& d, PYXNativeValidator&) {
             return printed(d.leaf->tbsCertificate.subject);
         }},
        {"name printed", [](const Decoded& d, PYXNativeValidator&) { return printed(*d.name); }},
        {"name written", [](const Decoded& d, PYXNativeValidator&) { return bytesOf(*d.name); }},
        {"name against the CRL's issuer",
         [](const Decoded& d, PYXNativeValidator&) {
             return std::to_string(PYXASNx500Name::compare(*d.name, d.crl->tbsCertList.issuer));
         }},
        {"CRL written", [](const Decoded& d, PYXNativeValidator&) { return bytesOf(*d.crl); }},
        {"CRL compared",
         [](const Decoded& d, PYXNativeValidator&) {
             return std::to_string(PYXASNObject::compare(*d.crl, *d.crlAgain));
         }},
        {"CRL displayed", [](const Decoded& d, PYXNativeValidator&) { return displayed(*d.crl); }},
    };
    const int n = static_cast<int>(sizeof calls / sizeof calls[0]);

    std::vector<std::string> expected;
    {
        Decoded alone = decode();
        for (const Call& c : calls) expected.push_back(c.call(alone, *validators[0]));
    }
    EXPECT_EQ("0", expected[0]);
    EXPECT_EQ(leafDer, expected[1]);
    EXPECT_EQ("0", expected[2]);
    EXPECT_EQ(crlDer, expected[7]);

    for (int rep = 0; rep < kRepetitions; ++rep) {
        Decoded shared = decode();
        std::vector<std::vector<std::string>> seen(kThreads, std::vector<std::string>(n));
        together::run(kThreads, [&](int t) {
            for (int k = 0; k < n; ++k) {
                int i = (t + k) % n;
                seen[t][i] = calls[i].call(shared, *validators[t]);
            }
        });
        for (int t = 0; t < kThreads; ++t)
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(expected[k], seen[t][k])
                    << calls[k].name << ", thread " << t << ", repetition " << rep;
    }
}

namespace {

// Certificates held decoded, lent to the validators.
class HeldSource : public PYXInMemoryDataSource {
public:
    HeldSource(PYXASNCertificateContainer* certificates, PYXASNCRLContainer* crls)
        : PYXInMemoryDataSource(certificates, crls) {}
    PYXDataSource* duplicate() const override { return duplicateAs<HeldSource>(); }
};

PYXASNCertificateContainer* held(const Pki& pki, std::initializer_list<const char*> names) {
    PYXASNCertificateContainer* c = new PYXASNCertificateContainer(1);
    for (const char* n : names) c->push_back(pki.cert(n).release());
    return c;
}

}  // namespace

// One validator of each method used by many threads at once: lent
// certificates and revocation lists, their kept bytes and serial index, the
// shared extension values and the name-constraint bases made once are all
// met from several threads.
TEST(ValidateSharedObjects, ManyThreadsShareOneValidatorOverLentCertificates) {
    Pki pki;
    pki.issue({"root", "/CN=Lent Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"int", "/CN=Lent Int", "root", 1024, kStart, kEnd,
               std::string(kCA) +
                   "\nnameConstraints = critical,permitted;DNS:shared.invalid,"
                   "excluded;DNS:bad.shared.invalid,excluded;DNS:worse.shared.invalid",
               "sha1", ""});
    pki.issue({"leaf", "/CN=Lent Leaf", "int", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.issue({"bad", "/CN=Lent Bad", "int", 1024, kStart, kEnd,
               "basicConstraints = CA:FALSE\nsubjectAltName = DNS:x.bad.shared.invalid", "sha1",
               ""});
    pki.issue({"open", "/CN=Lent Open Int", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"other", "/CN=Lent Other", "open", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.issue({"gone", "/CN=Lent Gone", "open", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.revoke("open", "gone");
    pki.gencrl("open", "list", 24 * 365 * 10);
    FixedTime now;
    HeldSource trust(held(pki, {"root"}), nullptr);
    HeldSource certs(held(pki, {"int", "open"}), nullptr);
    PYXASNCRLContainer* lists = new PYXASNCRLContainer(1);
    lists->push_back(pki.crl("list").release());
    HeldSource revocations(nullptr, lists);
    PYXDataSourceSet t, c, l;
    t.insert(&trust);
    c.insert(&certs);
    l.insert(&revocations);
    PYXVALMethod::X509 x509(&t, &c, &l, nullptr);
    PYXVALMethod::PKIX pkix(&t, &c, &l, nullptr);
    PYXNativeValidator plain(x509);
    PYXPKIXValidator strict(pkix);
    std::unique_ptr<PYXASNx509Certificate> leaf = pki.cert("leaf");
    std::unique_ptr<PYXASNx509Certificate> bad = pki.cert("bad");
    std::unique_ptr<PYXASNx509Certificate> other = pki.cert("other");
    std::unique_ptr<PYXASNx509Certificate> gone = pki.cert("gone");
    const std::string pathDer = pki.der("root") + pki.der("int") + pki.der("leaf");

    auto path = [&](PYXNativeValidator& v) {
        PYXRCPair<PYXASNCertificateContainer*> r = v.buildCertificateChain(*leaf, nullptr);
        std::unique_ptr<PYXASNCertificateContainer> owned(r.value);
        std::string out = std::to_string(r.rc) + ":";
        for (unsigned i = 0; owned && i < owned->size(); ++i) out += bytesOf(*(*owned)[i]);
        return out;
    };
    // The X.509 method knows no name constraints, and a critical extension
    // it does not know refuses the path.
    const std::string expected[] = {std::to_string(PYXVAL_ERR_UNKNOWN_CRIT_XTNS), "0",
                                    std::to_string(PYXVAL_ERR_NAME_EXCLUDED), "0:" + pathDer,
                                    "0", "0", std::to_string(PYXVAL_ERR_REVOKED_CERT),
                                    std::to_string(PYXVAL_ERR_REVOKED_CERT)};
    for (int rep = 0; rep < 20; ++rep) {
        std::vector<std::vector<std::string>> seen(kThreads);
        together::run(kThreads, [&](int th) {
            seen[th].push_back(std::to_string(plain.validateCertificate(*leaf, nullptr)));
            seen[th].push_back(std::to_string(strict.validateCertificate(*leaf, nullptr)));
            seen[th].push_back(std::to_string(strict.validateCertificate(*bad, nullptr)));
            seen[th].push_back(path(strict));
            seen[th].push_back(std::to_string(plain.validateCertificate(*other, nullptr)));
            seen[th].push_back(std::to_string(strict.validateCertificate(*other, nullptr)));
            seen[th].push_back(std::to_string(plain.validateCertificate(*gone, nullptr)));
            seen[th].push_back(std::to_string(strict.validateCertificate(*gone, nullptr)));
        });
        for (int th = 0; th < kThreads; ++th)
            for (int k = 0; k < 8; ++k)
                ASSERT_EQ(expected[k], seen[th][k]) << k << ", thread " << th << ", rep " << rep;
    }
}
