// The validator objects, the entry function, exception codes and the path
// records of the trace.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include "pyxchainstate.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "valnativeglobal.h"
#include "valtestutil.h"

using namespace valtest;

namespace {

const char kCA[] = "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign";
const char kStart[] = "20200101000000Z";
const char kEnd[] = "20400101000000Z";

std::map<std::string, std::string> lines(const std::string& out) {
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t colon = line.find(": ");
        if (colon != std::string::npos)
            m[line.substr(0, colon)] = line.substr(colon + 2);
        else if (line.rfind("validator ", 0) == 0)
            m["validator"] = line.substr(10);
    }
    return m;
}

}  // namespace

TEST(HandleException, MapsByClass) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        int expected;
    };
    const Case cases[] = {
        {"validation exception keeps its code",
         [] { throw PYXVALException("f", 1, PYXVAL_ERR_SIGNATURE_MISMATCH, ""); },
         PYXVAL_ERR_SIGNATURE_MISMATCH},
        {"ASN.1", [] { throw PYXASNException("f", 1, 1, ""); }, PYXVAL_ERR_ASN_ERROR},
        {"crypto", [] { throw PYXKRYException("f", 1, 572004, ""); }, PYXVAL_ERR_KRY_ERROR},
        {"key database", [] { throw PYXDBException("f", 1, 574001, ""); }, PYXVAL_ERR_DB_ERROR},
        {"directory", [] { throw PYXDIRException("f", 1, 576001, ""); }, PYXVAL_ERR_DIR_ERROR},
        {"plain toolkit exception", [] { throw PYXException("f", 1, 571002, ""); },
         PYXVAL_ERR_UNKNOWN_ERROR},
        {"PKCS #11 exception", [] { throw PYXPKCS11Exception("f", 1, 577901, ""); },
         PYXVAL_ERR_UNKNOWN_ERROR},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
        } catch (const PYXException& e) {
            EXPECT_EQ(c.expected, PYXNativeValidator::handleException(e)) << c.name;
        }
    }
}

TEST(HandleException, AnyOtherExceptionIsTracedAsAValidationException) {
    pyxtest::TempDir dir;
    TraceCapture trace(dir.file("trace.bin"), PYXTRACE_EXCEPTION);
    EXPECT_EQ(PYXVAL_ERR_UNKNOWN_ERROR, PYXNativeValidator::handleException("somefile", 4711));
    std::vector<coretest::TraceRecord> records;
    for (const coretest::TraceRecord& r : trace.records())
        if (r.event & PYXTRACE_EXCEPTION)
            records.push_back(r);
    ASSERT_EQ(1u, records.size()) << trace.all();
    EXPECT_EQ("PYXVALException(PYXVAL_ERR_UNKNOWN_ERROR), in somefile[4711]", records[0].text);
}

TEST(HandleException, SourcesThatThrowOnTrustQueriesLeaveNoAnchor) {
    Pki pki;
    pki.issue({"root", "/CN=Obj Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    struct Case {
        const char* name;
        TestSource::Failure failure;
    };
    const Case cases[] = {{"key database", TestSource::DB},
                          {"directory", TestSource::DIR},
                          {"not a toolkit exception", TestSource::OTHER}};
    FixedTime now;
    for (const Case& c : cases) {
        TestSource failing, good;
        failing.failWith(c.failure);
        good.addCert(pki.der("root"));
        PYXDataSourceSet trust;
        trust.insert(&failing);
        trust.insert(&good);
        PYXVALMethod::X509 method(&trust, nullptr, nullptr, nullptr);
        PYXNativeValidator v(method);
        // The failing source is passed over and the next one asked.
        EXPECT_EQ(0, v.validateCertificateChain(*chainOf(pki, {"root"}))) << c.name;
        EXPECT_EQ(1, failing.log().queries) << c.name;
        EXPECT_EQ(1, good.log().queries) << c.name;
    }
}

TEST(LibraryFunction, Answers) {
    try {
        valnative::libraryFunction(nullptr);
        ADD_FAILURE() << "null answered";
    } catch (const PYXVALException& e) {
        EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError());
        EXPECT_STREQ("args cannot be NULL", e.getMessage().c_str());
    }
    PYXVALMethod::X509 x509;
    std::unique_ptr<PYXValidator> v(static_cast<PYXValidator*>(valnative::libraryFunction(&x509)));
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("PYXNativeValidator", v->getInstanceName().c_str());
    PYXVALMethod::PKIX pkix;
    std::unique_ptr<PYXValidator> p(static_cast<PYXValidator*>(valnative::libraryFunction(&pkix)));
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("PYXPKIXValidator", p->getInstanceName().c_str());
    EXPECT_TRUE(p->isKindOf("PYXNativeValidator"));
    EXPECT_TRUE(p->isKindOf("PYXPKIXValidator"));
    EXPECT_FALSE(v->isKindOf("PYXPKIXValidator"));
    std::unique_ptr<PYXValidator> copy(p->duplicate());
    EXPECT_STREQ("PYXPKIXValidator", copy->getInstanceName().c_str());
    EXPECT_TRUE(copy->isKindOf("PYXPKIXValidator"));
}

TEST(ValNativeGlobal, ASecondInstanceIsRefused) {
    // The library's own instance exists in this program already.
    try {
        ValNativeGlobal second;
        ADD_FAILURE() << "constructed";
    } catch (const PYXVALException& e) {
        EXPECT_EQ(PYX_ERR_MULTIPLE_OBJECT_INSTANTIATION, e.getError());
        EXPECT_STREQ("Attempted to instantiate multiple instances of class ValNativeGlobal.",
                     e.getMessage().c_str());
    }
}

TEST(PYXNativeValidator, ClassTests) {
    PYXVALMethod::X509 method;
    PYXNativeValidator v(method);
    EXPECT_STREQ("PYXNativeValidator", v.getInstanceName().c_str());
    EXPECT_STREQ("PYXNativeValidator", PYXNativeValidator::getClassName().c_str());
    EXPECT_TRUE(v.isKindOf("PYXNativeValidator"));
    EXPECT_TRUE(v.isKindOf("PYXValidator"));
    EXPECT_FALSE(v.isKindOf("PYXPKIXValidator"));
    std::unique_ptr<PYXValidator> copy(v.duplicate());
    EXPECT_STREQ("PYXNativeValidator", copy->getInstanceName().c_str());
}

TEST(PYXNativeValidator, DuplicatesAreOwnedAndTheMethodsSourcesAreNot) {
    Pki pki;
    pki.issue({"root", "/CN=Obj Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=Obj Leaf", "root", 1024, kStart, kEnd, "", "sha1", ""});
    FixedTime now;
    TestSource trust, certs, crls;
    trust.addCert(pki.der("root"));
    PYXDataSourceSet t, c, l;
    t.insert(&trust);
    c.insert(&certs);
    l.insert(&crls);
    std::unique_ptr<PYXVALMethod::X509> method(new PYXVALMethod::X509(&t, &c, &l, nullptr));
    std::unique_ptr<PYXNativeValidator> original(new PYXNativeValidator(*method));
    method.reset();
    EXPECT_EQ(1, trust.log().duplicates);
    EXPECT_EQ(1, certs.log().duplicates);
    EXPECT_EQ(1, crls.log().duplicates);

    std::unique_ptr<PYXValidator> copy(original->duplicate());
    EXPECT_EQ(2, trust.log().duplicates);
    original.reset();
    // The original's duplicates are gone; the sources of the caller are not.
    EXPECT_EQ(1, trust.log().deletions);
    EXPECT_EQ(1, certs.log().deletions);
    EXPECT_EQ(1, crls.log().deletions);

    std::unique_ptr<PYXASNCertificateContainer> chain = chainOf(pki, {"root", "leaf"});
    EXPECT_EQ(0, copy->validateCertificateChain(*chain));
    std::unique_ptr<PYXASNCertificateContainer> wrongWay = chainOf(pki, {"leaf", "root"});
    EXPECT_EQ(PYXVAL_ERR_ROOT_NOT_TRUSTED, copy->validateCertificateChain(*wrongWay));
    copy.reset();
    EXPECT_EQ(2, trust.log().deletions);
    EXPECT_EQ(2, certs.log().deletions);
    EXPECT_EQ(2, crls.log().deletions);
}

TEST(PYXNativeValidator, UndecodableCertificateIsAnASNError) {
    PYXVALMethod::X509 method;
    PYXNativeValidator v(method);
    PYXASNx509Certificate c;
    EXPECT_EQ(PYXVAL_ERR_ASN_ERROR, v.validateCertificate(c, nullptr));
    PYXRCPair<PYXASNCertificateContainer*> built = v.buildCertificateChain(c, nullptr);
    EXPECT_EQ(nullptr, built.value);
    EXPECT_EQ(PYXVAL_ERR_ASN_ERROR, built.rc);
}

TEST(PYXChainState, Positions) {
    try {
        PYXChainState none(0);
        ADD_FAILURE() << "constructed";
    } catch (const PYXException& e) {
        EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError());
        EXPECT_STREQ("", e.getMessage().c_str());
    }
    PYXChainState s(3);
    EXPECT_EQ(3u, s.getPathLength());
    EXPECT_EQ(1u, s.getPosition());
    s.setPosition(3);
    EXPECT_EQ(3u, s.getPosition());
    s.setPosition(0);
    EXPECT_EQ(3u, s.getPosition());
    s.setPosition(4);
    EXPECT_EQ(3u, s.getPosition());
    s.setPosition(2);
    EXPECT_EQ(2u, s.getPosition());
}

TEST(ValidateChainTrace, PathDumpAndOutcome) {
    Pki pki;
    pki.issue({"root", "/CN=Obj Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=Obj Leaf", "root", 1024, kStart, kEnd, "", "sha1", ""});
    pki.issue({"old", "/CN=Obj Leaf", "root", 1024, kStart, "20250101000000Z", "", "sha1", "leaf"});
    FixedTime now;
    std::unique_ptr<PYXNativeValidator> v = makeValidator(nullptr, nullptr, nullptr);

    auto serial = [&](const std::string& name) {
        unsigned char* b = nullptr;
        std::uint32_t n = 0;
        std::unique_ptr<PYXASNx509Certificate> cert = pki.cert(name);
        EXPECT_EQ(0, cert->tbsCertificate.serialNumber.get_value(b, n));
        std::ostringstream out;
        PYXBuffer(n, b).dump(out);
        return out.str();
    };
    struct Case {
        const char* name;
        const char* leaf;
        int expected;
        const char* outcome;
    };
    const Case cases[] = {
        {"valid", "leaf", 0, "Certificate chain was successfully validated."},
        {"expired leaf", "old", PYXVAL_ERR_CERT_EXPIRED,
         "Cert2 failed because: PYXVAL_ERR_CERT_EXPIRED"},
    };
    for (const Case& c : cases) {
        TraceCapture trace(pki.path("trace.bin"));
        EXPECT_EQ(c.expected, v->validateCertificateChain(*chainOf(pki, {"root", c.leaf})))
            << c.name;
        std::vector<coretest::TraceRecord> records = trace.records();
        std::string dump = std::string("\nPYXNativeValidator - Validating chain:\n") +
                           " Cert1\n  DN: CN=Obj Root\n  S#: " + serial("root") + "\n" +
                           " Cert2\n  DN: CN=Obj Leaf\n  S#: " + serial(c.leaf) + "\n";
        std::vector<std::string> texts;
        for (const coretest::TraceRecord& r : records)
            if (r.event & PYXTRACE_VALCHAIN)
                texts.push_back(r.text);
        ASSERT_EQ(2u, texts.size()) << c.name << "\n" << trace.all();
        EXPECT_EQ(dump, texts[0]) << c.name;
        EXPECT_EQ(c.outcome, texts[1]) << c.name;
    }
}

TEST(PathcheckLibrary, ExportsOnlyItsVersionData) {
    std::string out;
    ASSERT_EQ(
        0, pyxtest::run("nm -D --defined-only " + pyxtest::bin_dir() + "/libpyxpathcheck.so", &out))
        << out;
    std::istringstream in(out);
    std::string address, type, name;
    std::vector<std::string> ours;
    while (in >> address >> type >> name) {
        // Weak and unique symbols are the compiler's (type information,
        // template code), as are the sanitizers' "__" names.
        if (type == "W" || type == "V" || type == "u" || name.rfind("__", 0) == 0)
            continue;
        ours.push_back(name);
    }
    EXPECT_EQ((std::vector<std::string>{"pyxvaln_Copyright", "pyxvaln_SCCSInfo"}), ours) << out;
}

TEST(PathcheckLibrary, CreateThroughTheCoreAndUnload) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run(pyxtest::bin_dir() + "/valnativeprobe create", &out)) << out;
    std::map<std::string, std::string> m = lines(out);
    EXPECT_EQ("PYXNativeValidator", m["validator"]) << out;
    ASSERT_EQ(0, pyxtest::run(pyxtest::bin_dir() + "/valnativeprobe entry", &out)) << out;
    m = lines(out);
    EXPECT_EQ("0", m["load"]) << out;
    EXPECT_EQ("found", m["entry while loaded"]) << out;
    EXPECT_EQ("0", m["free"]) << out;
    EXPECT_EQ("gone 571011", m["entry after free"]) << out;
}

TEST(ValidateChainTrace, PathLengthOnAnEndCertificateIsAWarning) {
    Pki pki;
    pki.issue({"root", "/CN=Obj Root", "", 1024, kStart, kEnd, kCA, "sha1", ""});
    pki.issue({"leaf", "/CN=Obj Leaf", "root", 1024, kStart, kEnd,
               "basicConstraints = CA:FALSE,pathlen:0", "sha1", ""});
    FixedTime now;
    std::unique_ptr<PYXNativeValidator> v = makeValidator(nullptr, nullptr, nullptr);
    TraceCapture trace(pki.path("trace.bin"), PYXTRACE_MESSAGE);
    EXPECT_EQ(0, v->validateCertificateChain(*chainOf(pki, {"root", "leaf"})));
    int found = 0;
    for (const std::string& t : trace.texts())
        if (t ==
            "Warning: Bad certificate--BasicConstraints.pathLength specified for non-CA "
            "certificate, ignoring error.")
            ++found;
    EXPECT_EQ(1, found) << trace.all();
}
