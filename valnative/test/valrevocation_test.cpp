// Revocation of the leaf of a three-certificate chain through the CRL
// sources, beside `openssl verify -crl_check` over the same lists. Where the
// validator fails soft on purpose, the table names the difference.
#include <gtest/gtest.h>

#include "asncrl.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxsystem.h"
#include "pyxutility.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

const char kCA[] =
    "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash";
const char kLeaf[] = "basicConstraints = CA:FALSE";
const char kStart[] = "20200101000000Z";
const char kEnd[] = "20400101000000Z";
const int kTenYears = 24 * 365 * 10;

void buildRevocationPki(Pki& pki) {
    pki.issue({"root", "/CN=Rev Root", "", 2048, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"int", "/CN=Rev Int", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=Rev Leaf", "int", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.issue({"leaf-cdp", "/CN=Rev Leaf", "int", 1024, kStart, kEnd,
               std::string(kLeaf) + "\ncrlDistributionPoints = critical,URI:http://crl.invalid/a",
               "sha1", "leaf"});
    // Lists made before the leaf is revoked: a current one and an expired one.
    pki.gencrl("int", "clean", kTenYears);
    pki.gencrl("int", "expired-early-clean", 24);
    pki.revoke("int", "leaf");
    pki.gencrl("int", "revoked", kTenYears);
    pki.gencrl("int", "expired-revoked", 48);
    pki.gencrl("int", "indirect", kTenYears,
               "issuingDistributionPoint = critical,@idp\n[idp]\nindirectCRL = TRUE");

    std::string der = pki.der("revoked");
    der[der.size() - 3] ^= 0x01;
    std::unique_ptr<PYXASNCertificateList> broken(new PYXASNCertificateList());
    PYXASNUtility::setDEREncoding(bytesOf(der).get(), *broken);
    pki.store("badsig", *broken, true);

    alterCRL(pki, "revoked", "future-date", "int", [](PYXASNCertificateList& l) {
        PYXASNRevokedCertificate* entry = l.tbsCertList.revokedCertificates.get_child(0);
        tm t;
        pyx_gmtime(kNow + 24 * 3600, &t);
        entry->revocationDate.set_value(&t);
    });
    alterCRL(pki, "indirect", "v1-critical", "int",
             [](PYXASNCertificateList& l) { l.tbsCertList.version.empty(); });
}

}  // namespace

TEST(ValidateNotRevoked, RevocationTableBesideOpensslVerify) {
    Pki pki;
    buildRevocationPki(pki);
    FixedTime now;

    struct Case {
        const char* name;
        std::vector<std::string> lists;  // what the CRL source answers for the leaf
        const char* leaf;
        int expected;
        const char* rejected;  // the reason of a "Rejected CRL" record, or ""
        const char* warning;   // a text the trace must hold, or ""
        const char* openssl;   // start of openssl's answer with the first list
        const char* difference;
    };
    const Case cases[] = {
        {"leaf revoked by openssl ca -revoke",
         {"revoked"},
         "leaf",
         PYXVAL_ERR_REVOKED_CERT,
         "",
         "",
         "error 23",
         ""},
        {"list not naming the leaf", {"clean"}, "leaf", 0, "", "", "OK", ""},
        {"list with a broken signature",
         {"badsig"},
         "leaf",
         0,
         "PYXVAL_ERR_SIGNATURE_MISMATCH",
         "",
         "error 8",
         "a rejected list counts as no list here (soft fail)"},
        {"expired list still decides",
         {"expired-revoked"},
         "leaf",
         PYXVAL_ERR_REVOKED_CERT,
         "",
         "Warning: using CRL which expired on: ",
         "error 12",
         "an expired list is used with a warning"},
        {"v1 list with a critical extension",
         {"v1-critical"},
         "leaf",
         0,
         "PYXVAL_ERR_VER_EXCLUDES_CRIT_EXTNS",
         "",
         "",
         "soft fail"},
        {"indirect list",
         {"indirect"},
         "leaf",
         0,
         "PYXVAL_ERR_INDIRECT_CRL_NOT_SUPPORTED",
         "",
         "",
         "soft fail"},
        {"revocation date one day ahead",
         {"future-date"},
         "leaf",
         0,
         "",
         "",
         "error 23",
         "openssl does not compare the revocation date with the time"},
        {"sources answer no list", {}, "leaf", 0, "", "", "", "soft fail: no list, not revoked"},
        {"critical distribution point named only by URI",
         {"revoked"},
         "leaf-cdp",
         PYXVAL_ERR_UNKNOWN_CRL_DIST_PTS,
         "",
         "",
         "",
         ""},
        {"later of two expired lists is tried first",
         {"expired-early-clean", "expired-revoked"},
         "leaf",
         PYXVAL_ERR_REVOKED_CERT,
         "",
         "",
         "",
         ""},
    };
    TestSource trust;
    trust.addCert(pki.der("root"));
    for (const Case& c : cases) {
        TestSource crls;
        for (const std::string& l : c.lists) crls.addCRL(pki.der(l));
        std::unique_ptr<PYXNativeValidator> v = makeValidator(&trust, nullptr, &crls);
        TraceCapture trace(pki.path("trace.bin"));
        EXPECT_EQ(c.expected, v->validateCertificateChain(*chainOf(pki, {"root", "int", c.leaf})))
            << c.name;
        std::string records = trace.all();
        if (*c.rejected) {
            EXPECT_NE(std::string::npos,
                      records.find(std::string("  Reason: ") + c.rejected + "\n"))
                << c.name << "\n"
                << records;
        } else {
            EXPECT_EQ(std::string::npos, records.find("Rejected CRL")) << c.name << "\n" << records;
        }
        if (*c.warning) {
            EXPECT_NE(std::string::npos, records.find(c.warning)) << c.name << "\n" << records;
        }
        if (*c.openssl) {
            std::string answer = pki.verify("root", "int", c.leaf, c.lists.front());
            EXPECT_EQ(0u, answer.find(c.openssl))
                << c.name << ": openssl said " << answer << " (" << c.difference << ")";
        }
    }
}

TEST(ValidateNotRevoked, SourcesAndDistributionPoints) {
    Pki pki;
    pki.issue({"root", "/CN=Rev Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"int", "/CN=Rev Int", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=Rev Leaf", "int", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.issue({"leaf-cdp", "/CN=Rev Leaf", "int", 1024, kStart, kEnd,
               std::string(kLeaf) + "\ncrlDistributionPoints = critical,URI:http://crl.invalid/a",
               "sha1", "leaf"});
    FixedTime now;
    TestSource trust;
    trust.addCert(pki.der("root"));

    struct Case {
        const char* name;
        bool crlSource;
        TestSource::Failure failure;
        const char* leaf;
        int expected;
    };
    const Case cases[] = {
        {"no CRL source, critical distribution points", false, TestSource::NONE, "leaf-cdp",
         PYXVAL_ERR_NO_CRLS_FOR_CRL_DIST_PTS},
        {"no CRL source, no distribution points", false, TestSource::NONE, "leaf", 0},
        {"every source throws a toolkit exception", true, TestSource::DB, "leaf",
         PYXVAL_ERR_NO_AVAILABLE_CRL_DATASOURCE},
        {"every source throws a directory exception", true, TestSource::DIR, "leaf",
         PYXVAL_ERR_NO_AVAILABLE_CRL_DATASOURCE},
        {"a source that answers nothing", true, TestSource::NONE, "leaf", 0},
    };
    for (const Case& c : cases) {
        TestSource crls;
        crls.failWith(c.failure);
        std::unique_ptr<PYXNativeValidator> v =
            makeValidator(&trust, nullptr, c.crlSource ? &crls : nullptr);
        EXPECT_EQ(c.expected, v->validateCertificateChain(*chainOf(pki, {"root", "int", c.leaf})))
            << c.name;
    }
}

TEST(ValidateNotRevoked, RejectedListRecord) {
    Pki pki;
    pki.issue({"root", "/CN=Rev Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=Rev Leaf", "root", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.gencrl("root", "list", kTenYears);
    std::string der = pki.der("list");
    der[der.size() - 3] ^= 0x01;
    FixedTime now;
    TestSource crls;
    crls.addCRL(der);
    std::unique_ptr<PYXNativeValidator> v = makeValidator(nullptr, nullptr, &crls);
    TraceCapture trace(pki.path("trace.bin"));
    EXPECT_EQ(0, v->validateCertificateChain(*chainOf(pki, {"root", "leaf"})));
    std::unique_ptr<PYXASNCertificateList> list = pki.crl("list");
    std::time_t issued;
    ASSERT_EQ(0, list->tbsCertList.thisUpdate.get_value(issued));
    char when[64];
    pyx_ctime(issued, when);
    std::string expected = std::string("\nRejected CRL\n  Issuer: CN=Rev Root\n  Issued: ") + when +
                           "  Reason: PYXVAL_ERR_SIGNATURE_MISMATCH\n";
    int found = 0;
    for (const coretest::TraceRecord& r : trace.records()) {
        if (r.text.find("Rejected CRL") != std::string::npos) {
            ++found;
            EXPECT_EQ(expected, r.text);
            EXPECT_EQ(PYXTRACE_MESSAGE, r.event & 0xFFFF);
        }
    }
    EXPECT_EQ(1, found) << trace.all();
}

TEST(ValidateNotRevoked, AuthorityListsForCAsAndRevocationListsForTheLeaf) {
    Pki pki;
    pki.issue({"root", "/CN=Rev Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"int", "/CN=Rev Int", "root", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=Rev Leaf", "int", 1024, kStart, kEnd, kLeaf, "sha1", ""});
    pki.revoke("root", "int");
    pki.gencrl("root", "root-list", kTenYears);
    FixedTime now;
    TestSource trust;
    trust.addCert(pki.der("root"));

    struct Case {
        const char* name;
        bool asARL;
        int expected;
    };
    const Case cases[] = {
        {"the root's list answered as an ARL revokes the intermediate", true,
         PYXVAL_ERR_REVOKED_CERT},
        {"the same list answered only as a CRL is not asked for a CA", false, 0},
    };
    for (const Case& c : cases) {
        TestSource crls;
        if (c.asARL)
            crls.addARL(pki.der("root-list"));
        else
            crls.addCRL(pki.der("root-list"));
        std::unique_ptr<PYXNativeValidator> v = makeValidator(&trust, nullptr, &crls);
        EXPECT_EQ(c.expected, v->validateCertificateChain(*chainOf(pki, {"root", "int", "leaf"})))
            << c.name;
    }
}
