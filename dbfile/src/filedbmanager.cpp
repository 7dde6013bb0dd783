// The file store's database manager: construction, copy and destruction
// under the global database mutex, table enabling, database-wide settings,
// and the record gates, each of which checks the access mode and the table
// and then calls the storage under that storage's own mutex.
#include "filedbmanager.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "asnkeyrecord.h"
#include "dbfileglobal.h"
#include "filedbbinaryfile.h"
#include "filedbcrlstorage.h"
#include "filedbiterator.h"
#include "filedbkeypairstorage.h"
#include "filedbkeystorage.h"
#include "pyxexception.h"
#include "pyxmutex.h"
#include "pyxtrace.h"

namespace {

void trace_swallowed(const PYXDBException& e) {
    e.trace(PYXTRACE_DB, PYXTrace::globalTrace());
}

// Connects one table; a file that cannot be opened (574006) leaves it
// disabled, every other failure passes on.
template <class Storage>
void connect_table(Storage*& storage, const PYXDBConnectInfo::FILE& info,
                   const PYXConstString& name) {
    try {
        storage = Storage::connectFile(info, name);
    } catch (const PYXDBException& e) {
        trace_swallowed(e);
        if (e.getError() != PYXDB_ERR_DB_OPEN_FAILED)
            throw;
        storage = nullptr;
    }
}

template <class Storage, class Name>
void enable_table(Storage*& storage, const PYXDBConnectInfo::FILE& info, Name fileName) {
    PYXMutexLocker lock(dbfile::globalMutex());
    if (storage)
        return;
    PYXConstString name = fileName();
    connect_table(storage, info, name);
    if (storage)
        return;
    Storage::newFile(info, name);
    storage = Storage::connectFile(info, name);
}

// The storage, or the table's "not enabled" exception.
template <class Storage>
Storage& enabled(Storage* storage, int notEnabled) {
    if (!storage)
        throw PYXDBException(__FILE_NAME__, __LINE__, notEnabled, "");
    return *storage;
}

// Runs op on the storage under the storage's own mutex.
template <class Storage, class Op>
auto locked(Storage& storage, Op op) -> decltype(op(storage)) {
    PYXMutexLocker lock(storage.getMutex());
    return op(storage);
}

// The iterator as one of this table's; checked before any lock is taken.
FileDBIterator& downcastIterator(PYXDBIterator& it, const PYXString& storageName) {
    if (!it.isKindOf(FileDBIterator::getClassName()))
        throw PYXDBException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                             "iter is invalid - wrong type");
    FileDBIterator& mine = static_cast<FileDBIterator&>(it);
    if (!(PYXString(mine.getTag()) == storageName))
        throw PYXDBException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                             "iter is invalid - wrong table");
    return mine;
}

template <class Storage, class Record>
Record* next_record(Storage* storage, int notEnabled, PYXDBIterator& it) {
    Storage& s = enabled(storage, notEnabled);
    FileDBIterator& mine = downcastIterator(it, s.getInstanceName());
    Record* record = locked(s, [&](Storage& st) { return st.getRecordAt(mine); });
    if (record)
        mine.advance();
    return record;
}

template <class Storage>
PYXDBIterator* new_iterator(Storage* storage, int notEnabled) {
    Storage& s = enabled(storage, notEnabled);
    return new (std::nothrow) FileDBIterator(s.getInstanceName());
}

}  // namespace

FileDBManager::FileDBManager(const PYXDBConnectInfo::FILE& info)
    : m_info(info),
      m_key(nullptr),
      m_keyPair(nullptr),
      m_crl(nullptr),
      m_deleteOnDisconnect(false) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBManager::ctor");
    PYXMutexLocker lock(dbfile::globalMutex());
    PYXConstString keyName = fileName(m_info.getKeyFileExt());
    PYXConstString keyPairName = fileName(m_info.getKeyPairFileExt());
    PYXConstString crlName = fileName(m_info.getCRLFileExt());
    if (m_info.getConnectType() == PYXDBConnectInfo::CONNECT_CREATE) {
        FileDBKeyStorage::newFile(m_info, keyName);
        FileDBKeyPairStorage::newFile(m_info, keyPairName);
        FileDBCRLStorage::newFile(m_info, crlName);
    }
    try {
        connect_table(m_key, m_info, keyName);
        connect_table(m_keyPair, m_info, keyPairName);
        connect_table(m_crl, m_info, crlName);
    } catch (...) {
        releaseTables();
        throw;
    }
    if (!m_key && !m_keyPair && !m_crl)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_OPEN_FAILED, "");
}

FileDBManager::FileDBManager(const FileDBManager& other)
    : PYXDBManager(),
      m_info("", PYXASNCBuffer(), PYXDBConnectInfo::CONNECT_OPEN,
             PYXDBConnectInfo::ACCESS_READWRITE, &other.m_info.getKRYAlgorithmFactory(), ".kdb",
             ".rdb", ".crl"),
      m_key(nullptr),
      m_keyPair(nullptr),
      m_crl(nullptr),
      m_deleteOnDisconnect(false) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBManager::ctor");
    PYXMutexLocker lock(dbfile::globalMutex());
    m_info = other.m_info;
    m_deleteOnDisconnect = other.m_deleteOnDisconnect;
    try {
        if (other.m_key)
            m_key = FileDBKeyStorage::connectFile(m_info, other.m_key->getFileName());
        if (other.m_keyPair)
            m_keyPair = FileDBKeyPairStorage::connectFile(m_info, other.m_keyPair->getFileName());
        if (other.m_crl)
            m_crl = FileDBCRLStorage::connectFile(m_info, other.m_crl->getFileName());
    } catch (...) {
        releaseTables();
        throw;
    }
}

FileDBManager::~FileDBManager() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "FileDBManager::dtor");
    PYXMutexLocker lock(dbfile::globalMutex());
    FileDBCRLStorage::disconnect(m_crl, m_deleteOnDisconnect);
    FileDBKeyPairStorage::disconnect(m_keyPair, m_deleteOnDisconnect);
    FileDBKeyStorage::disconnect(m_key, m_deleteOnDisconnect);
}

void FileDBManager::releaseTables() {
    FileDBCRLStorage::disconnect(m_crl, false);
    FileDBKeyPairStorage::disconnect(m_keyPair, false);
    FileDBKeyStorage::disconnect(m_key, false);
}

PYXConstString FileDBManager::fileName(const PYXConstString& ext) const {
    PYXString name = PYXString(m_info.getLogicalDBName()) + PYXString(ext);
    return PYXConstString(FileDBBinaryFile::fullPathName(name));
}

void FileDBManager::requireReadWrite() const {
    if (m_info.getAccessMode() != PYXDBConnectInfo::ACCESS_READWRITE)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYX_ERR_NOT_SUPPORTED, "");
}

PYXDBManager* FileDBManager::duplicate() const {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "duplicate");
    return new (std::nothrow) FileDBManager(*this);
}

// Iterators and next records.

PYXDBIterator* FileDBManager::getKeyIterator() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getKeyIterator");
    return new_iterator(m_key, PYXDB_ERR_KEY_TABLE_NOT_ENABLED);
}

PYXDBIterator* FileDBManager::getKeyPairIterator() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getKeyPairIterator");
    return new_iterator(m_keyPair, PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED);
}

PYXDBIterator* FileDBManager::getCRLIterator() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getCRLIterator");
    return new_iterator(m_crl, PYXDB_ERR_CRL_TABLE_NOT_ENABLED);
}

PYXASNKeyRecord* FileDBManager::getKeyNextRecord(PYXDBIterator& it) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getKeyNextRecord");
    return next_record<FileDBKeyStorage, PYXASNKeyRecord>(m_key, PYXDB_ERR_KEY_TABLE_NOT_ENABLED,
                                                          it);
}

PYXASNKeyPairRecord* FileDBManager::getKeyPairNextRecord(PYXDBIterator& it) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getKeyPairNextRecord");
    return next_record<FileDBKeyPairStorage, PYXASNKeyPairRecord>(
        m_keyPair, PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED, it);
}

PYXASNCRLRecord* FileDBManager::getCRLNextRecord(PYXDBIterator& it) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getCRLNextRecord");
    return next_record<FileDBCRLStorage, PYXASNCRLRecord>(m_crl, PYXDB_ERR_CRL_TABLE_NOT_ENABLED,
                                                          it);
}

// Look-ups by index.

#define PYXDB_READ_GATE(Result, Name, Index, storage, code, op)                           \
    Result FileDBManager::Name(Index index, const PYXASNObject& key) {                    \
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, #Name);               \
        return locked(enabled(storage, code), [&](auto& s) { return s.op(index, key); }); \
    }

PYXDB_READ_GATE(PYXASNKeyRecordContainer*, getKeyByIndex, KeyMultiIndex, m_key,
                PYXDB_ERR_KEY_TABLE_NOT_ENABLED, getRecordByIndex)
PYXDB_READ_GATE(PYXASNKeyRecord*, getKeyByIndex, KeyUniqueIndex, m_key,
                PYXDB_ERR_KEY_TABLE_NOT_ENABLED, getRecordByIndex)
PYXDB_READ_GATE(PYXASNKeyPairRecordContainer*, getKeyPairByIndex, KeyPairMultiIndex, m_keyPair,
                PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED, getRecordByIndex)
PYXDB_READ_GATE(PYXASNKeyPairRecord*, getKeyPairByIndex, KeyPairUniqueIndex, m_keyPair,
                PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED, getRecordByIndex)
PYXDB_READ_GATE(PYXASNCRLRecordContainer*, getCRLByIndex, CRLMultiIndex, m_crl,
                PYXDB_ERR_CRL_TABLE_NOT_ENABLED, getRecordByIndex)
PYXDB_READ_GATE(PYXASNCRLRecord*, getCRLByIndex, CRLUniqueIndex, m_crl,
                PYXDB_ERR_CRL_TABLE_NOT_ENABLED, getRecordByIndex)
PYXDB_READ_GATE(std::uint32_t, getKeyCountByIndex, KeyMultiIndex, m_key,
                PYXDB_ERR_KEY_TABLE_NOT_ENABLED, getRecordCountByIndex)
PYXDB_READ_GATE(std::uint32_t, getKeyCountByIndex, KeyUniqueIndex, m_key,
                PYXDB_ERR_KEY_TABLE_NOT_ENABLED, getRecordCountByIndex)
PYXDB_READ_GATE(std::uint32_t, getKeyPairCountByIndex, KeyPairMultiIndex, m_keyPair,
                PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED, getRecordCountByIndex)
PYXDB_READ_GATE(std::uint32_t, getKeyPairCountByIndex, KeyPairUniqueIndex, m_keyPair,
                PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED, getRecordCountByIndex)
PYXDB_READ_GATE(std::uint32_t, getCRLCountByIndex, CRLMultiIndex, m_crl,
                PYXDB_ERR_CRL_TABLE_NOT_ENABLED, getRecordCountByIndex)
PYXDB_READ_GATE(std::uint32_t, getCRLCountByIndex, CRLUniqueIndex, m_crl,
                PYXDB_ERR_CRL_TABLE_NOT_ENABLED, getRecordCountByIndex)

#undef PYXDB_READ_GATE

// Changes: the access mode is tested before the table.

void FileDBManager::insertKey(PYXASNKeyRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insertKey");
    requireReadWrite();
    locked(enabled(m_key, PYXDB_ERR_KEY_TABLE_NOT_ENABLED),
           [&](FileDBKeyStorage& s) { s.insertRecord(record); });
}

void FileDBManager::insertKeyPair(PYXASNKeyPairRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insertKeyPair");
    requireReadWrite();
    locked(enabled(m_keyPair, PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED),
           [&](FileDBKeyPairStorage& s) { s.insertRecord(record); });
}

void FileDBManager::insertCRL(PYXASNCRLRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "insertCRL");
    requireReadWrite();
    locked(enabled(m_crl, PYXDB_ERR_CRL_TABLE_NOT_ENABLED),
           [&](FileDBCRLStorage& s) { s.insertRecord(record); });
}

void FileDBManager::updateKeyByIndex(KeyUniqueIndex index, PYXASNKeyRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "updateKeyByIndex");
    requireReadWrite();
    locked(enabled(m_key, PYXDB_ERR_KEY_TABLE_NOT_ENABLED),
           [&](FileDBKeyStorage& s) { s.updateRecordByIndex(index, record); });
}

void FileDBManager::updateKeyPairByIndex(KeyPairUniqueIndex index, PYXASNKeyPairRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "updateKeyPairByIndex");
    requireReadWrite();
    locked(enabled(m_keyPair, PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED),
           [&](FileDBKeyPairStorage& s) { s.updateRecordByIndex(index, record); });
}

void FileDBManager::updateCRLByIndex(CRLUniqueIndex index, PYXASNCRLRecord& record) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "updateCRLByIndex");
    requireReadWrite();
    locked(enabled(m_crl, PYXDB_ERR_CRL_TABLE_NOT_ENABLED),
           [&](FileDBCRLStorage& s) { s.updateRecordByIndex(index, record); });
}

#define PYXDB_DELETE_GATE(Name, Index, storage, code)                             \
    std::uint32_t FileDBManager::Name(Index index, const PYXASNObject& key) {     \
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, #Name);       \
        requireReadWrite();                                                       \
        return locked(enabled(storage, code), [&](auto& s) {                      \
            return static_cast<std::uint32_t>(s.deleteRecordByIndex(index, key)); \
        });                                                                       \
    }

PYXDB_DELETE_GATE(deleteKeyByIndex, KeyUniqueIndex, m_key, PYXDB_ERR_KEY_TABLE_NOT_ENABLED)
PYXDB_DELETE_GATE(deleteKeyByIndex, KeyMultiIndex, m_key, PYXDB_ERR_KEY_TABLE_NOT_ENABLED)
PYXDB_DELETE_GATE(deleteKeyPairByIndex, KeyPairUniqueIndex, m_keyPair,
                  PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED)
PYXDB_DELETE_GATE(deleteKeyPairByIndex, KeyPairMultiIndex, m_keyPair,
                  PYXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED)
PYXDB_DELETE_GATE(deleteCRLByIndex, CRLUniqueIndex, m_crl, PYXDB_ERR_CRL_TABLE_NOT_ENABLED)
PYXDB_DELETE_GATE(deleteCRLByIndex, CRLMultiIndex, m_crl, PYXDB_ERR_CRL_TABLE_NOT_ENABLED)

#undef PYXDB_DELETE_GATE

// Tables.

bool FileDBManager::isKeyEnabled() {
    return m_key != nullptr;
}

bool FileDBManager::isKeyPairEnabled() {
    return m_keyPair != nullptr;
}

bool FileDBManager::isCRLEnabled() {
    return m_crl != nullptr;
}

void FileDBManager::enableKey() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "enableKey");
    enable_table(m_key, m_info, [this] { return fileName(m_info.getKeyFileExt()); });
}

void FileDBManager::enableKeyPair() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "enableKeyPair");
    enable_table(m_keyPair, m_info, [this] { return fileName(m_info.getKeyPairFileExt()); });
}

void FileDBManager::enableCRL() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "enableCRL");
    enable_table(m_crl, m_info, [this] { return fileName(m_info.getCRLFileExt()); });
}

// Database-wide values: read from the first enabled table, changed on all.

namespace {

bool same_bytes(const PYXASNCBuffer& a, const PYXASNCBuffer& b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.start, b.start, a.length) == 0);
}

template <class Op>
void for_each_table(FileDBKeyStorage* key, FileDBKeyPairStorage* keyPair, FileDBCRLStorage* crl,
                    Op op) {
    if (key)
        locked(*key, op);
    if (keyPair)
        locked(*keyPair, op);
    if (crl)
        locked(*crl, op);
}

}  // namespace

#define PYXDB_FIRST_TABLE(op, none)                                                \
    if (isKeyEnabled())                                                            \
        return locked(*m_key, [](FileDBKeyStorage& s) { return s.op(); });         \
    if (isKeyPairEnabled())                                                        \
        return locked(*m_keyPair, [](FileDBKeyPairStorage& s) { return s.op(); }); \
    if (isCRLEnabled())                                                            \
        return locked(*m_crl, [](FileDBCRLStorage& s) { return s.op(); });         \
    return none;

std::uint32_t FileDBManager::getDBVersion() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getDBVersion");
    PYXDB_FIRST_TABLE(getMajorVersion, static_cast<unsigned char>(0))
}

bool FileDBManager::hasDBPasswordExpired() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "hasDBPasswordExpired");
    PYXDB_FIRST_TABLE(hasPasswordExpired, false)
}

std::time_t FileDBManager::getDBPasswordExpirationTime() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getDBPasswordExpirationTime");
    PYXDB_FIRST_TABLE(getPasswordExpirationTime, 0u)
}

PYXString FileDBManager::getDBLabel() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getDBLabel");
    PYXDB_FIRST_TABLE(getLabel, PYXString())
}

#undef PYXDB_FIRST_TABLE

void FileDBManager::setDBPasswordExpirationTime(std::time_t expiration) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "setDBPasswordExpirationTime");
    requireReadWrite();
    for_each_table(m_key, m_keyPair, m_crl,
                   [&](auto& s) { s.setPasswordExpirationTime(expiration); });
}

void FileDBManager::setDBPassword(const PYXASNCBuffer& currentPassword,
                                  const PYXASNCBuffer& newPassword, std::time_t expiration) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "setDBPassword");
    requireReadWrite();
    // Every table is checked before any changes, so that a refusal changes nothing.
    if (same_bytes(currentPassword, newPassword))
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INVALID_DB_PASSWORD, "");
    for_each_table(m_key, m_keyPair, m_crl, [&](FileDBStorage& s) {
        const PYXBuffer& held = s.getConnectInfo().getLogicalDBPassword();
        PYXASNCBuffer heldView(const_cast<unsigned char*>(held.getValue()), held.getLength());
        if (!same_bytes(heldView, currentPassword))
            throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INVALID_DB_PASSWORD, "");
    });
    // The files change as one: a kill at any moment leaves one password for
    // all of them. Other managers of the process wait for the whole change.
    std::vector<FileDBStorage*> tables;
    if (m_key)
        tables.push_back(m_key);
    if (m_keyPair)
        tables.push_back(m_keyPair);
    if (m_crl)
        tables.push_back(m_crl);
    if (!tables.empty()) {
        std::vector<std::unique_ptr<PYXMutexLocker>> locks;
        for (FileDBStorage* t : tables) locks.emplace_back(new PYXMutexLocker(t->getMutex()));
        std::string marker = FileDBStorage::beginGroup(tables);
        try {
            for (FileDBStorage* t : tables) t->setPassword(currentPassword, newPassword, expiration);
            FileDBStorage::commitGroup(marker, tables);
        } catch (...) {
            FileDBStorage::abortGroup(marker, tables, currentPassword);
            throw;
        }
    }
    // Later enabling connects and creates with the password now in force.
    m_info.setLogicalDBPassword(newPassword);
}

void FileDBManager::setDBLabel(const PYXString& label) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "setDBLabel");
    requireReadWrite();
    for_each_table(m_key, m_keyPair, m_crl, [&](auto& s) { s.setLabel(label); });
}

void FileDBManager::deleteDBOnDisconnect() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "deleteDBOnDisconnect");
    requireReadWrite();
    m_deleteOnDisconnect = true;
}

bool FileDBManager::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXDBManager::isKindOf(name);
}

PYXString FileDBManager::getInstanceName() const {
    return getClassName();
}

PYXString FileDBManager::getClassName() {
    return "FileDBManager";
}
