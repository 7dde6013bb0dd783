// Record builders and record insertion: single records, containers of
// incoming records with their issuers, and the single default key.
#include <memory>
#include <new>

#include "asncrl.h"
#include "asnkeyrecord.h"
#include "asnpkcs10.h"
#include "asnpkcs8.h"
#include "kmdb.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

using RecordPtr = std::unique_ptr<PYXASNKeyRecord>;

void asnOrThrow(int rc, const char* what) {
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, what);
}

template <class Record>
void startRecord(const PYXASNLabelString& label, Record& out) {
    asnOrThrow(out.recordID.set_value(0), "record ID not set");
    KMCMS_CopyAsnObject(label, out.label);
}

std::int32_t flagsOf(PYXKM_BOOL isTrusted, PYXKM_BOOL isDefault) {
    return (isTrusted ? PYXASNKeyRecordFlags::TRUSTED : 0) |
           (isDefault ? PYXASNKeyRecordFlags::DEFAULT_KEY : 0);
}

bool labelStored(PYXDBManager& manager, const PYXASNKeyRecord& record) {
    return manager.getKeyCountByIndex(PYXDBManager::KeyUniqueIndex::LABEL, record.label) != 0;
}

constexpr int kDuplicate = PYXKM_ERR_DATABASE_DUPLICATE_KEY;

// The non-validating path: one walk over the incoming records, one label
// lookup each; a duplicate refusal passes over that record only.
void insertIncomingOnce(PYXDBManager& manager, PYXASNKeyRecordContainer& incoming,
                        bool skipDuplicates) {
    for (unsigned i = 0; i < incoming.size(); ++i) {
        PYXASNKeyRecord* record = incoming[i];
        if (!record || (skipDuplicates && labelStored(manager, *record)))
            continue;
        try {
            manager.insertKey(*record);
        } catch (const PYXException& e) {
            if (!skipDuplicates || kmMapToolkitCode(e.getError()) != kDuplicate)
                throw;
        }
    }
}

void insertWithIssuers(PYXDBManager& manager, PYXASNKeyRecord& record,
                       PYXASNKeyRecordContainer& incoming, PYXKM_BOOL validate) {
    if (validate) {
        KMCMS_ValidateKeyRec(manager, record, incoming);
        std::unique_ptr<PYXASNKeyRecordContainer> issuers(
            KMCMS_FindIssuerKeyRecs(manager, record, &incoming));
        for (unsigned i = 0; issuers && i < issuers->size(); ++i) {
            PYXASNKeyRecord* issuer = (*issuers)[i];
            if (issuer && !labelStored(manager, *issuer))
                manager.insertKey(*issuer);
        }
    } else {
        for (unsigned i = 0; i < incoming.size(); ++i) {
            PYXASNKeyRecord* other = incoming[i];
            if (other && !labelStored(manager, *other))
                manager.insertKey(*other);
        }
    }
    manager.insertKey(record);
}

// The stored record that came from the candidate: same label, same
// certificate, with a key; null when the store holds no such record.
PYXASNKeyRecord* storedCopyOf(PYXDBManager& manager, const PYXASNKeyRecord& candidate) {
    RecordPtr stored(
        manager.getKeyByIndex(PYXDBManager::KeyUniqueIndex::LABEL, candidate.label));
    if (!stored || !KMCMS_KeyRecHasPrivateKey(*stored) ||
        PYXASNObject::compare(stored->getCertificate(), candidate.getCertificate()) != 0)
        return nullptr;
    return stored.release();
}

template <class Record, class Container, class Insert>
int insertEach(PYXKM_DB_HANDLE handle, const Container& records, Insert insert) {
    PYXDBManager* manager = kmglobal::registryManager(handle);
    if (!manager)
        return PYXKM_ERR_INVALID_DB_HANDLE;
    try {
        for (unsigned i = 0; i < records.size(); ++i) {
            const Record* record = records[i];
            if (!record)
                continue;
            Record copy;
            KMCMS_CopyAsnObject(*record, copy);
            insert(*manager, copy);
        }
        return 0;
    } catch (const PYXBadAlloc&) {
        return PYXKM_ERR_MEMORY_ALLOCATE;
    } catch (int code) {
        return code;
    } catch (...) {
        // Store refusals included: these two do not map.
        return PYXKM_ERR_UNKNOWN;
    }
}

}  // namespace

void KMCMS_MakeKeyPairRecord(const PYXASNCertificationRequest& request,
                             const PYXASNEncryptedPrivateKeyInfo& epki,
                             const PYXASNLabelString& label, PYXASNKeyPairRecord& out) {
    startRecord(label, out);
    asnOrThrow(out.entry.select(0), "entry not selected");
    KMCMS_CopyAsnObject(request, out.entry.keyPair.inner.certificationRequest);
    KMCMS_CopyAsnObject(epki, out.entry.keyPair.inner.encryptedPrivateKeyInfo);
    asnOrThrow(out.flags.set_value(0), "flags not set");
}

void KMCMS_MakeCertKeyRecord(const PYXASNx509Certificate& certificate,
                             const PYXASNLabelString& label, PYXASNKeyRecord& out,
                             PYXKM_BOOL isTrusted, PYXKM_BOOL isDefault) {
    startRecord(label, out);
    asnOrThrow(out.entry.select(1), "entry not selected");
    KMCMS_CopyAsnObject(certificate, out.entry.certificate.inner);
    asnOrThrow(out.flags.set_value(flagsOf(isTrusted, isDefault)), "flags not set");
}

void KMCMS_MakePrivateKeyRecord(const PYXASNx509Certificate& certificate,
                                const PYXASNEncryptedPrivateKeyInfo& epki,
                                const PYXASNLabelString& label, PYXASNKeyRecord& out,
                                PYXKM_BOOL isTrusted, PYXKM_BOOL isDefault) {
    startRecord(label, out);
    asnOrThrow(out.entry.select(2), "entry not selected");
    KMCMS_CopyAsnObject(certificate, out.entry.certificateWithPrivateKey.inner.certificate);
    KMCMS_CopyAsnObject(epki, out.entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo);
    asnOrThrow(out.flags.set_value(flagsOf(isTrusted, isDefault)), "flags not set");
}

void KMCMS_MakeCRLRecord(const PYXASNCertificateList& crl, const PYXASNLabelString& label,
                         PYXASNCRLRecord& out) {
    startRecord(label, out);
    KMCMS_CopyAsnObject(crl, out.crl);
}

void KMCMS_ValidateKeyRec(PYXDBManager& manager, const PYXASNKeyRecord& record,
                          const PYXASNKeyRecordContainer& extra) {
    PYXASNCertificateContainer certificates(1);
    if (extra.size() != 0)
        KMCMS_CollectCertificates(extra, certificates);
    KMCMS_ValidateCert(&manager, record.getCertificate(),
                       extra.size() != 0 ? &certificates : nullptr);
}

void KMCMS_ValidateKeyPairRec(PYXDBManager&, const PYXASNKeyPairRecord&) {}

void KMCMS_InsertKeyRec(PYXDBManager& manager, PYXASNKeyRecord& record, PYXKM_BOOL validate) {
    if (validate) {
        PYXASNKeyRecordContainer none(1);
        KMCMS_ValidateKeyRec(manager, record, none);
    }
    manager.insertKey(record);
}

void KMCMS_InsertKeyPairRec(PYXDBManager& manager, PYXASNKeyPairRecord& record,
                            PYXKM_BOOL validate) {
    if (validate)
        KMCMS_ValidateKeyPairRec(manager, record);
    manager.insertKeyPair(record);
}

void KMCMS_InsertKeyRecWithIssuers(PYXDBManager& manager, PYXASNKeyRecord& record,
                                   PYXASNKeyRecordContainer& incoming, PYXKM_BOOL validate) {
    insertWithIssuers(manager, record, incoming, validate);
}

int KMCMS_InsertKeyRecords(PYXKM_DB_HANDLE handle, const PYXASNKeyRecordContainer& records,
                           PYXKM_BOOL validate, PYXKM_BOOL skipDuplicates,
                           PYXKM_BOOL newDefaultWins) {
    KM_TRACE("KMCMS_InsertKeyRecords()");
    PYXDBManager* manager = kmglobal::registryManager(handle);
    if (!manager)
        return PYXKM_ERR_INVALID_DB_HANDLE;
    if (records.size() == 0)
        return 0;
    return kmGuard([&] {
        RecordPtr previous(KMCMS_KeyDbGetDefaultKeyRec(*manager));
        PYXASNKeyRecordContainer incoming(1);
        RecordPtr candidate;
        unsigned defaults = 0;
        for (unsigned i = records.size(); i-- > 0;) {
            const PYXASNKeyRecord* record = records[i];
            if (!record)
                continue;
            RecordPtr copy(new (std::nothrow) PYXASNKeyRecord);
            if (!copy)
                throw PYXBadAlloc();
            KMCMS_CopyAsnObject(*record, *copy);
            // The first incoming default key in container order wins.
            if (KMCMS_KeyRecIsDefault(*record)) {
                ++defaults;
                candidate.reset(new (std::nothrow) PYXASNKeyRecord);
                if (!candidate)
                    throw PYXBadAlloc();
                KMCMS_CopyAsnObject(*record, *candidate);
            }
            if (!incoming.push_back(copy.get()))
                throw PYXBadAlloc();
            copy.release();
        }
        if (!validate)
            insertIncomingOnce(*manager, incoming, skipDuplicates != 0);
        for (unsigned i = records.size(); validate && i-- > 0;) {
            const PYXASNKeyRecord* record = records[i];
            if (!record)
                continue;
            PYXASNKeyRecord copy;
            KMCMS_CopyAsnObject(*record, copy);
            try {
                insertWithIssuers(*manager, copy, incoming, validate);
            } catch (const PYXException& e) {
                if (skipDuplicates && kmMapToolkitCode(e.getError()) == kDuplicate)
                    continue;
                throw;
            }
        }
        if (defaults >= 1 && (defaults > 1 || previous)) {
            KMCMS_KeyDbTurnOffDefault(*manager);
            RecordPtr winner;
            if (newDefaultWins && candidate)
                winner.reset(storedCopyOf(*manager, *candidate));
            // No stored copy of the candidate: the old default stays.
            if (!winner && previous)
                winner = std::move(previous);
            if (winner) {
                int rc = KMCMS_KeyRecSetDefault(*winner, true);
                asnOrThrow(rc, "flags not set");
                manager->updateKeyByIndex(PYXDBManager::KeyUniqueIndex::RECORD_ID, *winner);
            }
        }
        return 0;
    });
}

int KMCMS_InsertKeyPairRecords(PYXKM_DB_HANDLE handle,
                               const PYXASNKeyPairRecordContainer& records) {
    KM_TRACE("KMCMS_InsertKeyPairRecords()");
    return insertEach<PYXASNKeyPairRecord>(
        handle, records,
        [](PYXDBManager& manager, PYXASNKeyPairRecord& r) { manager.insertKeyPair(r); });
}

int KMCMS_InsertCRLRecords(PYXKM_DB_HANDLE handle, const PYXASNCRLRecordContainer& records) {
    KM_TRACE("KMCMS_InsertCRLRecords()");
    return insertEach<PYXASNCRLRecord>(
        handle, records, [](PYXDBManager& manager, PYXASNCRLRecord& r) { manager.insertCRL(r); });
}
