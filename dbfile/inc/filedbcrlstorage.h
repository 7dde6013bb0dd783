// The CRL file: revocation lists as CRL records (file type "X509CRL", minor
// version 1; 0 is the older form whose slot tails may hold anything).
#ifndef FILEDBCRLSTORAGE_H
#define FILEDBCRLSTORAGE_H

#include <cstdint>

#include "asnkeyrecord.h"
#include "filedbindex.h"
#include "filedbrecordstorage.h"

class FileDBCRLRecordFields {
public:
    explicit FileDBCRLRecordFields(FileDBBuffer& buffer);
    FileDBCRLRecordFields(const PYXKRYAlgorithmFactory& factory, const PYXASNCRLRecord& record,
                          std::uint32_t status);
    static FileDBCRLRecordFields withRecordID(const PYXKRYAlgorithmFactory& factory,
                                              const PYXASNCRLRecord& record,
                                              std::uint32_t recordID);
    ~FileDBCRLRecordFields();

    std::uint32_t getSize() const;
    std::uint32_t toBuffer(FileDBBuffer& buffer) const;

    std::uint32_t status;
    std::uint32_t recordID;
    PYXBuffer derEncoding;
    PYXBuffer label;
    PYXBuffer signatureDigest;
    PYXBuffer tbsCertListDigest;
    PYXBuffer issuerDigest;

private:
    FileDBCRLRecordFields();
    void digest(const PYXKRYAlgorithmFactory& factory, const PYXASNCRLRecord& record);
};

class FileDBCRLStorage;

struct FileDBCRLStorageTraits {
    using Storage = FileDBCRLStorage;
    using Fields = FileDBCRLRecordFields;
    using Record = PYXASNCRLRecord;
    using Master = FileDBCRLMasterIndex;
    using Entry = FileDBCRLIndexEntry;
    static constexpr unsigned char kMinor = 1;
    static constexpr unsigned char kOlderMinor = 0;
    static constexpr char kFileType[8] = {'X', '5', '0', '9', 'C', 'R', 'L', 0};
    static const char* className() { return "FileDBCRLStorage"; }
    static const char* olderReaderName() { return "getRecordFieldsAt_V0"; }
    static Fields makeFields(const PYXKRYAlgorithmFactory& factory, const Record& record,
                             std::uint32_t recordID) {
        return Fields::withRecordID(factory, record, recordID);
    }
    // The unique indexes besides the record ID, in the order an update checks them.
    struct Unique {
        PYXDBManager::CRLUniqueIndex kind;
        PYXBuffer Fields::*digest;
        FileDBUniqueIndex Master::*index;
        PYXBuffer Entry::*stored;
        int clash;
    };
    // An update reports a TBSCertList clash as the certificate code, not the insert's.
    static constexpr Unique kUniques[] = {
        {PYXDBManager::CRLUniqueIndex::LABEL, &Fields::label, &Master::label, &Entry::label,
         PYXDB_ERR_DUP_UNIQUE_KEY_LABEL},
        {PYXDBManager::CRLUniqueIndex::SIGNATURE, &Fields::signatureDigest, &Master::signature, &Entry::signature,
         PYXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE},
        {PYXDBManager::CRLUniqueIndex::UNSIGNED_CRL, &Fields::tbsCertListDigest, &Master::unsignedCRL, &Entry::unsignedCRL,
         PYXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CERTIFICATE},
    };
};

class FileDBCRLStorage : public FileDBRecordStorage<FileDBCRLStorageTraits> {
public:
    ~FileDBCRLStorage() override;

    Fields* getRecordFieldsAt_V0(FileDBIterator& it);
    PYXASNCRLRecord* getRecordByIndex(PYXDBManager::CRLUniqueIndex kind, const PYXASNObject& key);
    PYXASNCRLRecordContainer* getRecordByIndex(PYXDBManager::CRLMultiIndex kind,
                                               const PYXASNObject& key);
    std::uint32_t getRecordCountByIndex(PYXDBManager::CRLUniqueIndex kind, const PYXASNObject& key);
    std::uint32_t getRecordCountByIndex(PYXDBManager::CRLMultiIndex kind, const PYXASNObject& key);
    void insertRecord(PYXASNCRLRecord& record);
    void updateRecordByIndex(PYXDBManager::CRLUniqueIndex kind, PYXASNCRLRecord& record);
    bool deleteRecordByIndex(PYXDBManager::CRLUniqueIndex kind, const PYXASNObject& key);
    std::uint32_t deleteRecordByIndex(PYXDBManager::CRLMultiIndex kind, const PYXASNObject& key);

private:
    friend class FileDBRecordStorage<FileDBCRLStorageTraits>;
    FileDBCRLStorage(const PYXDBConnectInfo::FILE& info, const PYXConstString& name);
    bool findUnique(PYXDBManager::CRLUniqueIndex kind, const PYXASNObject& key,
                    std::uint32_t& recordID);
    FileDBMultiIndex& multiIndex(PYXDBManager::CRLMultiIndex kind, const PYXASNObject& key,
                                 PYXBuffer& digest);
};

#endif
