// The composite factory and the crypto utility as the toolkit's callers use
// them: through libpyxcore.so, with the provider library found beside it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asnpkcs8.h"
#include "asntestutil.h"
#include "asnx509certificate.h"
#include "coretestsupport.h"
#include "pkcstestutil.h"
#include "probedir.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "testsupport.h"

namespace {

// The probe with the given library standing in for the software provider
// (none: "").
class ProbeDir {
public:
    explicit ProbeDir(const std::string& provider)
        : dir_("pyxkryprobe", provider, "libpyxsoftcrypt.so") {}
    std::string run(const std::string& args) const {
        std::string out;
        int status = pyxtest::run("'" + dir_.file("pyxkryprobe") + "' " + args + " 2>&1", &out);
        EXPECT_EQ(0, status) << args << "\n" << out;
        // The test libraries standing in for the provider note their unloading.
        std::string kept;
        std::size_t at = 0;
        while (at < out.size()) {
            std::size_t end = out.find('\n', at);
            end = end == std::string::npos ? out.size() : end + 1;
            if (out.compare(at, 7, "unload ") != 0)
                kept += out.substr(at, end - at);
            at = end;
        }
        return kept;
    }

private:
    pyxtest::ProbeDir dir_;
};

}  // namespace

TEST(PYXKRYProbe, ProviderLibraryMissingOrWithoutEntry) {
    struct Case {
        const char* name;
        std::string provider;
        std::string expected;
    };
    const std::string missing =
        "error 571011 pyx_load_library(pyxsoftcrypt.dll) returned error 126\n";
    const Case cases[] = {
        {"no provider library", "",
         "make: " + missing + "attachImpl: " + missing + "getDefaultImpl: " + missing},
        {"a library without the entry", "libpyxtestbeta.so",
         "make: error 572003 \nattachImpl: error 572003 \ngetDefaultImpl: error 572003 \n"},
    };
    for (const Case& c : cases) {
        ProbeDir dir(c.provider);
        EXPECT_EQ(c.expected, dir.run("attach")) << c.name;
    }
}

namespace {

std::string probe(const std::string& args) {
    std::string out;
    int status = pyxtest::run("'" + pyxtest::bin_dir() + "/pyxkryprobe' " + args + " 2>&1", &out);
    EXPECT_EQ(0, status) << args << "\n" << out;
    return out;
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::string quote(const std::string& s) {
    return "'" + s + "'";
}

// The certificates shipped with the key-management library's seed data.
std::string builtin_ca_dir() {
    return pyxtest::data_dir() + "/builtin-ca";
}

const char* const kLegacy = " -provider legacy -provider default";

}  // namespace

TEST(PYXKRYProbe, DigestsOfTheDefaultFactory) {
    pyxtest::TempDir dir;
    std::string trace = dir.file("sha1.trc");
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d\n",
              probe("digest sha1 616263 - " + quote(trace)));
    int entries = 0;
    for (const coretest::TraceRecord& r : coretest::read_trace(trace).records)
        if (r.event == PYXTRACE_ENTRY && r.text == "digestData_SHA1")
            ++entries;
    EXPECT_EQ(2, entries) << "the null factory calls the operation again";

    const std::string hiThere = hex_of("Hi There"), jefe = hex_of("Jefe"),
                      want = hex_of("what do ya want for nothing?"),
                      large = hex_of("Test Using Larger Than Block-Size Key - Hash Key First");
    struct Case {
        const char* name;
        std::string args;
        std::string digest;
    };
    const Case cases[] = {
        {"MD5 abc", "md5 616263", "900150983cd24fb0d6963f7d28e17f72"},
        {"MD2 abc", "md2 616263", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"HMAC-MD5 1", "md5 " + hiThere + " " + "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b",
         "9294727a3638bb1c13f48ef8158bfc9d"},
        {"HMAC-MD5 2", "md5 " + want + " " + jefe, "750c783e6ab0b503eaa86e310a5db738"},
        {"HMAC-MD5 3", "md5 " + std::string(100, 'd') + " " + std::string(32, 'a'),
         "56be34521d144c88dbb8c733f0e8b3f6"},
        {"HMAC-MD5 6", "md5 " + large + " " + std::string(160, 'a'),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"HMAC-SHA1 1", "sha1 " + hiThere + " " + "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b",
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"HMAC-SHA1 2", "sha1 " + want + " " + jefe, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"HMAC-SHA1 3", "sha1 " + std::string(100, 'd') + " " + std::string(40, 'a'),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"HMAC-SHA1 6", "sha1 " + large + " " + std::string(160, 'a'),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.digest + "\n", probe("digest " + c.args)) << c.name;
}

TEST(PYXKRYProbe, DesCbcMatchesOpensslAndKeepsTheRecoveryOut) {
    pyxtest::TempDir dir;
    const std::string key = "0123456789abcdef", iv = "fedcba9876543210";
    struct Case {
        const char* name;
        std::string data;
    };
    const Case cases[] = {
        {"24 bytes", "Now is the time for all "},
        {"one byte", "x"},
        {"empty", ""},
        {"seven bytes", "1234567"},
    };
    for (const Case& c : cases) {
        pyxtest::write_file(dir.file("in"), c.data);
        pkcstest::openssl(dir,
                          "enc -des-cbc -K " + key + " -iv " + iv + " -in in -out out" + kLegacy);
        std::string expected = hex_of(pyxtest::read_file(dir.file("out")));
        EXPECT_EQ(expected + " " + hex_of("kept") + "\n",
                  probe("encrypt-des " + key + " " + iv + " '" + hex_of(c.data) + "'"))
            << c.name;
    }
    EXPECT_EQ("key 8 iv 8 other 8\n", probe("genkey-des"));
}

namespace {

// An RSA key as openssl writes it: PEM and the PrivateKeyInfo's DER.
void make_key(const pyxtest::TempDir& dir) {
    pkcstest::openssl(dir, "genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out k.pem");
    pkcstest::openssl(dir, "pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out plain.der");
}

PYXASNEncryptedPrivateKeyInfo* read_epki(const std::string& path) {
    auto* e = new PYXASNEncryptedPrivateKeyInfo();
    std::string der = pyxtest::read_file(path);
    PYXASNUtility::setDEREncoding(asntest::view(der), *e);
    return e;
}

}  // namespace

TEST(PYXKRYProbe, DecryptsOpensslPkcs8Files) {
    pyxtest::TempDir dir;
    make_key(dir);
    const std::string plain = hex_of(pyxtest::read_file(dir.file("plain.der"))) + "\n";
    struct Case {
        const char* name;
        std::string scheme;
        std::string expected;
    };
    const Case cases[] = {
        {"PBE-MD5-DES", "PBE-MD5-DES", plain},
        {"PBE-SHA1-DES", "PBE-SHA1-DES", plain},
        {"PKCS #12 identifiers", "PBE-SHA1-3DES", "error PYXKRYException 572004\n"},
    };
    for (const Case& c : cases) {
        pkcstest::openssl(dir, "pkcs8 -topk8 -v1 " + c.scheme +
                                   " -in k.pem -passout pass:abc -outform DER -out e.der" +
                                   kLegacy);
        EXPECT_EQ(c.expected, probe("p8decrypt " + quote(dir.file("e.der")) + " abc")) << c.name;
    }
}

TEST(PYXKRYProbe, OpensslDecryptsWhatIsWritten) {
    pyxtest::TempDir dir;
    make_key(dir);
    for (const char* type : {"0x22", "0x23"}) {
        EXPECT_EQ("ok\n", probe(std::string("p8encrypt ") + type + " " +
                                quote(dir.file("plain.der")) + " abc " + quote(dir.file("e.der"))));
        pkcstest::openssl(dir, std::string("pkcs8 -inform DER -in e.der -passin pass:abc") +
                                   kLegacy + " -out back.pem");
        pkcstest::openssl(dir, "pkcs8 -topk8 -nocrypt -in back.pem -outform DER -out back.der");
        EXPECT_EQ(hex_of(pyxtest::read_file(dir.file("plain.der"))),
                  hex_of(pyxtest::read_file(dir.file("back.der"))))
            << type;
    }
}

TEST(PYXKRYProbe, EveryRowRoundTrips) {
    pyxtest::TempDir dir;
    make_key(dir);
    const std::string plainDer = pyxtest::read_file(dir.file("plain.der"));
    const std::string plain = hex_of(plainDer) + "\n";
    for (int type = 0x21; type <= 0x28; ++type) {
        std::string name = "row " + std::to_string(type);
        std::string ciphers[2], salts[2];
        for (int round = 0; round < 2; ++round) {
            std::string out = dir.file("e" + std::to_string(round) + ".der");
            ASSERT_EQ("ok\n", probe("p8encrypt " + std::to_string(type) + " " +
                                    quote(dir.file("plain.der")) + " abc " + quote(out)))
                << name;
            EXPECT_EQ(plain, probe("p8decrypt " + quote(out) + " abc")) << name;
            std::unique_ptr<PYXASNEncryptedPrivateKeyInfo> e(read_epki(out));
            ciphers[round] = pkcstest::octets(e->encryptedData);
            std::string der = pyxtest::read_file(out);
            std::size_t header = der[1] & 0x80 ? 2 + (der[1] & 0x7F) : 2;
            salts[round] = der.substr(header + (type <= 0x23 ? 17 : 19), 8);
            const std::string prefix = type == 0x21 ? asntest::bytes(
                                                          "30 1A 06 09 2A 86 48 86 F7 0D 01 05 01 "
                                                          "30 0D 04 08")
                                                    : asntest::bytes(
                                                          "30 1C 06 0B 2A 86 48 86 F7 0D 01 0C 05 "
                                                          "01 03 30 0D 04 08");
            if (type == 0x21 || type == 0x28) {
                EXPECT_EQ(hex_of(prefix), hex_of(der.substr(header, prefix.size()))) << name;
                EXPECT_EQ("020105", hex_of(der.substr(header + prefix.size() + 8, 3))) << name;
            }
            std::size_t n = ciphers[round].size();
            if (type == 0x26 || type == 0x27) {
                EXPECT_EQ(plainDer.size(), n) << name << ": RC4 keeps the length";
            } else {
                EXPECT_EQ(0u, n % 8) << name;
                EXPECT_GE(n, plainDer.size() + 1) << name;
                EXPECT_LE(n, plainDer.size() + 8) << name;
            }
        }
        EXPECT_NE(hex_of(salts[0]), hex_of(salts[1])) << name;
        EXPECT_NE(hex_of(ciphers[0]), hex_of(ciphers[1])) << name;
    }
}

TEST(PYXKRYProbe, RefusedSchemesPasswordsAndCounts) {
    pyxtest::TempDir dir;
    make_key(dir);
    for (const char* type : {"0x20", "0x29"})
        EXPECT_EQ("error PYXKRYException 572004\n",
                  probe(std::string("p8encrypt ") + type + " " + quote(dir.file("plain.der")) +
                        " abc " + quote(dir.file("e.der"))))
            << type;

    // A wrong password: the padding does not check out, or the bytes are no key.
    for (int type : {0x21, 0x22, 0x24, 0x26, 0x28}) {
        ASSERT_EQ("ok\n", probe("p8encrypt " + std::to_string(type) + " " +
                                quote(dir.file("plain.der")) + " abc " + quote(dir.file("e.der"))));
        std::string out = probe("p8decrypt " + quote(dir.file("e.der")) + " abd");
        EXPECT_TRUE(out == "error PYXKRYException 572017\n" ||
                    out.compare(0, 22, "error PYXASNException ") == 0)
            << type << ": " << out;
    }

    // Iteration count -1 in a file: refused before any derivation.
    std::string salt = pkcstest::tlv(0x04, std::string(8, 's'));
    std::string file = pkcstest::tlv(
        0x30, pkcstest::tlv(0x30, asntest::bytes("06 09 2A 86 48 86 F7 0D 01 05 03") +
                                      pkcstest::tlv(0x30, salt + asntest::bytes("02 01 FF"))) +
                  pkcstest::tlv(0x04, std::string(16, 'c')));
    pyxtest::write_file(dir.file("minus.der"), file);
    EXPECT_EQ("error PYXASNException " + std::to_string(ASN_INVALID_VALUE) + "\n",
              probe("p8decrypt " + quote(dir.file("minus.der")) + " abc"));
}

TEST(PYXKRYProbe, BuiltinSignersAreSelfSigned) {
    const std::string ca = builtin_ca_dir();
    std::string args, expected;
    for (const char* n : {"01", "02", "03", "07", "09", "10", "11", "12", "13"}) {
        std::string f = ca + "/ca-" + n + ".der";
        args += " " + quote(f);
        expected += f + ": yes\n";
    }
    EXPECT_EQ(expected, probe("selfsigned" + args));
    EXPECT_EQ("1000\n", probe("modulus " + quote(ca + "/ca-07.der")));
}

TEST(PYXKRYProbe, SystemRootsBySignatureAlgorithm) {
    pyxtest::TempDir dir;
    // One line per root: its file, signature algorithm, key algorithm and
    // whether openssl accepts its signature over itself.
    std::string listing;
    ASSERT_EQ(
        0, pyxtest::run("cd " + quote(dir.path()) +
                            " && awk '/BEGIN CERT/{n++} n{print > (\"r\" n \".pem\")}' "
                            "/etc/ssl/certs/ca-certificates.crt && for f in r*.pem; do "
                            "b=${f%.pem}; openssl x509 -in $f -outform DER -out $b.der || exit 1; "
                            "s=$(openssl x509 -in $f -noout -text | awk '/Signature Algorithm/"
                            "{print $3; exit}'); "
                            "k=$(openssl x509 -in $f -noout -text | awk '/Public Key Algorithm/"
                            "{print $4; exit}'); "
                            "v=no; openssl verify -check_ss_sig -no_check_time -CAfile $f $f "
                            ">/dev/null 2>&1 && v=ok; echo \"$PWD/$b.der $s $k $v\"; done",
                        &listing));
    std::istringstream lines(listing);
    std::string file, sig, key, verified, args;
    std::map<std::string, std::string> expected;
    int sha1 = 0, sha2 = 0, ec = 0;
    while (lines >> file >> sig >> key >> verified) {
        if (sig == "sha1WithRSAEncryption" && key == "rsaEncryption" && verified == "ok") {
            expected[file] = "yes";
            ++sha1;
        } else if ((sig == "sha256WithRSAEncryption" || sig == "sha384WithRSAEncryption" ||
                    sig == "sha512WithRSAEncryption") &&
                   key == "rsaEncryption") {
            expected[file] = "error 572004 ";
            ++sha2;
        } else if (key == "id-ecPublicKey") {
            expected[file] = "error 571002 asnKey contains invalid key algorithm";
            ++ec;
        } else {
            continue;
        }
        args += " " + quote(file);
    }
    EXPECT_GE(sha1, 20);
    EXPECT_GE(sha2, 20);
    EXPECT_GE(ec, 5);
    std::istringstream answers(probe("selfsigned" + args));
    std::string line;
    int seen = 0;
    while (std::getline(answers, line)) {
        std::size_t colon = line.find(": ");
        ASSERT_NE(std::string::npos, colon) << line;
        EXPECT_EQ(expected[line.substr(0, colon)], line.substr(colon + 2)) << line;
        ++seen;
    }
    EXPECT_EQ(static_cast<int>(expected.size()), seen);
}

TEST(PYXKRYProbe, OpensslMadeSignatures) {
    pyxtest::TempDir dir;
    pkcstest::openssl(dir, "genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out a.pem");
    pkcstest::openssl(dir, "genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out ca.pem");
    pkcstest::openssl(
        dir, "req -x509 -key a.pem -subj /CN=sha1 -sha1 -days 2 -outform DER -out sha1.der");
    pkcstest::openssl(dir,
                      "req -x509 -key a.pem -subj /CN=md5 -md5 -days 2 -outform DER -out md5.der");
    pkcstest::openssl(dir, "req -x509 -key ca.pem -subj /CN=ca -sha1 -days 2 -out ca.crt");
    pkcstest::openssl(dir, "x509 -in ca.crt -outform DER -out ca.der");
    pkcstest::openssl(dir, "req -new -key a.pem -subj /CN=leaf -out leaf.csr");
    pkcstest::openssl(dir,
                      "x509 -req -in leaf.csr -CA ca.crt -CAkey ca.pem -set_serial 7 -sha1 "
                      "-days 2 -outform DER -out leaf.der");
    EXPECT_EQ(dir.file("sha1.der") + ": yes\n" + dir.file("md5.der") + ": yes\n" +
                  dir.file("leaf.der") + ": no\n",
              probe("selfsigned " + quote(dir.file("sha1.der")) + " " + quote(dir.file("md5.der")) +
                    " " + quote(dir.file("leaf.der"))));
    EXPECT_EQ("signedby: yes\n",
              probe("signedby " + quote(dir.file("leaf.der")) + " " + quote(dir.file("ca.der"))));
    EXPECT_EQ("verifyother: no\n", probe("verifyother " + quote(dir.file("sha1.der"))));

    // A signed public key and challenge (md5WithRSA).
    pkcstest::openssl(dir, "spkac -key a.pem -challenge hello -out spkac.txt");
    ASSERT_EQ(0, pyxtest::run("cd " + quote(dir.path()) +
                              " && sed -n 's/^SPKAC=//p' spkac.txt | base64 -d > spkac.der"));
    EXPECT_EQ("spkac: yes\n", probe("spkac " + quote(dir.file("spkac.der"))));
}

TEST(PYXKRYProbe, DsaSignedCertificate) {
    pyxtest::TempDir dir;
    pkcstest::openssl(dir,
                      "genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
                      "-pkeyopt dsa_paramgen_q_bits:160 -out params.pem");
    pkcstest::openssl(dir, "genpkey -paramfile params.pem -out ca.pem");
    pkcstest::openssl(dir, "req -x509 -key ca.pem -subj /CN=dsa-ca -sha1 -days 2 -out ca.crt");
    pkcstest::openssl(dir, "genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out a.pem");
    pkcstest::openssl(dir, "req -new -key a.pem -subj /CN=leaf -out leaf.csr");
    pkcstest::openssl(dir,
                      "x509 -req -in leaf.csr -CA ca.crt -CAkey ca.pem -set_serial 9 -sha1 "
                      "-days 2 -outform DER -out leaf.der");
    pkcstest::openssl(dir, "x509 -in ca.crt -outform DER -out ca.der");

    // The issuer's key under the identifier the toolkit takes for DSA.
    PYXASNx509Certificate ca;
    std::string der = pyxtest::read_file(dir.file("ca.der"));
    PYXASNUtility::setDEREncoding(asntest::view(der), ca);
    ASSERT_EQ(0, ca.tbsCertificate.subjectPublicKeyInfo.algorithm.algorithm.set_value(
                     PYXASNOID::VALUE_DSA, 6));
    PYXASNUtility::writeDEREncodingToFile(dir.file("ca-oiw.der").c_str(), ca);
    EXPECT_EQ("signedby: yes\n", probe("signedby " + quote(dir.file("leaf.der")) + " " +
                                       quote(dir.file("ca-oiw.der"))));
    EXPECT_EQ("signedby: error 571002 asnKey contains invalid key algorithm\n",
              probe("signedby " + quote(dir.file("leaf.der")) + " " + quote(dir.file("ca.der"))));
}
