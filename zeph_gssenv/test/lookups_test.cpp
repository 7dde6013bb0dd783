// The environment manager's certificate and key lookups: which record
// answers, and that every answer is a copy.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "asnbuffer.h"
#include "envtestutil.h"
#include "pyxasnutility.h"
#include "pyxkrykey.h"
#include "pyxzephnames.h"

using namespace zephenvtest;

namespace {

std::string subjectOf(const PYXASNx509Certificate& c) {
    return PYXASNUtility::getDEREncoding(c.tbsCertificate.subject).getLength()
               ? std::string(reinterpret_cast<const char*>(
                                 PYXASNUtility::getDEREncoding(c.tbsCertificate.subject).getValue()),
                             PYXASNUtility::getDEREncoding(c.tbsCertificate.subject).getLength())
               : std::string();
}

bool sameSubject(const PYXASNx509Certificate& c, const char* name) {
    return subjectOf(c) == subjectOf(*Keyrings::get().cert(name));
}

// The core's RFC 1779 text of a certificate's subject.
std::string dnText(const char* name) {
    auto c = Keyrings::get().cert(name);
    PYXASNx500Name subject;
    PYXASNUtility::setDEREncoding(PYXASNUtility::getDEREncoding(c->tbsCertificate.subject).get(),
                                  subject);
    subject.set_syntax_1779();
    PYXASNBuffer utf8;
    subject.get_value_UTF8(utf8);
    PYXBuffer b(utf8);
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

std::unique_ptr<PYXZEPHInternalName> nameOf(const std::string& text) {
    auto n = std::make_unique<PYXZEPHInternalName>();
    gss_buffer_desc b = {text.size(), const_cast<char*>(text.c_str())};
    EXPECT_EQ(n->Set(nullptr, &b), 0u);
    return n;
}

TEST(Lookups, SignerIsTheFirstElementAbleToSign) {
    struct Case {
        const char* name;
        const char* kdb;
        const char* label;
        unsigned status;
        const char* signer;
    } cases[] = {
        {"all keys: the digitalSignature one first", "keys.kdb", nullptr, 0, "signer"},
        {"nonRepudiation", "keys.kdb", "nonrep", 0, "nonrep"},
        {"no KeyUsage", "keys.kdb", "plain", 0, "plain"},
        {"keyEncipherment only", "kenc.kdb", nullptr, PYXZEPH_NO_CERTIFICATE, nullptr},
        {"dataEncipherment only", "keys.kdb", "denc", PYXZEPH_NO_CERTIFICATE, nullptr},
    };
    for (const Case& k : cases) {
        Container c(k.kdb);
        std::uint32_t env = c.environment(c.credential(0x78, -1, k.label));
        for (int round = 0; round < 2; ++round) {
            PYXASNx509Certificate* cert = nullptr;
            PYXKRYKey* key = nullptr;
            EXPECT_EQ(managers().getENMgr().getSignerInfoFromCred(env, cert, key), k.status)
                << k.name;
            std::unique_ptr<PYXASNx509Certificate> certOwner(cert);
            std::unique_ptr<PYXKRYKey> keyOwner(key);
            if (!k.signer) {
                EXPECT_EQ(cert, nullptr) << k.name;
                continue;
            }
            ASSERT_NE(cert, nullptr) << k.name;
            ASSERT_NE(key, nullptr) << k.name;
            EXPECT_TRUE(sameSubject(*cert, k.signer)) << k.name;
            EXPECT_EQ(key->getType(), PYXKRYKey::TYPE_PRIVATE) << k.name;
        }
    }
    EXPECT_EQ([] {
        PYXASNx509Certificate* c = nullptr;
        PYXKRYKey* k = nullptr;
        return managers().getENMgr().getSignerInfoFromCred(0xBEEFu, c, k);
    }(),
              PYXZEPH_NOT_FOUND);
}

TEST(Lookups, IssuerAndSerialInTheCredential) {
    Container c("keys.kdb");
    std::uint32_t env = c.environment(c.credential(0x78));
    struct Case {
        const char* name;
        const char* of;
        unsigned status;
    } cases[] = {
        {"a key of the credential", "denc", 0},
        {"a certificate without a key", "peer", PYXZEPH_NO_CERTIFICATE},
        {"not in the database", "stranger", PYXZEPH_NO_CERTIFICATE},
    };
    for (const Case& k : cases) {
        auto wanted = Keyrings::get().cert(k.of);
        PYXASNx509Certificate* cert = nullptr;
        PYXKRYKey* key = nullptr;
        PYXASNBuffer* label = nullptr;
        EXPECT_EQ(managers().getENMgr().getInfoByIssuerAndSNFromCred(
                      env, wanted->tbsCertificate.issuer, wanted->tbsCertificate.serialNumber,
                      cert, key, label),
                  k.status)
            << k.name;
        std::unique_ptr<PYXASNx509Certificate> a(cert);
        std::unique_ptr<PYXKRYKey> b(key);
        std::unique_ptr<PYXASNBuffer> l(label);
        if (k.status != 0)
            continue;
        ASSERT_TRUE(cert && key && label) << k.name;
        EXPECT_TRUE(sameSubject(*cert, k.of)) << k.name;
        PYXBuffer text(*label);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.getValue()), text.getLength()),
                  k.of);
    }
}

TEST(Lookups, IssuerAndSerialAmongAllRecordsLastMatchWins) {
    // A second record of peer's issuer and serial whose subject is kenc's.
    auto records = Keyrings::get().records("keys.kdb");
    auto copy = std::make_unique<PYXASNKeyRecord>();
    for (unsigned i = 0; i < records->size(); ++i)
        if (PYXZEPHContainerUtility::labelOf(*(*records)[i]) == "peer")
            PYXASNUtility::setDEREncoding(PYXASNUtility::getDEREncoding(*(*records)[i]).get(),
                                          *copy);
    copy->label.select(0);
    copy->label.printableString.set_value_C("peer2");
    auto kenc = Keyrings::get().cert("kenc");
    PYXASNUtility::setDEREncoding(PYXASNUtility::getDEREncoding(kenc->tbsCertificate.subject).get(),
                                  copy->getCertificate().tbsCertificate.subject);
    records->push_back(copy.release());
    Container c("keys.kdb", std::move(records));
    std::uint32_t env = c.environment(c.credential(0x78));
    auto peer = Keyrings::get().cert("peer");
    PYXASNx509Certificate filled;
    ASSERT_EQ(managers().getENMgr().getCertByIssuerAndSNFromAllCert(
                  env, peer->tbsCertificate.issuer, peer->tbsCertificate.serialNumber, filled),
              0u);
    EXPECT_TRUE(sameSubject(filled, "kenc"));
    auto stranger = Keyrings::get().cert("stranger");
    EXPECT_EQ(managers().getENMgr().getCertByIssuerAndSNFromAllCert(
                  env, stranger->tbsCertificate.issuer, stranger->tbsCertificate.serialNumber,
                  filled),
              PYXZEPH_NO_CERTIFICATE);
}

TEST(Lookups, ByLabelAmongAllRecords) {
    // nonrep's record labelled "signer" too: the later record answers.
    auto records = Keyrings::get().records("keys.kdb");
    for (unsigned i = 0; i < records->size(); ++i) {
        PYXASNKeyRecord& r = *(*records)[i];
        if (PYXZEPHContainerUtility::labelOf(r) == "nonrep") {
            r.label.select(0);
            r.label.printableString.set_value_C("signer");
        }
    }
    Container c("keys.kdb", std::move(records));
    std::uint32_t env = c.environment(c.credential(0x08, -1, "kenc"));
    struct Case {
        const char* name;
        const char* label;
        unsigned status;
        const char* subject;
        bool key;
        bool known;
    } cases[] = {
        {"a key record", "denc", 0, "denc", true, true},
        {"a certificate record", "peer", 0, "peer", false, true},
        {"a repeated label: the last record", "signer", 0, "nonrep", true, true},
        {"an unknown label", "nobody", PYXZEPH_NO_CERTIFICATE, nullptr, false, false},
    };
    for (const Case& k : cases) {
        auto name = nameOf(c.name() + "\n" + k.label);
        PYXASNx509Certificate* cert = nullptr;
        PYXKRYKey* key = nullptr;
        EXPECT_EQ(managers().getENMgr().getInfoByLabelFromAllCert(env, name.get(), cert, key),
                  k.status)
            << k.name;
        std::unique_ptr<PYXASNx509Certificate> a(cert);
        std::unique_ptr<PYXKRYKey> b(key);
        unsigned status = 99;
        EXPECT_EQ(managers().getENMgr().checkCertByLabelFromAllCert(env, name.get(), status),
                  k.known)
            << k.name;
        EXPECT_EQ(status, 0u) << k.name;
        if (!k.subject)
            continue;
        ASSERT_NE(cert, nullptr) << k.name;
        EXPECT_TRUE(sameSubject(*cert, k.subject)) << k.name;
        EXPECT_EQ(key != nullptr, k.key) << k.name;
    }
    // The in-place road finds the same records and says the same when it does not.
    for (const Case& k : cases) {
        auto name = nameOf(c.name() + "\n" + k.label);
        bool same = false;
        EXPECT_EQ(managers().getENMgr().readCertByLabelFromAllCert(
                      env, name.get(),
                      [&](const PYXASNx509Certificate& cert) {
                          same = sameSubject(cert, k.subject);
                          return 0u;
                      }),
                  k.status)
            << k.name;
        EXPECT_EQ(same, k.subject != nullptr) << k.name;
    }
    auto denc = nameOf(c.name() + "\ndenc");
    EXPECT_EQ(managers().getENMgr().readCertByLabelFromAllCert(
                  env, denc.get(), [](const PYXASNx509Certificate&) { return 77u; }),
              77u);
}

TEST(Lookups, CertificateByLabelLeavesTheKeyEncrypted) {
    // denc's encrypted key no longer decrypts; its certificate still serves.
    auto records = Keyrings::get().records("keys.kdb");
    for (unsigned i = 0; i < records->size(); ++i) {
        PYXASNKeyRecord& r = *(*records)[i];
        if (PYXZEPHContainerUtility::labelOf(r) == "denc") {
            static const unsigned char kJunk[16] = {1, 2, 3};
            r.getEncryptedPrivateKeyInfo()->encryptedData.set_value(kJunk, sizeof kJunk);
        }
    }
    Container c("keys.kdb", std::move(records));
    std::uint32_t env = c.environment(c.credential(0x08, -1, "kenc"));
    auto name = nameOf(c.name() + "\ndenc");
    PYXASNx509Certificate* cert = nullptr;
    PYXKRYKey* key = nullptr;
    EXPECT_EQ(managers().getENMgr().getInfoByLabelFromAllCert(env, name.get(), cert, key),
              PYXZEPH_NO_CERTIFICATE);
    delete cert;
    delete key;
    bool same = false;
    EXPECT_EQ(managers().getENMgr().readCertByLabelFromAllCert(
                  env, name.get(),
                  [&](const PYXASNx509Certificate& found) {
                      same = sameSubject(found, "denc");
                      return 0u;
                  }),
              0u);
    EXPECT_TRUE(same);
}

TEST(Lookups, LabelsByDistinguishedName) {
    Container c("keys.kdb");
    std::uint32_t env = c.environment(c.credential(0x78));
    struct Case {
        const char* name;
        std::string names;
        unsigned status;
        std::string text;
    } cases[] = {
        {"two names", dnText("signer") + "\n" + dnText("denc"), 0,
         c.name() + "\nsigner\ndenc\n"},
        {"a certificate without a key", dnText("peer"), 0, c.name() + "\npeer\n"},
        {"a counted NUL after the last name", dnText("signer") + std::string(1, '\0'), 0,
         c.name() + "\nsigner\n"},
        {"an unknown name", dnText("signer") + "\n" + dnText("stranger"),
         PYXZEPH_NULL_ARGUMENT, ""},
    };
    for (const Case& k : cases) {
        gss_buffer_desc names = {k.names.size(), const_cast<char*>(k.names.data())};
        PYXBuffer out;
        EXPECT_EQ(managers().getENMgr().getLabelByDNFromAllCert(env, &names, out), k.status)
            << k.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getValue()), out.getLength()),
                  k.text)
            << k.name;
    }
    PYXBuffer out;
    EXPECT_EQ(managers().getENMgr().getLabelByDNFromAllCert(env, nullptr, out),
              PYXZEPH_NULL_ARGUMENT);
}

// A recipient state that counts the live ones and knows whose it is.
struct Kept : PYXZEPHRecipientState {
    static int live;
    std::string subject;
    explicit Kept(const PYXASNx509Certificate& c) : subject(subjectOf(c)) { ++live; }
    ~Kept() override { --live; }
};
int Kept::live = 0;

// Uses the label's state once: the status, and which certificate the state
// serving the call was made from (empty when none served).
struct StateUse {
    unsigned status = 99;
    std::string subject;
    int made = 0;
};

StateUse useState(std::uint32_t env, const std::string& text,
                  const std::function<unsigned(PYXZEPHRecipientState&)>& also = nullptr,
                  unsigned makeFails = 0) {
    StateUse r;
    auto name = nameOf(text);
    r.status = managers().getENMgr().useRecipientState(
        env, name.get(),
        [&](const PYXASNx509Certificate& c, unsigned& status) -> PYXZEPHRecipientState* {
            ++r.made;
            status = makeFails;
            return makeFails ? nullptr : new Kept(c);
        },
        [&](PYXZEPHRecipientState& state) {
            r.subject = static_cast<Kept&>(state).subject;
            return also ? also(state) : 0u;
        });
    return r;
}

TEST(Lookups, RecipientStateKeptPerRecord) {
    Kept::live = 0;
    {
        Container c("keys.kdb");
        std::uint32_t env = c.environment(c.credential(0x78));
        std::string denc = c.name() + "\ndenc", peer = c.name() + "\npeer";
        struct Case {
            const char* name;
            std::string label;
            unsigned makeFails;
            unsigned useStatus;
            unsigned status;
            const char* subject;
            int made;
            int live;
        } cases[] = {
            {"first use makes it", denc, 0, 0, 0, "denc", 1, 1},
            {"the next use takes the kept one", denc, 0, 0, 0, "denc", 0, 1},
            {"another record has its own", peer, 0, 0, 0, "peer", 1, 2},
            {"a failing use keeps the state", denc, 0, 55, 55, "denc", 0, 2},
            {"and the state still serves", denc, 0, 0, 0, "denc", 0, 2},
            {"an unknown label makes nothing", c.name() + "\nnobody", 0, 0,
             PYXZEPH_NO_CERTIFICATE, nullptr, 0, 2},
            {"no such environment", denc, 0, 0, PYXZEPH_NOT_FOUND, nullptr, 0, 2},
        };
        for (const Case& k : cases) {
            std::uint32_t target = k.status == PYXZEPH_NOT_FOUND ? 0xBEEFu : env;
            StateUse r = useState(target, k.label,
                                  [&](PYXZEPHRecipientState&) { return k.useStatus; });
            EXPECT_EQ(r.status, k.status) << k.name;
            EXPECT_EQ(r.made, k.made) << k.name;
            std::string subject = k.subject ? subjectOf(*Keyrings::get().cert(k.subject)) : "";
            EXPECT_EQ(r.subject, subject) << k.name;
            EXPECT_EQ(Kept::live, k.live) << k.name;
        }
        // A state that cannot be made: make's status, nothing kept, made again next time.
        std::string plain = c.name() + "\nplain";
        for (int i = 0; i < 2; ++i) {
            StateUse r = useState(env, plain, nullptr, PYXZEPH_NO_MEMORY);
            EXPECT_EQ(r.status, unsigned(PYXZEPH_NO_MEMORY));
            EXPECT_EQ(r.made, 1);
            EXPECT_EQ(Kept::live, 2);
        }
    }
    EXPECT_EQ(Kept::live, 0) << "the states go with the environment";
}

TEST(Lookups, RecipientStateIsOneCallsAtATime) {
    Kept::live = 0;
    Container c("keys.kdb");
    std::uint32_t cred = c.credential(0x78);
    std::uint32_t env = c.environment(cred), other = c.environment(cred);
    std::string denc = c.name() + "\ndenc";
    ASSERT_EQ(useState(env, denc).made, 1);
    // A call while another holds the state gets one of its own; the one
    // that comes back first is kept, the other goes.
    PYXZEPHRecipientState* outer = nullptr;
    StateUse inner;
    StateUse r = useState(env, denc, [&](PYXZEPHRecipientState& held) {
        outer = &held;
        inner = useState(env, denc, [&](PYXZEPHRecipientState& own) {
            EXPECT_NE(&own, outer);
            return 0u;
        });
        EXPECT_EQ(Kept::live, 2);
        return 0u;
    });
    EXPECT_EQ(r.made, 0);
    EXPECT_EQ(inner.made, 1);
    EXPECT_EQ(Kept::live, 1);
    // Each environment keeps its own, even over the same record.
    EXPECT_EQ(useState(other, denc).made, 1);
    EXPECT_EQ(Kept::live, 2);
    // An environment that goes while its state is out: the state goes too,
    // and a new environment starts without it.
    r = useState(env, denc, [&](PYXZEPHRecipientState&) {
        gss_OID_set services = nullptr;
        EXPECT_EQ(managers().getENMgr().remove(env, services), 0u);
        EXPECT_EQ(Kept::live, 2);
        return 0u;
    });
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(Kept::live, 1);
    std::uint32_t fresh = c.environment(cred);
    EXPECT_EQ(useState(fresh, denc).made, 1);
    EXPECT_EQ(Kept::live, 2);
}

TEST(Lookups, RecipientStateFollowsTheContainersRecords) {
    // The same label names another certificate in a second container (a
    // database whose record was replaced): each environment's state is made
    // from its own container's record.
    Kept::live = 0;
    auto records = Keyrings::get().records("keys.kdb");
    for (unsigned i = 0; i < records->size(); ++i) {
        PYXASNKeyRecord& r = *(*records)[i];
        std::string label = PYXZEPHContainerUtility::labelOf(r);
        if (label == "denc" || label == "peer") {
            r.label.select(0);
            r.label.printableString.set_value_C(label == "denc" ? "peer" : "denc");
        }
    }
    Container before("keys.kdb"), after("keys.kdb", std::move(records));
    std::uint32_t oldEnv = before.environment(before.credential(0x78));
    std::uint32_t newEnv = after.environment(after.credential(0x78));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(useState(oldEnv, before.name() + "\ndenc").subject,
                  subjectOf(*Keyrings::get().cert("denc")));
        EXPECT_EQ(useState(newEnv, after.name() + "\ndenc").subject,
                  subjectOf(*Keyrings::get().cert("peer")));
    }
    EXPECT_EQ(Kept::live, 2);
}

TEST(Lookups, CertificateValidity) {
    Container c("keys.kdb");
    std::uint32_t env = c.environment(c.credential(0x78));
    struct Case {
        const char* name;
        std::uint32_t env;
        const char* cert;
        bool valid;
    } cases[] = {
        {"under the trusted intermediate", env, "signer", true},
        {"under an untrusted CA", env, "stranger", false},
        {"no such environment", 0xBEEFu, "signer", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(managers().getENMgr().certIsValid(k.env, *Keyrings::get().cert(k.cert)),
                  k.valid)
            << k.name;
}

}  // namespace
