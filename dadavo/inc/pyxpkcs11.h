// The core's view of PKCS #11 tokens: interfaces that the PKCS #11 provider
// implements (a loaded cryptoki library, one slot of it, a walk over the
// token's objects), the binder connectPKCS11, the connect information the
// provider's entry function receives, and the DER reference to a key kept on
// a token (the blob of keys in the PKCS #11 format).
#ifndef PYXPKCS11_H
#define PYXPKCS11_H

#include <cstdint>
#include <vector>

#include "asnbase.h"
#include "asncharstring.h"
#include "asnprimitive.h"
#include "pyxbuffer.h"
#include "pyxconststring.h"
#include "pyxexport.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkrykey.h"
#include "pyxstoreitems.h"
#include "pyxstring.h"

// What the provider's entry function receives: the cryptoki library's file
// name. Built on the stack and deleted through its own type.
class PYX_EXPORT PYXPKCS11ConnectInfo final {
public:
    PYXPKCS11ConnectInfo();
    PYXPKCS11ConnectInfo(const PYXPKCS11ConnectInfo& other);
    ~PYXPKCS11ConnectInfo();
    PYXPKCS11ConnectInfo& operator=(const PYXPKCS11ConnectInfo& other);

    void setDLLName(const PYXConstString& dllName);
    const PYXConstString& getDLLName() const;
    PYXPKCS11ConnectInfo* duplicate() const;

    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();

private:
    PYXConstString m_dllName;
};

class PYXSlotManager;

// One loaded cryptoki library.
class PYX_EXPORT PYXPKCS11Manager {
public:
    virtual ~PYXPKCS11Manager();

    virtual PYXPKCS11Manager* duplicate() const = 0;
    // A new slot manager owned by the caller; an unlisted slot raises
    // PYXPKCS11Exception 571002 "Invalid Slot Id".
    virtual PYXSlotManager* getSlotManager(std::uint32_t slotId) const = 0;
    virtual std::uint32_t getSlotCount() const = 0;
    virtual std::vector<std::uint32_t> getSlotList() const = 0;
    virtual PYXString getLibraryDescription() const = 0;
    virtual PYXString getManufacturer() const = 0;
    virtual PYXString getDllName() const = 0;
    virtual PYXString getVersion() const = 0;

    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();

    // Binds the provider through the library manager (entry "pyxpkcs11");
    // a new manager for the named cryptoki library, owned by the caller.
    static PYXPKCS11Manager* connectPKCS11(const PYXString& dllName);

protected:
    PYXPKCS11Manager();
};

// One slot of a cryptoki library: the token as a store of keys and
// certificates, with login and an algorithm factory that works on the token.
// Every pointer answered is new and owned by the caller.
class PYX_EXPORT PYXSlotManager {
public:
    enum CertUniqueIndex : std::int32_t {
        CERT_LABEL = 0,
        CERT_SIGNATURE = 1,
        CERT_UNSIGNED_CERTIFICATE = 2,
        CERT_ISSUER_AND_SERIAL_NUMBER = 3,
    };
    enum KeyCertUniqueIndex : std::int32_t {
        KEYCERT_LABEL = 0,
        KEYCERT_SIGNATURE = 1,
        KEYCERT_UNSIGNED_CERTIFICATE = 2,
        KEYCERT_ISSUER_AND_SERIAL_NUMBER = 3,
    };
    enum CertMultiIndex : std::int32_t {
        CERT_ALL = 0,
        CERT_SUBJECT_NAME = 1,
        CERT_SUBJECT_PUBLIC_KEY_INFO = 2,
    };
    enum KeyCertMultiIndex : std::int32_t {
        KEYCERT_ALL = 0,
        KEYCERT_SUBJECT_NAME = 1,
        KEYCERT_SUBJECT_PUBLIC_KEY_INFO = 2,
    };
    // Keys are looked up by label, whatever the value.
    enum KeyUniqueIndex : std::int32_t {
        KEY_LABEL = 0,
    };
    enum KeyMultiIndex : std::int32_t {
        KEY_ALL = 0,
    };
    enum SessionType : std::int32_t {
        SESSION_READ_ONLY = 0,
        SESSION_READ_WRITE = 1,
    };

    // A walk over one kind of token object; the provider derives one class
    // per kind.
    class PYX_EXPORT Iterator {
    public:
        virtual ~Iterator();
        virtual bool isKindOf(const PYXString& name) const;
        virtual PYXString getInstanceName() const;
        static PYXString getClassName();

    protected:
        Iterator();
    };

    virtual ~PYXSlotManager();

    virtual PYXSlotManager* duplicate() const = 0;
    virtual bool isReadOnly() = 0;
    virtual bool isTokenPresent() = 0;
    virtual bool isLogInRequired() = 0;
    virtual Iterator* getKeyIterator() = 0;
    virtual Iterator* getCertIterator() = 0;
    virtual Iterator* getKeyCertIterator() = 0;
    // Null at the end of the walk.
    virtual PYXKeyItem* getNextKeyItem(Iterator& it) = 0;
    virtual PYXCertItem* getNextCertItem(Iterator& it) = 0;
    virtual PYXKeyCertItem* getNextKeyCertItem(Iterator& it) = 0;
    // Null when nothing matches.
    virtual PYXKeyCertItem* getItem(KeyCertUniqueIndex index, const PYXASNObject& key) = 0;
    virtual PYXCertItem* getItem(CertUniqueIndex index, const PYXASNObject& key) = 0;
    virtual PYXKeyItem* getItem(KeyUniqueIndex index, const PYXASNObject& key) = 0;
    virtual PYXKeyCertItemContainer* getItem(KeyCertMultiIndex index, const PYXASNObject& key) = 0;
    virtual PYXCertItemContainer* getItem(CertMultiIndex index, const PYXASNObject& key) = 0;
    virtual PYXKeyItemContainer* getItems(KeyMultiIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t getItemCount(KeyCertMultiIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t getItemCount(CertMultiIndex index, const PYXASNObject& key) = 0;
    virtual std::uint32_t getItemCount(KeyMultiIndex index, const PYXASNObject& key) = 0;
    virtual void insertItem(const PYXKeyCertItem& item) = 0;
    virtual void insertItem(const PYXCertItem& item) = 0;
    virtual void insertItem(const PYXKeyItem& item) = 0;
    // Replaces the stored item oldItem with newItem.
    virtual void updateItem(const PYXKeyCertItem& oldItem, const PYXKeyCertItem& newItem) = 0;
    virtual void updateItem(const PYXCertItem& oldItem, const PYXCertItem& newItem) = 0;
    virtual void updateItem(const PYXKeyItem& oldItem, const PYXKeyItem& newItem) = 0;
    virtual void deleteItem(KeyCertUniqueIndex index, const PYXASNObject& key) = 0;
    virtual void deleteItem(CertUniqueIndex index, const PYXASNObject& key) = 0;
    virtual void deleteItem(KeyUniqueIndex index, const PYXASNObject& key) = 0;
    virtual void deleteItem(const PYXKeyCertItem& item) = 0;
    virtual void deleteItem(const PYXCertItem& item) = 0;
    virtual void deleteItem(const PYXKeyItem& item) = 0;
    // all: every match rather than the first one.
    virtual void deleteItems(KeyCertMultiIndex index, const PYXASNObject& key, bool all) = 0;
    virtual void deleteItems(CertMultiIndex index, const PYXASNObject& key, bool all) = 0;
    virtual void deleteItems(KeyMultiIndex index, const PYXASNObject& key, bool all) = 0;
    // Stays usable after this slot manager and its manager are deleted.
    virtual PYXKRYAlgorithmFactory* getPYXKRYAlgorithmFactory() = 0;
    virtual PYXKRYKeyPair generateRSAKeyPair(std::uint32_t modulusBits) = 0;
    virtual PYXKRYKeyPair generateDSAKeyPair(std::uint32_t primeBits) = 0;
    virtual void login(const PYXBuffer& pin) = 0;
    virtual void logout() = 0;
    virtual void setPassword(const PYXBuffer& oldPin, const PYXBuffer& newPin) = 0;
    virtual void setSessionType(SessionType type) = 0;
    virtual PYXString getLabel() = 0;

    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();

protected:
    PYXSlotManager();
};

// KeyRecord ::= SEQUENCE { objectId OCTET STRING, tokenLabel PrintableString }
// Every failing ASN.1 step raises PYXASNException with its code.
class PYX_EXPORT PYXPKCS11ASNKeyRecord : public PYXASNSequence {
public:
    PYXASNOctetString objectId;  // the key object's CKA_ID
    PYXASNPrintableString tokenLabel;

    PYXPKCS11ASNKeyRecord();
    // Decodes der (outside input: refused bytes raise).
    explicit PYXPKCS11ASNKeyRecord(const PYXBuffer& der);
    PYXPKCS11ASNKeyRecord(const PYXString& tokenLabel, const PYXBuffer& objectId);
    ~PYXPKCS11ASNKeyRecord() override;

    PYXBuffer getBuffer() const;
    void setBuffer(const PYXBuffer& der);
    PYXBuffer getObjectId() const;
    void setObjectId(const PYXBuffer& id);
    PYXString getTokenLabel() const;
    void setTokenLabel(const PYXString& label);
    void setTokenLabel(const char* label);
};

#endif
