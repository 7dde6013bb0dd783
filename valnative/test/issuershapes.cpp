// The issuer shapes (issuershapes.h).
#include "issuershapes.h"

#include "asnx509certificate.h"

namespace valtest {

void buildIssuerShapes(Pki& pki) {
    const char kStart[] = "20200101000000Z";
    const char kEnd[] = "20400101000000Z";
    const char kCA[] =
        "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign";
    pki.issue({"root", "/CN=Shape Root", "", 2048, kStart, kEnd, kCA, "sha1", ""});
    // No extensions: openssl makes a version 1 certificate.
    pki.issue({"v1root", "/CN=Shape V1 Root", "", 2048, kStart, kEnd, "", "sha1", ""});
    struct Issuer {
        const char* stem;
        const char* subject;
        const char* ext;
    };
    const Issuer issuers[] = {
        {"i-ca", "/CN=Shape CA", kCA},
        {"i-notca", "/CN=Shape NotCA", "basicConstraints = critical,CA:FALSE"},
        {"i-kcs", "/CN=Shape KeyCertSign", "keyUsage = keyCertSign,cRLSign"},
        {"i-bare", "/CN=Shape Bare", "subjectKeyIdentifier = hash"},
        {"i-ku", "/CN=Shape Holder", "keyUsage = digitalSignature,keyEncipherment"},
        {"i-kucrit", "/CN=Shape Holder Critical",
         "keyUsage = critical,digitalSignature,keyEncipherment"},
        {"i-caku", "/CN=Shape CA Usage",
         "basicConstraints = critical,CA:TRUE\nkeyUsage = digitalSignature"},
        {"i-cakucrit", "/CN=Shape CA Usage Critical",
         "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,digitalSignature"},
        {"i-v1", "/CN=Shape V1", ""},
        {"i-v2", "/CN=Shape V2", ""},
    };
    for (const Issuer& i : issuers) {
        pki.issue({i.stem, i.subject, "root", 1024, kStart, kEnd, i.ext, "sha1", ""});
    }
    // openssl makes no version 2 certificate: the version 1 one, re-signed.
    std::unique_ptr<PYXASNx509Certificate> v2 = pki.cert("i-v2");
    v2->tbsCertificate.version.set_value(X509_V2);
    pki.resign(*v2, "root");
    pki.store("i-v2", *v2, false);

    for (const IssuerShape& s : issuerShapes()) {
        pki.issue({s.leaf, "/CN=www.victim.example", s.issuer, 1024, kStart, kEnd,
                   "basicConstraints = CA:FALSE\nsubjectAltName = DNS:www.victim.example", "sha1",
                   ""});
    }
}

}  // namespace valtest
