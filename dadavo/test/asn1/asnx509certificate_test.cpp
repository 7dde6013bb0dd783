// The certificate schema: version accessors, algorithm identifiers,
// extensions, the class tests.
#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "pyxasnoid.h"
#include "asnx509certificate.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

TEST(AsnVersion, SetAndWrite) {
    struct Case {
        const char* name;
        int value;
        int result;
        const char* written;
    };
    const Case cases[] = {
        {"v1 is the default and is left out", X509_V1, 0, ""},
        {"v2", X509_V2, 0, "A0 03 02 01 01"},
        {"v3", X509_V3, 0, "A0 03 02 01 02"},
        {"beyond v3", 3, ASN_INVALID_VALUE, "A0 03 02 01 02"},
        {"negative", -1, ASN_INVALID_VALUE, "A0 03 02 01 02"},
    };
    PYXASNVersion v;
    for (const Case& c : cases) {
        if (c.result == 0)
            v.set_value(X509_V3);
        EXPECT_EQ(v.set_value(static_cast<PYXASNx509VersionType>(c.value)), c.result) << c.name;
        EXPECT_EQ(hex(der(v)), hex(bytes(c.written))) << c.name;
    }
}

TEST(AsnVersion, ReadBack) {
    struct Case {
        const char* name;
        const char* input;
        int result;
        PYXASNx509VersionType value;
    };
    const Case cases[] = {
        {"absent reads as v1", "", 0, X509_V1},
        {"explicit v1", "A0 03 02 01 00", 0, X509_V1},
        {"v2", "A0 03 02 01 01", 0, X509_V2},
        {"v3", "A0 03 02 01 02", 0, X509_V3},
        {"stored 3", "A0 03 02 01 03", ASN_INVALID_VALUE, X509_V2},
        {"stored -1", "A0 03 02 01 FF", ASN_INVALID_VALUE, X509_V2},
        {"too large for a long", "A0 07 02 05 01 00 00 00 00", ASN_VALUE_OVERFLOW, X509_V2},
    };
    for (const Case& c : cases) {
        PYXASNVersion v;
        EXPECT_EQ(read_hex(v, c.input), 0) << c.name;
        PYXASNx509VersionType got = X509_V2;
        EXPECT_EQ(v.get_value(got), c.result) << c.name;
        EXPECT_EQ(got, c.value) << c.name << ": output left unchanged on failure";
    }
}

TEST(AsnAlgorithmID, AbsentAndNullParametersDiffer) {
    PYXASNAlgorithmID none;
    ASSERT_EQ(read_hex(none, "30 0B 06 09 2A 86 48 86 F7 0D 01 01 0B"), 0);
    EXPECT_FALSE(none.parameters.is_present());
    EXPECT_EQ(hex(der(none)), hex(bytes("30 0B 06 09 2A 86 48 86 F7 0D 01 01 0B")));

    PYXASNAlgorithmID null;
    ASSERT_EQ(read_hex(null, "30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00"), 0);
    EXPECT_TRUE(null.parameters.is_present());
    EXPECT_EQ(hex(der(null)), hex(bytes("30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00")));
    EXPECT_NE(PYXASNObject::compare(none, null), 0);

    PYXASNAlgorithmID built;
    const std::uint32_t rsa[] = {1, 2, 840, 113549, 1, 1, 1};
    built.algorithm.set_value(rsa, 7);
    EXPECT_EQ(hex(der(built)), hex(bytes("30 0B 06 09 2A 86 48 86 F7 0D 01 01 01")));
    built.parameters.set_value(nullptr, 0);
    built.parameters.set_tag(5);
    EXPECT_EQ(hex(der(built)), hex(bytes("30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00")));

    // EC parameters are a named curve.
    PYXASNAlgorithmID ec;
    const char* ecInput = "30 13 06 07 2A 86 48 CE 3D 02 01 06 08 2A 86 48 CE 3D 03 01 07";
    ASSERT_EQ(read_hex(ec, ecInput), 0);
    EXPECT_EQ(ec.parameters.get_tag(), 6u);
    EXPECT_EQ(hex(der(ec)), hex(bytes(ecInput)));
}

TEST(AsnExtension, CriticalDefaultsToFalse) {
    struct Case {
        const char* name;
        const char* input;
        bool critical;
        const char* written;
    };
    const Case cases[] = {
        {"no BOOLEAN", "30 09 06 03 55 1D 13 04 02 30 00", false,
         "30 09 06 03 55 1D 13 04 02 30 00"},
        {"TRUE", "30 0C 06 03 55 1D 13 01 01 FF 04 02 30 00", true,
         "30 0C 06 03 55 1D 13 01 01 FF 04 02 30 00"},
        // DER leaves the default out; what is read is still answered.
        {"explicit FALSE", "30 0C 06 03 55 1D 13 01 01 00 04 02 30 00", false,
         "30 09 06 03 55 1D 13 04 02 30 00"},
    };
    for (const Case& c : cases) {
        PYXASNx509Extension e;
        ASSERT_EQ(read_hex(e, c.input), 0) << c.name;
        bool critical = !c.critical;
        EXPECT_EQ(e.critical.get_value(critical), 0) << c.name;
        EXPECT_EQ(critical, c.critical) << c.name;
        EXPECT_TRUE(e.extnID.is_equal(PYXASNOID::VALUE_BasicConstraints, 4)) << c.name;
        EXPECT_EQ(hex(der(e)), hex(bytes(c.written))) << c.name;
    }

    PYXASNx509Extension built;
    built.extnID.set_value(PYXASNOID::VALUE_BasicConstraints, 4);
    const unsigned char value[] = {0x30, 0x00};
    built.extnValue.set_value(value, 2);
    built.critical.set_value(false);
    EXPECT_EQ(hex(der(built)), hex(bytes("30 09 06 03 55 1D 13 04 02 30 00")));
}

TEST(AsnExtensions, WalkedInStoredOrder) {
    PYXASNx509Extensions list;
    ASSERT_EQ(read_hex(list,
                       "30 16 30 09 06 03 55 1D 13 04 02 30 00"
                       "30 09 06 03 55 1D 0F 04 02 03 00"),
              0);
    ASSERT_EQ(list.get_child_count(), 2u);
    EXPECT_TRUE(list[0]->extnID.is_equal(PYXASNOID::VALUE_BasicConstraints, 4));
    EXPECT_TRUE(list[1]->extnID.is_equal(PYXASNOID::VALUE_KeyUsage, 4));
    // A broken element keeps the ones read before it.
    EXPECT_EQ(read_hex(list, "30 0E 30 09 06 03 55 1D 13 04 02 30 00 30 01 05"), ASN_WRONG_TYPE);
    EXPECT_EQ(list.get_child_count(), 1u);
}

TEST(AsnSubjectPublicKeyInfo, ClassTest) {
    PYXASNSubjectPublicKeyInfo spki;
    PYXASNAlgorithmID alg;
    PYXASNBitString bits;
    EXPECT_TRUE(PYXASNSubjectPublicKeyInfo::isSameClass(spki));
    EXPECT_FALSE(PYXASNSubjectPublicKeyInfo::isSameClass(alg));
    EXPECT_FALSE(PYXASNSubjectPublicKeyInfo::isSameClass(bits));
    EXPECT_FALSE(PYXASNObject::isSameClass(spki));
}

TEST(AsnValidity, BothTimeForms) {
    const char* input =
        "30 20 17 0D 39 39 31 32 33 31 32 33 35 39 35 39 5A"
        "18 0F 32 30 35 30 30 31 30 31 30 30 30 30 30 30 5A";
    PYXASNValidity v;
    ASSERT_EQ(read_hex(v, input), 0);
    EXPECT_EQ(v.notBefore.selected(), 0);
    EXPECT_EQ(v.notAfter.selected(), 1);
    std::time_t t = 0;
    EXPECT_EQ(v.notAfter.get_value(t), 0);
    EXPECT_EQ(t, 2524608000);
    EXPECT_EQ(hex(der(v)), hex(bytes(input)));
}

// A to-be-signed certificate with every required member set.
void fill(PYXASNTBSCertificate& tbs) {
    tbs.serialNumber.set_value(1);
    const std::uint32_t alg[] = {1, 2, 3};
    tbs.signature.algorithm.set_value(alg, 3);
    PYXASNUTCDateTime when = {2024, 1, 1, 0, 0, 0, 0};
    tbs.validity.notBefore.set_value(when);
    tbs.validity.notAfter.set_value(when);
    tbs.subjectPublicKeyInfo.algorithm.algorithm.set_value(alg, 3);
    const unsigned char key[] = {0};
    tbs.subjectPublicKeyInfo.subjectPublicKey.set_value(key, 8);
}

// What fill() sets, from the serial number on; empty names. 57 bytes.
const std::string kBody =
    "02 01 01 30 04 06 02 2A 03 30 00 30 1E 17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A"
    "17 0D 32 34 30 31 30 31 30 30 30 30 30 30 5A 30 00 30 0A 30 04 06 02 2A 03 03 02 00 00 ";

TEST(AsnTBSCertificate, VersionAndOptionalMembers) {
    PYXASNTBSCertificate tbs;
    fill(tbs);
    EXPECT_EQ(hex(der(tbs)), hex(bytes("30 39 " + kBody))) << "new: no [0], [1], [2], [3]";
    EXPECT_FALSE(tbs.extensions.is_present());
    tbs.version.set_value(X509_V1);
    EXPECT_EQ(hex(der(tbs)), hex(bytes("30 39 " + kBody))) << "v1 writes no [0]";
    tbs.version.set_value(X509_V3);
    EXPECT_EQ(hex(der(tbs)), hex(bytes("30 3E A0 03 02 01 02 " + kBody)));

    PYXASNx509Extension* e = tbs.extensions.inner.add_child();
    e->extnID.set_value(PYXASNOID::VALUE_BasicConstraints, 4);
    const unsigned char empty[] = {0x30, 0x00};
    e->extnValue.set_value(empty, 2);
    EXPECT_TRUE(tbs.extensions.is_present());
    EXPECT_EQ(hex(der(tbs)), hex(bytes("30 4D A0 03 02 01 02 " + kBody +
                                       "A3 0D 30 0B 30 09 06 03 55 1D 13 04 02 30 00")));
    tbs.extensions.inner.empty();
    EXPECT_FALSE(tbs.extensions.is_present());
    EXPECT_EQ(hex(der(tbs)), hex(bytes("30 3E A0 03 02 01 02 " + kBody)));

    const unsigned char uid[] = {0xAB};
    tbs.subjectUniqueID.inner.set_value(uid, 8);
    EXPECT_EQ(hex(der(tbs)), hex(bytes("30 42 A0 03 02 01 02 " + kBody + "82 02 00 AB")));
}

TEST(AsnTBSCertificate, ReadWithoutVersion) {
    PYXASNTBSCertificate tbs;
    ASSERT_EQ(read_hex(tbs, "30 39 " + kBody), 0);
    PYXASNx509VersionType v = X509_V3;
    EXPECT_EQ(tbs.version.get_value(v), 0);
    EXPECT_EQ(v, X509_V1);
    EXPECT_FALSE(tbs.extensions.is_present());
    EXPECT_FALSE(tbs.issuerUniqueID.is_present());
    EXPECT_EQ(hex(der(tbs)), hex(bytes("30 39 " + kBody)));

    // A version outside v1..v3 is read; only the accessor refuses it.
    ASSERT_EQ(read_hex(tbs, "30 3E A0 03 02 01 03 " + kBody), 0);
    EXPECT_EQ(tbs.version.get_value(v), ASN_INVALID_VALUE);
    EXPECT_EQ(hex(der(tbs)), hex(bytes("30 3E A0 03 02 01 03 " + kBody)));

    EXPECT_TRUE(PYXASNTBSCertificate::isSameClass(tbs));
    PYXASNx509Certificate cert;
    EXPECT_FALSE(PYXASNTBSCertificate::isSameClass(cert));
    EXPECT_TRUE(PYXASNTBSCertificate::isSameClass(cert.tbsCertificate));
    EXPECT_FALSE(PYXASNSubjectPublicKeyInfo::isSameClass(tbs));
}

TEST(AsnCertificatePair, UntaggedMembers) {
    const std::string cert = "30 45 30 39 " + kBody + "30 04 06 02 2A 03 03 02 00 00 ";
    PYXASNCertificatePair pair;
    ASSERT_EQ(read_hex(pair, "30 47 " + cert), 0);
    EXPECT_TRUE(pair.forward.is_present());
    EXPECT_FALSE(pair.reverse.is_present());
    ASSERT_EQ(read_hex(pair, "30 81 8E " + cert + cert), 0);
    EXPECT_TRUE(pair.reverse.is_present());
    EXPECT_EQ(hex(der(pair)), hex(bytes("30 81 8E " + cert + cert)));

    // Only a reverse certificate: written as the one certificate, read back as forward.
    PYXASNCertificatePair built;
    ASSERT_EQ(read_hex(built.reverse, cert), 0);
    EXPECT_EQ(hex(der(built)), hex(bytes("30 47 " + cert)));
    PYXASNCertificatePair back;
    ASSERT_EQ(read_hex(back, "30 47 " + cert), 0);
    EXPECT_TRUE(back.forward.is_present());
    EXPECT_FALSE(back.reverse.is_present());
}

TEST(AsnCertificateContainer, Ownership) {
    PYXASNCertificateContainer c;
    PYXASNx509Certificate* a = new PYXASNx509Certificate;
    EXPECT_TRUE(c.push_back(a));
    EXPECT_TRUE(c.push_front(new PYXASNx509Certificate));
    EXPECT_EQ(c.back(), a);
    PYXASNx509Certificate* taken = c.pop_back();
    EXPECT_EQ(taken, a);
    delete taken;
    EXPECT_EQ(c.size(), 1u);
}

}  // namespace
