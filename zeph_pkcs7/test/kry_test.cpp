// The crypto adapter against openssl: ciphers with the same key and IV,
// signatures that recover to a DigestInfo.
#include <gtest/gtest.h>

#include <memory>

#include "asnpkcs7.h"
#include "pyxasnutility.h"
#include "pyxkryutility.h"
#include "pyxzephsign.h"
#include "p7fixture.h"
#include "testsupport.h"

using namespace p7test;

namespace {

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string str(const PYXASNCBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.current), b.remaining);
}

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

void setParameters(PYXASNAlgorithmID& a, const std::string& der) {
    PYXASNUtility::setDEREncoding(view(der), a.parameters);
}

void setOID(PYXASNObjectID& oid, int row) {
    gss_OID r = ZEPHGetOID(row);
    oid.set_value(static_cast<const unsigned char*>(r->elements), r->length);
}

std::string octets(const std::string& v) {
    return std::string(1, '\x04') + std::string(1, static_cast<char>(v.size())) + v;
}

TEST(Kry, CiphersEqualOpenssl) {
    Pki7& pki = Pki7::get();
    const std::string key24 = bytesOf("0123456789abcdeffedcba987654321089abcdef01234567");
    const std::string iv = bytesOf("1122334455667788");
    const std::string plain = "seventeen bytes!!and more than one block of data";
    pki.write("plain.bin", plain);
    struct Case {
        const char* name;
        int row;
        std::string key;
        std::string parameters;  // DER
        const char* cipher;      // openssl enc name
    } cases[] = {
        {"triple DES", ZEPH_OID_DES_EDE3_CBC, key24, octets(iv), "des-ede3-cbc"},
        {"DES", ZEPH_OID_DES_CBC, key24.substr(0, 8), octets(iv), "des-cbc"},
        {"RC2 of 40 bits, version 160", ZEPH_OID_RC2_CBC, key24.substr(0, 5),
         bytesOf("30 0e 02 02 00 a0") + octets(iv), "rc2-40-cbc"},
        {"RC2 of 128 bits, version 58", ZEPH_OID_RC2_CBC, key24.substr(0, 16),
         bytesOf("30 0d 02 01 3a") + octets(iv), "rc2-cbc"},
        {"RC2 of 64 bits, version 120", ZEPH_OID_RC2_CBC, key24.substr(0, 8),
         bytesOf("30 0d 02 01 78") + octets(iv), "rc2-64-cbc"},
        // The key's length, not the parameter, sets the effective bits.
        {"RC2 with the IV alone", ZEPH_OID_RC2_CBC, key24.substr(0, 5), octets(iv), "rc2-40-cbc"},
        {"RC4", ZEPH_OID_RC4, key24.substr(0, 16), "", "rc4"},
    };
    PYXZEPHKry kry;
    for (const Case& c : cases) {
        PYXASNAlgorithmID algorithm;
        setOID(algorithm.algorithm, c.row);
        if (!c.parameters.empty())
            setParameters(algorithm, c.parameters);
        PYXASNBuffer out;
        unsigned rc = 0;
        switch (c.row) {
        case ZEPH_OID_DES_EDE3_CBC:
            rc = kry.encryptData_DES3KEYEDECBCIV8(view(plain), algorithm, view(c.key), out);
            break;
        case ZEPH_OID_DES_CBC:
            rc = kry.encryptData_DESCBCIV8(view(plain), algorithm, view(c.key), out);
            break;
        case ZEPH_OID_RC2_CBC:
            rc = kry.encryptData_RC2CBCIV8(view(plain), algorithm, view(c.key), out);
            break;
        default:
            rc = kry.encryptData_RC4(view(plain), algorithm, view(c.key), out);
            break;
        }
        ASSERT_EQ(rc, 0u) << c.name;
        std::string keyHex = hexOf(c.key), ivHex = hexOf(iv);
        pki.sh("openssl enc -provider legacy -provider default -" + std::string(c.cipher) +
               " -K " + keyHex + (c.row == ZEPH_OID_RC4 ? "" : " -iv " + ivHex) +
               " -in plain.bin -out cipher.bin");
        EXPECT_EQ(pyxtest::hex(str(out)), pyxtest::hex(pki.read("cipher.bin"))) << c.name;

        PYXASNBuffer back;
        switch (c.row) {
        case ZEPH_OID_DES_EDE3_CBC:
            rc = kry.decryptData_DES3KEYEDECBCIV8(view(c.key), algorithm, out, back);
            break;
        case ZEPH_OID_DES_CBC:
            rc = kry.decryptData_DESCBCIV8(view(c.key), algorithm, out, back);
            break;
        case ZEPH_OID_RC2_CBC:
            rc = kry.decryptData_RC2CBCIV8(view(c.key), algorithm, out, back);
            break;
        default:
            rc = kry.decryptData_RC4(view(c.key), algorithm, out, back);
            break;
        }
        ASSERT_EQ(rc, 0u) << c.name;
        EXPECT_EQ(str(back), plain) << c.name;
    }
}

}  // namespace
