// Store items and their containers. Labels and certificates are kept as DER
// bytes and go through the ASN.1 utility's DER operations, whose exceptions
// pass to the caller.
#include "pyxstoreitems.h"

#include <deque>
#include <memory>

#include "pyxasnutility.h"
#include "pyxtrace.h"

namespace {

// The trace records name the source without its extension.
const char* const kSource = "pyxstoreitems";

#define STORE_TRACE(name) PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_COMMON, name)

PYXBuffer der_of(const PYXASNObject& o) {
    return PYXASNUtility::getDEREncoding(o);
}

template <class T>
T& decode_into(const PYXBuffer& der, T& o) {
    PYXASNUtility::setDEREncoding(der.get(), o);
    return o;
}

}  // namespace

struct PYXKeyItemRecord {
    PYXKRYKey key;
    PYXBuffer label;
};

struct PYXCertItemRecord {
    PYXBuffer certificate;
    PYXBuffer label;
};

struct PYXKeyCertItemRecord {
    PYXKRYKey key;
    PYXBuffer certificate;
    PYXBuffer label;
};

// ---- PYXKeyItem ----

PYXKeyItem::PYXKeyItem(const PYXKRYKey& key, const PYXASNUTF8String& label) : m_record(nullptr) {
    STORE_TRACE("PYXKeyItem::PYXKeyItem(PYXKRYKey&,PYXASNUTF8String&)");
    std::unique_ptr<PYXKeyItemRecord> r(new PYXKeyItemRecord);
    r->key = key;
    r->label = der_of(label);
    m_record = r.release();
}

PYXKeyItem::PYXKeyItem(const PYXKeyItem& other) : m_record(nullptr) {
    STORE_TRACE("PYXKeyItem::PYXKeyItem(PYXKeyItem&)");
    m_record = new PYXKeyItemRecord(*other.m_record);
}

PYXKeyItem::~PYXKeyItem() {
    STORE_TRACE("PYXKeyItem::~PYXKeyItem()");
    delete m_record;
}

PYXKeyItem& PYXKeyItem::operator=(const PYXKeyItem& other) {
    STORE_TRACE("PYXKeyItem::operator=(PYXKeyItem&)");
    if (this != &other) {
        PYXKeyItemRecord* r = new PYXKeyItemRecord(*other.m_record);
        delete m_record;
        m_record = r;
    }
    return *this;
}

PYXKRYKey PYXKeyItem::getKey() const {
    STORE_TRACE("PYXKeyItem::getKey()");
    return m_record->key;
}

PYXASNUTF8String& PYXKeyItem::getLabel(PYXASNUTF8String& label) const {
    STORE_TRACE("PYXKeyItem::getLabel(PYXASNUTF8String&)");
    return decode_into(m_record->label, label);
}

PYXBuffer PYXKeyItem::getLabel() const {
    STORE_TRACE("PYXKeyItem::getLabel()");
    return m_record->label;
}

void PYXKeyItem::setKey(const PYXKRYKey& key) {
    STORE_TRACE("PYXKeyItem::setKey(PYXKRYKey&)");
    m_record->key = key;
}

void PYXKeyItem::setLabel(const PYXASNUTF8String& label) {
    STORE_TRACE("PYXKeyItem::setLabel(PYXASNUTF8String&)");
    m_record->label = der_of(label);
}

// ---- PYXCertItem ----

PYXCertItem::PYXCertItem(const PYXASNx509Certificate& certificate, const PYXASNUTF8String& label)
    : m_record(nullptr) {
    STORE_TRACE("PYXCertItem::PYXCertItem(PYXASNx509Certificate&,PYXASNUTF8String&)");
    std::unique_ptr<PYXCertItemRecord> r(new PYXCertItemRecord);
    r->certificate = der_of(certificate);
    r->label = der_of(label);
    m_record = r.release();
}

PYXCertItem::PYXCertItem(const PYXBuffer& certificateDER, const PYXASNUTF8String& label)
    : m_record(nullptr) {
    STORE_TRACE("PYXCertItem::PYXCertItem(PYXBuffer&,PYXASNUTF8String&)");
    std::unique_ptr<PYXCertItemRecord> r(new PYXCertItemRecord);
    r->certificate = certificateDER;
    r->label = der_of(label);
    m_record = r.release();
}

PYXCertItem::PYXCertItem(const PYXCertItem& other) : m_record(nullptr) {
    STORE_TRACE("PYXCertItem::PYXCertItem(PYXCertItem&)");
    m_record = new PYXCertItemRecord(*other.m_record);
}

PYXCertItem::~PYXCertItem() {
    STORE_TRACE("PYXCertItem::~PYXCertItem()");
    delete m_record;
}

PYXCertItem& PYXCertItem::operator=(const PYXCertItem& other) {
    STORE_TRACE("PYXCertItem::operator=(PYXCertItem&)");
    if (this != &other) {
        PYXCertItemRecord* r = new PYXCertItemRecord(*other.m_record);
        delete m_record;
        m_record = r;
    }
    return *this;
}

PYXBuffer PYXCertItem::getCertificateDER() const {
    STORE_TRACE("PYXCertItem::getCertificateDER()");
    return m_record->certificate;
}

PYXASNx509Certificate& PYXCertItem::getCertificate(PYXASNx509Certificate& certificate) const {
    STORE_TRACE("PYXCertItem::getCertificate(PYXASNx509Certificate&)");
    return decode_into(m_record->certificate, certificate);
}

PYXASNUTF8String& PYXCertItem::getLabel(PYXASNUTF8String& label) const {
    STORE_TRACE("PYXCertItem::getLabel(PYXASNUTF8String&)");
    return decode_into(m_record->label, label);
}

PYXBuffer PYXCertItem::getLabel() const {
    STORE_TRACE("PYXCertItem::getLabel()");
    return m_record->label;
}

void PYXCertItem::setCertificate(const PYXASNx509Certificate& certificate) {
    STORE_TRACE("PYXCertItem::setCertificate(PYXASNx509Certificate&)");
    m_record->certificate = der_of(certificate);
}

void PYXCertItem::setLabel(const PYXASNUTF8String& label) {
    STORE_TRACE("PYXCertItem::setLabel(PYXASNUTF8String&)");
    m_record->label = der_of(label);
}

// ---- PYXKeyCertItem ----

PYXKeyCertItem::PYXKeyCertItem(const PYXKeyItem& keyItem, const PYXCertItem& certItem,
                               const PYXASNUTF8String& label)
    : m_record(nullptr) {
    STORE_TRACE("PYXKeyCertItem::PYXKeyCertItem(PYXKeyItem&,PYXCertItem&,PYXASNUTF8String&)");
    std::unique_ptr<PYXKeyCertItemRecord> r(new PYXKeyCertItemRecord);
    r->key = keyItem.getKey();
    r->certificate = certItem.getCertificateDER();
    r->label = der_of(label);
    m_record = r.release();
}

PYXKeyCertItem::PYXKeyCertItem(const PYXKeyItem& keyItem, const PYXCertItem& certItem)
    : m_record(nullptr) {
    STORE_TRACE("PYXKeyCertItem::PYXKeyCertItem(PYXKeyItem&,PYXCertItem&,PYXASNUTF8String&)");
    std::unique_ptr<PYXKeyCertItemRecord> r(new PYXKeyCertItemRecord);
    r->key = keyItem.getKey();
    r->certificate = certItem.getCertificateDER();
    r->label = certItem.getLabel();
    m_record = r.release();
}

PYXKeyCertItem::PYXKeyCertItem(const PYXKRYKey& key, const PYXBuffer& certificateDER,
                               const PYXASNUTF8String& label)
    : m_record(nullptr) {
    STORE_TRACE("PYXKeyCertItem::PYXKeyCertItem(PYXKRYKey&,PYXBuffer&,PYXASNUTF8String&)");
    std::unique_ptr<PYXKeyCertItemRecord> r(new PYXKeyCertItemRecord);
    r->key = key;
    r->certificate = certificateDER;
    r->label = der_of(label);
    m_record = r.release();
}

PYXKeyCertItem::PYXKeyCertItem(const PYXKeyCertItem& other) : m_record(nullptr) {
    STORE_TRACE("PYXKeyCertItem::PYXKeyCertItem(PYXKeyCertItem&)");
    m_record = new PYXKeyCertItemRecord(*other.m_record);
}

PYXKeyCertItem::~PYXKeyCertItem() {
    STORE_TRACE("PYXKeyCertItem::~PYXKeyCertItem()");
    delete m_record;
}

PYXKeyCertItem& PYXKeyCertItem::operator=(const PYXKeyCertItem& other) {
    STORE_TRACE("PYXKeyCertItem::operator=(PYXKeyCertItem&)");
    if (this != &other) {
        PYXKeyCertItemRecord* r = new PYXKeyCertItemRecord(*other.m_record);
        delete m_record;
        m_record = r;
    }
    return *this;
}

PYXKeyItem* PYXKeyCertItem::getKeyItem() const {
    STORE_TRACE("PYXKeyCertItem::getKeyItem()");
    PYXASNUTF8String label;
    decode_into(m_record->label, label);
    return new PYXKeyItem(m_record->key, label);
}

PYXCertItem* PYXKeyCertItem::getCertItem() const {
    STORE_TRACE("PYXKeyCertItem::getCertItem()");
    PYXASNUTF8String label;
    decode_into(m_record->label, label);
    return new PYXCertItem(m_record->certificate, label);
}

PYXKRYKey PYXKeyCertItem::getKey() const {
    STORE_TRACE("PYXKeyCertItem::getKey()");
    return m_record->key;
}

PYXBuffer PYXKeyCertItem::getCertificateDER() const {
    STORE_TRACE("PYXKeyCertItem::getCertificateDER()");
    return m_record->certificate;
}

PYXASNx509Certificate& PYXKeyCertItem::getCertificate(PYXASNx509Certificate& certificate) const {
    STORE_TRACE("PYXKeyCertItem::getCertificate(PYXASNx509Certificate&)");
    return decode_into(m_record->certificate, certificate);
}

PYXBuffer PYXKeyCertItem::getLabel() const {
    STORE_TRACE("PYXKeyCertItem::getLabel()");
    return m_record->label;
}

PYXASNUTF8String& PYXKeyCertItem::getLabel(PYXASNUTF8String& label) const {
    STORE_TRACE("PYXKeyCertItem::getLabel(PYXASNUTF8String&)");
    return decode_into(m_record->label, label);
}

void PYXKeyCertItem::setKey(const PYXKRYKey& key) {
    STORE_TRACE("PYXKeyCertItem::setKey(PYXKRYKey&)");
    m_record->key = key;
}

void PYXKeyCertItem::setKey(const PYXKeyItem& keyItem) {
    STORE_TRACE("PYXKeyCertItem::setKey(PYXKeyItem&)");
    m_record->key = keyItem.getKey();
}

void PYXKeyCertItem::setCertificate(const PYXASNx509Certificate& certificate) {
    STORE_TRACE("PYXKeyCertItem::setCertificate(PYXASNx509Certificate&)");
    m_record->certificate = der_of(certificate);
}

void PYXKeyCertItem::setCertificate(const PYXCertItem& certItem) {
    STORE_TRACE("PYXKeyCertItem::setCertificate(PYXCertItem&");
    m_record->certificate = certItem.getCertificateDER();
}

void PYXKeyCertItem::setLabel(const PYXASNUTF8String& label) {
    STORE_TRACE("PYXKeyCertItem::setLabel(PYXASNUTF8String&)");
    m_record->label = der_of(label);
}

#undef STORE_TRACE

// ---- containers ----

struct PYXStoreItemListRecord {
    std::deque<void*> elements;
    bool owns;
};

namespace {

void* take(std::deque<void*>& d, std::deque<void*>::iterator it) {
    void* e = *it;
    d.erase(it);
    return e;
}

}  // namespace

#define PYX_DEFINE_ITEM_CONTAINER(Name, Item)                                                \
    Name::Name() : m_record(new PYXStoreItemListRecord{{}, true}) {}                         \
    Name::Name(const PYXOwnership& ownership)                                                \
        : m_record(new PYXStoreItemListRecord{{}, ownership == 1}) {}                        \
    Name::~Name() {                                                                          \
        if (m_record->owns)                                                                  \
            for (void* e : m_record->elements) delete static_cast<Item*>(e);                 \
        delete m_record;                                                                     \
    }                                                                                        \
    unsigned int Name::size() const {                                                        \
        return static_cast<unsigned int>(m_record->elements.size());                         \
    }                                                                                        \
    Item* Name::front() {                                                                    \
        return m_record->elements.empty() ? nullptr                                          \
                                          : static_cast<Item*>(m_record->elements.front());  \
    }                                                                                        \
    const Item* Name::front() const {                                                        \
        return const_cast<Name*>(this)->front();                                             \
    }                                                                                        \
    Item* Name::back() {                                                                     \
        return m_record->elements.empty() ? nullptr                                          \
                                          : static_cast<Item*>(m_record->elements.back());   \
    }                                                                                        \
    const Item* Name::back() const {                                                         \
        return const_cast<Name*>(this)->back();                                              \
    }                                                                                        \
    Item* Name::operator[](unsigned int i) {                                                 \
        return i < size() ? static_cast<Item*>(m_record->elements[i]) : nullptr;             \
    }                                                                                        \
    const Item* Name::operator[](unsigned int i) const {                                     \
        return (*const_cast<Name*>(this))[i];                                                \
    }                                                                                        \
    bool Name::push_front(Item* item) {                                                      \
        if (!item)                                                                           \
            return false;                                                                    \
        m_record->elements.push_front(item);                                                 \
        return true;                                                                         \
    }                                                                                        \
    bool Name::push_back(Item* item) {                                                       \
        if (!item)                                                                           \
            return false;                                                                    \
        m_record->elements.push_back(item);                                                  \
        return true;                                                                         \
    }                                                                                        \
    Item* Name::pop_front() {                                                                \
        if (m_record->elements.empty())                                                      \
            return nullptr;                                                                  \
        return static_cast<Item*>(take(m_record->elements, m_record->elements.begin()));     \
    }                                                                                        \
    Item* Name::pop_back() {                                                                 \
        if (m_record->elements.empty())                                                      \
            return nullptr;                                                                  \
        return static_cast<Item*>(take(m_record->elements, m_record->elements.end() - 1));   \
    }                                                                                        \
    bool Name::insert(unsigned int i, Item* item) {                                          \
        if (!item || i >= size())                                                            \
            return false;                                                                    \
        m_record->elements.insert(m_record->elements.begin() + i, item);                     \
        return true;                                                                         \
    }                                                                                        \
    Item* Name::erase(unsigned int i) {                                                      \
        if (i >= size())                                                                     \
            return nullptr;                                                                  \
        return static_cast<Item*>(take(m_record->elements, m_record->elements.begin() + i)); \
    }

PYX_DEFINE_ITEM_CONTAINER(PYXKeyItemContainer, PYXKeyItem)
PYX_DEFINE_ITEM_CONTAINER(PYXCertItemContainer, PYXCertItem)
PYX_DEFINE_ITEM_CONTAINER(PYXKeyCertItemContainer, PYXKeyCertItem)

#undef PYX_DEFINE_ITEM_CONTAINER
