#include "filedbindex.h"

#include "filedbcrlstorage.h"
#include "filedbkeypairstorage.h"
#include "filedbkeystorage.h"
#include "pyxexception.h"

namespace {

void eraseOwned(FileDBUniqueIndex& index, const PYXBuffer& key, std::uint32_t recordID) {
    const FileDBRecordLocator* at = index.find(key);
    if (at && at->recordID == recordID)
        index.erase(key);
}

[[noreturn]] void clash(int line, int code) {
    throw PYXDBException(__FILE_NAME__, line, code, "");
}

}  // namespace

FileDBUniqueIndex::FileDBUniqueIndex() {}

FileDBUniqueIndex::~FileDBUniqueIndex() {}

const FileDBRecordLocator* FileDBUniqueIndex::find(const PYXBuffer& key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
}

void FileDBUniqueIndex::insert(const PYXBuffer& key, const FileDBRecordLocator& locator) {
    m_map[key] = locator;
}

void FileDBUniqueIndex::erase(const PYXBuffer& key) {
    m_map.erase(key);
}

void FileDBUniqueIndex::erase() {
    m_map.clear();
}

std::size_t FileDBUniqueIndex::size() const {
    return m_map.size();
}

FileDBMultiIndex::FileDBMultiIndex() : m_next(m_map.end()), m_end(m_map.end()) {}

FileDBMultiIndex::~FileDBMultiIndex() {}

const FileDBRecordLocator* FileDBMultiIndex::find(const PYXBuffer& key) {
    m_next = m_map.lower_bound(key);
    m_end = m_map.upper_bound(key);
    return findNext();
}

const FileDBRecordLocator* FileDBMultiIndex::findNext() {
    if (m_next == m_end)
        return nullptr;
    const FileDBRecordLocator* out = &m_next->second;
    ++m_next;
    return out;
}

void FileDBMultiIndex::insert(const PYXBuffer& key, const FileDBRecordLocator& locator) {
    m_map.emplace_hint(m_map.upper_bound(key), key, locator);
    m_next = m_map.begin();
    m_end = m_map.end();
}

void FileDBMultiIndex::erase(const PYXBuffer& key, const FileDBRecordLocator& locator) {
    auto range = m_map.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.filePosition == locator.filePosition &&
            it->second.recordID == locator.recordID) {
            m_map.erase(it);
            break;
        }
    }
    m_next = m_map.begin();
    m_end = m_map.end();
}

void FileDBMultiIndex::erase() {
    m_map.clear();
    m_next = m_map.end();
    m_end = m_map.end();
}

std::size_t FileDBMultiIndex::size() const {
    return m_map.size();
}

// ---------------------------------------------------------------------------
// Key file

FileDBKeyMasterIndex::FileDBKeyMasterIndex() {}

FileDBKeyMasterIndex::~FileDBKeyMasterIndex() {}

const FileDBKeyIndexEntry* FileDBKeyMasterIndex::find(std::uint32_t recordID) const {
    auto it = recordIDs.find(recordID);
    return it == recordIDs.end() ? nullptr : &it->second;
}

void FileDBKeyMasterIndex::insert(std::uint32_t filePosition, const FileDBKeyRecordFields& f) {
    recordIDs[f.recordID] = FileDBKeyIndexEntry{filePosition,
                                                f.label,
                                                f.signatureDigest,
                                                f.tbsCertificateDigest,
                                                f.subjectDigest,
                                                f.subjectPublicKeyInfoDigest,
                                                f.issuerAndSerialNumberDigest};
    FileDBRecordLocator at{filePosition, f.recordID};
    label.insert(f.label, at);
    signature.insert(f.signatureDigest, at);
    unsignedCertificate.insert(f.tbsCertificateDigest, at);
    subject.insert(f.subjectDigest, at);
    publicKey.insert(f.subjectPublicKeyInfoDigest, at);
    issuerAndSerialNumber.insert(f.issuerAndSerialNumberDigest, at);
}

void FileDBKeyMasterIndex::erase(std::uint32_t recordID, const FileDBKeyIndexEntry& e) {
    FileDBRecordLocator at{e.filePosition, recordID};
    eraseOwned(label, e.label, recordID);
    eraseOwned(signature, e.signature, recordID);
    eraseOwned(unsignedCertificate, e.unsignedCertificate, recordID);
    subject.erase(e.subject, at);
    publicKey.erase(e.publicKey, at);
    eraseOwned(issuerAndSerialNumber, e.issuerAndSerialNumber, recordID);
    recordIDs.erase(recordID);
}

void FileDBKeyMasterIndex::erase() {
    label.erase();
    signature.erase();
    unsignedCertificate.erase();
    subject.erase();
    publicKey.erase();
    issuerAndSerialNumber.erase();
    recordIDs.clear();
}

void FileDBKeyMasterIndex::uniqueKeyIntegrityCheck(const FileDBKeyRecordFields& f) const {
    if (find(f.recordID))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID);
    if (label.find(f.label))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_LABEL);
    if (signature.find(f.signatureDigest))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE);
    if (unsignedCertificate.find(f.tbsCertificateDigest))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CERTIFICATE);
    if (issuerAndSerialNumber.find(f.issuerAndSerialNumberDigest))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_ISSUER_AND_SERIAL_NUMBER);
}

// ---------------------------------------------------------------------------
// Key-pair file

FileDBKeyPairMasterIndex::FileDBKeyPairMasterIndex() {}

FileDBKeyPairMasterIndex::~FileDBKeyPairMasterIndex() {}

const FileDBKeyPairIndexEntry* FileDBKeyPairMasterIndex::find(std::uint32_t recordID) const {
    auto it = recordIDs.find(recordID);
    return it == recordIDs.end() ? nullptr : &it->second;
}

void FileDBKeyPairMasterIndex::insert(std::uint32_t filePosition,
                                      const FileDBKeyPairRecordFields& f) {
    recordIDs[f.recordID] =
        FileDBKeyPairIndexEntry{filePosition, f.label, f.subjectPublicKeyInfoDigest};
    FileDBRecordLocator at{filePosition, f.recordID};
    label.insert(f.label, at);
    publicKey.insert(f.subjectPublicKeyInfoDigest, at);
}

void FileDBKeyPairMasterIndex::erase(std::uint32_t recordID, const FileDBKeyPairIndexEntry& e) {
    eraseOwned(label, e.label, recordID);
    eraseOwned(publicKey, e.publicKey, recordID);
    recordIDs.erase(recordID);
}

void FileDBKeyPairMasterIndex::erase() {
    label.erase();
    publicKey.erase();
    recordIDs.clear();
}

void FileDBKeyPairMasterIndex::uniqueKeyIntegrityCheck(const FileDBKeyPairRecordFields& f) const {
    if (find(f.recordID))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID);
    if (label.find(f.label))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_LABEL);
    if (publicKey.find(f.subjectPublicKeyInfoDigest))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO);
}

// ---------------------------------------------------------------------------
// CRL file

FileDBCRLMasterIndex::FileDBCRLMasterIndex() {}

FileDBCRLMasterIndex::~FileDBCRLMasterIndex() {}

const FileDBCRLIndexEntry* FileDBCRLMasterIndex::find(std::uint32_t recordID) const {
    auto it = recordIDs.find(recordID);
    return it == recordIDs.end() ? nullptr : &it->second;
}

void FileDBCRLMasterIndex::insert(std::uint32_t filePosition, const FileDBCRLRecordFields& f) {
    recordIDs[f.recordID] = FileDBCRLIndexEntry{filePosition, f.label, f.signatureDigest,
                                                f.tbsCertListDigest, f.issuerDigest};
    FileDBRecordLocator at{filePosition, f.recordID};
    label.insert(f.label, at);
    signature.insert(f.signatureDigest, at);
    unsignedCRL.insert(f.tbsCertListDigest, at);
    issuer.insert(f.issuerDigest, at);
}

void FileDBCRLMasterIndex::erase(std::uint32_t recordID, const FileDBCRLIndexEntry& e) {
    FileDBRecordLocator at{e.filePosition, recordID};
    eraseOwned(label, e.label, recordID);
    eraseOwned(signature, e.signature, recordID);
    eraseOwned(unsignedCRL, e.unsignedCRL, recordID);
    issuer.erase(e.issuer, at);
    recordIDs.erase(recordID);
}

void FileDBCRLMasterIndex::erase() {
    label.erase();
    signature.erase();
    unsignedCRL.erase();
    issuer.erase();
    recordIDs.clear();
}

void FileDBCRLMasterIndex::uniqueKeyIntegrityCheck(const FileDBCRLRecordFields& f) const {
    if (find(f.recordID))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID);
    if (label.find(f.label))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_LABEL);
    if (signature.find(f.signatureDigest))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE);
    if (unsignedCRL.find(f.tbsCertListDigest))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CRL);
}
