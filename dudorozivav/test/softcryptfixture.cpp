#include "softcryptfixture.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>

#include "pyxkryattachinfo.h"

namespace softcrypt {

namespace {

pyxtest::TempDir& key_dir() {
    static pyxtest::TempDir dir;
    return dir;
}

KeyFiles make_key(const std::string& name, const std::string& generate) {
    pyxtest::TempDir& dir = key_dir();
    KeyFiles k;
    k.privatePem = dir.file(name + ".key");
    k.publicPem = dir.file(name + ".pub");
    openssl(dir, generate + " -out " + k.privatePem);
    openssl(dir, "pkey -in " + k.privatePem + " -pubout -out " + k.publicPem);
    openssl(dir, "pkey -in " + k.privatePem + " -pubout -outform DER -out " + name + ".pub.der");
    openssl(dir, "pkcs8 -topk8 -nocrypt -in " + k.privatePem + " -outform DER -out " + name +
                     ".key.der");
    k.publicDer = pyxtest::read_file(dir.file(name + ".pub.der"));
    k.privateDer = pyxtest::read_file(dir.file(name + ".key.der"));
    return k;
}

}  // namespace

const SoftwareKRYAlgorithmFactory& factory() {
    static SoftwareKRYAlgorithmFactory f{PYXKRYAttachInfo::SOFTWARE()};
    return f;
}

int openssl_status(const pyxtest::TempDir& dir, const std::string& args, std::string* output) {
    return pyxtest::run("cd '" + dir.path() + "' && openssl " + args + " 2>&1", output);
}

std::string openssl(const pyxtest::TempDir& dir, const std::string& args) {
    std::string output;
    int status = openssl_status(dir, args, &output);
    EXPECT_EQ(0, status) << "openssl " << args << "\n" << output;
    return output;
}

const KeyFiles& rsa_key(unsigned int bits) {
    static std::mutex lock;
    static std::map<unsigned int, KeyFiles> keys;
    std::lock_guard<std::mutex> hold(lock);
    auto it = keys.find(bits);
    if (it == keys.end()) {
        it = keys.emplace(bits, make_key("rsa" + std::to_string(bits),
                                         "genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                                             std::to_string(bits)))
                 .first;
    }
    return it->second;
}

const KeyFiles& dsa_key() {
    static const KeyFiles k = [] {
        openssl(key_dir(),
                "genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
                "-pkeyopt dsa_paramgen_q_bits:160 -out dsa.params");
        return make_key("dsa1024", "genpkey -paramfile dsa.params");
    }();
    return k;
}

PYXKRYKey public_key(PYXKRYKey::Algorithm algorithm, const std::string& der) {
    return PYXKRYKey(PYXKRYKey::TYPE_PUBLIC, algorithm,
                     PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, view(der));
}

PYXKRYKey private_key(PYXKRYKey::Algorithm algorithm, const std::string& der) {
    return PYXKRYKey(PYXKRYKey::TYPE_PRIVATE, algorithm, PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER,
                     view(der));
}

PYXKRYKey secret_key(PYXKRYKey::Algorithm algorithm, const std::string& bytes) {
    return PYXKRYKey(PYXKRYKey::TYPE_SECRET, algorithm, PYXKRYKey::FORMAT_CLEAR_BUFFER,
                     view(bytes));
}

std::string from_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string random_bytes(unsigned int n, unsigned int seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return s;
}

Tlv read_tlv(const std::string& der, size_t at) {
    Tlv t;
    if (at + 2 > der.size()) {
        return t;
    }
    t.tag = static_cast<unsigned char>(der[at]);
    unsigned char first = static_cast<unsigned char>(der[at + 1]);
    t.header = 2;
    if (first < 0x80) {
        t.length = first;
    } else {
        unsigned int count = first & 0x7F;
        if (count == 0 || count > 4 || at + 2 + count > der.size()) {
            return t;
        }
        for (unsigned int i = 0; i < count; ++i) {
            t.length = t.length << 8 | static_cast<unsigned char>(der[at + 2 + i]);
        }
        t.header += count;
    }
    t.ok = at + t.header + t.length <= der.size();
    return t;
}

}  // namespace softcrypt
