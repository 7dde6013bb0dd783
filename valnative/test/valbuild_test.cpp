// The path search behind validateCertificate and buildCertificateChain:
// certificates made by openssl, served by test sources that count queries.
#include <gtest/gtest.h>

#include <thread>

#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxpkixvalidator.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

const char kStart[] = "20200101000000Z";
const char kEnd[] = "20400101000000Z";
const char kCA[] =
    "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid";
const char kLeaf[] =
    "basicConstraints = CA:FALSE\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid";

bool hasExtension(const Pki& pki, const std::string& name, const std::uint32_t* oid) {
    std::unique_ptr<PYXASNx509Certificate> c = pki.cert(name);
    const PYXASNx509Extensions& list = c->tbsCertificate.extensions.inner;
    for (unsigned int i = 0; i < list.get_child_count(); ++i)
        if (list.get_child(i)->extnID.is_equal(oid, 4))
            return true;
    return false;
}

void buildSearchPki(Pki& pki) {
    pki.issue({"root", "/CN=B Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"elsewhere", "/CN=B Elsewhere", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"int", "/CN=B Int", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=B Leaf", "int", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.issue(
        {"leaf-noaki", "/CN=B Leaf", "int", 1024, kStart, kEnd,
         "basicConstraints = CA:FALSE\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = none",
         "sha1", "leaf"});

    // Issuers of the leaf's name and key that differ in one thing each.
    auto twin = [&](const std::string& name, const std::string& start, const std::string& end,
                    const std::string& ext) {
        pki.issue({name, "/CN=B Int", "root", 1024, start, end, ext, "sha1", "int"});
    };
    twin("int-expired", kStart, "20250101000000Z", kCA);
    twin("int-notyet", "20350101000000Z", kEnd, kCA);
    twin("int-wrongski", kStart, kEnd,
         "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
         "subjectKeyIdentifier = 01:02:03:04\nauthorityKeyIdentifier = keyid");
    twin("int-noski", kStart, kEnd,
         "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
         "subjectKeyIdentifier = none");
    twin("int-nobc", kStart, kEnd,
         "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = none");
    twin("int-cafalse", kStart, kEnd, "basicConstraints = critical,CA:FALSE");
    for (int i = 0; i < 19; ++i) {
        twin("wide-" + std::to_string(i), kStart, "20250101000000Z", kCA);
    }
    pki.issue({"int-renamed", "/CN=B Int Renamed", "root", 1024, kStart, kEnd, kCA, "sha1", "int"});

    pki.issue({"nobc-root", "/CN=B NoBC Root", "", 1024, kStart, kEnd,
               "keyUsage = critical,keyCertSign,cRLSign", "sha1", ""});
    pki.issue({"nobc-leaf", "/CN=B NoBC Leaf", "nobc-root", 1024, kStart, kEnd, "", "sha1", ""});
    pki.issue({"notca-root", "/CN=B NotCA Root", "", 1024, kStart, kEnd,
               "basicConstraints = critical,CA:FALSE", "sha1", ""});
    pki.issue({"notca-leaf", "/CN=B NotCA Leaf", "notca-root", 1024, kStart, kEnd, "", "sha1", ""});

    // Self-signed by its own key, but naming another issuer.
    pki.issue({"other", "/CN=B Other", "", 1024, kStart, kEnd, kCA, "sha1", "odd"});
    pki.issue({"odd", "/CN=B Odd", "other", 1024, kStart, kEnd, kCA, "sha1", "odd"});

    // A issued by B and B by A; cyc-b0 exists only to sign A first.
    pki.issue({"cyc-b0", "/CN=B Cyc B", "", 1024, kStart, kEnd, "", "sha1", "cyc-b"});
    pki.issue({"cyc-a", "/CN=B Cyc A", "cyc-b0", 1024, kStart, kEnd, "", "sha1", ""});
    pki.issue({"cyc-b", "/CN=B Cyc B", "cyc-a", 1024, kStart, kEnd, "", "sha1", ""});

    // openssl adds key identifiers unless told not to; the cases need them absent.
    EXPECT_FALSE(hasExtension(pki, "int-noski", PYXASNOID::VALUE_SubjectKeyIdentifier));
    EXPECT_FALSE(hasExtension(pki, "int-nobc", PYXASNOID::VALUE_BasicConstraints));
    EXPECT_FALSE(hasExtension(pki, "leaf-noaki", PYXASNOID::VALUE_AuthorityKeyIdentifier));
    EXPECT_TRUE(hasExtension(pki, "leaf", PYXASNOID::VALUE_AuthorityKeyIdentifier));
}

// The validator's sources of one case; the TestSource objects stay here
// and count what the validator's duplicates are asked.
struct Sources {
    TestSource trust, certs, failingTrust, failingCerts;
    PYXDataSourceSet trustSet, certSet;
};

struct SearchCase {
    const char* name;
    bool pkix;
    std::vector<std::string> trust;  // certificates of the trust-point source
    std::vector<std::string> certs;  // of the certificate source
    std::vector<std::string> extra;  // the caller's extra certificates
    TestSource::Failure failing;     // a failing source before each good one
    std::string subject;
    int expected;
    std::vector<std::string> path;  // handed back, root first
    int trustQueries;               // -1: not counted
    int certQueries;
    std::vector<std::string> traced;  // record texts the trace must hold
};

void runSearchCase(const Pki& pki, const SearchCase& c) {
    SCOPED_TRACE(c.name);
    Sources s;
    for (const std::string& n : c.trust) s.trust.addCert(pki.der(n));
    for (const std::string& n : c.certs) s.certs.addCert(pki.der(n));
    s.failingTrust.failWith(c.failing);
    s.failingCerts.failWith(c.failing);
    if (c.failing != TestSource::NONE)
        s.trustSet.insert(&s.failingTrust);
    if (!c.trust.empty())
        s.trustSet.insert(&s.trust);
    if (c.failing != TestSource::NONE)
        s.certSet.insert(&s.failingCerts);
    if (!c.certs.empty())
        s.certSet.insert(&s.certs);
    PYXVALMethod::X509 method(&s.trustSet, &s.certSet, nullptr, nullptr);
    std::unique_ptr<PYXNativeValidator> v(c.pkix ? new PYXPKIXValidator(method)
                                                 : new PYXNativeValidator(method));
    std::unique_ptr<PYXASNCertificateContainer> extra;
    if (!c.extra.empty())
        extra = chainOf(pki, c.extra);
    std::unique_ptr<PYXASNx509Certificate> subject = pki.cert(c.subject);

    std::unique_ptr<TraceCapture> trace;
    if (!c.traced.empty())
        trace.reset(new TraceCapture(pki.path("trace.log"), PYXTRACE_MESSAGE));
    PYXRCPair<PYXASNCertificateContainer*> built = v->buildCertificateChain(*subject, extra.get());
    std::unique_ptr<PYXASNCertificateContainer> path(built.value);
    std::string log = trace ? trace->all() : "";
    trace.reset();

    EXPECT_EQ(c.expected, built.rc);
    if (c.trustQueries >= 0) {
        EXPECT_EQ(c.trustQueries, s.trust.log().queries + s.failingTrust.log().queries);
    }
    if (c.certQueries >= 0) {
        EXPECT_EQ(c.certQueries, s.certs.log().queries + s.failingCerts.log().queries);
    }
    if (c.expected != 0) {
        EXPECT_EQ(nullptr, path);
    } else if (!path) {
        ADD_FAILURE() << "no path handed back";
    } else {
        ASSERT_EQ(c.path.size(), path->size());
        for (unsigned int i = 0; i < path->size(); ++i) {
            PYXBuffer der = PYXASNUtility::getDEREncoding(*(*path)[i]);
            EXPECT_EQ(0, der.compare(bytesOf(pki.der(c.path[i])))) << "path element " << i;
        }
    }
    for (const std::string& t : c.traced) EXPECT_NE(std::string::npos, log.find(t)) << t;

    // The same search without the path answers the same code.
    EXPECT_EQ(c.expected, v->validateCertificate(*subject, extra.get()));
}

}  // namespace

TEST(PathSearch, BuildingTable) {
    Pki pki;
    buildSearchPki(pki);
    FixedTime now;
    const TestSource::Failure none = TestSource::NONE;
    const char kDeadEnd[] = "Dead End!  Couldn't find any (more) issuer certificates.";

    std::vector<std::string> wide;
    for (int i = 0; i < 19; ++i) wide.push_back("wide-" + std::to_string(i));
    wide.push_back("int");

    // Trust-point queries count the anchor test of the subject as one.
    const SearchCase cases[] = {
        {"the subject is itself a trust anchor",
         false,
         {"root"},
         {},
         {},
         none,
         "root",
         0,
         {"root"},
         1,
         0,
         {}},
        {"leaf, intermediate from a source, root a trust point",
         false,
         {"root"},
         {"int"},
         {},
         none,
         "leaf",
         0,
         {"root", "int", "leaf"},
         3,
         1,
         {}},
        {"no trust-point source: a self-signed root from a source is the anchor",
         false,
         {},
         {"root", "int"},
         {},
         none,
         "leaf",
         0,
         {"root", "int", "leaf"},
         0,
         2,
         {}},
        {"no trust-point source: self-signed under another issuer name is no anchor",
         false,
         {},
         {},
         {},
         none,
         "odd",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         0,
         0,
         {}},
        {"trust points set: a self-signed root only a source knows is a dead end",
         false,
         {"elsewhere"},
         {"int", "root"},
         {},
         none,
         "leaf",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         3,
         2,
         {kDeadEnd, "Failed to find certificate with subjectName: CN=B Root"}},
        // A current issuer is tried before an expired one of the same answer.
        {"two issuers of one name, the first expired",
         false,
         {"root"},
         {"int-expired", "int"},
         {},
         none,
         "leaf",
         0,
         {"root", "int", "leaf"},
         3,
         1,
         {}},
        {"every path fails: the last path's code",
         false,
         {"root"},
         {"int-expired", "int-notyet"},
         {},
         none,
         "leaf",
         PYXVAL_ERR_CERT_NOT_YET_VALID,
         {},
         4,
         3,
         {}},
        {"an issuer whose key identifier differs is skipped",
         false,
         {"root"},
         {"int-wrongski", "int"},
         {},
         none,
         "leaf",
         0,
         {"root", "int", "leaf"},
         3,
         1,
         {}},
        {"an issuer whose key identifier differs is never used",
         false,
         {"root"},
         {"int-wrongski"},
         {},
         none,
         "leaf",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         2,
         1,
         {"Found a matching certificate, but CN=B Int subjectKeyID, doesn't match CN=B Leaf "
          "AuthorityKeyID."}},
        {"only an issuer of another key identifier",
         false,
         {"root"},
         {"int-wrongski"},
         {},
         none,
         "leaf",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         2,
         1,
         {kDeadEnd}},
        {"an issuer without SubjectKeyIdentifier is taken",
         false,
         {"root"},
         {"int-noski"},
         {},
         none,
         "leaf",
         0,
         {"root", "int-noski", "leaf"},
         3,
         1,
         {}},
        {"a subject without AuthorityKeyIdentifier takes any",
         false,
         {"root"},
         {"int-wrongski"},
         {},
         none,
         "leaf-noaki",
         0,
         {"root", "int-wrongski", "leaf-noaki"},
         3,
         1,
         {}},
        {"X.509: an issuer without BasicConstraints is used",
         false,
         {"root"},
         {"int-nobc"},
         {},
         none,
         "leaf",
         0,
         {"root", "int-nobc", "leaf"},
         3,
         1,
         {}},
        {"PKIX: an issuer without BasicConstraints is never used",
         true,
         {"root"},
         {"int-nobc"},
         {},
         none,
         "leaf",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         2,
         1,
         {"Found a matching certificate DN: CN=B Int, but under PKIX rules, CA's without the CA "
          "flag turned on in the BasicConstraints extension can't be used."}},
        {"PKIX: nor one with cA FALSE",
         true,
         {"root"},
         {"int-cafalse"},
         {},
         none,
         "leaf",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         2,
         1,
         {}},
        {"X.509: a trust point without BasicConstraints is an anchor",
         false,
         {"nobc-root"},
         {},
         {},
         none,
         "nobc-leaf",
         0,
         {"nobc-root", "nobc-leaf"},
         2,
         0,
         {}},
        {"PKIX: not even from a trust-point source",
         true,
         {"nobc-root"},
         {},
         {},
         none,
         "nobc-leaf",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         2,
         0,
         {}},
        {"an extra certificate of another subject is never used",
         false,
         {"root"},
         {},
         {"int-renamed"},
         none,
         "leaf",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         2,
         0,
         {}},
        {"a matching extra certificate comes before the certificate sources",
         false,
         {"root"},
         {"int-expired"},
         {"int"},
         none,
         "leaf",
         0,
         {"root", "int", "leaf"},
         3,
         0,
         {}},
        {"a failing extra certificate, then the certificate sources",
         false,
         {"root"},
         {"int"},
         {"int-expired"},
         none,
         "leaf",
         0,
         {"root", "int", "leaf"},
         4,
         2,
         {}},
        {"failing sources alone",
         false,
         {},
         {},
         {},
         TestSource::DB,
         "leaf",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         2,
         1,
         {}},
        {"failing sources beside good ones",
         false,
         {"root"},
         {"int"},
         {},
         TestSource::DB,
         "leaf",
         0,
         {"root", "int", "leaf"},
         6,
         2,
         {}},
        {"sources failing with a foreign exception beside good ones",
         false,
         {"root"},
         {"int"},
         {},
         TestSource::OTHER,
         "leaf",
         0,
         {"root", "int", "leaf"},
         6,
         2,
         {}},
        {"A issued by B and B by A",
         false,
         {"root"},
         {"cyc-a", "cyc-b"},
         {},
         none,
         "cyc-a",
         PYXVAL_ERR_NO_CHAIN_BUILT,
         {},
         3,
         2,
         {}},
        // Checked on dates before any signature: the valid one comes first.
        {"20 issuers of one name, only the last valid",
         false,
         {"root"},
         wide,
         {},
         none,
         "leaf",
         0,
         {"root", "int", "leaf"},
         3,
         1,
         {}},
    };
    for (const SearchCase& c : cases) runSearchCase(pki, c);
}

TEST(PathSearch, EndsWithinItsLimits) {
    Pki pki;
    FixedTime now;
    // A straight chain of 40 under one trust point, every certificate a CA.
    pki.issue({"deep-0", "/CN=B Deep 0", "", 1024, kStart, kEnd, kCA, "sha1", "deep"});
    TestSource trust, deep;
    trust.addCert(pki.der("deep-0"));
    for (int i = 1; i < 40; ++i) {
        std::string name = "deep-" + std::to_string(i);
        pki.issue({name, "/CN=B Deep " + std::to_string(i), "deep-" + std::to_string(i - 1), 1024,
                   kStart, kEnd, kCA, "sha1", "deep"});
        deep.addCert(pki.der(name));
    }
    sh("cd " + pki.dir() + " && for i in $(seq 1 38); do cat deep-$i.pem; done > deep-pool.pem");
    std::unique_ptr<PYXNativeValidator> v = makeValidator(&trust, &deep, nullptr);

    struct Case {
        const char* name;
        const char* subject;
        int expected;
        const char* openssl;
    };
    const Case cases[] = {
        {"a path of 32 certificates is built", "deep-31", 0, "OK"},
        {"33 are beyond the depth limit", "deep-32", PYXVAL_ERR_NO_CHAIN_BUILT, "OK"},
        {"a chain of 40", "deep-39", PYXVAL_ERR_NO_CHAIN_BUILT, "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, v->validateCertificate(*pki.cert(c.subject), nullptr));
        // openssl's own limit is deeper; ours stops a peer's endless chains.
        EXPECT_EQ(c.openssl, pki.verify("deep-0", "deep-pool", c.subject));
    }

    // Six CAs of one name issued by six of another and back: without a
    // work limit the search would try every alternation up to the depth limit.
    pki.issue({"x0", "/CN=B X", "", 1024, kStart, kEnd, "", "sha1", "x"});
    TestSource mutual;
    for (int j = 0; j < 6; ++j) {
        std::string name = "y" + std::to_string(j);
        pki.issue({name, "/CN=B Y", "x0", 1024, kStart, "2040010100000" + std::to_string(j) + "Z",
                   "", "sha1", "y"});
        mutual.addCert(pki.der(name));
    }
    for (int i = 0; i < 6; ++i) {
        std::string name = "x" + std::to_string(i + 1);
        pki.issue({name, "/CN=B X", "y0", 1024, kStart, "2040010100000" + std::to_string(i) + "Z",
                   "", "sha1", "x"});
        mutual.addCert(pki.der(name));
    }
    pki.issue({"x-leaf", "/CN=B X Leaf", "x0", 1024, kStart, kEnd, "", "sha1", ""});
    TestSource elsewhere;
    elsewhere.addCert(pki.der("deep-0"));
    std::unique_ptr<PYXNativeValidator> w = makeValidator(&elsewhere, &mutual, nullptr);
    std::unique_ptr<PYXASNx509Certificate> leaf = pki.cert("x-leaf");
    int queries = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        int before = mutual.log().queries;
        EXPECT_EQ(PYXVAL_ERR_NO_CHAIN_BUILT, w->validateCertificate(*leaf, nullptr));
        int asked = mutual.log().queries - before;
        EXPECT_LE(asked, 4096);
        // Nothing of one search is left for the next.
        if (run == 1) {
            EXPECT_EQ(queries, asked);
        }
        queries = asked;
    }
}

TEST(PathSearch, BuildCertificateChainHandsBackCopies) {
    Pki pki;
    FixedTime now;
    pki.issue({"root", "/CN=B Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"int", "/CN=B Int", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=B Leaf", "int", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    TestSource trust;
    trust.addCert(pki.der("root"));
    std::unique_ptr<PYXNativeValidator> v = makeValidator(&trust, nullptr, nullptr);
    std::unique_ptr<PYXASNx509Certificate> leaf = pki.cert("leaf");
    std::unique_ptr<PYXASNCertificateContainer> extra = chainOf(pki, {"int"});
    const PYXASNx509Certificate* given = (*extra)[0];

    PYXRCPair<PYXASNCertificateContainer*> built = v->buildCertificateChain(*leaf, extra.get());
    ASSERT_EQ(0, built.rc);
    ASSERT_NE(nullptr, built.value);
    std::unique_ptr<PYXASNCertificateContainer> path(built.value);
    ASSERT_EQ(3u, path->size());
    const char* order[] = {"root", "int", "leaf"};
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, PYXASNUtility::getDEREncoding(*(*path)[i]).compare(bytesOf(pki.der(order[i]))))
            << order[i];
        EXPECT_NE(leaf.get(), (*path)[i]);
        EXPECT_NE(given, (*path)[i]);
    }
    // The caller's certificate and extra container are as they were.
    EXPECT_EQ(0, PYXASNUtility::getDEREncoding(*leaf).compare(bytesOf(pki.der("leaf"))));
    ASSERT_EQ(1u, extra->size());
    EXPECT_EQ(given, (*extra)[0]);
    EXPECT_EQ(0, PYXASNUtility::getDEREncoding(*given).compare(bytesOf(pki.der("int"))));
    // The path is the caller's alone: it outlives the validator.
    v.reset();
    EXPECT_EQ(0, PYXASNUtility::getDEREncoding(*(*path)[2]).compare(bytesOf(pki.der("leaf"))));
}

TEST(PathSearch, EightThreadsAgreeWithOne) {
    Pki pki;
    FixedTime now;
    pki.issue({"root", "/CN=T Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue(
        {"int-expired", "/CN=T Int", "root", 1024, kStart, "20250101000000Z", kCA, "sha1", "int"});
    pki.issue({"int", "/CN=T Int", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=T Leaf", "int", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.issue(
        {"expired", "/CN=T Expired", "int", 1024, kStart, "20250101000000Z", kLeaf, "sha1", ""});
    pki.issue({"stranger", "/CN=T Stranger", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"lost", "/CN=T Lost", "stranger", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    TestSource trust, certs;
    trust.addCert(pki.der("root"));
    certs.addCert(pki.der("int-expired")).addCert(pki.der("int"));
    for (bool pkix : {false, true}) {
        SCOPED_TRACE(pkix ? "PKIX" : "X.509");
        PYXDataSourceSet t, c;
        t.insert(&trust);
        c.insert(&certs);
        PYXVALMethod::X509 method(&t, &c, nullptr, nullptr);
        std::unique_ptr<PYXNativeValidator> v(pkix ? new PYXPKIXValidator(method)
                                                   : new PYXNativeValidator(method));
        std::vector<std::unique_ptr<PYXASNx509Certificate>> leaves;
        std::vector<int> expected;
        const char* names[] = {"leaf", "expired", "lost", "root"};
        for (const char* n : names) {
            leaves.push_back(pki.cert(n));
            expected.push_back(v->validateCertificate(*leaves.back(), nullptr));
        }
        EXPECT_EQ(0, expected[0]);
        EXPECT_EQ(PYXVAL_ERR_CERT_EXPIRED, expected[1]);
        EXPECT_EQ(PYXVAL_ERR_NO_CHAIN_BUILT, expected[2]);

        std::vector<int> wrong(8, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                // The same leaves, decoded for this thread: an ASN.1 object
                // is one caller's, the validator everyone's.
                std::vector<std::unique_ptr<PYXASNx509Certificate>> mine;
                for (const char* n : names) mine.push_back(pki.cert(n));
                for (int round = 0; round < 10; ++round) {
                    // Even threads all ask for the same leaf, odd ones go round.
                    std::size_t i = t % 2 == 0 ? 0 : (t + round) % leaves.size();
                    if (i == 0) {
                        PYXRCPair<PYXASNCertificateContainer*> built =
                            v->buildCertificateChain(*mine[0], nullptr);
                        std::unique_ptr<PYXASNCertificateContainer> path(built.value);
                        if (built.rc != expected[0] || !path || path->size() != 3)
                            ++wrong[t];
                    } else if (v->validateCertificate(*mine[i], nullptr) != expected[i]) {
                        ++wrong[t];
                    }
                }
            });
        }
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < 8; ++t) EXPECT_EQ(0, wrong[t]) << "thread " << t;
    }
}
