#include "filedbcrlstorage.h"

#include <memory>

#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxtrace.h"

// ---------------------------------------------------------------------------
// Fields

FileDBCRLRecordFields::FileDBCRLRecordFields() : status(0), recordID(0) {}

FileDBCRLRecordFields::FileDBCRLRecordFields(FileDBBuffer& buffer) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBCRLRecordFields::ctor");
    buffer.setPosition(0);
    buffer.get(status);
    buffer.get(recordID);
    buffer.get(derEncoding);
    buffer.get(label);
    buffer.get(signatureDigest);
    buffer.get(tbsCertListDigest);
    buffer.get(issuerDigest);
}

FileDBCRLRecordFields::FileDBCRLRecordFields(const PYXKRYAlgorithmFactory& factory,
                                             const PYXASNCRLRecord& record, std::uint32_t status_)
    : status(status_), recordID(PYXDBUtility::asnToRecordID(record.recordID)) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBCRLRecordFields::ctor");
    digest(factory, record);
}

FileDBCRLRecordFields FileDBCRLRecordFields::withRecordID(const PYXKRYAlgorithmFactory& factory,
                                                          const PYXASNCRLRecord& record,
                                                          std::uint32_t recordID) {
    FileDBCRLRecordFields f;
    f.status = FileDBStorage::kStatusInUse;
    f.recordID = recordID;
    f.digest(factory, record);
    return f;
}

FileDBCRLRecordFields::~FileDBCRLRecordFields() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBCRLRecordFields::dtor");
}

void FileDBCRLRecordFields::digest(const PYXKRYAlgorithmFactory& factory,
                                   const PYXASNCRLRecord& record) {
    derEncoding = PYXASNUtility::getDEREncoding(record);
    label = PYXDBUtility::asnToLabelBuffer(record.label);
    signatureDigest = PYXDBUtility::getSHA1Digest(record.crl.signatureValue, &factory);
    tbsCertListDigest = PYXDBUtility::getSHA1Digest(record.crl.tbsCertList, &factory);
    issuerDigest = PYXDBUtility::getSHA1Digest(record.crl.tbsCertList.issuer, &factory);
}

std::uint32_t FileDBCRLRecordFields::getSize() const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getSize");
    std::uint64_t n = 28ull + derEncoding.getLength() + label.getLength() +
                      signatureDigest.getLength() + tbsCertListDigest.getLength() +
                      issuerDigest.getLength();
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

std::uint32_t FileDBCRLRecordFields::toBuffer(FileDBBuffer& buffer) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "toBuffer");
    buffer.reset();
    buffer.put(status);
    buffer.put(recordID);
    buffer.put(derEncoding);
    buffer.put(label);
    buffer.put(signatureDigest);
    buffer.put(tbsCertListDigest);
    buffer.put(issuerDigest);
    return buffer.getPosition();
}

// ---------------------------------------------------------------------------
// Storage

FileDBCRLStorage::FileDBCRLStorage(const PYXDBConnectInfo::FILE& info, const PYXConstString& name)
    : FileDBRecordStorage(info, name) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBCRLStorage::ctor");
    open();
}

FileDBCRLStorage::~FileDBCRLStorage() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBCRLStorage::dtor");
}

FileDBCRLStorage::Fields* FileDBCRLStorage::getRecordFieldsAt_V0(FileDBIterator& it) {
    return getRecordFieldsAtOlder(it);
}

bool FileDBCRLStorage::findUnique(PYXDBManager::CRLUniqueIndex kind, const PYXASNObject& key,
                                  std::uint32_t& recordID) {
    const PYXKRYAlgorithmFactory* factory = &m_info->getKRYAlgorithmFactory();
    const FileDBRecordLocator* at = nullptr;
    switch (kind) {
        case PYXDBManager::CRLUniqueIndex::RECORD_ID:
            recordID = PYXDBUtility::asnToRecordID(PYXDBUtility::downcastInteger(key));
            return m_master.find(recordID) != nullptr;
        case PYXDBManager::CRLUniqueIndex::LABEL:
            at = m_master.label.find(
                PYXDBUtility::asnToLabelBuffer(PYXDBUtility::downcastLabelString(key)));
            break;
        case PYXDBManager::CRLUniqueIndex::SIGNATURE:
            at = m_master.signature.find(
                PYXDBUtility::getSHA1Digest(PYXDBUtility::downcastBitString(key), factory));
            break;
        case PYXDBManager::CRLUniqueIndex::UNSIGNED_CRL:
            at = m_master.unsignedCRL.find(
                PYXDBUtility::getSHA1Digest(PYXDBUtility::downcastTBSCertList(key), factory));
            break;
        default:
            wrongKind(__LINE__);
    }
    return foundAt(at, recordID);
}

FileDBMultiIndex& FileDBCRLStorage::multiIndex(PYXDBManager::CRLMultiIndex kind,
                                               const PYXASNObject& key, PYXBuffer& digest) {
    if (kind != PYXDBManager::CRLMultiIndex::ISSUER_NAME)
        wrongKind(__LINE__);
    digest = PYXDBUtility::getSHA1Digest(PYXDBUtility::downcastX500name(key),
                                         &m_info->getKRYAlgorithmFactory());
    return m_master.issuer;
}

PYXASNCRLRecord* FileDBCRLStorage::getRecordByIndex(PYXDBManager::CRLUniqueIndex kind,
                                                    const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordByIndex");
    return recordByUnique(kind, key);
}

PYXASNCRLRecordContainer* FileDBCRLStorage::getRecordByIndex(PYXDBManager::CRLMultiIndex kind,
                                                             const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordByIndex");
    return recordsByMulti<PYXASNCRLRecordContainer>(kind, key);
}

std::uint32_t FileDBCRLStorage::getRecordCountByIndex(PYXDBManager::CRLUniqueIndex kind,
                                                      const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordCountByIndex");
    return countByUnique(kind, key);
}

std::uint32_t FileDBCRLStorage::getRecordCountByIndex(PYXDBManager::CRLMultiIndex kind,
                                                      const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordCountByIndex");
    return countByMulti(kind, key);
}

void FileDBCRLStorage::insertRecord(PYXASNCRLRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insertRecord");
    appendRecord(record);
}

void FileDBCRLStorage::updateRecordByIndex(PYXDBManager::CRLUniqueIndex kind,
                                           PYXASNCRLRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "updateRecordByIndex");
    updateByUnique(kind, record);
}

bool FileDBCRLStorage::deleteRecordByIndex(PYXDBManager::CRLUniqueIndex kind,
                                           const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "deleteRecordByIndex");
    return deleteByUnique(kind, key);
}

std::uint32_t FileDBCRLStorage::deleteRecordByIndex(PYXDBManager::CRLMultiIndex kind,
                                                    const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "deleteRecordByIndex");
    return deleteByMulti(kind, key);
}
