// A PYXDataSource over DER lists for the validator's tests: it counts the
// queries and deletions of itself and its duplicates, and can throw. Its
// duplicates may be asked from many threads at once.
#ifndef VALTESTSOURCE_H
#define VALTESTSOURCE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pyxdatasource.h"

namespace valtest {

struct SourceLog {
    int queries = 0;  // every get* call of the source and its duplicates
    int duplicates = 0;
    int deletions = 0;  // duplicates and the source itself
};

class TestSource : public PYXDataSource {
public:
    enum Failure { NONE, DB, DIR, OTHER };

    TestSource();
    ~TestSource() override;

    TestSource& addCert(const std::string& der);
    TestSource& addCRL(const std::string& der);
    TestSource& addARL(const std::string& der);
    TestSource& failWith(Failure f) {
        shared_->failure = f;
        return *this;
    }
    SourceLog& log() { return shared_->log; }

    PYXDataSource* duplicate() const override;
    PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name& name) override;
    PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getARLs(const PYXASNx500Name& name) override;
    PYXASNCRLContainer* getCRLs(const PYXASNx500Name& name) override;

private:
    struct Shared {
        std::vector<std::string> certs, crls, arls;
        Failure failure = NONE;
        SourceLog log;
        std::mutex lock;  // guards log
    };
    explicit TestSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void query();
    PYXASNCRLContainer* lists(const std::vector<std::string>& ders, const PYXASNx500Name& name);

    std::shared_ptr<Shared> shared_;
};

}  // namespace valtest

#endif
