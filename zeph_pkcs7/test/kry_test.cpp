// The crypto adapter against openssl: ciphers with the same key and IV,
// signatures that recover to a DigestInfo.
#include <gtest/gtest.h>

#include <memory>

#include "asnpkcs7.h"
#include "asnpkcs8.h"
#include "pyxasnutility.h"
#include "pyxkryutility.h"
#include "pyxzephsign.h"
#include "p7builder.h"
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

namespace {

TEST(Kry, SignaturesRecoverToTheDigestInfo) {
    Pki7& pki = Pki7::get();
    std::string p8 = pki.read("signer.p8");
    PYXASNPrivateKeyInfo info;
    PYXASNUtility::setDEREncoding(view(p8), info);
    PYXKRYKey key = PYXKRYUtility::convertPrivateKey(info);
    std::unique_ptr<PYXASNx509Certificate> cert = pki.pki.cert("signer");
    const std::string data = "digest me";
    struct Case {
        const char* name;
        int row;
        const char* prefix;  // DigestInfo up to the digest
        const char* openssl;
    } cases[] = {
        {"md5", ZEPH_OID_MD5, "30 20 30 0C 06 08 2A 86 48 86 F7 0D 02 05 05 00 04 10", "md5"},
        {"md2", ZEPH_OID_MD2, "30 20 30 0C 06 08 2A 86 48 86 F7 0D 02 02 05 00 04 10", "md2"},
        {"sha1", ZEPH_OID_SHA1, "30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14", "sha1"},
    };
    PYXZEPHKry kry;
    PYXASNAlgorithmID rsa;
    setOID(rsa.algorithm, ZEPH_OID_RSA_ENCRYPTION);
    pki.write("digestme.bin", data);
    for (const Case& c : cases) {
        PYXASNAlgorithmID digest;
        setOID(digest.algorithm, c.row);
        PYXASNBuffer* signature = nullptr;
        ASSERT_EQ(kry.sign(digest, rsa, key, view(data), signature), 0u) << c.name;
        std::unique_ptr<PYXASNBuffer> owned(signature);
        PYXASNBuffer* recovered = nullptr;
        ASSERT_EQ(kry.decryptData_RSAPKCS(*signature, *cert, recovered), 0u) << c.name;
        std::unique_ptr<PYXASNBuffer> block(recovered);
        std::string hash = c.row == ZEPH_OID_MD2
                               ? textOf(PYXKRYUtility::digestData_MD2(view(data), nullptr).get())
                               : bytesOf(pki.sh(std::string("openssl dgst -") + c.openssl +
                                                " -r digestme.bin")
                                             .substr(0, c.row == ZEPH_OID_SHA1 ? 40 : 32));
        EXPECT_EQ(pyxtest::hex(str(*block)), std::string(c.prefix) + " " + pyxtest::hex(hash))
            << c.name;
    }
    PYXASNAlgorithmID dsa;
    dsa.algorithm.set_value("1.2.840.10040.4.3");
    PYXASNAlgorithmID sha1;
    setOID(sha1.algorithm, ZEPH_OID_SHA1);
    PYXASNBuffer* signature = nullptr;
    EXPECT_EQ(kry.sign(sha1, dsa, key, view(data), signature), 9u);
    EXPECT_EQ(signature, nullptr);
    PYXASNAlgorithmID sha256;
    sha256.algorithm.set_value("2.16.840.1.101.3.4.2.1");
    EXPECT_EQ(kry.sign(sha256, rsa, key, view(data), signature), 8u);
    // A toolkit exception inside becomes the adapter's status.
    PYXASNBuffer out;
    EXPECT_EQ(kry.decryptData_DESCBCIV8(view("short"), sha1, view("12345678"), out), 48u);
}

TEST(Types, DataContentInfoAndItsTags) {
    PYXZEPHContentInfo info;
    PYXZEPHPKCS7Builder b;
    PYXZEPHContentInfo* made = nullptr;
    ASSERT_EQ(b.buildData(view("abc"), made), 0u);
    std::unique_ptr<PYXZEPHContentInfo> owned(made);
    EXPECT_EQ(pyxtest::hex(textOf(PYXASNUtility::getDEREncoding(*made).get())),
              "30 12 06 09 2A 86 48 86 F7 0D 01 07 01 A0 05 04 03 61 62 63");
    PYXASNBuffer* back = nullptr;
    ASSERT_EQ(b.parseData(*made, back), 0u);
    EXPECT_EQ(str(*back), "abc");
    delete back;
    // Optional members are absent until set.
    PYXZEPHSignerInfo signer;
    EXPECT_TRUE(signer.authenticatedAttributes.is_optional());
    PYXZEPHSignedData sd;
    EXPECT_TRUE(sd.certificates.is_optional());
    EXPECT_EQ(sd.certificates.get_tag(), 0u);
    EXPECT_EQ(sd.certificates.get_class(), 2);
    EXPECT_TRUE(sd.contentInfo.content.is_optional());
    EXPECT_TRUE(info.content.is_optional());
    PYXZEPHEnvelopedData ed;
    EXPECT_TRUE(ed.encryptedContentInfo.encryptedContent.is_optional());
}

}  // namespace
