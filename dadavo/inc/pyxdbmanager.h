// The core's view of a key database: the connect information that names a
// database and says how to open it, the abstract manager with its record
// operations by index, the record iterator, the binder connectDB that loads
// the file store, and the helpers that turn record parts into index keys.
#ifndef PYXDBMANAGER_H
#define PYXDBMANAGER_H

#include <cstdint>
#include <ctime>

#include "asnbase.h"
#include "asnbuffer.h"
#include "pyxbuffer.h"
#include "pyxconststring.h"
#include "pyxexport.h"
#include "pyxstring.h"

class PYXKRYAlgorithmFactory;
class PYXASNInteger;
class PYXASNLabelString;
class PYXASNUTF8String;
class PYXASNBitString;
class PYXASNx500Name;
class PYXASNTBSCertificate;
class PYXASNIssuerAndSerialNumber;
class PYXASNSubjectPublicKeyInfo;
class PYXASNTBSCertList;
class PYXASNKeyRecord;
class PYXASNKeyPairRecord;
class PYXASNCRLRecord;
class PYXASNKeyRecordContainer;
class PYXASNKeyPairRecordContainer;
class PYXASNCRLRecordContainer;

class PYX_EXPORT PYXDBConnectInfo {
public:
    enum ConnectType : std::int32_t {
        CONNECT_CREATE = 0,
        CONNECT_OPEN = 1,
    };
    enum AccessMode : std::int32_t {
        ACCESS_READONLY = 0,
        ACCESS_READWRITE = 1,
    };

    // Each object owns its own duplicate of the factory it was given (null:
    // the default factory's duplicate). The password is sensitive.
    class PYX_EXPORT OBJECT {
    public:
        OBJECT(const PYXConstString& name, const PYXASNCBuffer& password, ConnectType connectType,
               AccessMode accessMode, const PYXKRYAlgorithmFactory* factory);
        OBJECT(const OBJECT& other);
        virtual ~OBJECT();
        // Shares the password body; replaces the factory with a duplicate.
        OBJECT& operator=(const OBJECT& other);

        virtual OBJECT* duplicate() const = 0;
        virtual bool isKindOf(const PYXString& name) const;
        virtual PYXString getInstanceName() const;
        static PYXString getClassName();

        const PYXConstString& getLogicalDBName() const;
        const PYXBuffer& getLogicalDBPassword() const;
        ConnectType getConnectType() const;
        AccessMode getAccessMode() const;
        const PYXKRYAlgorithmFactory& getKRYAlgorithmFactory() const;

        void setLogicalDBName(const PYXConstString& name);
        void setLogicalDBPassword(const PYXASNCBuffer& password);
        void setConnectType(ConnectType connectType);
        void setAccessMode(AccessMode accessMode);
        // Duplicates the given factory (not null) before letting the held go.
        void setKRYAlgorithmFactory(const PYXKRYAlgorithmFactory* factory);

    private:
        PYXConstString m_name;
        PYXBuffer m_password;
        ConnectType m_connectType;
        AccessMode m_accessMode;
        PYXKRYAlgorithmFactory* m_factory;
    };

    // The file store's form: the three table files' extensions.
    class PYX_EXPORT FILE : public OBJECT {
    public:
        FILE(const PYXConstString& name, const PYXASNCBuffer& password, ConnectType connectType,
             AccessMode accessMode, const PYXKRYAlgorithmFactory* factory,
             const PYXConstString& keyFileExt, const PYXConstString& keyPairFileExt,
             const PYXConstString& crlFileExt);
        FILE(const FILE& other);
        ~FILE() override;
        FILE& operator=(const FILE& other);

        OBJECT* duplicate() const override;
        bool isKindOf(const PYXString& name) const override;
        PYXString getInstanceName() const override;
        static PYXString getClassName();

        const PYXConstString& getKeyFileExt() const;
        const PYXConstString& getKeyPairFileExt() const;
        const PYXConstString& getCRLFileExt() const;
        void setKeyFileExt(const PYXConstString& ext);
        void setKeyPairFileExt(const PYXConstString& ext);
        void setCRLFileExt(const PYXConstString& ext);

    private:
        PYXConstString m_keyFileExt;
        PYXConstString m_keyPairFileExt;
        PYXConstString m_crlFileExt;
    };

private:
    PYXDBConnectInfo();
    ~PYXDBConnectInfo();
};

// A position in one table; the store derives its own.
class PYX_EXPORT PYXDBIterator {
public:
    virtual ~PYXDBIterator();
    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();

protected:
    PYXDBIterator();
};

// One key database. Every pointer answered is new and owned by the caller.
// The slot order is the interface: the file store is built against it.
class PYX_EXPORT PYXDBManager {
public:
    // Scoped, since the kinds share value names (RECORD_ID, LABEL, ...).
    enum class KeyUniqueIndex : std::int32_t {
        RECORD_ID = 0,
        LABEL = 1,
        SIGNATURE = 2,
        UNSIGNED_CERTIFICATE = 3,
        ISSUER_AND_SERIAL_NUMBER = 4,
    };
    enum class KeyMultiIndex : std::int32_t {
        SUBJECT_NAME = 0,
        SUBJECT_PUBLIC_KEY_INFO = 1,
    };
    enum class KeyPairUniqueIndex : std::int32_t {
        RECORD_ID = 0,
        LABEL = 1,
        SUBJECT_PUBLIC_KEY_INFO = 2,
    };
    // The file store accepts no value.
    enum class KeyPairMultiIndex : std::int32_t {};
    enum class CRLUniqueIndex : std::int32_t {
        RECORD_ID = 0,
        LABEL = 1,
        SIGNATURE = 2,
        UNSIGNED_CRL = 3,
    };
    enum class CRLMultiIndex : std::int32_t {
        ISSUER_NAME = 0,
    };

    virtual ~PYXDBManager();

    virtual PYXDBManager* duplicate() const = 0;
    virtual PYXDBIterator* getKeyIterator() = 0;
    virtual PYXDBIterator* getKeyPairIterator() = 0;
    virtual PYXDBIterator* getCRLIterator() = 0;
    // Null at the end, the iterator unchanged.
    virtual PYXASNKeyRecord* getKeyNextRecord(PYXDBIterator& it) = 0;
    virtual PYXASNKeyPairRecord* getKeyPairNextRecord(PYXDBIterator& it) = 0;
    virtual PYXASNCRLRecord* getCRLNextRecord(PYXDBIterator& it) = 0;
    virtual PYXASNKeyRecordContainer* getKeyByIndex(KeyMultiIndex index,
                                                    const PYXASNObject& key) = 0;
    virtual PYXASNKeyRecord* getKeyByIndex(KeyUniqueIndex index, const PYXASNObject& key) = 0;
    virtual PYXASNKeyPairRecordContainer* getKeyPairByIndex(KeyPairMultiIndex index,
                                                            const PYXASNObject& key) = 0;
    virtual PYXASNKeyPairRecord* getKeyPairByIndex(KeyPairUniqueIndex index,
                                                   const PYXASNObject& key) = 0;
    virtual PYXASNCRLRecordContainer* getCRLByIndex(CRLMultiIndex index,
                                                    const PYXASNObject& key) = 0;
    virtual PYXASNCRLRecord* getCRLByIndex(CRLUniqueIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t getKeyCountByIndex(KeyMultiIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t getKeyCountByIndex(KeyUniqueIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t getKeyPairCountByIndex(KeyPairMultiIndex index,
                                                 const PYXASNObject& key) = 0;
    virtual std::uint32_t getKeyPairCountByIndex(KeyPairUniqueIndex index,
                                                 const PYXASNObject& key) = 0;
    virtual std::uint32_t getCRLCountByIndex(CRLMultiIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t getCRLCountByIndex(CRLUniqueIndex index, const PYXASNObject& key) = 0;
    // The database assigns the record ID.
    virtual void insertKey(PYXASNKeyRecord& record) = 0;
    virtual void insertKeyPair(PYXASNKeyPairRecord& record) = 0;
    virtual void insertCRL(PYXASNCRLRecord& record) = 0;
    virtual void updateKeyByIndex(KeyUniqueIndex index, PYXASNKeyRecord& record) = 0;
    virtual void updateKeyPairByIndex(KeyPairUniqueIndex index, PYXASNKeyPairRecord& record) = 0;
    virtual void updateCRLByIndex(CRLUniqueIndex index, PYXASNCRLRecord& record) = 0;
    virtual std::uint32_t deleteKeyByIndex(KeyUniqueIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t deleteKeyByIndex(KeyMultiIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t deleteKeyPairByIndex(KeyPairUniqueIndex index,
                                               const PYXASNObject& key) = 0;
    virtual std::uint32_t deleteKeyPairByIndex(KeyPairMultiIndex index,
                                               const PYXASNObject& key) = 0;
    virtual std::uint32_t deleteCRLByIndex(CRLUniqueIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t deleteCRLByIndex(CRLMultiIndex index, const PYXASNObject& key) = 0;
    virtual bool isKeyEnabled() = 0;
    virtual bool isKeyPairEnabled() = 0;
    virtual bool isCRLEnabled() = 0;
    virtual void enableKey() = 0;
    virtual void enableKeyPair() = 0;
    virtual void enableCRL() = 0;
    virtual std::uint32_t getDBVersion() = 0;
    virtual bool hasDBPasswordExpired() = 0;
    // Seconds since 1970; 0 for never.
    virtual std::time_t getDBPasswordExpirationTime() = 0;
    virtual void setDBPasswordExpirationTime(std::time_t expiration) = 0;
    virtual void setDBPassword(const PYXASNCBuffer& currentPassword,
                               const PYXASNCBuffer& newPassword, std::time_t expiration) = 0;
    virtual PYXString getDBLabel() = 0;
    virtual void setDBLabel(const PYXString& label) = 0;
    virtual void deleteDBOnDisconnect() = 0;
    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();

    // Loads the file store (entry "pyxdbfile") and answers a new manager.
    static PYXDBManager* connectDB(const PYXDBConnectInfo::FILE& info);

protected:
    PYXDBManager();
};

// What a store uses to turn record parts into index keys.
class PYX_EXPORT PYXDBUtility {
public:
    // SHA-1 of the object's DER (null factory: the default factory).
    static PYXBuffer getSHA1Digest(const PYXASNObject& o, const PYXKRYAlgorithmFactory* factory);

    // Each throws PYXDBException 571002 "asnObj type does not match index
    // type - " and the class name when the object is of another type.
    static const PYXASNInteger& downcastInteger(const PYXASNObject& o);
    static const PYXASNLabelString& downcastLabelString(const PYXASNObject& o);
    static const PYXASNUTF8String& downcastUTF8String(const PYXASNObject& o);
    static const PYXASNBitString& downcastBitString(const PYXASNObject& o);
    static const PYXASNx500Name& downcastX500name(const PYXASNObject& o);
    static const PYXASNTBSCertificate& downcastTBSCertificate(const PYXASNObject& o);
    static const PYXASNIssuerAndSerialNumber& downcastIssuerAndSerialNumber(const PYXASNObject& o);
    static const PYXASNSubjectPublicKeyInfo& downcastSubjectPublicKeyInfo(const PYXASNObject& o);
    static const PYXASNTBSCertList& downcastTBSCertList(const PYXASNObject& o);

    // Record IDs are unsigned 32-bit, stored as non-negative INTEGERs.
    static std::uint32_t asnToRecordID(const PYXASNInteger& id);
    static void recordIDToASN(std::uint32_t id, PYXASNInteger& out);
    // The label's characters in network form, up to the first NUL.
    static PYXBuffer asnToLabelBuffer(const PYXASNLabelString& label);
    static void setDefaultLabel(PYXASNLabelString& label, const PYXKRYAlgorithmFactory* factory);

private:
    PYXDBUtility();
};

#endif
