// Read-only questions about an open key database. Outputs are cleared
// first and filled only on success: a list is never half returned.
#include <memory>

#include "asnkeyrecord.h"
#include "asnx509certificate.h"
#include "kmconvert.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmops.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

using RecordPtr = std::unique_ptr<PYXASNKeyRecord>;

// A list being built, freed unless it is handed out.
template <class List, void (*Free)(List*)>
class ListBuilder {
public:
    ListBuilder() = default;
    ~ListBuilder() { Free(m_head); }
    ListBuilder(const ListBuilder&) = delete;
    ListBuilder& operator=(const ListBuilder&) = delete;

    template <class Item>
    void append(Item* item) {
        List* node = newNode(item);
        *m_tail = node;
        m_tail = &node->next;
    }
    template <class Item>
    void prepend(Item* item) {
        List* node = newNode(item);
        node->next = m_head;
        if (m_tail == &m_head)
            m_tail = &node->next;
        m_head = node;
    }
    List* release() {
        List* head = m_head;
        m_head = nullptr;
        m_tail = &m_head;
        return head;
    }

private:
    template <class Item>
    List* newNode(Item* item) {
        List* node = static_cast<List*>(PYXKM_Malloc(sizeof(List)));
        if (!node) {
            freeItem(item);
            throw PYXBadAlloc();
        }
        node->next = nullptr;
        setItem(*node, item);
        return node;
    }
    static void setItem(PYXKM_LabelList& node, char* label) { node.label = label; }
    static void setItem(PYXKM_KeyItemList& node, PYXKM_KeyItem* item) { node.item = item; }
    static void freeItem(char* label) { PYXKM_Free(label); }
    static void freeItem(PYXKM_KeyItem* item) { PYXKM_FreeKeyItem(item); }

    List* m_head = nullptr;
    List** m_tail = &m_head;
};

using Labels = ListBuilder<PYXKM_LabelList, &PYXKM_FreeLabelList>;
using KeyItems = ListBuilder<PYXKM_KeyItemList, &PYXKM_FreeKeyItemList>;

char* labelText(const PYXASNLabelString& label) {
    char* text = KMCMS_GetLabelText(label);
    if (!text)
        throw PYXBadAlloc();
    return text;
}

// Steps 1 to 4 of a query with an output and, when asked, a label.
template <class Out, class Clear>
const kmglobal::DbEntry& opening(PYXKM_DB_HANDLE handle, Out* out, Clear clear,
                                 const char* const* label = nullptr) {
    if (!handle)
        throw static_cast<int>(PYXKM_ERR_INVALID_DB_HANDLE);
    if (!out || (label && !*label))
        throw static_cast<int>(PYXKM_ERR_NULL_PARAMETER);
    clear(*out);
    return kmOpenEntry(handle);
}

template <class T>
void toNull(T*& p) {
    p = nullptr;
}

RecordPtr recordOf(const kmglobal::DbEntry& entry, const char* label) {
    RecordPtr record(KMCMS_KeyDbGetKeyRecByLabel(*entry.manager, label));
    if (!record)
        throw static_cast<int>(PYXKM_ERR_KEY_GET_BY_LABEL);
    return record;
}

bool selfIssued(const PYXASNx509Certificate& c) {
    return PYXASNx500Name::compare(c.tbsCertificate.subject, c.tbsCertificate.issuer) == 0;
}

// A label query answering one value of the record.
template <class Out, class Answer>
int recordQuery(PYXKM_DB_HANDLE handle, const char* keyLabel, Out* out, Answer answer) {
    return kmGuard([&] {
        const kmglobal::DbEntry& entry =
            opening(handle, out, [](Out& o) { o = Out(); }, &keyLabel);
        RecordPtr record = recordOf(entry, keyLabel);
        *out = answer(*record);
        return 0;
    });
}

}  // namespace

int KMCMS_GetKeyDbLabelList(PYXKM_DB_HANDLE handle, PYXKM_LabelList** labelList) {
    KM_TRACE("KMCMS_GetKeyDbLabelList()");
    return kmGuard([&] {
        const kmglobal::DbEntry& entry = opening(handle, labelList, toNull<PYXKM_LabelList>);
        PYXDBManager& manager = *entry.manager;
        std::unique_ptr<PYXDBIterator> it(manager.getKeyIterator());
        if (!it)
            throw PYXBadAlloc();
        Labels labels;
        while (RecordPtr record{manager.getKeyNextRecord(*it)})
            labels.prepend(labelText(record->label));
        *labelList = labels.release();
        return 0;
    });
}

int KMCMS_GetReqKeyDbLabelList(PYXKM_DB_HANDLE handle, PYXKM_LabelList** labelList) {
    KM_TRACE("KMCMS_GetReqKeyDbLabelList()");
    return kmGuard([&] {
        const kmglobal::DbEntry& entry = opening(handle, labelList, toNull<PYXKM_LabelList>);
        if (!kmReqFilePresent(entry))
            return 0;
        PYXDBManager& manager = *entry.manager;
        std::unique_ptr<PYXDBIterator> it(manager.getKeyPairIterator());
        if (!it)
            throw PYXBadAlloc();
        Labels labels;
        while (std::unique_ptr<PYXASNKeyPairRecord> record{manager.getKeyPairNextRecord(*it)})
            labels.prepend(labelText(record->label));
        *labelList = labels.release();
        return 0;
    });
}

int KMCMS_GetDefaultKeyItem(PYXKM_DB_HANDLE handle, PYXKM_KeyItem** keyItem) {
    KM_TRACE("KMCMS_GetDefaultKeyItem()");
    return kmGuard([&] {
        const kmglobal::DbEntry& entry = opening(handle, keyItem, toNull<PYXKM_KeyItem>);
        RecordPtr record(KMCMS_KeyDbGetDefaultKeyRec(*entry.manager));
        if (record)
            *keyItem = KMCMS_GetKeyItemFromKeyRec(*record, entry.password);
        return 0;
    });
}

int KMCMS_GetKeyItemByLabel(PYXKM_DB_HANDLE handle, const char* keyLabel,
                            PYXKM_KeyItem** keyItem) {
    KM_TRACE("KMCMS_GetKeyItemByLabel()");
    return kmGuard([&] {
        const kmglobal::DbEntry& entry =
            opening(handle, keyItem, toNull<PYXKM_KeyItem>, &keyLabel);
        RecordPtr record = recordOf(entry, keyLabel);
        *keyItem = KMCMS_GetKeyItemFromKeyRec(*record, entry.password);
        return 0;
    });
}

int KMCMS_GetReqKeyItemByLabel(PYXKM_DB_HANDLE handle, const char* keyLabel,
                               PYXKM_ReqKeyItem** reqKeyItem) {
    KM_TRACE("KMCMS_GetReqKeyItemByLabel()");
    return kmGuard([&] {
        const kmglobal::DbEntry& entry =
            opening(handle, reqKeyItem, toNull<PYXKM_ReqKeyItem>, &keyLabel);
        std::unique_ptr<PYXASNKeyPairRecord> record(
            KMCMS_KeyDbGetKeyPairRecByLabel(*entry.manager, keyLabel));
        if (!record)
            return PYXKM_ERR_KEY_GET_BY_LABEL;
        *reqKeyItem = KMCMS_GetReqKeyItemFromKeyPairRec(*record, entry.password);
        return 0;
    });
}

int KMCMS_GetKeyItemListByLabel(PYXKM_DB_HANDLE handle, const char* keyLabel,
                                PYXKM_KeyItemList** keyItemList) {
    KM_TRACE("KMCMS_GetKeyItemListByLabel()");
    return kmGuard([&] {
        const kmglobal::DbEntry& entry =
            opening(handle, keyItemList, toNull<PYXKM_KeyItemList>, &keyLabel);
        RecordPtr record = recordOf(entry, keyLabel);
        KeyItems items;
        items.append(KMCMS_GetKeyItemFromKeyRec(*record, entry.password));
        std::unique_ptr<PYXASNKeyRecordContainer> issuers(
            KMCMS_FindIssuerKeyRecs(*entry.manager, *record, nullptr));
        if (!issuers && !selfIssued(record->getCertificate()))
            return PYXKM_ERR_FIND_ISSUER_CHAIN;
        for (unsigned i = 0; issuers && i < issuers->size(); ++i)
            if (const PYXASNKeyRecord* issuer = (*issuers)[i])
                items.append(KMCMS_GetKeyItemFromKeyRec(*issuer, entry.password));
        *keyItemList = items.release();
        return 0;
    });
}

int KMCMS_GetKeyItemsByPublicKey(PYXKM_DB_HANDLE handle, unsigned int length,
                                 const unsigned char* publicKeyDER,
                                 PYXKM_KeyItemList** keyItemList) {
    KM_TRACE("KMCMS_GetKeyItemsByPublicKey()");
    return kmGuard([&] {
        if (handle && !publicKeyDER)
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = opening(handle, keyItemList, toNull<PYXKM_KeyItemList>);
        PYXASNSubjectPublicKeyInfo key;
        kmDecode(publicKeyDER, length, key);
        std::unique_ptr<PYXASNKeyRecordContainer> records(entry.manager->getKeyByIndex(
            PYXDBManager::KeyMultiIndex::SUBJECT_PUBLIC_KEY_INFO, key));
        KeyItems items;
        for (unsigned i = 0; records && i < records->size(); ++i)
            if (const PYXASNKeyRecord* record = (*records)[i])
                items.append(KMCMS_GetKeyItemFromKeyRec(*record, entry.password));
        *keyItemList = items.release();
        return 0;
    });
}

int KMCMS_GetKeySize(PYXKM_DB_HANDLE handle, const char* keyLabel, unsigned int* keySize) {
    KM_TRACE("KMCMS_GetKeySize()");
    return recordQuery(handle, keyLabel, keySize,
                       [](const PYXASNKeyRecord& r) { return KMCMS_GetKeySizeInBits(r); });
}

int KMCMS_IsTrusted(PYXKM_DB_HANDLE handle, const char* keyLabel, PYXKM_BOOL* isTrusted) {
    KM_TRACE("KMCMS_IsTrusted()");
    return recordQuery(handle, keyLabel, isTrusted, [](const PYXASNKeyRecord& r) {
        return static_cast<PYXKM_BOOL>(KMCMS_KeyRecIsTrusted(r) ? 1 : 0);
    });
}

int KMCMS_IsPrivateKeyPresent(PYXKM_DB_HANDLE handle, const char* keyLabel,
                              PYXKM_BOOL* isPresent) {
    KM_TRACE("KMCMS_IsPrivateKeyPresent()");
    return recordQuery(handle, keyLabel, isPresent, [](const PYXASNKeyRecord& r) {
        return static_cast<PYXKM_BOOL>(KMCMS_KeyRecHasPrivateKey(r) ? 1 : 0);
    });
}
