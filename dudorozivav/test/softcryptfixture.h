// Helpers of the tests of the provider's factory and its operation objects:
// the factory, keys made by the openssl command once per process, key values
// for the factory, the openssl command and small DER readers.
#ifndef SOFTCRYPTFIXTURE_H
#define SOFTCRYPTFIXTURE_H

#include <memory>
#include <string>

#include "providertestutil.h"
#include "pyxkrykey.h"
#include "softwarekryalgorithmfactory.h"
#include "testsupport.h"

namespace softcrypt {

using providertest::str;
using providertest::view;

const SoftwareKRYAlgorithmFactory& factory();

template <class T>
std::unique_ptr<T> own(T* object) {
    return std::unique_ptr<T>(object);
}

// Runs "openssl args" in dir; the test fails when the command does.
std::string openssl(const pyxtest::TempDir& dir, const std::string& args);
// The same, answering the exit status.
int openssl_status(const pyxtest::TempDir& dir, const std::string& args, std::string* output);

// A key pair made by openssl: PEM files in a directory that lives as long as
// the process, and the DER SubjectPublicKeyInfo and PKCS #8 bytes.
struct KeyFiles {
    std::string publicPem;
    std::string privatePem;
    std::string publicDer;
    std::string privateDer;
};
const KeyFiles& rsa_key(unsigned int bits);
const KeyFiles& dsa_key();  // 1024 bits, 160-bit q

PYXKRYKey public_key(PYXKRYKey::Algorithm algorithm, const std::string& der);
PYXKRYKey private_key(PYXKRYKey::Algorithm algorithm, const std::string& der);
PYXKRYKey secret_key(PYXKRYKey::Algorithm algorithm, const std::string& bytes);

std::string from_hex(const std::string& hex);
std::string to_hex(const std::string& bytes);
std::string random_bytes(unsigned int n, unsigned int seed);

// One DER element: its tag, where its contents start and their length.
struct Tlv {
    unsigned char tag = 0;
    size_t header = 0;
    size_t length = 0;
    bool ok = false;
    std::string whole(const std::string& der, size_t at) const {
        return der.substr(at, header + length);
    }
};
Tlv read_tlv(const std::string& der, size_t at);

// The exception code of a call, or 0 when it throws none.
template <class F>
int code_of(F call) {
    try {
        call();
    } catch (const PYXException& e) {
        return e.getError();
    }
    return 0;
}

}  // namespace softcrypt

#endif
