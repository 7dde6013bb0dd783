// The container's memory source and the validation a container sets up.
#include <gtest/gtest.h>

#include <memory>

#include "envtestutil.h"
#include "pyxvalmanager.h"
#include "pyxzephmemsource.h"

using namespace zephenvtest;

namespace {

TEST(MemoryDataSource, AnswersQueriesAndItsClassName) {
    Keyrings& k = Keyrings::get();
    auto* certs = new PYXASNCertificateContainer(1);
    for (const char* n : {"root", "inter", "signer"})
        certs->push_back(k.cert(n).release());
    k.pki.gencrl("inter", "crl-inter", 24);
    auto* crls = new PYXASNCRLContainer(1);
    crls->push_back(k.pki.crl("crl-inter").release());
    PYXZEPHMemoryDataSource source(certs, crls);
    struct Case {
        const char* name;
        const char* subjectOf;
        unsigned certificates;
        unsigned lists;
    } cases[] = {{"root", "root", 1, 0},
                 {"the intermediate, issuer of the list", "inter", 1, 1},
                 {"signer", "signer", 1, 0},
                 {"not held", "kenc", 0, 0}};
    for (const Case& c : cases) {
        auto subject = k.cert(c.subjectOf);
        std::unique_ptr<PYXASNCertificateContainer> ca(
            source.getCACertificates(subject->tbsCertificate.subject));
        std::unique_ptr<PYXASNCertificateContainer> user(
            source.getUserCertificates(subject->tbsCertificate.subject));
        std::unique_ptr<PYXASNCRLContainer> crls(source.getCRLs(subject->tbsCertificate.subject));
        EXPECT_EQ(ca->size(), c.certificates) << c.name;
        EXPECT_EQ(user->size(), c.certificates) << c.name;
        std::unique_ptr<PYXASNCRLContainer> arls(source.getARLs(subject->tbsCertificate.subject));
        EXPECT_EQ(crls->size(), c.lists) << c.name;
        EXPECT_EQ(arls->size(), c.lists) << c.name;
    }
    EXPECT_TRUE(source.isKindOf("PYXZEPHMemoryDataSource"));
    EXPECT_FALSE(source.isKindOf("MemoryDataSource"));
    EXPECT_EQ(source.getInstanceName(), PYXString("PYXZEPHMemoryDataSource"));
    std::unique_ptr<PYXDataSource> copy(source.duplicate());
    EXPECT_EQ(copy->getInstanceName(), PYXString("PYXZEPHMemoryDataSource"));
    auto root = k.cert("root");
    std::unique_ptr<PYXASNCertificateContainer> fromCopy(
        copy->getCACertificates(root->tbsCertificate.subject));
    EXPECT_EQ(fromCopy->size(), 1u);
}

// The container's validation manager agrees with openssl verify over the
// same trusted root and intermediate.
TEST(ContainerValidation, AgreesWithOpensslVerify) {
    Keyrings& k = Keyrings::get();
    Container container("keys.kdb");
    PYXVALManager* validation = managers().getCCMgr().getValManager(container.key());
    ASSERT_NE(validation, nullptr);
    struct Case {
        const char* name;
        const char* leaf;
        const char* root;
        const char* untrusted;
    } cases[] = {
        {"under the trusted intermediate", "signer", "root", "inter"},
        {"no KeyUsage", "plain", "root", "inter"},
        {"under an untrusted CA", "stranger", "root", "inter"},
    };
    for (const Case& c : cases) {
        bool opensslAccepts = k.pki.verify(c.root, c.untrusted, c.leaf, "", std::time(nullptr)) == "OK";
        auto leaf = k.cert(c.leaf);
        EXPECT_EQ(validation->validateCertificate(*leaf, nullptr) == 0, opensslAccepts) << c.name;
    }
    EXPECT_EQ(k.pki.verify("root", "inter", "signer", "", std::time(nullptr)), "OK");
    EXPECT_NE(k.pki.verify("root", "inter", "stranger", "", std::time(nullptr)), "OK");
}

}  // namespace
