// The key-pair file: certification requests with their private keys, as
// key-pair records (file type "X509KYP", minor version 1; 0 is the older
// form whose slot tails may hold anything). It has no multi index.
#ifndef FILEDBKEYPAIRSTORAGE_H
#define FILEDBKEYPAIRSTORAGE_H

#include <cstdint>

#include "asnkeyrecord.h"
#include "filedbindex.h"
#include "filedbrecordstorage.h"

class FileDBKeyPairRecordFields {
public:
    explicit FileDBKeyPairRecordFields(FileDBBuffer& buffer);
    FileDBKeyPairRecordFields(const PYXKRYAlgorithmFactory& factory,
                              const PYXASNKeyPairRecord& record, std::uint32_t status);
    // In use, with the record ID given instead of read from the record.
    static FileDBKeyPairRecordFields withRecordID(const PYXKRYAlgorithmFactory& factory,
                                                  const PYXASNKeyPairRecord& record,
                                                  std::uint32_t recordID);
    ~FileDBKeyPairRecordFields();

    std::uint32_t getSize() const;
    std::uint32_t toBuffer(FileDBBuffer& buffer) const;

    std::uint32_t status;
    std::uint32_t recordID;
    PYXBuffer derEncoding;
    PYXBuffer label;
    PYXBuffer subjectPublicKeyInfoDigest;

private:
    FileDBKeyPairRecordFields();
    void digest(const PYXKRYAlgorithmFactory& factory, const PYXASNKeyPairRecord& record);
};

class FileDBKeyPairStorage;

struct FileDBKeyPairStorageTraits {
    using Storage = FileDBKeyPairStorage;
    using Fields = FileDBKeyPairRecordFields;
    using Record = PYXASNKeyPairRecord;
    using Master = FileDBKeyPairMasterIndex;
    using Entry = FileDBKeyPairIndexEntry;
    static constexpr unsigned char kMinor = 1;
    static constexpr unsigned char kOlderMinor = 0;
    static constexpr char kFileType[8] = {'X', '5', '0', '9', 'K', 'Y', 'P', 0};
    static const char* className() { return "FileDBKeyPairStorage"; }
    static const char* olderReaderName() { return "getRecordFieldsAt_V0"; }
    static Fields makeFields(const PYXKRYAlgorithmFactory& factory, const Record& record,
                             std::uint32_t recordID) {
        return Fields::withRecordID(factory, record, recordID);
    }
    // The unique indexes besides the record ID, in the order an update checks them.
    struct Unique {
        PYXDBManager::KeyPairUniqueIndex kind;
        PYXBuffer Fields::*digest;
        FileDBUniqueIndex Master::*index;
        PYXBuffer Entry::*stored;
        int clash;
    };
    static constexpr Unique kUniques[] = {
        {PYXDBManager::KeyPairUniqueIndex::LABEL, &Fields::label, &Master::label, &Entry::label,
         PYXDB_ERR_DUP_UNIQUE_KEY_LABEL},
        {PYXDBManager::KeyPairUniqueIndex::SUBJECT_PUBLIC_KEY_INFO, &Fields::subjectPublicKeyInfoDigest, &Master::publicKey, &Entry::publicKey,
         PYXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO},
    };
};

class FileDBKeyPairStorage : public FileDBRecordStorage<FileDBKeyPairStorageTraits> {
public:
    ~FileDBKeyPairStorage() override;

    Fields* getRecordFieldsAt_V0(FileDBIterator& it);
    PYXASNKeyPairRecord* getRecordByIndex(PYXDBManager::KeyPairUniqueIndex kind,
                                          const PYXASNObject& key);
    // Always 571002: the key-pair file has no multi index.
    PYXASNKeyPairRecordContainer* getRecordByIndex(PYXDBManager::KeyPairMultiIndex kind,
                                                   const PYXASNObject& key);
    std::uint32_t getRecordCountByIndex(PYXDBManager::KeyPairUniqueIndex kind,
                                        const PYXASNObject& key);
    std::uint32_t getRecordCountByIndex(PYXDBManager::KeyPairMultiIndex kind,
                                        const PYXASNObject& key);
    void insertRecord(PYXASNKeyPairRecord& record);
    void updateRecordByIndex(PYXDBManager::KeyPairUniqueIndex kind, PYXASNKeyPairRecord& record);
    bool deleteRecordByIndex(PYXDBManager::KeyPairUniqueIndex kind, const PYXASNObject& key);
    std::uint32_t deleteRecordByIndex(PYXDBManager::KeyPairMultiIndex kind,
                                      const PYXASNObject& key);

private:
    friend class FileDBRecordStorage<FileDBKeyPairStorageTraits>;
    FileDBKeyPairStorage(const PYXDBConnectInfo::FILE& info, const PYXConstString& name);
    bool findUnique(PYXDBManager::KeyPairUniqueIndex kind, const PYXASNObject& key,
                    std::uint32_t& recordID);
};

#endif
