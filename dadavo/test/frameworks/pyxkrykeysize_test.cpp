// Key sizes, bit strings, key conversions and passwords of the crypto
// utility: what needs no provider.
#include "pyxkryutility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asnpkcs8.h"
#include "asntestutil.h"
#include "asnx509certificate.h"
#include "coretestsupport.h"
#include "pkcstestutil.h"
#include "pyxasnutility.h"
#include "pyxexception.h"

using asntest::bytes;
using asntest::hex;
using pkcstest::tlv;

namespace {

const std::string kDsaOid = bytes("06 05 2B 0E 03 02 0C");            // 1.3.14.3.2.12
const std::string kDsaX957Oid = bytes("06 07 2A 86 48 CE 38 04 01");  // 1.2.840.10040.4.1
const std::string kRsaOid = bytes("06 09 2A 86 48 86 F7 0D 01 01 01");

std::string integer(std::size_t n, unsigned char first) {
    std::string v(n, '\x5A');
    v[0] = static_cast<char>(first);
    return tlv(0x02, v);
}

std::string spki(const std::string& oid, const std::string& params, const std::string& key) {
    return tlv(0x30, tlv(0x30, oid + params) + tlv(0x03, std::string(1, '\0') + key));
}

std::string pki(const std::string& oid, const std::string& params, const std::string& key) {
    return tlv(0x30, bytes("02 01 00") + tlv(0x30, oid + params) + tlv(0x04, key));
}

template <class T>
void decode(const std::string& der, T& out) {
    std::string copy = der;
    PYXASNUtility::setDEREncoding(asntest::view(copy), out);
}

// The size, or the negated code of the exception raised.
template <class F>
long long size_or_error(F f) {
    try {
        return f();
    } catch (const PYXException& e) {
        return -static_cast<long long>(e.getError());
    }
}

long long dsa_spki_size(const std::string& paramsContents) {
    PYXASNSubjectPublicKeyInfo k;
    decode(spki(kDsaOid, tlv(0x30, paramsContents), bytes("02 01 01")), k);
    return size_or_error([&] { return PYXKRYUtility::getPrimeBits_DSA(k); });
}

long long dsa_pki_size(const std::string& paramsContents) {
    PYXASNPrivateKeyInfo k;
    decode(pki(kDsaOid, tlv(0x30, paramsContents), bytes("02 01 01")), k);
    return size_or_error([&] { return PYXKRYUtility::getPrimeBits_DSA(k); });
}

const long long kBad = -static_cast<long long>(ASN_INVALID_ENCODING);

PYXKRYKey key_of(PYXKRYKey::Type type, PYXKRYKey::Format format, const std::string& blob) {
    std::string copy = blob;
    return PYXKRYKey(type, PYXKRYKey::ALGORITHM_NONE, format, asntest::view(copy));
}

std::string str(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// A key pair made by openssl: its PKCS #8 and SubjectPublicKeyInfo DER.
struct OpensslKey {
    std::string privateDer, publicDer;
};

OpensslKey openssl_key(const std::string& genpkeyArgs) {
    pyxtest::TempDir dir;
    pkcstest::openssl(dir, "genpkey " + genpkeyArgs + " -out k.pem");
    pkcstest::openssl(dir, "pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.der");
    pkcstest::openssl(dir, "pkey -in k.pem -pubout -outform DER -out p.der");
    return {pyxtest::read_file(dir.file("k.der")), pyxtest::read_file(dir.file("p.der"))};
}

}  // namespace

// Both walks read the same INTEGER procedure: the first INTEGER of a SPKI's
// DSA parameters, the second of a PrivateKeyInfo's {version, p, q, g}.
TEST(PYXKRYKeySize, IntegerSizes) {
    struct Case {
        const char* name;
        std::string integer;
        long long size;
    };
    const Case cases[] = {
        {"one byte 0x80 after a zero", bytes("02 02 00 80"), 8},
        {"one nibble", bytes("02 01 0F"), 4},
        {"a zero is kept and counts as below 0x10", bytes("02 01 00"), 4},
        {"1024-bit modulus after a zero",
         tlv(0x02, std::string(1, '\0') + integer(128, 0xC3).substr(3)), 1024},
        {"1021 bits count whole nibbles", integer(128, 0x1F), 1024},
        {"1020 bits", integer(128, 0x0F), 1020},
        {"leading zeros are skipped", bytes("02 04 00 00 00 01"), 4},
        {"three length bytes", tlv(0x02, std::string(1, '\x01') + std::string(65535, '\0')),
         8 * 65536 - 4},
        {"length byte 0x80", bytes("02 80 01 00 00"), kBad},
        {"length byte 0x84", bytes("02 84 00 00 00 01 05"), kBad},
        {"no content byte", bytes("02 00"), kBad},
        {"content byte missing", bytes("02 01"), kBad},
        {"one length byte missing", bytes("02 81"), kBad},
        {"two length bytes truncated", bytes("02 82 01"), kBad},
        {"three length bytes truncated", bytes("02 83 00 01"), kBad},
        {"content shorter than its length", bytes("02 05 01 02"), kBad},
        {"long length beyond the bytes", bytes("02 82 01 00") + std::string(10, '\x11'), kBad},
        {"huge length beyond the bytes", bytes("02 83 FF FF FF 01"), kBad},
        {"not an INTEGER", bytes("03 01 00"), kBad},
        {"nothing", "", kBad},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.size, dsa_spki_size(c.integer)) << c.name << ": " << hex(c.integer);
        EXPECT_EQ(c.size, dsa_pki_size(bytes("02 01 00") + c.integer))
            << c.name << " (second of two): " << hex(c.integer);
    }
}

TEST(PYXKRYKeySize, RsaModulusIntegers) {
    struct Case {
        const char* name;
        std::string integer;
        unsigned int size;
    };
    const Case cases[] = {
        {"8", bytes("02 02 00 80"), 8},
        {"4", bytes("02 01 0F"), 4},
        {"zero", bytes("02 01 00"), 4},
        {"1024", tlv(0x02, std::string(1, '\0') + integer(128, 0xC3).substr(3)), 1024},
    };
    for (const Case& c : cases) {
        PYXASNInteger i;
        decode(c.integer, i);
        EXPECT_EQ(c.size, PYXKRYUtility::getModulusBits_RSA(i)) << c.name;
    }
}

TEST(PYXKRYKeySize, PrivateKeyParameterShapes) {
    const std::string p = integer(128, 0xE1), q = integer(20, 0x9B), g = integer(128, 0x44);
    struct Case {
        const char* name;
        std::string contents;
        long long size;
    };
    const Case cases[] = {
        {"{p, q, g} sizes p", p + q + g, 1024},
        {"{version, p, q, g} sizes p", bytes("02 01 00") + p + q + g, 1024},
        {"two INTEGERs size the second", p + q, 160},
        {"four INTEGERs size the second", q + p + g + g, 1024},
        {"{p, q, g} and more", p + q + g + bytes("05 00"), 160},
        {"first not an INTEGER", bytes("04 01 00") + p, kBad},
        {"first INTEGER beyond the bytes", bytes("02 05 00 01"), kBad},
        {"first INTEGER with length byte 0x84", bytes("02 84 00 00 00 01 00") + p, kBad},
        {"first INTEGER's length truncated", bytes("02 82 00"), kBad},
        {"second missing", bytes("02 01 00"), kBad},
        {"second not an INTEGER", bytes("02 01 00 30 00"), kBad},
        {"second beyond the bytes", bytes("02 01 00 02 81 80 01 02"), kBad},
        {"empty", "", kBad},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, dsa_pki_size(c.contents)) << c.name << ": " << hex(c.contents);
}

TEST(PYXKRYKeySize, DsaParameterHeaders) {
    const std::string p = integer(128, 0xE1), q = integer(20, 0x9B), g = integer(128, 0x44);
    PYXASNSubjectPublicKeyInfo k;
    std::string params = tlv(0x30, p + q + g);
    ASSERT_EQ('\x82', params[1]) << "the header uses two length bytes";
    decode(spki(kDsaOid, params, bytes("02 01 01")), k);
    EXPECT_EQ(1024u, PYXKRYUtility::getPrimeBits_DSA(k));

    struct Case {
        const char* name;
        std::string params;
        long long size;
    };
    const Case cases[] = {
        {"parameters not a SEQUENCE", bytes("02 01 0F"), kBad},
        {"NULL parameters", bytes("05 00"), kBad},
        {"absent parameters", "", -static_cast<long long>(ASN_VALUE_NOT_SET)},
    };
    for (const Case& c : cases) {
        PYXASNSubjectPublicKeyInfo s;
        decode(spki(kDsaOid, c.params, bytes("02 01 01")), s);
        long long got = size_or_error([&] { return PYXKRYUtility::getPrimeBits_DSA(s); });
        if (c.params.empty())
            EXPECT_LT(got, 0) << c.name << " raises the write's code";
        else
            EXPECT_EQ(c.size, got) << c.name;
        PYXASNPrivateKeyInfo v;
        decode(pki(kDsaOid, c.params, bytes("02 01 01")), v);
        long long gotPrivate = size_or_error([&] { return PYXKRYUtility::getPrimeBits_DSA(v); });
        if (c.params.empty())
            EXPECT_LT(gotPrivate, 0) << c.name;
        else
            EXPECT_EQ(c.size, gotPrivate) << c.name;
    }
}

TEST(PYXKRYKeySize, KeySizeByFormat) {
    const std::string rsaPublic = tlv(0x30, integer(128, 0xB7) + bytes("02 03 01 00 01"));
    const std::string dssParams =
        tlv(0x30, integer(128, 0xE1) + integer(20, 0x9B) + integer(128, 0x44));
    struct Case {
        const char* name;
        PYXKRYKey key;
        long long size;
    };
    const Case cases[] = {
        {"16-byte clear buffer",
         key_of(PYXKRYKey::TYPE_SECRET, PYXKRYKey::FORMAT_CLEAR_BUFFER, std::string(16, 'k')), 128},
        {"clear buffer whatever its type",
         key_of(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::FORMAT_CLEAR_BUFFER, "abc"), 24},
        {"RSA public key",
         key_of(PYXKRYKey::TYPE_NONE, PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                spki(kRsaOid, bytes("05 00"), rsaPublic)),
         1024},
        {"DSA public key",
         key_of(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                spki(kDsaOid, dssParams, bytes("02 01 01"))),
         1024},
        {"DSA private key",
         key_of(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER,
                pki(kDsaOid, dssParams, bytes("02 01 01"))),
         1024},
        {"DSA under the X9.57 identifier",
         key_of(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                spki(kDsaX957Oid, dssParams, bytes("02 01 01"))),
         -PYXKRY_ERR_INVALID_KEY},
        {"PKCS #11 key", key_of(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::FORMAT_PKCS11, "ref"),
         -PYXKRY_ERR_INVALID_KEY},
        {"no format", key_of(PYXKRYKey::TYPE_SECRET, PYXKRYKey::FORMAT_NONE, "abc"),
         -PYXKRY_ERR_INVALID_KEY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, size_or_error([&] { return PYXKRYUtility::getKeySizeInBits(c.key); }))
            << c.name;
}

TEST(PYXKRYKeySize, OpensslKeys) {
    struct Case {
        const char* name;
        std::string genpkeyArgs;
        unsigned int size;
    };
    const Case cases[] = {
        {"RSA 1024", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024", 1024},
        {"RSA 1020", "-algorithm RSA -pkeyopt rsa_keygen_bits:1020", 1020},
        {"RSA 1021 counts whole nibbles", "-algorithm RSA -pkeyopt rsa_keygen_bits:1021", 1024},
    };
    for (const Case& c : cases) {
        OpensslKey k = openssl_key(c.genpkeyArgs);
        PYXASNSubjectPublicKeyInfo pub;
        decode(k.publicDer, pub);
        PYXASNPrivateKeyInfo priv(PYXASN_SENSITIVE);
        decode(k.privateDer, priv);
        EXPECT_EQ(c.size, PYXKRYUtility::getModulusBits_RSA(pub)) << c.name;
        EXPECT_EQ(c.size, PYXKRYUtility::getModulusBits_RSA(priv)) << c.name;
        EXPECT_EQ(c.size, PYXKRYUtility::getKeySizeInBits(
                              key_of(PYXKRYKey::TYPE_PUBLIC,
                                     PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, k.publicDer)))
            << c.name;
        EXPECT_EQ(c.size, PYXKRYUtility::getKeySizeInBits(
                              key_of(PYXKRYKey::TYPE_PRIVATE,
                                     PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, k.privateDer)))
            << c.name;
    }
}

TEST(PYXKRYKeySize, OpensslDsaKeyGivesItsPrimeFromBothForms) {
    pyxtest::TempDir dir;
    pkcstest::openssl(dir,
                      "genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
                      "-pkeyopt dsa_paramgen_q_bits:160 -out params.pem");
    pkcstest::openssl(dir, "genpkey -paramfile params.pem -out k.pem");
    pkcstest::openssl(dir, "pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.der");
    pkcstest::openssl(dir, "pkey -in k.pem -pubout -outform DER -out p.der");
    PYXASNSubjectPublicKeyInfo pub;
    decode(pyxtest::read_file(dir.file("p.der")), pub);
    PYXASNPrivateKeyInfo priv(PYXASN_SENSITIVE);
    decode(pyxtest::read_file(dir.file("k.der")), priv);
    EXPECT_EQ(1024u, PYXKRYUtility::getPrimeBits_DSA(pub));
    EXPECT_EQ(1024u, PYXKRYUtility::getPrimeBits_DSA(priv));
}

TEST(PYXKRYKeySize, BitStrings) {
    PYXASNBitString twelve;
    const unsigned char v[2] = {0xAB, 0xC0};
    ASSERT_EQ(0, twelve.set_value(v, 12));
    EXPECT_EQ(bytes("AB C0"), str(PYXKRYUtility::convertBitString(twelve)));

    std::string three = bytes("01 02 03");
    PYXASNBitString s;
    PYXKRYUtility::convertBitString(asntest::view(three), s);
    unsigned char* p = nullptr;
    std::uint32_t bits = 0;
    ASSERT_EQ(0, s.get_value(p, bits));
    EXPECT_EQ(24u, bits);
    EXPECT_EQ(three, std::string(reinterpret_cast<const char*>(p), 3));

    PYXASNBitString unset;
    EXPECT_EQ(ASN_VALUE_NOT_SET,
              pkcstest::asn_error([&] { PYXKRYUtility::convertBitString(unset); }));
}

TEST(PYXKRYConvert, KeysFromStructures) {
    const std::string rsaPublic = tlv(0x30, integer(128, 0xB7) + bytes("02 03 01 00 01"));
    const std::string params =
        tlv(0x30, integer(128, 0xE1) + integer(20, 0x9B) + integer(128, 0x44));
    struct Case {
        const char* name;
        std::string oid, params;
        int error;  // 0, or 571002 "asnKey contains invalid key algorithm"
        PYXKRYKey::Algorithm algorithm;
    };
    const Case cases[] = {
        {"RSA", kRsaOid, bytes("05 00"), 0, PYXKRYKey::ALGORITHM_RSA},
        {"DSA", kDsaOid, params, 0, PYXKRYKey::ALGORITHM_DSA},
        {"DSA under the X9.57 identifier", kDsaX957Oid, params, PYX_ERR_INVALID_ARGUMENT,
         PYXKRYKey::ALGORITHM_NONE},
        {"RSA identifier with an extra arc", bytes("06 0A 2A 86 48 86 F7 0D 01 01 01 01"),
         bytes("05 00"), PYX_ERR_INVALID_ARGUMENT, PYXKRYKey::ALGORITHM_NONE},
        {"RSA identifier one arc short", bytes("06 08 2A 86 48 86 F7 0D 01 01"), bytes("05 00"),
         PYX_ERR_INVALID_ARGUMENT, PYXKRYKey::ALGORITHM_NONE},
    };
    for (const Case& c : cases) {
        const std::string pubDer = spki(c.oid, c.params, rsaPublic);
        const std::string privDer = pki(c.oid, c.params, bytes("02 01 07"));
        PYXASNSubjectPublicKeyInfo pub;
        decode(pubDer, pub);
        PYXASNPrivateKeyInfo priv;
        decode(privDer, priv);
        if (c.error) {
            for (int which = 0; which < 2; ++which) {
                try {
                    if (which == 0)
                        PYXKRYUtility::convertPublicKey(pub);
                    else
                        PYXKRYUtility::convertPrivateKey(priv);
                    ADD_FAILURE() << c.name << ": no exception";
                } catch (const PYXKRYException& e) {
                    EXPECT_EQ(c.error, e.getError()) << c.name;
                    EXPECT_STREQ("asnKey contains invalid key algorithm", e.getMessage().c_str());
                }
            }
            continue;
        }
        PYXKRYKey k = PYXKRYUtility::convertPublicKey(pub);
        EXPECT_EQ(PYXKRYKey::TYPE_PUBLIC, k.getType()) << c.name;
        EXPECT_EQ(c.algorithm, k.getAlgorithm()) << c.name;
        EXPECT_EQ(PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, k.getFormat()) << c.name;
        EXPECT_EQ(hex(pubDer), hex(str(k.getKeyBlob()))) << c.name;
        PYXASNSubjectPublicKeyInfo back;
        PYXKRYUtility::convertPublicKey(k, back);
        EXPECT_EQ(hex(pubDer), hex(asntest::der(back))) << c.name;

        PYXKRYKey v = PYXKRYUtility::convertPrivateKey(priv);
        EXPECT_EQ(PYXKRYKey::TYPE_PRIVATE, v.getType()) << c.name;
        EXPECT_EQ(c.algorithm, v.getAlgorithm()) << c.name;
        EXPECT_EQ(PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, v.getFormat()) << c.name;
        EXPECT_EQ(hex(privDer), hex(str(v.getKeyBlob()))) << c.name;
        PYXASNPrivateKeyInfo privBack;
        PYXKRYUtility::convertPrivateKey(v, privBack);
        EXPECT_EQ(hex(privDer), hex(asntest::der(privBack))) << c.name;
    }
}

TEST(PYXKRYConvert, KeyTypeIsCheckedBeforeFormat) {
    const std::string der = spki(kRsaOid, bytes("05 00"), bytes("30 06 02 01 05 02 01 03"));
    struct Case {
        const char* name;
        bool toPublic;
        PYXKRYKey::Type type;
        PYXKRYKey::Format format;
        const char* message;
    };
    const Case cases[] = {
        {"public from a private key", true, PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::FORMAT_NONE,
         "key contains invalid key type"},
        {"public in the private format", true, PYXKRYKey::TYPE_PUBLIC,
         PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, "key contains invalid key format"},
        {"private from a public key", false, PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::FORMAT_CLEAR_BUFFER,
         "key contains invalid key type"},
        {"private from a secret key", false, PYXKRYKey::TYPE_SECRET,
         PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, "key contains invalid key type"},
        {"private on a token", false, PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::FORMAT_PKCS11,
         "key contains invalid key format"},
    };
    for (const Case& c : cases) {
        PYXKRYKey k = key_of(c.type, c.format, der);
        try {
            if (c.toPublic) {
                PYXASNSubjectPublicKeyInfo out;
                PYXKRYUtility::convertPublicKey(k, out);
            } else {
                PYXASNPrivateKeyInfo out;
                PYXKRYUtility::convertPrivateKey(k, out);
            }
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError()) << c.name;
            EXPECT_STREQ(c.message, e.getMessage().c_str()) << c.name;
        }
    }
    // A blob that does not decode raises the ASN.1 layer's exception.
    PYXASNSubjectPublicKeyInfo out;
    EXPECT_NE(0, pkcstest::asn_error([&] {
                  PYXKRYUtility::convertPublicKey(
                      key_of(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                             bytes("30 05 01")),
                      out);
              }));
}

TEST(PYXKRYPassword, VirtualPasswords) {
    struct Case {
        const char* name;
        const char* password;
        std::string prefix;
        std::string expected;
    };
    const Case cases[] = {
        {"two characters", "ab", "", bytes("00 61 00 62 00 00")},
        {"behind a prefix", "ab", bytes("01 02"), bytes("01 02 00 61 00 62 00 00")},
        {"empty", "", "", bytes("00 00")},
        {"empty behind a prefix", "", bytes("FF"), bytes("FF 00 00")},
        {"eight-bit character", "\xE9", "", bytes("00 E9 00 00")},
    };
    for (const Case& c : cases) {
        std::string prefix = c.prefix;
        EXPECT_EQ(hex(c.expected),
                  hex(str(PYXKRYUtility::getVirtualPassword(c.password, asntest::view(prefix)))))
            << c.name;
    }
    EXPECT_EQ("abc", str(PYXKRYUtility::getPasswordAsBuffer("abc")));
    EXPECT_EQ(0u, PYXKRYUtility::getPasswordAsBuffer("").getLength());
}

TEST(PYXKRYPassword, NullPasswordIsRefused) {
    std::string prefix;
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0)
                PYXKRYUtility::getPasswordAsBuffer(nullptr);
            else
                PYXKRYUtility::getVirtualPassword(nullptr, asntest::view(prefix));
            ADD_FAILURE() << "no exception";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError());
        }
    }
}

TEST(PYXKRYPassword, NoFreedBlockKeepsThePassword) {
    coretest::HeapSpy spy;
    {
        std::string prefix = bytes("01 02");
        PYXBuffer p = PYXKRYUtility::getPasswordAsBuffer("Secret#Word");
        PYXBuffer v = PYXKRYUtility::getVirtualPassword("Secret#Word", asntest::view(prefix));
        EXPECT_EQ("Secret#Word", str(p));
        EXPECT_EQ(2u + 2 * 11 + 2, v.getLength());
    }
    const std::string wide = bytes("00 53 00 65 00 63 00 72 00 65 00 74");  // "Secret" in two bytes
    ASSERT_FALSE(spy.freedBlocks.empty());
    for (const std::string& block : spy.freedBlocks) {
        EXPECT_EQ(std::string::npos, block.find("Secret")) << hex(block);
        EXPECT_EQ(std::string::npos, block.find(wide)) << hex(block);
    }
}
