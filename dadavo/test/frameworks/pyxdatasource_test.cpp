// The PKCS #11 data source over the in-memory test token.
#include "pyxdatasource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "coretestsupport.h"
#include "pyxasnutility.h"
#include "testsupport.h"
#include "testtoken.h"

namespace {

std::string data_file(const char* name) {
    return pyxtest::read_file(pyxtest::source_dir() + "/test/data/" + name);
}

PYXBuffer buffer(const std::string& s) {
    return PYXBuffer(PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                                   static_cast<std::uint32_t>(s.size())));
}

std::string der_of(const PYXASNObject& o) {
    PYXBuffer b = PYXASNUtility::getDEREncoding(o);
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

std::vector<std::string> ders(PYXASNCertificateContainer* c) {
    std::unique_ptr<PYXASNCertificateContainer> owned(c);
    std::vector<std::string> out;
    for (unsigned i = 0; i < owned->size(); ++i) out.push_back(der_of(*(*owned)[i]));
    return out;
}

struct TokenSource {
    std::string a, b;
    PYXASNx509Certificate certA, certB;
    std::unique_ptr<PYXPKCS11Manager> manager;
    TokenSource() {
        testtoken::reset();
        a = data_file("builtin-ca-01.der");
        b = data_file("builtin-ca-07.der");
        testtoken::library()->slots[0].certs = {
            {buffer(a), "a"}, {buffer(b), "b"}, {buffer(a), "a2"}};
        PYXASNUtility::setDEREncoding(buffer(a).get(), certA);
        PYXASNUtility::setDEREncoding(buffer(b).get(), certB);
        manager.reset(testtoken::make_manager("lib"));
    }
    PYXSlotManager* slot() { return manager->getSlotManager(1); }
};

}  // namespace

TEST(PYXPKCS11DataSource, CertificatesBySubjectAndNoCRLs) {
    TokenSource token;
    PYXPKCS11DataSource source(token.slot());
    PYXASNx500Name nobody;
    struct Case {
        const char* name;
        const PYXASNx500Name& subject;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"two objects of one subject", token.certA.tbsCertificate.subject, {token.a, token.a}},
        {"another subject", token.certB.tbsCertificate.subject, {token.b}},
        {"a name no object has", nobody, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ders(source.getCACertificates(c.subject))) << c.name;
        EXPECT_EQ(c.expected, ders(source.getUserCertificates(c.subject))) << c.name;
        std::unique_ptr<PYXASNCRLContainer> crls(source.getCRLs(c.subject));
        std::unique_ptr<PYXASNCRLContainer> arls(source.getARLs(c.subject));
        EXPECT_EQ(0u, crls->size()) << c.name;
        EXPECT_EQ(0u, arls->size()) << c.name;
    }
    EXPECT_TRUE(source.isKindOf("PYXPKCS11DataSource"));
    EXPECT_TRUE(source.isKindOf("PYXDataSource"));
    EXPECT_FALSE(source.isKindOf("PYXDBDataSource"));
    EXPECT_EQ("PYXPKCS11DataSource", std::string(source.getInstanceName().c_str()));
}

TEST(PYXPKCS11DataSource, AnswersAreFreshAndDuplicatesOutliveTheOriginal) {
    TokenSource token;
    const PYXASNx500Name& subject = token.certB.tbsCertificate.subject;
    std::unique_ptr<PYXDataSource> copy;
    {
        PYXPKCS11DataSource source(token.slot());
        std::unique_ptr<PYXASNCertificateContainer> first(source.getCACertificates(subject));
        ASSERT_EQ(1u, first->size());
        ASSERT_EQ(0, (*first)[0]->tbsCertificate.serialNumber.set_value(7));
        ASSERT_NE(token.b, der_of(*(*first)[0]));
        EXPECT_EQ(std::vector<std::string>{token.b}, ders(source.getCACertificates(subject)));
        copy.reset(source.duplicate());
        EXPECT_EQ(2, testtoken::counters().slotManagersMade);
    }
    EXPECT_EQ(1, testtoken::counters().slotManagersDeleted);
    EXPECT_EQ(std::vector<std::string>{token.b}, ders(copy->getCACertificates(subject)));
    EXPECT_TRUE(copy->isKindOf("PYXPKCS11DataSource"));
    copy.reset();
    EXPECT_EQ(2, testtoken::counters().slotManagersDeleted);
}

TEST(PYXPKCS11DataSource, NullSlotManagerIsRefusedWithNothingLeft) {
    coretest::HeapSpy heap;
    try {
        PYXPKCS11DataSource source(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const PYXException& e) {
        EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError());
        EXPECT_EQ("mgrPtr is NULL", std::string(e.getMessage().c_str()));
    }
    EXPECT_EQ(heap.allocations, heap.frees);
}

TEST(PYXPKCS11DataSource, TracesUnderTheSSLComponent) {
    TokenSource token;
    pyxtest::TempDir dir;
    std::string path = dir.file("source.trc");
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, 0x40UL, PYXTRACE_ENTRY | PYXTRACE_EXIT, path.c_str(),
                       1 << 20, 1);
        coretest::DefaultTrace use(&trace);
        PYXPKCS11DataSource source(token.slot());
        std::unique_ptr<PYXDataSource> copy(source.duplicate());
        PYXASNx500Name nobody;
        delete source.getUserCertificates(nobody);
        delete source.getARLs(nobody);
    }
    std::vector<std::string> calls;
    for (const coretest::TraceRecord& r : coretest::read_trace(path).records)
        if (r.event == PYXTRACE_ENTRY || r.event == PYXTRACE_EXIT)
            calls.push_back((r.event == PYXTRACE_ENTRY ? "> " : "< ") + r.text);
    const std::vector<std::string> expected = {
        "> PYXPKCS11DataSource::ctor",
        "< PYXPKCS11DataSource::ctor",
        "> PYXPKCS11DataSource::duplicate",
        "> PYXPKCS11DataSource::ctor",
        "< PYXPKCS11DataSource::ctor",
        "< PYXPKCS11DataSource::duplicate",
        "> PYXPKCS11DataSource::getUserCertificates",
        "> PYXPKCS11DataSource::getCACertificates",
        "< PYXPKCS11DataSource::getCACertificates",
        "< PYXPKCS11DataSource::getUserCertificates",
        "> PYXPKCS11DataSource::getARLs",
        "> PYXPKCS11DataSource::getCRLs",
        "< PYXPKCS11DataSource::getCRLs",
        "< PYXPKCS11DataSource::getARLs",
        "> PYXPKCS11DataSource::dtor",
        "< PYXPKCS11DataSource::dtor",
        "> PYXPKCS11DataSource::dtor",
        "< PYXPKCS11DataSource::dtor",
    };
    EXPECT_EQ(expected, calls);
}

namespace {

class HeldSource : public PYXInMemoryDataSource {
public:
    HeldSource(PYXASNCertificateContainer* certificates, PYXASNCRLContainer* crls)
        : PYXInMemoryDataSource(certificates, crls) {}
    PYXDataSource* duplicate() const override { return duplicateAs<HeldSource>(); }
};

PYXASNx509Certificate* decoded(const std::string& der) {
    std::unique_ptr<PYXASNx509Certificate> c(new PYXASNx509Certificate());
    PYXASNUtility::setDEREncoding(buffer(der).get(), *c);
    return c.release();
}

}  // namespace

// Lent certificates are the held objects themselves, in a container that
// does not own them; copies stay fresh, and a source that holds nothing
// decoded lends nothing.
TEST(PYXInMemoryDataSource, LendsTheHeldCertificatesOfASubject) {
    const std::string a = data_file("builtin-ca-01.der");
    const std::string b = data_file("builtin-ca-07.der");
    PYXASNCertificateContainer* held = new PYXASNCertificateContainer(1);
    held->push_back(decoded(a));
    held->push_back(decoded(b));
    held->push_back(decoded(a));
    const PYXASNx509Certificate* first = (*held)[0];
    const PYXASNx509Certificate* third = (*held)[2];
    HeldSource source(held, nullptr);
    const PYXASNx500Name& subject = first->tbsCertificate.subject;

    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<PYXASNCertificateContainer> lent(source.lendCACertificates(subject));
        ASSERT_EQ(2u, lent->size());
        EXPECT_EQ(first, (*lent)[0]);
        EXPECT_EQ(third, (*lent)[1]);
        EXPECT_EQ(a, der_of(*(*lent)[0]));
    }
    std::unique_ptr<PYXASNCertificateContainer> copies(source.getCACertificates(subject));
    ASSERT_EQ(2u, copies->size());
    EXPECT_NE(first, (*copies)[0]);
    EXPECT_EQ(a, der_of(*(*copies)[0]));

    PYXASNx500Name nobody;
    EXPECT_EQ(0u, std::unique_ptr<PYXASNCertificateContainer>(source.lendCACertificates(nobody))
                      ->size());
    std::unique_ptr<PYXDataSource> copy(source.duplicate());
    std::unique_ptr<PYXASNCertificateContainer> theirs(copy->lendCACertificates(subject));
    ASSERT_EQ(2u, theirs->size());
    EXPECT_NE(first, (*theirs)[0]);

    TokenSource token;
    PYXPKCS11DataSource fresh(token.slot());
    EXPECT_EQ(nullptr, fresh.lendCACertificates(token.certA.tbsCertificate.subject));
}
