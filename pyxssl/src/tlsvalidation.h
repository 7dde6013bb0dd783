// What an environment validates peers with: a composite factory with the
// software provider, an X.509 and a PKIX method over the key database's trust
// points and its trusted certificates and lists, their validators in one
// manager, and the subjects of the trusted records.
#ifndef TLSVALIDATION_H
#define TLSVALIDATION_H

#include <memory>
#include <vector>

#include "pyxbuffer.h"
#include "pyxvalmethod.h"

class PYXDBManager;
class PYXDataSource;
class PYXKRYCompositeAlgorithmFactory;
class PYXVALManager;

class TLSValidation {
public:
    TLSValidation();
    ~TLSValidation();
    TLSValidation(const TLSValidation&) = delete;
    TLSValidation& operator=(const TLSValidation&) = delete;

    // The factory first: the key store decrypts with it. 0 or the API's code.
    int attachFactory();
    // The methods, validators and manager over the open database.
    int build(PYXDBManager& database);

    const PYXKRYCompositeAlgorithmFactory* factory() const { return m_factory.get(); }
    PYXVALManager* manager() const { return m_manager.get(); }
    // DER of each trusted record's subject, for the certificate request.
    const std::vector<PYXBuffer>& trustedSubjects() const { return m_subjects; }

private:
    std::unique_ptr<PYXKRYCompositeAlgorithmFactory> m_factory;
    std::vector<std::unique_ptr<PYXDataSource>> m_sources;
    std::vector<std::unique_ptr<PYXDataSourceSet>> m_sets;
    std::unique_ptr<PYXVALManager> m_manager;
    std::vector<PYXBuffer> m_subjects;
};

#endif
