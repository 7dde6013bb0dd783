// The validation framework without the path library: the templates, the
// methods over a factory of the test's own, and the manager over validators
// that answer what each case scripts.
#include "pyxvalmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pyxdatasource.h"
#include "scriptedfactory.h"

namespace {

struct Log {
    std::vector<std::string> asked;
    int made = 0;
    int deleted = 0;
};

// Answers its code to every question; "throw" as its name makes it raise.
class FakeValidator : public PYXValidator {
public:
    FakeValidator(std::string name, int code, Log* log)
        : name_(std::move(name)), code_(code), log_(log) {
        ++log_->made;
    }
    FakeValidator(const FakeValidator& other)
        : PYXValidator(other), name_(other.name_ + "'"), code_(other.code_), log_(other.log_) {
        ++log_->made;
    }
    ~FakeValidator() override { ++log_->deleted; }

    PYXValidator* duplicate() const override { return new FakeValidator(*this); }
    int validateCertificate(const PYXASNx509Certificate&,
                            const PYXASNCertificateContainer*) override {
        return answer("cert");
    }
    int validateCertificateChain(const PYXASNCertificateContainer&) override {
        return answer("chain");
    }
    PYXRCPair<PYXASNCertificateContainer*> buildCertificateChain(
        const PYXASNx509Certificate&, const PYXASNCertificateContainer*) override {
        int rc = answer("build");
        return PYXRCPair<PYXASNCertificateContainer*>(new PYXASNCertificateContainer(), rc);
    }
    const std::string& name() const { return name_; }

private:
    int answer(const char* what) {
        log_->asked.push_back(name_ + ":" + what);
        if (name_.compare(0, 5, "throw") == 0)
            throw PYXVALException(__FILE_NAME__, __LINE__, PYXVAL_ERR_UNKNOWN_ERROR, "refused");
        return code_;
    }
    std::string name_;
    int code_;
    Log* log_;
};

struct Answer {
    const char* name;
    int code;
};

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

}  // namespace

TEST(PYXPrioritySet, KeepsFirstPlaceOfARepeatedPointer) {
    int a = 0, b = 0, c = 0;
    PYXPrioritySet<int*> set;
    EXPECT_TRUE(set.insert(&a));
    EXPECT_TRUE(set.insert(&b));
    EXPECT_FALSE(set.insert(&a));
    EXPECT_TRUE(set.insert(&c));
    EXPECT_FALSE(set.insert(&b));
    ASSERT_EQ(3u, set.size());
    EXPECT_EQ(&a, set[0]);
    EXPECT_EQ(&b, set[1]);
    EXPECT_EQ(&c, set[2]);
    PYXPrioritySet<int*> copy(set);
    copy.insert(&a);
    EXPECT_EQ(3u, copy.size());
    EXPECT_EQ(&c, copy[2]);
}

TEST(PYXPtrContainer, DeletesOnlyWhenTheFlagIsExactlyOne) {
    for (int flag : {1, 0, 2, -1}) {
        Log log;
        FakeValidator* a = new FakeValidator("a", 0, &log);
        FakeValidator* b = new FakeValidator("b", 0, &log);
        {
            PYXValidatorContainer c(flag);
            c.getContainer().insert(a);
            c.getContainer().insert(b);
            EXPECT_EQ(flag, c.getOwnership());
        }
        EXPECT_EQ(flag == 1 ? 2 : 0, log.deleted) << "flag " << flag;
        if (flag != 1) {
            delete a;
            delete b;
        }
    }
}

TEST(PYXRCPair, DefaultIsNullAndSuccess) {
    PYXRCPair<PYXASNCertificateContainer*> p;
    EXPECT_EQ(nullptr, p.value);
    EXPECT_EQ(0, p.rc);
    PYXASNCertificateContainer c;
    PYXRCPair<PYXASNCertificateContainer*> q(&c, 575010), r;
    r = q;
    EXPECT_EQ(&c, r.value);
    EXPECT_EQ(575010, r.rc);
}

TEST(PYXVALManager, AsksValidatorsInPriorityOrderUntilOneAccepts) {
    struct Case {
        const char* name;
        std::vector<Answer> validators;
        int expected;
        std::string asked;  // for validateCertificate
    };
    const Case cases[] = {
        {"empty set", {}, PYXVAL_ERR_NO_APPROPRIATE_VALIDATOR, ""},
        {"first refuses, second accepts", {{"a", 575009}, {"b", 0}}, 0, "a:cert b:cert"},
        {"first accepts", {{"a", 0}, {"b", 575009}}, 0, "a:cert"},
        {"both refuse", {{"a", 575009}, {"b", 575010}}, 575010, "a:cert b:cert"},
    };
    for (const Case& c : cases) {
        Log log;
        PYXValidatorContainer* container = new PYXValidatorContainer(1);
        for (const Answer& a : c.validators)
            container->getContainer().insert(new FakeValidator(a.name, a.code, &log));
        {
            PYXVALManager manager(container, 1);
            PYXASNx509Certificate cert;
            PYXASNCertificateContainer chain;
            EXPECT_EQ(c.expected, manager.validateCertificate(cert, nullptr)) << c.name;
            EXPECT_EQ(c.asked, joined(log.asked)) << c.name;
            EXPECT_EQ(c.expected, manager.validateCertificateChain(chain)) << c.name;
            PYXRCPair<PYXASNCertificateContainer*> built =
                manager.buildCertificateChain(cert, nullptr);
            EXPECT_EQ(c.expected, built.rc) << c.name;
            EXPECT_EQ(c.validators.empty(), built.value == nullptr) << c.name;
            delete built.value;
        }
        EXPECT_EQ(log.made, log.deleted) << c.name;
    }
}

TEST(PYXVALManager, AValidatorsExceptionPassesAndTheNextIsNotAsked) {
    Log log;
    PYXValidatorContainer* container = new PYXValidatorContainer(1);
    container->getContainer().insert(new FakeValidator("a", 575009, &log));
    container->getContainer().insert(new FakeValidator("throw", 0, &log));
    container->getContainer().insert(new FakeValidator("c", 0, &log));
    PYXVALManager manager(container, 1);
    PYXASNx509Certificate cert;
    PYXASNCertificateContainer chain;
    try {
        manager.validateCertificate(cert, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const PYXVALException& e) {
        EXPECT_EQ(PYXVAL_ERR_UNKNOWN_ERROR, e.getError());
        EXPECT_EQ("refused", std::string(e.getMessage().c_str()));
    }
    EXPECT_THROW(manager.validateCertificateChain(chain), PYXVALException);
    EXPECT_THROW(manager.buildCertificateChain(cert, nullptr), PYXVALException);
    EXPECT_EQ("a:cert throw:cert a:chain throw:chain a:build throw:build", joined(log.asked));
}

TEST(PYXVALManager, NullContainerIsRefused) {
    try {
        PYXVALManager manager(nullptr, 1);
        ADD_FAILURE() << "no exception";
    } catch (const PYXVALException& e) {
        EXPECT_EQ(PYX_ERR_INVALID_ARGUMENT, e.getError());
        EXPECT_EQ("Validator list cannot be NULL", std::string(e.getMessage().c_str()));
    }
}

TEST(PYXVALManager, DuplicateOwnsDistinctCopiesInTheSameOrder) {
    Log log;
    PYXValidatorContainer container(1);
    container.getContainer().insert(new FakeValidator("a", 575009, &log));
    container.getContainer().insert(new FakeValidator("b", 0, &log));
    {
        PYXVALManager manager(&container, 0);  // the test keeps the container
        std::unique_ptr<PYXVALManager> copy(manager.duplicate());
        const PYXValidatorSet& mine = container.getContainer();
        const PYXValidatorSet& theirs = copy->getValidators().getContainer();
        ASSERT_EQ(2u, theirs.size());
        EXPECT_EQ(1, copy->getValidators().getOwnership());
        for (unsigned i = 0; i < 2; ++i) {
            EXPECT_NE(mine[i], theirs[i]);
            EXPECT_EQ(static_cast<FakeValidator*>(mine[i])->name() + "'",
                      static_cast<FakeValidator*>(theirs[i])->name());
        }
        PYXASNx509Certificate cert;
        EXPECT_EQ(0, copy->validateCertificate(cert, nullptr));
        EXPECT_EQ("a':cert b':cert", joined(log.asked));
        copy.reset();
        EXPECT_EQ(2, log.deleted);
        EXPECT_EQ(0, manager.validateCertificate(cert, nullptr));
    }
    EXPECT_EQ(2, log.deleted) << "ownership 0 leaves the container";
}

TEST(PYXVALMethod, SetsAreCopiedAndClassNamesAnswer) {
    coretest::ScriptedFactory factory;
    PYXDataSourceSet trust, certs, crls;
    PYXDataSource* a = reinterpret_cast<PYXDataSource*>(0x10);
    PYXDataSource* b = reinterpret_cast<PYXDataSource*>(0x20);
    trust.insert(a);
    certs.insert(b);
    certs.insert(a);
    PYXVALMethod::PKIX pkix(&trust, &certs, nullptr, &factory);
    trust.insert(b);  // later changes do not reach the method
    EXPECT_EQ(1u, pkix.getTrustPointList().size());
    EXPECT_EQ(a, pkix.getTrustPointList()[0]);
    ASSERT_EQ(2u, pkix.getCertDSList().size());
    EXPECT_EQ(b, pkix.getCertDSList()[0]);
    EXPECT_TRUE(pkix.getCrlDSList().empty());
    EXPECT_EQ(&factory, &pkix.getKryAlgFactory());

    struct Case {
        const char* asked;
        bool object, x509, pkix;
    };
    const Case cases[] = {
        {"PYXVALMethod::OBJECT", true, true, true},
        {"PYXVALMethod::X509", false, true, true},
        {"PYXVALMethod::PKIX", false, false, true},
        {"PYXValidator", false, false, false},
    };
    PYXVALMethod::X509 x509(nullptr, nullptr, nullptr, &factory);
    for (const Case& c : cases) {
        EXPECT_EQ(c.x509, x509.isKindOf(c.asked)) << c.asked;
        EXPECT_EQ(c.pkix, pkix.isKindOf(c.asked)) << c.asked;
        EXPECT_EQ(c.object,
                  static_cast<const PYXVALMethod::OBJECT&>(x509).OBJECT::isKindOf(c.asked))
            << c.asked;
    }
    EXPECT_EQ("PYXVALMethod::PKIX", std::string(pkix.getInstanceName().c_str()));
    EXPECT_EQ("PYXVALMethod::X509", std::string(x509.getInstanceName().c_str()));
    PYXVALMethod::PKIX copy(pkix);
    EXPECT_NE(&pkix.getCertDSList(), &copy.getCertDSList());
    EXPECT_EQ(2u, copy.getCertDSList().size());
}
