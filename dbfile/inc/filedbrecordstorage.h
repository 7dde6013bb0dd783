// What the three typed record files share: creating, connecting and
// disconnecting a file and checking its header, reading slots by position
// and by iterator, loading the indexes (upgrading an older slot form on a
// read-write open), and appending, rewriting and deleting one slot with the
// database hash kept right. Traits name the storage, record, fields and
// index types, the file type and the minor versions.
#ifndef FILEDBRECORDSTORAGE_H
#define FILEDBRECORDSTORAGE_H

#include <cstdint>
#include <memory>

#include "filedbiterator.h"
#include "filedbstorage.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"
#include "pyxtrace.h"

template <typename Traits>
class FileDBRecordStorage : public FileDBStorage {
public:
    using Fields = typename Traits::Fields;
    using Record = typename Traits::Record;
    using Master = typename Traits::Master;
    using Entry = typename Traits::Entry;
    using Storage = typename Traits::Storage;

    static void newFile(const PYXDBConnectInfo::FILE& info, const PYXConstString& name) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "newFile");
        FileDBStorage::newFile(info, name, Traits::kMinor, Traits::kFileType);
    }
    static Storage* connectFile(const PYXDBConnectInfo::FILE& info, const PYXConstString& name) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "connectFile");
        if (FileDBStorage* shared = FileDBStorage::connectFile(info, name, getClassName()))
            return static_cast<Storage*>(shared);
        std::unique_ptr<Storage> storage(new Storage(info, name));
        insertFileMap(name, storage.get(), getClassName());
        return storage.release();
    }
    // Never throws; storage is null afterwards.
    static void disconnect(Storage*& storage, bool removeFile) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "disconnect");
        try {
            if (storage) {
                PYXConstString name = storage->getFileName();
                if (removeFileMap(name) == 0) {
                    delete storage;
                    storage = nullptr;
                    if (removeFile)
                        FileDBBinaryFile::remove(name);
                }
            }
        } catch (...) {
        }
        storage = nullptr;
    }
    static PYXString getClassName() { return Traits::className(); }

    // The file's own minor version or the older one it upgrades from.
    void validateMinorVersionNumber() override {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "validateMinorVersionNumber");
        unsigned char minor = m_header->getMinorVersionNumber();
        if (minor != Traits::kOlderMinor && minor != Traits::kMinor)
            throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INVALID_DB_HEADER, "");
    }
    void validateFileType() override {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "validateFileType");
        if (m_header->getFileType().compare(
                8, reinterpret_cast<const unsigned char*>(Traits::kFileType)) != 0)
            throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INVALID_DB_HEADER, "");
    }
    bool isKindOf(const PYXString& name) const override { return name == getClassName(); }
    PYXString getInstanceName() const override { return getClassName(); }

    // Null when the slot is deleted.
    Record* getRecordAt(std::uint32_t position) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordAt");
        readSlot(position, *m_bufferA);
        if (isRecordDeleted(*m_bufferA))
            return nullptr;
        return decodeSlot(*m_bufferA);
    }
    // The first present record at or after the iterator's slot; the
    // iterator is left on it.
    Record* getRecordAt(FileDBIterator& it) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordAt");
        std::uint32_t length = m_header->getFixedRecordLength();
        while (it.getIndex() < m_header->getRecordsAllocated()) {
            readSlot(it.getFilePosition(length, m_header->getRecordsAllocated()), *m_bufferA);
            if (!isRecordDeleted(*m_bufferA))
                return decodeSlot(*m_bufferA);
            it.advance();
        }
        return nullptr;
    }
    Fields* getRecordFieldsAt(std::uint32_t position) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordFieldsAt");
        readSlot(position, *m_bufferA);
        if (isRecordDeleted(*m_bufferA))
            return nullptr;
        return new Fields(*m_bufferA);
    }
    Fields* getRecordFieldsAt(FileDBIterator& it) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getRecordFieldsAt");
        std::uint32_t length = m_header->getFixedRecordLength();
        while (it.getIndex() < m_header->getRecordsAllocated()) {
            readSlot(it.getFilePosition(length, m_header->getRecordsAllocated()), *m_bufferA);
            if (!isRecordDeleted(*m_bufferA))
                return new Fields(*m_bufferA);
            it.advance();
        }
        return nullptr;
    }

    std::uint32_t buildIndexes() override {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "buildIndexes");
        std::uint32_t highest = 0;
        FileDBIterator it(Traits::className());
        m_master.erase();
        bool upgrade = m_header->getMinorVersionNumber() == Traits::kOlderMinor &&
                       m_info->getAccessMode() == PYXDBConnectInfo::ACCESS_READWRITE;
        for (;;) {
            std::unique_ptr<Fields> fields(upgrade ? getRecordFieldsAtOlder(it)
                                                   : getRecordFieldsAt(it));
            if (!fields)
                break;
            addRecordToIndexes(*fields, it, highest);
        }
        if (upgrade)
            setMinorVersion(Traits::kMinor);
        return highest;
    }

    const Master& getMasterIndex() const { return m_master; }

protected:
    FileDBRecordStorage(const PYXDBConnectInfo::FILE& info, const PYXConstString& name)
        : FileDBStorage(info, name) {}

    // The typed constructor's checks and the index load; a file that fails
    // them is not purged on the way out.
    void open() {
        try {
            validateMinorVersionNumber();
            validateFileType();
            m_lastRecordID = buildIndexes();
        } catch (...) {
            m_purge = false;
            throw;
        }
    }

    // The older form may hold anything after the fields: the tail is
    // zeroed, one slot per change, and a deleted slot flags the purge.
    Fields* getRecordFieldsAtOlder(FileDBIterator& it) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, Traits::olderReaderName());
        std::uint32_t length = m_header->getFixedRecordLength();
        while (it.getIndex() < m_header->getRecordsAllocated()) {
            std::uint32_t position = it.getFilePosition(length, m_header->getRecordsAllocated());
            readSlot(position, *m_bufferA);
            std::unique_ptr<Fields> fields(new Fields(*m_bufferA));
            std::uint32_t used = m_bufferA->getPosition();
            m_bufferB->reset();
            const unsigned char* bytes = m_bufferA->data();
            bool dirty = false;
            for (std::uint32_t i = used; i < length && !dirty; ++i) dirty = bytes[i] != 0;
            if (dirty) {
                m_bufferB->put(bytes, used);
                Change change(*this);
                writeSlot(position, *m_bufferB);
                storeDatabaseHash(computePasswordDatabaseHash(*m_bufferA, *m_bufferB));
                change.commit();
            }
            if (fields->status == kStatusDeleted) {
                m_purge = true;
                it.advance();
                continue;
            }
            return fields.release();
        }
        return nullptr;
    }

    void addRecordToIndexes(const Fields& fields, FileDBIterator& it, std::uint32_t& highest) {
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "addRecordToIndexes");
        if (fields.recordID > highest)
            highest = fields.recordID;
        m_master.insert(
            it.getFilePosition(m_header->getFixedRecordLength(), m_header->getRecordsAllocated()),
            fields);
        it.advance();
    }

    // Gives the record the next ID, checks its unique keys and appends it.
    void appendRecord(Record& record) {
        std::uint32_t id = m_lastRecordID + 1;
        if (id == 0)
            throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INSERT_RECORD_FAILED,
                                 "recordID rollover");
        PYXDBUtility::recordIDToASN(id, record.recordID);
        Fields fields(Traits::makeFields(m_info->getKRYAlgorithmFactory(), record, id));
        m_master.uniqueKeyIntegrityCheck(fields);
        if (fields.getSize() > m_header->getFixedRecordLength())
            resize(fields.getSize());
        m_bufferA->reset();
        fields.toBuffer(*m_bufferA);
        Change change(*this);
        // The header changes too: its bytes and the journal's head take one sync.
        saveRegion(0, FileDBHeader::kSize);
        syncJournal();
        std::uint32_t position = static_cast<std::uint32_t>(m_file.setPosition(0, 3));
        m_file.write(m_bufferA->data(), m_bufferA->getLength());
        incrRecordsAllocated();
        storeDatabaseHash(computePasswordDatabaseHash(*m_bufferA));
        change.commit();
        m_lastRecordID = id;
        m_master.insert(position, fields);
    }

    // Replaces the stored record id with record (which takes that ID);
    // fields are record's, their ID still to be set.
    void replaceRecord(std::uint32_t id, Record& record, Fields& fields) {
        PYXDBUtility::recordIDToASN(id, record.recordID);
        fields.recordID = id;
        fields.derEncoding = PYXASNUtility::getDEREncoding(record);
        if (fields.getSize() > m_header->getFixedRecordLength()) {
            resize(fields.getSize());
            if (!m_master.find(id))
                throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_UPDATE_RECORD_FAILED, "");
        }
        const Entry* entry = m_master.find(id);
        std::uint32_t position = entry->filePosition;
        readSlot(position, *m_bufferA);
        m_bufferB->reset();
        fields.toBuffer(*m_bufferB);
        Change change(*this);
        writeSlot(position, *m_bufferB);
        storeDatabaseHash(computePasswordDatabaseHash(*m_bufferA, *m_bufferB));
        change.commit();
        m_master.erase(id, *entry);
        m_master.insert(position, fields);
    }

    // Marks the slot deleted; the rest of it keeps its bytes.
    bool deleteRecordID(std::uint32_t id) {
        const Entry* entry = m_master.find(id);
        if (!entry)
            return false;
        std::uint32_t position = entry->filePosition;
        readSlot(position, *m_bufferA);
        m_bufferB->reset();
        m_bufferB->put(m_bufferA->data(), m_bufferA->getLength());
        m_bufferB->setPosition(0);
        m_bufferB->put(kStatusDeleted);
        Change change(*this);
        writeSlot(position, *m_bufferB);
        storeDatabaseHash(computePasswordDatabaseHash(*m_bufferA, *m_bufferB));
        change.commit();
        m_master.erase(id, *entry);
        m_purge = true;
        return true;
    }

    // Walks a multi index under key: records appended in index order.
    template <typename Container>
    void collect(FileDBMultiIndex& index, const PYXBuffer& key, Container& out) {
        for (const FileDBRecordLocator* at = index.find(key); at; at = index.findNext()) {
            Record* record = getRecordAt(at->filePosition);
            if (record)
                out.push_back(record);
        }
    }
    static std::uint32_t count(FileDBMultiIndex& index, const PYXBuffer& key) {
        std::uint32_t n = 0;
        for (const FileDBRecordLocator* at = index.find(key); at; at = index.findNext()) ++n;
        return n;
    }
    std::uint32_t deleteAll(FileDBMultiIndex& index, const PYXBuffer& key) {
        std::vector<std::uint32_t> ids;
        for (const FileDBRecordLocator* at = index.find(key); at; at = index.findNext())
            ids.push_back(at->recordID);
        std::uint32_t n = 0;
        for (std::uint32_t id : ids) {
            PYXASNInteger scratch;
            PYXDBUtility::recordIDToASN(id, scratch);
            if (deleteRecordID(PYXDBUtility::asnToRecordID(scratch)))
                ++n;
        }
        return n;
    }

    // The lookups behind the typed by-index calls; the storage resolves a
    // unique key (findUnique) and a multi key (multiIndex) of its own kinds.
    template <typename Kind>
    Record* recordByUnique(Kind kind, const PYXASNObject& key) {
        std::uint32_t id = 0;
        if (!self().findUnique(kind, key, id))
            return nullptr;
        return getRecordAt(m_master.find(id)->filePosition);
    }
    template <typename Kind>
    std::uint32_t countByUnique(Kind kind, const PYXASNObject& key) {
        std::uint32_t id = 0;
        return self().findUnique(kind, key, id) ? 1 : 0;
    }
    template <typename Kind>
    bool deleteByUnique(Kind kind, const PYXASNObject& key) {
        std::uint32_t id = 0;
        if (!self().findUnique(kind, key, id))
            return false;
        return deleteRecordID(id);
    }
    template <typename Container, typename Kind>
    Container* recordsByMulti(Kind kind, const PYXASNObject& key) {
        std::unique_ptr<Container> out(new Container(1));
        PYXBuffer digest;
        FileDBMultiIndex& index = self().multiIndex(kind, key, digest);
        collect(index, digest, *out);
        return out.release();
    }
    template <typename Kind>
    std::uint32_t countByMulti(Kind kind, const PYXASNObject& key) {
        PYXBuffer digest;
        return count(self().multiIndex(kind, key, digest), digest);
    }
    template <typename Kind>
    std::uint32_t deleteByMulti(Kind kind, const PYXASNObject& key) {
        PYXBuffer digest;
        return deleteAll(self().multiIndex(kind, key, digest), digest);
    }
    // The end of a unique lookup: the record ID the index names, if stored.
    bool foundAt(const FileDBRecordLocator* at, std::uint32_t& recordID) const {
        if (!at)
            return false;
        recordID = at->recordID;
        return m_master.find(recordID) != nullptr;
    }

    // An update found by one unique index; the record may not take a value
    // another record holds in any unique index (Traits::kUniques).
    template <typename Kind>
    void updateByUnique(Kind kind, Record& record) {
        Fields fields(Traits::makeFields(m_info->getKRYAlgorithmFactory(), record, 0));
        std::uint32_t id = 0;
        if (kind == Kind::RECORD_ID) {
            id = PYXDBUtility::asnToRecordID(record.recordID);
        } else {
            const typename Traits::Unique* u = nullptr;
            for (const auto& each : Traits::kUniques)
                if (each.kind == kind)
                    u = &each;
            if (!u)
                wrongKind(__LINE__);
            const FileDBRecordLocator* at = (m_master.*u->index).find(fields.*u->digest);
            if (!at)
                noMatch(__LINE__);
            id = at->recordID;
        }
        const Entry* stored = m_master.find(id);
        if (!stored)
            noMatch(__LINE__);
        for (const auto& u : Traits::kUniques)
            clashUnless((fields.*u.digest).compare(stored->*u.stored) != 0 &&
                            (m_master.*u.index).find(fields.*u.digest),
                        __LINE__, u.clash);
        replaceRecord(id, record, fields);
    }

    [[noreturn]] static void wrongKind(int line) {
        throw PYXDBException(__FILE_NAME__, line, PYX_ERR_INVALID_ARGUMENT,
                             "asnObj is invalid - wrong type");
    }
    [[noreturn]] static void noMatch(int line) {
        throw PYXDBException(__FILE_NAME__, line, PYXDB_ERR_UPDATE_RECORD_FAILED,
                             "no matching record");
    }
    static void clashUnless(bool clash, int line, int code) {
        if (clash)
            throw PYXDBException(__FILE_NAME__, line, code, "");
    }

    Master m_master;

private:
    Storage& self() { return static_cast<Storage&>(*this); }
    void readSlot(std::uint32_t position, FileDBBuffer& buffer) {
        if (buffer.getLength() == m_header->getFixedRecordLength()) {
            buffer.load(m_file, position);
            return;
        }
        buffer.reset();
        m_file.setPosition(position, 1);
        buffer.read(m_file, m_header->getFixedRecordLength());
    }
    // Every slot starts with its status, its record ID and the record's
    // encoding: the record is decoded from the slot where it lies.
    Record* decodeSlot(FileDBBuffer& slot) {
        slot.setPosition(0);
        std::uint32_t word = 0;
        slot.get(word);
        slot.get(word);
        PYXASNCBuffer der;
        slot.get(der);
        std::unique_ptr<Record> record(new Record(PYXASN_ORDINARY));
        PYXASNUtility::setDEREncoding(der, *record);
        return record.release();
    }
};

#endif
