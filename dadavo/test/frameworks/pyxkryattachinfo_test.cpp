// Class tests of the provider interface, the attach information, the
// PKCS #11 and directory interfaces; the secrets they carry.
#include "pyxkryattachinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coretestsupport.h"
#include "pyxdirmanager.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxpkcs11.h"
#include "scriptedfactory.h"
#include "testtoken.h"

namespace {

std::string str(const PYXString& s) {
    return std::string(s.data(), s.size());
}

std::string bytes(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

PYXBuffer buffer(const std::string& s) {
    return PYXBuffer(static_cast<unsigned>(s.size()),
                     reinterpret_cast<const unsigned char*>(s.data()));
}

bool sensitive(const PYXBuffer& b) {
    return static_cast<const PYXASNBuffer&>(b.get()).get_security_type() == PYXASN_SENSITIVE;
}

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

// The smallest provider a library could derive.
class PlainProvider : public PYXKRYAlgorithmFactory {
public:
    PYXKRYAlgorithmFactory* duplicate() const override { return new PlainProvider; }
};

class EmptyDir : public PYXDIRManager {
public:
    PYXDIRManager* duplicate() const override { return new EmptyDir; }
    PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name&) override {
        return nullptr;
    }
    PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name&) override {
        return nullptr;
    }
    PYXASNCRLContainer* getARLs(const PYXASNx500Name&) override { return nullptr; }
    PYXASNCRLContainer* getCRLs(const PYXASNx500Name&) override { return nullptr; }
};

struct ClassCase {
    const char* name;
    std::function<bool(const PYXString&)> isKindOf;
    std::function<PYXString()> instanceName;
    std::string expectedInstance;
    std::vector<std::string> kinds;
    std::vector<std::string> notKinds;
};

}  // namespace

TEST(PYXClassTests, NewClassesAnswerTheirNames) {
    PYXKRYAttachInfo::SOFTWARE software;
    PYXKRYAttachInfo::PKCS11 pkcs11("vendor.so", 2, PYXBuffer());
    PYXKRYAttachInfo::CDSA_CSP csp{PYXBuffer(), PYXBuffer(), PYXBuffer()};
    PYXKRYAttachInfo::ORVO_SOFTWARE_CSP orvo;
    std::unique_ptr<PYXKRYAttachInfo::OBJECT> viaBase(pkcs11.duplicate());
    std::unique_ptr<PYXKRYAttachInfo::OBJECT> orvoCopy(orvo.duplicate());
    PlainProvider provider;
    coretest::ScriptedFactory scripted;
    PYXPKCS11ConnectInfo connect;
    testtoken::reset();
    std::unique_ptr<PYXPKCS11Manager> manager(testtoken::make_manager("x"));
    std::unique_ptr<PYXSlotManager> slot(manager->getSlotManager(1));
    std::unique_ptr<PYXSlotManager::Iterator> it(slot->getCertIterator());
    PYXDIRConnectInfo::LDAP ldap("h", 1, "dn", view("pw"), PYXDIRConnectInfo::LDAP_VERSION_DEFAULT,
                                 PYXDIRConnectInfo::LDAP_ERRORLEVEL_DEFAULT);
    EmptyDir dir;

#define CLASS_OF(o) \
    [&](const PYXString& n) { return (o).isKindOf(n); }, [&] { return (o).getInstanceName(); }
    const ClassCase cases[] = {
        {"SOFTWARE",
         CLASS_OF(software),
         "PYXKRYAttachInfo::SOFTWARE",
         {"PYXKRYAttachInfo::SOFTWARE", "PYXKRYAttachInfo::OBJECT"},
         {"PYXKRYAttachInfo::PKCS11", "SOFTWARE"}},
        {"PKCS11 through an OBJECT pointer",
         CLASS_OF(*viaBase),
         "PYXKRYAttachInfo::PKCS11",
         {"PYXKRYAttachInfo::PKCS11", "PYXKRYAttachInfo::OBJECT"},
         {"PYXKRYAttachInfo::SOFTWARE"}},
        {"CDSA_CSP",
         CLASS_OF(csp),
         "PYXKRYAttachInfo::CDSA_CSP",
         {"PYXKRYAttachInfo::CDSA_CSP", "PYXKRYAttachInfo::OBJECT"},
         {"PYXKRYAttachInfo::ORVO_SOFTWARE_CSP"}},
        {"ORVO_SOFTWARE_CSP",
         CLASS_OF(orvo),
         "PYXKRYAttachInfo::ORVO_SOFTWARE_CSP",
         {"PYXKRYAttachInfo::ORVO_SOFTWARE_CSP", "PYXKRYAttachInfo::CDSA_CSP",
          "PYXKRYAttachInfo::OBJECT"},
         {"PYXKRYAttachInfo::SOFTWARE"}},
        {"duplicated ORVO_SOFTWARE_CSP",
         CLASS_OF(*orvoCopy),
         "PYXKRYAttachInfo::CDSA_CSP",
         {"PYXKRYAttachInfo::CDSA_CSP"},
         {"PYXKRYAttachInfo::ORVO_SOFTWARE_CSP"}},
        {"derived provider",
         CLASS_OF(provider),
         "PYXKRYAlgorithmFactory",
         {"PYXKRYAlgorithmFactory"},
         {"PYXKRYAlgorithm", "PYXKRYAttachInfo::OBJECT"}},
        {"scripted provider",
         CLASS_OF(scripted),
         "ScriptedFactory",
         {"ScriptedFactory", "PYXKRYAlgorithmFactory"},
         {"PYXKRYAlgorithm"}},
        {"PYXPKCS11ConnectInfo",
         CLASS_OF(connect),
         "PYXPKCS11ConnectInfo",
         {"PYXPKCS11ConnectInfo"},
         {"PYXPKCS11Manager"}},
        {"PKCS #11 manager",
         CLASS_OF(*manager),
         "TestPKCS11Manager",
         {"TestPKCS11Manager", "PYXPKCS11Manager"},
         {"PYXSlotManager"}},
        {"slot manager",
         CLASS_OF(*slot),
         "TestSlotManager",
         {"TestSlotManager", "PYXSlotManager"},
         {"PYXPKCS11Manager"}},
        {"slot iterator",
         CLASS_OF(*it),
         "PYXSlotManager::Iterator",
         {"PYXSlotManager::Iterator"},
         {"PYXSlotManager"}},
        {"LDAP",
         CLASS_OF(ldap),
         "PYXDIRConnectInfo::LDAP",
         {"PYXDIRConnectInfo::LDAP", "PYXDIRConnectInfo::OBJECT"},
         {"PYXDIRManager"}},
        {"directory manager",
         CLASS_OF(dir),
         "PYXDIRManager",
         {"PYXDIRManager"},
         {"PYXDIRConnectInfo::OBJECT"}},
    };
#undef CLASS_OF
    for (const ClassCase& c : cases) {
        EXPECT_EQ(c.expectedInstance, str(c.instanceName())) << c.name;
        for (const std::string& k : c.kinds)
            EXPECT_TRUE(c.isKindOf(k.c_str())) << c.name << ": " << k;
        for (const std::string& k : c.notKinds)
            EXPECT_FALSE(c.isKindOf(k.c_str())) << c.name << ": " << k;
    }

    // The roots accept their own name only.
    struct Root {
        const char* name;
        std::string className;
        std::string other;
    };
    const Root roots[] = {
        {"OBJECT", str(PYXKRYAttachInfo::OBJECT::getClassName()), "PYXKRYAttachInfo::SOFTWARE"},
        {"factory", str(PYXKRYAlgorithmFactory::getClassName()), "ScriptedFactory"},
        {"PKCS #11 manager", str(PYXPKCS11Manager::getClassName()), "TestPKCS11Manager"},
        {"slot manager", str(PYXSlotManager::getClassName()), "TestSlotManager"},
        {"directory object", str(PYXDIRConnectInfo::OBJECT::getClassName()),
         "PYXDIRConnectInfo::LDAP"},
    };
    EXPECT_EQ("PYXKRYAttachInfo::OBJECT", roots[0].className);
    EXPECT_EQ("PYXKRYAlgorithmFactory", roots[1].className);
    EXPECT_FALSE(software.PYXKRYAttachInfo::OBJECT::isKindOf("PYXKRYAttachInfo::SOFTWARE"))
        << "OBJECT is not a SOFTWARE";
    EXPECT_FALSE(provider.PYXKRYAlgorithmFactory::isKindOf("ScriptedFactory"));
    EXPECT_FALSE(manager->PYXPKCS11Manager::isKindOf("TestPKCS11Manager"));
    EXPECT_FALSE(slot->PYXSlotManager::isKindOf("TestSlotManager"));
    EXPECT_FALSE(ldap.PYXDIRConnectInfo::OBJECT::isKindOf("PYXDIRConnectInfo::LDAP"));
    for (const Root& r : roots) EXPECT_NE(r.className, r.other) << r.name;
}

TEST(PYXKRYAlgorithmFactory, TheBaseAnswersNullForEveryMakeOperation) {
    PlainProvider f;
    const PYXKRYAlgorithmFactory& b = f;
    PYXKRYKey key;
    std::string bytes8 = "12345678";
    PYXASNCBuffer buf = view(bytes8);
    std::vector<std::pair<const char*, std::function<void*()>>> makes = {
        {"Random", [&] { return b.make_Default_RandomDataGenAlgorithm(nullptr); }},
        {"Random seeded", [&] { return b.make_Default_RandomDataGenAlgorithm(&buf); }},
        {"RSA gen", [&] { return b.make_RSA_PublicKeyGenAlgorithm(1024); }},
        {"DSA gen", [&] { return b.make_DSA_PublicKeyGenAlgorithm(1024); }},
        {"DES", [&] { return b.make_DES_SecretKeyGenAlgorithm(); }},
        {"DES2", [&] { return b.make_DES2KEY_SecretKeyGenAlgorithm(); }},
        {"DES3", [&] { return b.make_DES3KEY_SecretKeyGenAlgorithm(); }},
        {"RC2", [&] { return b.make_RC2_SecretKeyGenAlgorithm(128); }},
        {"RC4", [&] { return b.make_RC4_SecretKeyGenAlgorithm(128); }},
        {"PBE MD2", [&] { return b.make_PBEDESWithMD2_SecretKeyGenAlgorithm(buf, buf, 1); }},
        {"PBE MD5", [&] { return b.make_PBEDESWithMD5_SecretKeyGenAlgorithm(buf, buf, 1); }},
        {"PBE SHA1", [&] { return b.make_PBEDESWithSHA1_SecretKeyGenAlgorithm(buf, buf, 1); }},
        {"PFX DES3", [&] { return b.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(buf, buf, 1); }},
        {"PFX RC2", [&] { return b.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(40, buf, buf, 1); }},
        {"PFX RC4", [&] { return b.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(40, buf, buf, 1); }},
        {"MD2", [&] { return b.make_MD2_DigestAlgorithm(); }},
        {"MD5", [&] { return b.make_MD5_DigestAlgorithm(); }},
        {"SHA1", [&] { return b.make_SHA1_DigestAlgorithm(); }},
        {"keyed MD2", [&] { return b.make_MD2_KeyedDigestAlgorithm(buf); }},
        {"keyed MD5", [&] { return b.make_MD5_KeyedDigestAlgorithm(buf); }},
        {"keyed SHA1", [&] { return b.make_SHA1_KeyedDigestAlgorithm(buf); }},
        {"sign MD2", [&] { return b.make_MD2WithRSA_SignatureAlgorithm(key); }},
        {"sign MD5", [&] { return b.make_MD5WithRSA_SignatureAlgorithm(key); }},
        {"sign SHA1", [&] { return b.make_SHA1WithRSA_SignatureAlgorithm(key); }},
        {"sign DSA", [&] { return b.make_SHA1WithDSA_SignatureAlgorithm(key); }},
        {"verify MD2", [&] { return b.make_MD2WithRSA_VerificationAlgorithm(key); }},
        {"verify MD5", [&] { return b.make_MD5WithRSA_VerificationAlgorithm(key); }},
        {"verify SHA1", [&] { return b.make_SHA1WithRSA_VerificationAlgorithm(key); }},
        {"verify DSA", [&] { return b.make_SHA1WithDSA_VerificationAlgorithm(key); }},
        {"enc RSA", [&] { return b.make_RSAPKCS_EncryptionAlgorithm(key); }},
        {"enc DES", [&] { return b.make_DESCBCIV8_EncryptionAlgorithm(key, buf, true); }},
        {"enc DES2", [&] { return b.make_DES2KEYEDECBCIV8_EncryptionAlgorithm(key, buf, false); }},
        {"enc DES3", [&] { return b.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(key, buf, true); }},
        {"enc RC2", [&] { return b.make_RC2CBCIV8_EncryptionAlgorithm(key, buf, true); }},
        {"enc RC4", [&] { return b.make_RC4_EncryptionAlgorithm(key); }},
        {"dec RSA", [&] { return b.make_RSAPKCS_DecryptionAlgorithm(key, &buf); }},
        {"dec DES", [&] { return b.make_DESCBCIV8_DecryptionAlgorithm(key, buf, true, nullptr); }},
        {"dec DES2", [&] { return b.make_DES2KEYEDECBCIV8_DecryptionAlgorithm(key, buf, true); }},
        {"dec DES3",
         [&] { return b.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(key, buf, false, &buf); }},
        {"dec RC2", [&] { return b.make_RC2CBCIV8_DecryptionAlgorithm(key, buf, true); }},
        {"dec RC4", [&] { return b.make_RC4_DecryptionAlgorithm(key); }},
        {"base64 encode", [&] { return b.make_BASE64_EncodeAlgorithm(); }},
        {"base64 decode", [&] { return b.make_BASE64_DecodeAlgorithm(); }},
    };
    EXPECT_EQ(43u, makes.size()) << "all 42, one twice";
    for (const auto& m : makes) EXPECT_EQ(nullptr, m.second()) << m.first;
    std::unique_ptr<PYXKRYAlgorithmFactory> copy(b.duplicate());
    EXPECT_TRUE(copy->isKindOf("PYXKRYAlgorithmFactory"));
}

TEST(PYXKRYAlgorithmFactory, TheScriptedFactoryAnswersAndCounts) {
    struct Sha1 : PYXKRYDigestAlgorithm {
        PYXBuffer digestData(const PYXASNCBuffer&) override { return PYXBuffer(); }
        void digestDataInit() override {}
        void digestDataUpdate(const PYXASNCBuffer&) override {}
        PYXBuffer digestDataFinal() override { return PYXBuffer(); }
    };
    coretest::ScriptedFactory f;
    f.script()->answers["make_SHA1_DigestAlgorithm"] = [] { return new Sha1; };
    f.script()->answers["make_MD5_DigestAlgorithm"] = [] { return new Sha1; };
    std::unique_ptr<PYXKRYAlgorithmFactory> copy(f.duplicate());
    std::unique_ptr<PYXKRYDigestAlgorithm> d(copy->make_SHA1_DigestAlgorithm());
    EXPECT_NE(nullptr, d);
    EXPECT_EQ(nullptr, copy->make_MD2_DigestAlgorithm());
    // A script answering the wrong kind answers null rather than a bad cast.
    f.script()->answers["make_BASE64_EncodeAlgorithm"] = [] { return new Sha1; };
    EXPECT_EQ(nullptr, f.make_BASE64_EncodeAlgorithm());
    std::string extra = "unread";
    PYXASNCBuffer extraView = view(extra);
    PYXKRYKey key(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RSA,
                  PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, view("k"));
    EXPECT_EQ(nullptr, f.make_RSAPKCS_DecryptionAlgorithm(key, &extraView));
    EXPECT_EQ(&extraView, f.script()->lastExtra);
    EXPECT_EQ(1, f.script()->count("make_SHA1_DigestAlgorithm"));
    EXPECT_EQ(1, f.script()->count("make_MD2_DigestAlgorithm"));
    EXPECT_EQ(0, f.script()->count("make_MD5_DigestAlgorithm"));
    EXPECT_EQ(1, f.script()->duplicates);
    EXPECT_EQ(2, f.script()->live);
}

TEST(PYXKRYAttachInfo, PKCS11CopiesKeepEveryFieldAndThePinSensitive) {
    struct Case {
        const char* name;
        std::string pin;
    };
    const Case cases[] = {{"with a PIN", "4711-pin"}, {"empty PIN", ""}};
    for (const Case& c : cases) {
        PYXKRYAttachInfo::PKCS11 info("libvendor.so", 0xFFFFFFFFu, buffer(c.pin));
        EXPECT_TRUE(sensitive(info.getPin())) << c.name << ": from construction";
        std::unique_ptr<PYXKRYAttachInfo::OBJECT> dup(info.duplicate());
        PYXKRYAttachInfo::PKCS11& d = static_cast<PYXKRYAttachInfo::PKCS11&>(*dup);
        PYXKRYAttachInfo::PKCS11 assigned("other", 1, buffer("other-pin"));
        assigned = info;
        for (const PYXKRYAttachInfo::PKCS11* p : {&d, &assigned}) {
            EXPECT_EQ("libvendor.so", str(p->getDllName())) << c.name;
            EXPECT_EQ(0xFFFFFFFFu, p->getSlotId()) << c.name;
            EXPECT_EQ(c.pin, bytes(p->getPin())) << c.name;
            EXPECT_TRUE(sensitive(p->getPin())) << c.name;
        }
        assigned.setPin(buffer("new"));
        assigned.setSlotId(7);
        assigned.setDllName("x.so");
        EXPECT_TRUE(sensitive(assigned.getPin()));
        EXPECT_EQ(7u, assigned.getSlotId());
        EXPECT_EQ(c.pin, bytes(info.getPin()));
    }
}

TEST(PYXKRYAttachInfo, SecretBytesAreWipedAtTheirLastRelease) {
    const std::string pin = "PIN-0123456789-PIN";
    const std::string password = "PWD-9876543210-PWD";
    coretest::HeapSpy spy;
    {
        PYXBuffer given = buffer(pin);
        PYXKRYAttachInfo::PKCS11 info("lib.so", 1, given);
        std::unique_ptr<PYXKRYAttachInfo::OBJECT> dup(info.duplicate());
        PYXKRYAttachInfo::PKCS11 assigned("lib.so", 2, PYXBuffer());
        assigned = info;
        PYXKRYAttachInfo::PKCS11 set("lib.so", 3, PYXBuffer());
        set.setPin(buffer(pin));

        PYXKRYAttachInfo::CDSA_CSP csp(buffer("guid"), buffer("user"), buffer(password));
        PYXKRYAttachInfo::CDSA_CSP cspCopy(csp);
        PYXKRYAttachInfo::ORVO_SOFTWARE_CSP orvo;
        orvo.setLoginPassword(buffer(password));
        EXPECT_TRUE(sensitive(orvo.getLoginPassword()));
        EXPECT_TRUE(sensitive(cspCopy.getLoginPassword()));
        EXPECT_FALSE(sensitive(csp.getGUID())) << "only the password is a secret";
        EXPECT_FALSE(sensitive(csp.getLoginUserID()));
    }
    EXPECT_FALSE(spy.freedBlocks.empty());
    for (const std::string& block : spy.freedBlocks) {
        EXPECT_EQ(std::string::npos, block.find(pin)) << "a PIN left in freed memory";
        EXPECT_EQ(std::string::npos, block.find(password)) << "a password left in freed memory";
    }
}

TEST(PYXKRYAttachInfo, CSPCopiesKeepTheThreeBuffers) {
    PYXKRYAttachInfo::CDSA_CSP csp(buffer("g"), buffer("u"), buffer("p"));
    std::unique_ptr<PYXKRYAttachInfo::OBJECT> dup(csp.duplicate());
    PYXKRYAttachInfo::CDSA_CSP& d = static_cast<PYXKRYAttachInfo::CDSA_CSP&>(*dup);
    EXPECT_EQ("g", bytes(d.getGUID()));
    EXPECT_EQ("u", bytes(d.getLoginUserID()));
    EXPECT_EQ("p", bytes(d.getLoginPassword()));
    PYXKRYAttachInfo::ORVO_SOFTWARE_CSP orvo;
    EXPECT_EQ(0u, orvo.getGUID().getLength());
    orvo.setGUID(buffer("G"));
    orvo.setLoginUserID(buffer("U"));
    std::unique_ptr<PYXKRYAttachInfo::OBJECT> orvoDup(orvo.duplicate());
    const PYXKRYAttachInfo::CDSA_CSP& o = static_cast<const PYXKRYAttachInfo::CDSA_CSP&>(*orvoDup);
    EXPECT_EQ("G", bytes(o.getGUID()));
    EXPECT_EQ("U", bytes(o.getLoginUserID()));
    std::unique_ptr<PYXKRYAttachInfo::OBJECT> soft(PYXKRYAttachInfo::SOFTWARE().duplicate());
    EXPECT_EQ("PYXKRYAttachInfo::SOFTWARE", str(soft->getInstanceName()));
}

TEST(PYXDIRConnectInfo, CopiesKeepTheirOwnSensitivePassword) {
    const std::string password = "dir-password-42";
    coretest::HeapSpy spy;
    {
        PYXDIRConnectInfo::LDAP info("ldap.invalid", 636, "cn=admin", view(password),
                                     static_cast<PYXDIRConnectInfo::LDAPVersion>(3),
                                     static_cast<PYXDIRConnectInfo::LDAPErrorLevel>(2));
        EXPECT_TRUE(sensitive(info.getUserPassword()));
        PYXDIRConnectInfo::LDAP copy(info);
        std::unique_ptr<PYXDIRConnectInfo::OBJECT> dup(info.duplicate());
        const PYXDIRConnectInfo::LDAP& d = static_cast<const PYXDIRConnectInfo::LDAP&>(*dup);
        for (const PYXDIRConnectInfo::LDAP* c :
             {static_cast<const PYXDIRConnectInfo::LDAP*>(&copy), &d}) {
            EXPECT_EQ(password, bytes(c->getUserPassword()));
            EXPECT_TRUE(sensitive(c->getUserPassword()));
            EXPECT_NE(info.getUserPassword().getValue(), c->getUserPassword().getValue())
                << "a password body of its own";
            EXPECT_EQ(3, c->getVersion());
            EXPECT_EQ(2, c->getErrorLevel());
            EXPECT_EQ(636, c->getPortNumber());
            EXPECT_EQ("ldap.invalid", str(PYXString(c->getHostName())));
            EXPECT_EQ("cn=admin", str(PYXString(c->getUserDN())));
        }
        PYXDIRConnectInfo::LDAP assigned("h", 1, "u", view("x"),
                                         PYXDIRConnectInfo::LDAP_VERSION_DEFAULT,
                                         PYXDIRConnectInfo::LDAP_ERRORLEVEL_DEFAULT);
        assigned = info;
        EXPECT_EQ(info.getUserPassword().getValue(), assigned.getUserPassword().getValue())
            << "assignment shares the password body";
        EXPECT_EQ(3, assigned.getVersion());
        assigned.setUserPassword(view("replaced"));
        EXPECT_TRUE(sensitive(assigned.getUserPassword()));
        EXPECT_EQ(password, bytes(info.getUserPassword()));
        assigned.setUserPassword(view(""));
        EXPECT_EQ("replaced", bytes(assigned.getUserPassword())) << "an empty view changes nothing";
    }
    for (const std::string& block : spy.freedBlocks)
        EXPECT_EQ(std::string::npos, block.find(password)) << "a password left in freed memory";
}

TEST(PYXDIRManager, ValidateConnectionIsTrueUnlessOverridden) {
    EmptyDir dir;
    EXPECT_TRUE(dir.validateConnection());
}
