// The extension cache, over an openssl certificate altered with the toolkit.
#include <gtest/gtest.h>

#include "pkitest.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxvalcert.h"

using namespace valtest;

namespace {

class ExtensionCache : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new Pki();
        pki_->issue({"cert", "/CN=Cache", "", 1024, "20200101000000Z", "20400101000000Z",
                     "basicConstraints = critical,CA:TRUE,pathlen:3\n"
                     "subjectKeyIdentifier = 0102030405\n"
                     "keyUsage = keyCertSign\n"
                     "1.2.3.4.5 = critical,ASN1:UTF8String:x",
                     "sha1", ""});
    }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }

    static std::unique_ptr<PYXASNx509Certificate> cert() { return pki_->cert("cert"); }

    static PYXASNx509Extension* find(PYXASNx509Certificate& c, const std::uint32_t* oid,
                                     unsigned int arcs = 4) {
        PYXASNx509Extensions& list = c.tbsCertificate.extensions.inner;
        for (unsigned int i = 0; i < list.get_child_count(); ++i)
            if (list.get_child(i)->extnID.is_equal(oid, arcs))
                return list.get_child(i);
        return nullptr;
    }
    static PYXASNx509Extension* copyOf(PYXASNx509Certificate& c, PYXASNx509Extension* e) {
        PYXASNx509Extension* copy = c.tbsCertificate.extensions.inner.add_child();
        PYXASNUtility::asncpy(*copy, *e);
        return copy;
    }
    static std::string octets(PYXASNObject* o) {
        unsigned char* b = nullptr;
        std::uint32_t n = 0;
        EXPECT_EQ(0, static_cast<PYXASNOctetString*>(o)->get_value(b, n));
        return std::string(reinterpret_cast<char*>(b), n);
    }

    static Pki* pki_;
};

Pki* ExtensionCache::pki_ = nullptr;

const std::uint32_t kUnknown[] = {1, 2, 3, 4, 5};

}  // namespace

TEST_F(ExtensionCache, AValueAskedTwiceIsTheSameObject) {
    PYXValCert v(cert().release(), true);
    std::pair<bool, PYXASNObject*> a = v.getExtension(PYXValCert::KEY_BASIC_CONSTRAINTS);
    std::pair<bool, PYXASNObject*> b = v.getExtension(PYXValCert::KEY_BASIC_CONSTRAINTS);
    ASSERT_NE(nullptr, a.second);
    EXPECT_EQ(a.second, b.second);
    EXPECT_TRUE(a.first);
    std::int32_t len = 0;
    EXPECT_EQ(0, static_cast<PYXASNXBasicConstraints*>(a.second)->pathLenConstraint.get_value(len));
    EXPECT_EQ(3, len);
    EXPECT_FALSE(v.getExtension(PYXValCert::KEY_KEY_USAGE).first);
    EXPECT_EQ(nullptr, v.getExtension(PYXValCert::KEY_CRL_DIST_POINTS).second);
    EXPECT_TRUE(v.extensionsPresent());
    EXPECT_TRUE(v.criticalSeen());
    EXPECT_TRUE(v.unrecognisedCritical());
    EXPECT_FALSE(v.duplicateSeen());
}

TEST_F(ExtensionCache, FlagsOfAlteredLists) {
    struct Case {
        const char* name;
        std::function<void(PYXASNx509Certificate&)> change;
        bool present, critical, duplicate, unrecognised;
    };
    const Case cases[] = {
        {"as issued", [](PYXASNx509Certificate&) {}, true, true, false, true},
        {"no extensions",
         [](PYXASNx509Certificate& c) { c.tbsCertificate.extensions.inner.empty(); }, false, false,
         false, false},
        {"unknown critical twice",
         [](PYXASNx509Certificate& c) { copyOf(c, find(c, kUnknown, 5)); }, true, true, false,
         true},
        {"known extension twice",
         [](PYXASNx509Certificate& c) { copyOf(c, find(c, PYXASNOID::VALUE_KeyUsage)); }, true,
         true, true, true},
    };
    for (const Case& k : cases) {
        std::unique_ptr<PYXASNx509Certificate> c = cert();
        k.change(*c);
        PYXValCert v(c.release(), true);
        EXPECT_EQ(k.present, v.extensionsPresent()) << k.name;
        EXPECT_EQ(k.critical, v.criticalSeen()) << k.name;
        EXPECT_EQ(k.duplicate, v.duplicateSeen()) << k.name;
        EXPECT_EQ(k.unrecognised, v.unrecognisedCritical()) << k.name;
    }
}

TEST_F(ExtensionCache, OnlyTheFirstOfADuplicateIsCached) {
    std::unique_ptr<PYXASNx509Certificate> c = cert();
    PYXASNx509Extension* second = copyOf(*c, find(*c, PYXASNOID::VALUE_SubjectKeyIdentifier));
    const unsigned char other[] = {0x04, 0x02, 0xAA, 0xBB};
    ASSERT_EQ(0, second->extnValue.set_value(other, sizeof other));
    PYXValCert v(c.release(), true);
    EXPECT_TRUE(v.duplicateSeen());
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x05", 5),
              octets(v.getExtension(PYXValCert::KEY_SUBJECT_KEY_ID).second));
}

TEST_F(ExtensionCache, AFailedDecodeFailsEveryTime) {
    std::unique_ptr<PYXASNx509Certificate> c = cert();
    // An OCTET STRING where the BasicConstraints SEQUENCE belongs.
    const unsigned char wrong[] = {0x04, 0x01, 0x00};
    ASSERT_EQ(0, find(*c, PYXASNOID::VALUE_BasicConstraints)->extnValue.set_value(wrong, 3));
    PYXValCert v(c.release(), true);
    for (int call = 1; call <= 2; ++call) {
        try {
            v.getExtension(PYXValCert::KEY_BASIC_CONSTRAINTS);
            ADD_FAILURE() << "call " << call << " answered";
        } catch (const PYXASNException&) {
        }
    }
    // The check that asks turns it into the ASN.1 code at the boundary.
}

TEST(RecogniseGeneralNameForm, Table) {
    struct Case {
        const char* name;
        std::vector<int> forms;
        bool expected;
    };
    const Case cases[] = {
        {"empty list", {}, false},
        {"registeredID only", {PYXASNGeneralName::REGISTERED_ID}, false},
        {"dNSName among registeredIDs",
         {PYXASNGeneralName::REGISTERED_ID, PYXASNGeneralName::DNS_NAME,
          PYXASNGeneralName::REGISTERED_ID},
         true},
        {"rfc822Name", {PYXASNGeneralName::RFC822_NAME}, true},
        {"uniformResourceIdentifier", {PYXASNGeneralName::URI}, true},
        {"iPAddress", {PYXASNGeneralName::IP_ADDRESS}, true},
        {"directoryName", {PYXASNGeneralName::DIRECTORY_NAME}, true},
        {"ediPartyName", {PYXASNGeneralName::EDI_PARTY_NAME}, false},
        {"otherName", {PYXASNGeneralName::OTHER_NAME}, false},
    };
    for (const Case& c : cases) {
        PYXValGeneralNames names;
        for (int f : c.forms) {
            PYXASNGeneralName* g = names.add_child();
            g->select(static_cast<unsigned int>(f));
        }
        EXPECT_EQ(c.expected, PYXValWrapper::recogniseGeneralNameForm(names)) << c.name;
    }
}
