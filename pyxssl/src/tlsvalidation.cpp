// Peer validation of an environment (tlsvalidation.h).
#include "tlsvalidation.h"

#include "asnkeyrecord.h"
#include "memorydatasource.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"
#include "pyxkryattachinfo.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxtlsapi.h"
#include "pyxvalidator.h"
#include "pyxvalmanager.h"
#include "tlstrace.h"

TLSValidation::TLSValidation() = default;

TLSValidation::~TLSValidation() {
    // Validators first: they use the sets, sources and factory.
    m_manager.reset();
    m_sets.clear();
    m_sources.clear();
    m_factory.reset();
}

int TLSValidation::attachFactory() {
    try {
        auto factory = std::make_unique<PYXKRYCompositeAlgorithmFactory>();
        if (!factory->attachImpl(PYXKRYAttachInfo::SOFTWARE()))
            return PYX_ERROR_INITIALIZATION_FAILED;
        m_factory = std::move(factory);
        return PYX_OK;
    } catch (const PYXException& e) {
        tlsTraceText(__FILE__, __LINE__, PYXTRACE_EXCEPTION,
                     "software provider not attached, error " + std::to_string(e.getError()));
        return PYX_ERROR_INITIALIZATION_FAILED;
    }
}

int TLSValidation::build(PYXDBManager& database) {
    try {
        // The trusted certificates and the lists, read now.
        auto certificates = std::make_unique<PYXASNCertificateContainer>(1);
        auto crls = std::make_unique<PYXASNCRLContainer>(1);
        std::unique_ptr<PYXDBIterator> keys(database.getKeyIterator());
        while (keys) {
            std::unique_ptr<PYXASNKeyRecord> record(database.getKeyNextRecord(*keys));
            if (!record)
                break;
            std::int32_t flags = 0;
            record->flags.get_value(flags);
            if (!(flags & PYXASNKeyRecordFlags::TRUSTED))
                continue;
            const PYXASNx509Certificate& c = record->getCertificate();
            m_subjects.push_back(PYXASNUtility::getDEREncoding(c.tbsCertificate.subject));
            auto copy = std::make_unique<PYXASNx509Certificate>();
            PYXASNUtility::setDEREncoding(PYXASNUtility::getDEREncoding(c).get(), *copy);
            certificates->push_back(copy.release());
        }
        std::unique_ptr<PYXDBIterator> lists(database.getCRLIterator());
        while (lists) {
            std::unique_ptr<PYXASNCRLRecord> record(database.getCRLNextRecord(*lists));
            if (!record)
                break;
            auto copy = std::make_unique<PYXASNCertificateList>();
            PYXASNUtility::setDEREncoding(PYXASNUtility::getDEREncoding(record->crl).get(), *copy);
            crls->push_back(copy.release());
        }
        auto memory = std::make_unique<MemoryDataSource>(certificates.get(), crls.get());
        certificates.release();
        crls.release();

        auto validators = std::make_unique<PYXValidatorContainer>(1);
        for (int pkix = 0; pkix < 2; ++pkix) {
            // Each method its own trust points, so a peer's self-signed
            // certificate never becomes its own anchor.
            m_sources.emplace_back(new PYXDBTrustPoints(database, m_factory.get()));
            PYXDataSource* trust = m_sources.back().get();
            m_sources.emplace_back(pkix ? memory.release() : memory->duplicate());
            PYXDataSource* store = m_sources.back().get();
            m_sets.emplace_back(new PYXDataSourceSet);
            PYXDataSourceSet* trustSet = m_sets.back().get();
            trustSet->insert(trust);
            m_sets.emplace_back(new PYXDataSourceSet);
            PYXDataSourceSet* storeSet = m_sets.back().get();
            storeSet->insert(store);
            std::unique_ptr<PYXValidator> v;
            if (pkix) {
                // The path library answers X.509 methods only; without a
                // PKIX validator the X.509 one validates alone.
                PYXVALMethod::PKIX method(trustSet, storeSet, storeSet, m_factory.get());
                try {
                    v.reset(PYXValidator::create(method));
                } catch (const PYXException& e) {
                    tlsTraceText(__FILE__, __LINE__, PYXTRACE_EXCEPTION,
                                 "no PKIX validator, error " + std::to_string(e.getError()));
                    continue;
                }
            } else {
                PYXVALMethod::X509 method(trustSet, storeSet, storeSet, m_factory.get());
                v.reset(PYXValidator::create(method));
            }
            if (!v)
                return PYX_ERROR_INITIALIZATION_FAILED;
            validators->getContainer().insert(v.get());
            v.release();
        }
        m_manager = std::make_unique<PYXVALManager>(validators.get(), 1);
        validators.release();
        return PYX_OK;
    } catch (const PYXException& e) {
        tlsTraceText(__FILE__, __LINE__, PYXTRACE_EXCEPTION,
                     "validators not built, error " + std::to_string(e.getError()));
        return PYX_ERROR_INITIALIZATION_FAILED;
    }
}
