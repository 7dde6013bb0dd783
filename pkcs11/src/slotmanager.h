// SlotManager: one slot of a cryptoki library with a session of its own, as
// the core's PYXSlotManager. It answers the token's certificates, logs in
// and hands out the token's algorithm factory; the store's other operations
// are refused as not supported.
#ifndef PYXTOKEN_SLOTMANAGER_H
#define PYXTOKEN_SLOTMANAGER_H

#include <memory>

#include "p11library.h"
#include "pyxpkcs11.h"

namespace pyxtoken {

// The certificate objects found when the walk began.
class CertIterator : public PYXSlotManager::Iterator {
public:
    explicit CertIterator(std::vector<CK_OBJECT_HANDLE> objects);
    ~CertIterator() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    std::vector<CK_OBJECT_HANDLE> objects;
    std::size_t next = 0;
};

class SlotManager : public PYXSlotManager {
public:
    SlotManager(const LibraryRef& lib, CK_SLOT_ID slot);
    ~SlotManager() override;

    PYXSlotManager* duplicate() const override;
    bool isReadOnly() override;
    bool isTokenPresent() override;
    bool isLogInRequired() override;
    Iterator* getKeyIterator() override;
    Iterator* getCertIterator() override;
    Iterator* getKeyCertIterator() override;
    PYXKeyItem* getNextKeyItem(Iterator& it) override;
    PYXCertItem* getNextCertItem(Iterator& it) override;
    PYXKeyCertItem* getNextKeyCertItem(Iterator& it) override;
    PYXKeyCertItem* getItem(KeyCertUniqueIndex index, const PYXASNObject& key) override;
    PYXCertItem* getItem(CertUniqueIndex index, const PYXASNObject& key) override;
    PYXKeyItem* getItem(KeyUniqueIndex index, const PYXASNObject& key) override;
    PYXKeyCertItemContainer* getItem(KeyCertMultiIndex index, const PYXASNObject& key) override;
    PYXCertItemContainer* getItem(CertMultiIndex index, const PYXASNObject& key) override;
    PYXKeyItemContainer* getItems(KeyMultiIndex index, const PYXASNObject& key) override;
    std::uint32_t getItemCount(KeyCertMultiIndex index, const PYXASNObject& key) override;
    std::uint32_t getItemCount(CertMultiIndex index, const PYXASNObject& key) override;
    std::uint32_t getItemCount(KeyMultiIndex index, const PYXASNObject& key) override;
    void insertItem(const PYXKeyCertItem& item) override;
    void insertItem(const PYXCertItem& item) override;
    void insertItem(const PYXKeyItem& item) override;
    void updateItem(const PYXKeyCertItem& oldItem, const PYXKeyCertItem& newItem) override;
    void updateItem(const PYXCertItem& oldItem, const PYXCertItem& newItem) override;
    void updateItem(const PYXKeyItem& oldItem, const PYXKeyItem& newItem) override;
    void deleteItem(KeyCertUniqueIndex index, const PYXASNObject& key) override;
    void deleteItem(CertUniqueIndex index, const PYXASNObject& key) override;
    void deleteItem(KeyUniqueIndex index, const PYXASNObject& key) override;
    void deleteItem(const PYXKeyCertItem& item) override;
    void deleteItem(const PYXCertItem& item) override;
    void deleteItem(const PYXKeyItem& item) override;
    void deleteItems(KeyCertMultiIndex index, const PYXASNObject& key, bool all) override;
    void deleteItems(CertMultiIndex index, const PYXASNObject& key, bool all) override;
    void deleteItems(KeyMultiIndex index, const PYXASNObject& key, bool all) override;
    PYXKRYAlgorithmFactory* getPYXKRYAlgorithmFactory() override;
    PYXKRYKeyPair generateRSAKeyPair(std::uint32_t modulusBits) override;
    PYXKRYKeyPair generateDSAKeyPair(std::uint32_t primeBits) override;
    void login(const PYXBuffer& pin) override;
    void logout() override;
    void setPassword(const PYXBuffer& oldPin, const PYXBuffer& newPin) override;
    void setSessionType(SessionType type) override;
    PYXString getLabel() override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    CK_TOKEN_INFO tokenInfo();
    // The certificate objects matching index and key, in the token's order.
    std::vector<CK_OBJECT_HANDLE> matching(CertMultiIndex index, const PYXASNObject& key);
    PYXCertItem* certItem(CK_OBJECT_HANDLE object);

    LibraryRef m_lib;
    CK_SLOT_ID m_slot;
    std::unique_ptr<Session> m_session;
};

}  // namespace pyxtoken

#endif
