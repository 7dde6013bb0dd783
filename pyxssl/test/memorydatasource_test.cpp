// The in-memory data source: answers by subject and issuer, fresh copies,
// deep duplicates.
#include "memorydatasource.h"

#include <gtest/gtest.h>

#include <memory>

#include "pkitest.h"
#include "pyxasnutility.h"

using valtest::Pki;

namespace {

struct Fixture {
    Pki pki;
    Fixture() {
        pki.issue({"a", "/CN=Source A", "", 1024, "20200101000000Z", "20400101000000Z", "",
                   "sha1", ""});
        pki.issue({"a2", "/CN=Source A", "", 1024, "20200101000000Z", "20400101000000Z", "",
                   "sha1", ""});
        pki.issue({"b", "/CN=Source B", "", 1024, "20200101000000Z", "20400101000000Z", "",
                   "sha1", ""});
        pki.gencrl("a", "crl-a", 24);
        pki.gencrl("b", "crl-b", 24);
    }
    MemoryDataSource* source() {
        auto* certs = new PYXASNCertificateContainer(1);
        for (const char* n : {"a", "a2", "b"})
            certs->push_back(pki.cert(n).release());
        auto* crls = new PYXASNCRLContainer(1);
        for (const char* n : {"crl-a", "crl-b"})
            crls->push_back(pki.crl(n).release());
        return new MemoryDataSource(certs, crls);
    }
    const PYXASNx500Name& subject(const char* n) {
        keep.push_back(pki.cert(n));
        return keep.back()->tbsCertificate.subject;
    }
    std::vector<std::unique_ptr<PYXASNx509Certificate>> keep;
};

TEST(MemoryDataSource, AnswersByName) {
    Fixture f;
    std::unique_ptr<MemoryDataSource> source(f.source());
    struct Case {
        const char* name;
        const char* subjectOf;
        unsigned certificates;
        unsigned lists;
    } cases[] = {
        {"two of A", "a", 2, 1},
        {"one of B", "b", 1, 1},
    };
    for (const Case& c : cases) {
        const PYXASNx500Name& name = f.subject(c.subjectOf);
        std::unique_ptr<PYXASNCertificateContainer> ca(source->getCACertificates(name));
        std::unique_ptr<PYXASNCertificateContainer> user(source->getUserCertificates(name));
        std::unique_ptr<PYXASNCRLContainer> crls(source->getCRLs(name));
        std::unique_ptr<PYXASNCRLContainer> arls(source->getARLs(name));
        EXPECT_EQ(ca->size(), c.certificates) << c.name;
        EXPECT_EQ(user->size(), c.certificates) << c.name;
        EXPECT_EQ(crls->size(), c.lists) << c.name;
        EXPECT_EQ(arls->size(), c.lists) << c.name;
    }
    PYXASNx500Name nobody;
    std::unique_ptr<PYXASNCertificateContainer> none(source->getCACertificates(nobody));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->size(), 0u);
    EXPECT_TRUE(source->isKindOf("MemoryDataSource"));
    EXPECT_EQ(source->getInstanceName(), PYXString("MemoryDataSource"));
}

TEST(MemoryDataSource, FreshCopies) {
    Fixture f;
    std::unique_ptr<MemoryDataSource> source(f.source());
    const PYXASNx500Name& b = f.subject("b");
    std::unique_ptr<PYXASNCertificateContainer> first(source->getCACertificates(b));
    std::unique_ptr<PYXASNCertificateContainer> second(source->getCACertificates(b));
    ASSERT_EQ(first->size(), 1u);
    EXPECT_NE((*first)[0], (*second)[0]);
    EXPECT_EQ(PYXASNUtility::getDEREncoding(*(*first)[0]).compare(
                  PYXASNUtility::getDEREncoding(*(*second)[0])),
              0);
}

TEST(MemoryDataSource, DuplicateOutlivesOriginal) {
    Fixture f;
    std::unique_ptr<MemoryDataSource> source(f.source());
    std::unique_ptr<PYXDataSource> copy(source->duplicate());
    source.reset();
    std::unique_ptr<PYXASNCertificateContainer> a(copy->getCACertificates(f.subject("a")));
    std::unique_ptr<PYXASNCRLContainer> l(copy->getCRLs(f.subject("b")));
    EXPECT_EQ(a->size(), 2u);
    EXPECT_EQ(l->size(), 1u);
    MemoryDataSource empty(nullptr, nullptr);
    std::unique_ptr<PYXASNCRLContainer> nothing(empty.getARLs(f.subject("a")));
    EXPECT_EQ(nothing->size(), 0u);
    std::unique_ptr<PYXDataSource> emptyCopy(empty.duplicate());
    EXPECT_NE(emptyCopy, nullptr);
}

}  // namespace
