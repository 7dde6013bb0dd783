// One CRL checked for one certificate, through PYXValCRL directly.
#include <gtest/gtest.h>

#include "asnx509extensions.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxsystem.h"
#include "pyxvalcert.h"
#include "pyxvalcrl.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

const char kCA[] =
    "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash";
const char kStart[] = "20200101000000Z";
const char kEnd[] = "20400101000000Z";
const int kTenYears = 24 * 365 * 10;

PYXASNx509Extension* crlExtension(PYXASNCertificateList& l, const std::uint32_t* oid) {
    PYXASNx509Extensions& list = l.tbsCertList.crlExtensions.inner;
    for (unsigned int i = 0; i < list.get_child_count(); ++i)
        if (list.get_child(i)->extnID.is_equal(oid, 4))
            return list.get_child(i);
    ADD_FAILURE() << "no such CRL extension";
    return list.get_child(0);
}

}  // namespace

TEST(PYXValCRL, ChecksInOrder) {
    Pki pki;
    pki.issue({"ca", "/CN=CRL CA", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=CRL Leaf", "ca", 1024, kStart, kEnd, "", "sha1", ""});
    pki.issue({"leaf-cdp", "/CN=CRL Leaf", "ca", 1024, kStart, kEnd,
               "crlDistributionPoints = URI:http://crl.invalid/a", "sha1", "leaf"});
    pki.gencrl("ca", "clean", kTenYears);
    pki.revoke("ca", "leaf");
    pki.gencrl("ca", "revoked", kTenYears);
    pki.gencrl("ca", "idp-nodp", kTenYears,
               "issuingDistributionPoint = critical,@idp\n[idp]\nonlyuser = TRUE");
    pki.gencrl("ca", "idp-dir", kTenYears,
               "issuingDistributionPoint = critical,@idp\n[idp]\n"
               "fullname = URI:http://crl.invalid/a,dirName:dirsect\n[dirsect]\nCN = Lookup");
    pki.gencrl("ca", "idp-uri", kTenYears,
               "issuingDistributionPoint = critical,@idp\n[idp]\n"
               "fullname = URI:http://crl.invalid/a");
    pki.gencrl("ca", "unknown-crit", kTenYears, "1.2.3.4.5 = critical,ASN1:NULL");
    pki.gencrl("ca", "unknown", kTenYears, "1.2.3.4.5 = ASN1:NULL");
    pki.gencrl("ca", "ian-rid", kTenYears, "issuerAltName = critical,RID:1.2.3.4");
    pki.gencrl("ca", "ian-dns", kTenYears, "issuerAltName = critical,DNS:ca.invalid");
    pki.gencrl("ca", "akid", kTenYears, "authorityKeyIdentifier = keyid");
    alterCRL(pki, "akid", "akid-other", "ca", [](PYXASNCertificateList& l) {
        const unsigned char other[] = {0x30, 0x04, 0x80, 0x02, 0xAA, 0xBB};
        crlExtension(l, PYXASNOID::VALUE_AuthorityKeyIdentifier)
            ->extnValue.set_value(other, sizeof other);
    });
    alterCRL(pki, "revoked", "no-next", "ca",
             [](PYXASNCertificateList& l) { l.tbsCertList.nextUpdate.empty(); });
    alterCRL(pki, "revoked", "version0", "ca",
             [](PYXASNCertificateList& l) { l.tbsCertList.version.set_value(0); });
    alterCRL(pki, "revoked", "innerouter", "ca", [](PYXASNCertificateList& l) {
        l.tbsCertList.signature.algorithm.set_value(PYXASNOID::VALUE_MD5WithRSASignature, 7);
    });
    alterCRL(pki, "revoked", "future", "ca", [](PYXASNCertificateList& l) {
        tm t;
        pyx_gmtime(kNow + 24 * 3600, &t);
        l.tbsCertList.revokedCertificates.get_child(0)->revocationDate.set_value(&t);
    });
    std::string bad = pki.der("revoked");
    bad[bad.size() - 2] ^= 0x10;
    std::unique_ptr<PYXASNCertificateList> badsig(new PYXASNCertificateList());
    PYXASNUtility::setDEREncoding(bytesOf(bad).get(), *badsig);
    pki.store("badsig", *badsig, true);

    PYXASNx500Name lookup, other;
    PYXASNUtility::setRFC2253CName(lookup, "CN=Lookup", false);
    PYXASNUtility::setRFC2253CName(other, "CN=Elsewhere", false);

    struct Case {
        const char* name;
        const char* crl;
        const char* subject;
        const PYXASNx500Name* lookup;
        std::time_t now;
        int expected;
    };
    // Every list made after the revocation names the leaf: 0 is "acceptable
    // and listed", 575035 "acceptable, not listed".
    const Case cases[] = {
        {"listed", "revoked", "leaf", &other, kNow, 0},
        {"not listed", "clean", "leaf", &other, kNow, PYXVAL_ERR_CERT_NOT_IN_CHAIN},
        {"without nextUpdate", "no-next", "leaf", &other, kNow, 0},
        {"version 0 present", "version0", "leaf", &other, kNow, PYXVAL_ERR_UNKNOWN_VERSION},
        {"inner and outer algorithms differ", "innerouter", "leaf", &other, kNow,
         PYXVAL_ERR_SIGALG_MISMATCH},
        {"not yet valid", "revoked", "leaf", &other, 1735689600, PYXVAL_ERR_CRL_NOT_YET_VALID},
        {"revocation date ahead", "future", "leaf", &other, kNow, PYXVAL_ERR_CERT_NOT_IN_CHAIN},
        {"revocation date passed", "future", "leaf", &other, kNow + 2 * 24 * 3600, 0},
        {"broken signature", "badsig", "leaf", &other, kNow, PYXVAL_ERR_SIGNATURE_MISMATCH},
        {"key identifiers match", "akid", "leaf", &other, kNow, 0},
        {"key identifiers differ", "akid-other", "leaf", &other, kNow,
         PYXVAL_ERR_KEY_IDS_DONT_MATCH},
        {"unknown critical extension", "unknown-crit", "leaf", &other, kNow,
         PYXVAL_ERR_UNKNOWN_CRIT_XTNS},
        {"unknown extension, not critical", "unknown", "leaf", &other, kNow, 0},
        {"critical IssuerAltName of a registeredID", "ian-rid", "leaf", &other, kNow,
         PYXVAL_ERR_UNRECOGNIZED_ISSUERALTNAME},
        {"critical IssuerAltName of a dNSName", "ian-dns", "leaf", &other, kNow, 0},
        {"point without name, certificate without points", "idp-nodp", "leaf", &other, kNow, 0},
        {"point without name, certificate with points", "idp-nodp", "leaf-cdp", &other, kNow,
         PYXVAL_ERR_MISSING_ISSUING_DIST_POINT_NAME},
        {"directoryName equal to the lookup name", "idp-dir", "leaf", &lookup, kNow, 0},
        {"directoryName of another name", "idp-dir", "leaf", &other, kNow,
         PYXVAL_ERR_DIST_PTS_DONT_MATCH},
        {"URI only", "idp-uri", "leaf", &lookup, kNow, PYXVAL_ERR_DIST_PTS_DONT_MATCH},
    };
    PYXValCert issuer(pki.cert("ca").release(), true);
    for (const Case& c : cases) {
        FixedTime now(c.now);
        PYXValCert subject(pki.cert(c.subject).release(), true);
        PYXValCRL crl(pki.crl(c.crl).release());
        EXPECT_EQ(c.expected, crl.validate(subject, issuer, *c.lookup, nullptr)) << c.name;
    }
}

TEST(PYXValCRL, NullListIsRefused) {
    try {
        PYXValCRL crl(nullptr);
        ADD_FAILURE() << "constructed";
    } catch (const PYXException& e) {
        EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError());
    }
}

TEST(PYXValCRL, AHundredThousandEntries) {
    Pki pki;
    pki.issue({"ca", "/CN=CRL CA", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=CRL Leaf", "ca", 1024, kStart, kEnd, "", "sha1", ""});
    pki.revoke("ca", "leaf");
    pki.gencrl("ca", "one", kTenYears);
    std::unique_ptr<PYXASNCertificateList> big = pki.crl("one");
    PYXASNRevokedCertificates& entries = big->tbsCertList.revokedCertificates;
    PYXASNRevokedCertificate* leafEntry = entries.get_child(0);
    // The leaf's entry goes last, behind 99 999 others.
    std::unique_ptr<PYXASNRevokedCertificate> saved(new PYXASNRevokedCertificate());
    PYXASNUtility::asncpy(*saved, *leafEntry);
    entries.delete_child(0);
    for (std::int32_t i = 0; i < 99999; ++i) {
        PYXASNRevokedCertificate* e = entries.add_child();
        PYXASNUtility::asncpy(*e, *saved);
        e->userCertificate.set_value(0x7000000 + i);
    }
    PYXASNUtility::asncpy(*entries.add_child(), *saved);
    pki.resign(*big, "ca");
    pki.store("big", *big, true);
    big.reset();

    FixedTime now;
    PYXValCert issuer(pki.cert("ca").release(), true);
    PYXValCert subject(pki.cert("leaf").release(), true);
    PYXValCRL crl(pki.crl("big").release());
    EXPECT_EQ(100000u, crl.getCRL().tbsCertList.revokedCertificates.get_child_count());
    EXPECT_EQ(
        0, crl.validate(subject, issuer, issuer.getCertificate().tbsCertificate.subject, nullptr));
}
