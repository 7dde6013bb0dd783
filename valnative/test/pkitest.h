// Certificates, keys and CRLs made with the openssl command for the
// validator's tests, in a private temporary directory per Pki object.
#ifndef PKITEST_H
#define PKITEST_H

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "asncrl.h"
#include "asnx509certificate.h"
#include "pyxbuffer.h"
#include "testsupport.h"

namespace valtest {

// The second the tests fix as "now": 2030-06-01 00:00:00 UTC.
constexpr std::time_t kNow = 1906502400;
constexpr const char* kNowText = "20300601000000Z";

struct CertSpec {
    std::string name;     // file stem
    std::string subject;  // "/CN=..."
    std::string issuer;   // name of the issuing certificate; "" for self-signed
    int bits = 1024;
    std::string start = "20200101000000Z";
    std::string end = "20400101000000Z";
    std::string ext;  // extension lines for the [ext] section; "" for none
    std::string md = "sha1";
    std::string key;  // key stem to use; "" for the certificate's own
};

class Pki {
public:
    Pki();
    const std::string& dir() const { return dir_.path(); }
    std::string path(const std::string& file) const { return dir_.file(file); }

    // The RSA key <name>.key, made once.
    std::string key(const std::string& name, int bits);
    // <name>.pem and <name>.der; a self-signed certificate is also a CA.
    void issue(const CertSpec& spec);
    std::string der(const std::string& name) const;
    std::unique_ptr<PYXASNx509Certificate> cert(const std::string& name) const;

    // Revokes <cert> in the database of <ca>.
    void revoke(const std::string& ca, const std::string& cert);
    // <crl>.pem and <crl>.der: the list of <ca> valid for the given hours.
    void gencrl(const std::string& ca, const std::string& crl, int hours,
                const std::string& ext = "");
    std::unique_ptr<PYXASNCertificateList> crl(const std::string& name) const;

    // Writes a certificate or CRL made with the toolkit as <name>.der and <name>.pem.
    void store(const std::string& name, const PYXASNObject& object, bool isCrl);

    // Signs the TBS part of a certificate or CRL again with the key of <keyName>,
    // under its outer signatureAlgorithm.
    void resign(PYXASNx509Certificate& c, const std::string& keyName) const;
    void resign(PYXASNCertificateList& l, const std::string& keyName) const;

    // openssl verify at kNow (or at) over the root, the untrusted
    // intermediates and the leaf: "OK" or the first error line.
    std::string verify(const std::string& root, const std::string& untrusted,
                       const std::string& leaf, const std::string& crls = "", std::time_t at = kNow,
                       const std::string& options = "") const;

private:
    std::string caDir(const std::string& ca);
    std::string config(const std::string& ca);
    void sign(PYXASNObject& tbs, const PYXASNAlgorithmID& alg, PYXASNBitString& out,
              const std::string& keyName) const;

    pyxtest::TempDir dir_;
    std::map<std::string, std::string> issuerOf_;
    std::map<std::string, std::string> keyOf_;
};

// Runs the command; fails the test (and throws) when it exits non-zero.
std::string sh(const std::string& command);

PYXBuffer bytesOf(const std::string& s);

}  // namespace valtest

#endif
