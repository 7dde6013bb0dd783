// Key databases for the GSS family's tests, made once per test program with
// kdbmake from openssl-made certificates: a trusted root and intermediate,
// end entities with each KeyUsage the credentials care about, certificates
// without keys, and a stash file.
#ifndef ZEPHENVFIXTURE_H
#define ZEPHENVFIXTURE_H

#include <memory>
#include <string>

#include "asnkeyrecord.h"
#include "pkitest.h"

namespace zephenvtest {

constexpr const char* kPassword = "Zeph-pw1234-Secret";

// Labels of keys.kdb in database order, with their KeyUsage.
//   root, inter   trusted CA certificates, no key
//   signer        digitalSignature
//   nonrep        nonRepudiation
//   kenc          keyEncipherment
//   denc          dataEncipherment
//   plain         no KeyUsage
//   peer          an end entity's certificate, no key
// certs.kdb: root, inter, peer only. kenc.kdb: root, inter, kenc only.
// keys.sth: the stash of keys.kdb. short.kdb (kenc only) has a stash of
// 128 bytes, short.sth.
// stranger.pem: an end entity under a CA that no database trusts.
class Keyrings {
public:
    static Keyrings& get();

    std::string path(const std::string& file) const { return pki.path(file); }
    // Every key record of a database, read through the file store.
    std::unique_ptr<PYXASNKeyRecordContainer> records(const std::string& kdb) const;
    std::unique_ptr<PYXASNx509Certificate> cert(const std::string& name) const {
        return pki.cert(name);
    }
    // Runs kdbmake with the arguments in the fixture's directory.
    void kdbmake(const std::string& arguments) const;

    valtest::Pki pki;

private:
    Keyrings();
};

}  // namespace zephenvtest

#endif
