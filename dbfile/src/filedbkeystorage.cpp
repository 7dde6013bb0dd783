#include "filedbkeystorage.h"

#include <memory>

#include "asnpkcs7.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxtrace.h"

// ---------------------------------------------------------------------------
// Fields

FileDBKeyRecordFields::FileDBKeyRecordFields(FileDBBuffer& buffer) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyRecordFields::ctor");
    buffer.setPosition(0);
    buffer.get(status);
    buffer.get(recordID);
    buffer.get(derEncoding);
    buffer.get(label);
    buffer.get(reserved);
    buffer.get(signatureDigest);
    buffer.get(tbsCertificateDigest);
    buffer.get(subjectDigest);
    buffer.get(subjectPublicKeyInfoDigest);
    buffer.get(issuerAndSerialNumberDigest);
}

FileDBKeyRecordFields::FileDBKeyRecordFields(const PYXKRYAlgorithmFactory& factory,
                                             const PYXASNKeyRecord& record, std::uint32_t status_,
                                             std::uint32_t reserved_)
    : status(status_), recordID(PYXDBUtility::asnToRecordID(record.recordID)), reserved(reserved_) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyRecordFields::ctor");
    digest(factory, record);
}

FileDBKeyRecordFields::FileDBKeyRecordFields(const PYXKRYAlgorithmFactory& factory,
                                             const PYXASNKeyRecord& record, std::uint32_t id)
    : status(FileDBStorage::kStatusInUse), recordID(id), reserved(0) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyRecordFields::ctor");
    digest(factory, record);
}

FileDBKeyRecordFields::~FileDBKeyRecordFields() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyRecordFields::dtor");
}

void FileDBKeyRecordFields::digest(const PYXKRYAlgorithmFactory& factory,
                                   const PYXASNKeyRecord& record) {
    const PYXASNx509Certificate& cert = record.getCertificate();
    derEncoding = PYXASNUtility::getDEREncoding(record);
    label = PYXDBUtility::asnToLabelBuffer(record.label);
    signatureDigest = PYXDBUtility::getSHA1Digest(cert.signatureValue, &factory);
    tbsCertificateDigest = PYXDBUtility::getSHA1Digest(cert.tbsCertificate, &factory);
    subjectDigest = PYXDBUtility::getSHA1Digest(cert.tbsCertificate.subject, &factory);
    subjectPublicKeyInfoDigest =
        PYXDBUtility::getSHA1Digest(cert.tbsCertificate.subjectPublicKeyInfo, &factory);
    PYXASNIssuerAndSerialNumber isn;
    PYXASNUtility::getIssuerAndSerialNumber(cert.tbsCertificate.issuer,
                                            cert.tbsCertificate.serialNumber, isn);
    issuerAndSerialNumberDigest = PYXDBUtility::getSHA1Digest(isn, &factory);
}

std::uint32_t FileDBKeyRecordFields::getSize() const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getSize");
    std::uint64_t n = 40ull + derEncoding.getLength() + label.getLength() +
                      signatureDigest.getLength() + tbsCertificateDigest.getLength() +
                      subjectDigest.getLength() + subjectPublicKeyInfoDigest.getLength() +
                      issuerAndSerialNumberDigest.getLength();
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

std::uint32_t FileDBKeyRecordFields::toBuffer(FileDBBuffer& buffer) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "toBuffer");
    buffer.reset();
    buffer.put(status);
    buffer.put(recordID);
    buffer.put(derEncoding);
    buffer.put(label);
    buffer.put(reserved);
    buffer.put(signatureDigest);
    buffer.put(tbsCertificateDigest);
    buffer.put(subjectDigest);
    buffer.put(subjectPublicKeyInfoDigest);
    buffer.put(issuerAndSerialNumberDigest);
    return buffer.getPosition();
}

// ---------------------------------------------------------------------------
// Storage

FileDBKeyStorage::FileDBKeyStorage(const PYXDBConnectInfo::FILE& info, const PYXConstString& name)
    : FileDBRecordStorage(info, name) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyStorage::ctor");
    open();
}

FileDBKeyStorage::~FileDBKeyStorage() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyStorage::dtor");
}

FileDBKeyStorage::Fields* FileDBKeyStorage::getRecordFieldsAt_V1(FileDBIterator& it) {
    return getRecordFieldsAtOlder(it);
}

bool FileDBKeyStorage::findUnique(PYXDBManager::KeyUniqueIndex kind, const PYXASNObject& key,
                                  std::uint32_t& recordID) {
    const PYXKRYAlgorithmFactory* factory = &m_info->getKRYAlgorithmFactory();
    const FileDBRecordLocator* at = nullptr;
    switch (kind) {
        case PYXDBManager::KeyUniqueIndex::RECORD_ID:
            recordID = PYXDBUtility::asnToRecordID(PYXDBUtility::downcastInteger(key));
            return m_master.find(recordID) != nullptr;
        case PYXDBManager::KeyUniqueIndex::LABEL:
            at = m_master.label.find(
                PYXDBUtility::asnToLabelBuffer(PYXDBUtility::downcastLabelString(key)));
            break;
        case PYXDBManager::KeyUniqueIndex::SIGNATURE:
            at = m_master.signature.find(
                PYXDBUtility::getSHA1Digest(PYXDBUtility::downcastBitString(key), factory));
            break;
        case PYXDBManager::KeyUniqueIndex::UNSIGNED_CERTIFICATE:
            at = m_master.unsignedCertificate.find(
                PYXDBUtility::getSHA1Digest(PYXDBUtility::downcastTBSCertificate(key), factory));
            break;
        case PYXDBManager::KeyUniqueIndex::ISSUER_AND_SERIAL_NUMBER:
            at = m_master.issuerAndSerialNumber.find(PYXDBUtility::getSHA1Digest(
                PYXDBUtility::downcastIssuerAndSerialNumber(key), factory));
            break;
        default:
            wrongKind(__LINE__);
    }
    return foundAt(at, recordID);
}

FileDBMultiIndex& FileDBKeyStorage::multiIndex(PYXDBManager::KeyMultiIndex kind,
                                               const PYXASNObject& key, PYXBuffer& digest) {
    const PYXKRYAlgorithmFactory* factory = &m_info->getKRYAlgorithmFactory();
    switch (kind) {
        case PYXDBManager::KeyMultiIndex::SUBJECT_NAME:
            digest = PYXDBUtility::getSHA1Digest(PYXDBUtility::downcastX500name(key), factory);
            return m_master.subject;
        case PYXDBManager::KeyMultiIndex::SUBJECT_PUBLIC_KEY_INFO:
            digest = PYXDBUtility::getSHA1Digest(PYXDBUtility::downcastSubjectPublicKeyInfo(key),
                                                 factory);
            return m_master.publicKey;
        default:
            wrongKind(__LINE__);
    }
}

PYXASNKeyRecord* FileDBKeyStorage::getRecordByIndex(PYXDBManager::KeyUniqueIndex kind,
                                                    const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordByIndex");
    return recordByUnique(kind, key);
}

PYXASNKeyRecordContainer* FileDBKeyStorage::getRecordByIndex(PYXDBManager::KeyMultiIndex kind,
                                                             const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordByIndex");
    return recordsByMulti<PYXASNKeyRecordContainer>(kind, key);
}

std::uint32_t FileDBKeyStorage::getRecordCountByIndex(PYXDBManager::KeyUniqueIndex kind,
                                                      const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordCountByIndex");
    return countByUnique(kind, key);
}

std::uint32_t FileDBKeyStorage::getRecordCountByIndex(PYXDBManager::KeyMultiIndex kind,
                                                      const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordCountByIndex");
    return countByMulti(kind, key);
}

void FileDBKeyStorage::insertRecord(PYXASNKeyRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insertRecord");
    appendRecord(record);
}

void FileDBKeyStorage::updateRecordByIndex(PYXDBManager::KeyUniqueIndex kind,
                                           PYXASNKeyRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "updateRecordByIndex");
    updateByUnique(kind, record);
}

bool FileDBKeyStorage::deleteRecordByIndex(PYXDBManager::KeyUniqueIndex kind,
                                           const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "deleteRecordByIndex");
    return deleteByUnique(kind, key);
}

std::uint32_t FileDBKeyStorage::deleteRecordByIndex(PYXDBManager::KeyMultiIndex kind,
                                                    const PYXASNObject& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "deleteRecordByIndex");
    return deleteByMulti(kind, key);
}
