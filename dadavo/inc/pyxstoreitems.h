// Store items: what a token store hands out and accepts. A key with its
// label, a certificate with its label, or a key, a certificate and a label.
// Certificates and labels are kept as their DER bytes and decoded on request;
// certificate bytes given as a buffer are first decoded by getCertificate.
// Every item holds a private record of its own; copies never share one.
// The containers are ordered lists of item pointers that may own the items.
#ifndef PYXSTOREITEMS_H
#define PYXSTOREITEMS_H

#include "asncharstring.h"
#include "asncontainer.h"
#include "asnx509certificate.h"
#include "pyxbuffer.h"
#include "pyxexport.h"
#include "pyxkrykey.h"

struct PYXKeyItemRecord;
struct PYXCertItemRecord;
struct PYXKeyCertItemRecord;

class PYX_EXPORT PYXKeyItem {
public:
    PYXKeyItem(const PYXKRYKey& key, const PYXASNUTF8String& label);
    PYXKeyItem(const PYXKeyItem& other);
    virtual ~PYXKeyItem();
    PYXKeyItem& operator=(const PYXKeyItem& other);

    PYXKRYKey getKey() const;
    PYXASNUTF8String& getLabel(PYXASNUTF8String& label) const;
    // The label's DER bytes: tag, length and content.
    PYXBuffer getLabel() const;
    void setKey(const PYXKRYKey& key);
    void setLabel(const PYXASNUTF8String& label);

private:
    PYXKeyItemRecord* m_record;
};

class PYX_EXPORT PYXCertItem {
public:
    PYXCertItem(const PYXASNx509Certificate& certificate, const PYXASNUTF8String& label);
    // The bytes are kept as they are, undecoded.
    PYXCertItem(const PYXBuffer& certificateDER, const PYXASNUTF8String& label);
    PYXCertItem(const PYXCertItem& other);
    virtual ~PYXCertItem();
    PYXCertItem& operator=(const PYXCertItem& other);

    PYXBuffer getCertificateDER() const;
    PYXASNx509Certificate& getCertificate(PYXASNx509Certificate& certificate) const;
    PYXASNUTF8String& getLabel(PYXASNUTF8String& label) const;
    PYXBuffer getLabel() const;
    void setCertificate(const PYXASNx509Certificate& certificate);
    void setLabel(const PYXASNUTF8String& label);

private:
    PYXCertItemRecord* m_record;
};

class PYX_EXPORT PYXKeyCertItem {
public:
    // The key of keyItem, the certificate bytes of certItem and the given
    // label; the items' labels are not used.
    PYXKeyCertItem(const PYXKeyItem& keyItem, const PYXCertItem& certItem,
                   const PYXASNUTF8String& label);
    // The key of keyItem; certificate and label bytes of certItem.
    PYXKeyCertItem(const PYXKeyItem& keyItem, const PYXCertItem& certItem);
    PYXKeyCertItem(const PYXKRYKey& key, const PYXBuffer& certificateDER,
                   const PYXASNUTF8String& label);
    PYXKeyCertItem(const PYXKeyCertItem& other);
    virtual ~PYXKeyCertItem();
    PYXKeyCertItem& operator=(const PYXKeyCertItem& other);

    // New items owned by the caller.
    PYXKeyItem* getKeyItem() const;
    PYXCertItem* getCertItem() const;

    PYXKRYKey getKey() const;
    PYXBuffer getCertificateDER() const;
    PYXASNx509Certificate& getCertificate(PYXASNx509Certificate& certificate) const;
    PYXBuffer getLabel() const;
    PYXASNUTF8String& getLabel(PYXASNUTF8String& label) const;
    void setKey(const PYXKRYKey& key);
    void setKey(const PYXKeyItem& keyItem);
    void setCertificate(const PYXASNx509Certificate& certificate);
    void setCertificate(const PYXCertItem& certItem);
    void setLabel(const PYXASNUTF8String& label);

private:
    PYXKeyCertItemRecord* m_record;
};

struct PYXStoreItemListRecord;

// The three containers behave alike. An owning container deletes the items
// it still holds when destroyed; items taken out by erase or pop_* belong to
// the caller. Refusals are the false or null answer; nothing is raised.
#define PYX_DECLARE_ITEM_CONTAINER(Name, Item)               \
    class PYX_EXPORT Name {                                   \
    public:                                                   \
        /* Owns its items. */                                 \
        Name();                                               \
        explicit Name(const PYXOwnership& ownership);         \
        virtual ~Name();                                      \
        Name(const Name&) = delete;                           \
        Name& operator=(const Name&) = delete;                \
                                                              \
        unsigned int size() const;                            \
        Item* front();                                        \
        const Item* front() const;                            \
        Item* back();                                         \
        const Item* back() const;                             \
        Item* operator[](unsigned int i);                     \
        const Item* operator[](unsigned int i) const;         \
        bool push_front(Item* item);                          \
        bool push_back(Item* item);                           \
        Item* pop_front();                                    \
        Item* pop_back();                                     \
        /* Only in front of an existing item: push_back appends. */ \
        bool insert(unsigned int i, Item* item);              \
        Item* erase(unsigned int i);                          \
                                                              \
    private:                                                  \
        PYXStoreItemListRecord* m_record;                     \
    };

PYX_DECLARE_ITEM_CONTAINER(PYXKeyItemContainer, PYXKeyItem)
PYX_DECLARE_ITEM_CONTAINER(PYXCertItemContainer, PYXCertItem)
PYX_DECLARE_ITEM_CONTAINER(PYXKeyCertItemContainer, PYXKeyCertItem)

#undef PYX_DECLARE_ITEM_CONTAINER

#endif
