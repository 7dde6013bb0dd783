#include "filedbindex.h"

#include "filedbcrlstorage.h"
#include "filedbkeypairstorage.h"
#include "filedbkeystorage.h"
#include "pyxexception.h"
#include "pyxtrace.h"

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

FileDBUniqueIndex::FileDBUniqueIndex() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBUniqueIndex::ctor");
}

FileDBUniqueIndex::~FileDBUniqueIndex() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBUniqueIndex::dtor");
}

const FileDBRecordLocator* FileDBUniqueIndex::find(const PYXBuffer& key) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "find");
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
}

void FileDBUniqueIndex::insert(const PYXBuffer& key, const FileDBRecordLocator& locator) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insert");
    m_map[key] = locator;
}

void FileDBUniqueIndex::erase(const PYXBuffer& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
    m_map.erase(key);
}

void FileDBUniqueIndex::erase() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
    m_map.clear();
}

std::size_t FileDBUniqueIndex::size() const {
    return m_map.size();
}

FileDBMultiIndex::FileDBMultiIndex() : m_next(m_map.end()), m_end(m_map.end()) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBMultiIndex::ctor");
}

FileDBMultiIndex::~FileDBMultiIndex() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBMultiIndex::dtor");
}

const FileDBRecordLocator* FileDBMultiIndex::find(const PYXBuffer& key) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "find");
    m_next = m_map.lower_bound(key);
    m_end = m_map.upper_bound(key);
    return findNext();
}

const FileDBRecordLocator* FileDBMultiIndex::findNext() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "findNext");
    if (m_next == m_end)
        return nullptr;
    const FileDBRecordLocator* out = &m_next->second;
    ++m_next;
    return out;
}

void FileDBMultiIndex::insert(const PYXBuffer& key, const FileDBRecordLocator& locator) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insert");
    m_map.emplace_hint(m_map.upper_bound(key), key, locator);
    m_next = m_map.begin();
    m_end = m_map.end();
}

void FileDBMultiIndex::erase(const PYXBuffer& key, const FileDBRecordLocator& locator) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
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
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
    m_map.clear();
    m_next = m_map.end();
    m_end = m_map.end();
}

std::size_t FileDBMultiIndex::size() const {
    return m_map.size();
}

// ---------------------------------------------------------------------------
// Key file

FileDBKeyMasterIndex::FileDBKeyMasterIndex() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyMasterIndex::ctor");
}

FileDBKeyMasterIndex::~FileDBKeyMasterIndex() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyMasterIndex::dtor");
}

const FileDBKeyIndexEntry* FileDBKeyMasterIndex::find(std::uint32_t recordID) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "find");
    auto it = recordIDs.find(recordID);
    return it == recordIDs.end() ? nullptr : &it->second;
}

void FileDBKeyMasterIndex::insert(std::uint32_t filePosition, const FileDBKeyRecordFields& f) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insert");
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
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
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
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
    label.erase();
    signature.erase();
    unsignedCertificate.erase();
    subject.erase();
    publicKey.erase();
    issuerAndSerialNumber.erase();
    recordIDs.clear();
}

void FileDBKeyMasterIndex::uniqueKeyIntegrityCheck(const FileDBKeyRecordFields& f) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "uniqueKeyIntegrityCheck");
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

FileDBKeyPairMasterIndex::FileDBKeyPairMasterIndex() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyPairMasterIndex::ctor");
}

FileDBKeyPairMasterIndex::~FileDBKeyPairMasterIndex() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBKeyPairMasterIndex::dtor");
}

const FileDBKeyPairIndexEntry* FileDBKeyPairMasterIndex::find(std::uint32_t recordID) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "find");
    auto it = recordIDs.find(recordID);
    return it == recordIDs.end() ? nullptr : &it->second;
}

void FileDBKeyPairMasterIndex::insert(std::uint32_t filePosition,
                                      const FileDBKeyPairRecordFields& f) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insert");
    recordIDs[f.recordID] =
        FileDBKeyPairIndexEntry{filePosition, f.label, f.subjectPublicKeyInfoDigest};
    FileDBRecordLocator at{filePosition, f.recordID};
    label.insert(f.label, at);
    publicKey.insert(f.subjectPublicKeyInfoDigest, at);
}

void FileDBKeyPairMasterIndex::erase(std::uint32_t recordID, const FileDBKeyPairIndexEntry& e) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
    eraseOwned(label, e.label, recordID);
    eraseOwned(publicKey, e.publicKey, recordID);
    recordIDs.erase(recordID);
}

void FileDBKeyPairMasterIndex::erase() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
    label.erase();
    publicKey.erase();
    recordIDs.clear();
}

void FileDBKeyPairMasterIndex::uniqueKeyIntegrityCheck(const FileDBKeyPairRecordFields& f) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "uniqueKeyIntegrityCheck");
    if (find(f.recordID))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID);
    if (label.find(f.label))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_LABEL);
    if (publicKey.find(f.subjectPublicKeyInfoDigest))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO);
}

// ---------------------------------------------------------------------------
// CRL file

FileDBCRLMasterIndex::FileDBCRLMasterIndex() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBCRLMasterIndex::ctor");
}

FileDBCRLMasterIndex::~FileDBCRLMasterIndex() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBCRLMasterIndex::dtor");
}

const FileDBCRLIndexEntry* FileDBCRLMasterIndex::find(std::uint32_t recordID) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "find");
    auto it = recordIDs.find(recordID);
    return it == recordIDs.end() ? nullptr : &it->second;
}

void FileDBCRLMasterIndex::insert(std::uint32_t filePosition, const FileDBCRLRecordFields& f) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insert");
    recordIDs[f.recordID] = FileDBCRLIndexEntry{filePosition, f.label, f.signatureDigest,
                                                f.tbsCertListDigest, f.issuerDigest};
    FileDBRecordLocator at{filePosition, f.recordID};
    label.insert(f.label, at);
    signature.insert(f.signatureDigest, at);
    unsignedCRL.insert(f.tbsCertListDigest, at);
    issuer.insert(f.issuerDigest, at);
}

void FileDBCRLMasterIndex::erase(std::uint32_t recordID, const FileDBCRLIndexEntry& e) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
    FileDBRecordLocator at{e.filePosition, recordID};
    eraseOwned(label, e.label, recordID);
    eraseOwned(signature, e.signature, recordID);
    eraseOwned(unsignedCRL, e.unsignedCRL, recordID);
    issuer.erase(e.issuer, at);
    recordIDs.erase(recordID);
}

void FileDBCRLMasterIndex::erase() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "erase");
    label.erase();
    signature.erase();
    unsignedCRL.erase();
    issuer.erase();
    recordIDs.clear();
}

void FileDBCRLMasterIndex::uniqueKeyIntegrityCheck(const FileDBCRLRecordFields& f) const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "uniqueKeyIntegrityCheck");
    if (find(f.recordID))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID);
    if (label.find(f.label))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_LABEL);
    if (signature.find(f.signatureDigest))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE);
    if (unsignedCRL.find(f.tbsCertListDigest))
        clash(__LINE__, PYXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CRL);
}
