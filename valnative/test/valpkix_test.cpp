// PKIX paths validated root first, each case beside what `openssl verify
// -policy_check` answers for the same files at the same time.
#include <gtest/gtest.h>

#include <map>

#include "asnx509extensions.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxpkixvalidator.h"
#include "pyxvalcert.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

const std::string kCA =
    "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid";
const std::string kLeaf = "basicConstraints = CA:FALSE\nsubjectKeyIdentifier = hash";

std::unique_ptr<PYXNativeValidator> makePKIX(TestSource* trust) {
    PYXDataSourceSet t, c, l;
    t.insert(trust);
    PYXVALMethod::PKIX method(&t, &c, &l, nullptr);
    return std::unique_ptr<PYXNativeValidator>(new PYXPKIXValidator(method));
}

struct Case {
    const char* name;
    std::vector<std::string> chain;  // root first
    int expected;
    const char* options;     // extra openssl verify options
    const char* openssl;     // start of what openssl verify says
    const char* difference;  // why the two differ, when they do
};

// Runs the cases under PKIX with the chain's root as the only trust point.
void runCases(Pki& pki, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        TestSource trust;
        trust.addCert(pki.der(c.chain.front()));
        std::unique_ptr<PYXNativeValidator> v = makePKIX(&trust);
        std::unique_ptr<PYXASNCertificateContainer> chain = chainOf(pki, c.chain);
        EXPECT_EQ(c.expected, v->validateCertificateChain(*chain)) << c.name;
        std::string untrusted;
        if (c.chain.size() > 2) {
            std::string bundle;
            for (std::size_t i = 1; i + 1 < c.chain.size(); ++i)
                bundle += pyxtest::read_file(pki.path(c.chain[i] + ".pem"));
            pyxtest::write_file(pki.path("untrusted.pem"), bundle);
            untrusted = "untrusted";
        }
        std::string answer = pki.verify(c.chain.front(), untrusted, c.chain.back(), "", kNow,
                                        std::string("-policy_check ") + c.options);
        EXPECT_EQ(0u, answer.find(c.openssl))
            << c.name << ": openssl said " << answer << " (" << c.difference << ")";
    }
}

void issue(Pki& pki, const std::string& name, const std::string& subject, const std::string& issuer,
           const std::string& ext) {
    pki.issue({name, subject, issuer, 1024, "20200101000000Z", "20400101000000Z", ext, "sha1", ""});
}

std::string tlv(unsigned char tag, const std::string& content) {
    return std::string(1, static_cast<char>(tag)) + static_cast<char>(content.size()) + content;
}

// Replaces the value of the extension oid in <from> and signs it again.
void replaceExtension(Pki& pki, const std::string& from, const std::string& to,
                      const std::uint32_t* oid, const std::string& value) {
    alterCert(pki, from, to, "root", [&](PYXASNx509Certificate& c) {
        PYXASNx509Extensions& list = c.tbsCertificate.extensions.inner;
        for (unsigned int i = 0; i < list.get_child_count(); ++i) {
            if (list.get_child(i)->extnID.is_equal(oid, 4)) {
                list.get_child(i)->extnValue.set_value(
                    reinterpret_cast<const unsigned char*>(value.data()),
                    static_cast<std::uint32_t>(value.size()));
            }
        }
    });
}

}  // namespace

TEST(PKIXValidator, BasicConstraintsOnTheAnchor) {
    Pki pki;
    FixedTime now;
    issue(pki, "root", "/CN=Loose Root", "",
          "basicConstraints = CA:TRUE\nkeyUsage = keyCertSign,cRLSign");
    issue(pki, "int", "/CN=Loose Int", "root", kCA);
    issue(pki, "leaf", "/CN=Loose Leaf", "int", kLeaf);
    issue(pki, "bare", "/CN=Bare Root", "", "subjectKeyIdentifier = hash");

    TestSource trust;
    trust.addCert(pki.der("root"));
    std::unique_ptr<PYXNativeValidator> x509 = makeValidator(&trust, nullptr, nullptr);
    EXPECT_EQ(0, x509->validateCertificateChain(*chainOf(pki, {"root", "int", "leaf"})));

    runCases(pki, {
                      {"anchor with a non-critical BasicConstraints",
                       {"root", "int", "leaf"},
                       PYXVAL_ERR_CA_MISSING_CRITICAL_BASIC_CONSTRAINT,
                       "",
                       "OK",
                       "openssl does not ask for a critical BasicConstraints"},
                      {"one certificate without BasicConstraints", {"bare"}, 0, "", "OK", ""},
                  });
}

TEST(PKIXValidator, NameConstraintsThroughChains) {
    Pki pki;
    FixedTime now;
    issue(pki, "root", "/CN=NC Root", "", kCA);
    issue(pki, "dns", "/CN=NC DNS", "root",
          kCA + "\nnameConstraints = critical,permitted;DNS:example.com");
    issue(pki, "dns-host", "/CN=Leaf", "dns", kLeaf + "\nsubjectAltName = DNS:host.example.com");
    issue(pki, "dns-self", "/CN=Leaf", "dns", kLeaf + "\nsubjectAltName = DNS:example.com");
    issue(pki, "dns-glued", "/CN=Leaf", "dns", kLeaf + "\nsubjectAltName = DNS:hostexample.com");
    issue(pki, "excl", "/CN=NC Excl", "root",
          kCA + "\nnameConstraints = critical,excluded;DNS:bad.example.com");
    issue(pki, "excl-bad", "/CN=Leaf", "excl", kLeaf + "\nsubjectAltName = DNS:x.bad.example.com");
    issue(pki, "excl-good", "/CN=Leaf", "excl", kLeaf + "\nsubjectAltName = DNS:good.example.com");
    issue(pki, "mail", "/CN=NC Mail", "root",
          kCA + "\nnameConstraints = critical,permitted;email:example.com");
    issue(pki, "mail-dn", "/CN=Leaf/emailAddress=a@other.org", "mail", kLeaf);
    issue(pki, "mail-dn-ok", "/CN=Leaf/emailAddress=a@example.com", "mail", kLeaf);
    issue(pki, "mail-dn-san", "/CN=Leaf/emailAddress=a@other.org", "mail",
          kLeaf + "\nsubjectAltName = email:b@example.com");
    issue(pki, "ip", "/CN=NC IP", "root",
          kCA + "\nnameConstraints = critical,permitted;IP:10.0.0.0/255.0.0.0");
    issue(pki, "ip-in", "/CN=Leaf", "ip", kLeaf + "\nsubjectAltName = IP:10.1.2.3");
    issue(pki, "ip-out", "/CN=Leaf", "ip", kLeaf + "\nsubjectAltName = IP:11.0.0.1");
    issue(pki, "dir", "/C=US/O=Example/CN=NC Dir", "root",
          kCA +
              "\nnameConstraints = critical,permitted;dirName:dir_sect\n"
              "[dir_sect]\nC = US\nO = Example");
    issue(pki, "dir-in", "/C=US/O=Example/CN=Leaf", "dir", kLeaf);
    issue(pki, "dir-out", "/C=US/O=Other/CN=Leaf", "dir", kLeaf);
    issue(pki, "loose", "/CN=NC Loose", "root",
          kCA + "\nnameConstraints = permitted;DNS:example.com");
    issue(pki, "loose-leaf", "/CN=Leaf", "loose",
          kLeaf + "\nsubjectAltName = DNS:host.example.com");
    issue(pki, "leafnc", "/CN=Leaf", "root", kLeaf + "\nnameConstraints = permitted;DNS:a.org");
    // Hand-built subtrees: minimum 1, a maximum, an otherName base.
    const std::string host = tlv(0x82, "example.com");
    replaceExtension(pki, "dns", "min1", PYXASNOID::VALUE_NameConstraints,
                     tlv(0x30, tlv(0xA0, tlv(0x30, host + tlv(0x80, "\x01")))));
    replaceExtension(pki, "dns", "max", PYXASNOID::VALUE_NameConstraints,
                     tlv(0x30, tlv(0xA0, tlv(0x30, host + tlv(0x81, "\x05")))));
    replaceExtension(
        pki, "dns", "other", PYXASNOID::VALUE_NameConstraints,
        tlv(0x30,
            tlv(0xA0, tlv(0x30, tlv(0xA0, std::string("\x06\x02\x2a\x03\xa0\x02\x05\x00", 8))))));

    runCases(pki,
             {
                 {"permitted DNS, name below", {"root", "dns", "dns-host"}, 0, "", "OK", ""},
                 {"permitted DNS, the base itself", {"root", "dns", "dns-self"}, 0, "", "OK", ""},
                 {"permitted DNS, no dot",
                  {"root", "dns", "dns-glued"},
                  PYXVAL_ERR_NAME_NOT_PERMITTED,
                  "",
                  "error 47",
                  ""},
                 {"excluded DNS",
                  {"root", "excl", "excl-bad"},
                  PYXVAL_ERR_NAME_EXCLUDED,
                  "",
                  "error 48",
                  ""},
                 {"excluded DNS, beside", {"root", "excl", "excl-good"}, 0, "", "OK", ""},
                 {"subject e-mail without SubjectAltName",
                  {"root", "mail", "mail-dn"},
                  PYXVAL_ERR_NAME_NOT_PERMITTED,
                  "",
                  "error 47",
                  ""},
                 {"subject e-mail inside", {"root", "mail", "mail-dn-ok"}, 0, "", "OK", ""},
                 {"subject e-mail beside a SubjectAltName",
                  {"root", "mail", "mail-dn-san"},
                  0,
                  "",
                  "error 47",
                  "openssl checks the subject's e-mail also beside a SubjectAltName"},
                 {"permitted IP, inside", {"root", "ip", "ip-in"}, 0, "", "OK", ""},
                 {"permitted IP, outside",
                  {"root", "ip", "ip-out"},
                  PYXVAL_ERR_NAME_NOT_PERMITTED,
                  "",
                  "error 47",
                  ""},
                 {"dirName of two RDNs, inside", {"root", "dir", "dir-in"}, 0, "", "OK", ""},
                 {"dirName of two RDNs, outside",
                  {"root", "dir", "dir-out"},
                  PYXVAL_ERR_NAME_NOT_PERMITTED,
                  "",
                  "error 47",
                  ""},
                 {"non-critical name constraints on an intermediate",
                  {"root", "loose", "loose-leaf"},
                  PYXVAL_ERR_NAME_CONSTRAINTS_NOT_CRITICAL,
                  "",
                  "OK",
                  "openssl takes name constraints in a non-critical extension"},
                 {"non-critical name constraints on the last certificate",
                  {"root", "leafnc"},
                  0,
                  "",
                  "OK",
                  ""},
                 {"subtree with minimum 1",
                  {"root", "min1", "dns-host"},
                  PYXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO,
                  "",
                  "error 49",
                  ""},
                 {"subtree with a maximum",
                  {"root", "max", "dns-host"},
                  PYXVAL_ERR_NAME_CONSTRAINTS_MAX_PRESENT,
                  "",
                  "error 49",
                  ""},
                 {"otherName base",
                  {"root", "other", "dns-host"},
                  PYXVAL_ERR_UNSUPPORTED_NAME_CONSTRAINT,
                  "",
                  "OK",
                  "openssl ignores an otherName base when the path has no otherName"},
             });
}

TEST(PKIXValidator, NameConstraintsNarrowDownThePath) {
    Pki pki;
    FixedTime now;
    issue(pki, "root", "/CN=Narrow Root", "",
          kCA + "\nnameConstraints = critical,permitted;DNS:example.com");
    issue(pki, "host", "/CN=Narrow Host", "root",
          kCA + "\nnameConstraints = critical,permitted;DNS:host.example.com");
    issue(pki, "other", "/CN=Narrow Other", "root",
          kCA + "\nnameConstraints = critical,permitted;DNS:other.org");
    for (const char* ca : {"host", "other"}) {
        std::string p = ca;
        issue(pki, p + "-host", "/CN=Leaf", ca, kLeaf + "\nsubjectAltName = DNS:host.example.com");
        issue(pki, p + "-below", "/CN=Leaf", ca,
              kLeaf + "\nsubjectAltName = DNS:a.host.example.com");
        issue(pki, p + "-wide", "/CN=Leaf", ca, kLeaf + "\nsubjectAltName = DNS:example.com");
        issue(pki, p + "-org", "/CN=Leaf", ca, kLeaf + "\nsubjectAltName = DNS:other.org");
        issue(pki, p + "-mail", "/CN=Leaf", ca, kLeaf + "\nsubjectAltName = email:a@b.net");
    }
    const int no = PYXVAL_ERR_NAME_NOT_PERMITTED;
    runCases(pki,
             {
                 {"narrowed, the narrow name", {"root", "host", "host-host"}, 0, "", "OK", ""},
                 {"narrowed, below", {"root", "host", "host-below"}, 0, "", "OK", ""},
                 {"narrowed, the wide name", {"root", "host", "host-wide"}, no, "", "error 47", ""},
                 {"narrowed, outside", {"root", "host", "host-org"}, no, "", "error 47", ""},
                 {"disjoint, the root's", {"root", "other", "other-host"}, no, "", "error 47", ""},
                 {"disjoint, the intermediate's",
                  {"root", "other", "other-org"},
                  no,
                  "",
                  "error 47",
                  ""},
                 {"disjoint, rfc822 untouched", {"root", "other", "other-mail"}, 0, "", "OK", ""},
             });
}

TEST(PKIXValidator, PoliciesThroughChains) {
    Pki pki;
    FixedTime now;
    const std::string p1 = "1.2.3.1", p2 = "1.2.3.2";
    issue(pki, "root", "/CN=Policy Root", "", kCA);
    issue(pki, "xroot", "/CN=Explicit Root", "",
          kCA + "\npolicyConstraints = critical,requireExplicitPolicy:0");
    issue(pki, "xint-pol", "/CN=Explicit Int", "xroot", kCA + "\ncertificatePolicies = " + p1);
    pki.issue({"xint-none", "/CN=Explicit Int", "xroot", 1024, "20200101000000Z", "20400101000000Z",
               kCA, "sha1", "xint-pol"});
    issue(pki, "xleaf", "/CN=Leaf", "xint-pol", kLeaf + "\ncertificatePolicies = " + p1);
    issue(pki, "crit1", "/CN=Crit Int", "root", kCA + "\ncertificatePolicies = critical," + p1);
    issue(pki, "crit1-leaf2", "/CN=Leaf", "crit1",
          kLeaf + "\ncertificatePolicies = critical," + p2);
    issue(pki, "map", "/CN=Map Int", "root",
          kCA + "\ncertificatePolicies = critical," + p1 + "\npolicyMappings = " + p1 + ":" + p2);
    issue(pki, "map-leaf2", "/CN=Leaf", "map", kLeaf + "\ncertificatePolicies = critical," + p2);
    issue(pki, "critmap", "/CN=Critmap Int", "root",
          kCA + "\ncertificatePolicies = " + p1 + "\npolicyMappings = critical," + p1 + ":" + p2);
    issue(pki, "critmap-leaf", "/CN=Leaf", "critmap", kLeaf + "\ncertificatePolicies = " + p2);
    issue(pki, "iroot", "/CN=Inhibit Root", "",
          kCA + "\npolicyConstraints = critical,inhibitPolicyMapping:0");
    issue(pki, "icritmap", "/CN=Critmap Int", "iroot",
          kCA + "\ncertificatePolicies = " + p1 + "\npolicyMappings = critical," + p1 + ":" + p2);
    issue(pki, "icritmap-leaf", "/CN=Leaf", "icritmap", kLeaf + "\ncertificatePolicies = " + p2);
    issue(pki, "pc", "/CN=PC Int", "root",
          kCA + "\npolicyConstraints = critical,requireExplicitPolicy:5");
    issue(pki, "pc-leaf", "/CN=Leaf", "pc", kLeaf);
    replaceExtension(pki, "pc", "pc-empty", PYXASNOID::VALUE_PolicyConstraints, tlv(0x30, ""));
    issue(pki, "inhibitany", "/CN=Inhibit Any", "root", kCA + "\ninhibitAnyPolicy = critical,0");
    issue(pki, "inhibitany-leaf", "/CN=Leaf", "inhibitany", kLeaf);

    runCases(pki, {
                      {"explicit policy from position 2, none there",
                       {"xroot", "xint-none", "xleaf"},
                       PYXVAL_ERR_BAD_CERT_POLICIES,
                       "-explicit_policy -policy 2.5.29.32.0",
                       "error 43",
                       ""},
                      {"explicit policy from position 2, present",
                       {"xroot", "xint-pol", "xleaf"},
                       0,
                       "-explicit_policy -policy 2.5.29.32.0",
                       "OK",
                       ""},
                      {"critical P1 then critical P2",
                       {"root", "crit1", "crit1-leaf2"},
                       PYXVAL_ERR_CERT_POLICIES_NOT_ACCEPTABLE,
                       "-explicit_policy -policy 2.5.29.32.0",
                       "error 43",
                       ""},
                      {"critical P1 mapped to P2, then P2",
                       {"root", "map", "map-leaf2"},
                       0,
                       "-explicit_policy -policy 2.5.29.32.0",
                       "OK",
                       ""},
                      {"critical PolicyMappings",
                       {"root", "critmap", "critmap-leaf"},
                       PYXVAL_ERR_POLICY_MAPPINGS_CRITICAL,
                       "",
                       "OK",
                       "openssl takes a critical PolicyMappings"},
                      {"critical PolicyMappings, mapping inhibited",
                       {"iroot", "icritmap", "icritmap-leaf"},
                       PYXVAL_ERR_POLICY_MAPPINGS_CRITICAL,
                       "-inhibit_map",
                       "OK",
                       "openssl takes a critical PolicyMappings"},
                      {"PolicyConstraints with neither field",
                       {"root", "pc-empty", "pc-leaf"},
                       PYXVAL_ERR_EMPTY_POLICY_CONSTRAINTS,
                       "",
                       "error 42",
                       ""},
                      {"critical InhibitAnyPolicy",
                       {"root", "inhibitany", "inhibitany-leaf"},
                       PYXVAL_ERR_UNKNOWN_CRIT_XTNS,
                       "",
                       "OK",
                       "openssl knows InhibitAnyPolicy"},
                  });
}

TEST(PKIXValidator, NameChainingAndBadInput) {
    Pki pki;
    FixedTime now;
    issue(pki, "root", "/CN=Chain Root", "", kCA);
    issue(pki, "int", "/CN=Chain Int", "root", kCA);
    issue(pki, "san", "/CN=Leaf", "int", kLeaf + "\nsubjectAltName = DNS:host.example.com");
    issue(pki, "critsan", "/CN=Leaf", "int",
          kLeaf + "\nsubjectAltName = critical,DNS:host.example.com");
    auto emptySubject = [](PYXASNx509Certificate& c) {
        std::string der("\x30\x00", 2);
        PYXASNCBuffer view(reinterpret_cast<unsigned char*>(&der[0]), 2);
        PYXASNUtility::setDEREncoding(view, c.tbsCertificate.subject);
    };
    alterCert(pki, "san", "nosubject", "int", emptySubject);
    alterCert(pki, "critsan", "nosubject-crit", "int", emptySubject);
    const unsigned char a[] = {0xA5, 0x5A, 0x00}, b[] = {0xA5, 0x5B};
    alterCert(pki, "int", "int-uid", "root", [&](PYXASNx509Certificate& c) {
        c.tbsCertificate.subjectUniqueID.inner.set_value(a, 16);
    });
    alterCert(pki, "san", "uid-same", "int", [&](PYXASNx509Certificate& c) {
        c.tbsCertificate.issuerUniqueID.inner.set_value(a, 16);
    });
    alterCert(pki, "san", "uid-other", "int", [&](PYXASNx509Certificate& c) {
        c.tbsCertificate.issuerUniqueID.inner.set_value(b, 16);
    });
    alterCert(pki, "san", "uid-bits", "int", [&](PYXASNx509Certificate& c) {
        c.tbsCertificate.issuerUniqueID.inner.set_value(a, 15);
    });
    issue(pki, "ipca", "/CN=NC IP", "root",
          kCA + "\nnameConstraints = critical,permitted;IP:10.0.0.0/255.0.0.0");
    issue(pki, "ip-leaf", "/CN=Leaf", "ipca", kLeaf + "\nsubjectAltName = IP:10.1.2.3");
    replaceExtension(pki, "ip-leaf", "ip5", PYXASNOID::VALUE_SubjectAlternativeName,
                     tlv(0x30, tlv(0x87, std::string("\x0a\x01\x02\x03\x04", 5))));
    // The ip5 copy is signed by the root key above; sign it again by its issuer.
    alterCert(pki, "ip5", "ip5", "ipca", [](PYXASNx509Certificate&) {});
    issue(pki, "polca", "/CN=Policy Int", "root", kCA + "\ncertificatePolicies = 1.2.3.1");
    // An arc of 2^32 + 1 in the policy identifier.
    replaceExtension(
        pki, "polca", "pol64", PYXASNOID::VALUE_CertificatePolicies,
        tlv(0x30, tlv(0x30, tlv(0x06, std::string("\x2a\x03\x90\x80\x80\x80\x01", 7)))));
    issue(pki, "pol64-leaf", "/CN=Leaf", "polca", kLeaf);

    runCases(pki,
             {
                 {"empty subject, non-critical SubjectAltName",
                  {"root", "int", "nosubject"},
                  PYXVAL_ERR_MISSING_SUBJECTALTNAME,
                  "",
                  "OK",
                  "openssl does not ask for a critical SubjectAltName"},
                 {"empty subject, critical SubjectAltName",
                  {"root", "int", "nosubject-crit"},
                  0,
                  "",
                  "OK",
                  ""},
                 {"unique identifiers equal", {"root", "int-uid", "uid-same"}, 0, "", "OK", ""},
                 {"unique identifiers differ",
                  {"root", "int-uid", "uid-other"},
                  PYXVAL_ERR_UNIQUEID_MISMATCH,
                  "",
                  "OK",
                  "openssl does not compare unique identifiers"},
                 {"unique identifiers equal in whole bytes",
                  {"root", "int-uid", "uid-bits"},
                  0,
                  "",
                  "OK",
                  ""},
                 {"iPAddress of five bytes",
                  {"root", "ipca", "ip5"},
                  PYX_ERR_INVALID_DATA,
                  "",
                  "error 53",
                  ""},
                 {"policy arc above 32 bits",
                  {"root", "pol64", "pol64-leaf"},
                  PYXVAL_ERR_ASN_ERROR,
                  "",
                  "OK",
                  "openssl reads arcs of any size"},
             });
}

TEST(PKIXValidator, PKIXKeysAreCached) {
    Pki pki;
    issue(pki, "root", "/CN=Cache Root", "",
          kCA +
              "\nnameConstraints = critical,permitted;DNS:example.com\n"
              "certificatePolicies = 1.2.3.1\npolicyMappings = 1.2.3.1:1.2.3.2\n"
              "policyConstraints = critical,requireExplicitPolicy:1");
    PYXVALMethod::PKIX pkix;
    PYXPKIXValidator p(pkix);
    PYXNativeValidator x(pkix);
    std::unique_ptr<PYXValCert> pc(p.makeCert(pki.cert("root").release()));
    std::unique_ptr<PYXValCert> xc(x.makeCert(pki.cert("root").release()));
    for (int key = 11; key <= 14; ++key) {
        EXPECT_NE(nullptr, pc->getExtension(key).second) << key;
        EXPECT_EQ(nullptr, xc->getExtension(key).second) << key;
    }
    EXPECT_TRUE(pc->getExtension(13).first);
    EXPECT_FALSE(pc->getExtension(11).first);
    EXPECT_FALSE(pc->unrecognisedCritical());
    EXPECT_TRUE(xc->unrecognisedCritical());
}

TEST(PKIXValidator, EntryAndExitRecords) {
    Pki pki;
    FixedTime now;
    issue(pki, "root", "/CN=Trace Root", "", kCA);
    issue(pki, "int", "/CN=Trace Int", "root",
          kCA +
              "\nnameConstraints = "
              "critical,permitted;DNS:example.com,permitted;IP:10.0.0.0/255.0.0.0\n"
              "certificatePolicies = 1.2.3.1\npolicyMappings = 1.2.3.1:1.2.3.2\n"
              "policyConstraints = critical,requireExplicitPolicy:1");
    issue(
        pki, "leaf", "/CN=Leaf", "int",
        kLeaf + "\ncertificatePolicies = 1.2.3.2\nsubjectAltName = DNS:h.example.com,IP:10.1.1.1");
    TestSource trust;
    trust.addCert(pki.der("root"));
    std::unique_ptr<PYXNativeValidator> v = makePKIX(&trust);
    std::vector<coretest::TraceRecord> records;
    {
        TraceCapture trace(pki.path("trace.bin"), PYXTRACE_ENTRY | PYXTRACE_EXIT);
        EXPECT_EQ(0, v->validateCertificateChain(*chainOf(pki, {"root", "int", "leaf"})));
        records = trace.records();
    }
    std::map<std::string, int> entries, exits;
    for (const coretest::TraceRecord& r : records) {
        if (r.event == PYXTRACE_ENTRY)
            ++entries[r.text];
        if (r.event == PYXTRACE_EXIT)
            ++exits[r.text];
    }
    for (const char* name : {"PYXValPKIXCert::ctor",
                             "PYXValPKIXCert::dtor",
                             "validateNameChaining",
                             "validateExtensions",
                             "validateBasicConstraints",
                             "enforceNameConstraints",
                             "validatePolicyConstraints",
                             "validateCertificatePolicies",
                             "validatePolicyMappings",
                             "updateNameConstraintsState",
                             "validateGeneralSubtrees",
                             "PYXNameState::ctor",
                             "PYXNameState::dtor",
                             "intersectWith",
                             "unionWith",
                             "isPermitted",
                             "isExcluded",
                             "patternMatches",
                             "matchDNS",
                             "strnIA5cmp",
                             "haveConstraints",
                             "unboundedConstraints",
                             "PYXCertPolicy::ctor",
                             "unionMap",
                             "PYXChainState::ctor",
                             "PYXChainState::dtor",
                             "updateExplicitPolicyState"}) {
        EXPECT_LT(0, entries[name]) << name;
        EXPECT_EQ(entries[name], exits[name]) << name;
    }
    EXPECT_EQ(0, entries["matchIPAddress"]);
}
