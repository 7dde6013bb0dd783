// The in-memory indexes of one record file: unique and multi indexes from a
// byte-string key to a record's slot, and the three master indexes that
// keep every key of a record with a map from record ID to those keys.
#ifndef FILEDBINDEX_H
#define FILEDBINDEX_H

#include <cstdint>
#include <map>

#include "pyxbuffer.h"

struct FileDBRecordLocator {
    std::uint32_t filePosition;
    std::uint32_t recordID;
};

// Shorter keys first, then bytes as unsigned.
struct FileDBKeyLess {
    bool operator()(const PYXBuffer& a, const PYXBuffer& b) const { return a.compare(b) < 0; }
};

class FileDBUniqueIndex {
public:
    FileDBUniqueIndex();
    ~FileDBUniqueIndex();

    // Null when absent; valid until the entry is erased.
    const FileDBRecordLocator* find(const PYXBuffer& key) const;
    // Replaces the locator of an equal key.
    void insert(const PYXBuffer& key, const FileDBRecordLocator& locator);
    void erase(const PYXBuffer& key);
    void erase();
    std::size_t size() const;

private:
    std::map<PYXBuffer, FileDBRecordLocator, FileDBKeyLess> m_map;
};

// Equal keys keep their insertion order. The cursor (find, findNext) is
// reset by every insert and erase.
class FileDBMultiIndex {
public:
    FileDBMultiIndex();
    ~FileDBMultiIndex();

    const FileDBRecordLocator* find(const PYXBuffer& key);
    const FileDBRecordLocator* findNext();
    void insert(const PYXBuffer& key, const FileDBRecordLocator& locator);
    // Removes the first entry under the key with the same position and ID.
    void erase(const PYXBuffer& key, const FileDBRecordLocator& locator);
    void erase();
    std::size_t size() const;

private:
    using Map = std::multimap<PYXBuffer, FileDBRecordLocator, FileDBKeyLess>;
    Map m_map;
    Map::iterator m_next;
    Map::iterator m_end;
};

class FileDBKeyRecordFields;
class FileDBKeyPairRecordFields;
class FileDBCRLRecordFields;

struct FileDBKeyIndexEntry {
    std::uint32_t filePosition;
    PYXBuffer label;
    PYXBuffer signature;
    PYXBuffer unsignedCertificate;
    PYXBuffer subject;
    PYXBuffer publicKey;
    PYXBuffer issuerAndSerialNumber;
};

struct FileDBKeyPairIndexEntry {
    std::uint32_t filePosition;
    PYXBuffer label;
    PYXBuffer publicKey;
};

struct FileDBCRLIndexEntry {
    std::uint32_t filePosition;
    PYXBuffer label;
    PYXBuffer signature;
    PYXBuffer unsignedCRL;
    PYXBuffer issuer;
};

// A unique key is erased only while its locator names the record being
// erased, so a later slot that owns a shared key keeps it.
class FileDBKeyMasterIndex {
public:
    FileDBKeyMasterIndex();
    ~FileDBKeyMasterIndex();

    const FileDBKeyIndexEntry* find(std::uint32_t recordID) const;
    void insert(std::uint32_t filePosition, const FileDBKeyRecordFields& fields);
    void erase(std::uint32_t recordID, const FileDBKeyIndexEntry& entry);
    void erase();
    // 574019 record ID, 574020 label, 574021 signature, 574022 TBSCertificate,
    // 574023 issuer and serial number; first clash only.
    void uniqueKeyIntegrityCheck(const FileDBKeyRecordFields& fields) const;

    FileDBUniqueIndex label;
    FileDBUniqueIndex signature;
    FileDBUniqueIndex unsignedCertificate;
    FileDBMultiIndex subject;
    FileDBMultiIndex publicKey;
    FileDBUniqueIndex issuerAndSerialNumber;
    std::map<std::uint32_t, FileDBKeyIndexEntry> recordIDs;
};

class FileDBKeyPairMasterIndex {
public:
    FileDBKeyPairMasterIndex();
    ~FileDBKeyPairMasterIndex();

    const FileDBKeyPairIndexEntry* find(std::uint32_t recordID) const;
    void insert(std::uint32_t filePosition, const FileDBKeyPairRecordFields& fields);
    void erase(std::uint32_t recordID, const FileDBKeyPairIndexEntry& entry);
    void erase();
    // 574019 record ID, 574020 label, 574024 public key.
    void uniqueKeyIntegrityCheck(const FileDBKeyPairRecordFields& fields) const;

    FileDBUniqueIndex label;
    FileDBUniqueIndex publicKey;
    std::map<std::uint32_t, FileDBKeyPairIndexEntry> recordIDs;
};

class FileDBCRLMasterIndex {
public:
    FileDBCRLMasterIndex();
    ~FileDBCRLMasterIndex();

    const FileDBCRLIndexEntry* find(std::uint32_t recordID) const;
    void insert(std::uint32_t filePosition, const FileDBCRLRecordFields& fields);
    void erase(std::uint32_t recordID, const FileDBCRLIndexEntry& entry);
    void erase();
    // 574019 record ID, 574020 label, 574021 signature, 574025 TBSCertList.
    void uniqueKeyIntegrityCheck(const FileDBCRLRecordFields& fields) const;

    FileDBUniqueIndex label;
    FileDBUniqueIndex signature;
    FileDBUniqueIndex unsignedCRL;
    FileDBMultiIndex issuer;
    std::map<std::uint32_t, FileDBCRLIndexEntry> recordIDs;
};

#endif
