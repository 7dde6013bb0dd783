// The key file: certificates, with or without their private keys, as key
// records in fixed-length slots (file type "X509KEY", minor version 2; 1 is
// the older form whose slot tails may hold anything).
#ifndef FILEDBKEYSTORAGE_H
#define FILEDBKEYSTORAGE_H

#include <cstdint>

#include "asnkeyrecord.h"
#include "filedbindex.h"
#include "filedbrecordstorage.h"

class FileDBKeyRecordFields {
public:
    // Reads the fields from position 0; the buffer is left just past them.
    explicit FileDBKeyRecordFields(FileDBBuffer& buffer);
    FileDBKeyRecordFields(const PYXKRYAlgorithmFactory& factory, const PYXASNKeyRecord& record,
                          std::uint32_t status, std::uint32_t reserved);
    // The same with the record ID given instead of read from the record.
    FileDBKeyRecordFields(const PYXKRYAlgorithmFactory& factory, const PYXASNKeyRecord& record,
                          std::uint32_t recordID);
    ~FileDBKeyRecordFields();

    std::uint32_t getSize() const;
    std::uint32_t toBuffer(FileDBBuffer& buffer) const;

    std::uint32_t status;
    std::uint32_t recordID;
    PYXBuffer derEncoding;
    PYXBuffer label;
    std::uint32_t reserved;
    PYXBuffer signatureDigest;
    PYXBuffer tbsCertificateDigest;
    PYXBuffer subjectDigest;
    PYXBuffer subjectPublicKeyInfoDigest;
    PYXBuffer issuerAndSerialNumberDigest;

private:
    void digest(const PYXKRYAlgorithmFactory& factory, const PYXASNKeyRecord& record);
};

class FileDBKeyStorage;

struct FileDBKeyStorageTraits {
    using Storage = FileDBKeyStorage;
    using Fields = FileDBKeyRecordFields;
    using Record = PYXASNKeyRecord;
    using Master = FileDBKeyMasterIndex;
    using Entry = FileDBKeyIndexEntry;
    static constexpr unsigned char kMinor = 2;
    static constexpr unsigned char kOlderMinor = 1;
    static constexpr char kFileType[8] = {'X', '5', '0', '9', 'K', 'E', 'Y', 0};
    static const char* className() { return "FileDBKeyStorage"; }
    static const char* olderReaderName() { return "getRecordFieldsAt_V1"; }
    static Fields makeFields(const PYXKRYAlgorithmFactory& factory, const Record& record,
                             std::uint32_t recordID) {
        return Fields(factory, record, recordID);
    }
    // The unique indexes besides the record ID, in the order an update checks them.
    struct Unique {
        PYXDBManager::KeyUniqueIndex kind;
        PYXBuffer Fields::*digest;
        FileDBUniqueIndex Master::*index;
        PYXBuffer Entry::*stored;
        int clash;
    };
    static constexpr Unique kUniques[] = {
        {PYXDBManager::KeyUniqueIndex::LABEL, &Fields::label, &Master::label, &Entry::label,
         PYXDB_ERR_DUP_UNIQUE_KEY_LABEL},
        {PYXDBManager::KeyUniqueIndex::SIGNATURE, &Fields::signatureDigest, &Master::signature, &Entry::signature,
         PYXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE},
        {PYXDBManager::KeyUniqueIndex::UNSIGNED_CERTIFICATE, &Fields::tbsCertificateDigest, &Master::unsignedCertificate, &Entry::unsignedCertificate,
         PYXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CERTIFICATE},
        {PYXDBManager::KeyUniqueIndex::ISSUER_AND_SERIAL_NUMBER, &Fields::issuerAndSerialNumberDigest, &Master::issuerAndSerialNumber, &Entry::issuerAndSerialNumber,
         PYXDB_ERR_DUP_UNIQUE_KEY_ISSUER_AND_SERIAL_NUMBER},
    };
};

class FileDBKeyStorage : public FileDBRecordStorage<FileDBKeyStorageTraits> {
public:
    ~FileDBKeyStorage() override;

    Fields* getRecordFieldsAt_V1(FileDBIterator& it);
    PYXASNKeyRecord* getRecordByIndex(PYXDBManager::KeyUniqueIndex kind, const PYXASNObject& key);
    PYXASNKeyRecordContainer* getRecordByIndex(PYXDBManager::KeyMultiIndex kind,
                                               const PYXASNObject& key);
    std::uint32_t getRecordCountByIndex(PYXDBManager::KeyUniqueIndex kind, const PYXASNObject& key);
    std::uint32_t getRecordCountByIndex(PYXDBManager::KeyMultiIndex kind, const PYXASNObject& key);
    void insertRecord(PYXASNKeyRecord& record);
    void updateRecordByIndex(PYXDBManager::KeyUniqueIndex kind, PYXASNKeyRecord& record);
    bool deleteRecordByIndex(PYXDBManager::KeyUniqueIndex kind, const PYXASNObject& key);
    std::uint32_t deleteRecordByIndex(PYXDBManager::KeyMultiIndex kind, const PYXASNObject& key);

private:
    friend class FileDBRecordStorage<FileDBKeyStorageTraits>;
    FileDBKeyStorage(const PYXDBConnectInfo::FILE& info, const PYXConstString& name);
    // The record ID a unique key names, or false.
    bool findUnique(PYXDBManager::KeyUniqueIndex kind, const PYXASNObject& key,
                    std::uint32_t& recordID);
    FileDBMultiIndex& multiIndex(PYXDBManager::KeyMultiIndex kind, const PYXASNObject& key,
                                 PYXBuffer& digest);
};

#endif
