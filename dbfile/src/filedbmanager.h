// FileDBManager: the file store's key-database manager over the key file,
// the key-pair file and the CRL file of one database. The storages are shared
// with every other manager of the process that has the same file open; a
// manager holds one use of each storage it points to.
#ifndef FILEDBMANAGER_H
#define FILEDBMANAGER_H

#include "pyxdbmanager.h"

class FileDBKeyStorage;
class FileDBKeyPairStorage;
class FileDBCRLStorage;

class FileDBManager : public PYXDBManager {
public:
    // Opens or creates the database under the global database mutex.
    explicit FileDBManager(const PYXDBConnectInfo::FILE& info);
    // A second manager over the files that other has connected.
    FileDBManager(const FileDBManager& other);
    FileDBManager& operator=(const FileDBManager&) = delete;
    ~FileDBManager() override;

    PYXDBManager* duplicate() const override;

    PYXDBIterator* getKeyIterator() override;
    PYXDBIterator* getKeyPairIterator() override;
    PYXDBIterator* getCRLIterator() override;
    PYXASNKeyRecord* getKeyNextRecord(PYXDBIterator& it) override;
    PYXASNKeyPairRecord* getKeyPairNextRecord(PYXDBIterator& it) override;
    PYXASNCRLRecord* getCRLNextRecord(PYXDBIterator& it) override;
    PYXASNKeyRecordContainer* getKeyByIndex(KeyMultiIndex index, const PYXASNObject& key) override;
    PYXASNKeyRecord* getKeyByIndex(KeyUniqueIndex index, const PYXASNObject& key) override;
    PYXASNKeyPairRecordContainer* getKeyPairByIndex(KeyPairMultiIndex index,
                                                    const PYXASNObject& key) override;
    PYXASNKeyPairRecord* getKeyPairByIndex(KeyPairUniqueIndex index,
                                           const PYXASNObject& key) override;
    PYXASNCRLRecordContainer* getCRLByIndex(CRLMultiIndex index, const PYXASNObject& key) override;
    PYXASNCRLRecord* getCRLByIndex(CRLUniqueIndex index, const PYXASNObject& key) override;
    std::uint32_t getKeyCountByIndex(KeyMultiIndex index, const PYXASNObject& key) override;
    std::uint32_t getKeyCountByIndex(KeyUniqueIndex index, const PYXASNObject& key) override;
    std::uint32_t getKeyPairCountByIndex(KeyPairMultiIndex index, const PYXASNObject& key) override;
    std::uint32_t getKeyPairCountByIndex(KeyPairUniqueIndex index,
                                         const PYXASNObject& key) override;
    std::uint32_t getCRLCountByIndex(CRLMultiIndex index, const PYXASNObject& key) override;
    std::uint32_t getCRLCountByIndex(CRLUniqueIndex index, const PYXASNObject& key) override;
    void insertKey(PYXASNKeyRecord& record) override;
    void insertKeyPair(PYXASNKeyPairRecord& record) override;
    void insertCRL(PYXASNCRLRecord& record) override;
    void updateKeyByIndex(KeyUniqueIndex index, PYXASNKeyRecord& record) override;
    void updateKeyPairByIndex(KeyPairUniqueIndex index, PYXASNKeyPairRecord& record) override;
    void updateCRLByIndex(CRLUniqueIndex index, PYXASNCRLRecord& record) override;
    std::uint32_t deleteKeyByIndex(KeyUniqueIndex index, const PYXASNObject& key) override;
    std::uint32_t deleteKeyByIndex(KeyMultiIndex index, const PYXASNObject& key) override;
    std::uint32_t deleteKeyPairByIndex(KeyPairUniqueIndex index, const PYXASNObject& key) override;
    std::uint32_t deleteKeyPairByIndex(KeyPairMultiIndex index, const PYXASNObject& key) override;
    std::uint32_t deleteCRLByIndex(CRLUniqueIndex index, const PYXASNObject& key) override;
    std::uint32_t deleteCRLByIndex(CRLMultiIndex index, const PYXASNObject& key) override;

    bool isKeyEnabled() override;
    bool isKeyPairEnabled() override;
    bool isCRLEnabled() override;
    void enableKey() override;
    void enableKeyPair() override;
    void enableCRL() override;
    std::uint32_t getDBVersion() override;
    bool hasDBPasswordExpired() override;
    std::time_t getDBPasswordExpirationTime() override;
    void setDBPasswordExpirationTime(std::time_t expiration) override;
    void setDBPassword(const PYXASNCBuffer& currentPassword, const PYXASNCBuffer& newPassword,
                       std::time_t expiration) override;
    PYXString getDBLabel() override;
    void setDBLabel(const PYXString& label) override;
    void deleteDBOnDisconnect() override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    void requireReadWrite() const;
    PYXConstString fileName(const PYXConstString& ext) const;
    // The storages connected so far, released in the order CRL, key pair,
    // key, without removing files.
    void releaseTables();

    PYXDBConnectInfo::FILE m_info;
    FileDBKeyStorage* m_key;
    FileDBKeyPairStorage* m_keyPair;
    FileDBCRLStorage* m_crl;
    bool m_deleteOnDisconnect;
};

#endif
