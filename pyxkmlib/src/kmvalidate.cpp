// Validation against a key database: the validation manager over its trusted
// records and CRLs, one certificate, a caller's chain, validity periods and
// the issuer records of a chain.
#include <ctime>
#include <memory>
#include <new>

#include "asnkeyrecord.h"
#include "asnx509certificate.h"
#include "kmdb.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxdbmanager.h"
#include "pyxtrace.h"
#include "pyxvalidator.h"
#include "pyxvalmanager.h"
#include "pyxvalmethod.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

constexpr unsigned kEntryHeader = 3;

void addValidator(PYXValidatorContainer& validators, const PYXVALMethod::X509& method) {
    std::unique_ptr<PYXValidator> validator(PYXValidator::create(method));
    if (!validator)
        throw PYXBadAlloc();
    if (validators.getContainer().insert(validator.get()))
        validator.release();
}

void decode(const unsigned char* der, unsigned int length, PYXASNx509Certificate& out) {
    PYXASNUtility::setDEREncoding(PYXASNCBuffer(const_cast<unsigned char*>(der), length), out);
}

bool selfIssued(const PYXASNx509Certificate& certificate) {
    return PYXASNx500Name::compare(certificate.tbsCertificate.subject,
                                   certificate.tbsCertificate.issuer) == 0;
}

std::time_t timeOf(const PYXASNMarritTime& t) {
    std::time_t value = 0;
    int rc = t.get_value(value);
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "time not readable");
    return value;
}

// One entry of a chain buffer: its contents, or false when it does not fit.
bool nextEntry(const unsigned char*& p, unsigned int& left, const unsigned char*& der,
               unsigned int& length) {
    if (left < kEntryHeader)
        return false;
    length = (static_cast<unsigned>(p[0]) << 16) | (static_cast<unsigned>(p[1]) << 8) | p[2];
    if (length > left - kEntryHeader)
        return false;
    der = p + kEntryHeader;
    p += kEntryHeader + length;
    left -= kEntryHeader + length;
    return true;
}

unsigned enabledTables(PYXDBManager& manager) {
    return (manager.isKeyEnabled() ? 1u : 0u) | (manager.isKeyPairEnabled() ? 2u : 0u) |
           (manager.isCRLEnabled() ? 4u : 0u);
}

}  // namespace

// The handle's kept validation manager for one call, or a manager of the
// call's own when another call holds the kept one. Building the validators,
// their sources and the trust points' self-signature verdicts costs about
// half as much as validating a short chain; the sources read the database
// afresh on every question, and a table enabled since makes a new one.
class HandleValidation {
public:
    explicit HandleValidation(const kmglobal::DbEntry& entry) : m_entry(entry) {
        const unsigned tables = enabledTables(*entry.manager);
        if (entry.validationHeld.exchange(true, std::memory_order_acquire)) {
            m_own.reset(KMCMS_MakePYXVALManager(entry.manager));
            return;
        }
        try {
            if (entry.validation && entry.validationTables != tables) {
                delete entry.validation;
                entry.validation = nullptr;
            }
            if (!entry.validation) {
                entry.validation = KMCMS_MakePYXVALManager(entry.manager);
                entry.validationTables = tables;
            }
        } catch (...) {
            entry.validationHeld.store(false, std::memory_order_release);
            throw;
        }
        m_kept = entry.validation;
    }
    ~HandleValidation() {
        if (m_kept)
            m_entry.validationHeld.store(false, std::memory_order_release);
    }
    HandleValidation(const HandleValidation&) = delete;
    HandleValidation& operator=(const HandleValidation&) = delete;
    PYXVALManager* operator->() const { return m_kept ? m_kept : m_own.get(); }

private:
    const kmglobal::DbEntry& m_entry;
    PYXVALManager* m_kept = nullptr;
    std::unique_ptr<PYXVALManager> m_own;
};

PYXVALManager* KMCMS_MakePYXVALManager(PYXDBManager* manager) {
    KM_TRACE("KMCMS_MakePYXVALManager");
    const PYXKRYAlgorithmFactory* factory = kmglobal::factory();
    std::unique_ptr<PYXValidatorContainer> validators(new PYXValidatorContainer(1));
    {
        std::unique_ptr<PYXDBTrustPoints> trust;
        std::unique_ptr<PYXDBDataSource> certs;
        std::unique_ptr<PYXDBDataSource> crls;
        PYXDataSourceSet trustSet, certSet, crlSet;
        bool sources = manager != nullptr;
        if (sources) {
            trust.reset(new PYXDBTrustPoints(*manager, factory));
            certs.reset(new PYXDBDataSource(*manager));
            crls.reset(new PYXDBDataSource(*manager));
            trustSet.insert(trust.get());
            certSet.insert(certs.get());
            crlSet.insert(crls.get());
        }
        // The methods keep copies of the sources.
        PYXVALMethod::X509 x509(sources ? &trustSet : nullptr, sources ? &certSet : nullptr,
                                sources ? &crlSet : nullptr, factory);
        addValidator(*validators, x509);
        PYXVALMethod::PKIX pkix(sources ? &trustSet : nullptr, sources ? &certSet : nullptr,
                                sources ? &crlSet : nullptr, factory);
        addValidator(*validators, pkix);
    }
    PYXVALManager* made = new PYXVALManager(validators.get(), 1);
    validators.release();
    return made;
}

void KMCMS_ValidateCert(PYXDBManager* manager, const PYXASNx509Certificate& certificate,
                        const PYXASNCertificateContainer* others) {
    KM_TRACE("KMCMS_ValidateCert()");
    // A self-issued certificate stands on its own.
    std::unique_ptr<PYXVALManager> validation(
        KMCMS_MakePYXVALManager(selfIssued(certificate) ? nullptr : manager));
    int rc = validation->validateCertificate(certificate, others);
    if (rc != 0)
        throw PYXVALException(__FILE_NAME__, __LINE__, rc, "certificate not valid");
}

int KMCMS_ValidateCertChain(PYXKM_DB_HANDLE handle, unsigned char* chain,
                            unsigned int chainLength, PYXKM_BOOL* valid) {
    KM_TRACE("PYXKM_ValidateCertChain(         const PYXKM_DB_HANDLE keyDbHandle,         "
             "unsigned char* DERCertificateChain,         unsigned int "
             "DERCertificateChainLength,         PYXKM_BOOL* validCertificateChain)");
    if (!valid)
        return PYXKM_ERR_NULL_PARAMETER;
    *valid = 0;
    if (!handle)
        return PYXKM_ERR_INVALID_DB_HANDLE;
    if (!chain || chainLength == 0)
        return PYXKM_ERR_NULL_PARAMETER;
    const kmglobal::DbEntry* entry = kmglobal::registryFind(handle);
    if (!entry || !entry->manager)
        return PYXKM_ERR_INVALID_DB_HANDLE;
    PYXDBManager* manager = entry->manager;
    int rc = kmGuard([&] {
        // The buffer is checked whole before anything is decoded.
        const unsigned char* p = chain;
        unsigned int left = chainLength;
        const unsigned char* first = nullptr;
        unsigned int firstLength = 0;
        if (!nextEntry(p, left, first, firstLength))
            return static_cast<int>(PYXKM_ERR_PARAMETER);
        for (const unsigned char* q = p; left > 0;) {
            const unsigned char* der;
            unsigned int length;
            if (!nextEntry(q, left, der, length))
                return static_cast<int>(PYXKM_ERR_PARAMETER);
        }
        HandleValidation validation(*entry);
        PYXASNCertificateContainer others(1);
        left = chainLength - kEntryHeader - firstLength;
        while (left > 0) {
            const unsigned char* der;
            unsigned int length;
            nextEntry(p, left, der, length);
            std::unique_ptr<PYXASNx509Certificate> further(new PYXASNx509Certificate);
            decode(der, length, *further);
            if (!others.push_back(further.get()))
                throw PYXBadAlloc();
            further.release();
        }
        PYXASNx509Certificate certificate;
        decode(first, firstLength, certificate);
        int verdict = validation->validateCertificate(certificate, &others);
        if (verdict != 0)
            throw PYXVALException(__FILE_NAME__, __LINE__, verdict, "chain not valid");
        // Only a self-issued certificate can be self-signed: the signature
        // test is left to those.
        PYXKM_BOOL selfSigned = 0;
        if (selfIssued(certificate)) {
            int signedRc = KMCMS_IsSelfSignedCert(first, firstLength, &selfSigned);
            if (signedRc != 0)
                return signedRc;
        }
        if (selfSigned) {
            std::unique_ptr<PYXASNKeyRecord> held(KMCMS_KeyDbGetKeyRecByCert(*manager, certificate));
            if (!held || !KMCMS_KeyRecIsTrusted(*held))
                return static_cast<int>(PYXKM_ERR_VALIDATION_KEY_ROOT_KEY_NOT_TRUSTED);
        }
        return 0;
    });
    *valid = rc == 0 ? 1 : 0;
    return rc;
}

bool KMCMS_IsValidityCurrent(const PYXASNValidity& validity) {
    PYXASNMarritTime now;
    int rc = now.set_now();
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "no current time");
    std::time_t t = timeOf(now);
    return timeOf(validity.notBefore) <= t && timeOf(validity.notAfter) >= t;
}

bool KMCMS_IsValidityWithin(const PYXASNValidity& inner, const PYXASNValidity& outer) {
    return !(timeOf(outer.notBefore) > timeOf(inner.notBefore) ||
             timeOf(outer.notAfter) < timeOf(inner.notAfter));
}

PYXASNKeyRecordContainer* KMCMS_FindIssuerKeyRecs(PYXDBManager& manager,
                                                  const PYXASNKeyRecord& record,
                                                  const PYXASNKeyRecordContainer* extra) {
    KM_TRACE("KMCMS_FindIssuerKeyRecs()");
    const PYXASNx509Certificate& certificate = record.getCertificate();
    if (selfIssued(certificate))
        return nullptr;
    std::unique_ptr<PYXVALManager> validation(KMCMS_MakePYXVALManager(&manager));
    PYXASNCertificateContainer collected(1);
    if (extra)
        KMCMS_CollectCertificates(*extra, collected);
    PYXRCPair<PYXASNCertificateContainer*> built =
        validation->buildCertificateChain(certificate, extra ? &collected : nullptr);
    std::unique_ptr<PYXASNCertificateContainer> path(built.value);
    if (built.rc != 0)
        throw PYXVALException(__FILE_NAME__, __LINE__, built.rc, "no certificate chain");
    if (!path || path->size() <= 1)
        return nullptr;
    std::unique_ptr<PYXASNKeyRecordContainer> out(new (std::nothrow) PYXASNKeyRecordContainer(1));
    if (!out)
        throw PYXBadAlloc();
    for (unsigned i = 0; i + 1 < path->size(); ++i) {
        const PYXASNx509Certificate* issuer = (*path)[i];
        PYXASNKeyRecord* found = KMCMS_KeyDbGetKeyRecByCert(manager, *issuer);
        if (!found && extra)
            found = KMCMS_FindKeyRecByCert(*extra, *issuer);
        // The container holds no null entries: an issuer held nowhere is left out.
        if (found && !out->push_back(found)) {
            delete found;
            throw PYXBadAlloc();
        }
    }
    return out.release();
}
