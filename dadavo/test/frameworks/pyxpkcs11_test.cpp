#include "pyxpkcs11.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "coretestsupport.h"
#include "pkcstestutil.h"
#include "pyxasnutility.h"
#include "testsupport.h"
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

// The code a plain read of the bytes into a fresh record answers.
int decoder_code(const std::string& in) {
    PYXPKCS11ASNKeyRecord r;
    PYXASNCBuffer v(reinterpret_cast<unsigned char*>(const_cast<char*>(in.data())),
                    static_cast<std::uint32_t>(in.size()));
    return r.read(v);
}

const std::string kId20 =
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\xff";

}  // namespace

TEST(PYXPKCS11ASNKeyRecord, EncodesAsTheSequenceAndDecodesBack) {
    PYXPKCS11ASNKeyRecord record("TOKEN1", buffer(kId20));
    std::string der = bytes(record.getBuffer());
    EXPECT_EQ(std::string("\x30\x1E\x04\x14", 4) + kId20 + "\x13\x06TOKEN1", der)
        << pyxtest::hex(der);

    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("record.der"), der);
    std::string parsed = pkcstest::openssl(dir, "asn1parse -inform DER -in record.der");
    EXPECT_NE(std::string::npos, parsed.find("SEQUENCE")) << parsed;
    EXPECT_NE(std::string::npos, parsed.find("OCTET STRING")) << parsed;
    EXPECT_NE(std::string::npos, parsed.find("PRINTABLESTRING")) << parsed;
    EXPECT_NE(std::string::npos, parsed.find(":TOKEN1")) << parsed;

    PYXPKCS11ASNKeyRecord decoded{buffer(der)};
    EXPECT_EQ("TOKEN1", str(decoded.getTokenLabel()));
    EXPECT_EQ(kId20, bytes(decoded.getObjectId()));
    PYXPKCS11ASNKeyRecord again;
    again.setBuffer(buffer(der));
    again.setTokenLabel("Other Token (2)");
    EXPECT_EQ("Other Token (2)", str(again.getTokenLabel()));
    again.setObjectId(buffer(std::string("\x00\x01", 2)));
    EXPECT_EQ(std::string("\x00\x01", 2),
              bytes(PYXPKCS11ASNKeyRecord(again.getBuffer()).getObjectId()));
}

TEST(PYXPKCS11ASNKeyRecord, RefusesLabelsOutsideThePrintableSet) {
    struct Case {
        const char* name;
        const char* label;
    };
    const Case cases[] = {
        {"underscore", "MY_TOKEN"}, {"at sign", "user@token"}, {"asterisk", "a*b"}};
    for (const Case& c : cases) {
        PYXPKCS11ASNKeyRecord record;
        EXPECT_NE(0, pkcstest::asn_error([&] { record.setTokenLabel(c.label); })) << c.name;
        EXPECT_NE(0, pkcstest::asn_error([&] { record.setTokenLabel(PYXString(c.label)); }))
            << c.name;
        EXPECT_NE(0, pkcstest::asn_error([&] { PYXPKCS11ASNKeyRecord r(c.label, buffer("id")); }))
            << c.name;
    }
}

TEST(PYXPKCS11ASNKeyRecord, RefusesBytesThatAreNotTheSequence) {
    std::string good = bytes(PYXPKCS11ASNKeyRecord("T", buffer("id")).getBuffer());
    struct Case {
        const char* name;
        std::string in;
    };
    const Case cases[] = {
        {"empty", ""},
        {"octet string", "\x04\x02id"},
        {"truncated", good.substr(0, good.size() - 1)},
        {"members swapped", pkcstest::tlv(0x30, "\x13\x01T" + std::string("\x04\x02id"))},
        {"member missing", pkcstest::tlv(0x30, "\x04\x02id")},
        {"bad length", "\x30\x85\xff\xff\xff\xff\xff"},
    };
    for (const Case& c : cases) {
        int expected = decoder_code(c.in);
        ASSERT_NE(0, expected) << c.name;
        PYXPKCS11ASNKeyRecord record;
        EXPECT_EQ(expected, pkcstest::asn_error([&] { record.setBuffer(buffer(c.in)); })) << c.name;
        EXPECT_EQ(expected, pkcstest::asn_error([&] { PYXPKCS11ASNKeyRecord r{buffer(c.in)}; }))
            << c.name;
    }
}

TEST(PYXPKCS11ConnectInfo, CopiesTheName) {
    PYXPKCS11ConnectInfo info;
    EXPECT_TRUE(info.getDLLName().empty());
    info.setDLLName("libvendor.so");
    PYXPKCS11ConnectInfo copy(info);
    std::unique_ptr<PYXPKCS11ConnectInfo> dup(info.duplicate());
    info.setDLLName("changed");
    EXPECT_EQ("libvendor.so", str(PYXString(copy.getDLLName())));
    EXPECT_EQ("libvendor.so", str(PYXString(dup->getDLLName())));
}

namespace {

// Certificates made by openssl: two with one subject, one with another.
struct TokenCerts {
    std::string a, b, c;
    TokenCerts() {
        pyxtest::TempDir dir;
        pkcstest::openssl(dir,
                          "req -x509 -newkey rsa:2048 -nodes -keyout ka.pem -subj /CN=alpha "
                          "-days 9 -outform DER -out a.der");
        pkcstest::openssl(dir,
                          "req -x509 -key ka.pem -subj /CN=alpha -days 10 -outform DER "
                          "-out b.der");
        pkcstest::openssl(dir,
                          "req -x509 -newkey rsa:2048 -nodes -keyout kc.pem -subj /CN=gamma "
                          "-days 9 -outform DER -out c.der");
        a = pyxtest::read_file(dir.file("a.der"));
        b = pyxtest::read_file(dir.file("b.der"));
        c = pyxtest::read_file(dir.file("c.der"));
    }
};

std::vector<std::string> der_list(PYXCertItemContainer* c) {
    std::unique_ptr<PYXCertItemContainer> owned(c);
    std::vector<std::string> out;
    for (unsigned i = 0; i < owned->size(); ++i)
        out.push_back(bytes((*owned)[i]->getCertificateDER()));
    return out;
}

}  // namespace

TEST(TestToken, ListsSlotsAndFindsCertificates) {
    testtoken::reset();
    TokenCerts certs;
    testtoken::Slot& slot = testtoken::library()->slots[0];
    slot.certs = {{buffer(certs.a), "a"}, {buffer(certs.b), "b"}, {buffer(certs.c), "c"}};
    std::unique_ptr<PYXPKCS11Manager> m(testtoken::make_manager("libvendor.so"));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 3}), m->getSlotList());
    EXPECT_EQ(2u, m->getSlotCount());
    try {
        std::unique_ptr<PYXSlotManager> none(m->getSlotManager(2));
        ADD_FAILURE() << "slot 2 is not listed";
    } catch (const PYXPKCS11Exception& e) {
        EXPECT_EQ(571002, e.getError());
        EXPECT_EQ("Invalid Slot Id", str(e.getMessage()));
    }
    std::unique_ptr<PYXSlotManager> s(m->getSlotManager(1));
    EXPECT_EQ("TOKEN1", str(s->getLabel()));

    PYXASNx509Certificate alpha, gamma;
    PYXASNx500Name nobody;
    PYXASNUtility::setDEREncoding(buffer(certs.a).get(), alpha);
    PYXASNUtility::setDEREncoding(buffer(certs.c).get(), gamma);
    struct Case {
        const char* name;
        PYXSlotManager::CertMultiIndex index;
        const PYXASNObject& key;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"every certificate", PYXSlotManager::CERT_ALL, alpha, {certs.a, certs.b, certs.c}},
        {"subject name",
         PYXSlotManager::CERT_SUBJECT_NAME,
         alpha.tbsCertificate.subject,
         {certs.a, certs.b}},
        {"subject public key info",
         PYXSlotManager::CERT_SUBJECT_PUBLIC_KEY_INFO,
         gamma.tbsCertificate.subjectPublicKeyInfo,
         {certs.c}},
        {"another subject",
         PYXSlotManager::CERT_SUBJECT_NAME,
         gamma.tbsCertificate.subject,
         {certs.c}},
        {"a name no certificate has", PYXSlotManager::CERT_SUBJECT_NAME, nobody, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, der_list(s->getItem(c.index, c.key))) << c.name;
        EXPECT_EQ(c.expected.size(), s->getItemCount(c.index, c.key)) << c.name;
    }
    PYXASNUTF8String label;
    label.set_value_UTF8("b");
    std::unique_ptr<PYXCertItem> byLabel(s->getItem(PYXSlotManager::CERT_LABEL, label));
    ASSERT_NE(nullptr, byLabel);
    EXPECT_EQ(certs.b, bytes(byLabel->getCertificateDER()));
}

TEST(TestToken, CountsLoginsObjectsAndOutlivingFactories) {
    testtoken::reset();
    testtoken::library()->slots[1].pin = buffer("1234");
    std::unique_ptr<PYXKRYAlgorithmFactory> factory;
    {
        std::unique_ptr<PYXPKCS11Manager> m(testtoken::make_manager("lib"));
        std::unique_ptr<PYXPKCS11Manager> mCopy(m->duplicate());
        std::unique_ptr<PYXSlotManager> s(mCopy->getSlotManager(3));
        std::unique_ptr<PYXSlotManager> sCopy(s->duplicate());
        s->login(buffer("1234"));
        try {
            sCopy->login(buffer("9999"));
            ADD_FAILURE() << "a wrong PIN logs in";
        } catch (const PYXPKCS11Exception& e) {
            EXPECT_EQ(0xA0UL, e.getRV());
        }
        EXPECT_EQ(2, testtoken::counters().logins);
        try {
            s->generateDSAKeyPair(1024);
            ADD_FAILURE();
        } catch (const PYXException& e) {
            EXPECT_EQ("generateDSAKeyPair is not supported.", str(e.getMessage()));
        }
        factory.reset(sCopy->getPYXKRYAlgorithmFactory());
        EXPECT_EQ(2, testtoken::counters().managersMade);
        EXPECT_EQ(2, testtoken::counters().slotManagersMade);
    }
    EXPECT_EQ(2, testtoken::counters().managersDeleted);
    EXPECT_EQ(2, testtoken::counters().slotManagersDeleted);
    EXPECT_EQ(nullptr, factory->make_SHA1_DigestAlgorithm()) << "usable after both are gone";
    EXPECT_EQ(1, testtoken::library()->script->count("make_SHA1_DigestAlgorithm"));
}

TEST(TestToken, TheEntryChecksItsArgument) {
    try {
        testtoken::pkcs11_entry(nullptr);
        ADD_FAILURE();
    } catch (const PYXPKCS11Exception& e) {
        EXPECT_EQ(571002, e.getError());
        EXPECT_EQ("args cannot be NULL", str(e.getMessage()));
    }
    PYXPKCS11ConnectInfo info;
    info.setDLLName("given.so");
    std::unique_ptr<PYXPKCS11Manager> m(
        static_cast<PYXPKCS11Manager*>(testtoken::pkcs11_entry(&info)));
    EXPECT_EQ("given.so", str(m->getDllName()));
}

namespace {

// Copies of the probe and the two toolkit libraries, with whatever stands in
// for the provider libraries in that directory.
struct ProbeDir {
    pyxtest::TempDir dir;
    explicit ProbeDir(const std::vector<std::pair<std::string, std::string>>& extra) {
        std::string cmd = "cd '" + dir.path() + "' && cp '" + pyxtest::bin_dir() +
                          "/pyxcoreprobe' '" + pyxtest::bin_dir() + "/libpyxbase.so' '" +
                          pyxtest::bin_dir() + "/libpyxcore.so' .";
        for (const auto& e : extra)
            cmd += " && cp '" + pyxtest::bin_dir() + "/" + e.first + "' " + e.second;
        EXPECT_EQ(0, pyxtest::run(cmd));
    }
};

std::string run_probe(const std::string& binDir, const std::string& scenario,
                      const std::string& trace, const std::string& filter) {
    std::string out;
    int status = pyxtest::run("'" + binDir + "/pyxcoreprobe' binders " + scenario + " '" + trace +
                                  "' " + filter + " 2>&1",
                              &out);
    EXPECT_EQ(0, status) << out;
    return out;
}

std::vector<std::string> entries(const std::string& trace) {
    std::vector<std::string> out;
    for (const coretest::TraceRecord& r : coretest::read_trace(trace).records)
        if (r.event == PYXTRACE_ENTRY || r.event == PYXTRACE_EXIT)
            out.push_back((r.event == PYXTRACE_ENTRY ? "> " : "< ") + r.text);
    return out;
}

}  // namespace

TEST(PYXPKCS11Manager, ConnectPKCS11BindsThroughTheLibraryManager) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> libraries;  // in a copied directory
        bool copied;
        const char* scenario;
        std::string expected;
    };
    const Case cases[] = {
        {"no provider library",
         {},
         true,
         "pkcs11",
         "connectPKCS11: PYXException 571011 [pyx_load_library(pyxtoken.dll) returned error "
         "126]\n"},
        {"another entry name",
         {{"libpyxtestalpha.so", "libpyxtoken.so"}},
         true,
         "pkcs11",
         "connectPKCS11: PYXPKCS11Exception 577001 []\nunload alpha\n"},
        {"an entry answering null",
         {},
         true,
         "pkcs11-null",
         "connectPKCS11: PYXPKCS11Exception 577001 []\n"},
        {"the test token",
         {},
         false,
         "pkcs11-token",
         "connectPKCS11: TestPKCS11Manager vendor/cryptoki.so 2\n"},
    };
    for (const Case& c : cases) {
        ProbeDir probeDir(c.libraries);
        std::string bin = c.copied ? probeDir.dir.path() : pyxtest::bin_dir();
        std::string trace = probeDir.dir.file("p.trc");
        EXPECT_EQ(c.expected, run_probe(bin, c.scenario, trace, "0x100")) << c.name;
        std::vector<std::string> calls = entries(trace);
        ASSERT_GE(calls.size(), 2u) << c.name;
        EXPECT_EQ("> connectPKCS11", calls.front()) << c.name;
        EXPECT_EQ("< connectPKCS11", calls.back()) << c.name;
    }
    ProbeDir other({});
    std::string trace = other.dir.file("off.trc");
    run_probe(other.dir.path(), "pkcs11", trace, "0x200");
    EXPECT_TRUE(entries(trace).empty()) << "traced under 0x100 only";
    // No test library takes the real provider's name: a libpyxtoken.so
    // beside the core is the provider, with its version data.
    std::string library = pyxtest::bin_dir() + "/libpyxtoken.so";
    if (pyxtest::run("ls '" + library + "' >/dev/null 2>&1") == 0) {
        EXPECT_EQ(0, pyxtest::run("nm -D --defined-only '" + library +
                                  "' | grep -q ' pyxp11_SCCSInfo$'"))
            << "the real provider's name stays free";
    }
}
