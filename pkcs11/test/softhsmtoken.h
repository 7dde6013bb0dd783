// A SoftHSM2 token of its own for one test: a private directory with a
// softhsm2.conf that SOFTHSM2_CONF names for the life of the object, a token
// made with softhsm2-util, and RSA keys and certificates written to it with
// the openssl command, softhsm2-util and p11tool.
#ifndef SOFTHSMTOKEN_H
#define SOFTHSMTOKEN_H

#include <cstdint>
#include <string>

#include "testsupport.h"

namespace tokentest {

extern const char kSoftHSM[];  // the cryptoki library
extern const char kPin[];

class SoftToken {
public:
    explicit SoftToken(const std::string& label = "pyxtest");
    ~SoftToken();
    SoftToken(const SoftToken&) = delete;
    SoftToken& operator=(const SoftToken&) = delete;

    // A new RSA key under the id (hex) with a certificate of the subject
    // ("/CN=one"), both labelled label. Files: <name>.key.pem (PKCS #8),
    // <name>.cert.pem, <name>.cert.der, <name>.pub.pem.
    void addKey(const std::string& name, const std::string& idHex, const std::string& subject,
                const std::string& label, int bits = 1024);

    const std::string& label() const { return label_; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& dir() const { return dir_.path(); }

private:
    pyxtest::TempDir dir_;
    std::string label_;
    bool hadConf_ = false;
    std::string savedConf_;
};

// Runs a shell command, failing the test with its output when it fails.
std::string must_run(const std::string& command);

}  // namespace tokentest

#endif
