#include "asnpkcs8.h"

#include <gtest/gtest.h>

#include <string>

#include "asntestutil.h"
#include "coretestsupport.h"
#include "pkcstestutil.h"

using asntest::bytes;
using asntest::der;
using asntest::hex;
using pkcstest::read_all;
using pkcstest::tlv;

namespace {

const std::string kRsa = tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 01 01 05 00"));

std::string key_info(const std::string& key, const std::string& tail = "") {
    return tlv(0x30, bytes("02 01 00") + kRsa + tlv(0x04, key) + tail);
}

bool contains(const std::vector<std::string>& blocks, const std::string& s) {
    for (const std::string& b : blocks) {
        if (b.find(s) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

TEST(AsnPkcs8, NewKeyInfoCarriesEmptyAttributesUntilEmptied) {
    PYXASNPrivateKeyInfo pki;
    int r = 0;
    der(pki, &r);
    EXPECT_EQ(ASN_VALUE_NOT_SET, r);
    ASSERT_EQ(0, pki.version.set_value(0));
    ASSERT_EQ(0, read_all(pki.privateKeyAlgorithm, kRsa));
    ASSERT_EQ(0, pki.privateKey.set_value(reinterpret_cast<const unsigned char*>("KEY"), 3));
    EXPECT_EQ(hex(key_info("KEY", bytes("A0 00"))), hex(der(pki)));
    pki.attributes.empty();
    EXPECT_EQ(hex(key_info("KEY")), hex(der(pki)));
}

TEST(AsnPkcs8, ReadForms) {
    const std::string attr = tlv(0x30, bytes("06 03 55 04 03") + tlv(0x31, tlv(0x0C, "k")));
    struct Case {
        const char* name;
        std::string input;
        int result;
        bool attributes;
    };
    const Case cases[] = {
        {"without attributes", key_info("abc"), 0, false},
        {"with attributes", key_info("abc", tlv(0xA0, attr)), 0, true},
        {"key not an octet string", tlv(0x30, bytes("02 01 00") + kRsa + tlv(0x03, bytes("00 01"))),
         ASN_WRONG_TYPE, false},
        {"no algorithm", tlv(0x30, bytes("02 01 00") + tlv(0x04, "abc")), ASN_WRONG_TYPE, false},
    };
    for (const Case& c : cases) {
        PYXASNPrivateKeyInfo pki;
        EXPECT_EQ(c.result, read_all(pki, c.input)) << c.name << ": " << hex(c.input);
        if (c.result != 0)
            continue;
        EXPECT_EQ(c.attributes, pki.attributes.is_present()) << c.name;
        EXPECT_EQ(hex(c.input), hex(der(pki))) << c.name;
    }

    PYXASNEncryptedPrivateKeyInfo epki;
    const std::string pbe = tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 05 03") +
                                          tlv(0x30, tlv(0x04, "saltsalt") + bytes("02 02 08 00")));
    EXPECT_EQ(ASN_WRONG_TYPE, read_all(epki, tlv(0x30, pbe + tlv(0x03, bytes("00 01")))));
    const std::string good = tlv(0x30, pbe + tlv(0x04, "01234567"));
    ASSERT_EQ(0, read_all(epki, good));
    EXPECT_EQ(hex(good), hex(der(epki)));
}

TEST(AsnPkcs8, KeyListKeepsOrderAndSensitivity) {
    const std::string list = tlv(0x30, key_info("first") + key_info("second"));
    PYXASNKeyList keys(PYXASN_SENSITIVE);
    ASSERT_EQ(0, read_all(keys, list));
    ASSERT_EQ(2u, keys.get_child_count());
    EXPECT_EQ("first", pkcstest::octets(keys[0]->privateKey));
    EXPECT_EQ("second", pkcstest::octets(keys[1]->privateKey));
    EXPECT_EQ(PYXASN_SENSITIVE, keys[1]->privateKey.get_secure());
    EXPECT_EQ(hex(list), hex(der(keys)));
    PYXASNKeyList built(PYXASN_SENSITIVE);
    EXPECT_EQ(PYXASN_SENSITIVE, built.add_child()->privateKey.get_secure());
    EXPECT_EQ(PYXASN_SENSITIVE, built.add_child_before()->privateKey.get_secure());
    PYXASNKeyList plain;
    EXPECT_EQ(PYXASN_ORDINARY, plain.add_child()->privateKey.get_secure());

    PYXASNKeyList optional;
    optional.set_optional(true);
    EXPECT_FALSE(optional.is_present());
}

TEST(AsnPkcs8, SensitiveKeyOctetsAreWiped) {
    const std::string secret(48, 'S');
    for (PYXASNSecurityType t : {PYXASN_SENSITIVE, PYXASN_ORDINARY}) {
        coretest::HeapSpy spy;
        {
            PYXASNPrivateKeyInfo pki(t);
            EXPECT_EQ(PYXASN_ORDINARY, pki.version.get_secure());
            EXPECT_EQ(t, pki.privateKey.get_secure());
            ASSERT_EQ(0, read_all(pki, key_info(secret)));
            // Writing caches the encoding, key included, in the structure too.
            PYXASNBuffer out(PYXASN_SENSITIVE);
            EXPECT_EQ(0, pki.write(out));
            // A longer key regrows the octets' block.
            ASSERT_EQ(
                0, pki.privateKey.set_value(
                       reinterpret_cast<const unsigned char*>(std::string(200, 'S').data()), 200));
            out.clear();
            EXPECT_EQ(0, pki.write(out));
        }
        EXPECT_EQ(t == PYXASN_ORDINARY, contains(spy.freedBlocks, secret))
            << (t == PYXASN_SENSITIVE ? "sensitive" : "ordinary");
    }
}
