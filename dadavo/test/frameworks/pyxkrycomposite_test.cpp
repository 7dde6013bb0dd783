// The composite algorithm factory over scripted providers, a stand-in for
// the software provider's entry and the in-memory test token.
#include "pyxkrycompositealgorithmfactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coretestsupport.h"
#include "krytestutil.h"
#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "testsupport.h"
#include "testtoken.h"

using krytest::SoftwareStandIn;
using Composite = PYXKRYCompositeAlgorithmFactory;
using MethodID = PYXKRYCompositeAlgorithmFactory::AlgorithmFactoryMethodID;

namespace {

const MethodID kSHA1 = Composite::ID_SHA1_DigestAlgorithm;
const MethodID kMD5 = Composite::ID_MD5_DigestAlgorithm;

MethodID id(int n) {
    return static_cast<MethodID>(n);
}

std::string digest_of(PYXKRYDigestAlgorithm* d) {
    if (!d)
        return "null";
    std::unique_ptr<PYXKRYDigestAlgorithm> owned(d);
    PYXBuffer b = d->digestData(PYXASNCBuffer());
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

std::shared_ptr<coretest::FactoryScript> fresh_script() {
    return std::make_shared<coretest::FactoryScript>();
}

// Attaches a scripted software provider over script.
const PYXKRYAlgorithmFactory* attach(Composite& c,
                                     std::shared_ptr<coretest::FactoryScript> script) {
    SoftwareStandIn::state().nextScript = std::move(script);
    return c.attachImpl(PYXKRYAttachInfo::SOFTWARE());
}

// Registers the test token's entry for the life of the object.
struct TokenEntry {
    TokenEntry() {
        testtoken::reset();
        PYXLibraryManager::addLibEntry("pyxpkcs11", &testtoken::pkcs11_entry);
    }
    ~TokenEntry() { PYXLibraryManager::removeLibEntries(&testtoken::pkcs11_entry); }
};

PYXBuffer pin(const std::string& text) {
    return PYXBuffer(static_cast<unsigned>(text.size()),
                     reinterpret_cast<const unsigned char*>(text.data()));
}

}  // namespace

TEST(PYXKRYComposite, FirstMakeAttachesOneSoftwareProvider) {
    SoftwareStandIn software;
    krytest::offer_sha1(*SoftwareStandIn::state().nextScript);
    Composite c;
    EXPECT_EQ(0, SoftwareStandIn::state().attaches);
    EXPECT_EQ("digest", digest_of(c.make_SHA1_DigestAlgorithm()));
    EXPECT_EQ(1, SoftwareStandIn::state().attaches);
    const PYXKRYAlgorithmFactory* attached = SoftwareStandIn::state().lastMade;
    EXPECT_EQ(attached, c.getLastImplHandler(kSHA1));
    EXPECT_EQ(nullptr, c.getImplHandler(kSHA1));
    EXPECT_EQ(nullptr, c.getLastImplHandler(kMD5));

    // A method nobody offers answers null and leaves its last handler alone.
    EXPECT_EQ(nullptr, c.make_MD5_DigestAlgorithm());
    EXPECT_EQ(nullptr, c.getLastImplHandler(kMD5));
    EXPECT_EQ(1, SoftwareStandIn::state().attaches) << "attached once";
}

TEST(PYXKRYComposite, FirstAnswerWinsUnlessAPreferredHandlerIsSet) {
    SoftwareStandIn software;
    auto a = fresh_script(), b = fresh_script();
    krytest::offer_sha1(*a, "A");
    krytest::offer_sha1(*b, "B");
    Composite c;
    const PYXKRYAlgorithmFactory* fa = attach(c, a);
    const PYXKRYAlgorithmFactory* fb = attach(c, b);

    struct Step {
        const char* name;
        const PYXKRYAlgorithmFactory* preferred;
        bool bOffers;
        std::string answer;
        int aCalls, bCalls;  // calls of this step
        const PYXKRYAlgorithmFactory* last;
    };
    const Step steps[] = {
        {"A answers first", nullptr, true, "A", 1, 0, fa},
        {"B preferred answers alone", fb, true, "B", 0, 1, fb},
        {"B preferred answers null alone", fb, false, "null", 0, 1, fb},
        {"cleared: A again", nullptr, false, "A", 1, 0, fa},
        {"A preferred while B offers", fa, true, "A", 1, 0, fa},
    };
    for (const Step& s : steps) {
        c.setImplHandler(kSHA1, s.preferred);
        ASSERT_EQ(s.preferred, c.getImplHandler(kSHA1)) << s.name;
        if (s.bOffers)
            krytest::offer_sha1(*b, "B");
        else
            b->answers.erase("make_SHA1_DigestAlgorithm");
        int aBefore = a->count("make_SHA1_DigestAlgorithm");
        int bBefore = b->count("make_SHA1_DigestAlgorithm");
        EXPECT_EQ(s.answer, digest_of(c.make_SHA1_DigestAlgorithm())) << s.name;
        EXPECT_EQ(s.aCalls, a->count("make_SHA1_DigestAlgorithm") - aBefore) << s.name;
        EXPECT_EQ(s.bCalls, b->count("make_SHA1_DigestAlgorithm") - bBefore) << s.name;
        EXPECT_EQ(s.last, c.getLastImplHandler(kSHA1)) << s.name;
    }
    EXPECT_EQ(2, SoftwareStandIn::state().attaches) << "no implicit attach once attached";
}

TEST(PYXKRYComposite, HandlerRangesAndValidity) {
    SoftwareStandIn software;
    Composite c;
    const PYXKRYAlgorithmFactory* attached = attach(c, fresh_script());
    coretest::ScriptedFactory stranger;
    c.setImplHandler(kSHA1, attached);

    struct Case {
        const char* name;
        int method;
        const PYXKRYAlgorithmFactory* factory;
    };
    const Case refused[] = {
        {"a factory that is not attached", kSHA1, &stranger},
        {"method 0", 0, attached},
        {"method 43", 43, attached},
        {"method -1", -1, attached},
    };
    for (const Case& r : refused) {
        c.setImplHandler(id(r.method), r.factory);
        EXPECT_EQ(attached, c.getImplHandler(kSHA1)) << r.name;
        for (int m = 1; m <= 42; ++m)
            if (m != kSHA1) {
                EXPECT_EQ(nullptr, c.getImplHandler(id(m))) << r.name << " method " << m;
            }
    }
    for (int m : {0, 43, -1, 1000}) {
        EXPECT_EQ(nullptr, c.getImplHandler(id(m))) << m;
        EXPECT_EQ(nullptr, c.getLastImplHandler(id(m))) << m;
    }
    c.setImplHandler(Composite::ID_BASE64_DecodeAlgorithm, attached);
    EXPECT_EQ(attached, c.getImplHandler(id(42)));
    c.setImplHandler(kSHA1, nullptr);
    EXPECT_EQ(nullptr, c.getImplHandler(kSHA1)) << "null clears";
}

TEST(PYXKRYComposite, MethodIdentifiersFollowTheSlotOrder) {
    EXPECT_EQ(1, Composite::ID_Default_RandomDataGenAlgorithm);
    EXPECT_EQ(2, Composite::ID_RSA_PublicKeyGenAlgorithm);
    EXPECT_EQ(17, Composite::ID_SHA1_DigestAlgorithm);
    EXPECT_EQ(29, Composite::ID_RSAPKCS_EncryptionAlgorithm);
    EXPECT_EQ(35, Composite::ID_RSAPKCS_DecryptionAlgorithm);
    EXPECT_EQ(42, Composite::ID_BASE64_DecodeAlgorithm);

    // Every make operation forwards to its own make operation and records
    // the answer under its own identifier.
    SoftwareStandIn software;
    auto script = fresh_script();
    const char* const names[] = {
        "make_Default_RandomDataGenAlgorithm",
        "make_RSA_PublicKeyGenAlgorithm",
        "make_DSA_PublicKeyGenAlgorithm",
        "make_DES_SecretKeyGenAlgorithm",
        "make_DES2KEY_SecretKeyGenAlgorithm",
        "make_DES3KEY_SecretKeyGenAlgorithm",
        "make_RC2_SecretKeyGenAlgorithm",
        "make_RC4_SecretKeyGenAlgorithm",
        "make_PBEDESWithMD2_SecretKeyGenAlgorithm",
        "make_PBEDESWithMD5_SecretKeyGenAlgorithm",
        "make_PBEDESWithSHA1_SecretKeyGenAlgorithm",
        "make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm",
        "make_PFXRC2WithSHA1_SecretKeyGenAlgorithm",
        "make_PFXRC4WithSHA1_SecretKeyGenAlgorithm",
        "make_MD2_DigestAlgorithm",
        "make_MD5_DigestAlgorithm",
        "make_SHA1_DigestAlgorithm",
        "make_MD2_KeyedDigestAlgorithm",
        "make_MD5_KeyedDigestAlgorithm",
        "make_SHA1_KeyedDigestAlgorithm",
        "make_MD2WithRSA_SignatureAlgorithm",
        "make_MD5WithRSA_SignatureAlgorithm",
        "make_SHA1WithRSA_SignatureAlgorithm",
        "make_SHA1WithDSA_SignatureAlgorithm",
        "make_MD2WithRSA_VerificationAlgorithm",
        "make_MD5WithRSA_VerificationAlgorithm",
        "make_SHA1WithRSA_VerificationAlgorithm",
        "make_SHA1WithDSA_VerificationAlgorithm",
        "make_RSAPKCS_EncryptionAlgorithm",
        "make_DESCBCIV8_EncryptionAlgorithm",
        "make_DES2KEYEDECBCIV8_EncryptionAlgorithm",
        "make_DES3KEYEDECBCIV8_EncryptionAlgorithm",
        "make_RC2CBCIV8_EncryptionAlgorithm",
        "make_RC4_EncryptionAlgorithm",
        "make_RSAPKCS_DecryptionAlgorithm",
        "make_DESCBCIV8_DecryptionAlgorithm",
        "make_DES2KEYEDECBCIV8_DecryptionAlgorithm",
        "make_DES3KEYEDECBCIV8_DecryptionAlgorithm",
        "make_RC2CBCIV8_DecryptionAlgorithm",
        "make_RC4_DecryptionAlgorithm",
        "make_BASE64_EncodeAlgorithm",
        "make_BASE64_DecodeAlgorithm",
    };
    static_assert(sizeof names / sizeof names[0] == 42, "one name per method");
    Composite c;
    attach(c, script);
    std::string b = "12345678";
    PYXASNCBuffer v(reinterpret_cast<unsigned char*>(&b[0]), 8);
    PYXKRYKey k;
    PYXKRYAlgorithmFactory& f = c;
    delete f.make_Default_RandomDataGenAlgorithm(nullptr);
    delete f.make_RSA_PublicKeyGenAlgorithm(1024);
    delete f.make_DSA_PublicKeyGenAlgorithm(1024);
    delete f.make_DES_SecretKeyGenAlgorithm();
    delete f.make_DES2KEY_SecretKeyGenAlgorithm();
    delete f.make_DES3KEY_SecretKeyGenAlgorithm();
    delete f.make_RC2_SecretKeyGenAlgorithm(128);
    delete f.make_RC4_SecretKeyGenAlgorithm(128);
    delete f.make_PBEDESWithMD2_SecretKeyGenAlgorithm(v, v, 1);
    delete f.make_PBEDESWithMD5_SecretKeyGenAlgorithm(v, v, 1);
    delete f.make_PBEDESWithSHA1_SecretKeyGenAlgorithm(v, v, 1);
    delete f.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(v, v, 1);
    delete f.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(40, v, v, 1);
    delete f.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(40, v, v, 1);
    delete f.make_MD2_DigestAlgorithm();
    delete f.make_MD5_DigestAlgorithm();
    delete f.make_SHA1_DigestAlgorithm();
    delete f.make_MD2_KeyedDigestAlgorithm(v);
    delete f.make_MD5_KeyedDigestAlgorithm(v);
    delete f.make_SHA1_KeyedDigestAlgorithm(v);
    delete f.make_MD2WithRSA_SignatureAlgorithm(k);
    delete f.make_MD5WithRSA_SignatureAlgorithm(k);
    delete f.make_SHA1WithRSA_SignatureAlgorithm(k);
    delete f.make_SHA1WithDSA_SignatureAlgorithm(k);
    delete f.make_MD2WithRSA_VerificationAlgorithm(k);
    delete f.make_MD5WithRSA_VerificationAlgorithm(k);
    delete f.make_SHA1WithRSA_VerificationAlgorithm(k);
    delete f.make_SHA1WithDSA_VerificationAlgorithm(k);
    delete f.make_RSAPKCS_EncryptionAlgorithm(k);
    delete f.make_DESCBCIV8_EncryptionAlgorithm(k, v, true);
    delete f.make_DES2KEYEDECBCIV8_EncryptionAlgorithm(k, v, true);
    delete f.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(k, v, true);
    delete f.make_RC2CBCIV8_EncryptionAlgorithm(k, v, true);
    delete f.make_RC4_EncryptionAlgorithm(k);
    delete f.make_RSAPKCS_DecryptionAlgorithm(k, &v);
    delete f.make_DESCBCIV8_DecryptionAlgorithm(k, v, true, &v);
    delete f.make_DES2KEYEDECBCIV8_DecryptionAlgorithm(k, v, true, &v);
    delete f.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(k, v, true, &v);
    delete f.make_RC2CBCIV8_DecryptionAlgorithm(k, v, true, &v);
    delete f.make_RC4_DecryptionAlgorithm(k, &v);
    delete f.make_BASE64_EncodeAlgorithm();
    delete f.make_BASE64_DecodeAlgorithm();
    for (const char* n : names) EXPECT_EQ(1, script->count(n)) << n;
    EXPECT_EQ(&v, script->lastExtra) << "the trailing buffer is passed on";
}

TEST(PYXKRYComposite, DuplicateCopiesProvidersAndMovesPreferredHandlers) {
    SoftwareStandIn software;
    auto a = fresh_script(), b = fresh_script();
    krytest::offer_sha1(*a, "A");
    krytest::offer_sha1(*b, "B");
    a->answers["make_MD5_DigestAlgorithm"] = [] { return new krytest::StubDigest("A5"); };
    b->answers["make_MD5_DigestAlgorithm"] = [] { return new krytest::StubDigest("B5"); };
    auto c = std::make_unique<Composite>();
    const PYXKRYAlgorithmFactory* fa = attach(*c, a);
    const PYXKRYAlgorithmFactory* fb = attach(*c, b);
    c->setImplHandler(kSHA1, fb);
    c->setImplHandler(Composite::ID_BASE64_EncodeAlgorithm, fa);
    digest_of(c->make_SHA1_DigestAlgorithm());
    digest_of(c->make_MD5_DigestAlgorithm());

    std::unique_ptr<PYXKRYAlgorithmFactory> copy(c->duplicate());
    ASSERT_TRUE(copy->isKindOf("PYXKRYCompositeAlgorithmFactory"));
    auto* d = static_cast<Composite*>(copy.get());
    EXPECT_EQ(1, a->duplicates);
    EXPECT_EQ(1, b->duplicates);
    EXPECT_EQ(2, a->live);
    EXPECT_EQ(2, b->live);
    const PYXKRYAlgorithmFactory* db = d->getImplHandler(kSHA1);
    const PYXKRYAlgorithmFactory* da = d->getImplHandler(Composite::ID_BASE64_EncodeAlgorithm);
    EXPECT_NE(nullptr, db);
    EXPECT_NE(nullptr, da);
    EXPECT_NE(fb, db) << "the copy's own duplicate";
    EXPECT_NE(fa, da);
    EXPECT_NE(da, db);
    for (int m = 1; m <= 42; ++m) {
        EXPECT_EQ(nullptr, d->getLastImplHandler(id(m))) << "method " << m;
        if (m != kSHA1 && m != Composite::ID_BASE64_EncodeAlgorithm) {
            EXPECT_EQ(nullptr, d->getImplHandler(id(m))) << "method " << m;
        }
    }
    // The same order: A's copy answers MD5 first; B's copy answers SHA-1.
    EXPECT_EQ("A5", digest_of(d->make_MD5_DigestAlgorithm()));
    EXPECT_EQ(da, d->getLastImplHandler(kMD5));
    EXPECT_EQ("B", digest_of(d->make_SHA1_DigestAlgorithm()));
    EXPECT_EQ(db, d->getLastImplHandler(kSHA1));
    EXPECT_EQ(2, SoftwareStandIn::state().attaches) << "the copy attaches nothing";

    c.reset();
    EXPECT_EQ(1, a->live) << "the original deleted its own providers only";
    EXPECT_EQ("B", digest_of(d->make_SHA1_DigestAlgorithm()));
    copy.reset();
    EXPECT_EQ(0, a->live);
    EXPECT_EQ(0, b->live);
}

TEST(PYXKRYComposite, AFailingDuplicateLeavesNoPartialCopy) {
    SoftwareStandIn software;
    auto a = fresh_script(), b = fresh_script(), z = fresh_script();
    Composite c;
    attach(c, a);
    attach(c, b);
    SoftwareStandIn::state().uncopyable = true;
    attach(c, z);
    try {
        delete c.duplicate();
        ADD_FAILURE() << "the provider's exception passes on";
    } catch (const PYXKRYException& e) {
        EXPECT_EQ(PYXKRY_ERR_ALGORITHM_INIT_FAILED, e.getError());
    }
    EXPECT_EQ(1, a->duplicates);
    EXPECT_EQ(1, b->duplicates);
    EXPECT_EQ(1, a->live) << "the copies made before the failure are deleted";
    EXPECT_EQ(1, b->live);
    EXPECT_EQ(1, z->live);
}

TEST(PYXKRYComposite, NoEntryAnswerIs572003WithAnEmptyMessage) {
    SoftwareStandIn software;
    SoftwareStandIn::state().answerNull = true;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    Composite c;
    const Case cases[] = {
        {"attachImpl", [&] { c.attachImpl(PYXKRYAttachInfo::SOFTWARE()); }},
        {"first make", [&] { delete c.make_SHA1_DigestAlgorithm(); }},
        {"getDefaultImpl", [] { Composite::getDefaultImpl(); }},
    };
    for (const Case& k : cases) {
        try {
            k.call();
            ADD_FAILURE() << k.name << ": no exception";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(PYXKRY_ERR_INVALID_IMPL_LIBRARY, e.getError()) << k.name;
            EXPECT_STREQ("", e.getMessage().c_str()) << k.name;
        }
    }
    SoftwareStandIn::state().answerNull = false;
    krytest::offer_sha1(*SoftwareStandIn::state().nextScript);
    EXPECT_EQ("digest", digest_of(c.make_SHA1_DigestAlgorithm())) << "nothing was appended";
    EXPECT_EQ(1, SoftwareStandIn::state().attaches);
}

TEST(PYXKRYComposite, DefaultImplIsTheEntrysAnswerToNull) {
    SoftwareStandIn software;
    EXPECT_EQ(SoftwareStandIn::state().defaultFactory.get(), Composite::getDefaultImpl());
    EXPECT_EQ(0, SoftwareStandIn::state().attaches);
}

TEST(PYXKRYComposite, Pkcs11Attach) {
    TokenEntry token;
    SoftwareStandIn software;
    struct Case {
        const char* name;
        std::uint32_t slot;
        std::string pin;
        int logins;
        int error;  // 0, or the code of the exception that passes on
        const char* message;
    };
    const Case cases[] = {
        {"empty PIN: no login", 1, "", 0, 0, ""},
        {"PIN: one login", 3, "1234", 1, 0, ""},
        {"unknown slot", 7, "1234", 0, PYX_ERR_INVALID_ARGUMENT, "Invalid Slot Id"},
    };
    for (const Case& k : cases) {
        testtoken::reset();
        krytest::offer_sha1(*testtoken::library()->script, "token");
        krytest::offer_sha1(*SoftwareStandIn::state().nextScript, "software");
        Composite c;
        const PYXKRYAlgorithmFactory* f = nullptr;
        try {
            f = c.attachImpl(PYXKRYAttachInfo::PKCS11("token.so", k.slot, pin(k.pin)));
            EXPECT_EQ(0, k.error) << k.name << ": no exception";
        } catch (const PYXException& e) {
            EXPECT_EQ(k.error, e.getError()) << k.name;
            EXPECT_EQ(std::string(k.message), e.getMessage().c_str()) << k.name;
        }
        const testtoken::Counters& n = testtoken::counters();
        EXPECT_EQ(k.logins, n.logins) << k.name;
        EXPECT_EQ(1, n.managersMade) << k.name;
        EXPECT_EQ(n.managersMade, n.managersDeleted) << k.name;
        EXPECT_EQ(n.slotManagersMade, n.slotManagersDeleted) << k.name;
        EXPECT_EQ("token.so", n.lastDllName) << k.name;
        // The token's factory answers; with nothing appended the software
        // provider is attached instead.
        std::string expected = k.error ? "software" : "token";
        EXPECT_EQ(expected, digest_of(c.make_SHA1_DigestAlgorithm())) << k.name;
        if (!k.error) {
            EXPECT_EQ(f, c.getLastImplHandler(kSHA1)) << k.name;
        }
        EXPECT_EQ(k.error ? 1 : 0, SoftwareStandIn::state().attaches.exchange(0)) << k.name;
    }
}

TEST(PYXKRYComposite, Pkcs11LoginFailureStillDeletesBothManagers) {
    TokenEntry token;
    testtoken::library()->slots[0].pin = pin("right");
    Composite c;
    EXPECT_ANY_THROW(c.attachImpl(PYXKRYAttachInfo::PKCS11("token.so", 1, pin("wrong"))));
    const testtoken::Counters& n = testtoken::counters();
    EXPECT_EQ(1, n.logins);
    EXPECT_EQ(0, n.factoriesMade);
    EXPECT_EQ(n.managersMade, n.managersDeleted);
    EXPECT_EQ(1, n.slotManagersMade);
    EXPECT_EQ(1, n.slotManagersDeleted);
}

TEST(PYXKRYComposite, SixteenFirstRequestsAtOnceAttachOneProvider) {
    SoftwareStandIn software;
    SoftwareStandIn::state().shared = true;
    const int kThreads = 16;
    for (int round = 0; round < 20; ++round) {
        SoftwareStandIn::state().attaches = 0;
        Composite c;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                ++ready;
                while (!go.load()) std::this_thread::yield();
                PYXKRYDigestAlgorithm* d = c.make_SHA1_DigestAlgorithm();
                if (d)
                    ++answered;
                delete d;
                (void)c.getLastImplHandler(kSHA1);
            });
        }
        while (ready.load() != kThreads) std::this_thread::yield();
        go = true;
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(1, SoftwareStandIn::state().attaches) << "round " << round;
        EXPECT_EQ(kThreads, answered.load()) << "round " << round;
        EXPECT_EQ(SoftwareStandIn::state().lastMade.load(), c.getLastImplHandler(kSHA1));
    }
}

TEST(PYXKRYComposite, TraceRecordsNameTheOperations) {
    SoftwareStandIn software;
    krytest::offer_sha1(*SoftwareStandIn::state().nextScript);
    pyxtest::TempDir dir;
    std::string path = dir.file("composite.trc");
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, PYXTRACE_KRY, 0xFFFFFFFFul, path.c_str(), 1 << 20, 1);
        coretest::DefaultTrace use(&trace);
        Composite c;
        digest_of(c.make_SHA1_DigestAlgorithm());
        c.setImplHandler(kSHA1, nullptr);
        c.getImplHandler(kSHA1);
        c.getLastImplHandler(kSHA1);
        delete c.duplicate();
        Composite::getDefaultImpl();
    }
    std::vector<std::string> entries;
    for (const coretest::TraceRecord& r : coretest::read_trace(path).records) {
        if (r.event != PYXTRACE_ENTRY)
            continue;
        entries.push_back(r.text);
        EXPECT_EQ("pyxkrycompositealgorithmfactory", r.file) << r.text;
    }
    const std::vector<std::string> expected = {
        "PYXKRYCompositeAlgorithmFactory::ctor",
        "PYXKRYCompositeAlgorithmFactoryAttributes::ctor",
        "make_SHA1_DigestAlgorithm",
        "attachImpl(SOFTWARE)",
        "getAlgorithmFactory",
        "setLastImplHandler",
        "setImplHandler",
        "isAlgorithmFactoryValid",
        "getImplHandler",
        "getLastImplHandler",
        "duplicate",
        "PYXKRYCompositeAlgorithmFactory::ctor",
        "PYXKRYCompositeAlgorithmFactoryAttributes::ctor",
        "PYXKRYCompositeAlgorithmFactory::dtor",
        "PYXKRYCompositeAlgorithmFactoryAttributes::dtor",
        "getDefaultImpl",
        "getAlgorithmFactory",
        "PYXKRYCompositeAlgorithmFactory::dtor",
        "PYXKRYCompositeAlgorithmFactoryAttributes::dtor",
    };
    EXPECT_EQ(expected, entries);
}

TEST(PYXKRYComposite, ClassNames) {
    Composite c;
    EXPECT_TRUE(c.isKindOf("PYXKRYCompositeAlgorithmFactory"));
    EXPECT_TRUE(c.isKindOf("PYXKRYAlgorithmFactory"));
    EXPECT_FALSE(c.isKindOf("ScriptedFactory"));
    EXPECT_STREQ("PYXKRYCompositeAlgorithmFactory", c.getInstanceName().c_str());
}
