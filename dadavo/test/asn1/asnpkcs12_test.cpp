#include "asnpkcs12.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "coretestsupport.h"
#include "pkcstestutil.h"

using asntest::der;
using asntest::hex;
using asntest::read_hex;

namespace {

// keyBag identifier, a [0] around an INTEGER, a friendlyName attribute.
const char kBagId[] = "06 0B 2A 86 48 86 F7 0D 01 0C 0A 01 01";
const char kValue[] = "A0 03 02 01 05";
const char kAttrs[] = "31 0D 30 0B 06 03 55 04 03 31 04 0C 02 68 69";

}  // namespace

TEST(AsnPkcs12, SafeBagAttributesOnlyWhenGiven) {
    struct Case {
        const char* name;
        std::string input;
        int expected;
        unsigned int attributes;
    };
    const Case cases[] = {
        {"no attributes", std::string("30 12 ") + kBagId + " " + kValue, 0, 0},
        {"one attribute", std::string("30 21 ") + kBagId + " " + kValue + " " + kAttrs, 0, 1},
        {"value not wrapped", std::string("30 10 ") + kBagId + " 02 01 05", ASN_WRONG_TYPE, 0},
        {"value missing", std::string("30 0D ") + kBagId, ASN_NO_MORE_DATA, 0},
    };
    for (const Case& c : cases) {
        PYXASNSafeBag bag;
        EXPECT_EQ(c.expected, read_hex(bag, c.input)) << c.name << ": " << c.input;
        if (c.expected != 0)
            continue;
        EXPECT_EQ(c.attributes, bag.bagAttributes.get_child_count()) << c.name;
        EXPECT_EQ(c.input, hex(der(bag))) << c.name;
    }
}

TEST(AsnPkcs12, BuiltSafeBag) {
    PYXASNSafeBag bag;
    int r = 0;
    der(bag, &r);
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);
    ASSERT_EQ(0, pkcstest::set_oid(bag.bagId, {1, 2, 840, 113549, 1, 12, 10, 1, 1}));
    ASSERT_EQ(0, read_hex(bag.bagValue.inner, "02 01 05"));
    EXPECT_EQ(std::string("30 12 ") + kBagId + " " + kValue, hex(der(bag)));
    ASSERT_EQ(0,
              read_hex(*bag.bagAttributes.add_child(), "30 0B 06 03 55 04 03 31 04 0C 02 68 69"));
    EXPECT_EQ(std::string("30 21 ") + kBagId + " " + kValue + " " + kAttrs, hex(der(bag)));
}

TEST(AsnPkcs12, BagsAndParametersRoundTrip) {
    struct Case {
        const char* name;
        PYXASNObject* schema;
        const char* input;
        int expected;
    };
    PYXASNCertBag cert;
    PYXASNCRLBag crl;
    PYXASNSecretBag secret;
    PYXASNPKCS12PBEParams pbe, pbeShort;
    PYXASNSafeContents contents;
    const Case cases[] = {
        {"cert bag", &cert, "30 0D 06 03 2A 03 04 A0 06 04 04 30 02 05 00", 0},
        {"crl bag", &crl, "30 08 06 03 2A 03 05 A0 01 00", ASN_NO_MORE_DATA},
        {"secret bag", &secret, "30 0A 06 03 2A 03 06 A0 03 04 01 FF", 0},
        {"pbe parameters", &pbe, "30 0E 04 08 01 02 03 04 05 06 07 08 02 02 08 00", 0},
        {"pbe without iterations", &pbeShort, "30 0A 04 08 01 02 03 04 05 06 07 08",
         ASN_NO_MORE_DATA},
        {"two bags", &contents,
         "30 2B 30 19 06 03 2A 03 04 A0 03 02 01 05 31 0D 30 0B 06 03 55 04 03 31 04 0C 02 68 "
         "69 30 0E 06 03 2A 03 04 A0 07 04 05 68 65 6C 6C 6F",
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, read_hex(*c.schema, c.input)) << c.name << ": " << c.input;
        if (c.expected == 0) {
            EXPECT_EQ(c.input, hex(der(*c.schema))) << c.name;
        }
    }
    ASSERT_EQ(2u, contents.get_child_count());
    EXPECT_EQ(1u, contents[0]->bagAttributes.get_child_count());
    EXPECT_EQ(0u, contents[1]->bagAttributes.get_child_count());
    pbeShort.salt.set_value(reinterpret_cast<const unsigned char*>("salt"), 4);
    int r = 0;
    der(pbeShort, &r);
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);
}

namespace {

const std::string kMac =
    pkcstest::tlv(0x30, pkcstest::tlv(0x30, asntest::bytes("06 05 2B 0E 03 02 1A 05 00")) +
                            pkcstest::tlv(0x04, "01234567890123456789"));

}  // namespace

TEST(AsnPkcs12, MacIterationsDefaultToOne) {
    using pkcstest::tlv;
    struct Case {
        const char* name;
        std::string input;
        std::int32_t iterations;
    };
    const Case cases[] = {
        {"no count", tlv(0x30, kMac + tlv(0x04, "saltsalt")), 1},
        {"count 2", tlv(0x30, kMac + tlv(0x04, "saltsalt") + asntest::bytes("02 01 02")), 2},
        {"count 2048", tlv(0x30, kMac + tlv(0x04, "saltsalt") + asntest::bytes("02 02 08 00")),
         2048},
    };
    for (const Case& c : cases) {
        PYXASNMACData mac;
        ASSERT_EQ(0, pkcstest::read_all(mac, c.input)) << c.name << ": " << hex(c.input);
        EXPECT_EQ(c.iterations, pkcstest::int_value(mac.iterations)) << c.name;
        EXPECT_EQ(hex(c.input), hex(der(mac))) << c.name;
    }

    PYXASNMACData built;
    ASSERT_EQ(0, pkcstest::read_all(built.mac, kMac));
    ASSERT_EQ(0, built.macSalt.set_value(reinterpret_cast<const unsigned char*>("saltsalt"), 8));
    EXPECT_EQ(hex(cases[0].input), hex(der(built)));
    ASSERT_EQ(0, built.iterations.set_value(1));
    EXPECT_EQ(hex(cases[0].input), hex(der(built)));
    ASSERT_EQ(0, built.iterations.set_value(2));
    EXPECT_EQ(hex(cases[1].input), hex(der(built)));
}

TEST(AsnPkcs12, AuthenticatedSafeResolvesEachContent) {
    using asntest::bytes;
    using pkcstest::tlv;
    const std::string data =
        tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 07 01") + tlv(0xA0, tlv(0x04, "bags")));
    const std::string encrypted =
        tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 07 06") +
                      tlv(0xA0, tlv(0x30, bytes("02 01 00") +
                                              tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 07 01") +
                                                            tlv(0x30, bytes("06 03 2A 03 04")) +
                                                            tlv(0x80, "ciphertext")))));
    const std::string in = tlv(0x30, data + encrypted);
    PYXASNAuthenticatedSafes safes;
    ASSERT_EQ(0, pkcstest::read_all(safes, in));
    ASSERT_EQ(2u, safes.get_child_count());
    EXPECT_EQ(0, safes[0]->content.inner.selected());
    EXPECT_EQ(1, safes[1]->content.inner.selected());
    EXPECT_EQ(hex(in), hex(der(safes)));
}

namespace {

using pkcstest::tlv;

std::string oid_of(const char* hexText) {
    return asntest::bytes(hexText);
}

std::string bag(const char* id, const std::string& value, const std::string& attrs = "") {
    return tlv(0x30, oid_of(id) + tlv(0xA0, value) + attrs);
}

// The DER of o, written into a sensitive buffer of the test's own.
std::string sensitive_der(const PYXASNObject& o, int* result) {
    PYXASNBuffer out(PYXASN_SENSITIVE);
    *result = o.write(out);
    return asntest::str(out);
}

bool freed_in_clear(const coretest::HeapSpy& spy, const std::string& secret) {
    for (const std::string& b : spy.freedBlocks) {
        if (b.find(secret) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

// Each structure is read, written (which caches its encoding), given a longer
// value (which regrows the value's block) and written again before it goes.
TEST(AsnPkcs12, BagSecretsAreWipedWhenReleased) {
    const std::string key(40, 'K');
    const std::string secret(40, 'S');
    const std::string name(24, 'N');
    const std::string pki =
        tlv(0x30, asntest::bytes("02 01 00 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00") +
                      tlv(0x04, key));
    const std::string friendly = tlv(
        0x31, tlv(0x30, oid_of("06 09 2A 86 48 86 F7 0D 01 09 14") + tlv(0x31, tlv(0x1E, name))));
    const char* keyBagId = "06 0B 2A 86 48 86 F7 0D 01 0C 0A 01 01";
    const char* certBagId = "06 0B 2A 86 48 86 F7 0D 01 0C 0A 01 03";
    const char* secretTypeId = "06 03 2A 03 06";
    const std::string longer = tlv(0x04, key + std::string(300, 'L'));
    struct Case {
        const char* name;
        PYXASNSecurityType security;
        bool secretBag;  // else a safe contents
        std::string input;
        std::string secret;
        bool clear;  // an ordinary part that is freed unwiped
    } cases[] = {
        {"key bag in an ordinary safe contents", PYXASN_ORDINARY, false,
         tlv(0x30, bag(keyBagId, pki)), key, false},
        {"key bag in a sensitive safe contents", PYXASN_SENSITIVE, false,
         tlv(0x30, bag(keyBagId, pki)), key, false},
        {"secret bag", PYXASN_ORDINARY, true, tlv(0x30, oid_of(secretTypeId) + tlv(0xA0, pki)), key,
         false},
        {"attributes of a bag in a sensitive safe contents", PYXASN_SENSITIVE, false,
         tlv(0x30, bag(certBagId, tlv(0x04, secret), friendly)), name, false},
        {"attributes of a bag in an ordinary safe contents", PYXASN_ORDINARY, false,
         tlv(0x30, bag(certBagId, tlv(0x04, secret), friendly)), name, true},
    };
    for (const Case& c : cases) {
        coretest::HeapSpy spy;
        {
            PYXASNSafeContents contents(c.security);
            PYXASNSecretBag secretBag(c.security);
            PYXASNObject& o = c.secretBag ? static_cast<PYXASNObject&>(secretBag) : contents;
            ASSERT_EQ(0, pkcstest::read_all(o, c.input)) << c.name;
            PYXASNAny& v = c.secretBag ? secretBag.secretValue.inner : contents[0]->bagValue.inner;
            int r = -1;
            EXPECT_EQ(hex(c.input), hex(sensitive_der(o, &r))) << c.name;
            ASSERT_EQ(0, v.set_value(reinterpret_cast<const unsigned char*>(longer.data()),
                                     static_cast<std::uint32_t>(longer.size())))
                << c.name;
            sensitive_der(o, &r);
            EXPECT_EQ(0, r) << c.name;
        }
        EXPECT_EQ(c.clear, freed_in_clear(spy, c.secret)) << c.name;
    }
}
