#include "softhsmtoken.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tokentest {

const char kSoftHSM[] = "/usr/lib/softhsm/libsofthsm2.so";
const char kPin[] = "1234";

std::string must_run(const std::string& command) {
    std::string out;
    int rc = pyxtest::run(command + " 2>&1", &out);
    EXPECT_EQ(0, rc) << command << "\n" << out;
    return out;
}

SoftToken::SoftToken(const std::string& label) : label_(label) {
    const char* old = std::getenv("SOFTHSM2_CONF");
    if (old) {
        hadConf_ = true;
        savedConf_ = old;
    }
    must_run("mkdir -p " + dir_.file("tokens"));
    pyxtest::write_file(dir_.file("softhsm2.conf"),
                        "directories.tokendir = " + dir_.file("tokens") +
                            "\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", dir_.file("softhsm2.conf").c_str(), 1);
    must_run("softhsm2-util --init-token --free --label " + label_ + " --pin " + kPin +
             " --so-pin 5678");
}

SoftToken::~SoftToken() {
    if (hadConf_)
        setenv("SOFTHSM2_CONF", savedConf_.c_str(), 1);
    else
        unsetenv("SOFTHSM2_CONF");
}

void SoftToken::addKey(const std::string& name, const std::string& idHex,
                       const std::string& subject, const std::string& label, int bits) {
    std::string raw = file(name + ".raw.pem");
    std::string key = file(name + ".key.pem");
    std::string cert = file(name + ".cert.pem");
    must_run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
             " -out " + raw);
    must_run("openssl pkcs8 -topk8 -nocrypt -in " + raw + " -out " + key);
    must_run("openssl pkey -in " + raw + " -pubout -out " + file(name + ".pub.pem"));
    must_run("openssl req -new -x509 -key " + raw + " -subj " + subject + " -days 30 -out " +
             cert);
    must_run("openssl x509 -in " + cert + " -outform DER -out " + file(name + ".cert.der"));
    must_run("softhsm2-util --import " + key + " --token " + label_ + " --label " + label +
             " --id " + idHex + " --pin " + kPin);
    must_run(std::string("GNUTLS_PIN=") + kPin + " p11tool --provider " + kSoftHSM +
             " --write --load-certificate " + cert + " --label " + label + " --id " + idHex +
             " --login \"pkcs11:token=" + label_ + "\"");
}

}  // namespace tokentest
