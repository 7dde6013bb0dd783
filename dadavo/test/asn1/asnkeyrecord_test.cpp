#include "asnkeyrecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "asntestutil.h"
#include "pkcstestutil.h"
#include "pyxasnutility.h"
#include "pyxexception.h"

using asntest::der;
using asntest::hex;
using asntest::read_hex;

using pkcstest::asn_error;

TEST(AsnKeyRecordFlags, ValueBitsAreNamedBits) {
    struct Case {
        const char* name;
        std::int32_t set;
        std::int32_t expected;
        const char* der;
    };
    const Case cases[] = {
        {"none", 0x00, 0x00, "03 01 00"},
        {"trusted", PYXASNKeyRecordFlags::TRUSTED, 0x01, "03 02 07 80"},
        {"default", PYXASNKeyRecordFlags::DEFAULT_KEY, 0x02, "03 02 06 40"},
        {"trusted and default", 0x03, 0x03, "03 02 06 C0"},
        {"all seven", 0x7F, 0x7F, "03 02 01 FE"},
        {"above the seven", 0x80, 0x00, "03 01 00"},
        {"high bits dropped", -1, 0x7F, "03 02 01 FE"},
    };
    for (const Case& c : cases) {
        PYXASNKeyRecordFlags flags;
        // A second set replaces the first.
        ASSERT_EQ(0, flags.set_value(0x7F)) << c.name;
        ASSERT_EQ(0, flags.set_value(c.set)) << c.name;
        std::int32_t v = -5;
        ASSERT_EQ(0, flags.get_value(v)) << c.name;
        EXPECT_EQ(c.expected, v) << c.name;
        EXPECT_EQ(c.der, hex(der(flags))) << c.name;
    }
}

TEST(AsnKeyRecordFlags, NamedFlagsBindToReferences) {
    // As std::min and other reference parameters take them: each needs an address.
    const std::int32_t* volatile where[] = {&PYXASNKeyRecordFlags::TRUSTED,
                                            &PYXASNKeyRecordFlags::DEFAULT_KEY};
    EXPECT_EQ(0x01, std::min(*where[0], *where[1]));
    EXPECT_EQ(0x01, std::min(PYXASNKeyRecordFlags::TRUSTED, PYXASNKeyRecordFlags::DEFAULT_KEY));
}

TEST(AsnKeyRecordFlags, ReadBitsKept) {
    PYXASNKeyRecordFlags flags;
    std::int32_t v = 0;
    EXPECT_EQ(ASN_VALUE_NOT_SET, flags.get_value(v));
    // Bit 8 has no flag: it is not reported but survives a round trip.
    ASSERT_EQ(0, read_hex(flags, "03 03 07 A0 80"));
    ASSERT_EQ(0, flags.get_value(v));
    EXPECT_EQ(0x05, v);
    EXPECT_EQ("03 03 07 A0 80", hex(der(flags)));
}

TEST(AsnLabelString, EitherAlternative) {
    struct Case {
        const char* name;
        const char* input;
        int result;
        int selected;
        const char* text;
    };
    const Case cases[] = {
        {"printable", "13 05 41 6C 69 63 65", 0, 0, "Alice"},
        {"visible", "1A 06 62 6F 62 20 23 31", 0, 1, "bob #1"},
        {"empty visible", "1A 00", 0, 1, ""},
        {"IA5", "16 03 61 62 63", ASN_WRONG_TYPE, -1, nullptr},
        {"UTF8", "0C 03 61 62 63", ASN_WRONG_TYPE, -1, nullptr},
    };
    for (const Case& c : cases) {
        PYXASNLabelString label;
        EXPECT_EQ(c.result, read_hex(label, c.input)) << c.name << ": " << c.input;
        EXPECT_EQ(c.selected, label.selected()) << c.name;
        if (c.result != 0)
            continue;
        EXPECT_EQ(c.input, hex(der(label))) << c.name;
        EXPECT_EQ(PYXString(c.text), PYXASNUtility::getAsString(label)) << c.name;
    }
}

TEST(AsnLabelString, ClassTestAndMisuse) {
    PYXASNLabelString label;
    PYXASNPrintableString printable;
    EXPECT_TRUE(PYXASNLabelString::isSameClass(label));
    EXPECT_FALSE(PYXASNLabelString::isSameClass(printable));
    EXPECT_FALSE(PYXASNLabelString::isSameClass(label.printableString));

    EXPECT_EQ(ASN_SELECTION_OUT_OF_RANGE, asn_error([&] { PYXASNUtility::getAsString(label); }));
    int r = 0;
    der(label, &r);
    EXPECT_EQ(ASN_NO_SELECTION, r);

    ASSERT_EQ(0, label.select(1));
    ASSERT_EQ(0, label.visibleString.set_value_C("my key"));
    EXPECT_EQ("1A 06 6D 79 20 6B 65 79", hex(der(label)));
    EXPECT_EQ(PYXString("my key"), PYXASNUtility::getAsString(label));
}

TEST(AsnUserFields, OrderKept) {
    const char kFirst[] = "30 08 06 03 2A 03 04 02 01 01";
    const char kSecond[] = "30 06 06 02 2A 03 05 00";
    const std::string two = std::string("30 12 ") + kFirst + " " + kSecond;
    PYXASNUserFields fields;
    ASSERT_EQ(0, read_hex(fields, two));
    ASSERT_EQ(2u, fields.get_child_count());
    EXPECT_EQ(kFirst, hex(der(*fields[0])));
    EXPECT_EQ(two, hex(der(fields)));

    PYXASNUserFields built;
    PYXASNUserField* second = built.add_child();
    PYXASNUserField* first = built.add_child_before();
    ASSERT_EQ(0, read_hex(*second, kSecond));
    ASSERT_EQ(0, read_hex(*first, kFirst));
    EXPECT_EQ(two, hex(der(built)));
}

namespace {

using pkcstest::data_file;
using pkcstest::get_unsigned;
using pkcstest::read_all;
using pkcstest::set_unsigned;
using pkcstest::tlv;

struct Fixtures {
    std::string cert = data_file("record_cert.der");
    std::string crl = data_file("record_crl.der");
    std::string request = data_file("record_req.der");
    std::string key = data_file("record_epki.der");
};

const char kField1[] = "30 08 06 03 2A 03 04 02 01 01";
const char kField2[] = "30 06 06 02 2A 03 05 00";

void set_label(PYXASNLabelString& label, unsigned int alternative, const char* text) {
    ASSERT_EQ(0, label.select(alternative));
    if (alternative == 0) {
        ASSERT_EQ(0, label.printableString.set_value_C(text));
    } else {
        ASSERT_EQ(0, label.visibleString.set_value_C(text));
    }
}

void expect_label(const PYXASNLabelString& label, int alternative, const char* text) {
    EXPECT_EQ(alternative, label.selected());
    EXPECT_EQ(PYXString(text), PYXASNUtility::getAsString(label));
}

}  // namespace

// The stored form of the three records: every byte of the framing is fixed
// here, and a record decoded from those bytes alone gives back every field.
TEST(AsnKeyRecord, StoredFormRoundTrip) {
    Fixtures fx;
    ASSERT_FALSE(fx.cert.empty());
    ASSERT_FALSE(fx.key.empty());

    PYXASNKeyRecord key;
    ASSERT_EQ(0, set_unsigned(key.recordID, 0xFFFFFFFEu));
    ASSERT_EQ(0, key.entry.select(2));
    ASSERT_EQ(0, read_all(key.entry.certificateWithPrivateKey.inner.certificate, fx.cert));
    ASSERT_EQ(0,
              read_all(key.entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo, fx.key));
    set_label(key.label, 1, "alice's key");
    ASSERT_EQ(
        0, key.flags.set_value(PYXASNKeyRecordFlags::TRUSTED | PYXASNKeyRecordFlags::DEFAULT_KEY));
    ASSERT_EQ(0, read_hex(*key.userFields.add_child(), kField1));
    ASSERT_EQ(0, read_hex(*key.userFields.add_child(), kField2));
    const std::string keyDer =
        tlv(0x30, asntest::bytes("02 05 00 FF FF FF FE") + tlv(0xA2, tlv(0x30, fx.cert + fx.key)) +
                      tlv(0x1A, "alice's key") + asntest::bytes("03 02 06 C0") +
                      tlv(0x30, asntest::bytes(kField1) + asntest::bytes(kField2)));
    EXPECT_EQ(hex(keyDer), hex(der(key)));

    PYXASNKeyPairRecord pair;
    ASSERT_EQ(0, set_unsigned(pair.recordID, 1));
    ASSERT_EQ(0, pair.entry.select(0));
    ASSERT_EQ(0, read_all(pair.entry.keyPair.inner.certificationRequest, fx.request));
    ASSERT_EQ(0, read_all(pair.entry.keyPair.inner.encryptedPrivateKeyInfo, fx.key));
    set_label(pair.label, 0, "Pending");
    ASSERT_EQ(0, pair.flags.set_value(0));
    const std::string pairDer =
        tlv(0x30, asntest::bytes("02 01 01") + tlv(0xA0, tlv(0x30, fx.request + fx.key)) +
                      tlv(0x13, "Pending") + asntest::bytes("03 01 00"));
    EXPECT_EQ(hex(pairDer), hex(der(pair)));

    PYXASNCRLRecord crl;
    ASSERT_EQ(0, set_unsigned(crl.recordID, 0x80000000u));
    ASSERT_EQ(0, read_all(crl.crl, fx.crl));
    set_label(crl.label, 1, "CA list");
    const std::string crlDer =
        tlv(0x30, asntest::bytes("02 05 00 80 00 00 00") + fx.crl + tlv(0x1A, "CA list"));
    EXPECT_EQ(hex(crlDer), hex(der(crl)));

    PYXASNKeyRecord keyBack;
    ASSERT_EQ(0, read_all(keyBack, keyDer));
    EXPECT_EQ(0xFFFFFFFEu, get_unsigned(keyBack.recordID));
    EXPECT_EQ(2, keyBack.entry.selected());
    EXPECT_EQ(hex(fx.cert), hex(der(keyBack.getCertificate())));
    ASSERT_NE(nullptr, keyBack.getEncryptedPrivateKeyInfo());
    EXPECT_EQ(hex(fx.key), hex(der(*keyBack.getEncryptedPrivateKeyInfo())));
    expect_label(keyBack.label, 1, "alice's key");
    std::int32_t flags = 0;
    ASSERT_EQ(0, keyBack.flags.get_value(flags));
    EXPECT_EQ(3, flags);
    ASSERT_EQ(2u, keyBack.userFields.get_child_count());
    EXPECT_EQ(kField1, hex(der(*keyBack.userFields[0])));
    EXPECT_EQ(kField2, hex(der(*keyBack.userFields[1])));
    EXPECT_EQ(hex(keyDer), hex(der(keyBack)));

    PYXASNKeyPairRecord pairBack;
    ASSERT_EQ(0, read_all(pairBack, pairDer));
    EXPECT_EQ(1u, get_unsigned(pairBack.recordID));
    EXPECT_EQ(hex(fx.request), hex(der(pairBack.getKeyPair().certificationRequest)));
    EXPECT_EQ(hex(fx.key), hex(der(pairBack.getKeyPair().encryptedPrivateKeyInfo)));
    expect_label(pairBack.label, 0, "Pending");
    ASSERT_EQ(0, pairBack.flags.get_value(flags));
    EXPECT_EQ(0, flags);
    EXPECT_EQ(0u, pairBack.userFields.get_child_count());
    EXPECT_FALSE(pairBack.userFields.is_present());
    EXPECT_EQ(hex(pairDer), hex(der(pairBack)));

    PYXASNCRLRecord crlBack;
    ASSERT_EQ(0, read_all(crlBack, crlDer));
    EXPECT_EQ(0x80000000u, get_unsigned(crlBack.recordID));
    EXPECT_EQ(hex(fx.crl), hex(der(crlBack.crl)));
    expect_label(crlBack.label, 1, "CA list");
    EXPECT_EQ(0u, crlBack.userFields.get_child_count());
    EXPECT_EQ(hex(crlDer), hex(der(crlBack)));
}

TEST(AsnKeyRecord, AccessorsFollowTheEntry) {
    Fixtures fx;
    struct Case {
        const char* name;
        std::string entry;  // empty: nothing selected
        int certificate;    // 0 or the code thrown
        int privateKey;     // 1 present, 0 null, or the code thrown
        int keyPair;
    };
    const Case cases[] = {
        {"key pair", tlv(0xA0, tlv(0x30, fx.request + fx.key)), ASN_WRONG_TYPE, ASN_WRONG_TYPE, 0},
        {"certificate", tlv(0xA1, fx.cert), 0, 0, ASN_WRONG_TYPE},
        {"certificate with key", tlv(0xA2, tlv(0x30, fx.cert + fx.key)), 0, 1, ASN_WRONG_TYPE},
        {"nothing selected", "", ASN_WRONG_TYPE, ASN_WRONG_TYPE, ASN_WRONG_TYPE},
    };
    for (const Case& c : cases) {
        PYXASNKeyRecord key;
        PYXASNKeyPairRecord pair;
        if (!c.entry.empty()) {
            const std::string rec = tlv(
                0x30, asntest::bytes("02 01 07") + c.entry + asntest::bytes("13 01 41 03 01 00"));
            ASSERT_EQ(0, read_all(key, rec)) << c.name;
            ASSERT_EQ(0, read_all(pair, rec)) << c.name;
        }
        const PYXASNKeyRecord& constKey = key;
        EXPECT_EQ(c.certificate, asn_error([&] { key.getCertificate(); })) << c.name;
        EXPECT_EQ(c.certificate, asn_error([&] { constKey.getCertificate(); })) << c.name;
        if (c.certificate == 0) {
            EXPECT_EQ(hex(fx.cert), hex(der(key.getCertificate()))) << c.name;
        }
        if (c.privateKey > 1) {
            EXPECT_EQ(c.privateKey, asn_error([&] { key.getEncryptedPrivateKeyInfo(); })) << c.name;
            EXPECT_EQ(c.privateKey, asn_error([&] { constKey.getEncryptedPrivateKeyInfo(); }))
                << c.name;
        } else {
            EXPECT_EQ(c.privateKey == 1, key.getEncryptedPrivateKeyInfo() != nullptr) << c.name;
            EXPECT_EQ(c.privateKey == 1, constKey.getEncryptedPrivateKeyInfo() != nullptr)
                << c.name;
        }
        EXPECT_EQ(c.keyPair, asn_error([&] { pair.getKeyPair(); })) << c.name;
        // A wrong alternative changes nothing.
        if (!c.entry.empty()) {
            EXPECT_EQ(hex(der(key)), hex(der(pair))) << c.name;
        }
    }
}

TEST(AsnKeyRecord, ContainersHandOverRemovedRecords) {
    PYXASNKeyRecordContainer keys;
    EXPECT_FALSE(keys.push_back(nullptr));
    EXPECT_TRUE(keys.push_back(new PYXASNKeyRecord));
    EXPECT_TRUE(keys.push_back(new PYXASNKeyRecord));
    std::unique_ptr<PYXASNKeyRecord> first(keys.pop_front());
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(1u, keys.size());

    PYXASNKeyPairRecordContainer pairs(0);
    PYXASNKeyPairRecord pair;
    EXPECT_TRUE(pairs.push_back(&pair));
    EXPECT_EQ(&pair, pairs[0]);

    PYXASNCRLRecordContainer crls;
    EXPECT_TRUE(crls.push_back(new PYXASNCRLRecord));
    EXPECT_EQ(nullptr, crls.erase(1));
    EXPECT_EQ(1u, crls.size());
}
