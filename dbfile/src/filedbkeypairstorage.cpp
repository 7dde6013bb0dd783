#include "filedbkeypairstorage.h"

#include <memory>

#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxtrace.h"

// ---------------------------------------------------------------------------
// Fields

FileDBKeyPairRecordFields::FileDBKeyPairRecordFields() : status(0), recordID(0) {}

FileDBKeyPairRecordFields::FileDBKeyPairRecordFields(FileDBBuffer& buffer) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyPairRecordFields::ctor");
    buffer.setPosition(0);
    buffer.get(status);
    buffer.get(recordID);
    buffer.get(derEncoding);
    buffer.get(label);
    buffer.get(subjectPublicKeyInfoDigest);
}

FileDBKeyPairRecordFields::FileDBKeyPairRecordFields(const PYXKRYAlgorithmFactory& factory,
                                                     const PYXASNKeyPairRecord& record,
                                                     std::uint32_t status_)
    : status(status_), recordID(PYXDBUtility::asnToRecordID(record.recordID)) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyPairRecordFields::ctor");
    digest(factory, record);
}

FileDBKeyPairRecordFields FileDBKeyPairRecordFields::withRecordID(
    const PYXKRYAlgorithmFactory& factory, const PYXASNKeyPairRecord& record,
    std::uint32_t recordID) {
    FileDBKeyPairRecordFields f;
    f.status = FileDBStorage::kStatusInUse;
    f.recordID = recordID;
    f.digest(factory, record);
    return f;
}

FileDBKeyPairRecordFields::~FileDBKeyPairRecordFields() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyPairRecordFields::dtor");
}

void FileDBKeyPairRecordFields::digest(const PYXKRYAlgorithmFactory& factory,
                                       const PYXASNKeyPairRecord& record) {
    const PYXASNKeyPair& pair = record.getKeyPair();
    derEncoding = PYXASNUtility::getDEREncoding(record);
    label = PYXDBUtility::asnToLabelBuffer(record.label);
    subjectPublicKeyInfoDigest = PYXDBUtility::getSHA1Digest(
        pair.certificationRequest.certificationRequestInfo.subjectPublicKeyInfo, &factory);
}

std::uint32_t FileDBKeyPairRecordFields::getSize() const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getSize");
    std::uint64_t n = 20ull + derEncoding.getLength() + label.getLength() +
                      subjectPublicKeyInfoDigest.getLength();
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

std::uint32_t FileDBKeyPairRecordFields::toBuffer(FileDBBuffer& buffer) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "toBuffer");
    buffer.reset();
    buffer.put(status);
    buffer.put(recordID);
    buffer.put(derEncoding);
    buffer.put(label);
    buffer.put(subjectPublicKeyInfoDigest);
    return buffer.getPosition();
}

// ---------------------------------------------------------------------------
// Storage

FileDBKeyPairStorage::FileDBKeyPairStorage(const PYXDBConnectInfo::FILE& info,
                                           const PYXConstString& name)
    : FileDBRecordStorage(info, name) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyPairStorage::ctor");
    open();
}

FileDBKeyPairStorage::~FileDBKeyPairStorage() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyPairStorage::dtor");
}

FileDBKeyPairStorage::Fields* FileDBKeyPairStorage::getRecordFieldsAt_V0(FileDBIterator& it) {
    return getRecordFieldsAtOlder(it);
}

bool FileDBKeyPairStorage::findUnique(PYXDBManager::KeyPairUniqueIndex kind,
                                      const PYXASNObject& key, std::uint32_t& recordID) {
    const FileDBRecordLocator* at = nullptr;
    switch (kind) {
        case PYXDBManager::KeyPairUniqueIndex::RECORD_ID:
            recordID = PYXDBUtility::asnToRecordID(PYXDBUtility::downcastInteger(key));
            return m_master.find(recordID) != nullptr;
        case PYXDBManager::KeyPairUniqueIndex::LABEL:
            at = m_master.label.find(
                PYXDBUtility::asnToLabelBuffer(PYXDBUtility::downcastLabelString(key)));
            break;
        case PYXDBManager::KeyPairUniqueIndex::SUBJECT_PUBLIC_KEY_INFO:
            at = m_master.publicKey.find(
                PYXDBUtility::getSHA1Digest(PYXDBUtility::downcastSubjectPublicKeyInfo(key),
                                            &m_info->getKRYAlgorithmFactory()));
            break;
        default:
            wrongKind(__LINE__);
    }
    return foundAt(at, recordID);
}

PYXASNKeyPairRecord* FileDBKeyPairStorage::getRecordByIndex(PYXDBManager::KeyPairUniqueIndex kind,
                                                            const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordByIndex");
    return recordByUnique(kind, key);
}

PYXASNKeyPairRecordContainer* FileDBKeyPairStorage::getRecordByIndex(
    PYXDBManager::KeyPairMultiIndex, const PYXASNObject&) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordByIndex");
    std::unique_ptr<PYXASNKeyPairRecordContainer> out(new PYXASNKeyPairRecordContainer(1));
    wrongKind(__LINE__);
}

std::uint32_t FileDBKeyPairStorage::getRecordCountByIndex(PYXDBManager::KeyPairUniqueIndex kind,
                                                          const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordCountByIndex");
    return countByUnique(kind, key);
}

std::uint32_t FileDBKeyPairStorage::getRecordCountByIndex(PYXDBManager::KeyPairMultiIndex,
                                                          const PYXASNObject&) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordCountByIndex");
    wrongKind(__LINE__);
}

void FileDBKeyPairStorage::insertRecord(PYXASNKeyPairRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insertRecord");
    appendRecord(record);
}

void FileDBKeyPairStorage::updateRecordByIndex(PYXDBManager::KeyPairUniqueIndex kind,
                                               PYXASNKeyPairRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "updateRecordByIndex");
    updateByUnique(kind, record);
}

bool FileDBKeyPairStorage::deleteRecordByIndex(PYXDBManager::KeyPairUniqueIndex kind,
                                               const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "deleteRecordByIndex");
    return deleteByUnique(kind, key);
}

std::uint32_t FileDBKeyPairStorage::deleteRecordByIndex(PYXDBManager::KeyPairMultiIndex,
                                                        const PYXASNObject&) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "deleteRecordByIndex");
    wrongKind(__LINE__);
}
